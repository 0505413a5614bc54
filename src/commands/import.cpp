// import: read the entries, check every changed value, then put the new
// conference file in place as a save does: under the session's lock,
// through a new file beside it, with the text form rebuilt.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <new>
#include <optional>

#include "app/shell.h"
#include "commands/command_internal.h"
#include "commands/cp437_text.h"
#include "commands/import_entries.h"
#include "commands/output_sink.h"
#include "conference/work_file.h"
#include "formedit/form_engine.h"
#include "history/history.h"
#include "platform/process.h"
#include "recovery/recovery.h"
#include "toolkit/files.h"

namespace kv::commands {

namespace {

// A file of the command's own, removed when it is closed: records at their
// places (the new record of each conference an entry changed), and the
// problems found, so that neither is held in memory.
class ScratchFile {
 public:
  ScratchFile() : fd_(OpenScratchFile()) {}
  ~ScratchFile() {
    if (fd_ >= 0) close(fd_);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  bool ok() const { return fd_ >= 0 && !failed_; }
  bool WriteAt(int64_t at, const void* bytes, size_t n) {
    failed_ = failed_ || fd_ < 0 || pwrite(fd_, bytes, n, off_t(at)) != ssize_t(n);
    return !failed_;
  }
  bool ReadAt(int64_t at, void* bytes, size_t n) {
    failed_ = failed_ || fd_ < 0 || pread(fd_, bytes, n, off_t(at)) != ssize_t(n);
    return !failed_;
  }

 private:
  int fd_;
  bool failed_ = false;
};

// The problems of an import in the order of their lines, the reader's
// before the applier's on one line, as they are told: entries come in line
// order, so whatever lies before an entry's line is final when it comes and
// goes to the scratch file. Only a reader's last word on the whole input
// (on its first line) can come later; it is merged in when the problems
// are told.
class ProblemList {
 public:
  ProblemList(std::vector<Problem>& reader, std::vector<Problem>& applier)
      : reader_(reader), applier_(applier) {}

  // Everything before line goes to the scratch file.
  void Release(int line) {
    Batch batch = Take(line);
    for (const Tagged& t : batch) Spool(t);
  }
  size_t count() const { return spooled_ + reader_.size() + applier_.size(); }
  bool ok() const { return scratch_.ok() || spooled_ == 0; }

  // Tells every problem, then the closing line.
  void Tell(const std::string& input_name, const Output& output) {
    Batch last = Take(INT_MAX);
    size_t k = 0;
    auto tell = [&](const Tagged& t) {
      output.Err(input_name + ":" + std::to_string(t.line) + ": " + PrintableText(t.text));
    };
    auto before = [](const Tagged& a, const Tagged& b) {
      return a.line < b.line || (a.line == b.line && a.reader && !b.reader);
    };
    for (int64_t i = 0, at = 0; i < int64_t(spooled_); ++i) {
      Tagged t;
      int32_t head[3];
      if (!scratch_.ReadAt(at, head, sizeof head)) break;
      t.line = head[0];
      t.reader = head[1] != 0;
      t.text.resize(size_t(head[2]));
      if (!scratch_.ReadAt(at + int64_t(sizeof head), t.text.data(), t.text.size())) break;
      at += int64_t(sizeof head) + head[2];
      while (k < last.size() && before(last[k], t)) tell(last[k++]);
      tell(t);
    }
    while (k < last.size()) tell(last[k++]);
  }

 private:
  struct Tagged {
    int line = 0;
    bool reader = false;
    std::string text;
  };
  using Batch = std::vector<Tagged>;

  Batch Take(int line) {
    Batch batch;
    for (std::vector<Problem>* from : {&reader_, &applier_}) {
      auto keep = std::stable_partition(from->begin(), from->end(),
                                        [line](const Problem& p) { return p.line >= line; });
      for (auto it = keep; it != from->end(); ++it) {
        batch.push_back({it->line, from == &reader_, std::move(it->text)});
      }
      from->erase(keep, from->end());
    }
    std::stable_sort(batch.begin(), batch.end(),
                     [](const Tagged& a, const Tagged& b) { return a.line < b.line; });
    return batch;
  }

  void Spool(const Tagged& t) {
    const int32_t head[3] = {t.line, t.reader ? 1 : 0, int32_t(t.text.size())};
    scratch_.WriteAt(end_, head, sizeof head);
    scratch_.WriteAt(end_ + int64_t(sizeof head), t.text.data(), t.text.size());
    end_ += int64_t(sizeof head) + int64_t(t.text.size());
    ++spooled_;
  }

  std::vector<Problem>& reader_;
  std::vector<Problem>& applier_;
  ScratchFile scratch_;
  int64_t end_ = 0;
  size_t spooled_ = 0;
};

}  // namespace

bool ConferencePieces(ConferenceStream* file, int64_t count, const RecordReplacer& replace,
                      const std::function<void(std::string_view)>& visit, std::string* cause) {
  std::string piece;
  piece += char(kRecordSize & 0xFF);
  piece += char(kRecordSize >> 8);
  ConferenceRecord r;
  for (int64_t n = 0; n < count; ++n) {
    const ConferenceRecord* from = nullptr;
    if (file != nullptr && n < file->count()) from = file->Next();
    if (file != nullptr && n < file->count() && from == nullptr) {
      *cause = file->error();
      return false;
    }
    if (replace && !replace(n, from, r, cause)) return false;
    piece.append(reinterpret_cast<const char*>(from->bytes.data()), kRecordSize);
    if (piece.size() >= kCommandPiece) {
      visit(piece);
      piece.clear();
    }
  }
  if (file != nullptr) piece += file->tail();
  visit(piece);
  return true;
}

namespace {

// The text form beside the saved conference file, block by block, read
// back from it and put in place whole: a failure leaves the old text form
// as it was.
bool WriteTextForm(const std::string& conference, const std::string& path, int field_count,
                   std::string* cause) {
  ConferenceStream saved;
  if (!saved.Open(conference, cause)) return false;
  const int handle = FileCreateBeside(path);
  std::string chunk;
  for (const ConferenceRecord* r = saved.Next(); r != nullptr && !ErrorFlag(); r = saved.Next()) {
    AppendTextBlock(*r, field_count, chunk);
    if (chunk.size() >= kCommandPiece) {
      FileWriteString(handle, chunk);
      chunk.clear();
    }
  }
  if (!ErrorFlag() && !chunk.empty()) FileWriteString(handle, chunk);
  int e = ErrorNumber();
  if (handle >= 0 && (e != 0 || saved.failed())) FileDiscard(handle);
  if (saved.failed()) {
    *cause = saved.error();
    return false;
  }
  if (handle >= 0 && e == 0) {
    ReplaceNotes notes;
    FilePutInPlace(handle, &notes);
    e = ErrorNumber();
  }
  if (e != 0) *cause = ErrorMessageText(e);
  return e == 0;
}

// The work file is this run's (ours) from when it takes it until it is
// gone: a signal that ends the run meanwhile removes it, and no later.
void Own(bool& ours, const std::string& work) {
  ours = true;
  platform::SetWorkFileRemovedOnSignal(HostPathOf(work));
}
void Disown(bool& ours) {
  ours = false;
  platform::SetWorkFileRemovedOnSignal("");
}

// The replace under the lock; handle is the work file's while it is open,
// ours is set once this run may have made the work file.
int ReplaceUnderLock(const std::string& conference, const std::string& work,
                     const FileStamp& read_as, const ConferenceWriter& write, int field_count,
                     const Output& output, ReplaceOutcome& result, int& handle, bool& ours) {
  // The lock an editing session holds: the work file open for writing.
  if (FileExists(work)) {
    handle = FileOpen(work);
    if (ErrorFlag()) {
      // A running session's lock refuses it.
      result.refused = ErrorNumber() == 86;
      output.Err(Failure(conference, ErrorMessageText(ErrorNumber())));
      return 1;
    }
    // A work file no session holds may be the only copy of an editor's
    // unsaved changes: only one that holds no work is reused (equal to the
    // conference file, or no conference file at all, as a killed work copy).
    const WorkFileState state = SummariseWorkFile(work, conference).state;
    if (state != WorkFileState::kEqual && state != WorkFileState::kBroken) {
      result.refused = true;
      FileClose(handle);
      handle = -1;
      output.Err(Failure(work,
                         "holds an editing session's unsaved changes; resume or discard "
                         "them in the editor first"));
      return 1;
    }
    Own(ours, work);
    FileCreate(work);  // ours: the open above does not conflict with it
  } else {
    Own(ours, work);
    FileCreate(work);
    if (!ErrorFlag()) handle = FileOpen(work);
  }
  if (ErrorFlag()) {
    const int e = ErrorNumber();
    // Only a work file this import made is removed.
    if (handle >= 0) {
      FileClose(handle);
      handle = -1;
      FileDelete(work);
    }
    Disown(ours);
    result.refused = e == 86;
    output.Err(Failure(conference, ErrorMessageText(e)));
    return 1;
  }
  // Held now: a run that saved or imported between the read and the lock
  // would lose its changes to this import's older copy.
  if (StampOf(conference) != read_as) {
    FileClose(handle);
    handle = -1;
    DeleteWorkFile(work);
    Disown(ours);
    output.Err(Failure(conference,
                       "was changed by another run while the import was being checked; nothing "
                       "was changed (run the import again)"));
    return 1;
  }
  // Under the lock, the copies a killed run left beside the files go, as a
  // session's start removes them.
  std::string no_text_form;
  for (const std::string& gone :
       RemoveStaleHiddenCopies(conference, work, TextFilePath(conference, &no_text_form))) {
    output.Err("kedravon: " + RemovedCopyLine(gone));
  }
  bool failed_keeping = false;
  std::vector<std::string> pruned;
  // The replacement is a new file: other hard links keep the old one (the
  // versions kept beside it are no one else's links).
  const long links = HardLinksOf(conference) - history::VersionLinksOf(conference);
  // The version replaced is kept beside it, as a save keeps it.
  std::optional<history::VersionKeeper> keeper;
  ReplaceNotes notes;
  int e = 0;
  bool written = true;
  std::string write_cause;
  try {
    FileSeek(handle, 0);
    if (!ErrorFlag()) {
      written = write(
          [handle](std::string_view piece) {
            if (!ErrorFlag()) FileWriteString(handle, piece);
          },
          &write_cause);
    }
    std::string buffer(8192, '\0');
    int stage = 0;
    if (!ErrorFlag() && written) {
      keeper.emplace(conference, work);
      keeper->Replace(buffer, stage, &notes);
      failed_keeping = ErrorFlag() && keeper->failed_keeping();
      if (ErrorFlag()) {
        keeper->Abandon(notes);
      } else {
        pruned = keeper->Prune();
      }
      result.kept = keeper->kept();
      if (!keeper->note().empty()) output.Err(keeper->note());
    }
    e = ErrorNumber();
    FileClose(handle);
    handle = -1;
    DeleteWorkFile(work);
    Disown(ours);
  } catch (const std::bad_alloc&) {
    // Memory ran out on the way: the work file goes all the same (one left
    // behind would pass for a session's unsaved changes). Once the new file
    // is in place the replace is done; before, it is not.
    if (!notes.renamed) {
      if (keeper) keeper->Abandon(notes);
      if (e == 0) e = 7;
    }
    if (handle >= 0) FileClose(handle);
    handle = -1;
    DeleteWorkFile(work);
    Disown(ours);
  }
  if (e == 0 && !written) {
    output.Err(Failure(conference, write_cause));
    return 1;
  }
  if (e != 0) {
    output.Err(Failure(conference, failed_keeping ? "the previous version could not be kept (" +
                                                        ErrorMessageText(e) + "); not changed"
                                                  : ErrorMessageText(e)));
    return 1;
  }
  result.replaced = true;
  for (const std::string& line : pruned) output.Err(line);
  if (links > 1) output.Err("kedravon: " + OtherHardLinksLine(conference, links));
  std::string why;
  const std::string text_path = TextFilePath(conference, &why);
  if (text_path.empty()) {
    output.Err("kedravon: no text form written for " + conference + ": " + why);
    return 0;
  }
  for (const std::string& gone : RemoveStaleHiddenCopies(text_path, text_path))
    output.Err("kedravon: " + RemovedCopyLine(gone));
  if (!WriteTextForm(conference, text_path, field_count, &why)) {
    output.Err("kedravon: " + conference + " was saved; its text form " + text_path +
               " was not written: " + why);
    return 1;
  }
  return 0;
}

}  // namespace

int ReplaceConferenceFile(const std::string& conference, const FileStamp& read_as,
                          const ConferenceWriter& write, int field_count, const Output& output,
                          ReplaceOutcome* outcome) {
  ReplaceOutcome own;
  ReplaceOutcome& result = outcome != nullptr ? *outcome : own;
  result = ReplaceOutcome{};
  const RunPaths paths = PathsForConferenceFile(conference);
  if (!paths.valid) {
    output.Err(Failure(conference, "no work file name can be formed beside it"));
    result.refused = true;
    return 1;
  }
  int handle = -1;
  bool ours = false;
  // The work file this run made is removed by a signal that ends it, until
  // it is gone (or left as a session's).
  struct Disarm {
    ~Disarm() { platform::SetWorkFileRemovedOnSignal(""); }
  } disarm;
  try {
    return ReplaceUnderLock(conference, paths.work_file, read_as, write, field_count, output,
                            result, handle, ours);
  } catch (const std::bad_alloc&) {
    // Memory ran out while the work file was being made: it goes (one left
    // behind would pass for a session's unsaved changes), and the command
    // fails.
    if (handle >= 0) FileClose(handle);
    if (ours) DeleteWorkFile(paths.work_file);
    throw;
  }
}

// Entries are read as the input is, and each one applied to its
// conference as read from the file; the new records go to a scratch file.
// Only when no entry has a problem is the new file written, a piece at a
// time, from the conference file and the scratch file.
int ImportCommand(const Options& o, const Output& output) {
  const std::string& input_name = o.files[0];
  const std::string& conference = o.files[1];
  if (history::IsVersionName(conference)) {
    output.Err(history::RefuseVersionLine(conference));
    return 1;
  }
  OutputSink out(output);
  if (!out.Open({{conference}, {input_name, o.form_file}})) return 2;
  // The file replaced is a file: a FIFO or a device is never read (nor
  // waited on) as one, nor replaced by one.
  if (IsOtherThanFile(conference)) {
    output.Err(Failure(conference, kNotRegularFile));
    return 2;
  }
  InputFile input_file;
  std::string cause;
  if (!input_file.Open(input_name, &cause)) {
    output.Err(Failure(input_name, cause));
    return 2;
  }
  // Taken before the read: any change after it is seen under the lock.
  const FileStamp read_as = StampOf(conference);
  const bool exists = FileExists(conference);
  if (!exists && (IsDirectory(conference) || IsBrokenLink(conference))) {
    output.Err(Failure(conference, IsBrokenLink(conference) ? kBrokenLink : kIsDirectory));
    return 2;
  }
  ConferenceStream file;
  ConferenceStream* const from = exists || !o.create ? &file : nullptr;
  if (from != nullptr && !OpenConferenceOrReport(conference, file, output)) return 2;
  // The form's tables, sized by its field count as the editor sizes them.
  const int form_fields = std::max(CountFormFields(o.form_file), 0);
  FieldDefs defs(size_t(form_fields) + 1);
  FieldText form_text(form_fields);
  ReadFormDefinition(o.form_file, 0, defs, form_text);
  if (ErrorFlag() || defs.size() < 32) {
    output.Err(Failure(o.form_file, ErrorFlag() ? ErrorMessageText(ErrorNumber())
                                                : "the form has too few fields"));
    return 2;
  }
  const int field_count = int(defs.size()) - 1;
  const Format format = o.format == "csv"    ? Format::kCsv
                        : o.format == "text" ? Format::kText
                                             : Format::kJson;

  ScratchFile scratch;
  std::vector<bool> changed(size_t(from != nullptr ? from->count() : 0), false);
  bool any_change = false;
  ImportRecords records;
  records.count = from != nullptr ? from->count() : 0;
  records.tail_size = from != nullptr ? from->tail().size() : 0;
  records.read = [from](int64_t n, ConferenceRecord& r) { return from->ReadRecord(n, r); };
  records.changed = [&](int64_t n, const ConferenceRecord& r, bool added) {
    if (added) changed.push_back(false);
    changed[size_t(n)] = true;
    any_change = true;
    scratch.WriteAt(n * kRecordSize, r.bytes.data(), kRecordSize);
  };
  ImportApplier applier(std::move(records), defs, format);
  std::vector<Problem> problems;
  ProblemList list(problems, applier.problems());
  const EntrySink sink = [&](Entry&& e) {
    list.Release(e.line);
    applier.Apply(std::move(e));
  };
  // A reader's problems come in line order: when many came without an
  // entry, those before the last one are final.
  const PieceSource pieces = [&](const PieceVisitor& visit) {
    return input_file.ForEachPiece([&](std::string_view piece) {
      if (problems.size() > 1024) list.Release(problems.back().line);
      visit(piece);
    });
  };
  bool read = true;
  if (format == Format::kJson) {
    // What is no plain export is read whole, for the whole-text reader's
    // account of its faults.
    const auto whole_text = [&] {
      std::string input;
      if (!input_file.ReadWhole(input, kJsonPadding)) {
        cause = input_file.error();
        read = false;
        return false;
      }
      return ReadJsonEntries(input, sink, problems);
    };
    if (!ReadJsonEntries(pieces, sink, problems, whole_text) && !input_file.error().empty()) {
      cause = input_file.error();
      read = false;
    }
  } else if (format == Format::kCsv) {
    read = ReadCsvEntries(pieces, sink, problems) || input_file.error().empty();
  } else {
    read = ReadTextEntries(pieces, field_count, sink, problems) || input_file.error().empty();
  }
  if (!read) {
    output.Err(Failure(input_name, cause.empty() ? input_file.error() : cause));
    return 2;
  }
  if (applier.read_failed()) {
    output.Err(Failure(conference, file.error()));
    return 2;
  }
  if (!scratch.ok() || !list.ok()) {
    output.Err(Failure(conference, "not changed: the import's scratch file could not be written"));
    return 2;
  }
  if (list.count() > 0) {
    const long count = long(list.count());
    list.Tell(input_name, output);
    output.Err(Failure(
        conference, "not changed: " + Plural(count, "problem", "problems") + " in " + input_name));
    return 1;
  }

  if (!exists && changed.empty()) {
    output.Err(Failure(conference, "no conferences to create"));
    return 1;
  }
  if (o.dry_run) {
    ChangeWriter writer(false, out);
    ConferenceRecord before, after;
    for (int64_t n = 0; n < int64_t(changed.size()) && !out.failed(); ++n) {
      if (!changed[size_t(n)]) continue;
      const bool old = from != nullptr && n < from->count();
      if ((old && !from->ReadRecord(n, before)) ||
          !scratch.ReadAt(n * kRecordSize, after.bytes.data(), kRecordSize)) {
        output.Err(Failure(conference, old && from->failed()
                                           ? from->error()
                                           : "the import's scratch file could not be read"));
        return 2;
      }
      ConferenceChanges(n, old ? &before : nullptr, &after, "", "added", writer);
    }
    writer.Finish();
    return out.Finish() ? 0 : 2;
  }
  if (!any_change && exists) return out.Finish() ? 0 : 2;
  // A conference file named through a link is the file the link names: its
  // lock, its work file and its text form are the ones beside that file. A
  // session started through the link holds the work file beside the link.
  if (HeldThroughLinkOrReport(conference, output)) return 1;
  ReplaceOutcome outcome;
  const int status = ReplaceConferenceFile(
      ConferenceFileOf(conference), read_as,
      [&](const std::function<void(std::string_view)>& visit, std::string* why) {
        // The conferences the import changed come from the scratch file.
        const RecordReplacer changed_ones = [&](int64_t n, const ConferenceRecord*& record,
                                                ConferenceRecord& r, std::string* cause) {
          if (!changed[size_t(n)]) return true;
          if (!scratch.ReadAt(n * kRecordSize, r.bytes.data(), kRecordSize)) {
            *cause = "the import's scratch file could not be read";
            return false;
          }
          record = &r;
          return true;
        };
        return ConferencePieces(from, int64_t(changed.size()), changed_ones, visit, why);
      },
      field_count, output, &outcome);
  if (!outcome.kept.empty()) {
    output.Err("kedravon: " + conference + " imported, " +
               Plural(long(changed.size()), "conference", "conferences") +
               history::KeptClause(outcome.kept));
  }
  return out.Finish() ? status : 2;
}

}  // namespace kv::commands
