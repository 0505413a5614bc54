// export: every conference in file order as JSON, CSV or the text form.
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "app/shell.h"
#include "commands/command_internal.h"
#include "commands/cp437_text.h"
#include "commands/output_sink.h"
#include "formedit/form_engine.h"
#include "toolkit/files.h"

namespace kv::commands {

namespace {

void AppendCsvCell(std::string& out, const ConferenceRecord& r, const FieldInfo& f) {
  if (f.slot.kind != RecordFieldKind::kName && f.slot.kind != RecordFieldKind::kFixedText) {
    AppendCsvValue(out, r, f);
    return;
  }
  // Texts are always quoted: blanks and control bytes stay as they are.
  thread_local std::string text;
  text.clear();
  AppendCsvValue(text, r, f);
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendJsonConference(std::string& out, int64_t number, const ConferenceRecord& r,
                          std::span<const FieldInfo> fields) {
  out += number == 0 ? "\n    {\n      \"number\": " : ",\n    {\n      \"number\": ";
  out += std::to_string(number);
  // Each field's line up to its value, made once.
  static const std::vector<std::string> kHeads = [&] {
    std::vector<std::string> heads;
    for (const FieldInfo& f : fields) heads.push_back(",\n      \"" + f.key + "\": ");
    return heads;
  }();
  for (size_t k = 0; k < fields.size(); ++k) {
    out += kHeads[k];
    AppendJsonValue(out, r, fields[k]);
  }
  out += "\n    }";
}

void AppendCsvRow(std::string& out, int64_t number, const ConferenceRecord& r,
                  std::span<const FieldInfo> fields) {
  out += std::to_string(number);
  for (const FieldInfo& f : fields) {
    out += ',';
    AppendCsvCell(out, r, f);
  }
  out += "\r\n";
}

// One warning per text value the text form cannot carry: the characters
// it shows of the value hold a line end.
void WarnOfLineEnds(int64_t number, const ConferenceRecord& r, int field_count,
                    const Output& output) {
  // Most records hold no line end at all.
  const void* bytes = r.bytes.data();
  if (std::memchr(bytes, '\r', kRecordSize) == nullptr &&
      std::memchr(bytes, '\n', kRecordSize) == nullptr)
    return;
  for (const FieldInfo& f : Fields()) {
    const bool name = f.slot.kind == RecordFieldKind::kName;
    if ((!name && f.slot.kind != RecordFieldKind::kFixedText) || f.slot.text_item > field_count)
      continue;
    const std::string_view shown(reinterpret_cast<const char*>(r.bytes.data()) + f.slot.offset,
                                 size_t(name ? 13 : f.slot.shown));
    if (shown.find_first_of("\r\n") == std::string_view::npos) continue;
    output.Err("kedravon: warning: " + ConferenceTitle(number, r) + ", " + f.key + ": " +
               std::string(kLineEndCause));
  }
}

// The text form's first line is the first conference's name, trimmed; one
// that begins with the three bytes of a UTF-8 byte order mark reads back as
// a file some editor marked, which the import refuses.
void WarnOfMark(const ConferenceRecord& r, std::string_view first_block, const Output& output) {
  if (first_block.rfind(kUtf8Mark, 0) != 0) return;
  output.Err("kedravon: warning: " + ConferenceTitle(0, r) + ", " + Fields()[0].key + ": " +
             std::string(kMarkCause));
}

}  // namespace

// The conferences are read and their text written a piece at a time.
int ExportCommand(const Options& o, const Output& output) {
  const std::string& name = o.files[0];
  OutputSink sink(output, o.output_file);
  Guarded guarded{{name}, {}};
  // The text form is counted by the form definition, which is read too.
  if (o.format == "text") guarded.inputs.push_back(o.form_file);
  if (!sink.Open(guarded)) return 2;
  ConferenceStream stream;
  if (!OpenConferenceOrReport(name, stream, output)) return 2;
  int field_count = 0;
  if (o.format == "text") {
    field_count = CountFormFields(o.form_file);
    if (field_count < 1) {
      output.Err(Failure(o.form_file, "no form definition to count the text form's lines by"));
      return 2;
    }
  }
  const auto fields = Fields();
  std::string piece;
  piece.reserve(kCommandPiece + 4096);
  if (o.format == "json") {
    piece +=
        "{\n  \"format\": \"kedravon-conferences\",\n  \"version\": 1,\n  \"record_size\": "
        "548,\n  \"conferences\": [";
  } else if (o.format == "csv") {
    piece += kNumberKey;
    for (const FieldInfo& f : fields) {
      piece += ',';
      piece += f.key;
    }
    piece += "\r\n";
  }
  int64_t number = 0;
  for (const ConferenceRecord* r = stream.Next(); r != nullptr; r = stream.Next(), ++number) {
    if (o.format == "json") {
      AppendJsonConference(piece, number, *r, fields);
    } else if (o.format == "csv") {
      AppendCsvRow(piece, number, *r, fields);
    } else {
      WarnOfLineEnds(number, *r, field_count, output);
      AppendTextBlock(*r, field_count, piece);
      if (number == 0) WarnOfMark(*r, piece, output);
    }
    if (sink.failed()) break;
    if (piece.size() >= kCommandPiece) {
      sink.Write(piece);
      piece.clear();
    }
  }
  if (!StreamReadOrReport(name, stream, output)) return 2;
  if (o.format == "json") piece += number == 0 ? "]\n}\n" : "\n  ]\n}\n";
  sink.Write(piece);
  return sink.Finish() ? 0 : 2;
}

}  // namespace kv::commands
