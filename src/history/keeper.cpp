// Keeping the previous version across a replace of the conference file,
// and deleting the versions past the count kept.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "history/history.h"
#include "platform/host_files.h"
#include "platform/host_fs.h"
#include "recovery/recovery.h"

namespace kv::history {

namespace {

// Bytes compared in one read of each file.
constexpr size_t kComparePiece = size_t(1) << 20;

ssize_t ReadFully(int fd, std::string& buffer, off_t at) {
  size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n =
        platform::Host().ReadAt(fd, buffer.data() + got, buffer.size() - got, at + off_t(got));
    if (n < 0) return -1;
    if (n == 0) break;
    got += size_t(n);
  }
  return ssize_t(got);
}

// True when the two files hold the same bytes; false when they differ or
// cannot be read (a version is then kept, to be safe). Stops at the first
// piece that differs.
bool SameBytes(std::string_view a_name, std::string_view b_name) {
  const std::string a = HostPathOf(a_name), b = HostPathOf(b_name);
  struct stat sa {
  }, sb{};
  if (platform::Host().Stat(a.c_str(), &sa) != 0 || platform::Host().Stat(b.c_str(), &sb) != 0 ||
      sa.st_size != sb.st_size)
    return false;
  const int fa = platform::Host().Open(a.c_str(), O_RDONLY | O_CLOEXEC, 0);
  const int fb = fa < 0 ? -1 : platform::Host().Open(b.c_str(), O_RDONLY | O_CLOEXEC, 0);
  bool same = fa >= 0 && fb >= 0;
  std::string pa(kComparePiece, '\0'), pb(kComparePiece, '\0');
  for (off_t at = 0; same && at < sa.st_size; at += off_t(kComparePiece)) {
    const ssize_t na = ReadFully(fa, pa, at), nb = ReadFully(fb, pb, at);
    same = na >= 0 && na == nb && pa.compare(0, size_t(na), pb, 0, size_t(nb)) == 0;
    if (na == 0) break;
  }
  if (fb >= 0) platform::Host().Close(fb);
  if (fa >= 0) platform::Host().Close(fa);
  return same;
}

}  // namespace

VersionKeeper::VersionKeeper(std::string_view conference_file, std::string_view source)
    : conference_(conference_file), source_(source) {
  if (Backups() == 0 || !FileExists(conference_)) {
    SetErrorNumber(0);
    return;
  }
  // Nothing new is put in place: there is no previous version to keep.
  if (SameBytes(source_, conference_)) return;
  if (VersionName(conference_, 1).empty()) {
    note_ = "KEDRAVON: no previous version of " + conference_ +
            " is kept: the name is too short to form one from";
    return;
  }
  std::vector<int> held;
  const std::vector<Version> versions = ListVersions(conference_, &held);
  int number = NextVersionNumber(versions, held);
  if (number == 0 && versions.empty()) {
    no_name_ = true;
    return;
  }
  if (number == 0) {
    // All 99 names are taken: the oldest makes room when the new one comes.
    number = versions.front().number;
    reuse_ = versions.front().host_path;
  }
  name_ = VersionName(conference_, number);
  host_ = HostPathOf(name_);
  // Whether this file system gives a file a second name is found out now,
  // so that a copy, where it must be one, is made before the replace. The
  // probe is a hidden name of this run's beside the conference file: one
  // a kill leaves is removed by the next run, as its other new files are.
  way_ = Way::kLink;
  const std::string probe = HiddenNameBeside(HostPathOf(conference_));
  if (FileLink(conference_, probe)) {
    platform::Host().Unlink(probe.c_str());
  } else if (!ErrorFlag()) {
    way_ = Way::kCopy;
  }
  SetErrorNumber(0);
}

bool VersionKeeper::MakeRoom() {
  if (reuse_.empty()) return true;
  if (platform::HostUnlink(reuse_) != 0 && FileExists(reuse_)) {
    SetErrorNumber(75);
    return false;
  }
  reuse_.clear();
  return true;
}

void VersionKeeper::Replace(std::string& buffer, int& stage, ReplaceNotes* notes) {
  failed_keeping_ = false;
  // An earlier try put the new file in place (a later step of it failed):
  // the version it replaced is kept already, and the file there now is the
  // new one.
  if (kept_) way_ = Way::kNone;
  if (no_name_ && !kept_) {
    SetErrorNumber(58);
    failed_keeping_ = true;
    return;
  }
  if (way_ == Way::kCopy && !copied_) {
    if (!MakeRoom()) {
      failed_keeping_ = true;
      return;
    }
    FileReplace(conference_, host_, buffer, stage);
    if (ErrorFlag()) {
      failed_keeping_ = true;
      return;
    }
    copied_ = true;
  }
  const auto keep = [this] {
    if (way_ != Way::kLink) return true;
    if (!MakeRoom()) {
      failed_keeping_ = true;
      return false;
    }
    if (FileLink(conference_, host_)) {
      linked_ = true;
      return true;
    }
    if (!ErrorFlag()) {
      // The links ran out since the start: the next try makes a copy.
      way_ = Way::kCopy;
      SetErrorNumber(75);
    }
    failed_keeping_ = true;
    return false;
  };
  ReplaceNotes own;
  ReplaceNotes* n = notes != nullptr ? notes : &own;
  FileReplace(source_, conference_, buffer, stage, n, keep);
  if (!ErrorFlag()) {
    if (linked_ || copied_) kept_ = true;
    return;
  }
  if (kept_) return;
  // A link to the old file is no version once the old file stays the
  // conference file.
  if (linked_ && !n->renamed) {
    const int e = ErrorNumber();
    platform::Host().Unlink(host_.c_str());
    SetErrorNumber(e);
    linked_ = false;
  }
  if (n->renamed && (linked_ || copied_)) kept_ = true;
}

void VersionKeeper::Abandon(const ReplaceNotes& notes) {
  if (notes.renamed || !copied_ || kept_) return;
  const int e = ErrorNumber();
  platform::Host().Unlink(host_.c_str());
  SetErrorNumber(e);
  copied_ = false;
}

std::vector<std::string> VersionKeeper::Prune() {
  std::vector<std::string> lines;
  if (!kept_) return lines;
  std::vector<Version> versions = ListVersions(conference_);
  // The version just kept is the newest, whatever the clock says.
  const auto just = std::find_if(versions.begin(), versions.end(),
                                 [&](const Version& v) { return v.name == name_; });
  if (just != versions.end()) std::rotate(just, just + 1, versions.end());
  const size_t keep = size_t(Backups());
  for (size_t i = 0; i + keep < versions.size(); ++i) {
    if (platform::HostUnlink(versions[i].host_path) != 0) {
      lines.push_back("KEDRAVON: the old version " + versions[i].host_path +
                      " could not be deleted");
    }
  }
  return lines;
}

}  // namespace kv::history
