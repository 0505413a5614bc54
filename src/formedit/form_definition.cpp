// Reading the form definition file into FieldDefs and FieldText.
#include <cstring>
#include <string>
#include <vector>

#include "formedit/form_engine.h"
#include "nofiles/hooks.h"
#include "platform/console.h"
#include "toolkit/files.h"

namespace kv {
namespace {

constexpr int kInvalidParameter = 82;
constexpr int kLineBuffer = 194;  // a help or note line holds at most 193 characters

// A failed read that is no end of the file (62) and no over-long line (83):
// the host's error, which reading again may mend.
bool HostReadError(int error) {
  return error != 0 && error != 62 && error != 83;
}

std::string FormFileName(std::string_view file) {
  std::string name(file);
  if (name.find('.') == std::string::npos) name += ".Frm";
  return name;
}

int16_t Word(const uint8_t* p) {
  return int16_t(uint16_t(p[0] | (p[1] << 8)));
}

double Real(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A field must lie on the text screen, at least one column wide; a text
// window's bottom row must not lie above its top row.
bool FieldFits(const FieldDef& f) {
  if (f.row < 1 || f.row > platform::kMaxRows) return false;
  if (f.left_col < 1 || f.right_col > platform::kColumns || f.right_col < f.left_col) return false;
  if (f.field_type == kTextWindow && (f.extra_word < f.row || f.extra_word > platform::kMaxRows))
    return false;
  return f.stored_length >= 0;
}

}  // namespace

FieldDef DecodeFieldDef(std::span<const uint8_t, kFieldDefSize> bytes) {
  const uint8_t* p = bytes.data();
  FieldDef f;
  f.offset = Word(p + 0);
  f.row = Word(p + 2);
  f.left_col = Word(p + 4);
  f.right_col = Word(p + 6);
  f.stored_length = Word(p + 8);
  f.field_type = Word(p + 10);
  for (int i = 0; i < 8; ++i) f.logic_chars[size_t(i)] = char(p[12 + i]);
  for (int i = 0; i < 12; ++i) f.reserved20[size_t(i)] = p[20 + i];
  f.decimals = Word(p + 32);
  f.reserved34 = Word(p + 34);
  f.protect = Word(p + 36);
  f.extra_word = Word(p + 38);
  f.low_limit = Real(p + 40);
  f.high_limit = Real(p + 48);
  for (int i = 0; i < 8; ++i) f.currency_text[size_t(i)] = char(p[56 + i]);
  return f;
}

int CountFormFields(std::string_view file) {
  int handle = FileOpenForReading(FormFileName(file));
  if (ErrorFlag()) return 0;
  uint8_t word[2] = {0, 0};
  FileReadVar(handle, word);
  int count = ErrorFlag() ? 0 : Word(word);
  // A count the reader would refuse sizes no tables: below 1, or more
  // records than the file holds (its last byte must be there).
  if (count < 1) {
    count = 0;
  } else {
    FileSeek(handle, int32_t(count + 1) * kFieldDefSize - 1);
    std::string last(1, '\0');
    if (!ErrorFlag()) FileReadString(handle, last);
    if (ErrorFlag()) count = 0;
  }
  const int error = ErrorNumber();
  FileClose(handle);
  if (HostReadError(error)) SetErrorNumber(error);
  return count;
}

void ReadFormDefinition(std::string_view file, int first_index, FieldDefs& defs, FieldText& text) {
  const int handle = FileOpenForReading(FormFileName(file));
  if (ErrorFlag()) return;
  auto refuse = [&] {
    FileClose(handle);
    SetErrorNumber(kInvalidParameter);
  };

  auto read_failed = [&] {
    const int error = ErrorNumber();
    FileClose(handle);
    SetErrorNumber(error);
  };

  uint8_t word[2] = {0, 0};
  FileReadVar(handle, word);
  if (HostReadError(ErrorNumber())) return read_failed();
  const int count = Word(word);
  // The tables must take the header and every field, and the file must hold
  // all the records; otherwise nothing is read.
  if (ErrorFlag() || count < 1 || first_index < 0 || first_index + count >= int(defs.size()) ||
      first_index + count >= text.size()) {
    refuse();
    return;
  }
  std::vector<uint8_t> block(size_t(count + 1) * kFieldDefSize);
  FileSeek(handle, 0);
  if (!ErrorFlag()) FileReadMemory(handle, block);
  if (HostReadError(ErrorNumber())) return read_failed();
  if (ErrorFlag()) {
    refuse();
    return;
  }
  std::vector<FieldDef> page(size_t(count) + 1);
  for (size_t i = 0; i < page.size(); ++i)
    page[i] = DecodeFieldDef(
        std::span<const uint8_t, kFieldDefSize>(block.data() + i * kFieldDefSize, kFieldDefSize));
  for (int k = 1; k <= count; ++k) {
    if (!FieldFits(page[size_t(k)])) {
      refuse();
      return;
    }
  }

  // Offsets: a later page continues the record image of the earlier one.
  int offset = 1;
  if (first_index > 0) {
    const FieldDef& before = defs[size_t(first_index - 1)];
    offset = before.offset + before.stored_length;
  }
  for (int k = 1; k <= count; ++k) {
    page[size_t(k)].offset = int16_t(offset);
    offset += page[size_t(k)].stored_length;
    if (offset - 1 > INT16_MAX) {
      refuse();
      return;
    }
  }
  if (offset < 1) {
    refuse();
    return;
  }
  for (int k = 0; k <= count; ++k) defs[size_t(first_index + k)] = page[size_t(k)];

  // Text sections until the first failed read: the end of the file, or a
  // line without its CR within the line buffer.
  std::string marker(1, '\0');
  std::string buffer(kLineBuffer, ' ');
  FileReadString(handle, marker);
  while (!ErrorFlag()) {
    const bool help = marker[0] == 'H';
    for (int k = first_index + 1; k <= first_index + count; ++k) {
      std::string line = FileReadLine(handle, buffer);
      if (ErrorFlag()) break;
      if (help) {
        text.Help(k) = line;
      } else {
        if (!line.empty()) FieldNoteHook(line, defs);
        text.Note(k) = line;
      }
    }
    if (ErrorFlag()) break;
    FileReadString(handle, marker);
  }
  // The end of the file or an over-long line ends the texts; the host's
  // read error is reported.
  if (HostReadError(ErrorNumber())) return read_failed();
  FileClose(handle);

  // The record length sits in the second word of element 0 whatever page
  // was read.
  defs[0].row = int16_t(offset - 1);
  SetErrorNumber(0);
}

int LastFieldIndex(const FieldDefs& defs) {
  if (defs.empty()) return 0;
  const int size = int(defs.size());
  int p = 0;
  for (;;) {
    const int count = defs[size_t(p)].field_count();
    // A page must move the walk forward; a bad count ends it inside the table.
    if (count < 1) return p;
    const int last = p + count;
    if (last >= size) return size - 1;
    if (last + 1 < size && defs[size_t(last + 1)].offset != 0) {
      p = last + 1;
      continue;
    }
    return last;
  }
}

}  // namespace kv
