// The kept versions: how many, their names, and which are there.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "history/history.h"
#include "platform/host_files.h"
#include "platform/host_fs.h"
#include "toolkit/text.h"

namespace kv::history {

namespace {

// SetBackups clamps what it stores here, so the count stays from 0 to kMaxBackups once it has been
// set.
int g_backups = kDefaultBackups;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

// The host path of a name as the file primitives resolve it.
std::string HostPath(std::string_view name) {
  // A name that does not resolve is used as it stands, so the caller gets a path to try in either
  // case.
  auto host = platform::ResolveName(name, nullptr);
  return host ? *host : std::string(name);
}

bool Earlier(const timespec& a, const timespec& b) {
  // The seconds decide; the nanoseconds count only when the seconds are equal.
  return std::tie(a.tv_sec, a.tv_nsec) < std::tie(b.tv_sec, b.tv_nsec);
}

}  // namespace

void SetBackups(int n) {
  g_backups = std::clamp(n, 0, kMaxBackups);
}

int Backups() {
  return g_backups;
}

bool ParseBackups(std::string_view text, int& n) {
  // At most two characters, all digits: signs and blanks are refused, and std::stoi below can
  // neither throw nor overflow. "07" gives 7.
  if (text.empty() || text.size() > 2 || !std::all_of(text.begin(), text.end(), IsDigit))
    return false;
  n = std::stoi(std::string(text));
  // n is already written when this fails, so a caller must use it only after true.
  return n <= kMaxBackups;
}

std::string BadBackupsLine(std::string_view source, std::string_view value) {
  return "kedravon: " + std::string(source) + " takes a number from 0 to 99, not '" +
         std::string(value) + "'";
}

// An unset variable is no error and leaves the count as it was. One set to an empty text is
// refused, since ParseBackups takes no empty input. The line is written only when the result is
// false, and must then point to a string.
bool LoadBackupsFromEnv(std::string* line) {
  const char* value = std::getenv("KEDRAVON_BACKUPS");
  if (value == nullptr) return true;
  int n = 0;
  if (!ParseBackups(value, n)) {
    *line = BadBackupsLine("KEDRAVON_BACKUPS", value);
    return false;
  }
  SetBackups(n);
  return true;
}

// The last three characters give way to B and two digits: "MAIN.CNF" with number 7 becomes
// "MAIN.B07". The result is empty when no name can be formed, or when the number is outside 1 to
// 99 and would not fit the two digits.
std::string VersionName(std::string_view conference_file, int number) {
  // The file's own name must hold the three characters: from a shorter one
  // the version would be formed in the directory above.
  const size_t dir = conference_file.find_last_of("/\\:");
  // Counts the characters after the last separator: "D:\AB" has only 2 and is refused, although
  // the whole path is longer than three.
  const size_t own =
      dir == std::string_view::npos ? conference_file.size() : conference_file.size() - dir - 1;
  if (own < 3 || number < 1 || number > 99) return {};
  std::string name(conference_file.substr(0, conference_file.size() - 3));
  name += 'B';
  name += char('0' + number / 10);
  name += char('0' + number % 10);
  return name;
}

bool IsVersionName(std::string_view name) {
  const size_t n = name.size();
  return n >= 4 && name[n - 4] == '.' && Upper(name[n - 3]) == 'B' && IsDigit(name[n - 2]) &&
         IsDigit(name[n - 1]);
}

std::string RefuseVersionLine(std::string_view name) {
  return "kedravon: " + std::string(name) +
         " is a kept version, not a conference file to change; put it back with: kedravon "
         "restore " +
         std::string(name) + " CONFERENCE-FILE";
}

namespace {

// Oldest first by when each was made; the number decides between equal
// times.
bool MadeBefore(const Version& a, const Version& b) {
  if (Earlier(a.made, b.made)) return true;
  if (Earlier(b.made, a.made)) return false;
  return a.number < b.number;
}

}  // namespace

// Lists the directory of the file and keeps the regular files whose names fit VersionName's
// pattern, whatever their case. An unreadable directory gives an empty list. held, when given,
// receives the numbers whose name is there but is no regular file or cannot be examined;
// NextVersionNumber needs them to pass over those names.
std::vector<Version> ListVersions(std::string_view conference_file, std::vector<int>* held) {
  std::vector<Version> versions;
  if (conference_file.size() < 3) return versions;
  const std::string host = HostPath(conference_file);
  const size_t slash = host.find_last_of('/');
  // The slash stays at the end of dir, so an entry can be appended to it directly.
  const std::string dir = slash == std::string::npos ? "." : host.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? host : host.substr(slash + 1);
  if (base.size() < 3) return versions;
  const std::string stem = UpperCase(base.substr(0, base.size() - 3));
  std::vector<std::string> names;
  if (platform::Host().ListDirectory(dir.c_str(), names) != 0) return versions;
  for (const std::string& entry : names) {
    // Equal length together with an equal stem leaves exactly three characters in the tail, which
    // the indexing below relies on.
    if (entry.size() != base.size() || UpperCase(entry.substr(0, stem.size())) != stem) continue;
    const std::string_view tail = std::string_view(entry).substr(stem.size());
    if (Upper(tail[0]) != 'B' || !IsDigit(tail[1]) || !IsDigit(tail[2])) continue;
    const int number = (tail[1] - '0') * 10 + (tail[2] - '0');
    if (number == 0) continue;
    // A host that tells case apart can hold both "MAIN.B01" and "main.b01"; the first one listed
    // stands for the number.
    if (std::any_of(versions.begin(), versions.end(),
                    [&](const Version& v) { return v.number == number; }))
      continue;
    Version v;
    v.number = number;
    // The name follows the spelling the caller gave, while host_path below keeps the directory
    // entry's own case.
    v.name = VersionName(conference_file, number);
    v.host_path = (slash == std::string::npos ? "" : dir) + entry;
    struct stat st {};
    if (platform::Host().Stat(v.host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      if (held != nullptr) held->push_back(number);
      continue;
    }
    // The status change time orders the versions: unlike the modification time, it cannot be set
    // by the calls that set file times.
    v.made = st.st_ctim;
    v.modified = st.st_mtim;
    versions.push_back(std::move(v));
  }
  std::sort(versions.begin(), versions.end(), MadeBefore);
  return versions;
}

// The same version can turn up under both names, so the host path decides what is a duplicate.
// Different versions may still share a number here; if their times are equal too, the stable sort
// keeps those of file before those of link.
std::vector<Version> ListVersionsOfBoth(std::string_view file, std::string_view link) {
  std::vector<Version> versions = ListVersions(file);
  for (Version& v : ListVersions(link)) {
    if (std::none_of(versions.begin(), versions.end(),
                     [&](const Version& w) { return w.host_path == v.host_path; }))
      versions.push_back(std::move(v));
  }
  std::stable_sort(versions.begin(), versions.end(), MadeBefore);
  return versions;
}

// Counts on from the highest number, so gaps are left alone at first: versions 1 and 3 with 5 held
// give 6. Once 99 is in use, the lowest free number is taken, and 0 means that none is left. The
// numbers passed in must lie from 0 to 99, as they index the table.
int NextVersionNumber(const std::vector<Version>& versions, const std::vector<int>& held) {
  bool used[100] = {};
  int highest = 0;
  const auto use = [&](int number) {
    used[number] = true;
    highest = std::max(highest, number);
  };
  for (const Version& v : versions) use(v.number);
  for (int number : held) use(number);
  if (highest < 99) return highest + 1;
  for (int n = 1; n < 99; ++n) {
    if (!used[n]) return n;
  }
  return 0;
}

// Counts the versions that are hard links to the conference file itself: they share its content,
// so a write in place would change them too. A file that cannot be examined counts as 0.
int VersionLinksOf(std::string_view conference_file) {
  struct stat cs {};
  const std::string host = HostPath(conference_file);
  // With a single link no other name can share the file, which saves listing the directory.
  if (platform::Host().Stat(host.c_str(), &cs) != 0 || cs.st_nlink < 2) return 0;
  int links = 0;
  for (const Version& v : ListVersions(conference_file)) {
    struct stat vs {};
    // An inode number is unique only within its device, so both must match.
    if (platform::Host().Stat(v.host_path.c_str(), &vs) == 0 && vs.st_dev == cs.st_dev &&
        vs.st_ino == cs.st_ino)
      ++links;
  }
  return links;
}

// The clause begins with its own semicolon, so it can be appended to a message whether or not a
// version was kept.
std::string KeptClause(const std::string& kept) {
  return kept.empty() ? std::string() : "; the previous version is kept as " + kept;
}

}  // namespace kv::history
