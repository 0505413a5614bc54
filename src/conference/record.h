// The conference file of PCBoard 14.5: a 2-byte record size (548) and one
// 548-byte record per conference. Records are read and written byte by byte.
#ifndef KV_CONFERENCE_RECORD_H_
#define KV_CONFERENCE_RECORD_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formedit/form_tables.h"

namespace kv {

inline constexpr int kRecordSize = 548;

struct ConferenceRecord {
  std::array<uint8_t, kRecordSize> bytes{};
};

// Fills the value texts of form fields 1..31 from a record.
void ConferenceToForm(const ConferenceRecord& record, int32_t number, FieldText& text);
// Writes form fields 2..31 back into the record (and forces the main
// board's fixed values for conference 0). loaded, when given, holds the
// texts ConferenceToForm gave for this record (by form field): a field whose
// text is still its loaded one is not converted again; its bytes become
// what converting it would give.
void FormToConference(const FieldText& text, int32_t number, ConferenceRecord& record,
                      std::span<const std::string> loaded = {});
// The main board's fixed settings, whatever the form says: public, no
// auto-rejoin, no member view, no echo mail, security and the two join
// additions 0.
void ForceMainBoardValues(ConferenceRecord& record);
// FormToConference for a form holding the record's own texts except field
// form_field, which holds text (loaded: its own text, FormValueOf): the
// same bytes, without converting the fields that did not change.
void StoreOneField(ConferenceRecord& record, int32_t number, int form_field,
                   const std::string& text, const std::string& loaded);
// The same for a yes/no or number field, without its own text: storing the
// text a yes/no or number field shows gives the bytes keeping it gives.
void StoreOneValue(ConferenceRecord& record, int32_t number, int form_field,
                   const std::string& text);
// StoreOneValue of one text into record after record, the bytes the text
// stores worked out once.
class StoredValue {
 public:
  StoredValue(int form_field, const std::string& text);
  void StoreInto(ConferenceRecord& record, int32_t number) const;

 private:
  int form_field_;
  std::string text_;
  bool text_field_ = false;  // a text field: stored as StoreOneField stores it
  int offset_ = 0;
  std::array<uint8_t, 2> bytes_{};
  int count_ = 0;  // bytes stored: none for a number out of range
};

// The text items 2..31 of one record's block in the text form (index =
// item number; items 0, 1 and above 31 empty), before trimming.
std::array<std::string, 32> TextItems(const ConferenceRecord& record);
// The name is the main board's: its first ten characters are "MAIN BOARD"
// in any case.
bool IsMainBoardName(std::string_view name13);
// Text item 2 before trimming: the 13 name characters, or "Main Board   ".
std::string TextNameItem(const ConferenceRecord& record);
// The whole block for a form of field_count fields, lines ended by CR LF:
// items 2..field_count trimmed, an empty line after items 26, 28 and 30.
std::string TextBlock(const ConferenceRecord& record, int field_count);
// The same block appended to out (its buffer reused).
void AppendTextBlock(const ConferenceRecord& record, int field_count, std::string& out);
// The same straight from a record's bytes where they lie (a piece read from
// the file), without copying them into a record first.
void AppendTextBlock(std::span<const uint8_t, kRecordSize> record, int field_count,
                     std::string& out);
std::string TextBlock(const std::array<std::string, 32>& items, int field_count);

// Record fields by the form field that shows them: kind, offset, width.
enum class RecordFieldKind { kNone, kName, kYesNo, kWord, kByte, kFixedText };
struct RecordField {
  RecordFieldKind kind = RecordFieldKind::kNone;
  int offset = 0;
  int width = 0;
  int shown = 0;      // characters shown in the form
  int text_item = 0;  // its item in a block of the text form
};
RecordField FieldOfForm(int form_field);  // kNone for 0, 1 and above 31
// The value text form field 2..31 gets from a record (as ConferenceToForm
// gives it), from the record's bytes where they lie; empty for other fields.
void FormValueOf(std::span<const uint8_t, kRecordSize> record, int form_field, std::string& out);

}  // namespace kv

#endif  // KV_CONFERENCE_RECORD_H_
