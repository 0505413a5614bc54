/*
 * Turns DOS-style names into host paths and wraps the host's file calls with retries and injected
 * faults. ResolveName picks a root and a starting directory from the drive map, then walks the
 * name's parts, matching letter case against the directories it meets. Each Host* wrapper first
 * asks TakeFault, which counts the call and may supply an errno, and then goes on to Host(). The
 * look-ups of name resolution call Host() directly, so they are neither counted nor made to fail.
 * The drive map, the faults, the counters and the free-space override are process-wide and have no
 * lock.
 */
#include "platform/host_fs.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/host_files.h"

namespace kv::platform {

namespace {

// Keys are capital letters, put there by MapDrive alone. The ordered map makes listings and the
// search for the current drive run from A to Z.
std::map<char, std::string>& Drives() {
  static std::map<char, std::string> drives;
  return drives;
}

// Returns 0 for anything but an ASCII letter, so it also serves as the test for a valid drive
// letter.
char UpperLetter(char c) {
  if (c >= 'a' && c <= 'z') return char(c - 32);
  return (c >= 'A' && c <= 'Z') ? c : 0;
}

// Folds ASCII only; bytes of other characters must match exactly.
char FoldChar(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  }
  return true;
}

// The canonical form of a drive root, so that it compares with getcwd().
std::string CanonicalRoot(const std::string& dir) {
  std::string canonical;
  // A root that cannot be resolved, such as a directory that does not exist, stays as it was
  // mapped.
  return Host().RealPath(dir.c_str(), canonical) ? canonical : dir;
}

std::string CurrentDirectory() {
  return Host().CurrentDirectory();
}

// Is path the root or inside it? Both are absolute and canonical.
bool Within(const std::string& path, const std::string& root) {
  // The host root needs its own case: for "/srv" the character after "/" is "s", so the test for a
  // separator below would fail.
  if (root == "/") return true;
  if (path.compare(0, root.size(), root) != 0) return false;
  // The separator keeps "/srv/bbs2" out of the root "/srv/bbs", though the text begins the same.
  return path.size() == root.size() || path[root.size()] == '/';
}

std::vector<std::string> Split(std::string_view path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    // Empty parts are dropped, so "/a//b/" gives "a" and "b".
    if (j > i) parts.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

std::string Join(const std::string& root, const std::vector<std::string>& parts) {
  // The host root becomes an empty prefix, since each part brings its own "/"; with no parts the
  // result is "/" again.
  std::string out = root == "/" ? "" : root;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// The entry of dir whose name equals name apart from letter case; the exact
// name when one exists, else the first match in name order, else name.
std::string MatchEntry(const std::string& dir, const std::string& name) {
  std::string full = (dir == "/" ? "" : dir) + "/" + name;
  struct stat st;
  if (Host().Lstat(full.c_str(), &st) == 0) return name;
  std::vector<std::string> entries;
  if (Host().ListDirectory(dir.c_str(), entries) != 0) return name;
  std::string best;
  for (const std::string& entry : entries) {
    // The listing has no set order, so the smallest name is taken to keep the answer stable: for
    // "readme", "README" wins over "Readme" because "E" sorts before "e".
    if (SameFolded(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  return best.empty() ? name : best;
}

// An absolute host path that splitting and joining would give back as it
// is: no '\\', no empty, "." or ".." part and no '/' at its end.
bool PlainHostPath(std::string_view name) {
  if (name.size() < 2 || name[0] != '/' || name.back() == '/') return false;
  if (name.find('\\') != std::string_view::npos) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '/') continue;
    // For the last part find returns npos; the length is then huge and substr cuts it at the end
    // of the name.
    const std::string_view part = name.substr(i + 1, name.find('/', i + 1) - (i + 1));
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

// An nth of 0 means disarmed. count holds the calls seen since the fault was armed, apart from the
// running totals in Calls().
struct Fault {
  int nth = 0;
  int error = 0;
  bool persistent = false;
  int count = 0;
};

std::array<Fault, kFaultOps>& Faults() {
  static std::array<Fault, kFaultOps> faults;
  return faults;
}

std::optional<int64_t>& FreeOverride() {
  static std::optional<int64_t> bytes;
  return bytes;
}

std::array<int64_t, kFaultOps>& Calls() {
  static std::array<int64_t, kFaultOps> calls{};
  return calls;
}

// 0, or the errno an armed fault gives this call.
int TakeFault(FaultOp op) {
  // Counted before the fault is looked at, so HostCalls includes calls that are made to fail and
  // works with nothing armed.
  ++Calls()[size_t(op)];
  Fault& f = Faults()[size_t(op)];
  if (f.nth <= 0) return 0;
  ++f.count;
  // With nth 3, calls 1 and 2 pass and call 3 fails. A one-shot fault is then cleared and call 4
  // passes; a persistent one fails call 4 and those after it.
  if (f.count == f.nth || (f.persistent && f.count > f.nth)) {
    // Copied first, because the reset on the next line wipes f.error.
    int e = f.error;
    if (!f.persistent) f = Fault{};
    return e;
  }
  return 0;
}

}  // namespace

void MapDrive(char letter, std::string host_dir) {
  char l = UpperLetter(letter);
  if (l == 0) return;
  while (host_dir.size() > 1 && host_dir.back() == '/') host_dir.pop_back();
  // Mapping a letter again replaces its directory. The trailing slashes are gone by now, except
  // that "/" itself is kept.
  Drives()[l] = std::move(host_dir);
}

void ClearDriveMap() {
  Drives().clear();
}

bool ParseDriveMap(std::string_view text) {
  // Entries are gathered here and applied only after the whole text has passed, so a bad entry
  // late in the text leaves the map as it was.
  std::vector<std::pair<char, std::string>> entries;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find(';', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view entry = text.substr(i, j - i);
    if (!entry.empty()) {
      // The shortest valid entry has three characters, as in "C=/". Empty entries are skipped, so
      // a doubled or trailing ";" does no harm.
      if (entry.size() < 3 || UpperLetter(entry[0]) == 0 || entry[1] != '=') return false;
      entries.emplace_back(entry[0], std::string(entry.substr(2)));
    }
    i = j + 1;
  }
  for (auto& [letter, dir] : entries) MapDrive(letter, dir);
  return true;
}

bool LoadDriveMapFromEnv() {
  const char* text = std::getenv("KEDRAVON_DRIVES");
  if (text == nullptr) return true;
  return ParseDriveMap(text);
}

std::optional<std::string> MappedDrive(char letter) {
  // A character that is no letter becomes key 0, which MapDrive never stores, so the look-up finds
  // nothing.
  auto it = Drives().find(UpperLetter(letter));
  if (it == Drives().end()) return std::nullopt;
  return it->second;
}

std::string DriveMapText() {
  std::string out;
  for (const auto& [letter, dir] : Drives()) out += std::string(1, letter) + "=" + dir + "\n";
  return out;
}

char CurrentDrive() {
  std::string cwd = CurrentDirectory();
  char best = 0;
  size_t best_len = 0;
  for (const auto& [letter, dir] : Drives()) {
    std::string root = CanonicalRoot(dir);
    // With C=/srv and D=/srv/bbs, a current directory of /srv/bbs/files gives D. Two roots of
    // equal length keep the earlier letter, as only a longer one replaces the best.
    if (Within(cwd, root) && (best == 0 || root.size() > best_len)) {
      best = letter;
      best_len = root.size();
    }
  }
  return best;
}

std::optional<std::string> ResolveName(std::string_view name, int* condition) {
  int dummy = 0;
  if (condition == nullptr) condition = &dummy;
  *condition = 0;
  // PATH_MAX counts the closing NUL, hence ">=". A NUL inside the name would cut it short when it
  // is passed on as a C string.
  if (name.empty() || name.size() >= PATH_MAX || name.find('\0') != std::string_view::npos) {
    *condition = 19;
    return std::nullopt;
  }
  // A host path in its plain form names itself when it exists: no
  // splitting, no joining.
  const bool plain = PlainHostPath(name);
  if (plain) {
    std::string path(name);
    struct stat st;
    if (Host().Lstat(path.c_str(), &st) == 0) return path;
  }
  // Only this copy gets its separators changed. The original name is still needed below to tell a
  // leading "\" (the drive's root) from a leading "/" (the host's root).
  std::string n(name);
  for (char& c : n) {
    if (c == '\\') c = '/';
  }

  // The walk keeps root fixed and changes only parts; the answer is the two joined. Since ".."
  // removes from parts alone, it cannot climb above root.
  std::string root = "/";
  std::vector<std::string> parts;
  bool bounded = false;  // a DOS name: ".." stops at the drive's root
  std::string rest;
  // Starts at the current directory when it lies inside root, else at root.
  auto start_in = [&](const std::string& r) {
    root = r;
    bounded = true;
    const std::string cwd = CurrentDirectory();
    // With root /srv/c and current directory /srv/c/files, the text after the root is "/files",
    // which splits into the single part "files".
    if (Within(cwd, root) && cwd.size() > root.size()) parts = Split(cwd.substr(root.size()));
  };

  if (n.size() >= 2 && n[1] == ':' && UpperLetter(n[0]) != 0) {
    auto dir = MappedDrive(n[0]);
    if (!dir) {
      *condition = 15;
      return std::nullopt;
    }
    rest = n.substr(2);
    std::string r = CanonicalRoot(*dir);
    // "C:\docs" starts at the drive's root, while "C:docs" starts at the current directory if that
    // lies on the drive.
    if (!rest.empty() && rest[0] == '/') {
      root = r;
      bounded = true;
    } else {
      start_in(r);
    }
  } else if (name[0] == '\\') {
    rest = n;
    // CurrentDrive returns a letter taken from the map, so MappedDrive has a value to dereference
    // here and in the relative case below.
    if (char drive = CurrentDrive()) {
      root = CanonicalRoot(*MappedDrive(drive));
      bounded = true;
    }
  } else if (name[0] == '/') {
    rest = n;
  } else {
    rest = n;
    if (char drive = CurrentDrive()) {
      start_in(CanonicalRoot(*MappedDrive(drive)));
    } else {
      // No drive holds the current directory, so the name is an ordinary host name: root stays "/"
      // and ".." is not bounded.
      parts = Split(CurrentDirectory());
    }
  }

  const std::vector<std::string> rest_parts = Split(rest);
  // A name that exists exactly as given (without "." or "..") matches
  // itself at every level: one look-up instead of one per component. A
  // plain host path was looked up so already.
  if (!plain && std::none_of(rest_parts.begin(), rest_parts.end(),
                             [](const std::string& p) { return p == "." || p == ".."; })) {
    std::vector<std::string> all = parts;
    all.insert(all.end(), rest_parts.begin(), rest_parts.end());
    std::string path = Join(root, all);
    struct stat st;
    // A miss is no error: the name may differ in case or be that of a file yet to be created, and
    // the walk below handles both.
    if (path.size() < PATH_MAX && Host().Lstat(path.c_str(), &st) == 0) return path;
  }
  for (const std::string& part : rest_parts) {
    if (part == ".") continue;
    if (part == "..") {
      // ".." drops the last part of the text without asking the host. At the top, a host path
      // stays at "/", while a DOS name fails.
      if (!parts.empty()) {
        parts.pop_back();
      } else if (bounded) {
        *condition = 3;
        return std::nullopt;
      }
      continue;
    }
    // Each part is matched inside the directory already matched, so order matters. With C=/srv/c,
    // "C:\docs\a.txt" first finds "DOCS" in /srv/c, then looks for "a.txt" in /srv/c/DOCS. A part
    // with no match stays as typed.
    parts.push_back(MatchEntry(Join(root, parts), part));
  }
  std::string path = Join(root, parts);
  // Checked again because the root and the current directory can make the path longer than the
  // name that was given.
  if (path.size() >= PATH_MAX) {
    *condition = 19;
    return std::nullopt;
  }
  return path;
}

void InjectFault(FaultOp op, int nth, int error_number, bool persistent) {
  Fault& f = Faults()[size_t(op)];
  // Starts from a blank fault, so arming a kind again restarts its count and an nth of 0 leaves it
  // disarmed.
  f = Fault{};
  if (nth > 0) {
    f.nth = nth;
    f.error = error_number;
    f.persistent = persistent;
  }
}

// Also zeroes the call counters and drops the free-space override, so read HostCalls before
// calling this.
void ClearFaults() {
  Faults() = {};
  Calls() = {};
  FreeOverride().reset();
}

int64_t HostCalls(FaultOp op) {
  return Calls()[size_t(op)];
}

void SetDiskFreeOverride(int64_t bytes) {
  // Zero is a real override, a full disk; only a negative value removes it.
  if (bytes < 0) {
    FreeOverride().reset();
  } else {
    FreeOverride() = bytes;
  }
}

std::optional<int64_t> DiskFreeOverride() {
  return FreeOverride();
}

int HostOpen(const std::string& path, int flags, mode_t mode) {
  // Asked once, outside the retry loop, so an open interrupted by a signal still counts as one
  // call.
  if (int e = TakeFault((flags & O_CREAT) ? FaultOp::kCreate : FaultOp::kOpen)) {
    errno = e;
    return -1;
  }
  int fd;
  do {
    // O_CLOEXEC is added to every open so that the descriptor does not pass to a program started
    // with exec.
    fd = Host().Open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t HostRead(int fd, void* buffer, size_t n) {
  if (int e = TakeFault(FaultOp::kRead)) {
    errno = e;
    return -1;
  }
  // Short reads are joined: 10000 bytes may arrive as 4096, 4096 and 1808. The whole loop counts
  // as one kRead, and an error after some bytes returns -1, not the partial count.
  size_t done = 0;
  while (done < n) {
    ssize_t r = Host().Read(fd, static_cast<char*>(buffer) + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += size_t(r);
  }
  return ssize_t(done);
}

ssize_t HostWrite(int fd, const void* buffer, size_t n) {
  if (int e = TakeFault(FaultOp::kWrite)) {
    errno = e;
    return -1;
  }
  size_t done = 0;
  while (done < n) {
    ssize_t w = Host().Write(fd, static_cast<const char*>(buffer) + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return -1;
    // A write that moves nothing ends the loop, which would otherwise spin; the caller sees a
    // count below n.
    if (w == 0) break;
    done += size_t(w);
  }
  return ssize_t(done);
}

ssize_t HostReadAt(int fd, void* buffer, size_t n, off_t position) {
  if (int e = TakeFault(FaultOp::kRead)) {
    errno = e;
    return -1;
  }
  size_t done = 0;
  while (done < n) {
    ssize_t r =
        Host().ReadAt(fd, static_cast<char*>(buffer) + done, n - done, position + off_t(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += size_t(r);
  }
  return ssize_t(done);
}

ssize_t HostWriteAt(int fd, const void* buffer, size_t n, off_t position) {
  if (int e = TakeFault(FaultOp::kWrite)) {
    errno = e;
    return -1;
  }
  size_t done = 0;
  while (done < n) {
    // Buffer and position advance together by done, so a retry after a short write neither repeats
    // bytes nor leaves a gap.
    ssize_t w = Host().WriteAt(fd, static_cast<const char*>(buffer) + done, n - done,
                               position + off_t(done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return -1;
    if (w == 0) break;
    done += size_t(w);
  }
  return ssize_t(done);
}

int HostRename(const std::string& from, const std::string& to) {
  if (int e = TakeFault(FaultOp::kRename)) {
    errno = e;
    return -1;
  }
  return Host().Rename(from.c_str(), to.c_str());
}

int HostRenameNoReplace(const std::string& from, const std::string& to) {
  // Shares its counter and fault with HostRename, so the nth rename is counted across both.
  if (int e = TakeFault(FaultOp::kRename)) {
    errno = e;
    return -1;
  }
  return Host().RenameNoReplace(from.c_str(), to.c_str());
}

int HostFsync(int fd) {
  if (int e = TakeFault(FaultOp::kFsync)) {
    errno = e;
    return -1;
  }
  return Host().Fsync(fd);
}

int HostFchmod(int fd, mode_t mode) {
  if (int e = TakeFault(FaultOp::kChmod)) {
    errno = e;
    return -1;
  }
  return Host().Fchmod(fd, mode);
}

int HostUnlink(const std::string& path) {
  if (int e = TakeFault(FaultOp::kDelete)) {
    errno = e;
    return -1;
  }
  return Host().Unlink(path.c_str());
}

int HostLink(const std::string& existing, const std::string& name) {
  if (int e = TakeFault(FaultOp::kLink)) {
    errno = e;
    return -1;
  }
  return Host().Link(existing.c_str(), name.c_str());
}

int HostFchown(int fd, uid_t owner, gid_t group) {
  if (int e = TakeFault(FaultOp::kChown)) {
    errno = e;
    return -1;
  }
  return Host().Fchown(fd, owner, group);
}

int HostLock(int fd, int command, struct flock* lock) {
  if (int e = TakeFault(FaultOp::kLock)) {
    errno = e;
    return -1;
  }
  // There is no retry on EINTR, so a waiting lock command that a signal interrupts returns to the
  // caller.
  return Host().Lock(fd, command, lock);
}

int HostClose(int fd) {
  if (int e = TakeFault(FaultOp::kClose)) {
    // The descriptor goes as the host's close leaves it after a failure.
    Host().Close(fd);
    // Set after the real close, which may change errno itself.
    errno = e;
    return -1;
  }
  // Made once even if a signal interrupts it: on Linux the descriptor is already released, and a
  // second close could hit a file that has since been given the same number.
  return Host().Close(fd);
}

int HostSetTimes(int fd, const struct timespec times[2]) {
  if (int e = TakeFault(FaultOp::kTimes)) {
    errno = e;
    return -1;
  }
  return Host().SetTimes(fd, times);
}

}  // namespace kv::platform
