// An in-memory file system: a tree of directories and regular files behind
// HostFiles, for harnesses that install it with SetHostFiles() and run the
// program's file readers many thousands of times a second. It behaves as
// Linux does for one process and one user without symbolic links, and makes
// no system call (the clock, read through the vDSO, aside).
//
// Where it departs from the host, by choice:
// - Permissions are the owner bits only: 0400 to read, 0200 to write or to
//   change a directory's names, 0100 for X_OK. Search bits of directories
//   on the way are not checked. Modes are taken as given (& 07777): there
//   is no umask. Fchown records any owner.
// - ".." is followed through the tree, as the host does; a path goes
//   through no copy, normal or not.
// - Descriptors are numbered from 1 << 16 upward, the lowest free first, so
//   a stray real system call on one fails with EBADF.
// - Locks cover the whole file whatever range is asked. F_SETLK, F_SETLKW
//   and F_GETLK behave as their open-file-description forms: a lock belongs
//   to its descriptor. A waiting lock that conflicts fails with EDEADLK
//   rather than wait for a release nothing could make; GETLK reports
//   l_pid -1.
// - A file holds at most 1 GiB (EFBIG past it).
#ifndef KV_PLATFORM_MEMORY_FILES_H_
#define KV_PLATFORM_MEMORY_FILES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"

namespace kv::platform {

class MemoryFiles final : public HostFiles {
 public:
  MemoryFiles();
  ~MemoryFiles() override;
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  // Setup and inspection. Paths resolve as the calls' paths do.
  // Makes path and its missing parents (mode 0755); false when a name on
  // the way is a file.
  bool MakeDirectories(std::string_view path);
  // Creates the file with mode, making missing parents, or replaces the
  // bytes of an existing one in place (same node, mode kept): descriptors
  // open on it read the new bytes. False when path is a directory or a
  // name on the way is a file.
  bool PutFile(std::string_view path, std::string_view bytes, mode_t mode = 0644);
  bool PutFile(std::string_view path, std::span<const uint8_t> bytes, mode_t mode = 0644);
  // The bytes of a regular file; false when there is none at path.
  bool GetFile(std::string_view path, std::string& bytes);
  // chdir: 0, or -1 with errno ENOENT or ENOTDIR.
  int SetCurrentDirectory(std::string_view path);
  // How many descriptors are open now.
  size_t OpenDescriptors() const;
  // The figure FreeBytes gives for every path (1 GiB until set).
  void SetFreeBytes(int64_t bytes);
  // Back to an empty root and current directory "/", every descriptor
  // closed; the free-bytes figure is kept.
  void Clear();

  int Open(const char* path, int flags, mode_t mode) override;
  int Close(int fd) override;
  ssize_t Read(int fd, void* buffer, size_t n) override;
  ssize_t Write(int fd, const void* buffer, size_t n) override;
  ssize_t ReadAt(int fd, void* buffer, size_t n, off_t position) override;
  ssize_t WriteAt(int fd, const void* buffer, size_t n, off_t position) override;
  off_t Seek(int fd, off_t offset, int whence) override;
  int Truncate(int fd, off_t size) override;
  int Fsync(int fd) override;
  void StartWriteBack(int fd, off_t from, off_t bytes) override;
  int Fstat(int fd, struct stat* st) override;
  int StatusFlags(int fd) override;
  int SetStatusFlags(int fd, int flags) override;
  int Lock(int fd, int command, struct flock* lock) override;
  int Fchmod(int fd, mode_t mode) override;
  int Fchown(int fd, uid_t owner, gid_t group) override;
  int SetTimes(int fd, const struct timespec times[2]) override;

  int Stat(const char* path, struct stat* st) override;
  int Lstat(const char* path, struct stat* st) override;
  int Access(const char* path, int mode) override;
  int Rename(const char* from, const char* to) override;
  int RenameNoReplace(const char* from, const char* to) override;
  int Unlink(const char* path) override;
  // The tree has one name per file: a link is refused as a file system
  // without hard links refuses it (EPERM).
  int Link(const char* existing, const char* name) override;
  int MakeDirectory(const char* path, mode_t mode) override;
  int ListDirectory(const char* dir, std::vector<std::string>& names) override;
  bool RealPath(const char* path, std::string& canonical) override;
  std::string CurrentDirectory() override;
  int FreeBytes(const char* path, int64_t& bytes) override;

 private:
  struct Tree;
  std::unique_ptr<Tree> tree_;
};

}  // namespace kv::platform

#endif  // KV_PLATFORM_MEMORY_FILES_H_
