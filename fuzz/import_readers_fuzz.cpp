// The import readers on any input: the first byte picks JSON or CSV, the
// rest is the file. Every entry read is applied to a small conference file
// with the form's checks, as an import does before it writes anything.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/import_entries.h"
#include "formedit/form_engine.h"
#include "sample/sample.h"

namespace {

const kv::FieldDefs& Defs() {
  static const kv::FieldDefs defs = [] {
    const int n = std::max(kv::CountFormFields(KV_FORM_FILE), 0);
    kv::FieldDefs d(size_t(n) + 1);
    kv::FieldText text(n);
    kv::ReadFormDefinition(KV_FORM_FILE, 0, d, text);
    return d;
  }();
  return defs;
}

const kv::commands::ConferenceData& Sample() {
  static const kv::commands::ConferenceData data = [] {
    kv::commands::ConferenceData d;
    std::string error;
    kv::commands::ParseConferenceData(kv::sample::MakeConferenceFile({6, 10}), d, &error);
    return d;
  }();
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  kv::commands::ConferenceData conferences = Sample();
  const bool csv = (data[0] & 1) != 0;
  kv::commands::ImportApplier applier(
      kv::commands::RecordsOf(conferences), Defs(),
      csv ? kv::commands::Format::kCsv : kv::commands::Format::kJson);
  std::vector<kv::commands::Problem> problems;
  const kv::commands::EntrySink sink = [&](kv::commands::Entry&& e) {
    applier.Apply(std::move(e));
  };
  if (csv) {
    kv::commands::ReadCsvEntries(input, sink, problems);
  } else {
    kv::commands::ReadJsonEntries(input, sink, problems);
  }
  return 0;
}
