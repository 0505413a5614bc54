/*
 * Carries the program's file calls to the operating system through one replaceable object. Host()
 * hands out the installed object when there is one and the POSIX one otherwise, so code that asks
 * Host() afresh for a call follows a swap at once. Most methods pass the system call's result and
 * errno straight back; the no-replace rename, the directory listing and the free-space figure add
 * steps of their own. The installed pointer is a plain variable without a lock, so a swap must not
 * run beside file calls on another thread.
 */
#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace kv::platform {

namespace {

// The POSIX calls, one for one.
class PosixFiles final : public HostFiles {
 public:
  int Open(const char* path, int flags, mode_t mode) override { return open(path, flags, mode); }
  int Close(int fd) override { return close(fd); }
  ssize_t Read(int fd, void* buffer, size_t n) override { return read(fd, buffer, n); }
  ssize_t Write(int fd, const void* buffer, size_t n) override { return write(fd, buffer, n); }
  ssize_t ReadAt(int fd, void* buffer, size_t n, off_t position) override {
    return pread(fd, buffer, n, position);
  }
  ssize_t WriteAt(int fd, const void* buffer, size_t n, off_t position) override {
    return pwrite(fd, buffer, n, position);
  }
  off_t Seek(int fd, off_t offset, int whence) override { return lseek(fd, offset, whence); }
  int Truncate(int fd, off_t size) override { return ftruncate(fd, size); }
  int Fsync(int fd) override { return fsync(fd); }
  void StartWriteBack(int fd, off_t from, off_t bytes) override {
    // Starts the write without waiting for it. The result is dropped because this is a hint: Fsync
    // is still what reports whether the data reached the disk.
    sync_file_range(fd, from, bytes, SYNC_FILE_RANGE_WRITE);
  }
  int Fstat(int fd, struct stat* st) override { return fstat(fd, st); }
  int StatusFlags(int fd) override { return fcntl(fd, F_GETFL); }
  int SetStatusFlags(int fd, int flags) override { return fcntl(fd, F_SETFL, flags); }
  int Lock(int fd, int command, struct flock* lock) override { return fcntl(fd, command, lock); }
  int Fchmod(int fd, mode_t mode) override { return fchmod(fd, mode); }
  int Fchown(int fd, uid_t owner, gid_t group) override { return fchown(fd, owner, group); }
  int SetTimes(int fd, const struct timespec times[2]) override { return futimens(fd, times); }

  int Stat(const char* path, struct stat* st) override { return stat(path, st); }
  int Lstat(const char* path, struct stat* st) override { return lstat(path, st); }
  int Access(const char* path, int mode) override { return access(path, mode); }
  int Rename(const char* from, const char* to) override { return rename(from, to); }
  int RenameNoReplace(const char* from, const char* to) override {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // Only these two errors mean that the flag is not supported here. Any other, EEXIST among
    // them, is the real answer and goes back with its errno.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system that cannot refuse the replace itself: a look first.
    struct stat st;
    // lstat does not follow links, so a symbolic link whose target is gone still counts as an
    // existing name.
    if (lstat(to, &st) == 0) {
      errno = EEXIST;
      return -1;
    }
    return rename(from, to);
  }
  int Unlink(const char* path) override { return unlink(path); }
  int Link(const char* existing, const char* name) override { return link(existing, name); }
  int MakeDirectory(const char* path, mode_t mode) override { return mkdir(path, mode); }
  int ListDirectory(const char* dir, std::vector<std::string>& names) override {
    names.clear();
    // Closed however the listing ends (a listing larger than memory holds
    // ends with std::bad_alloc, which the run reports at its step).
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir), closedir);
    if (d == nullptr) return -1;
    while (dirent* e = readdir(d.get())) {
      // The view points into the directory stream's own entry, which the next readdir may
      // overwrite; emplace_back copies the name in time.
      const std::string_view entry = e->d_name;
      if (entry != "." && entry != "..") names.emplace_back(entry);
    }
    return 0;
  }
  bool RealPath(const char* path, std::string& canonical) override {
    char buf[PATH_MAX];
    if (realpath(path, buf) == nullptr) return false;
    canonical = buf;
    return true;
  }
  std::string CurrentDirectory() override {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf) == nullptr) return "/";
    return buf;
  }
  int FreeBytes(const char* path, int64_t& bytes) override {
    struct statvfs vfs;
    if (statvfs(path, &vfs) != 0) return -1;
    // Both factors are widened before the product, so it is formed in 64 bits: 1000 free blocks of
    // 4096 bytes give 4096000.
    bytes = int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
    return 0;
  }
};

// Null stands for the POSIX calls. The object is borrowed and is not deleted here.
HostFiles* g_installed = nullptr;

}  // namespace

HostFiles& RealHostFiles() {
  // Built on first use, so it is ready even for code that runs before main.
  static PosixFiles files;
  return files;
}

HostFiles& Host() {
  return g_installed != nullptr ? *g_installed : RealHostFiles();
}

void SetHostFiles(HostFiles* files) {
  g_installed = files;
}

}  // namespace kv::platform
