// The record's fields, their form texts and their text-form values, all
// driven by one table so that the three conversions cannot disagree.
#include "conference/record.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>

#include "formedit/form_engine.h"

namespace kv {

namespace {

struct FieldRow {
  int form_field;
  int text_item;
  RecordFieldKind kind;
  int offset;
  int width;
  int shown;
};

using K = RecordFieldKind;

// In record order; form field 1 (the conference number) is not stored.
constexpr FieldRow kFields[] = {
    {2, 2, K::kName, 0, 14, 13},          {3, 21, K::kYesNo, 14, 1, 1},
    {5, 3, K::kYesNo, 15, 1, 1},          {6, 4, K::kYesNo, 16, 1, 1},
    {8, 5, K::kYesNo, 17, 1, 1},          {9, 6, K::kYesNo, 18, 1, 1},
    {10, 7, K::kYesNo, 19, 1, 1},         {4, 24, K::kWord, 20, 2, 0},
    {11, 8, K::kWord, 22, 2, 0},          {12, 9, K::kWord, 24, 2, 0},
    {7, 10, K::kByte, 26, 1, 0},          {13, 11, K::kFixedText, 27, 32, 31},
    {14, 12, K::kFixedText, 59, 32, 31},  {15, 13, K::kFixedText, 91, 32, 31},
    {16, 14, K::kFixedText, 123, 32, 31}, {17, 15, K::kByte, 155, 1, 0},
    {18, 16, K::kFixedText, 156, 29, 28}, {19, 17, K::kFixedText, 185, 26, 25},
    {20, 18, K::kByte, 211, 1, 0},        {21, 19, K::kFixedText, 212, 29, 28},
    {22, 20, K::kFixedText, 241, 26, 25}, {23, 22, K::kFixedText, 267, 29, 28},
    {24, 23, K::kFixedText, 296, 33, 32}, {25, 25, K::kFixedText, 329, 29, 28},
    {26, 26, K::kFixedText, 358, 33, 33},  // the one 33-byte text shown whole
    {27, 27, K::kFixedText, 391, 29, 28}, {28, 28, K::kFixedText, 420, 33, 32},
    {29, 29, K::kFixedText, 453, 29, 28}, {30, 30, K::kFixedText, 482, 33, 32},
    {31, 31, K::kFixedText, 515, 33, 32},
};

constexpr int kLastFormField = 31;

// The row of each form field (by its number), or null for one not stored.
constexpr auto kRowOfForm = [] {
  std::array<const FieldRow*, kLastFormField + 1> rows{};
  for (const FieldRow& f : kFields) rows[size_t(f.form_field)] = &f;
  return rows;
}();

const FieldRow* RowOfForm(int form_field) {
  return form_field >= 0 && form_field <= kLastFormField ? kRowOfForm[size_t(form_field)] : nullptr;
}

std::string Bytes(const ConferenceRecord& r, int offset, int count) {
  return std::string(reinterpret_cast<const char*>(r.bytes.data() + offset), size_t(count));
}

void PutText(ConferenceRecord& r, int offset, int width, std::string_view text) {
  const size_t n = std::min(text.size(), size_t(width));
  uint8_t* to = r.bytes.data() + offset;
  std::copy_n(text.begin(), n, to);
  std::fill(to + n, to + width, uint8_t(' '));
}

int Word(std::span<const uint8_t, kRecordSize> r, int offset) {
  return int16_t(uint16_t(r[size_t(offset)] | (r[size_t(offset) + 1] << 8)));
}

void PutWord(ConferenceRecord& r, int offset, int value) {
  r.bytes[size_t(offset)] = uint8_t(value & 0xFF);
  r.bytes[size_t(offset) + 1] = uint8_t((value >> 8) & 0xFF);
}

// The value of a field as the form shows it, into out (its buffer reused),
// from a record's bytes where they lie.
void FormValueInto(std::span<const uint8_t, kRecordSize> r, const FieldRow& f, std::string& out) {
  char digits[8];
  switch (f.kind) {
    case K::kYesNo: {
      uint8_t b = r[size_t(f.offset)];
      out.assign(1, b == 1 ? 'Y' : b == 0 ? 'N' : '*');
      return;
    }
    case K::kWord:
      out.assign(digits, std::to_chars(digits, digits + sizeof digits, Word(r, f.offset)).ptr);
      return;
    case K::kByte:
      out.assign(digits,
                 std::to_chars(digits, digits + sizeof digits, int(r[size_t(f.offset)])).ptr);
      return;
    default:
      out.assign(reinterpret_cast<const char*>(r.data() + f.offset), size_t(f.shown));
      return;
  }
}

// What storing a field's own form value gives, worked on the bytes: a
// yes/no byte other than 1 becomes 0 (the form shows N or *), numbers stay,
// a text keeps the characters shown and is padded with blanks after them.
void KeepStoredValue(ConferenceRecord& r, const FieldRow& f) {
  switch (f.kind) {
    case K::kYesNo:
      r.bytes[size_t(f.offset)] = r.bytes[size_t(f.offset)] == 1 ? 1 : 0;
      return;
    case K::kWord:
    case K::kByte:
      return;
    default:
      for (int i = f.shown; i < f.width; ++i) r.bytes[size_t(f.offset + i)] = ' ';
      return;
  }
}

// The value of a field as the form shows it.
std::string FormValue(const ConferenceRecord& r, const FieldRow& f) {
  std::string out;
  FormValueInto(r.bytes, f, out);
  return out;
}

// A number field's text as a stored value: the number the form engine
// shows ("1,000" is 1000), to the nearest integer with halves to even.
// False when it does not fit the field's range; the record then keeps
// what it held, as the form's limits should have refused it.
bool NumberOfText(std::string_view text, int low, int high, int& out) {
  // A pass stores one text into thousands of records: the last answer is kept.
  thread_local std::string last_text;
  thread_local int last_low = 0, last_high = -1, last_out = 0;
  thread_local bool last_ok = false;
  if (low == last_low && high == last_high && text == last_text) {
    if (last_ok) out = last_out;
    return last_ok;
  }
  last_text.assign(text);
  last_low = low;
  last_high = high;
  last_ok = false;
  bool error = false;
  double value = 0;
  ParseNumberText(text, error, value);
  if (error) return false;
  double rounded = std::nearbyint(value);  // the default mode rounds halves to even
  if (!(rounded >= low && rounded <= high)) return false;
  out = last_out = int(rounded);
  last_ok = true;
  return true;
}

}  // namespace

bool IsMainBoardName(std::string_view name13) {
  static constexpr std::string_view kMain = "MAIN BOARD";
  if (name13.size() < kMain.size()) return false;
  for (size_t i = 0; i < kMain.size(); ++i) {
    char c = name13[i];
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    if (c != kMain[i]) return false;
  }
  return true;
}

void FormValueOf(std::span<const uint8_t, kRecordSize> record, int form_field, std::string& out) {
  if (const FieldRow* f = RowOfForm(form_field)) return FormValueInto(record, *f, out);
  out.clear();
}

RecordField FieldOfForm(int form_field) {
  if (const FieldRow* f = RowOfForm(form_field)) {
    return {f->kind, f->offset, f->width, f->shown, f->text_item};
  }
  return {};
}

void ConferenceToForm(const ConferenceRecord& record, int32_t number, FieldText& text) {
  // A form with fewer fields simply shows fewer of them.
  if (text.size() > 1) text.Value(1) = std::to_string(number);
  for (const FieldRow& f : kFields) {
    if (f.form_field < text.size()) FormValueInto(record.bytes, f, text.Value(f.form_field));
  }
}

namespace {

// The bytes a yes/no or number field's form text stores at the field's
// offset: none for a number out of range (or a text field).
struct ValueBytes {
  std::array<uint8_t, 2> bytes{};
  int count = 0;
};
ValueBytes ValueBytesOf(const FieldRow& f, std::string_view v) {
  ValueBytes out;
  int n = 0;
  switch (f.kind) {
    case K::kYesNo:
      out.bytes[0] = v == "Y" ? 1 : 0;
      out.count = 1;
      break;
    case K::kWord:
      if (NumberOfText(v, -32768, 32767, n)) {
        out.bytes = {uint8_t(n & 0xFF), uint8_t((n >> 8) & 0xFF)};
        out.count = 2;
      }
      break;
    case K::kByte:
      if (NumberOfText(v, 0, 255, n)) {
        out.bytes[0] = uint8_t(n);
        out.count = 1;
      }
      break;
    default:
      break;
  }
  return out;
}

// One field's form text stored into the record.
void StoreText(ConferenceRecord& record, const FieldRow& f, const std::string& v) {
  if (f.kind == K::kName || f.kind == K::kFixedText) {
    PutText(record, f.offset, f.width, v);
  } else {
    const ValueBytes value = ValueBytesOf(f, v);
    std::copy_n(value.bytes.begin(), value.count, record.bytes.begin() + f.offset);
  }
}

}  // namespace

void FormToConference(const FieldText& text, int32_t number, ConferenceRecord& record,
                      std::span<const std::string> loaded) {
  for (const FieldRow& f : kFields) {
    if (f.form_field >= text.size()) continue;
    const std::string& v = text.Value(f.form_field);
    if (size_t(f.form_field) < loaded.size() && v == loaded[size_t(f.form_field)]) {
      KeepStoredValue(record, f);
    } else {
      StoreText(record, f, v);
    }
  }
  if (number == 0) ForceMainBoardValues(record);
}

void ForceMainBoardValues(ConferenceRecord& record) {
  record.bytes[14] = 1;
  record.bytes[15] = record.bytes[16] = record.bytes[19] = 0;
  PutWord(record, 20, 0);
  PutWord(record, 22, 0);
  PutWord(record, 24, 0);
}

namespace {

// What KeepStoredValue does to every field at once: the yes/no bytes and
// the blanks after each text's shown characters (one byte for most texts),
// each blank byte by its place.
struct KeepAll {
  int yes_no[kRecordSize] = {};
  int yes_no_count = 0;
  int blanks[kRecordSize] = {};
  int blank_count = 0;
  constexpr KeepAll() {
    for (const FieldRow& f : kFields) {
      if (f.kind == K::kYesNo) {
        yes_no[yes_no_count++] = f.offset;
      } else if (f.kind == K::kName || f.kind == K::kFixedText) {
        for (int at = f.offset + f.shown; at < f.offset + f.width; ++at) blanks[blank_count++] = at;
      }
    }
  }
};
constexpr KeepAll kKeepAll;

// Every field kept as KeepStoredValue keeps it.
void KeepAllFields(ConferenceRecord& record) {
  // Both lists are constants of a few entries: the loops are unrolled.
#pragma GCC unroll 8
  for (int k = 0; k < kKeepAll.yes_no_count; ++k) {
    uint8_t& b = record.bytes[size_t(kKeepAll.yes_no[k])];
    b = b == 1 ? 1 : 0;
  }
#pragma GCC unroll 32
  for (int k = 0; k < kKeepAll.blank_count; ++k) record.bytes[size_t(kKeepAll.blanks[k])] = ' ';
}

}  // namespace

// Every field kept, then the one field stored: storing a field writes all
// of its bytes (or, for a number out of range, none, which keeping leaves
// as they were), so the order does not matter.
void StoreOneField(ConferenceRecord& record, int32_t number, int form_field,
                   const std::string& text, const std::string& loaded) {
  KeepAllFields(record);
  if (text != loaded) {
    if (const FieldRow* f = RowOfForm(form_field)) StoreText(record, *f, text);
  }
  if (number == 0) ForceMainBoardValues(record);
}

void StoreOneValue(ConferenceRecord& record, int32_t number, int form_field,
                   const std::string& text) {
  StoredValue(form_field, text).StoreInto(record, number);
}

StoredValue::StoredValue(int form_field, const std::string& text)
    : form_field_(form_field), text_(text) {
  const FieldRow* f = RowOfForm(form_field);
  text_field_ = f != nullptr && (f->kind == K::kName || f->kind == K::kFixedText);
  if (f == nullptr || text_field_) return;
  const ValueBytes v = ValueBytesOf(*f, text);
  offset_ = f->offset;
  bytes_ = v.bytes;
  count_ = v.count;
}

void StoredValue::StoreInto(ConferenceRecord& record, int32_t number) const {
  if (text_field_) {
    std::string own;
    FormValueInto(record.bytes, *RowOfForm(form_field_), own);
    return StoreOneField(record, number, form_field_, text_, own);
  }
  KeepAllFields(record);
  std::copy_n(bytes_.begin(), count_, record.bytes.begin() + offset_);
  if (number == 0) ForceMainBoardValues(record);
}

std::string TextNameItem(const ConferenceRecord& record) {
  std::string name = Bytes(record, 0, 13);
  return IsMainBoardName(name) ? std::string("Main Board   ") : name;
}

std::array<std::string, 32> TextItems(const ConferenceRecord& record) {
  std::array<std::string, 32> items;
  for (const FieldRow& f : kFields) {
    std::string& item = items[size_t(f.text_item)];
    switch (f.kind) {
      case K::kName:
        item = TextNameItem(record);
        break;
      case K::kYesNo:
        item = record.bytes[size_t(f.offset)] == 1 ? "-1" : "0";
        break;
      default:
        item = FormValue(record, f);
        break;
    }
  }
  return items;
}

namespace {

// Items 2..31 in text form order.
struct ItemOrder {
  std::array<const FieldRow*, 32> by_item{};
  constexpr ItemOrder() {
    for (const FieldRow& f : kFields) by_item[size_t(f.text_item)] = &f;
  }
};
constexpr ItemOrder kItemOrder;

bool SpaceLike(uint8_t c) {
  return c == ' ' || c == 0;
}

void AppendTrimmed(std::string& out, std::string_view text) {
  size_t a = 0, b = text.size();
  while (a < b && SpaceLike(uint8_t(text[a]))) ++a;
  while (b > a && SpaceLike(uint8_t(text[b - 1]))) --b;
  out.append(text.substr(a, b - a));
}

void AppendEnd(std::string& out, int item) {
  out += "\r\n";
  if (item == 26 || item == 28 || item == 30) out += "\r\n";
}

}  // namespace

// Straight from the record into the block, without a text per item: the
// save step writes one block per conference of files of many thousands.
std::string TextBlock(const ConferenceRecord& record, int field_count) {
  std::string block;
  block.reserve(640);
  AppendTextBlock(record, field_count, block);
  return block;
}

void AppendTextBlock(const ConferenceRecord& record, int field_count, std::string& block) {
  AppendTextBlock(std::span<const uint8_t, kRecordSize>(record.bytes), field_count, block);
}

namespace {

// The most text one item of the form can give: its shown width, a number
// of up to six characters ("-32768"), or "Main Board".
constexpr size_t kLongestItems = [] {
  size_t n = 0;
  for (const FieldRow& f : kFields) n += size_t(std::max(f.shown, 10));
  return n;
}();

char* PutTrimmed(char* out, const char* text, size_t n) {
  size_t a = 0, b = n;
  while (a < b && SpaceLike(uint8_t(text[a]))) ++a;
  while (b > a && SpaceLike(uint8_t(text[b - 1]))) --b;
  return std::copy(text + a, text + b, out);
}

}  // namespace

// Written straight into the block's buffer: room for the longest block is
// made first and the block cut to what was written.
void AppendTextBlock(std::span<const uint8_t, kRecordSize> record, int field_count,
                     std::string& block) {
  const size_t start = block.size();
  // Each line end takes at most four bytes (the end and an empty line).
  block.resize(start + kLongestItems + 4 * size_t(std::max(field_count, 0)));
  char* const first = block.data();
  char* out = first + start;
  const char* bytes = reinterpret_cast<const char*>(record.data());
  for (int w = 2; w <= field_count; ++w) {
    const FieldRow* f = w <= kLastFormField ? kItemOrder.by_item[size_t(w)] : nullptr;
    if (f != nullptr) {
      const size_t at = size_t(f->offset);
      switch (f->kind) {
        case K::kName:
          if (IsMainBoardName(std::string_view(bytes, 13))) {
            out = std::copy_n("Main Board", 10, out);
          } else {
            out = PutTrimmed(out, bytes, 13);
          }
          break;
        case K::kYesNo:
          if (record[at] == 1)
            *out++ = '-', *out++ = '1';
          else
            *out++ = '0';
          break;
        case K::kWord:
          out = std::to_chars(out, out + 6, int16_t(uint16_t(record[at] | (record[at + 1] << 8))))
                    .ptr;
          break;
        case K::kByte:
          out = std::to_chars(out, out + 3, int(record[at])).ptr;
          break;
        default:
          out = PutTrimmed(out, bytes + at, size_t(f->shown));
          break;
      }
    }
    *out++ = '\r';
    *out++ = '\n';
    if (w == 26 || w == 28 || w == 30) *out++ = '\r', *out++ = '\n';
  }
  block.resize(size_t(out - first));
}

std::string TextBlock(const std::array<std::string, 32>& items, int field_count) {
  std::string block;
  for (int w = 2; w <= field_count; ++w) {
    if (w <= kLastFormField) AppendTrimmed(block, items[size_t(w)]);
    AppendEnd(block, w);
  }
  return block;
}

}  // namespace kv
