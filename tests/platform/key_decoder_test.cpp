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

namespace kv::platform {
namespace {

// The PC key codes of the keys the editor acts on.
constexpr int F(int n) {
  return -(58 + n);
}
constexpr int ShiftF(int n) {
  return -(83 + n);
}
constexpr int CtrlF(int n) {
  return -(93 + n);
}
constexpr int AltF(int n) {
  return -(103 + n);
}
constexpr int kPgUp = -73, kPgDn = -81, kCtrlPgUp = -132, kCtrlPgDn = -118, kHome = -71, kEnd = -79,
              kCtrlHome = -119, kCtrlEnd = -117, kUp = -72, kDown = -80, kLeft = -75, kRight = -77,
              kIns = -82, kDel = -83, kShiftTab = -15;

// What st, xterm and the Linux console send for each key, out of
// keypad-transmit mode and in it (after the entry's smkx; the Linux
// console has none, its column is the cursor-key and keypad application
// mode another program may leave on). Where a terminal keeps a key for
// itself or sends it as another, the column holds the prefix form the
// operator types instead (Ctrl-K Home for st's Ctrl-Home, Ctrl-X F3 for
// the Linux console's Alt-F3, which switches consoles). st and xterm were
// measured with real key events; the Linux console's are its terminfo
// entry's and keymap's.
struct KeyRow {
  int key;
  const char *st, *st_kx, *xterm, *xterm_kx, *linux_vt, *linux_kx;
};
const KeyRow kKeyRows[] = {
    {F(1), "\033OP", "\033OP", "\033OP", "\033OP", "\033[[A", "\033[[A"},
    {F(2), "\033OQ", "\033OQ", "\033OQ", "\033OQ", "\033[[B", "\033[[B"},
    {F(3), "\033OR", "\033OR", "\033OR", "\033OR", "\033[[C", "\033[[C"},
    {F(4), "\033OS", "\033OS", "\033OS", "\033OS", "\033[[D", "\033[[D"},
    {F(5), "\033[15~", "\033[15~", "\033[15~", "\033[15~", "\033[[E", "\033[[E"},
    {F(6), "\033[17~", "\033[17~", "\033[17~", "\033[17~", "\033[17~", "\033[17~"},
    {F(7), "\033[18~", "\033[18~", "\033[18~", "\033[18~", "\033[18~", "\033[18~"},
    {F(8), "\033[19~", "\033[19~", "\033[19~", "\033[19~", "\033[19~", "\033[19~"},
    {F(9), "\033[20~", "\033[20~", "\033[20~", "\033[20~", "\033[20~", "\033[20~"},
    {F(10), "\033[21~", "\033[21~", "\033[21~", "\033[21~", "\033[21~", "\033[21~"},
    {ShiftF(3), "\033[1;2R", "\033[1;2R", "\033[1;2R", "\033[1;2R", "\033[25~", "\033[25~"},
    {ShiftF(4), "\033[1;2S", "\033[1;2S", "\033[1;2S", "\033[1;2S", "\033[26~", "\033[26~"},
    {ShiftF(5), "\033[15;2~", "\033[15;2~", "\033[15;2~", "\033[15;2~", "\033[28~", "\033[28~"},
    {ShiftF(7), "\033[18;2~", "\033[18;2~", "\033[18;2~", "\033[18;2~", "\033[31~", "\033[31~"},
    {ShiftF(8), "\033[19;2~", "\033[19;2~", "\033[19;2~", "\033[19;2~", "\033[32~", "\033[32~"},
    {CtrlF(3), "\033[1;5R", "\033[1;5R", "\033[1;5R", "\033[1;5R", "\x0b\033[[C", "\x0b\033[[C"},
    {CtrlF(4), "\033[1;5S", "\033[1;5S", "\033[1;5S", "\033[1;5S", "\x0b\033[[D", "\x0b\033[[D"},
    {CtrlF(5), "\033[15;5~", "\033[15;5~", "\033[15;5~", "\033[15;5~", "\x0b\033[[E",
     "\x0b\033[[E"},
    {AltF(3), "\033[1;3R", "\033[1;3R", "\033[1;3R", "\033[1;3R", "\x18\033[[C", "\x18\033[[C"},
    {AltF(4), "\033[1;3S", "\033[1;3S", "\033[1;3S", "\033[1;3S", "\x18\033[[D", "\x18\033[[D"},
    {AltF(5), "\033[15;3~", "\033[15;3~", "\033[15;3~", "\033[15;3~", "\x18\033[[E", "\x18\033[[E"},
    {kPgUp, "\033[5~", "\033[5~", "\033[5~", "\033[5~", "\033[5~", "\033[5~"},
    {kPgDn, "\033[6~", "\033[6~", "\033[6~", "\033[6~", "\033[6~", "\033[6~"},
    {kCtrlPgUp, "\033[5;5~", "\033[5;5~", "\033[5;5~", "\033[5;5~", "\x0b\033[5~", "\x0b\033[5~"},
    {kCtrlPgDn, "\033[6;5~", "\033[6;5~", "\033[6;5~", "\033[6;5~", "\x0b\033[6~", "\x0b\033[6~"},
    {9, "\t", "\t", "\t", "\t", "\t", "\t"},
    {kShiftTab, "\033[Z", "\033[Z", "\033[Z", "\033[Z", "\033\t", "\033\t"},
    {13, "\r", "\r", "\r", "\r", "\r", "\r"},
    {kHome, "\033[H", "\033[1~", "\033[H", "\033OH", "\033[1~", "\033[1~"},
    {kEnd, "\033[4~", "\033[4~", "\033[F", "\033OF", "\033[4~", "\033[4~"},
    // st sends Ctrl-Home as Home in both modes.
    {kCtrlHome, "\x0b\033[H", "\x0b\033[1~", "\033[1;5H", "\033[1;5H", "\x0b\033[1~",
     "\x0b\033[1~"},
    {kCtrlEnd, "\033[J", "\033[1;5F", "\033[1;5F", "\033[1;5F", "\x0b\033[4~", "\x0b\033[4~"},
    {kUp, "\033[A", "\033OA", "\033[A", "\033OA", "\033[A", "\033OA"},
    {kDown, "\033[B", "\033OB", "\033[B", "\033OB", "\033[B", "\033OB"},
    {kLeft, "\033[D", "\033OD", "\033[D", "\033OD", "\033[D", "\033OD"},
    {kRight, "\033[C", "\033OC", "\033[C", "\033OC", "\033[C", "\033OC"},
    {kIns, "\033[4h", "\033[2~", "\033[2~", "\033[2~", "\033[2~", "\033[2~"},
    {kDel, "\033[P", "\033[3~", "\033[3~", "\033[3~", "\033[3~", "\033[3~"},
    {8, "\x7f", "\x7f", "\x7f", "\x7f", "\x7f", "\x7f"},
    {27, "\033", "\033", "\033", "\033", "\033", "\033"},
};

TEST(KeyDecoder, EveryKeyOfStXtermAndTheLinuxConsoleInBothKeypadModes) {
  for (const KeyRow& row : kKeyRows) {
    const struct {
      const char* terminal;
      const char* bytes;
      bool esc_tab_is_back_tab;
    } columns[] = {
        {"st", row.st, false},         {"st smkx", row.st_kx, false},
        {"xterm", row.xterm, false},   {"xterm smkx", row.xterm_kx, false},
        {"linux", row.linux_vt, true}, {"linux application", row.linux_kx, true},
    };
    for (const auto& c : columns) {
      SCOPED_TRACE(std::string(c.terminal) + " " + ::testing::PrintToString(std::string(c.bytes)));
      std::vector<int> keys;
      for (const InputEvent& e : DecodeAll(c.bytes, c.esc_tab_is_back_tab)) keys.push_back(e.key);
      EXPECT_EQ(keys, std::vector<int>{row.key});
      // The same bytes after another key: nothing of the one before stays.
      std::vector<int> after;
      for (const InputEvent& e : DecodeAll(std::string("x") + c.bytes, c.esc_tab_is_back_tab)) {
        after.push_back(e.key);
      }
      EXPECT_EQ(after, (std::vector<int>{'x', row.key}));
      // And a byte at a time, as a slow line delivers it.
      KeyDecoder slow;
      slow.set_esc_tab_is_back_tab(c.esc_tab_is_back_tab);
      std::vector<InputEvent> out;
      for (char b : std::string(c.bytes)) slow.Feed(std::string_view(&b, 1), out);
      slow.Timeout(out);
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0].key, row.key);
    }
  }
}

// The other keys st sends outside keypad-transmit mode, the keypad's keys
// in application mode (st and rxvt with Num Lock off, measured), and the
// sequences the new ones sit beside, which keep their meaning.
TEST(KeyDecoder, EditingCommandsAndTheApplicationKeypad) {
  const Case cases[] = {
      {"\033[2K", {kDel}},     // st Shift-Del
      {"\033[4l", {kIns}},     // st Shift-Ins
      {"\033[L", {-146}},      // st Ctrl-Ins
      {"\033[K", {kEnd}},      // st Shift-End
      {"\033[2J", {kHome}},    // st Shift-Home
      {"\033\033[P", {-163}},  // Alt with st's Del
      {"\033Ox", {kUp}},       // st and rxvt keypad Up
      {"\033Or", {kDown}},     //
      {"\033Ot", {kLeft}},     //
      {"\033Ov", {kRight}},    //
      {"\033Ow", {kHome}},     // rxvt keypad Home
      {"\033Oq", {kEnd}},      //
      {"\033Oy", {kPgUp}},     //
      {"\033Os", {kPgDn}},     //
      {"\033Op", {kIns}},      //
      {"\033On", {kDel}},      //
      {"\033Ou", {}},          // keypad 5: nothing
      {"\033Oj\033Ok\033Om\033Oo", {'*', '+', '-', '/'}},
      {"\033OM", {13}},                   // keypad Enter
      {"\033[7^", {kCtrlHome}},           // rxvt Ctrl-Home
      {"\033[8^", {kCtrlEnd}},            // rxvt Ctrl-End
      {"\033[3$a", {kDel, 'a'}},          // rxvt Shift-Del
      {"\033[7$\033[8$", {kHome, kEnd}},  // rxvt Shift-Home, Shift-End
      {"\033[1;2$y", {}},                 // not a key
      // Beside them: the modified forms with the same final byte.
      {"\033[1;2P", {ShiftF(1)}},
      {"\033[1;5P", {CtrlF(1)}},
      {"\033[1;5H", {kCtrlHome}},
      {"\033[1;2H", {kHome}},
      {"\033[4~", {kEnd}},
      {"\033[3;5~", {-147}},  // Ctrl-Del in keypad-transmit mode
      {"\033[1;5J", {}},      // no such key: dropped
      {"\033[3J", {}},
      {"\033[5h", {}},
      {"\033[?4h", {}},
      {"\033\t", {27, 9}},  // Esc and Tab where the entry does not say Shift-Tab
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    std::vector<int> keys;
    for (const InputEvent& e : DecodeAll(c.bytes)) keys.push_back(e.key);
    EXPECT_EQ(keys, c.keys);
  }
  // CSI M stays the start of an X10 mouse report, never st's Ctrl-Del.
  const std::vector<InputEvent> report = DecodeAll("\033[M !!");
  ASSERT_EQ(report.size(), 1u);
  EXPECT_TRUE(report[0].is_mouse);
  // A split sequence still decodes once the rest comes.
  KeyDecoder d;
  std::vector<InputEvent> out;
  d.Feed("\033[", out);
  d.Feed("4", out);
  EXPECT_TRUE(out.empty());
  d.Feed("h", out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, kIns);
}

}  // namespace
}  // namespace kv::platform
