// The host's own file system with a hook on the steps that change files
// (writes, flushes, renames, links): a test makes something happen (a hang-up
// signal arriving, a kill) at the nth such step of a run, in the middle of
// a copy or a pass, without any timing. It can also be a file system without hard
// links, as a FAT volume is.
#ifndef KV_TESTS_SUPPORT_HOOKED_FILES_H_
#define KV_TESTS_SUPPORT_HOOKED_FILES_H_

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/host_files.h"

namespace kv::test {

class HookedFiles final : public platform::HostFiles {
 public:
  // on_step runs before the nth step (Write, WriteAt, Fsync or Rename)
  // from now on.
  HookedFiles(int nth, std::function<void()> on_step) : nth_(nth), hook_(std::move(on_step)) {
    platform::SetHostFiles(this);
  }
  ~HookedFiles() override { platform::SetHostFiles(nullptr); }
  HookedFiles(const HookedFiles&) = delete;
  HookedFiles& operator=(const HookedFiles&) = delete;

  int steps() const { return steps_; }
  // From now on every link is refused as such a file system refuses it.
  void RefuseLinks() { refuse_links_ = true; }
  int links_tried() const { return links_tried_; }

  ssize_t Write(int fd, const void* b, size_t n) override {
    Count();
    return real_.Write(fd, b, n);
  }
  ssize_t WriteAt(int fd, const void* b, size_t n, off_t at) override {
    Count();
    return real_.WriteAt(fd, b, n, at);
  }

  int Open(const char* p, int f, mode_t m) override { return real_.Open(p, f, m); }
  int Close(int fd) override { return real_.Close(fd); }
  ssize_t Read(int fd, void* b, size_t n) override { return real_.Read(fd, b, n); }
  ssize_t ReadAt(int fd, void* b, size_t n, off_t at) override {
    return real_.ReadAt(fd, b, n, at);
  }
  off_t Seek(int fd, off_t o, int w) override { return real_.Seek(fd, o, w); }
  int Truncate(int fd, off_t s) override { return real_.Truncate(fd, s); }
  int Fsync(int fd) override {
    Count();
    return real_.Fsync(fd);
  }
  void StartWriteBack(int fd, off_t f, off_t b) override { real_.StartWriteBack(fd, f, b); }
  int Fstat(int fd, struct stat* st) override { return real_.Fstat(fd, st); }
  int StatusFlags(int fd) override { return real_.StatusFlags(fd); }
  int Lock(int fd, int c, struct flock* l) override { return real_.Lock(fd, c, l); }
  int Fchmod(int fd, mode_t m) override { return real_.Fchmod(fd, m); }
  int Fchown(int fd, uid_t o, gid_t g) override { return real_.Fchown(fd, o, g); }
  int SetTimes(int fd, const struct timespec t[2]) override { return real_.SetTimes(fd, t); }
  int Stat(const char* p, struct stat* st) override { return real_.Stat(p, st); }
  int Lstat(const char* p, struct stat* st) override { return real_.Lstat(p, st); }
  int Access(const char* p, int m) override { return real_.Access(p, m); }
  int Rename(const char* f, const char* t) override {
    Count();
    return real_.Rename(f, t);
  }
  int RenameNoReplace(const char* f, const char* t) override {
    Count();
    return real_.RenameNoReplace(f, t);
  }
  int Unlink(const char* p) override { return real_.Unlink(p); }
  int Link(const char* e, const char* n) override {
    Count();
    ++links_tried_;
    if (!refuse_links_) return real_.Link(e, n);
    errno = EPERM;
    return -1;
  }
  int MakeDirectory(const char* p, mode_t m) override { return real_.MakeDirectory(p, m); }
  int ListDirectory(const char* d, std::vector<std::string>& n) override {
    return real_.ListDirectory(d, n);
  }
  bool RealPath(const char* p, std::string& c) override { return real_.RealPath(p, c); }
  std::string CurrentDirectory() override { return real_.CurrentDirectory(); }
  int FreeBytes(const char* p, int64_t& b) override { return real_.FreeBytes(p, b); }

 private:
  void Count() {
    if (++steps_ == nth_ && hook_) hook_();
  }
  platform::HostFiles& real_ = platform::RealHostFiles();
  int nth_;
  std::function<void()> hook_;
  int steps_ = 0;
  bool refuse_links_ = false;
  int links_tried_ = 0;
};

}  // namespace kv::test

#endif  // KV_TESTS_SUPPORT_HOOKED_FILES_H_
