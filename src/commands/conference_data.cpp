#include "commands/conference_data.h"

#include <charconv>

#include "app/shell.h"
#include "commands/command_internal.h"
#include "commands/cp437_text.h"
#include "toolkit/files.h"
#include "toolkit/text.h"

namespace kv::commands {

namespace {

using K = RecordFieldKind;

void AppendInt(std::string& out, int value) {
  char digits[12];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, size_t(end - digits));
}

}  // namespace

bool ReadConferenceData(std::string_view name, ConferenceData& data, std::string* error) {
  data = ConferenceData{};
  std::string bytes;
  if (!ReadWholeFile(name, bytes, error)) return false;
  return ParseConferenceData(bytes, data, error);
}

bool ParseConferenceData(std::string_view bytes, ConferenceData& data, std::string* error) {
  data = ConferenceData{};
  if (bytes.size() < 2) {
    *error = "not a conference file of PCBoard 14.5 (no header)";
    return false;
  }
  data.record_size = int16_t(uint16_t(uint8_t(bytes[0]) | (uint8_t(bytes[1]) << 8)));
  if (data.record_size != kRecordSize) {
    *error = "not a conference file of PCBoard 14.5 (record size " +
             std::to_string(data.record_size) + ")";
    return false;
  }
  const size_t count = (bytes.size() - 2) / kRecordSize;
  data.records.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const char* from = bytes.data() + 2 + i * kRecordSize;
    std::copy(from, from + kRecordSize, reinterpret_cast<char*>(data.records[i].bytes.data()));
  }
  data.tail = bytes.substr(2 + count * kRecordSize);
  return true;
}

std::string ConferenceBytes(const ConferenceData& data) {
  std::string out;
  out.reserve(2 + data.records.size() * kRecordSize + data.tail.size());
  out += char(uint16_t(data.record_size) & 0xFF);
  out += char(uint16_t(data.record_size) >> 8);
  for (const ConferenceRecord& r : data.records)
    out.append(reinterpret_cast<const char*>(r.bytes.data()), kRecordSize);
  out += data.tail;
  return out;
}

ConferenceRecord BlankRecord() {
  ConferenceRecord r;
  for (const FieldInfo& f : Fields()) {
    if (f.slot.kind == K::kName || f.slot.kind == K::kFixedText) {
      for (int i = 0; i < f.slot.width; ++i) r.bytes[size_t(f.slot.offset + i)] = ' ';
    }
  }
  return r;
}

std::string ConferenceTitle(int64_t number, const ConferenceRecord& record) {
  std::string_view name(reinterpret_cast<const char*>(record.bytes.data()), 13);
  std::string out = "conference " + std::to_string(number) + " ";
  AppendQuoted(out, DecodeCp437(TrimBoth(name)));
  return out;
}

std::string_view SlotText(const ConferenceRecord& record, const FieldInfo& field) {
  std::string_view s(reinterpret_cast<const char*>(record.bytes.data()) + field.slot.offset,
                     size_t(field.slot.width));
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

uint8_t SlotByte(const ConferenceRecord& record, const FieldInfo& field) {
  return record.bytes[size_t(field.slot.offset)];
}

int SlotNumber(const ConferenceRecord& record, const FieldInfo& field) {
  const size_t at = size_t(field.slot.offset);
  if (field.slot.kind == K::kWord)
    return int16_t(uint16_t(record.bytes[at] | (record.bytes[at + 1] << 8)));
  return record.bytes[at];
}

namespace {

// A control byte as its \u00XX escape.
void AppendControlEscape(std::string& out, uint8_t b) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

bool IsControl(uint8_t b) {
  return b < 0x20 || b == 0x7F;
}

// Text in quotes: a quote (and, with backslashes set, a backslash) after
// a backslash, the control bytes as \u00XX.
void AppendEscaped(std::string& out, std::string_view utf8, bool backslashes) {
  out += '"';
  for (char c : utf8) {
    if (c == '"' || (backslashes && c == '\\')) {
      out += '\\';
      out += c;
    } else if (IsControl(uint8_t(c))) {
      AppendControlEscape(out, uint8_t(c));
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view utf8) {
  AppendEscaped(out, utf8, false);
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  AppendEscaped(out, utf8, true);
}

namespace {

// A yes/no field as yes or no (any other byte as its number) and a number
// field in decimal; false for a text field, which is left to the caller.
bool AppendNonText(std::string& out, const ConferenceRecord& record, const FieldInfo& field,
                   std::string_view yes, std::string_view no) {
  switch (field.slot.kind) {
    case K::kYesNo: {
      const uint8_t b = SlotByte(record, field);
      if (b == 0 || b == 1) {
        out += b == 1 ? yes : no;
      } else {
        AppendInt(out, b);
      }
      return true;
    }
    case K::kWord:
    case K::kByte:
      AppendInt(out, SlotNumber(record, field));
      return true;
    default:
      return false;
  }
}

}  // namespace

void AppendJsonValue(std::string& out, const ConferenceRecord& record, const FieldInfo& field) {
  if (AppendNonText(out, record, field, "true", "false")) return;
  // Decoded in place, then escaped: most texts need no escapes.
  thread_local std::string text;
  text.clear();
  AppendDecoded(text, SlotText(record, field));
  AppendJsonString(out, text);
}

void AppendCsvValue(std::string& out, const ConferenceRecord& record, const FieldInfo& field) {
  if (AppendNonText(out, record, field, "Y", "N")) return;
  AppendDecoded(out, SlotText(record, field));
}

std::string ShownValue(const ConferenceRecord& record, const FieldInfo& field) {
  std::string out;
  if (field.slot.kind == K::kName || field.slot.kind == K::kFixedText) {
    // Quoted so that blanks show; backslashes of paths as they are.
    AppendQuoted(out, DecodeCp437(SlotText(record, field)));
  } else {
    AppendCsvValue(out, record, field);
  }
  return out;
}

}  // namespace kv::commands
