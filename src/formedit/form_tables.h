// The form tables: FieldDefs (index 0 the page header, 1..N the fields) and
// FieldText (rows 0..N; columns value, help, note; cell (0,0) the record
// image), and FormState, the control block between a caller and the engine.
#ifndef KV_FORMEDIT_FORM_TABLES_H_
#define KV_FORMEDIT_FORM_TABLES_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

enum FieldTypeCode : int16_t {
  kPageHeader = 0,
  kText = 1,
  kUpperText = 2,
  kInteger = 3,
  kSingle = 4,
  kDouble = 5,
  kDate = 6,
  kPhone = 7,
  kSocialSecurity = 8,
  kZipCode = 9,
  kMoney = 10,
  kIndirect = 11,
  kTwoState = 14,
  kDigitText = 16,
  kTextWindow = 17,
  kLongInteger = 18,
  kDateDayFirst = 19,
  kChoice = 22,
  kCapitalized = 23,
};

// One 64-byte record of the form definition file, decoded. In a page header
// `offset` is the field count and `row` the record length (index 0 only).
struct FieldDef {
  int16_t offset = 0;  // Offset / FieldCount
  int16_t row = 0;     // Row / RecordLength
  int16_t left_col = 0;
  int16_t right_col = 0;
  int16_t stored_length = 0;  // also the item width of a choice list
  int16_t field_type = 0;
  std::array<char, 8> logic_chars{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  std::array<uint8_t, 12> reserved20{};
  int16_t decimals = 0;  // negative: free format
  int16_t reserved34 = 0;
  int16_t protect = 0;     // Protected: 0 editable, -1 also out of Up/Down and clicks
  int16_t extra_word = 0;  // Indirect: the type to edit by; TextWindow: bottom row
  double low_limit = 0;
  double high_limit = 0;
  std::array<char, 8> currency_text{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

  int16_t field_count() const { return offset; }
  int16_t record_length() const { return row; }
  int width() const { return right_col - left_col + 1; }
};

inline constexpr int kFieldDefSize = 64;

using FieldDefs = std::vector<FieldDef>;

// Rows 0..N by columns 0 (value), 1 (help), 2 (note).
struct FieldText {
  std::vector<std::array<std::string, 3>> rows;

  FieldText() = default;
  explicit FieldText(int field_count) : rows(size_t(field_count) + 1) {}
  std::string& Value(int k) { return rows[size_t(k)][0]; }
  const std::string& Value(int k) const { return rows[size_t(k)][0]; }
  std::string& Help(int k) { return rows[size_t(k)][1]; }
  const std::string& Help(int k) const { return rows[size_t(k)][1]; }
  std::string& Note(int k) { return rows[size_t(k)][2]; }
  const std::string& Note(int k) const { return rows[size_t(k)][2]; }
  std::string& RecordImage() { return rows[0][0]; }
  const std::string& RecordImage() const { return rows[0][0]; }
  int size() const { return int(rows.size()); }
};

// The eight words between the caller and FormEditStep.
struct FormState {
  int first_index = 0;   // FirstIndex: the current page's header (the engine moves it)
  int field_no = 1;      // FieldNo: current field number, in and out
  int key_code = 0;      // KeyCode: key of this step; 0 none, >0 character, <0 -scan code
  int insert_mode = 0;   // InsertMode: 0 overwrite, non-zero insert (Ins toggles)
  int mouse_clicks = 0;  // MouseClicks: left presses since the previous step
  int mouse_row = 0;     // MouseRow: text row of the last press
  int mouse_col = 0;     // MouseCol: text column of the last press
  int changed = 0;       // Changed: -1 once a changed field was checked; 0 after set-up
};

// The call mode word: 0 or 1 full set-up of the page, 2 enter the current
// field afresh without redrawing, 3 running (the engine sets it).
enum CallMode : int {
  kCallSetUp = 1,
  kCallEnterField = 2,
  kCallRunning = 3,
};

// The program's choice lists: column c is one list; its row 0 holds the
// numbers of the fields that use it separated by ",", rows 1.. the items,
// ended by the first empty row.
using ChoiceTable = std::vector<std::vector<std::string>>;

// The text window record handed to TextWindowHook (word numbers as below).
using TextWindowRecord = std::array<int, 26>;
namespace text_window {
inline constexpr int kRows = 0, kWidth = 1, kWidthLess1 = 2, kAttribute = 4, kCurrentLine = 11,
                     kMouseClicks = 20, kMouseRow = 21, kMouseCol = 22, kLeave = 23, kInsert = 24,
                     kModified = 25;
}  // namespace text_window

}  // namespace kv

#endif  // KV_FORMEDIT_FORM_TABLES_H_
