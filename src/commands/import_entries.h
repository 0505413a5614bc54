// What an import file says: one entry per conference, naming it by number
// and giving some of its fields. The readers of the three formats turn a
// file into entries; the applier checks them against the conference file.
#ifndef KV_COMMANDS_IMPORT_ENTRIES_H_
#define KV_COMMANDS_IMPORT_ENTRIES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/conference_data.h"
#include "commands/field_table.h"
#include "formedit/form_tables.h"

namespace kv::commands {

enum class Format { kJson, kCsv, kText };

struct GivenValue {
  enum Type { kBool, kInt, kText, kOther };
  const FieldInfo* field = nullptr;
  Type type = kOther;
  bool b = false;
  int64_t i = 0;
  std::string text;  // kText: UTF-8; kOther: what was given, for the message
  int line = 0;      // where it was given (0: the entry's line)
};

struct Entry {
  int line = 0;  // where the entry starts
  bool has_number = false;
  int64_t number = -1;
  std::vector<GivenValue> values;
};

// A problem of the input file: its line and the text after "FILE:LINE: ".
struct Problem {
  int line = 0;
  std::string text;
};

// Called for each entry in file order; a problem of the entry itself (an
// unknown key) is in problems.
using EntrySink = std::function<void(Entry&&)>;

// Each reader gives false, with the problem, for input it cannot read as
// its format (malformed JSON or CSV, a header that is not of this file).
// The JSON parser reads up to kJsonPadding bytes past the text: a string
// with that much spare capacity is read in place, other input is copied.
inline constexpr size_t kJsonPadding = 64;
bool ReadJsonEntries(std::string_view input, const EntrySink& sink, std::vector<Problem>& problems);
bool ReadJsonEntries(const std::string& input, const EntrySink& sink,
                     std::vector<Problem>& problems);
bool ReadCsvEntries(std::string_view input, const EntrySink& sink, std::vector<Problem>& problems);
// The text form: blocks of the form's field_count items in file order.
bool ReadTextEntries(std::string_view input, int field_count, const EntrySink& sink,
                     std::vector<Problem>& problems);

// Applies entries to data as the form would take them typed. Only changed
// values are checked and written, each into its own slot.
class ImportApplier {
 public:
  ImportApplier(ConferenceData& data, const FieldDefs& defs, Format format)
      : data_(data), defs_(defs), format_(format) {}
  void Apply(Entry&& entry);
  std::vector<Problem>& problems() { return problems_; }

 private:
  bool Equal(const ConferenceRecord& r, const GivenValue& v) const;
  // The value as the operator would type it into the form; false with
  // the problem text.
  bool FormText(const GivenValue& v, std::string& out, std::string& problem) const;
  // Checks the typed value as the form does and writes it into its slot.
  bool Store(ConferenceRecord& r, int64_t number, const FieldInfo& f, const std::string& typed,
             std::string& problem) const;

  ConferenceData& data_;
  const FieldDefs& defs_;
  Format format_;
  std::vector<Problem> problems_;
  std::vector<int> seen_;        // line of each conference's entry, 0 none
  mutable std::string scratch_;  // an encoded text being compared
};

}  // namespace kv::commands

#endif  // KV_COMMANDS_IMPORT_ENTRIES_H_
