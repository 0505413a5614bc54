/*
 * Turns record bytes into UTF-8 and back, and makes arbitrary text fit to show on one line.
 * Decoding goes through a table of 256 ready UTF-8 strings shared by all callers, while encoding
 * and the printable form walk the text one character at a time with the platform's UTF-8 decoder.
 * Decoding accepts every byte, but encoding can fail and then tells the caller which character
 * stopped it.
 */
#include "commands/cp437_text.h"

#include <array>
#include <cstdint>

#include "platform/cp437.h"

namespace kv::commands {

namespace {

const std::array<std::string, 256>& Table() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int b = 0; b < 256; ++b) {
      // 0xFF is set here to U+00A0, the no-break space, without asking the platform's table.
      char32_t ch = b < 0x80    ? char32_t(b)
                    : b == 0xFF ? 0x00A0
                                : platform::Cp437ToUnicode(uint8_t(b));
      t[size_t(b)] = platform::Utf8(ch);
    }
    return t;
  }();
  return table;
}

}  // namespace

// The bytes below 0x80 are their own UTF-8 and go out as runs.
void AppendDecoded(std::string& out, std::string_view bytes) {
  const auto& table = Table();
  // run is the start of the bytes not yet copied. For 'a' 0x82 'b', the 'a' goes out at i = 1,
  // then the table's text for 0x82, run becomes 2, and the append after the loop adds 'b'.
  size_t run = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = uint8_t(bytes[i]);
    if (b < 0x80) continue;
    out.append(bytes.substr(run, i - run));
    out += table[b];
    run = i + 1;
  }
  out.append(bytes.substr(run));
}

std::string DecodeCp437(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendDecoded(out, bytes);
  return out;
}

bool EncodeCp437(std::string_view utf8, std::string& out, std::string* bad) {
  // Code points below 0x80 are their own bytes: a text of those is itself.
  size_t i = 0;
  while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80) ++i;
  // Assigning drops whatever out held before. On a failure further down, out keeps the part
  // encoded so far.
  out.assign(utf8.substr(0, i));
  while (i < utf8.size()) {
    char32_t ch = 0;
    // The decoder moves i past the character, so its start is kept to cut the whole character out
    // for *bad.
    const size_t at = i;
    if (!platform::DecodeUtf8(utf8, i, ch)) {
      if (bad) *bad = "invalid UTF-8";
      return false;
    }
    if (ch < 0x80) {
      out += char(ch);
      continue;
    }
    const int b = platform::UnicodeToCp437(ch);
    if (b < 0) {
      if (bad) *bad = std::string(utf8.substr(at, i - at));
      return false;
    }
    out += char(b);
  }
  return true;
}

std::string PrintableText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    char32_t ch = 0;
    if (platform::DecodeUtf8(text, i, ch) && ch >= 0x20 && ch != 0x7F &&
        !(ch >= 0x80 && ch < 0xA0)) {
      out.append(text.substr(at, i - at));
      continue;
    }
    // A control character as its bytes, a broken sequence byte by byte.
    const size_t end = i > at ? i : at + 1;
    // U+0085 comes out as \xC2\x85. Where the decoder left i in place, end is one byte further, so
    // the outer loop cannot stall.
    for (size_t k = at; k < end; ++k) {
      const uint8_t b = uint8_t(text[k]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
    i = end;
  }
  return out;
}

}  // namespace kv::commands
