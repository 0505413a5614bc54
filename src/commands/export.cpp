// export: every conference in file order as JSON, CSV or the text form.
#include <string>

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

// One warning per text value the text form cannot carry: the characters
// it shows of the value hold a line end.
void WarnOfLineEnds(const ConferenceData& data, int field_count, const Output& output) {
  for (size_t i = 0; i < data.records.size(); ++i) {
    const ConferenceRecord& r = data.records[i];
    for (const FieldInfo& f : Fields()) {
      const bool name = f.slot.kind == RecordFieldKind::kName;
      if ((!name && f.slot.kind != RecordFieldKind::kFixedText) || f.slot.text_item > field_count)
        continue;
      const std::string_view shown(reinterpret_cast<const char*>(r.bytes.data()) + f.slot.offset,
                                   size_t(name ? 13 : f.slot.shown));
      if (shown.find_first_of("\r\n") == std::string_view::npos) continue;
      output.Err("kedravon: warning: " + ConferenceTitle(int64_t(i), r) + ", " + f.key + ": " +
                 std::string(kLineEndCause));
    }
  }
}

}  // namespace

std::string ExportJson(const ConferenceData& data) {
  std::string out;
  out.reserve(data.records.size() * 1100 + 200);
  out +=
      "{\n  \"format\": \"kedravon-conferences\",\n  \"version\": 1,\n  \"record_size\": 548,\n"
      "  \"conferences\": [";
  const auto fields = Fields();
  for (size_t i = 0; i < data.records.size(); ++i) {
    out += i == 0 ? "\n    {\n      \"number\": " : ",\n    {\n      \"number\": ";
    out += std::to_string(i);
    for (const FieldInfo& f : fields) {
      out += ",\n      \"";
      out += f.key;
      out += "\": ";
      AppendJsonValue(out, data.records[i], f);
    }
    out += "\n    }";
  }
  out += data.records.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

std::string ExportCsv(const ConferenceData& data) {
  std::string out = std::string(kNumberKey);
  const auto fields = Fields();
  for (const FieldInfo& f : fields) out += "," + f.key;
  out += "\r\n";
  for (size_t i = 0; i < data.records.size(); ++i) {
    out += std::to_string(i);
    for (const FieldInfo& f : fields) {
      out += ',';
      AppendCsvCell(out, data.records[i], f);
    }
    out += "\r\n";
  }
  return out;
}

std::string ExportText(const ConferenceData& data, int field_count) {
  std::string out;
  for (const ConferenceRecord& r : data.records) out += TextBlock(r, field_count);
  return out;
}

int ExportCommand(const Options& o, const Output& output) {
  const std::string& name = o.files[0];
  OutputSink sink(output, o.output_file);
  if (!sink.Open({{name}, {}})) return 2;
  ConferenceData data;
  if (!ReadConferenceOrReport(name, data, output)) return 2;
  std::string text;
  if (o.format == "json") {
    text = ExportJson(data);
  } else if (o.format == "csv") {
    text = ExportCsv(data);
  } else {
    const int field_count = CountFormFields(o.form_file);
    if (field_count < 1) {
      output.Err(Failure(o.form_file, "no form definition to count the text form's lines by"));
      return 2;
    }
    WarnOfLineEnds(data, field_count, output);
    text = ExportText(data, field_count);
  }
  sink.Write(text);
  return sink.Finish() ? 0 : 2;
}

}  // namespace kv::commands
