// import: read the entries, check every changed value, then put the new
// conference file in place as a save does: under the session's lock,
// through a new file beside it, with the text form rebuilt.
#include <algorithm>

#include "app/shell.h"
#include "commands/command_internal.h"
#include "commands/cp437_text.h"
#include "commands/import_entries.h"
#include "commands/output_sink.h"
#include "conference/work_file.h"
#include "formedit/form_engine.h"
#include "recovery/recovery.h"
#include "toolkit/files.h"

namespace kv::commands {

namespace {

// The text form beside the saved conference file, block by block, put in
// place whole: a failure leaves the old text form as it was.
bool WriteTextForm(const ConferenceData& data, const std::string& path, int field_count,
                   std::string* cause) {
  const int handle = FileReplaceOpen(path);
  std::string chunk;
  for (size_t i = 0; !ErrorFlag() && i < data.records.size(); ++i) {
    AppendTextBlock(data.records[i], field_count, chunk);
    if (chunk.size() >= 65536 || i + 1 == data.records.size()) {
      FileWriteString(handle, chunk);
      chunk.clear();
    }
  }
  int e = ErrorNumber();
  if (handle >= 0 && e != 0) FileReplaceAbandon(handle);
  if (handle >= 0 && e == 0) {
    ReplaceNotes notes;
    FileReplaceCommit(handle, &notes);
    e = ErrorNumber();
  }
  if (e != 0) *cause = ErrorMessageText(e);
  return e == 0;
}

// Puts bytes in place of the conference file. Status 0, or 1 with the
// lines said.
int ReplaceConferenceFile(const std::string& conference, const std::string& bytes,
                          const ConferenceData& data, int field_count, const Output& output) {
  const RunPaths paths = PathsForConferenceFile(conference);
  if (!paths.valid) {
    output.Err(Failure(conference, "no work file name can be formed beside it"));
    return 1;
  }
  const std::string& work = paths.work_file;
  // New files that ended runs left beside the conference file go, as at
  // the editor's start.
  for (const std::string& gone : RemoveStaleHiddenCopies(conference, work))
    output.Err("kedravon: " + RemovedCopyLine(gone));
  // The lock an editing session holds: the work file open for writing.
  int handle = -1;
  if (FileExists(work)) {
    handle = FileOpen(work);
    if (ErrorFlag()) {
      output.Err(Failure(conference, ErrorMessageText(ErrorNumber())));
      return 1;
    }
    // A work file no session holds may be the only copy of an editor's
    // unsaved changes: only one that holds no work is reused (equal to the
    // conference file, or no conference file at all, as a killed work copy).
    const WorkFileState state = SummariseWorkFile(work, conference).state;
    if (state != WorkFileState::kEqual && state != WorkFileState::kBroken) {
      FileClose(handle);
      output.Err(Failure(work,
                         "holds an editing session's unsaved changes; resume or discard "
                         "them in the editor first"));
      return 1;
    }
    FileCreate(work);  // ours: the open above does not conflict with it
  } else {
    FileCreate(work);
    if (!ErrorFlag()) handle = FileOpen(work);
  }
  if (ErrorFlag()) {
    const int e = ErrorNumber();
    // Only a work file this import made is removed.
    if (handle >= 0) {
      FileClose(handle);
      FileDelete(work);
    }
    output.Err(Failure(conference, ErrorMessageText(e)));
    return 1;
  }
  FileSeek(handle, 0);
  if (!ErrorFlag()) FileWriteString(handle, bytes);
  std::string buffer(8192, '\0');
  int stage = 0;
  // The replacement is a new file: other hard links keep the old one.
  const long links = HardLinksOf(conference);
  if (!ErrorFlag()) FileReplace(work, conference, buffer, stage);
  const int e = ErrorNumber();
  FileClose(handle);
  DeleteWorkFile(work);
  if (e != 0) {
    output.Err(Failure(conference, ErrorMessageText(e)));
    return 1;
  }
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

int ImportCommand(const Options& o, const Output& output) {
  const std::string& input_name = o.files[0];
  const std::string& conference = o.files[1];
  OutputSink out(output);
  if (!out.Open({{conference}, {input_name}})) return 2;
  std::string input, cause;
  if (!ReadWholeFile(input_name, input, &cause, kJsonPadding)) {
    output.Err(Failure(input_name, cause));
    return 2;
  }
  ConferenceData data;
  const bool exists = FileExists(conference);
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
  ImportApplier applier(data, defs, format);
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
  const int status =
      ReplaceConferenceFile(conference, ConferenceBytes(data), data, field_count, output);
  return out.Finish() ? status : 2;
}

}  // namespace kv::commands
