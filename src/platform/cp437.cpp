/*
 * Converts between code page 437 bytes and Unicode, and reads and writes UTF-8. Two constant
 * tables turn bytes into characters; the way back passes printable ASCII straight through and
 * looks up the rest in a map built from the upper table on first use. Utf8ToCp437 joins the parts:
 * DecodeUtf8 takes one character at a time, checked by the sequence length and continuation tests,
 * and UnicodeToCp437 finds its byte.
 */
#include "platform/cp437.h"

#include <array>
#include <unordered_map>

namespace kv::platform {

namespace {

// Indexed by the byte itself and used one way only: UnicodeToCp437 does not search this table, so
// 0x263A gives -1, not 1.
constexpr std::array<char32_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Indexed by byte - 128. The order matters in both directions, since the reverse map is built from
// the positions.
constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) {
  if (byte < 32) return kLow[byte];
  // Byte 127 lies between the two tables and needs its own case.
  if (byte == 127) return 0x2302;
  if (byte < 127) return byte;
  if (byte == 255) return 0x0020;  // the no-break space shows blank
  return kHigh[byte - 128];
}

// Gives -1 for a character without a byte, control characters included; test for it before
// narrowing the result to char.
int UnicodeToCp437(char32_t ch) {
  if (ch >= 32 && ch < 127) return int(ch);
  static const std::unordered_map<char32_t, int> reverse = [] {
    std::unordered_map<char32_t, int> m;
    // Stops at 254; byte 255 is added by hand below, because Cp437ToUnicode shows it as a plain
    // space.
    for (int b = 128; b < 255; ++b) m.emplace(kHigh[b - 128], b);
    m.emplace(0x00A0, 255);
    m.emplace(0x03B2, 0xE1);  // Greek beta typed for the sharp s glyph
    return m;
  }();
  auto it = reverse.find(ch);
  return it == reverse.end() ? -1 : it->second;
}

// The lead byte carries the top bits and each further byte six more: 0x2502 becomes E2 94 82.
std::string Utf8(char32_t ch) {
  std::string out;
  if (ch < 0x80) {
    out += char(ch);
  } else if (ch < 0x800) {
    out += char(0xC0 | (ch >> 6));
    out += char(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += char(0xE0 | (ch >> 12));
    out += char(0x80 | ((ch >> 6) & 0x3F));
    out += char(0x80 | (ch & 0x3F));
  } else {
    out += char(0xF0 | (ch >> 18));
    out += char(0x80 | ((ch >> 12) & 0x3F));
    out += char(0x80 | ((ch >> 6) & 0x3F));
    out += char(0x80 | (ch & 0x3F));
  }
  return out;
}

// 0 means the byte cannot start a character: a continuation byte, C0 or C1, or anything above F4.
size_t Utf8SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// k counts from the lead byte, which is 0. Only the second byte has tighter limits, which keep out
// overlong forms, surrogates and values above 0x10FFFF.
bool Utf8Continues(uint8_t lead, size_t k, uint8_t b) {
  if ((b & 0xC0) != 0x80) return false;
  if (k != 1) return true;
  switch (lead) {
    case 0xE0:
      return b >= 0xA0;
    case 0xED:
      return b <= 0x9F;
    case 0xF0:
      return b >= 0x90;
    case 0xF4:
      return b <= 0x8F;
    default:
      return true;
  }
}

// Needs i < s.size(). On failure i and ch stay as they were, so the caller must step on itself or
// it would loop for ever.
bool DecodeUtf8(std::string_view s, size_t& i, char32_t& ch) {
  const uint8_t lead = uint8_t(s[i]);
  const size_t n = Utf8SequenceLength(lead);
  if (n == 0 || s.size() - i < n) return false;
  static constexpr uint8_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = lead & kLeadBits[n];
  for (size_t k = 1; k < n; ++k) {
    const uint8_t b = uint8_t(s[i + k]);
    if (!Utf8Continues(lead, k, b)) return false;
    c = (c << 6) | (b & 0x3F);
  }
  ch = c;
  i += n;
  return true;
}

// Each character, and each byte that cannot be decoded, gives one output byte, so the result is
// never longer than the input: C3 A9 becomes 82, and a broken E2 41 becomes "?A".
std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    // A run of ASCII goes over as it is, in one piece.
    size_t ascii = i;
    while (ascii < utf8.size() && static_cast<unsigned char>(utf8[ascii]) < 0x80) ++ascii;
    out.append(utf8.data() + i, ascii - i);
    i = ascii;
    if (i == utf8.size()) break;
    char32_t ch = 0;
    if (!DecodeUtf8(utf8, i, ch)) {
      out += '?';  // the lead byte alone; what follows is looked at afresh
      ++i;
    } else if (ch < 0x80) {
      out += char(ch);
    } else {
      const int byte = UnicodeToCp437(ch);
      out += byte < 0 ? '?' : char(byte);
    }
  }
  return out;
}

}  // namespace kv::platform
