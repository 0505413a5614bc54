// The conference file's stamp kept beside the work file, the names of kept
// copies, and the removal of hidden copies left by runs that are gone.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/host_files.h"
#include "platform/host_fs.h"
#include "recovery/recovery.h"
#include "toolkit/files.h"

namespace kv {

namespace {

// Set and read through the two session functions below; SessionStamp hands out a reference, so its
// holder sees a later SetSessionStamp.
FileStamp g_session_stamp;

// Keeps the closing slash, so DirOf plus BaseOf is the path again: "a/b.wk" gives "a/" and "b.wk".
// Without a slash it is empty, which lets callers put a name straight after it.
std::string DirOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".BASE.kvPID-N": the pid of the run that made it, or 0 when the name is
// not one of those.
long HiddenCopyPid(const std::string& name, const std::string& base) {
  const std::string prefix = "." + base + ".kv";
  if (name.compare(0, prefix.size(), prefix) != 0) return 0;
  size_t i = prefix.size();
  long pid = 0;
  size_t digits = 0;
  // At most ten digits are taken. An eleventh leaves i on a digit, so the test for '-' fails and
  // the name counts as foreign. With base "plan.cf", ".plan.cf.kv412-3" gives 412, while
  // ".plan.cf.kv412" and ".plan.cf.kv412-" give 0.
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && digits < 10; ++i, ++digits)
    pid = pid * 10 + (name[i] - '0');
  if (digits == 0 || i >= name.size() || name[i] != '-') return 0;
  ++i;
  if (i >= name.size()) return 0;
  for (; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return 0;
  return pid;
}

}  // namespace

FileStamp StampOf(std::string_view name) {
  FileStamp s;
  struct stat st;
  // A failed Stat, whatever its cause, returns the stamp as constructed; present is set only once
  // the file was found.
  if (platform::Host().Stat(HostPathOf(name).c_str(), &st) != 0) return s;
  s.present = true;
  s.device = uint64_t(st.st_dev);
  s.inode = uint64_t(st.st_ino);
  s.size = int64_t(st.st_size);
  s.seconds = int64_t(st.st_mtim.tv_sec);
  s.nanoseconds = int64_t(st.st_mtim.tv_nsec);
  return s;
}

std::string StampFilePath(std::string_view work_file) {
  const std::string host = HostPathOf(work_file);
  return DirOf(host) + "." + BaseOf(host) + ".stamp";
}

// The stamp is one text line of five numbers, in the order ReadStamp scans them. Each takes at
// most 20 characters, so with separators the line is at most 105 and fits the buffer. The present
// field is not written; ReadStamp sets it when all five numbers are there.
bool WriteStamp(std::string_view work_file, const FileStamp& stamp) {
  const std::string path = StampFilePath(work_file);
  char line[128];
  const int n =
      std::snprintf(line, sizeof line, "%llu %llu %lld %lld %lld\n",
                    (unsigned long long)stamp.device, (unsigned long long)stamp.inode,
                    (long long)stamp.size, (long long)stamp.seconds, (long long)stamp.nanoseconds);
  const int fd = platform::HostOpen(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  bool ok = n > 0 && platform::HostWrite(fd, line, size_t(n)) == n;
  // Close stands before the && so that it runs after a failed write too. A short write or a failed
  // close then removes the file, so no half line stays behind.
  ok = platform::Host().Close(fd) == 0 && ok;
  if (!ok) platform::Host().Unlink(path.c_str());
  return ok;
}

FileStamp ReadStamp(std::string_view work_file) {
  FileStamp s;
  const int fd = platform::HostOpen(StampFilePath(work_file), O_RDONLY);
  if (fd < 0) return s;
  char line[128] = {};
  // One byte less than the zeroed buffer is read, so sscanf finds a terminator.
  const ssize_t got = platform::HostRead(fd, line, sizeof line - 1);
  platform::Host().Close(fd);
  unsigned long long dev = 0, ino = 0;
  long long size = 0, sec = 0, nsec = 0;
  if (got > 0 &&
      std::sscanf(line, "%llu %llu %lld %lld %lld", &dev, &ino, &size, &sec, &nsec) == 5) {
    s.present = true;
    s.device = dev;
    s.inode = ino;
    s.size = size;
    s.seconds = sec;
    s.nanoseconds = nsec;
  }
  return s;
}

void SetSessionStamp(const FileStamp& stamp) {
  g_session_stamp = stamp;
}

const FileStamp& SessionStamp() {
  return g_session_stamp;
}

// The last two characters give way to n as two digits: "PLAN.WRK" with 7 becomes "PLAN.W07". n
// must lie in 0 to 99, and a name shorter than two characters gives an empty result.
std::string KeptCopyName(std::string_view work_file, int n) {
  std::string name(work_file);
  if (name.size() < 2) return {};
  name.resize(name.size() - 2);
  name += char('0' + n / 10);
  name += char('0' + n % 10);
  return name;
}

std::string FirstFreeKeptCopy(std::string_view work_file) {
  for (int n = 1; n <= 99; ++n) {
    std::string name = KeptCopyName(work_file, n);
    struct stat st;
    // Lstat makes a dangling link count as taken. Only ENOENT proves a name free; after another
    // error the next number is tried, and an empty string means none of 1 to 99 was free.
    if (!name.empty() && platform::Host().Lstat(HostPathOf(name).c_str(), &st) != 0 &&
        errno == ENOENT)
      return name;
  }
  return {};
}

// The stamp goes only after the rename succeeded, so a failed move leaves the work file and its
// stamp together. A stamp that cannot be removed does not change the result.
bool MoveWorkFile(std::string_view work_file, std::string_view kept) {
  if (platform::HostRename(HostPathOf(work_file), HostPathOf(kept)) != 0) return false;
  platform::Host().Unlink(StampFilePath(work_file).c_str());
  return true;
}

std::vector<std::string> RemoveStaleHiddenCopies(std::string_view conference_file,
                                                 std::string_view work_file) {
  std::vector<std::string> removed;
  const std::string conference = HostPathOf(conference_file), work = HostPathOf(work_file);
  const std::string dir = DirOf(conference);
  const std::string bases[2] = {BaseOf(conference), BaseOf(work)};
  std::vector<std::string> names;
  if (platform::Host().ListDirectory(dir.empty() ? "." : dir.c_str(), names) != 0) return removed;
  std::vector<std::string> stale;
  for (const std::string& name : names) {
    for (const std::string& base : bases) {
      const long pid = HiddenCopyPid(name, base);
      // A pid of 0 must not reach kill, where it means the caller's whole process group. This
      // run's own copies are kept as well.
      if (pid <= 0 || pid == long(getpid())) continue;
      // A run that still lives keeps its copy (a pid taken over by another
      // program keeps it too: nothing is removed on a doubt).
      if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
      stale.push_back(dir + name);
      // One match is enough; without the break a name would be listed twice when both bases are
      // the same.
      break;
    }
  }
  for (const std::string& path : stale) {
    // Only paths really removed are returned; a failed removal is passed over and the rest are
    // still tried.
    if (platform::Host().Unlink(path.c_str()) == 0) removed.push_back(path);
  }
  return removed;
}

std::string RemovedCopyLine(std::string_view path) {
  return "removed " + std::string(path) + ", a copy left by a run that ended";
}

}  // namespace kv
