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
      char32_t ch = b < 0x80    ? char32_t(b)
                    : b == 0xFF ? 0x00A0
                                : platform::Cp437ToUnicode(uint8_t(b));
      t[size_t(b)] = platform::Utf8(ch);
    }
    return t;
  }();
  return table;
}

// One code point from UTF-8 at s[i]; false when malformed.
bool NextCodePoint(std::string_view s, size_t& i, char32_t& ch) {
  const uint8_t c = uint8_t(s[i]);
  int extra = 0;
  if (c < 0x80) {
    ch = c;
  } else if ((c & 0xE0) == 0xC0) {
    ch = c & 0x1F;
    extra = 1;
  } else if ((c & 0xF0) == 0xE0) {
    ch = c & 0x0F;
    extra = 2;
  } else if ((c & 0xF8) == 0xF0) {
    ch = c & 0x07;
    extra = 3;
  } else {
    return false;
  }
  if (size_t(extra) > s.size() - i - 1) return false;
  for (int k = 1; k <= extra; ++k) {
    const uint8_t d = uint8_t(s[i + size_t(k)]);
    if ((d & 0xC0) != 0x80) return false;
    ch = (ch << 6) | (d & 0x3F);
  }
  // Over-long forms and surrogates are not characters.
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (ch < kLeast[extra] || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) return false;
  i += size_t(extra) + 1;
  return true;
}

}  // namespace

void AppendDecoded(std::string& out, std::string_view bytes) {
  const auto& table = Table();
  for (char c : bytes) {
    const uint8_t b = uint8_t(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += table[b];
    }
  }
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
  out.assign(utf8.substr(0, i));
  while (i < utf8.size()) {
    char32_t ch = 0;
    const size_t at = i;
    if (!NextCodePoint(utf8, i, ch)) {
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

}  // namespace kv::commands
