// Code page 437, the PC's character set, and its Unicode glyphs.
#ifndef KV_PLATFORM_CP437_H_
#define KV_PLATFORM_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::platform {

// The glyph the PC shows for a byte; the control codes 1-31 and 127 are the
// screen's graphic characters (☺ ☻ ♥ ... ⌂), 0 and 255 show as a space.
char32_t Cp437ToUnicode(uint8_t byte);
// The byte of a Unicode character, or -1 when code page 437 has none. The
// graphic characters of 1-31 and 127 are not typed, so they are not found.
int UnicodeToCp437(char32_t ch);
// A character as UTF-8 bytes.
std::string Utf8(char32_t ch);
// The one rule of well-formed UTF-8, for every reader of UTF-8 in the
// program (texts, key scripts, the keys a terminal sends). The length of
// the sequence a lead byte begins: 1 for ASCII, 0 for a byte no sequence
// begins with (a continuation byte, C0, C1, F5 .. FF).
size_t Utf8SequenceLength(uint8_t lead);
// Whether b may stand at position k (1 .. length - 1) of the sequence lead
// begins: a continuation byte, and for the second byte one whose range
// keeps out over-long forms, surrogates and values past U+10FFFF (after E0
// only A0 .. BF, after ED 80 .. 9F, after F0 90 .. BF, after F4 80 .. 8F).
bool Utf8Continues(uint8_t lead, size_t k, uint8_t b);
// The character of the UTF-8 sequence at s[i], moving i past it; false,
// with i unchanged, for a broken, over-long or surrogate sequence or one
// the end cuts off.
bool DecodeUtf8(std::string_view s, size_t& i, char32_t& ch);
// A host text (a path as the host names it, in UTF-8) as the screen shows
// it: each character by its code page 437 byte, "?" for a character the
// code page has no glyph for and for each byte of a broken sequence. ASCII
// passes unchanged.
std::string Utf8ToCp437(std::string_view utf8);

}  // namespace kv::platform

#endif  // KV_PLATFORM_CP437_H_
