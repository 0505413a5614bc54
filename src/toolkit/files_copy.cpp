// FileCopy and FileReplace: one copy loop, two ways of putting the target
// in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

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

// A new file being written beside its target, to be renamed over it.
struct Pending {
  std::string out_path;     // the new file
  std::string target_path;  // the file replaced (through a symbolic link)
  bool target_exists = false;
  struct stat target_st {};
};

// Checks target (its resolved path, stat when it exists) and makes the new
// file beside it: its descriptor, or -1 with the error number set.
int BeginReplace(const std::string& target, bool target_exists, const struct stat& target_st,
                 Pending& pending) {
  pending = Pending{};
  pending.target_path = target;
  pending.target_exists = target_exists;
  pending.target_st = target_st;
  // A link stays a link: the file it names is the one replaced.
  struct stat link_st;
  if (target_exists && platform::Host().Lstat(target.c_str(), &link_st) == 0 &&
      S_ISLNK(link_st.st_mode)) {
    std::string real;
    if (platform::Host().RealPath(target.c_str(), real)) pending.target_path = real;
  }
  if (target_exists) {
    if (S_ISDIR(target_st.st_mode)) {
      files_internal::FailCreate(EISDIR, pending.target_path);
      return -1;
    }
    if (files_internal::ReadOnlyMode(target_st.st_mode)) {
      FailCondition(32);
      return -1;
    }
    if (files_internal::LockedByOther(pending.target_path)) {
      FailCondition(31);
      return -1;
    }
  }
  pending.out_path = TempNameBeside(pending.target_path);
  const int out = platform::HostOpen(pending.out_path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (out < 0) {
    // The new file's name is ours; a refusal is about target's directory.
    files_internal::FailCreate(errno, pending.target_path);
    pending.out_path.clear();
    return -1;
  }
  platform::SetFileRemovedOnSignal(pending.out_path);  // a kill leaves no half file
  files_internal::Lock(out, files_internal::Share::kWrite);
  return out;
}

// Gives the new file the target's owner and permissions (a new target 0666
// less the umask), flushes it, closes it and renames it over the target.
// False with the error number set; the new file is then removed (unless it
// is already in place, notes->renamed).
bool CommitReplace(int out, Pending& pending, ReplaceNotes* notes) {
  const struct stat& dst_st = pending.target_st;
  auto fail = [&](int e) {
    if (IsDiskFull(e)) {
      FailCondition(21);
    } else {
      FailErrno(e, Io::kWrite, pending.out_path);
    }
  };
  auto drop = [&] {
    files_internal::CloseFd(out);
    platform::Host().Unlink(pending.out_path.c_str());
    platform::SetFileRemovedOnSignal("");
  };
  mode_t mode = dst_st.st_mode & 07777;
  if (!pending.target_exists) {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // The old owner first: a change of owner may clear the set-id bits,
  // which the mode then puts back.
  struct stat out_st;
  const bool owner_differs = pending.target_exists && platform::Host().Fstat(out, &out_st) == 0 &&
                             (out_st.st_uid != dst_st.st_uid || out_st.st_gid != dst_st.st_gid);
  if (owner_differs && platform::HostFchown(out, dst_st.st_uid, dst_st.st_gid) != 0) {
    // Not the operator's file: it becomes theirs (which the caller tells
    // them), with the old group where the host allows it.
    if (notes) notes->owner_lost = true;
    platform::HostFchown(out, uid_t(-1), dst_st.st_gid);
  }
  if (platform::HostFchmod(out, mode) != 0) {
    FailErrno(errno, Io::kWrite, pending.out_path);
    drop();
    return false;
  }
  if (platform::HostFsync(out) != 0) {
    fail(errno);
    drop();
    return false;
  }
  if (int e = files_internal::CloseFd(out)) {
    platform::Host().Unlink(pending.out_path.c_str());
    platform::SetFileRemovedOnSignal("");
    fail(e);
    return false;
  }
  if (platform::HostRename(pending.out_path, pending.target_path) != 0) {
    int re = errno;
    platform::Host().Unlink(pending.out_path.c_str());
    platform::SetFileRemovedOnSignal("");
    FailErrno(re, Io::kWrite, pending.target_path);
    return false;
  }
  platform::SetFileRemovedOnSignal("");
  if (notes) notes->renamed = true;
  if (int de = FsyncDirOf(pending.target_path)) {
    // The new file is in place but its name may not be on disk yet.
    FailErrno(de, Io::kWrite, pending.target_path);
    return false;
  }
  return true;
}

// The stages of the copy: 0 buffer checked, 1 source open, 2 target being
// made, 3 disk full (the partial target must go).
void Copy(std::string_view source, std::string_view target, std::string& buffer, int& stage_out,
          bool replace, ReplaceNotes* notes) {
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
  Pending pending;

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
    out = BeginReplace(target_path, target_exists, dst_st, pending);
    out_path = pending.out_path;
    if (out < 0) return finish();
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
    const int fd = out;
    out = -1;
    if (!CommitReplace(fd, pending, notes)) return finish();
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

namespace {

// The new files of FileReplaceOpen by handle.
std::vector<std::pair<int, Pending>>& PendingReplaces() {
  static std::vector<std::pair<int, Pending>> table;
  return table;
}

// Takes handle's entry out of the table; false for a handle that has none.
bool TakePending(int handle, Pending& pending, int& fd) {
  auto& table = PendingReplaces();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].first != handle) continue;
    pending = std::move(table[i].second);
    table.erase(table.begin() + std::ptrdiff_t(i));
    fd = files_internal::ReleaseHandle(handle);
    return fd >= 0;
  }
  return false;
}

}  // namespace

int FileReplaceOpen(std::string_view target) {
  SetErrorNumber(0);
  auto path = files_internal::Resolve(target);
  if (!path) return -1;
  struct stat st;
  const bool exists = platform::Host().Stat(path->c_str(), &st) == 0;
  Pending pending;
  const int fd = BeginReplace(*path, exists, st, pending);
  if (fd < 0) return -1;
  const int handle = files_internal::AdoptFd(fd);
  PendingReplaces().emplace_back(handle, std::move(pending));
  return handle;
}

void FileReplaceCommit(int handle, ReplaceNotes* notes) {
  SetErrorNumber(0);
  if (notes) *notes = ReplaceNotes{};
  Pending pending;
  int fd = -1;
  if (!TakePending(handle, pending, fd)) return FailCondition(6);
  CommitReplace(fd, pending, notes);
}

void FileReplaceAbandon(int handle) {
  SetErrorNumber(0);
  Pending pending;
  int fd = -1;
  if (!TakePending(handle, pending, fd)) return FailCondition(6);
  files_internal::CloseFd(fd);
  platform::Host().Unlink(pending.out_path.c_str());
  platform::SetFileRemovedOnSignal("");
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
