#include "editor/relocate.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>

#include "app/shell.h"
#include "editor/dialogs.h"
#include "editor/split_path.h"
#include "platform/host_files.h"
#include "platform/host_fs.h"
#include "recovery/recovery.h"
#include "toolkit/files.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

// Failures while relocating one conference's file:
//
//   situation                        error          yes             no
//   target drive does not exist      77             copy left out   copy left out
//   a target directory can't be made from MakeDir   copy attempted  copy attempted
//   copy fails                       from FileCopy  attempt again   copy left out
//   old file cannot be deleted       from Delete    copy and delete abandon session
//   target already written this pass 58             copy left out   copy left out
//
// A source that is no file or lies on no mapped drive, a target that is no
// valid name, and a target that is the source itself are left alone without
// a message. A target on no mapped drive counts as a drive that does not
// exist (77).

namespace kv {

namespace {

constexpr size_t kCopyBufferSize = 8192;
constexpr int kCopyRow = 14, kTextCol = 16;
constexpr size_t kSourceWidth = 42;
// The progress window ends at column 74; its frame is not written over.
constexpr size_t kLineRoom = 74 - kTextCol;

// The host file a DOS name stands for, by device and inode, so that two
// names through different case or drives are known as one file.
std::optional<std::pair<uint64_t, uint64_t>> IdentityOf(std::string_view name) {
  int condition = 0;
  const std::optional<std::string> host = platform::ResolveName(name, &condition);
  if (!host) return std::nullopt;
  struct stat st {};
  if (platform::Host().Stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return std::make_pair(uint64_t(st.st_dev), uint64_t(st.st_ino));
}

// True when the name lies on a mapped drive. A name with a drive letter is
// judged from its DOS text alone: it is on that drive when the drive is
// mapped and its ".." stay inside the drive (the resolver refuses those),
// whatever links the sysop put inside the drive's tree and wherever they
// lead. A name without a drive resolves against the host's current
// directory, which may lie on no drive at all; it counts only when its host
// file, links resolved, lies inside a mapped drive's root. A file off the
// drives is neither read, made nor deleted.
bool OnMappedDrive(std::string_view name) {
  namespace fs = std::filesystem;
  const std::optional<std::string> host = platform::ResolveName(name, nullptr);
  if (!host) return false;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(uint8_t(name[0]))) {
    return platform::MappedDrive(name[0]).has_value();
  }
  std::error_code error;
  const fs::path file = fs::weakly_canonical(*host, error);
  if (error) return false;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::optional<std::string> dir = platform::MappedDrive(letter);
    if (!dir) continue;
    fs::path root = fs::weakly_canonical(*dir, error);
    if (error) continue;
    if (!root.has_filename()) root = root.parent_path();  // a trailing "/"
    if (std::mismatch(root.begin(), root.end(), file.begin(), file.end()).first == root.end()) {
      return true;
    }
  }
  return false;
}

bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

void ShowCopying(std::string_view source) {
  std::string line = "Copying : " + std::string(source);
  const size_t width = 10 + kSourceWidth;
  if (line.size() < width) line.resize(width, ' ');
  if (line.size() > kLineRoom) line.resize(kLineRoom);
  PrintAt(line, kCopyRow, kTextCol, PickAttr(ColorAttr(15, 3), ColorAttr(0, 7)));
}

}  // namespace

bool AskDeleteOld() {
  DialogBox box(10, 16, 18, 64, PickAttr(ColorAttr(15, 3), ColorAttr(0, 7)));
  box.Print(12, 20, "Do you want OLD files deleted after copy?");
  box.Print(13, 25, "(Only if copy was successful)");
  box.Print(16, 33, "(Y)es or (N)o ");
  return ReadAnswer({'Y', 'N'}) == 'Y';
}

bool PrepareTarget(std::string_view target_text) {
  const std::string target = TrimBoth(target_text);
  // Off the mapped drives is a drive that does not exist, even for a file
  // that is there.
  if (!OnMappedDrive(target)) {
    ReportError(77, "Test for Target Drive");
    return false;
  }
  if (FileExists(target)) return true;
  const PathParts parts = SplitPath(target);
  if (!DriveValid(parts.drive)) {
    ReportError(77, "Test for Target Drive");
    return false;
  }
  if (parts.directory.empty()) return true;               // the drive's current directory
  const std::string dir = parts.drive + parts.directory;  // ends with "\"
  if (DirCount(LeftText(dir, int(dir.size()) - 1)) > 0) return true;
  // Each level below the first backslash, down to the last: C:\NEW, C:\NEW\SUB.
  int at = FindText(1, dir, "\\");
  while (at > 0) {
    const int next = FindText(at + 1, dir, "\\");
    if (next == 0) break;
    const std::string level = LeftText(dir, next - 1);
    if (DirCount(level) == 0) {
      MakeDir(level);
      if (ErrorFlag()) {
        ReportError(ErrorNumber(), "Create Target Directory");
        break;  // the copy is attempted all the same and reports its own failure
      }
    }
    at = next;
  }
  return true;
}

void RelocationPass::RelocateFile(std::string_view source_text, std::string_view target_text) {
  const std::string source = TrimBoth(source_text);
  const std::string target = TrimBoth(target_text);
  if (HasWildcard(source) || !FileExists(source) || !ValidFileName(target)) return;
  if (!OnMappedDrive(source)) return;
  // A copy onto itself would empty the file, and the delete would then
  // remove the only copy.
  if (SameFile(source, target)) return;
  if (const auto id = IdentityOf(target); id && written_.count(*id) != 0) {
    ReportError(58, "Copying Conference File");
    return;
  }
  NoteStage("Copying Conference File");
  std::string buffer(kCopyBufferSize, '\0');
  for (;;) {
    ShowCopying(source);
    if (!PrepareTarget(target)) return;
    int stage = 0;
    ReplaceNotes notes;
    FileCopy(source, target, buffer, stage, &notes);
    if (ErrorFlag()) {
      if (ReportError(ErrorNumber(), "Copying Conference File")) continue;
      return;
    }
    if (notes.times_error != 0) {
      // The copy stands; only its date and time are the copy's own.
      AddFarewellLine("KEDRAVON: " + HostPathOf(target) + " was copied, but the date and time of " +
                      HostPathOf(source) +
                      " could not be given to it: " + std::strerror(notes.times_error));
    }
    if (const auto id = IdentityOf(target)) written_.insert(*id);
    if (!delete_old_) return;
    // A file this pass wrote belongs to a conference already moved onto it.
    if (const auto id = IdentityOf(source); id && written_.count(*id) != 0) return;
    FileDelete(source);
    if (!ErrorFlag()) return;
    if (!ReportError(ErrorNumber(), "Deleting OLD file.")) AbandonSession(work_);
  }
}

}  // namespace kv
