#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"

namespace kv::platform {
namespace {

// Decoded keys as a list of codes; mouse presses as 1000*button + 100*row
// + col is too clever: they get their own test.
std::vector<int> Keys(std::string_view bytes) {
  std::vector<int> out;
  for (const InputEvent& e : DecodeAll(bytes)) {
    EXPECT_FALSE(e.is_mouse) << "unexpected mouse event";
    out.push_back(e.key);
  }
  return out;
}

struct Case {
  const char* bytes;
  std::vector<int> keys;
};

// The keys a terminal sends as UTF-8 follow the rule of every other UTF-8
// text: a sequence types its character exactly when DecodeUtf8 takes it.
TEST(KeyDecoder, Utf8AsDecodeUtf8) {
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int second = 0x80; second <= 0xFF; ++second) {
      const std::string seq = {char(lead), char(second), '\x80', '\x80'};
      size_t at = 0;
      char32_t ch = 0;
      std::vector<int> expected;
      if (DecodeUtf8(seq, at, ch) && UnicodeToCp437(ch) >= 0) expected = {UnicodeToCp437(ch)};
      const std::vector<int> keys = Keys(seq.substr(0, at == 0 ? 2 : at));
      EXPECT_EQ(keys, expected) << std::hex << lead << " " << second;
    }
  }
}

TEST(KeyDecoder, Table) {
  const Case cases[] = {
      // Function keys: xterm SS3 and CSI forms, VTE, the Linux console.
      {"\033OP", {-59}},
      {"\033OQ", {-60}},
      {"\033OR", {-61}},
      {"\033OS", {-62}},
      {"\033[11~", {-59}},
      {"\033[13~", {-61}},
      {"\033[15~", {-63}},
      {"\033[17~", {-64}},
      {"\033[21~", {-68}},
      {"\033[23~", {-133}},
      {"\033[24~", {-134}},
      {"\033[[A", {-59}},
      {"\033[[C", {-61}},
      {"\033[[E", {-63}},
      // Modified function keys.
      {"\033[1;2R", {-86}},
      {"\033[1;5R", {-96}},
      {"\033[1;3R", {-106}},
      {"\033O2R", {-86}},
      {"\033[1;2P", {-84}},
      {"\033[15;2~", {-88}},
      {"\033[15;5~", {-98}},
      {"\033[15;3~", {-108}},
      {"\033[21;3~", {-113}},
      {"\033[14;2~", {-87}},
      {"\033[25~", {-86}},  // Shift-F3 on the Linux console and rxvt
      {"\033[34~", {-93}},
      {"\033[15^", {-98}},  // rxvt Ctrl-F5
      {"\033[24;5~", {-137 - 1}},
      // Movement keys.
      {"\033[A", {-72}},
      {"\033OA", {-72}},
      {"\033[B", {-80}},
      {"\033[C", {-77}},
      {"\033[D", {-75}},
      {"\033[H", {-71}},
      {"\033OH", {-71}},
      {"\033[1~", {-71}},
      {"\033[7~", {-71}},
      {"\033[F", {-79}},
      {"\033[4~", {-79}},
      {"\033[8~", {-79}},
      {"\033[5~", {-73}},
      {"\033[6~", {-81}},
      {"\033[2~", {-82}},
      {"\033[3~", {-83}},
      {"\033[5;5~", {-132}},
      {"\033[6;5~", {-118}},
      {"\033[1;5D", {-115}},
      {"\033[1;5C", {-116}},
      {"\033[1;5F", {-117}},
      {"\033[1;5H", {-119}},
      {"\033[1;2A", {-72}},  // Shift-Up is Up on the PC
      {"\033Od", {-115}},    // rxvt Ctrl-Left
      {"\033[Z", {-15}},
      {"\033[1;3A", {-152}},
      {"\033\033[A", {-152}},  // Alt as an ESC prefix
      // Characters and control keys.
      {"a", {'a'}},
      {"Zz9 ", {'Z', 'z', '9', ' '}},
      {"\r", {13}},
      {"\t", {9}},
      {"\x7f", {8}},
      {"\x08", {8}},
      {"\x03", {3}},
      {"\033OM", {13}},  // keypad Enter in application mode
      // Alt with letters and digits.
      {"\033q", {-16}},
      {"\033a", {-30}},
      {"\033M", {-50}},
      {"\033x", {-45}},
      {"\0331", {-120}},
      // Esc alone, twice, and before another control key.
      {"\033", {27}},
      {"\033\033", {27, 27}},
      {"\033\t", {27, 9}},
      {"\033\r", {-28}},  // Alt-Enter
      // UTF-8 typed characters become code page 437 bytes, others vanish.
      {"\xc3\xa9", {0x82}},          // é
      {"\xc3\x9c", {0x9A}},          // Ü
      {"\xe2\x96\x91", {0xB0}},      // ░
      {"\xe2\x82\xac", {}},          // € has no byte
      {"\xf0\x9f\x98\x80x", {'x'}},  // an emoji is dropped
      {"\xc3x", {'x'}},              // a broken character is dropped
      // Over-long forms, surrogates and values past U+10FFFF type nothing.
      {"\xe0\x81\x81", {}},      // "A" in three bytes
      {"\xc1\x81Z", {'Z'}},      // "A" in two bytes
      {"\xf0\x80\x81\x81", {}},  // "A" in four bytes
      {"\xed\xa0\x80", {}},      // a surrogate
      {"\xf4\x90\x80\x80", {}},  // past U+10FFFF
      // Unknown sequences are dropped whole, never as loose characters.
      {"\033[99~a", {'a'}},
      {"\033[1;5Xb", {'b'}},
      {"\033[?1;2c", {}},
      {"\033[>0;276;0c", {}},
      {"\033[200~", {}},
      {"\033]", {-27}},  // Alt-]
      {"\033[1;", {}},   // broke off: dropped at the timeout
      {"\033[1;2", {}},
      // Sequences back to back.
      {"\033OR\033[1;2R\033[Zq", {-61, -86, -15, 'q'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(Keys(c.bytes), c.keys);
  }
}

// Ctrl-X, Ctrl-K and Ctrl-U make the next key its Alt, Ctrl or Shift
// variant, for keys that desktops, terminals and consoles keep for
// themselves.
TEST(KeyDecoder, ModifierPrefixes) {
  const Case cases[] = {
      // Every modified key the editor acts on, each from its plain key.
      {"\x18\033OR", {-106}},    // Ctrl-X F3: Alt-F3
      {"\x18\033OS", {-107}},    // Alt-F4, which desktops take
      {"\x18\033[15~", {-108}},  // Alt-F5
      {"\x0b\033OR", {-96}},     // Ctrl-K F3: Ctrl-F3
      {"\x0b\033OS", {-97}},     //
      {"\x0b\033[15~", {-98}},   //
      {"\x15\033OR", {-86}},     // Ctrl-U F3: Shift-F3
      {"\x15\033OS", {-87}},     //
      {"\x15\033[15~", {-88}},   //
      {"\x0b\033[5~", {-132}},   // Ctrl-PgUp, which VTE and konsole take
      {"\x0b\033[6~", {-118}},   // Ctrl-PgDn
      {"\x15\t", {-15}},         // Shift-Tab
      {"\x18\033[11~", {-104}},  // Alt-F1, which the Linux console takes
      {"\x18\033[24~", {-140}},  // Alt-F12
      {"\x15\033[21~", {-93}},   // Shift-F10
      {"\x0b\033[[A", {-94}},    // Ctrl-F1 from the Linux console's F1
      // Prefixes add up; Alt comes first, as on the PC.
      {"\x0b\x18\033OR", {-106}},
      {"\x15\x0b\033[5~", {-132}},
      // A prefix on a key that already has a modifier adds to it.
      {"\x0b\033[1;2R", {-96}},   // Ctrl on Shift-F3
      {"\x18\033[5;5~", {-153}},  // Alt on Ctrl-PgUp
      // Characters and control keys.
      {"\x18x", {-45}},  // Alt-X
      {"\x0b"
       "c",
       {3}},  // Ctrl-C
      {"\x15"
       "a",
       {'A'}},                // Shift-a
      {"\x18\r", {-28}},      // Alt-Enter
      {"\x0b\x7f", {127}},    // Ctrl-Backspace
      {"\x18!", {'!'}},       // no Alt-! on the PC: the key as it is
      {"\x15\033[A", {-72}},  // Shift-Up is Up on the PC
      // A prefix acts on the next key only.
      {"\x18\033OSa\033OS", {-107, 'a', -62}},
      // Twice: the prefix's own key. Esc after a prefix cancels it.
      {"\x18\x18", {0x18}},
      {"\x0b\x0b\033OR", {0x0B, -61}},
      {"\x18\033", {}},
      {"\x0b", {}},  // a prefix alone gives nothing
      // Ctrl-F and the digit row: the function keys, with the modifiers.
      {"\x06"
       "1",
       {-59}},
      {"\x06"
       "0",
       {-68}},  // F10, which GNOME Terminal takes for its menu
      {"\x06-\x06=", {-133, -134}},
      {"\x18\x06"
       "4",
       {-107}},  // Alt-F4 without a function key at all
      {"\x06\x0b"
       "5",
       {-98}},
      {"\x06x", {'x'}},  // not a digit: as it is
      {"\x06\x06", {0x06}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(Keys(c.bytes), c.keys);
  }
}

TEST(KeyDecoder, PrefixWaitsForTheNextKeyAcrossReads) {
  KeyDecoder d;
  std::vector<InputEvent> out;
  d.Feed("\x18", out);  // Ctrl-X: nothing yet, and nothing that times out
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.PrefixPending());
  EXPECT_FALSE(d.Pending());
  d.Timeout(out);
  EXPECT_TRUE(out.empty());
  d.Feed("\033[15~", out);  // F5, a second later
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, -108);
  EXPECT_FALSE(d.PrefixPending());
  // A mouse press after a prefix drops the prefix and is a press.
  d.Feed("\x0b\033[<0;10;5M", out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[1].is_mouse);
  EXPECT_FALSE(d.PrefixPending());
  // Esc typed after a prefix cancels it; the next key comes plain.
  d.Feed("\x18\033", out);
  d.Timeout(out);
  d.Feed("\033OS", out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].key, -62);
}

// Input thrown away unread (a window too small) leaves nothing begun: the
// next key comes as itself.
TEST(KeyDecoder, ResetForgetsPrefixesAndBegunSequences) {
  struct Case {
    const char* begun;
    const char* next;
    int key;
  };
  const Case cases[] = {
      {"\x18", "\033OR", -61},       // Ctrl-X: F3, not Alt-F3
      {"\x0b\x15", "\033[5~", -73},  // Ctrl-K Ctrl-U: PgUp
      {"\x06", "4", '4'},            // Ctrl-F: the digit, not F4
      {"\033", "x", 'x'},            // a waiting Esc: x, not Alt-x
      {"\033[1;", "A", 'A'},         // half a sequence
      {"\xc3", "a", 'a'},            // half a character
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    std::vector<InputEvent> out;
    d.Feed(c.begun, out);
    d.Reset();
    EXPECT_FALSE(d.Pending());
    EXPECT_FALSE(d.PrefixPending());
    out.clear();
    d.Feed(c.next, out);
    d.Timeout(out);
    ASSERT_EQ(out.size(), 1u) << c.next;
    EXPECT_EQ(out[0].key, c.key) << c.next;
  }
}

// Esc then a key is Alt with the key only when the terminal sends the two
// together; a person typing Esc and then F4 gets Esc and F4.
TEST(KeyDecoder, EscThenKeyIsAltOnlyWhenSentTogether) {
  EXPECT_EQ(Keys("\033\033OS"), std::vector<int>{-107});
  KeyDecoder d;
  std::vector<InputEvent> out;
  d.Feed("\033", out);
  d.Timeout(out);  // the escape interval passed
  d.Feed("\033OS", out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].key, 27);
  EXPECT_EQ(out[1].key, -62);
}

TEST(KeyDecoder, NulByteIsCtrlAt) {
  EXPECT_EQ(Keys(std::string("\0", 1)), std::vector<int>{-3});
}

TEST(KeyDecoder, IncompleteSequenceWaitsForTheRest) {
  KeyDecoder d;
  std::vector<InputEvent> out;
  d.Feed("\033[1;", out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.Pending());
  d.Feed("5", out);
  d.Feed("R", out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, -96);
  EXPECT_FALSE(d.Pending());
  // A lone Esc waits for the escape interval, then is a key.
  d.Feed("\033", out);
  EXPECT_EQ(out.size(), 1u);
  d.Timeout(out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].key, 27);
  // A character split over two reads.
  d.Feed("\xc3", out);
  d.Feed("\xa9", out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].key, 0x82);
}

TEST(KeyDecoder, MousePresses) {
  std::vector<InputEvent> ev = DecodeAll(
      "\033[<0;10;5M\033[<0;10;5m"  // left press and release
      "\033[<2;80;25M"              // right press
      "\033[<1;3;3M"                // middle: ignored
      "\033[<32;4;4M"               // motion: ignored
      "\033[<64;4;4M"               // wheel: ignored
      "\033[M !!"                   // X10 left press at column 1, row 1
      "\033[M \033["                // X10 report naming column -4: dropped
      "\033[<0;0;5M"                // SGR report naming column 0: dropped
      "k");
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_TRUE(ev[0].is_mouse);
  EXPECT_EQ(ev[0].mouse.button, 1);
  EXPECT_EQ(ev[0].mouse.row, 5);
  EXPECT_EQ(ev[0].mouse.col, 10);
  EXPECT_EQ(ev[1].mouse.button, 2);
  EXPECT_EQ(ev[1].mouse.row, 25);
  EXPECT_EQ(ev[1].mouse.col, 80);
  EXPECT_TRUE(ev[2].is_mouse);
  EXPECT_EQ(ev[2].mouse.row, 1);
  EXPECT_EQ(ev[2].mouse.col, 1);
  EXPECT_FALSE(ev[3].is_mouse);
  EXPECT_EQ(ev[3].key, 'k');
}

TEST(KeyDecoder, RunawaySequenceIsDropped) {
  std::string junk = "\033[" + std::string(200, '1') + "~x";
  EXPECT_EQ(Keys(junk), std::vector<int>{'x'});
}

}  // namespace
}  // namespace kv::platform
