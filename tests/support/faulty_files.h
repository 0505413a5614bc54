// The host's files put in through the file seam, with failures and hooks
// on their calls. Failures of one file's calls: opens of a path, reads of
// what was opened from it, or its removal fail with the errno given;
// another program's step can come just before a flush, a rename or a
// creation. Steps: a hook runs before the nth call that changes files
// (Write, WriteAt, Fsync, Rename, Link), so that a test makes something
// happen (a hang-up signal arriving, a kill) in the middle of a copy or a
// pass without any timing. It can also be a file system without hard
// links, as a FAT volume is. Installed while the object lives.
#ifndef KV_TESTS_SUPPORT_FAULTY_FILES_H_
#define KV_TESTS_SUPPORT_FAULTY_FILES_H_

#include <cerrno>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/host_files.h"

namespace kv::test {

class FaultyFiles final : public platform::HostFiles {
 public:
  // errno per host path; 0 or absent: no failure.
  std::map<std::string, int> open_error, create_error, read_error, unlink_error;
  // When set, only while the path names this file (a file renamed into its
  // place is not failed).
  ino_t only_inode = 0;
  // Called before each flush of a file (another program's step while a
  // copy is being finished).
  std::function<void()> before_fsync;
  // Called before each rename (another program's file put at the new name
  // first).
  std::function<void()> before_rename;
  // Called before each creation of a file (another program's step just
  // before a run makes a file): its host path.
  std::function<void(const std::string&)> before_create;
  // Called before each removal of a file: its host path.
  std::function<void(const std::string&)> before_unlink;
  // Called before each read at a position: the descriptor read and the
  // position (another program changing a file while it is read).
  std::function<void(int, off_t)> before_read_at;

  FaultyFiles() : real_(platform::RealHostFiles()) { platform::SetHostFiles(this); }
  // on_step runs before the nth step (Write, WriteAt, Fsync, Rename or
  // Link) from now on.
  FaultyFiles(int nth, std::function<void()> on_step) : FaultyFiles() {
    nth_ = nth;
    step_hook_ = std::move(on_step);
  }
  ~FaultyFiles() override { platform::SetHostFiles(nullptr); }
  FaultyFiles(const FaultyFiles&) = delete;
  FaultyFiles& operator=(const FaultyFiles&) = delete;

  int steps() const { return steps_; }
  // From now on every link is refused as such a file system refuses it.
  void RefuseLinks() { refuse_links_ = true; }
  int links_tried() const { return links_tried_; }

  int Open(const char* path, int flags, mode_t mode) override {
    if ((flags & O_CREAT) && before_create) before_create(path);
    const auto& errors = (flags & O_CREAT) ? create_error : open_error;
    if (int e = ErrorOf(errors, path)) return Fail(e);
    const int fd = real_.Open(path, flags, mode);
    if (fd >= 0 && ErrorOf(read_error, path)) {
      failing_reads_.insert(fd);
      read_errno_[fd] = ErrorOf(read_error, path);
    }
    return fd;
  }
  int Close(int fd) override {
    failing_reads_.erase(fd);
    return real_.Close(fd);
  }
  ssize_t Read(int fd, void* buffer, size_t n) override {
    if (failing_reads_.count(fd)) return Fail(read_errno_[fd]);
    return real_.Read(fd, buffer, n);
  }
  ssize_t Write(int fd, const void* buffer, size_t n) override {
    Step();
    return real_.Write(fd, buffer, n);
  }
  ssize_t ReadAt(int fd, void* buffer, size_t n, off_t position) override {
    if (before_read_at) before_read_at(fd, position);
    if (failing_reads_.count(fd)) return Fail(read_errno_[fd]);
    return real_.ReadAt(fd, buffer, n, position);
  }
  ssize_t WriteAt(int fd, const void* buffer, size_t n, off_t position) override {
    Step();
    return real_.WriteAt(fd, buffer, n, position);
  }
  off_t Seek(int fd, off_t offset, int whence) override { return real_.Seek(fd, offset, whence); }
  int Truncate(int fd, off_t size) override { return real_.Truncate(fd, size); }
  int Fsync(int fd) override {
    if (before_fsync) before_fsync();
    Step();
    return real_.Fsync(fd);
  }
  void StartWriteBack(int fd, off_t from, off_t bytes) override {
    real_.StartWriteBack(fd, from, bytes);
  }
  int Fstat(int fd, struct stat* st) override { return real_.Fstat(fd, st); }
  int StatusFlags(int fd) override { return real_.StatusFlags(fd); }
  int SetStatusFlags(int fd, int flags) override { return real_.SetStatusFlags(fd, flags); }
  int Lock(int fd, int command, struct flock* lock) override {
    return real_.Lock(fd, command, lock);
  }
  int Fchmod(int fd, mode_t mode) override { return real_.Fchmod(fd, mode); }
  int Fchown(int fd, uid_t owner, gid_t group) override { return real_.Fchown(fd, owner, group); }
  int SetTimes(int fd, const struct timespec times[2]) override {
    return real_.SetTimes(fd, times);
  }
  int Stat(const char* path, struct stat* st) override { return real_.Stat(path, st); }
  int Lstat(const char* path, struct stat* st) override { return real_.Lstat(path, st); }
  int Access(const char* path, int mode) override { return real_.Access(path, mode); }
  int Rename(const char* from, const char* to) override {
    if (before_rename) before_rename();
    Step();
    return real_.Rename(from, to);
  }
  int RenameNoReplace(const char* from, const char* to) override {
    if (before_rename) before_rename();
    Step();
    return real_.RenameNoReplace(from, to);
  }
  int Unlink(const char* path) override {
    if (before_unlink) before_unlink(path);
    if (int e = ErrorOf(unlink_error, path)) return Fail(e);
    return real_.Unlink(path);
  }
  int Link(const char* existing, const char* name) override {
    Step();
    ++links_tried_;
    if (refuse_links_) return Fail(EPERM);
    return real_.Link(existing, name);
  }
  int MakeDirectory(const char* path, mode_t mode) override {
    return real_.MakeDirectory(path, mode);
  }
  int ListDirectory(const char* dir, std::vector<std::string>& names) override {
    return real_.ListDirectory(dir, names);
  }
  bool RealPath(const char* path, std::string& canonical) override {
    return real_.RealPath(path, canonical);
  }
  std::string CurrentDirectory() override { return real_.CurrentDirectory(); }
  int FreeBytes(const char* path, int64_t& bytes) override { return real_.FreeBytes(path, bytes); }

 private:
  void Step() {
    if (++steps_ == nth_ && step_hook_) step_hook_();
  }
  int ErrorOf(const std::map<std::string, int>& errors, const char* path) {
    auto it = errors.find(path);
    if (it == errors.end()) return 0;
    struct stat st;
    if (only_inode != 0 && (real_.Stat(path, &st) != 0 || st.st_ino != only_inode)) return 0;
    return it->second;
  }
  static int Fail(int e) {
    errno = e;
    return -1;
  }
  platform::HostFiles& real_;
  std::set<int> failing_reads_;
  std::map<int, int> read_errno_;
  int nth_ = 0;
  std::function<void()> step_hook_;
  int steps_ = 0;
  bool refuse_links_ = false;
  int links_tried_ = 0;
};

}  // namespace kv::test

#endif  // KV_TESTS_SUPPORT_FAULTY_FILES_H_
