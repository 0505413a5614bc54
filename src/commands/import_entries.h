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

// An input read in pieces: the source calls the visitor with each piece of
// the whole input in order, and gives false when reading failed (its cause
// is the source's to tell). A source may be read more than once.
using PieceVisitor = std::function<void(std::string_view piece)>;
using PieceSource = std::function<bool(const PieceVisitor& visit)>;
// The same readers over an input read in pieces.
bool ReadCsvEntries(const PieceSource& input, const EntrySink& sink,
                    std::vector<Problem>& problems);
bool ReadTextEntries(const PieceSource& input, int field_count, const EntrySink& sink,
                     std::vector<Problem>& problems);
// JSON in pieces, one conference entry at a time. An input that is not an
// export's plain layout, or not sound JSON, is read by whole_text (which
// reads it whole with the reader above), so that every fault is told as
// that reader tells it.
bool ReadJsonEntries(const PieceSource& input, const EntrySink& sink,
                     std::vector<Problem>& problems, const std::function<bool()>& whole_text);

// The conferences an import's entries may name.
struct ImportRecords {
  int64_t count = 0;     // conferences in the file
  size_t tail_size = 0;  // bytes of its trailing partial record
  // Conference n (below count) read into the record; false when it could
  // not be read.
  std::function<bool(int64_t n, ConferenceRecord& record)> read;
  // The new record of each conference an entry changed, and of each one
  // an entry added (count, count + 1, ...).
  std::function<void(int64_t n, const ConferenceRecord& record, bool added)> changed;
};
// The conferences of data, changed and added in place.
ImportRecords RecordsOf(ConferenceData& data);

// Applies entries to the conferences as the form would take them typed.
// Only changed values are checked and written, each into its own slot.
// Each conference is named by one entry at most (a second is a problem),
// so each is read once and handed on once.
class ImportApplier {
 public:
  ImportApplier(ImportRecords records, const FieldDefs& defs, Format format)
      : records_(std::move(records)), count_(records_.count), defs_(defs), format_(format) {}
  void Apply(Entry&& entry);
  std::vector<Problem>& problems() { return problems_; }
  // Conferences after the entries so far (added ones counted).
  int64_t count() const { return count_; }
  // A conference could not be read: the entries after it were not applied.
  bool read_failed() const { return read_failed_; }

 private:
  bool Equal(const ConferenceRecord& r, const GivenValue& v) const;
  // The value as the operator would type it into the form; false with
  // the problem text.
  bool FormText(const GivenValue& v, std::string& out, std::string& problem) const;
  // Checks the typed value as the form does and writes it into its slot.
  bool Store(ConferenceRecord& r, int64_t number, const FieldInfo& f, const std::string& typed,
             std::string& problem) const;

  ImportRecords records_;
  int64_t count_;
  const FieldDefs& defs_;
  Format format_;
  bool read_failed_ = false;
  std::vector<Problem> problems_;
  std::vector<int> seen_;        // line of each conference's entry, 0 none
  mutable std::string scratch_;  // an encoded text being compared
};

}  // namespace kv::commands

#endif  // KV_COMMANDS_IMPORT_ENTRIES_H_
