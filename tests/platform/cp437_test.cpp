#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace kv::platform {
namespace {

TEST(Cp437, GlyphsOfEveryByte) {
  EXPECT_EQ(Cp437ToUnicode(0), U' ');
  EXPECT_EQ(Cp437ToUnicode(1), U'\u263A');
  EXPECT_EQ(Cp437ToUnicode(3), U'\u2665');
  EXPECT_EQ(Cp437ToUnicode(27), U'\u2190');
  EXPECT_EQ(Cp437ToUnicode(31), U'\u25BC');
  EXPECT_EQ(Cp437ToUnicode(127), U'\u2302');
  EXPECT_EQ(Cp437ToUnicode('A'), U'A');
  EXPECT_EQ(Cp437ToUnicode(0xC9), U'\u2554');
  EXPECT_EQ(Cp437ToUnicode(0xB1), U'\u2592');
  EXPECT_EQ(Cp437ToUnicode(0xFB), U'\u221A');
  EXPECT_EQ(Cp437ToUnicode(0xE1), U'\u00DF');
  for (int b = 0; b < 256; ++b) {
    char32_t u = Cp437ToUnicode(uint8_t(b));
    EXPECT_TRUE(u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0)) << b;  // never a control
    if (b >= 32 && b != 127 && b != 255) {
      EXPECT_EQ(UnicodeToCp437(u), b) << b;
    }
  }
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);
  EXPECT_EQ(UnicodeToCp437(U'\u263A'), -1);  // graphic control glyphs are not typed
}

TEST(Cp437, Utf8) {
  EXPECT_EQ(Utf8(U'A'), "A");
  EXPECT_EQ(Utf8(U'\u00E9'), "\xc3\xa9");
  EXPECT_EQ(Utf8(U'\u2554'), "\xe2\x95\x94");
  EXPECT_EQ(Utf8(U'\U0001F600'), "\xf0\x9f\x98\x80");
}

// Host texts on the screen: a glyph where the code page has one, "?" where
// it has none and for each byte of a broken sequence.
TEST(Cp437, HostTextForTheScreen) {
  struct Case {
    const char* utf8;
    std::string screen;
  };
  const Case cases[] = {
      {"C:\\PCB\\MSGS", "C:\\PCB\\MSGS"},
      {"my bbs/\xc3\x9cn\xc3\xaf"
       "c\xc3\xb8"
       "d\xc3\xa9",
       "my bbs/\x9an\x8b"
       "c?d\x82"},
      {"\xe2\x95\x94\xe2\x82\xac", "\xc9?"},  // a frame corner, the euro sign
      {"\xf0\x9f\x98\x80!", "?!"},            // no glyph outside the BMP
      {"a\xc3", "a?"},                        // cut short at the end
      {"\xc3(", "?("},                        // a broken continuation
      {"\xc0\xaf", "??"},                     // an overlong form
      {"\xed\xa0\x80", "???"},                // a surrogate
      {"\xe0\x81\x81", "???"},                // "A" in three bytes
      {"\xf4\x90\x80\x80", "????"},           // past U+10FFFF
      {"\x81\xff", "??"},                     // stray bytes
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp437(c.utf8), c.screen) << c.utf8;
}

}  // namespace
}  // namespace kv::platform
