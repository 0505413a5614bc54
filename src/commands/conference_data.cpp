#include "commands/conference_data.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "app/shell.h"
#include "commands/command_internal.h"
#include "commands/cp437_text.h"
#include "platform/host_files.h"
#include "platform/host_fs.h"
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

namespace {

// Records a piece: about 64 KiB.
constexpr int64_t kPieceRecords = (int64_t(64) << 10) / kRecordSize;

}  // namespace

ConferenceStream::~ConferenceStream() {
  if (handle_ >= 0) FileClose(handle_);
}

bool ConferenceStream::Open(std::string_view name, std::string* error) {
  int32_t size = 0;
  handle_ = OpenInput(name, size, error);
  if (handle_ < 0) return false;
  uint8_t header[2] = {0, 0};
  if (size >= 2) FileReadAt(handle_, 0, header);
  if (ErrorFlag()) {
    *error = ErrorMessageText(ErrorNumber());
    return false;
  }
  not_conference_ = true;
  if (size < 2) {
    *error = "not a conference file of PCBoard 14.5 (no header)";
    return false;
  }
  const int record_size = int16_t(uint16_t(header[0] | (header[1] << 8)));
  if (record_size != kRecordSize) {
    *error =
        "not a conference file of PCBoard 14.5 (record size " + std::to_string(record_size) + ")";
    return false;
  }
  not_conference_ = false;
  count_ = (int64_t(size) - 2) / kRecordSize;
  tail_.assign(size_t(int64_t(size) - 2 - count_ * kRecordSize), '\0');
  if (!tail_.empty()) {
    FileReadAt(handle_, int32_t(2 + count_ * kRecordSize),
               std::span<uint8_t>(reinterpret_cast<uint8_t*>(tail_.data()), tail_.size()));
    if (ErrorFlag()) {
      *error = ErrorMessageText(ErrorNumber());
      return false;
    }
  }
  return true;
}

bool ConferenceStream::ReadPiece() {
  piece_at_ = next_;
  const int64_t n = std::min(kPieceRecords, count_ - next_);
  piece_.resize(size_t(n));
  static_assert(sizeof(ConferenceRecord) == kRecordSize);
  FileReadAt(
      handle_, int32_t(2 + next_ * kRecordSize),
      std::span<uint8_t>(reinterpret_cast<uint8_t*>(piece_.data()), size_t(n) * kRecordSize));
  if (!ErrorFlag()) return true;
  error_ = ErrorMessageText(ErrorNumber());
  return false;
}

const ConferenceRecord* ConferenceStream::Next() {
  if (failed() || next_ >= count_) return nullptr;
  if (next_ >= piece_at_ + int64_t(piece_.size()) && !ReadPiece()) return nullptr;
  return &piece_[size_t(next_++ - piece_at_)];
}

bool ConferenceStream::ReadRecord(int64_t index, ConferenceRecord& r) {
  FileReadAt(handle_, int32_t(2 + index * kRecordSize), r.bytes);
  if (!ErrorFlag()) return true;
  error_ = ErrorMessageText(ErrorNumber());
  return false;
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
  std::string out;
  AppendConferenceTitle(out, number, record);
  return out;
}

void AppendConferenceTitle(std::string& out, int64_t number, const ConferenceRecord& record) {
  std::string_view name(reinterpret_cast<const char*>(record.bytes.data()), 13);
  out += "conference ";
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
  out += ' ';
  AppendQuoted(out, DecodeCp437(TrimmedView(name)));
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

constexpr bool IsControl(uint8_t b) {
  return b < 0x20 || b == 0x7F;
}

// What a JSON string escapes: the quote, the backslash, the controls.
constexpr auto kJsonEscaped = [] {
  std::array<bool, 256> escaped{};
  for (int b = 0; b < 256; ++b) escaped[size_t(b)] = IsControl(uint8_t(b)) || b == '"' || b == '\\';
  return escaped;
}();

// Whether a text holds a byte a JSON string escapes, and whether one of
// 0x80 or above, tested eight bytes at a time.
struct TextKinds {
  bool escaped = false, high = false;
};
TextKinds KindsOf(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const auto has_zero = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  uint64_t escaped = 0, high = 0;
  for (size_t i = 0; i < text.size(); i += 8) {
    // The last few bytes are filled out with letters, which count as neither.
    uint64_t x = kOnes * 'A';
    std::memcpy(&x, text.data() + i, std::min<size_t>(8, text.size() - i));
    high |= x & kHighs;
    // Below 0x20 (a byte of 0x80 or above never counts), the quote, the
    // backslash, DEL.
    escaped |= ((x - kOnes * 0x20) & ~x & kHighs) | has_zero(x ^ (kOnes * '"')) |
               has_zero(x ^ (kOnes * '\\')) | has_zero(x ^ (kOnes * 0x7F));
  }
  return TextKinds{escaped != 0, high != 0};
}

// Text in quotes: a quote (and, with backslashes set, a backslash) after
// a backslash, the control bytes as \u00XX. Bare: no quotes around it and
// none escaped, only the control bytes. Written straight into room made
// for the longest escape of every byte, then cut to what was written; a
// JSON text known to need no escape is copied as it is.
void AppendEscaped(std::string& out, std::string_view utf8, bool backslashes,
                   const TextKinds* kinds = nullptr, bool bare = false) {
  const size_t at = out.size();
  out.resize(at + 6 * utf8.size() + 2);
  char* p = out.data() + at;
  if (!bare) *p++ = '"';
  if (backslashes && kinds != nullptr && !kinds->escaped) {
    p = std::copy(utf8.begin(), utf8.end(), p);
  } else {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : utf8) {
      const uint8_t b = uint8_t(c);
      if (!kJsonEscaped[b] || (!backslashes && c == '\\') || (bare && c == '"')) {
        *p++ = c;
      } else if (c == '"' || c == '\\') {
        *p++ = '\\';
        *p++ = c;
      } else {
        p = std::copy_n("\\u00", 4, p);
        *p++ = kHex[b >> 4];
        *p++ = kHex[b & 15];
      }
    }
  }
  if (!bare) *p++ = '"';
  out.resize(size_t(p - out.data()));
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view utf8) {
  AppendEscaped(out, utf8, false);
}

void AppendBare(std::string& out, std::string_view utf8) {
  AppendEscaped(out, utf8, false, nullptr, true);
}

std::string QuotedText(std::string_view utf8) {
  std::string out;
  AppendQuoted(out, utf8);
  return out;
}

std::string BareText(std::string_view utf8) {
  std::string out;
  AppendBare(out, utf8);
  return out;
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  const TextKinds kinds = KindsOf(utf8);
  AppendEscaped(out, utf8, true, &kinds);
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
  // A text of bytes below 0x80 is its own UTF-8.
  const std::string_view slot = SlotText(record, field);
  const TextKinds kinds = KindsOf(slot);
  if (!kinds.high) {
    AppendEscaped(out, slot, true, &kinds);
    return;
  }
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
