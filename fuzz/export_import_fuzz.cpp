// A conference file of any content through the commands: its export in
// each format imported again onto it changes nothing and reports nothing
// (the text form where it can carry the values: no text holding a line
// end); its diff with itself is empty; every output is UTF-8, and valid
// JSON where it is JSON (export, diff --json and check --json, against
// itself and against a sample board).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/conference_data.h"
#include "commands/field_table.h"
#include "conference/record.h"
#include "support/command_checks.h"

namespace {

using kv::fuzz::CommandRun;
using kv::fuzz::kBoardFile;
using kv::fuzz::kImportFile;
using kv::fuzz::kOtherBoardFile;
using kv::fuzz::Require;
using kv::fuzz::RunCommandLine;
using kv::fuzz::ValidJson;
using kv::fuzz::ValidUtf8;

// Each record costs a few export and import lines; more records only
// repeat them.
constexpr size_t kMaxRecords = 16;

// True when no text of the file holds a line-end byte and its first line
// does not begin as a UTF-8 byte order mark (the export warns of both).
bool TextFormCarries(std::string_view bytes) {
  kv::commands::ConferenceData data;
  std::string error;
  if (!kv::commands::ParseConferenceData(bytes, data, &error)) return false;
  if (!data.records.empty() && kv::TextBlock(data.records[0], 31).rfind("\xEF\xBB\xBF", 0) == 0)
    return false;
  for (const kv::ConferenceRecord& r : data.records) {
    for (const kv::commands::FieldInfo& f : kv::commands::Fields()) {
      if (f.slot.kind != kv::RecordFieldKind::kName &&
          f.slot.kind != kv::RecordFieldKind::kFixedText)
        continue;
      for (int i = 0; i < f.slot.width; ++i) {
        const uint8_t b = r.bytes[size_t(f.slot.offset + i)];
        if (b == '\r' || b == '\n') return false;
      }
    }
  }
  return true;
}

void RoundTrip(std::string_view format) {
  const CommandRun exported = RunCommandLine({"export", "--format", format, kBoardFile});
  Require(exported.status == 0, "a conference file exports", &exported);
  Require(format == "json" ? ValidJson(exported.out) : format == "text" || ValidUtf8(exported.out),
          "an export is UTF-8, and valid JSON as JSON", &exported);
  kv::fuzz::PutFile(kImportFile, exported.out);
  const CommandRun back =
      RunCommandLine({"import", "--format", format, "--dry-run", kImportFile, kBoardFile});
  Require(back.status == 0 && back.out.empty() && back.err.empty(),
          "an export imported onto its own file changes nothing and reports nothing", &back);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kv::fuzz::UseCommandFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2 + (kMaxRecords + 1) * kv::kRecordSize) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kv::fuzz::PutFile(kBoardFile, bytes);
  kv::fuzz::PutFile(kOtherBoardFile, kv::fuzz::SampleBoard());
  // Every command gives UTF-8 for any file, a conference file or not.
  for (const auto& run : {RunCommandLine({"check", kBoardFile}),
                          RunCommandLine({"diff", kOtherBoardFile, kBoardFile})}) {
    Require(ValidUtf8(run.out) && ValidUtf8(run.err), "a command writes UTF-8", &run);
  }
  const CommandRun check = RunCommandLine({"check", "--json", kBoardFile});
  Require(ValidUtf8(check.err), "check writes UTF-8", &check);
  if (check.status == 2) return 0;  // not a conference file
  Require(ValidJson(check.out), "check --json writes JSON", &check);
  const CommandRun diff = RunCommandLine({"diff", "--json", kOtherBoardFile, kBoardFile});
  Require(ValidJson(diff.out) && ValidUtf8(diff.err), "diff --json writes JSON", &diff);
  for (const auto& self : {RunCommandLine({"diff", kBoardFile, kBoardFile}),
                           RunCommandLine({"diff", "--json", kBoardFile, kBoardFile})}) {
    Require(self.status == 0 && (self.out.empty() || self.out == "[]\n") && self.err.empty(),
            "a file's diff with itself is empty", &self);
  }
  RoundTrip("json");
  RoundTrip("csv");
  if (TextFormCarries(bytes)) RoundTrip("text");
  return 0;
}
