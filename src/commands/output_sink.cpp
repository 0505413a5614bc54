#include "commands/output_sink.h"

#include <sys/stat.h>

#include <cctype>

#include "app/shell.h"
#include "commands/command_internal.h"
#include "platform/host_files.h"
#include "platform/host_fs.h"
#include "toolkit/files.h"

namespace kv::commands {

namespace {

// Pieces of this size go to the output in one host call.
constexpr size_t kOutputPiece = size_t(64) << 10;

constexpr int kStandardOutput = 1;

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

// The conference file's kept copies and saved versions that st is.
std::string CopyOf(const struct stat& st, std::string_view conference) {
  int condition = 0;
  const auto host = platform::ResolveName(conference, &condition);
  if (!host) return {};
  const size_t slash = host->find_last_of('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : host->substr(0, slash);
  const std::string base = slash == std::string::npos ? *host : host->substr(slash + 1);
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

}  // namespace

std::string GuardedAs(const struct stat& st, const Guarded& guarded) {
  struct stat other;
  for (const std::string& c : guarded.conference_files) {
    if (StatOf(c, other) && SameNode(st, other)) return "the conference file " + c;
    const RunPaths paths = PathsForConferenceFile(c);
    if (paths.valid && StatOf(paths.work_file, other) && SameNode(st, other))
      return "the work file of " + c;
    std::string copy = CopyOf(st, c);
    if (!copy.empty()) return copy;
  }
  for (const std::string& input : guarded.inputs) {
    if (StatOf(input, other) && SameNode(st, other)) return "the input " + input;
  }
  return {};
}

OutputSink::OutputSink(const Output& output, std::string file)
    : output_(output), file_(std::move(file)), name_(file_.empty() ? "standard output" : file_) {}

OutputSink::~OutputSink() {
  if (replacing_) FileReplaceAbandon(handle_);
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

bool OutputSink::Open(const Guarded& guarded) {
  if (file_.empty()) {
    if (output_.out != nullptr) return true;  // collected by the caller
    handle_ = kStandardOutput;
    struct stat st;
    if (platform::Host().Fstat(kStandardOutput, &st) == 0 && S_ISREG(st.st_mode)) {
      const std::string as = GuardedAs(st, guarded);
      if (!as.empty()) {
        Fail("is " + as + "; it is not written over");
        return false;
      }
    }
    return true;
  }
  struct stat st;
  const bool exists = StatOf(file_, st);
  if (exists) {
    const std::string as = GuardedAs(st, guarded);
    if (!as.empty()) {
      Fail("is " + as + "; it is not written over");
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      Fail(kIsDirectory);
      return false;
    }
  }
  if (exists && !S_ISREG(st.st_mode)) {
    handle_ = FileOpenForWriting(file_);
  } else {
    handle_ = FileReplaceOpen(file_);
    replacing_ = handle_ >= 0;
  }
  if (handle_ < 0) {
    Fail(ErrorNumber());
    return false;
  }
  return true;
}

void OutputSink::Put(std::string_view text) {
  if (failed_ || text.empty()) return;
  if (output_.out != nullptr && file_.empty()) {
    output_.out->append(text);
    return;
  }
  FileWriteString(handle_, text);
  if (ErrorFlag()) Fail(ErrorNumber());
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
    FileReplaceCommit(handle, &notes);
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
