// The conference file's stamp kept beside the work file, the names of kept
// copies, and the removal of hidden copies left by runs that are gone.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/shell.h"
#include "platform/host_files.h"
#include "platform/host_fs.h"
#include "recovery/recovery.h"
#include "toolkit/files.h"

namespace kv {

namespace {

FileStamp g_session_stamp;
// A resumed session without a stamp: nothing proves which conference file
// its work file was copied from.
bool g_origin_unproven = false;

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

bool WriteStamp(std::string_view work_file, const FileStamp& stamp) {
  const std::string path = StampFilePath(work_file);
  char line[128];
  const int n =
      std::snprintf(line, sizeof line, "%llu %llu %lld %lld %lld\n",
                    (unsigned long long)stamp.device, (unsigned long long)stamp.inode,
                    (long long)stamp.size, (long long)stamp.seconds, (long long)stamp.nanoseconds);
  int error = 0;
  bool not_plain = false;
  // Only a plain file is written: a link in its place is not followed.
  const int fd = OpenPlainFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, &not_plain);
  if (fd < 0) {
    error = errno;
    // An older session's stamp left under the name is not this session's:
    // a resume is to find none rather than that one.
    struct stat st;
    if (platform::Host().Lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      platform::Host().Unlink(path.c_str());
    }
  } else {
    const ssize_t put = platform::HostWrite(fd, line, size_t(n));
    if (put != n) error = put < 0 ? errno : ENOSPC;
    if (platform::Host().Close(fd) != 0 && error == 0) error = errno;
    // A part of a stamp is no stamp: the next run would find it unreadable.
    if (error != 0) platform::Host().Unlink(path.c_str());
  }
  if (error == 0) return true;
  AddFarewellLine("KEDRAVON: the stamp " + path + " could not be written (" +
                  (not_plain ? "it is not a plain file" : std::strerror(error)) +
                  "); a session resumed from this work file will ask before it replaces the "
                  "conference file");
  return false;
}

FileStamp ReadStamp(std::string_view work_file, int* error) {
  FileStamp s;
  int e = 0;
  const int fd = OpenPlainFile(StampFilePath(work_file), O_RDONLY | O_NOFOLLOW);
  char line[128] = {};
  if (fd < 0) {
    e = errno;
  } else {
    const ssize_t got = platform::HostRead(fd, line, sizeof line - 1);
    if (got < 0) e = errno;
    platform::Host().Close(fd);  // read only: its close loses nothing
  }
  unsigned long long dev = 0, ino = 0;
  long long size = 0, sec = 0, nsec = 0;
  if (e == 0 &&
      std::sscanf(line, "%llu %llu %lld %lld %lld", &dev, &ino, &size, &sec, &nsec) == 5) {
    s.present = true;
    s.device = dev;
    s.inode = ino;
    s.size = size;
    s.seconds = sec;
    s.nanoseconds = nsec;
  } else if (e == 0) {
    e = EINVAL;
  }
  if (error) *error = s.present ? 0 : e;
  return s;
}

void RemoveStamp(std::string_view work_file) {
  const std::string path = StampFilePath(work_file);
  if (platform::Host().Unlink(path.c_str()) == 0 || errno == ENOENT) return;
  AddFarewellLine("KEDRAVON: the stamp " + path + " could not be removed (" + std::strerror(errno) +
                  ")");
}

void SetSessionStamp(const FileStamp& stamp) {
  g_session_stamp = stamp;
  g_origin_unproven = false;
}

void SetSessionOriginUnproven() {
  g_session_stamp = FileStamp{};
  g_origin_unproven = true;
}

const FileStamp& SessionStamp() {
  return g_session_stamp;
}

bool ConferenceFileChangedUnderSession(std::string_view conference_file) {
  if (g_origin_unproven) return true;
  return g_session_stamp.present && !(StampOf(conference_file) == g_session_stamp);
}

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
    if (!name.empty() && platform::Host().Lstat(HostPathOf(name).c_str(), &st) != 0 &&
        errno == ENOENT)
      return name;
  }
  return {};
}

bool MoveWorkFile(std::string_view work_file, std::string_view kept) {
  // Never over a file put at the kept name since it was found free.
  if (platform::HostRenameNoReplace(HostPathOf(work_file), HostPathOf(kept)) != 0) return false;
  RemoveStamp(work_file);
  return true;
}

std::vector<std::string> RemoveStaleHiddenCopies(std::string_view conference_file,
                                                 std::string_view work_file,
                                                 std::string_view text_form) {
  std::vector<std::string> removed;
  // Each file's hidden copies lie beside it, and beside the file a symbolic
  // link of that name leads to (a replace writes there).
  std::vector<std::pair<std::string, std::string>> places;  // directory, base
  for (std::string_view name : {conference_file, work_file, text_form}) {
    if (name.empty()) continue;
    const std::string host = HostPathOf(name);
    std::string real;
    for (const std::string& path :
         {host, platform::Host().RealPath(host.c_str(), real) ? real : host,
          ReplacedFileOf(host)}) {
      std::pair<std::string, std::string> place{DirOf(path), BaseOf(path)};
      if (std::find(places.begin(), places.end(), place) == places.end()) places.push_back(place);
    }
  }
  std::vector<std::string> stale;
  std::vector<std::string> names;
  for (const auto& [dir, base] : places) {
    names.clear();
    if (platform::Host().ListDirectory(dir.empty() ? "." : dir.c_str(), names) != 0) continue;
    for (const std::string& name : names) {
      const long pid = HiddenCopyPid(name, base);
      if (pid <= 0 || pid == long(getpid())) continue;
      // A run that still lives keeps its copy (a pid taken over by another
      // program keeps it too: nothing is removed on a doubt).
      if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
      if (std::find(stale.begin(), stale.end(), dir + name) == stale.end()) {
        stale.push_back(dir + name);
      }
    }
  }
  for (const std::string& path : stale) {
    if (platform::Host().Unlink(path.c_str()) == 0) removed.push_back(path);
  }
  return removed;
}

std::string RemovedCopyLine(std::string_view path) {
  return "removed " + std::string(path) + ", a copy left by a run that ended";
}

}  // namespace kv
