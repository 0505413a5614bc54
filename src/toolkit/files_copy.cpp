// FileCopy and FileReplace: one copy loop, two ways of putting the target
// in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/host_files.h"
#include "platform/host_fs.h"
#include "platform/process.h"
#include "toolkit/files.h"
#include "toolkit/files_internal.h"

namespace kv {

namespace {

// Bytes of a flushed copy written between two starts of its write-back.
constexpr off_t kWriteBackPiece = off_t(4) << 20;

using files_internal::FailCondition;
using files_internal::FailErrno;
using files_internal::Io;

bool IsDiskFull(int err) {
  return err == ENOSPC || err == EDQUOT || err == EFBIG;
}

// A name for the new file beside target that no other file has.
std::string TempNameBeside(const std::string& target) {
  static unsigned counter = 0;
  size_t slash = target.find_last_of('/');
  std::string dir = target.substr(0, slash + 1);
  std::string base = target.substr(slash + 1);
  return dir + "." + base + ".kv" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// Flushes the directory entry of path; 0 or the errno of the failure. A
// file system that cannot flush a directory (EINVAL) has nothing to flush.
int FsyncDirOf(const std::string& path) {
  std::string dir = path.substr(0, path.find_last_of('/'));
  if (dir.empty()) dir = "/";
  int fd = platform::Host().Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  int e = platform::HostFsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  platform::Host().Close(fd);
  return e;
}

// The stages of the copy: 0 buffer checked, 1 source open, 2 target being
// made, 3 disk full (the partial target must go).
void Copy(std::string_view source, std::string_view target, std::string& buffer, int& stage_out,
          bool replace, ReplaceNotes* notes, const std::function<bool()>* before_rename = nullptr) {
  SetErrorNumber(0);
  int stage = 0;
  // Keys typed ahead of a long copy are not meant for what follows it.
  platform::TheConsole().ClearKeys();
  int in = -1;
  int out = -1;
  std::string out_path;  // the file being written: target, or the new file beside it
  bool remove_out = false;
  std::string target_path;
  struct stat src_st;

  auto finish = [&] {
    bool had_out = out >= 0;
    if (had_out) {
      int e = files_internal::CloseFd(out);
      if (e != 0 && !ErrorFlag()) {
        if (IsDiskFull(e)) {
          FailCondition(21);
          stage = 3;
        } else {
          FailErrno(e, Io::kWrite, out_path);
        }
      }
    }
    if (stage == 3) {
      stage = 2;
      remove_out = true;
    }
    if (replace && ErrorFlag()) remove_out = true;
    if (remove_out && had_out) platform::Host().Unlink(out_path.c_str());
    if (in >= 0) files_internal::CloseFd(in);
    if (replace) platform::SetFileRemovedOnSignal("");
    stage_out = stage;
  };

  if (buffer.size() <= 64) {
    FailCondition(27);
    return finish();
  }
  stage = 1;
  auto src = files_internal::Resolve(source);
  if (!src) return finish();
  in = platform::HostOpen(*src, O_RDONLY);
  if (in < 0) {
    FailErrno(errno, Io::kOther, *src);
    return finish();
  }
  if (platform::Host().Fstat(in, &src_st) != 0 || S_ISDIR(src_st.st_mode)) {
    FailCondition(5);
    return finish();
  }
  if (!files_internal::Lock(in, files_internal::Share::kRead)) {
    platform::Host().Close(in);
    in = -1;
    FailCondition(31);
    return finish();
  }
  stage = 2;

  auto dst = files_internal::Resolve(target);
  if (!dst) return finish();
  target_path = *dst;
  struct stat dst_st;
  bool target_exists = platform::Host().Stat(target_path.c_str(), &dst_st) == 0;
  // Copying a file onto itself would empty it before reading it.
  if (target_exists && dst_st.st_dev == src_st.st_dev && dst_st.st_ino == src_st.st_ino) {
    FailCondition(20);
    return finish();
  }
  if (!replace) {
    out_path = target_path;
    out = files_internal::CreateForWriting(target_path);
    if (out < 0) return finish();
  } else {
    // A link stays a link: the file it names is the one replaced.
    struct stat link_st;
    if (target_exists && platform::Host().Lstat(target_path.c_str(), &link_st) == 0 &&
        S_ISLNK(link_st.st_mode)) {
      std::string real;
      if (platform::Host().RealPath(target_path.c_str(), real)) target_path = real;
    }
    if (target_exists) {
      if (S_ISDIR(dst_st.st_mode)) {
        files_internal::FailCreate(EISDIR, target_path);
        return finish();
      }
      if (files_internal::ReadOnlyMode(dst_st.st_mode)) {
        FailCondition(32);
        return finish();
      }
      if (files_internal::LockedByOther(target_path)) {
        FailCondition(31);
        return finish();
      }
    }
    out_path = TempNameBeside(target_path);
    out = platform::HostOpen(out_path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (out < 0) {
      int e = errno;
      // The new file's name is ours; a refusal is about target's directory.
      files_internal::FailCreate(e, target_path);
      out_path.clear();
      return finish();
    }
    platform::SetFileRemovedOnSignal(out_path);  // a kill leaves no half file
    files_internal::Lock(out, files_internal::Share::kWrite);
  }

  // A copy that is flushed at its end has its pages sent to the disk while
  // it is still being written, so that the flush waits only for the last of
  // them. Starting the write-back is a hint: the flush reports any failure.
  off_t copied = 0, sent = 0;
  for (;;) {
    if (replace && copied - sent >= kWriteBackPiece) {
      platform::Host().StartWriteBack(out, sent, copied - sent);
      sent = copied;
    }
    ssize_t got = platform::HostRead(in, buffer.data(), buffer.size());
    if (got < 0) {
      FailErrno(errno, Io::kRead, *src);
      return finish();
    }
    if (got == 0) break;
    ssize_t put = platform::HostWrite(out, buffer.data(), size_t(got));
    if (put < 0 && !IsDiskFull(errno)) {
      FailErrno(errno, Io::kWrite, out_path);
      return finish();
    }
    if (put < got) {
      FailCondition(21);
      stage = 3;
      return finish();
    }
    copied += got;
  }

  struct timespec times[2] = {src_st.st_atim, src_st.st_mtim};
  platform::Host().SetTimes(out, times);
  if (replace) {
    mode_t mode = dst_st.st_mode & 07777;
    if (!target_exists) {
      mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
    }
    // The old owner first: a change of owner may clear the set-id bits,
    // which the mode then puts back.
    struct stat out_st;
    const bool owner_differs = target_exists && platform::Host().Fstat(out, &out_st) == 0 &&
                               (out_st.st_uid != dst_st.st_uid || out_st.st_gid != dst_st.st_gid);
    if (owner_differs && platform::HostFchown(out, dst_st.st_uid, dst_st.st_gid) != 0) {
      // Not the operator's file: it becomes theirs (which the caller tells
      // them), with the old group where the host allows it.
      if (notes) notes->owner_lost = true;
      platform::HostFchown(out, uid_t(-1), dst_st.st_gid);
    }
    if (platform::HostFchmod(out, mode) != 0) {
      FailErrno(errno, Io::kWrite, out_path);
      return finish();
    }
    if (platform::HostFsync(out) != 0) {
      int e = errno;
      if (IsDiskFull(e)) {
        FailCondition(21);
        stage = 3;
      } else {
        FailErrno(e, Io::kWrite, out_path);
      }
      return finish();
    }
    int e = files_internal::CloseFd(out);
    out = -1;
    if (e != 0) {
      platform::Host().Unlink(out_path.c_str());
      if (IsDiskFull(e)) {
        FailCondition(21);
      } else {
        FailErrno(e, Io::kWrite, out_path);
      }
      return finish();
    }
    // The caller's last step with the old file still in place.
    if (before_rename != nullptr && target_exists && !(*before_rename)()) {
      platform::Host().Unlink(out_path.c_str());
      if (!ErrorFlag()) FailCondition(33);
      return finish();
    }
    if (platform::HostRename(out_path, target_path) != 0) {
      int re = errno;
      platform::Host().Unlink(out_path.c_str());
      FailErrno(re, Io::kWrite, target_path);
      return finish();
    }
    if (notes) notes->renamed = true;
    if (int de = FsyncDirOf(target_path)) {
      // The new file is in place but its name may not be on disk yet.
      FailErrno(de, Io::kWrite, target_path);
    }
  }
  finish();
}

}  // namespace

void FileCopy(std::string_view source, std::string_view target, std::string& buffer, int& stage) {
  Copy(source, target, buffer, stage, false, nullptr);
}

void FileReplace(std::string_view source, std::string_view target, std::string& buffer,
                 int& stage) {
  Copy(source, target, buffer, stage, true, nullptr);
}

void FileReplace(std::string_view source, std::string_view target, std::string& buffer, int& stage,
                 ReplaceNotes* notes) {
  if (notes) *notes = ReplaceNotes{};
  Copy(source, target, buffer, stage, true, notes);
}

void FileReplace(std::string_view source, std::string_view target, std::string& buffer, int& stage,
                 ReplaceNotes* notes, const std::function<bool()>& before_rename) {
  if (notes) *notes = ReplaceNotes{};
  Copy(source, target, buffer, stage, true, notes, &before_rename);
}

bool FileLink(std::string_view existing, std::string_view name) {
  SetErrorNumber(0);
  auto from = files_internal::Resolve(existing);
  if (!from) return false;
  // Through a symbolic link, the file it names gets the second name.
  std::string real;
  if (platform::Host().RealPath(from->c_str(), real)) *from = real;
  auto to = files_internal::Resolve(name);
  if (!to) return false;
  if (platform::HostLink(*from, *to) == 0) return true;
  const int e = errno;
  // No hard links here (or none more for this file): the caller copies.
  if (e == EPERM || e == EOPNOTSUPP || e == ENOSYS || e == EXDEV || e == EMLINK) return false;
  if (e == EEXIST) {
    FailCondition(20);
  } else {
    files_internal::FailCreate(e, *to);
  }
  return false;
}

bool SameFile(std::string_view a, std::string_view b) {
  auto pa = platform::ResolveName(a, nullptr);
  auto pb = platform::ResolveName(b, nullptr);
  if (!pa || !pb) return false;
  struct stat sa, sb;
  if (platform::Host().Stat(pa->c_str(), &sa) != 0 || platform::Host().Stat(pb->c_str(), &sb) != 0)
    return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace kv
