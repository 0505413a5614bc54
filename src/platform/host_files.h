// The host's file system as the program sees it: every file call the file
// primitives, name resolution and the work-file checks make goes through
// one HostFiles. The real one is the POSIX calls; another (an in-memory
// tree, for harnesses that run the readers millions of times) can be put
// in its place for the whole program.
//
// Each call behaves as the POSIX call it is named after: -1 (or false)
// with errno set on failure. Read and Write may move fewer bytes than
// asked, as the host calls do; the Host* wrappers of host_fs.h loop.
#ifndef KV_PLATFORM_HOST_FILES_H_
#define KV_PLATFORM_HOST_FILES_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kv::platform {

class HostFiles {
 public:
  virtual ~HostFiles() = default;

  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  virtual int Close(int fd) = 0;
  virtual ssize_t Read(int fd, void* buffer, size_t n) = 0;
  virtual ssize_t Write(int fd, const void* buffer, size_t n) = 0;
  virtual ssize_t ReadAt(int fd, void* buffer, size_t n, off_t position) = 0;
  virtual ssize_t WriteAt(int fd, const void* buffer, size_t n, off_t position) = 0;
  virtual off_t Seek(int fd, off_t offset, int whence) = 0;
  virtual int Truncate(int fd, off_t size) = 0;
  virtual int Fsync(int fd) = 0;
  // Starts writing back a range of a file being written; a hint only.
  virtual void StartWriteBack(int fd, off_t from, off_t bytes) = 0;
  virtual int Fstat(int fd, struct stat* st) = 0;
  // fcntl(fd, F_GETFL).
  virtual int StatusFlags(int fd) = 0;
  // fcntl(fd, F_SETFL, flags).
  virtual int SetStatusFlags(int fd, int flags) = 0;
  // fcntl(fd, command, lock) for the record-lock commands.
  virtual int Lock(int fd, int command, struct flock* lock) = 0;
  virtual int Fchmod(int fd, mode_t mode) = 0;
  virtual int Fchown(int fd, uid_t owner, gid_t group) = 0;
  // futimens: access and modification times.
  virtual int SetTimes(int fd, const struct timespec times[2]) = 0;

  virtual int Stat(const char* path, struct stat* st) = 0;
  virtual int Lstat(const char* path, struct stat* st) = 0;
  virtual int Access(const char* path, int mode) = 0;
  virtual int Rename(const char* from, const char* to) = 0;
  // Rename that never replaces: -1 with EEXIST when to exists already.
  virtual int RenameNoReplace(const char* from, const char* to) = 0;
  virtual int Unlink(const char* path) = 0;
  // link(2): a second name for an existing file.
  virtual int Link(const char* existing, const char* name) = 0;
  virtual int MakeDirectory(const char* path, mode_t mode) = 0;
  // The names in a directory, without "." and "..", in no set order.
  virtual int ListDirectory(const char* dir, std::vector<std::string>& names) = 0;
  // The canonical absolute path of an existing name (realpath).
  virtual bool RealPath(const char* path, std::string& canonical) = 0;
  // The current directory, "/" when it cannot be told.
  virtual std::string CurrentDirectory() = 0;
  // Bytes free to an unprivileged user on the file system holding path.
  virtual int FreeBytes(const char* path, int64_t& bytes) = 0;
};

// The file system every file call of the program uses now.
HostFiles& Host();
// Puts files in place of the host's own for the whole program; nullptr
// puts the host's own back. The caller keeps files alive while installed.
void SetHostFiles(HostFiles* files);
// The host's own file system (the POSIX calls).
HostFiles& RealHostFiles();

}  // namespace kv::platform

#endif  // KV_PLATFORM_HOST_FILES_H_
