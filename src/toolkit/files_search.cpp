// Directory searches, disk and system queries and the file-name check.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/host_files.h"
#include "platform/host_fs.h"
#include "toolkit/files.h"
#include "toolkit/files_internal.h"

namespace kv {

namespace {

using files_internal::FailCondition;
using files_internal::FailErrno;
using files_internal::Io;

// Held as int64_t so that sizes are compared at full width before they are narrowed to the 32-bit
// results.
constexpr int64_t kLongMax = 2147483647;

// Only the upper end is capped: 3000000000 bytes come back as 2147483647 instead of wrapping to a
// negative number.
int32_t CapLong(int64_t v) {
  return int32_t(std::min<int64_t>(v, kLongMax));
}

// ASCII letters only and independent of the locale; bytes above 127 compare as they are.
char Fold(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

bool Glob(std::string_view p, std::string_view s) {
  // Iterative match with one back-tracking point for the last '*'.
  size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '?' || Fold(p[pi]) == Fold(s[si]))) {
      ++pi;
      ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last '*' takes one more character and matching restarts just after it.
      // "A*C" on "ABCC": C fails on B, matches the first C with a character left over, then
      // matches the second C at the end.
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The name is used up, so whatever is left of the pattern must have been stars: "AB?" does not
  // match "AB".
  return pi == p.size();
}

// As a directory search matches: letters fold, and "NAME" also matches a
// pattern "...*.*" as if it ended with a dot (a name without extension).
bool PatternMatches(std::string_view pattern, std::string_view name) {
  if (Glob(pattern, name)) return true;
  // "README" fails "*.*" for want of a dot, then passes as "README.".
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         name.find('.') == std::string_view::npos && Glob(pattern, std::string(name) + ".");
}

bool HasWildcards(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

enum class Want { kFiles, kDirs };

// One directory search: the entries matching name (a pattern in its last
// component) of the wanted kind, first found first. Sets *condition to 2
// when nothing matches or 3 when the directory is missing, 0 otherwise.
struct Found {
  // The last component only, without its directory.
  std::string name;
  struct stat st;
};

// A plain name is resolved and looked up directly; a pattern lists its directory and filters the
// entries. Wildcards count only in the last component. Each result carries its stat data, so
// callers need no second lookup.
std::vector<Found> Search(std::string_view name, Want want, int* condition) {
  std::vector<Found> found;
  *condition = 0;
  std::string n(name);
  // One character replaces one, so positions found in n also hold in name.
  std::replace(n.begin(), n.end(), '\\', '/');
  size_t cut = n.find_last_of('/');
  // "C:*.TXT" has no slash: the cut falls on the colon, which leaves "*.TXT" as the pattern.
  if (cut == std::string::npos && n.size() >= 2 && n[1] == ':') cut = 1;
  std::string last = cut == std::string::npos ? n : n.substr(cut + 1);
  auto kind_ok = [want](const struct stat& st) {
    return want == Want::kDirs ? S_ISDIR(st.st_mode) : !S_ISDIR(st.st_mode);
  };

  if (!HasWildcards(last)) {
    auto path = platform::ResolveName(name, condition);
    if (!path) return found;
    struct stat st;
    if (platform::Host().Stat(path->c_str(), &st) == 0) {
      if (kind_ok(st) && !(want == Want::kDirs && !last.empty() && last[0] == '.')) {
        found.push_back({path->substr(path->find_last_of('/') + 1), st});
      } else {
        *condition = 2;
      }
      return found;
    }
    // Saved at once, because the Stat of the parent below may overwrite errno.
    int e = errno;
    *condition = 2;
    std::string parent = path->substr(0, path->find_last_of('/'));
    struct stat pst;
    if (e == ENOTDIR || platform::Host().Stat(parent.empty() ? "/" : parent.c_str(), &pst) != 0 ||
        !S_ISDIR(pst.st_mode)) {
      *condition = 3;
    }
    return found;
  }

  std::string dir_name = cut == std::string::npos ? "." : std::string(name.substr(0, cut + 1));
  // "C:" alone becomes "C:." so that it reads as a directory on that drive.
  if (dir_name.size() == 2 && dir_name[1] == ':') dir_name += ".";
  auto dir = platform::ResolveName(dir_name, condition);
  if (!dir) return found;
  std::vector<std::string> entries;
  if (platform::Host().ListDirectory(dir->c_str(), entries) != 0) {
    *condition = (errno == EACCES || errno == EPERM) ? 5 : 3;
    return found;
  }
  std::vector<std::string> names;
  for (std::string& entry : entries) {
    if (PatternMatches(last, entry)) names.push_back(std::move(entry));
  }
  // Byte order, so the first match does not depend on the order in which the host lists entries.
  std::sort(names.begin(), names.end());
  for (const std::string& entry : names) {
    struct stat st;
    // In the root the prefix is dropped, giving "/NAME" and not "//NAME".
    std::string full = (*dir == "/" ? "" : *dir) + "/" + entry;
    // An entry that cannot be examined, such as one removed since the listing, is skipped without
    // failing the search.
    if (platform::Host().Stat(full.c_str(), &st) != 0 || !kind_ok(st)) continue;
    // Leaves out "." and ".." along with other dot directories; files with a leading dot stay in.
    if (want == Want::kDirs && entry[0] == '.') continue;
    found.push_back({entry, st});
  }
  if (found.empty()) *condition = 2;
  return found;
}

}  // namespace

bool FileExists(std::string_view name_or_pattern) {
  SetErrorNumber(0);
  int condition = 0;
  auto found = Search(name_or_pattern, Want::kFiles, &condition);
  if (!found.empty()) return true;
  // Finding nothing is an ordinary answer here, so condition 2 leaves the error number at 0.
  if (condition != 2) FailCondition(condition);
  return false;
}

// A pattern gives the size of its first match in sorted order. Failure is -1, since 0 is the size
// of an empty file; unlike in FileExists, finding nothing sets the error number.
int32_t FileSizeOf(std::string_view name) {
  SetErrorNumber(0);
  int condition = 0;
  auto found = Search(name, Want::kFiles, &condition);
  if (found.empty()) {
    FailCondition(condition);
    return -1;
  }
  return CapLong(found.front().st.st_size);
}

int DirCount(std::string_view pattern) {
  SetErrorNumber(0);
  int condition = 0;
  auto found = Search(pattern, Want::kDirs, &condition);
  if (found.empty() && condition != 2) FailCondition(condition);
  return int(std::min<size_t>(found.size(), 32767));
}

int32_t DiskFree(std::string_view drive) {
  SetErrorNumber(0);
  std::string path = ".";
  if (!drive.empty()) {
    int c = static_cast<unsigned char>(drive[0]);
    if (c >= 97) c -= 32;
    // Only the first character counts: 'c' (99) becomes 67, then 3. '@' becomes 0 and, like an
    // empty string, means the current directory.
    c -= 64;
    if (c != 0) {
      auto dir = (c >= 1 && c <= 26) ? platform::MappedDrive(char('@' + c)) : std::nullopt;
      struct stat st;
      if (!dir || platform::Host().Stat(dir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        FailCondition(15);
        return 0;
      }
      path = *dir;
    }
  }
  // Consulted after the drive check, so an invalid drive still fails with 15 when an override is
  // set.
  if (auto bytes = platform::DiskFreeOverride()) return CapLong(*bytes);
  int64_t bytes = 0;
  if (platform::Host().FreeBytes(path.c_str(), bytes) != 0) {
    FailErrno(errno, Io::kOther, path);
    return 0;
  }
  return CapLong(bytes);
}

// Answers false without setting an error number. Letters count from 0 here, so '@' gives -1 and is
// refused, unlike in DiskFree.
bool DriveValid(std::string_view drive) {
  SetErrorNumber(0);
  if (drive.empty()) return false;
  int c = static_cast<unsigned char>(drive[0]);
  if (c >= 97) c -= 32;
  c -= 65;
  if (c < 0 || c > 25) return false;
  auto dir = platform::MappedDrive(char('A' + c));
  struct stat st;
  return dir && platform::Host().Stat(dir->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int DosVersion() {
  SetErrorNumber(0);
  return 500;
}

std::string ProgramPath() {
  char buf[PATH_MAX];
  if (realpath("/proc/self/exe", buf) != nullptr) return buf;
  // Reached when realpath fails; readlink adds no terminating null, hence the explicit length
  // below.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

namespace {

// What each byte code is in a DOS name: most bytes need no further look.
enum NameByte : uint8_t { kPlainByte, kRefusedByte, kColonByte, kBackslashByte, kDotByte };
constexpr auto kNameBytes = [] {
  // Value-initialised to zero, which is kPlainByte only as long as that enumerator stays first.
  std::array<NameByte, 256> kinds{};
  for (int c = 0; c < 33; ++c) kinds[size_t(c)] = kRefusedByte;
  for (char c : std::string_view("\"/[]*?|<>+=;,"))
    kinds[static_cast<unsigned char>(c)] = kRefusedByte;
  kinds[':'] = kColonByte;
  kinds['\\'] = kBackslashByte;
  kinds['.'] = kDotByte;
  return kinds;
}();

}  // namespace

// Judges the spelling alone and never asks the host whether the file exists.
bool ValidFileName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  int dots = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const NameByte kind = kNameBytes[static_cast<unsigned char>(name[i])];
    if (kind == kPlainByte) continue;
    const char prev = i > 0 ? name[i - 1] : '\0';
    switch (kind) {
      case kPlainByte:
        break;
      case kRefusedByte:
        return false;
      case kColonByte: {
        const char first = name[0];
        const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
        // A colon may only follow a single leading drive letter: "C:X" passes, "CD:X" does not.
        if (i != 1 || !letter) return false;
        break;
      }
      case kBackslashByte:
        if (prev == '\\') return false;
        // Dots are counted per component: "A.B\C.D" passes, "A.B.C" fails at its second dot.
        dots = 0;
        break;
      case kDotByte:
        // No component may begin with a dot, which also rules out "." and "..".
        if (i == 0 || prev == '\\' || prev == ':') return false;
        if (++dots > 1) return false;
        break;
    }
  }
  char last = name.back();
  // The name must end in a file part, so "C:" and "DIR\" are refused.
  return last != ':' && last != '\\';
}

}  // namespace kv
