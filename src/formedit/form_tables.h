// The form tables: FieldDefs (index 0 the page header, 1..N the fields) and
// FieldText (rows 0..N; columns value, help, note; cell (0,0) the record
// image).
#ifndef KV_FORMEDIT_FORM_TABLES_H_
#define KV_FORMEDIT_FORM_TABLES_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

enum FieldTypeCode : int16_t {
  kPageHeader = 0, kText = 1, kUpperText = 2, kInteger = 3, kSingle = 4, kDouble = 5,
  kDate = 6, kPhone = 7, kSocialSecurity = 8, kZipCode = 9, kMoney = 10, kIndirect = 11,
  kTwoState = 14, kDigitText = 16, kTextWindow = 17, kLongInteger = 18, kDateDayFirst = 19,
  kChoice = 22, kCapitalized = 23,
};

// One 64-byte record of the form definition file, decoded. In a page header
// `offset` is the field count and `row` the record length (index 0 only).
struct FieldDef {
  int16_t offset = 0;         // Offset / FieldCount
  int16_t row = 0;            // Row / RecordLength
  int16_t left_col = 0;
  int16_t right_col = 0;
  int16_t stored_length = 0;
  int16_t field_type = 0;
  std::array<char, 8> logic_chars{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  std::array<uint8_t, 12> reserved20{};
  int16_t decimals = 0;
  int16_t reserved34 = 0;
  int16_t protect = 0;        // Protected
  int16_t extra_word = 0;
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
  std::string& Note(int k) { return rows[size_t(k)][2]; }
  std::string& RecordImage() { return rows[0][0]; }
  int size() const { return int(rows.size()); }
};

}  // namespace kv

#endif  // KV_FORMEDIT_FORM_TABLES_H_
