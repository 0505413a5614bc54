#include "commands/output_sink.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>

#include "app/shell.h"
#include "commands/command_internal.h"
#include "conference/work_file.h"
#include "platform/host_files.h"
#include "platform/host_fs.h"
#include "recovery/recovery.h"
#include "toolkit/files.h"

namespace kv::commands {

namespace {

// Pieces of this size go to the output in one host call.
constexpr size_t kOutputPiece = size_t(64) << 10;

constexpr int kStandardOutput = 1;

constexpr std::string_view kAnotherBoard = "a conference file (it begins as one)";

bool SameNode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The host file a name stands for, through links; false when there is none.
bool StatOf(std::string_view name, struct stat& st) {
  int condition = 0;
  const auto host = platform::ResolveName(name, &condition);
  return host && platform::Host().Stat(host->c_str(), &st) == 0;
}

bool SameLetter(char a, char b) {
  return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

// "T" or "B" and two digits in place of the last three characters of
// base: the kept copies of a work file and the saved versions of the
// conference file.
char CopyKind(std::string_view base, std::string_view name) {
  if (base.size() < 3 || name.size() != base.size()) return 0;
  const size_t stem = base.size() - 3;
  for (size_t i = 0; i < stem; ++i) {
    if (!SameLetter(base[i], name[i])) return 0;
  }
  const char kind = char(std::toupper(static_cast<unsigned char>(name[stem])));
  const bool digits = std::isdigit(static_cast<unsigned char>(name[stem + 1])) &&
                      std::isdigit(static_cast<unsigned char>(name[stem + 2]));
  return digits && (kind == 'T' || kind == 'B') ? kind : 0;
}

// A host path as its directory and its last name.
struct Split {
  std::string dir, base;
};
std::optional<Split> SplitName(std::string_view name) {
  int condition = 0;
  const auto host = platform::ResolveName(name, &condition);
  if (!host) return std::nullopt;
  const size_t slash = host->find_last_of('/');
  if (slash == std::string::npos) return Split{".", *host};
  return Split{slash == 0 ? "/" : host->substr(0, slash), host->substr(slash + 1)};
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameLetter);
}

// The conference file's kept copies and saved versions that st is.
std::string CopyOf(const struct stat& st, std::string_view conference) {
  const auto split = SplitName(conference);
  if (!split) return {};
  const std::string& dir = split->dir;
  const std::string& base = split->base;
  std::vector<std::string> names;
  if (platform::Host().ListDirectory(dir.c_str(), names) != 0) return {};
  for (const std::string& n : names) {
    const char kind = CopyKind(base, n);
    struct stat copy;
    if (kind == 0 || platform::Host().Stat((dir + "/" + n).c_str(), &copy) != 0) continue;
    if (SameNode(st, copy))
      return std::string(kind == 'T' ? "a kept copy of " : "a saved version of ") +
             std::string(conference);
  }
  return {};
}

// The guarded conference files and, for one named through a link, the
// file the link names: its work file and copies are the ones beside it.
std::vector<std::string> ConferenceFiles(const Guarded& guarded) {
  std::vector<std::string> files;
  for (const std::string& c : guarded.conference_files) {
    files.push_back(c);
    std::string real = LinkTarget(c);
    if (!real.empty()) files.push_back(std::move(real));
  }
  return files;
}

}  // namespace

std::string GuardedAs(const struct stat& st, const Guarded& guarded, std::string_view name) {
  struct stat other;
  // A file of one name is a run's work file, stamp or copy only by that
  // name, which its real path gives: it is looked at as a name not there
  // yet is, without looking up the run's names, each of which can read the
  // whole directory (a board's holds tens of thousands of entries).
  std::string real;
  const bool by_name = st.st_nlink == 1 && !name.empty() &&
                       platform::Host().RealPath(std::string(name).c_str(), real);
  for (const std::string& c : ConferenceFiles(guarded)) {
    if (StatOf(c, other) && SameNode(st, other)) return "the conference file " + c;
    if (by_name) continue;
    const RunPaths paths = PathsForConferenceFile(c);
    if (paths.valid && StatOf(paths.work_file, other) && SameNode(st, other))
      return "the work file of " + c;
    if (paths.valid && StatOf(StampFilePath(paths.work_file), other) && SameNode(st, other))
      return "the stamp of the work file of " + c;
    std::string copy = CopyOf(st, c);
    if (!copy.empty()) return copy;
  }
  if (by_name) {
    std::string as = GuardedNameAs(real, guarded);
    if (!as.empty()) return as;
  }
  for (const std::string& input : guarded.inputs) {
    if (StatOf(input, other) && SameNode(st, other)) return "the input " + input;
  }
  return {};
}

std::string GuardedNameAs(std::string_view name, const Guarded& guarded) {
  const auto out = SplitName(name);
  struct stat out_dir, dir;
  if (!out || platform::Host().Stat(out->dir.c_str(), &out_dir) != 0) return {};
  for (const std::string& c : ConferenceFiles(guarded)) {
    const auto conference = SplitName(c);
    if (!conference || platform::Host().Stat(conference->dir.c_str(), &dir) != 0 ||
        !SameNode(dir, out_dir))
      continue;
    const RunPaths paths = PathsForConferenceFile(c);
    // The work file's last name, not looked up: the names are compared
    // without regard to case.
    const std::string work =
        paths.valid ? paths.work_file.substr(paths.work_file.find_last_of('/') + 1) : "";
    if (SameName(out->base, conference->base)) return "the conference file " + c;
    if (!work.empty() && SameName(out->base, work)) return "the work file of " + c;
    if (!work.empty() && SameName(out->base, "." + work + ".stamp"))
      return "the stamp of the work file of " + c;
    const char kind = CopyKind(conference->base, out->base);
    if (kind != 0) return std::string(kind == 'T' ? "a kept copy of " : "a saved version of ") + c;
  }
  return {};
}

OutputSink::OutputSink(const Output& output, std::string file)
    : output_(output), file_(std::move(file)), name_(file_.empty() ? "standard output" : file_) {}

OutputSink::~OutputSink() {
  if (replacing_) FileDiscard(handle_);
  if (handle_ > kStandardOutput && !replacing_) FileClose(handle_);
}

void OutputSink::Fail(int error_number) {
  Fail(ErrorMessageText(error_number));
}

void OutputSink::Fail(std::string_view cause) {
  failed_ = true;
  buffer_.clear();
  output_.Err(Failure(name_, cause));
}

bool OutputSink::Refused(std::string_view as) {
  if (as.empty()) return false;
  Fail("is " + std::string(as) + "; it is not written over");
  return true;
}

bool OutputSink::Open(const Guarded& guarded) {
  struct stat st;
  if (file_.empty()) {
    if (output_.out != nullptr) return true;  // collected by the caller
    handle_ = kStandardOutput;
    if (platform::Host().Fstat(kStandardOutput, &st) != 0 || !S_ISREG(st.st_mode)) return true;
    return !Refused(GuardedAs(st, guarded, "/proc/self/fd/1")) &&
           !(BeginsAsConferenceFile("/proc/self/fd/1") && Refused(kAnotherBoard));
  }
  const bool exists = StatOf(file_, st);
  // A name not there yet may be one a run would make.
  if (Refused(exists ? GuardedAs(st, guarded, file_) : GuardedNameAs(file_, guarded))) return false;
  if (exists && BeginsAsConferenceFile(file_) && Refused(kAnotherBoard)) return false;
  if (exists && S_ISDIR(st.st_mode)) {
    Fail(kIsDirectory);
    return false;
  }
  if (!exists && IsBrokenLink(file_)) {
    Fail(kBrokenLink);
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    handle_ = FileOpenForWriting(file_);
  } else {
    RemoveCopiesOfEndedRuns();
    handle_ = FileCreateBeside(file_);
    replacing_ = handle_ >= 0;
  }
  if (handle_ < 0) {
    Fail(ErrorNumber());
    return false;
  }
  return true;
}

void OutputSink::RemoveCopiesOfEndedRuns() {
  // The new file goes beside the file a link names.
  int condition = 0;
  auto host = platform::ResolveName(file_, &condition);
  if (!host) return;
  std::string real = LinkTarget(file_);
  if (!real.empty()) host = real;
  for (const std::string& gone : RemoveStaleHiddenCopies(*host, *host))
    output_.Err("kedravon: " + RemovedCopyLine(gone));
}

void OutputSink::Put(std::string_view text) {
  if (failed_ || text.empty()) return;
  if (output_.out != nullptr && file_.empty()) {
    output_.out->append(text);
    return;
  }
  FileWriteString(handle_, text);
  if (!ErrorFlag()) return;
  // No error number of the program says this one.
  if (errno == EPIPE) {
    Fail("the program reading it has closed it (broken pipe)");
  } else {
    Fail(ErrorNumber());
  }
}

void OutputSink::Flush() {
  Put(buffer_);
  buffer_.clear();
}

void OutputSink::Write(std::string_view text) {
  if (failed_) return;
  if (buffer_.size() + text.size() < kOutputPiece) {
    buffer_.append(text);
    return;
  }
  // A large piece goes out as it is, without a copy.
  Flush();
  Put(text);
}

bool OutputSink::Finish() {
  Flush();
  if (failed_) return false;
  if (handle_ < 0) return true;  // collected by the caller
  const int handle = handle_;
  if (replacing_) {
    replacing_ = false;
    handle_ = -1;
    ReplaceNotes notes;
    // The new file takes the place of one name only: other hard links of
    // the file replaced keep what it held.
    const long links = HardLinksOf(file_);
    FilePutInPlace(handle, &notes);
    if (!ErrorFlag() && notes.owner_lost) output_.Err("kedravon: " + OwnerLostLine(file_));
    if (!ErrorFlag() && links > 1) {
      const std::string linked = LinkTarget(file_);
      output_.Err("kedravon: " +
                  OtherHardLinksLine(linked.empty() ? file_ : linked, links, "the file as it was"));
    }
  } else if (handle == kStandardOutput) {
    FileCommit(handle);
  } else {
    handle_ = -1;
    FileClose(handle);
  }
  if (ErrorFlag()) {
    Fail(ErrorNumber());
    return false;
  }
  return true;
}

}  // namespace kv::commands
