// FileCopy and FileReplace: one copy loop, two ways of putting the target
// in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/hang_up.h"
#include "platform/host_files.h"
#include "platform/host_fs.h"
#include "platform/process.h"
#include "toolkit/files.h"
#include "toolkit/files_internal.h"

namespace kv {

std::string HiddenNameBeside(const std::string& target) {
  static unsigned counter = 0;
  size_t slash = target.find_last_of('/');
  std::string dir = target.substr(0, slash + 1);
  std::string base = target.substr(slash + 1);
  return dir + "." + base + ".kv" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

namespace {

// Bytes of a flushed copy written between two starts of its write-back.
constexpr off_t kWriteBackPiece = off_t(4) << 20;

using files_internal::FailCondition;
using files_internal::FailErrno;
using files_internal::Io;

bool IsDiskFull(int err) {
  return err == ENOSPC || err == EDQUOT || err == EFBIG;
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

// A new file being written beside the file it is to replace.
struct Beside {
  std::string target;  // the file replaced (a symbolic link's own file)
  std::string path;    // the new file's hidden name
  bool target_exists = false;
  struct stat target_st {};
  int fd = -1;
};

// Makes the new file beside target (a resolved host path), empty, locked
// for writing and removed should a signal end the process. False with the
// error number set when target cannot be replaced.
bool OpenBeside(const std::string& target, Beside& b) {
  b = Beside{};
  // A link stays a link: the file it names is the one replaced.
  b.target = ReplacedFileOf(target);
  b.target_exists = platform::Host().Stat(b.target.c_str(), &b.target_st) == 0;
  if (b.target_exists) {
    if (S_ISDIR(b.target_st.st_mode)) {
      files_internal::FailCreate(EISDIR, b.target);
      return false;
    }
    if (files_internal::ReadOnlyMode(b.target_st.st_mode)) {
      FailCondition(32);
      return false;
    }
    if (files_internal::LockedByOther(b.target)) {
      FailCondition(31);
      return false;
    }
  }
  b.path = HiddenNameBeside(b.target);
  b.fd = platform::HostOpen(b.path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (b.fd < 0) {
    // The new file's name is ours; a refusal is about target's directory.
    files_internal::FailCreate(errno, b.target);
    b.path.clear();
    return false;
  }
  platform::SetFileRemovedOnSignal(b.path);  // a kill leaves no half file
  files_internal::Lock(b.fd, files_internal::Share::kWrite);
  return true;
}

// Closes the new file (when still open) and removes it.
void DiscardBeside(Beside& b) {
  if (b.fd >= 0) files_internal::CloseFd(b.fd);
  b.fd = -1;
  if (!b.path.empty()) platform::Host().Unlink(b.path.c_str());
  platform::SetFileRemovedOnSignal("");
}

// Sets the error number of a failed write step of the new file; true for
// a full disk.
bool FailWrite(int e, const std::string& path) {
  if (IsDiskFull(e)) {
    FailCondition(21);
    return true;
  }
  FailErrno(e, Io::kWrite, path);
  return false;
}

// The written new file takes target's place: target's owner (where
// allowed) and permissions (a new target: 0666 less the umask), flushed,
// closed, renamed over target and the directory flushed. On a failure
// before the rename the new file is removed; the fd is closed either way,
// but for notes->keep_open, where the file in place stays open under its
// lock and its handle goes to notes->handle. Stage 3 after a full disk. With
// hang_up_stops, a hang-up that came while the file was written fails the
// step before the rename: target stays as it was.
void PutBesideInPlace(Beside& b, int& stage, ReplaceNotes* notes, bool hang_up_stops,
                      const std::function<bool()>* before_rename = nullptr) {
  mode_t mode = b.target_st.st_mode & 07777;
  if (!b.target_exists) {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // The old owner first: a change of owner may clear the set-id bits,
  // which the mode then puts back.
  struct stat out_st;
  const bool owner_differs =
      b.target_exists && platform::Host().Fstat(b.fd, &out_st) == 0 &&
      (out_st.st_uid != b.target_st.st_uid || out_st.st_gid != b.target_st.st_gid);
  if (owner_differs && platform::HostFchown(b.fd, b.target_st.st_uid, b.target_st.st_gid) != 0) {
    // Not the operator's file: it becomes theirs (which the caller tells
    // them), with the old group where the host allows it.
    if (notes) notes->owner_lost = true;
    platform::HostFchown(b.fd, uid_t(-1), b.target_st.st_gid);
  }
  if (platform::HostFchmod(b.fd, mode) != 0) {
    FailErrno(errno, Io::kWrite, b.path);
    return DiscardBeside(b);
  }
  if (platform::HostFsync(b.fd) != 0) {
    if (FailWrite(errno, b.path)) stage = 3;
    return DiscardBeside(b);
  }
  // A file kept open goes into place under its lock, so that no other
  // run finds it there unlocked; its data is on the disk already.
  const bool keep_open = notes && notes->keep_open;
  if (!keep_open) {
    const int e = files_internal::CloseFd(b.fd);
    b.fd = -1;
    if (e != 0) {
      if (FailWrite(e, b.path)) stage = 3;
      return DiscardBeside(b);
    }
  }
  if (hang_up_stops && platform::HangUpPending()) {
    FailCondition(33);
    return DiscardBeside(b);
  }
  // The caller's last step with the old file still in place; memory that
  // runs out in it fails the replace as any failure of it does.
  if (before_rename != nullptr && b.target_exists) {
    bool done = false;
    try {
      done = (*before_rename)();
    } catch (const std::bad_alloc&) {
      SetErrorNumber(7);
    }
    if (!done) {
      if (!ErrorFlag()) FailCondition(33);
      return DiscardBeside(b);
    }
  }
  // A file kept open goes to a name that was free at the start; another
  // run's file put there meanwhile is that run's (86), not to be renamed
  // over.
  struct stat now_st;
  if (keep_open && !b.target_exists && platform::Host().Lstat(b.target.c_str(), &now_st) == 0) {
    FailCondition(31);
    return DiscardBeside(b);
  }
  if (platform::HostRename(b.path, b.target) != 0) {
    FailErrno(errno, Io::kWrite, b.target);
    return DiscardBeside(b);
  }
  platform::SetFileRemovedOnSignal("");
  b.path.clear();  // the name is target's now
  if (notes) notes->renamed = true;
  if (keep_open) {
    notes->handle = files_internal::AdoptHandle(b.fd);
    b.fd = -1;
  }
  if (int de = FsyncDirOf(b.target)) {
    // The new file is in place but its name may not be on disk yet.
    FailErrno(de, Io::kWrite, b.target);
  }
}

// The new files of FileCreateBeside, by handle.
std::vector<std::pair<int, Beside>>& BesideFiles() {
  static std::vector<std::pair<int, Beside>> files;
  return files;
}

// Takes the new file of a handle out of the table (its fd too); false when
// the handle has none.
bool TakeBeside(int handle, Beside& b) {
  auto& files = BesideFiles();
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (it->first != handle) continue;
    b = std::move(it->second);
    files.erase(it);
    b.fd = files_internal::ReleaseHandle(handle);
    return true;
  }
  return false;
}

void CopyBody(std::string_view source, std::string_view target, std::string& buffer, bool replace,
              ReplaceNotes* notes, int& stage, int& in, int& out, std::string& out_path,
              Beside& beside, const std::function<bool()>* before_rename);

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
  std::string out_path;  // the file being written (FileCopy's target)
  Beside beside;         // FileReplace's new file

  auto finish = [&] {
    if (out >= 0) {
      int e = files_internal::CloseFd(out);
      if (e != 0 && !ErrorFlag() && FailWrite(e, out_path)) stage = 3;
      if (stage == 3) platform::Host().Unlink(out_path.c_str());
    }
    if (beside.fd >= 0) DiscardBeside(beside);
    if (stage == 3) stage = 2;
    if (in >= 0) files_internal::CloseFd(in);
    stage_out = stage;
  };

  try {
    CopyBody(source, target, buffer, replace, notes, stage, in, out, out_path, beside,
             before_rename);
  } catch (const std::bad_alloc&) {
    // Memory ran out on the way: error 7, and nothing half made is left.
    SetErrorNumber(7);
    if (out >= 0) stage = 3;
  }
  finish();
}

// Copy's steps; each failure returns with the error number set, leaving the
// files it opened for Copy to close (and remove where they are partial).
void CopyBody(std::string_view source, std::string_view target, std::string& buffer, bool replace,
              ReplaceNotes* notes, int& stage, int& in, int& out, std::string& out_path,
              Beside& beside, const std::function<bool()>* before_rename) {
  struct stat src_st;
  if (buffer.size() <= 64) {
    FailCondition(27);
    return;
  }
  stage = 1;
  auto src = files_internal::Resolve(source);
  if (!src) return;
  in = files_internal::OpenNoWait(*src, O_RDONLY);
  if (in < 0) {
    FailErrno(errno, Io::kOther, *src);
    return;
  }
  if (platform::Host().Fstat(in, &src_st) != 0 || S_ISDIR(src_st.st_mode)) {
    FailCondition(5);
    return;
  }
  if (!files_internal::Lock(in, files_internal::Share::kRead)) {
    platform::Host().Close(in);
    in = -1;
    FailCondition(31);
    return;
  }
  stage = 2;

  auto dst = files_internal::Resolve(target);
  if (!dst) return;
  struct stat dst_st;
  // Copying a file onto itself would empty it before reading it.
  if (platform::Host().Stat(dst->c_str(), &dst_st) == 0 && dst_st.st_dev == src_st.st_dev &&
      dst_st.st_ino == src_st.st_ino) {
    FailCondition(20);
    return;
  }
  if (!replace) {
    out_path = *dst;
    out = files_internal::CreateForWriting(out_path);
    if (out < 0) return;
  } else if (!OpenBeside(*dst, beside)) {
    return;
  }
  const int fd = replace ? beside.fd : out;
  const std::string& written = replace ? beside.path : out_path;

  // A copy that is flushed at its end has its pages sent to the disk while
  // it is still being written, so that the flush waits only for the last of
  // them. Starting the write-back is a hint: the flush reports any failure.
  off_t copied = 0, sent = 0;
  for (;;) {
    if (replace && copied - sent >= kWriteBackPiece) {
      platform::Host().StartWriteBack(fd, sent, copied - sent);
      sent = copied;
    }
    ssize_t got = platform::HostRead(in, buffer.data(), buffer.size());
    if (got < 0) {
      FailErrno(errno, Io::kRead, *src);
      return;
    }
    if (got == 0) break;
    ssize_t put = platform::HostWrite(fd, buffer.data(), size_t(got));
    if (put < 0 && !IsDiskFull(errno)) {
      FailErrno(errno, Io::kWrite, written);
      return;
    }
    if (put < got) {
      FailCondition(21);
      stage = 3;
      return;
    }
    copied += got;
  }

  struct timespec times[2] = {src_st.st_atim, src_st.st_mtim};
  if (platform::HostSetTimes(fd, times) != 0 && notes) notes->times_error = errno;
  if (replace) PutBesideInPlace(beside, stage, notes, true, before_rename);
}

// Empties the notes of a replace but the caller's keep_open.
void ResetNotes(ReplaceNotes* notes) {
  if (notes) *notes = ReplaceNotes{.keep_open = notes->keep_open};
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
  ResetNotes(notes);
  Copy(source, target, buffer, stage, true, notes);
}

void FileReplace(std::string_view source, std::string_view target, std::string& buffer, int& stage,
                 ReplaceNotes* notes, const std::function<bool()>& before_rename) {
  ResetNotes(notes);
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

void FileCopy(std::string_view source, std::string_view target, std::string& buffer, int& stage,
              ReplaceNotes* notes) {
  if (notes) *notes = ReplaceNotes{};
  Copy(source, target, buffer, stage, false, notes);
}

int FileCreateBeside(std::string_view target) {
  SetErrorNumber(0);
  Beside b;
  int handle = -1;
  try {
    auto path = files_internal::Resolve(target);
    if (!path) return -1;
    if (!OpenBeside(*path, b)) return -1;
    BesideFiles().reserve(BesideFiles().size() + 1);
    handle = files_internal::AdoptHandle(b.fd);
    BesideFiles().emplace_back(handle, std::move(b));
    return handle;
  } catch (const std::bad_alloc&) {
    // Memory ran out on the way: error 7, and no new file is left.
    if (handle >= 0) files_internal::ReleaseHandle(handle);
    if (b.fd >= 0) DiscardBeside(b);
    SetErrorNumber(7);
    return -1;
  }
}

void FilePutInPlace(int handle, ReplaceNotes* notes) {
  SetErrorNumber(0);
  ResetNotes(notes);
  Beside b;
  if (!TakeBeside(handle, b)) return FailCondition(6);
  int stage = 2;
  try {
    PutBesideInPlace(b, stage, notes, false);
  } catch (const std::bad_alloc&) {
    SetErrorNumber(7);
    DiscardBeside(b);
  }
}

void FileDiscard(int handle) {
  SetErrorNumber(0);
  Beside b;
  if (!TakeBeside(handle, b)) return FailCondition(6);
  DiscardBeside(b);
}

std::string FileCopyBuffer() {
  for (size_t size = kFileCopyBufferSize; size >= 1024; size /= 2) {
    try {
      return std::string(size, '\0');
    } catch (const std::bad_alloc&) {
    }
  }
  return {};
}

std::string ReplacedFileOf(const std::string& path) {
  std::string at = path;
  // A few links in a row; a longer chain (or a loop) is replaced where it
  // stops.
  for (int hop = 0; hop < 8; ++hop) {
    struct stat st;
    if (platform::Host().Lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string real;
    if (platform::Host().RealPath(at.c_str(), real)) return real;
    // A link to a file not made yet: the name it holds, from the link's
    // own directory when relative.
    char to[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), to, sizeof to - 1);
    if (n <= 0) break;
    const std::string next(to, size_t(n));
    at = next[0] == '/' ? next : at.substr(0, at.find_last_of('/') + 1) + next;
  }
  return at;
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
