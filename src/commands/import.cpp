// import: read the entries, check every changed value, then put the new
// conference file in place as a save does: under the session's lock,
// through a new file beside it, with the text form rebuilt.
#include <algorithm>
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
#include "recovery/recovery.h"
#include "toolkit/files.h"

namespace kv::commands {

namespace {

// The text form beside the saved conference file, block by block, put in
// place whole: a failure leaves the old text form as it was.
bool WriteTextForm(const ConferenceData& data, const std::string& path, int field_count,
                   std::string* cause) {
  const int handle = FileCreateBeside(path);
  std::string chunk;
  for (size_t i = 0; !ErrorFlag() && i < data.records.size(); ++i) {
    AppendTextBlock(data.records[i], field_count, chunk);
    if (chunk.size() >= 65536 || i + 1 == data.records.size()) {
      FileWriteString(handle, chunk);
      chunk.clear();
    }
  }
  int e = ErrorNumber();
  if (handle >= 0 && e != 0) FileDiscard(handle);
  if (handle >= 0 && e == 0) {
    ReplaceNotes notes;
    FilePutInPlace(handle, &notes);
    e = ErrorNumber();
  }
  if (e != 0) *cause = ErrorMessageText(e);
  return e == 0;
}

// The replace under the lock; handle is the work file's while it is open,
// ours is set once this run may have made the work file.
int ReplaceUnderLock(const std::string& conference, const std::string& work,
                     const FileStamp& read_as, const std::string& bytes, const ConferenceData& data,
                     int field_count, const Output& output, ReplaceOutcome& result, int& handle,
                     bool& ours) {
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
    ours = true;
    FileCreate(work);  // ours: the open above does not conflict with it
  } else {
    ours = true;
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
    ours = false;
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
    ours = false;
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
  try {
    FileSeek(handle, 0);
    if (!ErrorFlag()) FileWriteString(handle, bytes);
    std::string buffer(8192, '\0');
    int stage = 0;
    if (!ErrorFlag()) {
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
    ours = false;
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
    ours = false;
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
  if (!WriteTextForm(data, text_path, field_count, &why)) {
    output.Err("kedravon: " + conference + " was saved; its text form " + text_path +
               " was not written: " + why);
    return 1;
  }
  return 0;
}

}  // namespace

int ReplaceConferenceFile(const std::string& conference, const FileStamp& read_as,
                          const std::string& bytes, const ConferenceData& data, int field_count,
                          const Output& output, ReplaceOutcome* outcome) {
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
  try {
    return ReplaceUnderLock(conference, paths.work_file, read_as, bytes, data, field_count, output,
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

int ImportCommand(const Options& o, const Output& output) {
  const std::string& input_name = o.files[0];
  const std::string& conference = o.files[1];
  if (history::IsVersionName(conference)) {
    output.Err(history::RefuseVersionLine(conference));
    return 1;
  }
  OutputSink out(output);
  if (!out.Open({{conference}, {input_name, o.form_file}})) return 2;
  std::string input, cause;
  if (!ReadWholeFile(input_name, input, &cause, kJsonPadding)) {
    output.Err(Failure(input_name, cause));
    return 2;
  }
  ConferenceData data;
  // Taken before the read: any change after it is seen under the lock.
  const FileStamp read_as = StampOf(conference);
  const bool exists = FileExists(conference);
  if (!exists && (IsDirectory(conference) || IsBrokenLink(conference))) {
    output.Err(Failure(conference, IsBrokenLink(conference) ? kBrokenLink : kIsDirectory));
    return 2;
  }
  if (!exists && o.create) {
    data = ConferenceData{};
  } else if (!ReadConferenceOrReport(conference, data, output)) {
    return 2;
  }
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

  const ConferenceData before = data;
  const Format format = o.format == "csv"    ? Format::kCsv
                        : o.format == "text" ? Format::kText
                                             : Format::kJson;
  ImportApplier applier(RecordsOf(data), defs, format);
  std::vector<Problem> problems;
  const EntrySink sink = [&](Entry&& e) { applier.Apply(std::move(e)); };
  if (format == Format::kJson) {
    ReadJsonEntries(input, sink, problems);
  } else if (format == Format::kCsv) {
    ReadCsvEntries(input, sink, problems);
  } else {
    ReadTextEntries(input, field_count, sink, problems);
  }
  problems.insert(problems.end(), applier.problems().begin(), applier.problems().end());
  if (!problems.empty()) {
    std::stable_sort(problems.begin(), problems.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
    for (const Problem& p : problems)
      output.Err(input_name + ":" + std::to_string(p.line) + ": " + PrintableText(p.text));
    output.Err(
        Failure(conference, "not changed: " + Plural(long(problems.size()), "problem", "problems") +
                                " in " + input_name));
    return 1;
  }

  if (!exists && data.records.empty()) {
    output.Err(Failure(conference, "no conferences to create"));
    return 1;
  }
  const std::vector<Change> changes = Differences(before, data, "", "added");
  if (o.dry_run) {
    out.Write(ChangeLines(changes));
    return out.Finish() ? 0 : 2;
  }
  if (changes.empty() && exists) return out.Finish() ? 0 : 2;
  // A conference file named through a link is the file the link names: its
  // lock, its work file and its text form are the ones beside that file. A
  // session started through the link holds the work file beside the link.
  const std::string linked = LinkTarget(conference);
  if (!linked.empty()) {
    const RunPaths link_paths = PathsForConferenceFile(conference);
    if (link_paths.valid && FileHeldByOther(link_paths.work_file)) {
      output.Err(Failure(conference, ErrorMessageText(86)));
      return 1;
    }
  }
  ReplaceOutcome outcome;
  const int status =
      ReplaceConferenceFile(linked.empty() ? conference : linked, read_as, ConferenceBytes(data),
                            data, field_count, output, &outcome);
  if (!outcome.kept.empty()) {
    output.Err("kedravon: " + conference + " imported, " +
               Plural(long(data.records.size()), "conference", "conferences") +
               history::KeptClause(outcome.kept));
  }
  return out.Finish() ? status : 2;
}

}  // namespace kv::commands
