// The error state, the handle table and the operations on handles.
#include "toolkit/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "platform/host_fs.h"
#include "toolkit/files_internal.h"

namespace kv {

namespace {

int g_error_number = 0;

constexpr int kFirstFileHandle = 5;

// Host descriptors of handles 5, 6, ...; -1 marks a free slot.
std::vector<int>& HandleTable() {
  static std::vector<int> table;
  return table;
}

// The host descriptor of a handle, or -1. Handles 0 to 2 are the host's
// standard streams; 3 and 4 (auxiliary device, printer) have none.
int FdOf(int handle) {
  if (handle >= 0 && handle <= 2) return handle;
  if (handle < kFirstFileHandle) return -1;
  const size_t slot = size_t(handle - kFirstFileHandle);
  const std::vector<int>& table = HandleTable();
  return slot < table.size() ? table[slot] : -1;
}

int NewHandle(int fd) {
  auto& table = HandleTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i] < 0) {
      table[i] = fd;
      return int(i) + kFirstFileHandle;
    }
  }
  table.push_back(fd);
  return int(table.size()) - 1 + kFirstFileHandle;
}

struct LockEntry {
  int fd;
  dev_t dev;
  ino_t ino;
  files_internal::Share share;
  bool locked;
  pid_t owner;  // a child made by fork inherits the table but not the right
};

std::vector<LockEntry>& LockTable() {
  static std::vector<LockEntry> table;
  return table;
}

// Why the file system last refused a lock for a cause other than a
// conflict (an errno), until TakeLockRefusal takes it.
int g_lock_refusal = 0;

bool SetOfdLock(int fd, short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  if (platform::HostLock(fd, F_OFD_SETLK, &fl) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) return false;
  // No lock to be had here (a file system without locks): no conflict can
  // be seen, which the operator is told about once.
  g_lock_refusal = errno;
  return true;
}

void ReleaseOfdLock(int fd) {
  struct flock fl = {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  // A failed release needs no report: closing the descriptor, which always
  // follows, releases its lock all the same.
  platform::HostLock(fd, F_OFD_SETLK, &fl);
}

// Reads into block, at the file offset or, given a position, there (the
// offset left alone); 27 for an empty block, 23 for fewer bytes than asked.
void ReadBlock(int handle, void* block, size_t count, std::optional<int64_t> at = std::nullopt) {
  g_error_number = 0;
  if (at && handle == 0) return files_internal::FailCondition(6);  // as FileSeek: no position
  if (count == 0) return files_internal::FailCondition(27);
  int fd = FdOf(handle);
  if (fd < 0) return files_internal::FailCondition(6);
  ssize_t n = at ? platform::HostReadAt(fd, block, count, off_t(*at))
                 : platform::HostRead(fd, block, count);
  if (n < 0 && at && errno == EINVAL)
    return files_internal::FailErrno(errno, files_internal::Io::kOther, "");
  if (n < 0) return files_internal::FailErrno(errno, files_internal::Io::kRead, "");
  if (size_t(n) < count) files_internal::FailCondition(23);
}

// Writes block as ReadBlock reads; 21 for fewer bytes than given.
void WriteBlock(int handle, const void* block, size_t count,
                std::optional<int64_t> at = std::nullopt) {
  g_error_number = 0;
  if (at && handle == 0) return files_internal::FailCondition(6);  // as FileSeek: no position
  if (count == 0) return files_internal::FailCondition(27);
  int fd = FdOf(handle);
  if (fd < 0) return files_internal::FailCondition(6);
  ssize_t n = at ? platform::HostWriteAt(fd, block, count, off_t(*at))
                 : platform::HostWrite(fd, block, count);
  if (n < 0 && errno == EBADF && (platform::Host().StatusFlags(fd) & O_ACCMODE) == O_RDONLY) {
    // A file opened for reading only (the host refused writing).
    return files_internal::FailCondition(5);
  }
  if (n < 0 && at && errno == EINVAL)
    return files_internal::FailErrno(errno, files_internal::Io::kOther, "");
  if (n < 0) return files_internal::FailErrno(errno, files_internal::Io::kWrite, "");
  if (size_t(n) < count) files_internal::FailCondition(21);
}

}  // namespace

namespace files_internal {

int OpenNoWait(const std::string& path, int flags) {
  // A terminal opened as a file never becomes the run's controlling one.
  const int fd = platform::HostOpen(path, flags | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  const int now = platform::Host().StatusFlags(fd);
  if (now >= 0 && (now & O_NONBLOCK) &&
      platform::Host().SetStatusFlags(fd, now & ~O_NONBLOCK) != 0) {
    const int e = errno;
    platform::Host().Close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

void FailCondition(int condition) {
  g_error_number = ConditionToError(condition);
}

void FailErrno(int err, Io io, const std::string& path) {
  switch (err) {
    // Device-level failures: the critical-error road.
    case EROFS:
      g_error_number = 70;
      return;
    case EIO:
      g_error_number = io == Io::kWrite ? 25 : 57;
      return;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      g_error_number = 71;
      return;
    default:
      break;
  }
  int condition = 33;
  switch (err) {
    case ENOENT: {
      condition = 2;
      if (!path.empty()) {
        std::string parent = path.substr(0, path.find_last_of('/'));
        if (parent.empty()) parent = "/";
        struct stat st;
        if (platform::Host().Stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) condition = 3;
      }
      break;
    }
    case ENOTDIR:
    case ELOOP:
      condition = 3;
      break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
      condition = 5;
      break;
    case EMFILE:
    case ENFILE:
      condition = 4;
      break;
    case EBADF:
      condition = 6;
      break;
    case EXDEV:
      condition = 17;
      break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      condition = 21;
      break;
    case ENAMETOOLONG:
      condition = 19;
      break;
    case EAGAIN:
    case EBUSY:
    case ETXTBSY:
      condition = 31;
      break;
    default:
      break;
  }
  FailCondition(condition);
}

bool ReadOnlyMode(unsigned mode) {
  return (mode & 0222) == 0;
}

void FailCreate(int err, const std::string& path) {
  if (err == EACCES || err == EPERM || err == EEXIST || err == EISDIR) {
    struct stat st;
    if (platform::Host().Stat(path.c_str(), &st) != 0) {
      // A new name refused in a directory this user may not write into is
      // denied access there; only a writable directory refusing it is full.
      const size_t slash = path.find_last_of('/');
      const std::string parent = slash == std::string::npos ? "."
                                 : slash == 0               ? "/"
                                                            : path.substr(0, slash);
      if ((err == EACCES || err == EPERM) && platform::Host().Access(parent.c_str(), W_OK) != 0) {
        return FailCondition(5);
      }
      return FailCondition(22);
    }
    if (ReadOnlyMode(st.st_mode)) return FailCondition(32);
    return FailCondition(5);
  }
  FailErrno(err, Io::kWrite, path);
}

std::optional<std::string> Resolve(std::string_view name) {
  int condition = 0;
  auto path = platform::ResolveName(name, &condition);
  if (!path) FailCondition(condition);
  return path;
}

bool Lock(int fd, Share share) {
  struct stat st;
  if (platform::Host().Fstat(fd, &st) != 0) return true;
  LockEntry entry{fd, st.st_dev, st.st_ino, share, false, getpid()};
  entry.locked = SetOfdLock(fd, share == Share::kWrite ? F_WRLCK : F_RDLCK);
  if (!entry.locked) {
    bool ours = false;
    for (const LockEntry& e : LockTable()) {
      ours = ours || (e.dev == st.st_dev && e.ino == st.st_ino && e.owner == getpid());
    }
    if (!ours) return false;
  }
  LockTable().push_back(entry);
  return true;
}

void Unlock(int fd) {
  auto& table = LockTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].fd != fd) continue;
    LockEntry gone = table[i];
    table.erase(table.begin() + long(i));
    if (gone.locked) {
      ReleaseOfdLock(fd);
      // Another open of the same file by this process takes the lock over.
      for (LockEntry& e : table) {
        if (e.dev == gone.dev && e.ino == gone.ino && !e.locked) {
          e.locked = SetOfdLock(e.fd, e.share == Share::kWrite ? F_WRLCK : F_RDLCK);
        }
      }
    }
    return;
  }
}

bool LockedByOther(const std::string& path) {
  struct stat st;
  if (platform::Host().Stat(path.c_str(), &st) != 0) return false;
  for (const LockEntry& e : LockTable()) {
    if (e.dev == st.st_dev && e.ino == st.st_ino && e.owner == getpid()) return false;
  }
  // A check that cannot be made (the open or the test refused) is kept as
  // a refusal of locks, for the caller to ask about.
  int fd = platform::HostOpen(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) g_lock_refusal = errno;
    return false;
  }
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  bool locked = false;
  if (platform::HostLock(fd, F_OFD_GETLK, &fl) == 0) {
    locked = fl.l_type != F_UNLCK;
  } else {
    g_lock_refusal = errno;
  }
  platform::Host().Close(fd);
  return locked;
}

int CreateForWriting(const std::string& path) {
  struct stat st;
  if (platform::Host().Stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      FailCreate(EISDIR, path);
      return -1;
    }
    if (ReadOnlyMode(st.st_mode)) {
      FailCondition(32);
      return -1;
    }
  }
  // Not truncated yet: a file another process has open must stay whole.
  int fd = platform::HostOpen(path, O_WRONLY | O_CREAT, 0666);
  if (fd < 0) {
    FailCreate(errno, path);
    return -1;
  }
  if (!Lock(fd, Share::kWrite)) {
    platform::Host().Close(fd);
    FailCondition(31);
    return -1;
  }
  if (platform::Host().Truncate(fd, 0) != 0) {
    int e = errno;
    CloseFd(fd);
    FailErrno(e, Io::kWrite, path);
    return -1;
  }
  return fd;
}

int CloseFd(int fd) {
  Unlock(fd);
  return platform::HostClose(fd) == 0 ? 0 : errno;
}

}  // namespace files_internal

using files_internal::FailCondition;
using files_internal::FailErrno;
using files_internal::Io;

namespace files_internal {

int AdoptHandle(int fd) {
  return NewHandle(fd);
}

int ReleaseHandle(int handle) {
  const int fd = handle >= kFirstFileHandle ? FdOf(handle) : -1;
  if (fd >= 0) HandleTable()[size_t(handle - kFirstFileHandle)] = -1;
  return fd;
}

}  // namespace files_internal

int TakeLockRefusal() {
  int e = g_lock_refusal;
  g_lock_refusal = 0;
  return e;
}

bool FileHeldByOther(std::string_view name) {
  auto path = platform::ResolveName(name, nullptr);
  return path && files_internal::LockedByOther(*path);
}

void ProbeLocks(std::string_view name) {
  auto path = platform::ResolveName(name, nullptr);
  if (!path) return;
  int fd = platform::HostOpen(*path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) g_lock_refusal = errno;
    return;
  }
  // A read lock, as a reader takes it; released at once. A refusal that
  // is not a conflict is noted for the operator.
  if (SetOfdLock(fd, F_RDLCK)) ReleaseOfdLock(fd);
  platform::Host().Close(fd);
}

bool ErrorFlag() {
  return g_error_number != 0;
}
int ErrorNumber() {
  return g_error_number;
}
void SetErrorNumber(int n) {
  g_error_number = n;
}

int ReadErrorNumber(int err) {
  const int saved = g_error_number;
  FailErrno(err, Io::kRead, "");
  const int number = g_error_number;
  g_error_number = saved;
  return number;
}

int ConditionToError(int condition) {
  static constexpr int kTable[34] = {0,   127, 53,  76, 78, 75, 52, 127, 127, 127, 127, 127,
                                     127, 127, 127, 77, 75, 74, 53, 64,  58,  61,  67,  62,
                                     80,  81,  82,  83, 84, 73, 85, 86,  87,  127};
  if (condition < 0) condition = 33;
  if (condition > 33) condition = 33;
  return kTable[condition];
}

namespace {

// Opens for reading and writing (or, with read_only, for reading alone,
// sharing the file with other readers).
int Open(std::string_view name, bool read_only) {
  g_error_number = 0;
  auto path = files_internal::Resolve(name);
  if (!path) return -1;
  files_internal::Share share =
      read_only ? files_internal::Share::kRead : files_internal::Share::kWrite;
  // A file whose mode bits give no write permission is read-only for every
  // user alike, root too, as FileCreate and FileCopy judge it.
  struct stat mode_st;
  if (!read_only && platform::Host().Stat(path->c_str(), &mode_st) == 0 &&
      S_ISREG(mode_st.st_mode) && files_internal::ReadOnlyMode(mode_st.st_mode)) {
    read_only = true;
    share = files_internal::Share::kRead;
  }
  int fd = files_internal::OpenNoWait(*path, read_only ? O_RDONLY : O_RDWR);
  if (fd < 0 && !read_only && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // A file the host lets us only read (an installed companion file) is
    // still opened, for reading; writes to it fail with an error number.
    fd = files_internal::OpenNoWait(*path, O_RDONLY);
    share = files_internal::Share::kRead;
  }
  if (fd < 0) {
    FailErrno(errno, Io::kOther, *path);
    return -1;
  }
  struct stat st;
  if (platform::Host().Fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    platform::Host().Close(fd);
    FailCondition(5);
    return -1;
  }
  if (!files_internal::Lock(fd, share)) {
    platform::Host().Close(fd);
    FailCondition(31);
    return -1;
  }
  return NewHandle(fd);
}

}  // namespace

int FileOpen(std::string_view name) {
  return Open(name, false);
}

int FileOpenForReading(std::string_view name) {
  return Open(name, true);
}

int OpenScratchFile() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
  int fd = platform::HostOpen(dir, O_RDWR | O_TMPFILE | O_EXCL, 0600);
  if (fd >= 0) return fd;
  const std::string path = HiddenNameBeside(dir + "/kedravon-scratch");
  fd = platform::HostOpen(path, O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) platform::Host().Unlink(path.c_str());
  return fd;
}

namespace {

// Reads the stream fd (a FIFO's: peeked at first) to its end into a
// scratch file and gives that file's handle, or -1 with the error state and
// notes; fd is left open.
int ReadIntoScratch(int fd, bool fifo, InputNotes& notes) {
  notes.stream = true;
  std::string buffer = FileCopyBuffer();
  int scratch = -1;
  int64_t total = 0;
  ssize_t first = -1;  // bytes a first read of a FIFO gave
  const auto fail = [&](int error_number) {
    if (scratch >= 0) platform::Host().Close(scratch);
    g_error_number = error_number;
    return -1;
  };
  // The host's errno of the failed step, as the error state.
  const auto fail_errno = [&](Io io) {
    const int e = errno;
    fail(0);
    FailErrno(e, io, "");
    return -1;
  };
  if (buffer.empty()) return fail(7);
  if (fifo) {
    // A read that does not wait tells an empty FIFO no program writes to
    // (its end, at once) from one whose writer has not written yet.
    const int flags = platform::Host().StatusFlags(fd);
    ssize_t n = -1;
    const bool peeked = flags >= 0 && platform::Host().SetStatusFlags(fd, flags | O_NONBLOCK) == 0;
    if (peeked) {
      do {
        n = platform::Host().Read(fd, buffer.data(), buffer.size());
      } while (n < 0 && errno == EINTR);
      const int e = errno;
      platform::Host().SetStatusFlags(fd, flags);
      errno = e;
    }
    if (peeked && n == 0) {
      notes.no_writer = true;
      return fail(62);
    }
    if (peeked && n < 0 && errno != EAGAIN) return fail_errno(Io::kRead);
    first = n;  // -1: its writer has written nothing yet
  }
  scratch = OpenScratchFile();
  if (scratch < 0) {
    notes.scratch_failed = true;
    const int e = errno;
    fail(0);
    files_internal::FailCreate(e, "");
    return -1;
  }
  // A read that gives less than it was asked for has met the end: a
  // terminal's end (Ctrl-D) holds for one read only, and what is typed
  // after it is not the input's.
  bool ended = false;
  const auto read = [&] {
    if (ended) return ssize_t(0);
    const ssize_t n = platform::HostRead(fd, buffer.data(), buffer.size());
    ended = n >= 0 && size_t(n) < buffer.size();
    return n;
  };
  for (ssize_t n = first > 0 ? first : read(); n != 0; n = read()) {
    if (n < 0) return fail_errno(Io::kRead);
    if (total + n > INT32_MAX) {
      notes.too_long = true;
      return fail(62);
    }
    if (platform::HostWrite(scratch, buffer.data(), size_t(n)) != n) {
      notes.scratch_failed = true;
      return fail_errno(Io::kWrite);
    }
    total += n;
  }
  // Read from its start, as a file just opened is.
  if (platform::Host().Seek(scratch, 0, SEEK_SET) != 0) {
    notes.scratch_failed = true;
    return fail_errno(Io::kRead);
  }
  notes.size = int32_t(total);
  g_error_number = 0;
  return NewHandle(scratch);
}

// The socket of this process's own that name stands for (/dev/stdin or
// /dev/fd/N of a run given a network connection as a descriptor, which
// cannot be opened again): its descriptor, or -1.
int OwnSocketNamed(std::string_view name) {
  const auto path = platform::ResolveName(name, nullptr);
  struct stat st;
  std::vector<std::string> fds;
  if (!path || platform::Host().Stat(path->c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
      platform::Host().ListDirectory("/proc/self/fd", fds) != 0)
    return -1;
  for (const std::string& n : fds) {
    struct stat own;
    const int fd = std::atoi(n.c_str());
    if (platform::Host().Fstat(fd, &own) == 0 && S_ISSOCK(own.st_mode) && own.st_dev == st.st_dev &&
        own.st_ino == st.st_ino)
      return fd;
  }
  return -1;
}

}  // namespace

int FileOpenInput(std::string_view name, InputNotes& notes) {
  notes = InputNotes{};
  const int handle = Open(name, true);
  if (handle < 0) {
    // A socket is read through the descriptor the run was given.
    const int socket = OwnSocketNamed(name);
    return socket < 0 ? -1 : ReadIntoScratch(socket, false, notes);
  }
  const int fd = FdOf(handle);
  struct stat st;
  if (platform::Host().Fstat(fd, &st) != 0) {
    const int e = errno;
    FileClose(handle);
    FailErrno(e, Io::kRead, "");
    return -1;
  }
  if (S_ISREG(st.st_mode)) {
    notes.size = int32_t(std::min<off_t>(st.st_size, INT32_MAX));
    return handle;
  }
  const int scratch = ReadIntoScratch(fd, S_ISFIFO(st.st_mode), notes);
  const int e = g_error_number;
  FileClose(handle);
  g_error_number = e;
  return scratch;
}

int FileOpenAlone(std::string_view name) {
  g_error_number = 0;
  auto path = files_internal::Resolve(name);
  if (!path) return -1;
  // A rename into the name between the open and the look at the name is
  // answered by opening again; one that keeps coming is no file to hold.
  for (int tries = 0; tries < 100; ++tries) {
    const int handle = Open(*path, false);
    if (handle < 0) return -1;
    const int fd = FdOf(handle);
    struct stat held, named;
    if (platform::Host().Fstat(fd, &held) != 0) return handle;  // as Open itself takes it
    bool shared = false, ours_before = false;
    for (const LockEntry& e : LockTable()) {
      if (e.dev != held.st_dev || e.ino != held.st_ino || e.owner != getpid()) continue;
      if (e.fd == fd) {
        shared = e.share == files_internal::Share::kRead;
      } else {
        ours_before = true;
      }
    }
    if (shared && !ours_before) {
      // A descriptor open for reading takes only a shared lock: any other
      // open's lock, a reader's too, is another run's.
      struct flock fl = {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      if (platform::HostLock(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) {
        FileClose(handle);
        FailCondition(31);
        return -1;
      }
    }
    if (platform::Host().Stat(path->c_str(), &named) != 0) {
      const int e = errno;
      FileClose(handle);
      FailErrno(e, Io::kOther, *path);
      return -1;
    }
    if (named.st_dev == held.st_dev && named.st_ino == held.st_ino) return handle;
    FileClose(handle);
  }
  FailCondition(31);
  return -1;
}

bool FileHeldHere(std::string_view name) {
  auto path = platform::ResolveName(name, nullptr);
  struct stat st;
  if (!path || platform::Host().Stat(path->c_str(), &st) != 0) return false;
  for (const LockEntry& e : LockTable()) {
    if (e.dev == st.st_dev && e.ino == st.st_ino && e.owner == getpid()) return true;
  }
  return false;
}

void FileClose(int handle) {
  g_error_number = 0;
  const int fd = files_internal::ReleaseHandle(handle);
  if (fd < 0) return FailCondition(6);
  if (int e = files_internal::CloseFd(fd)) FailErrno(e, Io::kWrite, "");
}

int FileOpenForWriting(std::string_view name) {
  g_error_number = 0;
  auto path = files_internal::Resolve(name);
  if (!path) return -1;
  // A terminal never becomes the run's controlling one, as in OpenNoWait.
  const int fd = platform::HostOpen(*path, O_WRONLY | O_NOCTTY);
  if (fd < 0) {
    // A socket is written through (a copy of) the descriptor the run was
    // given.
    const int e = errno;
    const int socket = OwnSocketNamed(name);
    const int copy = socket < 0 ? -1 : fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0) return NewHandle(copy);
    FailErrno(e, Io::kWrite, *path);
    return -1;
  }
  struct stat st;
  if (platform::Host().Fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      !files_internal::Lock(fd, files_internal::Share::kWrite)) {
    platform::Host().Close(fd);
    FailCondition(31);
    return -1;
  }
  return NewHandle(fd);
}

void FileCommit(int handle) {
  g_error_number = 0;
  const int fd = FdOf(handle);
  if (fd < 0) return FailCondition(6);
  if (handle > 2) {
    if (platform::HostFsync(fd) != 0 && errno != EINVAL) FailErrno(errno, Io::kWrite, "");
    return;
  }
  // A standard stream stays open: a close of a second descriptor of it
  // reports what the host has still to report of the writes (a file
  // system that writes on close).
  const int second = dup(fd);
  if (second < 0) return FailErrno(errno, Io::kOther, "");
  if (platform::Host().Close(second) != 0) FailErrno(errno, Io::kWrite, "");
}

void FileSeek(int handle, int32_t position) {
  g_error_number = 0;
  if (handle == 0) return FailCondition(6);
  int fd = FdOf(handle);
  if (fd < 0) return FailCondition(6);
  if (platform::Host().Seek(fd, off_t(position), SEEK_SET) < 0) FailErrno(errno, Io::kOther, "");
}

void FileReadString(int handle, std::string& buffer) {
  ReadBlock(handle, buffer.data(), buffer.size());
}

void FileReadMemory(int handle, std::span<uint8_t> block) {
  ReadBlock(handle, block.data(), block.size());
}

void FileReadVar(int handle, std::span<uint8_t> block) {
  ReadBlock(handle, block.data(), block.size());
}

std::string FileReadLine(int handle, std::string& buffer) {
  g_error_number = 0;
  if (buffer.empty()) {
    FailCondition(27);
    return std::string();
  }
  int fd = FdOf(handle);
  if (fd < 0) {
    FailCondition(6);
    return std::string();
  }
  ssize_t got = platform::HostRead(fd, buffer.data(), buffer.size());
  if (got < 0) {
    FailErrno(errno, Io::kRead, "");
    return std::string();
  }
  if (got == 0) {
    FailCondition(23);
    return std::string();
  }
  size_t n = size_t(got);
  size_t cr = std::string_view(buffer.data(), n).find('\r');
  std::string line;
  if (cr != std::string_view::npos) {
    line.assign(buffer.data(), cr);
    // The next read starts one byte after the CR; the LF is skipped unseen.
    if (platform::Host().Seek(fd, off_t(cr + 2) - off_t(n), SEEK_CUR) < 0) {
      FailErrno(errno, Io::kOther, "");
      return line;
    }
  } else {
    line.assign(buffer.data(), n);
  }
  if (!line.empty() && line.back() == '\x1a') line.pop_back();
  if (line.empty()) return line;
  if (cr == std::string_view::npos && n == buffer.size()) FailCondition(27);
  return line;
}

void FileWriteString(int handle, std::string_view text) {
  WriteBlock(handle, text.data(), text.size());
}

void FileWriteVar(int handle, std::span<const uint8_t> block) {
  WriteBlock(handle, block.data(), block.size());
}

void FileReadAt(int handle, int32_t position, std::span<uint8_t> block) {
  ReadBlock(handle, block.data(), block.size(), position);
}

void FileWriteAt(int handle, int32_t position, std::span<const uint8_t> block) {
  WriteBlock(handle, block.data(), block.size(), position);
}

void FileCreate(std::string_view name) {
  g_error_number = 0;
  auto path = files_internal::Resolve(name);
  if (!path) return;
  int fd = files_internal::CreateForWriting(*path);
  if (fd < 0) return;
  if (int e = files_internal::CloseFd(fd)) FailErrno(e, Io::kWrite, *path);
}

void FileDelete(std::string_view name) {
  g_error_number = 0;
  auto path = files_internal::Resolve(name);
  if (!path) return;
  if (platform::HostUnlink(*path) != 0) FailErrno(errno, Io::kOther, *path);
}

void MakeDir(std::string_view path) {
  g_error_number = 0;
  auto host = files_internal::Resolve(path);
  if (!host) return;
  if (platform::Host().MakeDirectory(host->c_str(), 0777) != 0) {
    int e = errno;
    if (e == ENOENT || e == ENOTDIR) return FailErrno(e, Io::kOther, *host);
    files_internal::FailCreate(e, *host);
  }
}

}  // namespace kv
