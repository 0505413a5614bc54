// The run's hold on its work file: the lock a session keeps on it, taken
// before anything is decided about a work file left by an earlier session,
// and the host's list of locks for a work file that cannot be opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "platform/host_fs.h"
#include "recovery/recovery.h"
#include "toolkit/files.h"

namespace kv {

namespace {

// The handles of the holds this run took; closing a handle releases its
// lock, and the process's end releases them all.
std::vector<int> g_holds;

// One "MAJOR:MINOR:INODE" field of the list, device numbers in hex.
bool ParseFileField(const std::string& field, uint64_t& device, uint64_t& inode) {
  unsigned major_no = 0, minor_no = 0;
  unsigned long long ino = 0;
  int used = 0;
  if (std::sscanf(field.c_str(), "%x:%x:%llu%n", &major_no, &minor_no, &ino, &used) != 3 ||
      size_t(used) != field.size()) {
    return false;
  }
  device = uint64_t(makedev(major_no, minor_no));
  inode = uint64_t(ino);
  return true;
}

}  // namespace

HoldResult HoldWorkFile(std::string_view work_file) {
  HoldResult out;
  if (!FileExists(work_file)) return out;
  const int handle = FileOpenAlone(work_file);
  if (handle >= 0) {
    g_holds.push_back(handle);
    out.hold = Hold::kHeld;
    return out;
  }
  const int error = ErrorNumber();
  SetErrorNumber(0);
  if (error == 86) {
    out.hold = Hold::kHeldByOther;
    return out;
  }
  struct stat st;
  if (platform::Host().Stat(HostPathOf(work_file).c_str(), &st) != 0) return out;  // gone
  // Not to be opened for the lock: the host's list of locks says whether
  // another process holds one.
  out.hold = LockListedFor(uint64_t(st.st_dev), uint64_t(st.st_ino)) ? Hold::kHeldByOther
                                                                     : Hold::kCannotOpen;
  out.error = error;
  return out;
}

void AdoptWorkFileHold(int handle) {
  if (handle < 0) return;
  // The files held before (a work file the copy replaced, or renamed to a
  // kept copy) are no longer the work file: their space goes back.
  ReleaseWorkFileHolds();
  g_holds.push_back(handle);
}

bool HoldsWorkFile(std::string_view work_file) {
  return FileHeldHere(work_file);
}

void ReleaseWorkFileHolds() {
  for (int handle : g_holds) FileClose(handle);  // closing releases the lock: nothing to report
  g_holds.clear();
  SetErrorNumber(0);
}

bool LockListedFor(uint64_t device, uint64_t inode) {
  const int fd = platform::HostOpen("/proc/locks", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  std::string list;
  char piece[16384];
  for (;;) {
    const ssize_t got = platform::HostRead(fd, piece, sizeof piece);
    if (got < 0) {
      platform::Host().Close(fd);
      return true;
    }
    list.append(piece, size_t(got));
    if (size_t(got) < sizeof piece) break;
  }
  platform::Host().Close(fd);
  // "1: OFDLCK ADVISORY WRITE -1 08:01:1234 0 EOF", one lock a line (a
  // waiter's line, "1: -> POSIX ...", names the file the same way).
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    size_t i = at;
    while (i < end) {
      while (i < end && (list[i] == ' ' || list[i] == '\t')) ++i;
      size_t j = i;
      while (j < end && list[j] != ' ' && list[j] != '\t') ++j;
      uint64_t d = 0, n = 0;
      if (j > i && ParseFileField(list.substr(i, j - i), d, n) && d == device && n == inode) {
        return true;
      }
      i = j;
    }
    at = end + 1;
  }
  return false;
}

}  // namespace kv
