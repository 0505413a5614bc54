#include "platform/virtual_console.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/tunes.h"

namespace kv::platform {
namespace {

TEST(VirtualConsole, DefaultConsoleWhenNoneIsInstalled) {
  SetConsole(nullptr);
  Console& c = TheConsole();
  c.Page(0)[0] = MakeCell('x', 7);
  EXPECT_EQ(c.rows(), 25);
  EXPECT_EQ(c.AdapterCode(), 7);
  // Waiting for a key on it ends with the exhausted script, not a hang.
  EXPECT_THROW(c.WaitForKey(), ScriptExhausted);
}

TEST(VirtualConsole, InstallAndUninstall) {
  {
    VirtualConsole v(6, false);
    ScopedConsole scoped(v);
    EXPECT_EQ(&TheConsole(), &v);
    EXPECT_EQ(TheConsole().AdapterCode(), 6);
  }
  EXPECT_EQ(TheConsole().AdapterCode(), 7);
  // A console destroyed while installed is never used afterwards.
  auto* v = new VirtualConsole(1);
  SetConsole(v);
  delete v;
  EXPECT_NE(&TheConsole(), v);
}

TEST(VirtualConsole, ScriptDeliversOneEventPerLook) {
  VirtualConsole v;
  v.Keys({'a', -59});
  v.Click(3, 4, 2);
  v.Type("yz");
  EXPECT_EQ(v.ScriptLeft(), 5u);
  EXPECT_TRUE(v.KeyWaiting());
  EXPECT_EQ(v.PopKey(), 'a');
  EXPECT_TRUE(v.KeyWaiting());
  EXPECT_EQ(v.PopKey(), 59 << 8);
  v.set_mouse_reset(true);
  v.WaitForKey();  // the click is taken on the way to the next key
  EXPECT_EQ(v.mouse_presses[2], 1);
  EXPECT_EQ(v.mouse_x[2], 3 * 8);
  EXPECT_EQ(v.mouse_y[2], 2 * 8);
  EXPECT_EQ(v.PopKey(), 'y');
  // Typed-ahead keys are in the buffer; DiscardTypeAhead drops only them.
  v.TypeAhead({'q', 'r'});
  v.DiscardTypeAhead();
  EXPECT_FALSE(v.KeyInBuffer());
  EXPECT_TRUE(v.KeyWaiting());
  EXPECT_EQ(v.PopKey(), 'z');
  EXPECT_TRUE(v.ScriptEmpty());
}

TEST(VirtualConsole, WindowTooSmallForTheScreen) {
  struct Case {
    int screen_rows;  // the text mode's rows
    int rows, cols;   // the window
    bool small;
  };
  const Case cases[] = {
      {25, 0, 0, false},                         // no window size known: as large as the screen
      {25, 25, 80, false},                       // exactly the screen
      {25, 60, 200, false}, {25, 20, 70, true},  // the window
      {25, 24, 80, true},                        // a default terminal: one row short
      {25, 25, 79, true},   {25, 1, 1, true},   {43, 25, 80, true},  // 43 rows need a taller window
      {43, 43, 80, false},  {50, 49, 80, true},
  };
  for (const Case& c : cases) {
    VirtualConsole v;
    v.SetRows(c.screen_rows);
    v.SetWindowSize(c.rows, c.cols);
    EXPECT_EQ(v.window_too_small(), c.small)
        << c.screen_rows << " rows in " << c.cols << "x" << c.rows;
  }
}

TEST(VirtualConsole, KeysAndPressesWhileTheWindowIsTooSmallAreThrownAway) {
  VirtualConsole v;
  v.Resize(20, 70);
  v.Keys({'Z', 27, 'y'});
  v.Click(3, 4);
  v.Resize(25, 80);
  v.Key('b');
  v.Click(5, 6);
  v.Key('c');
  v.WaitForKey();  // the thrown-away keys and press pass by
  EXPECT_EQ(v.PopKey(), 'b');
  EXPECT_EQ(v.mouse_events(), 0u);
  v.WaitForKey();
  EXPECT_EQ(v.mouse_events(), 1u);  // the press after the resize counts
  EXPECT_EQ(v.PopKey(), 'c');
  EXPECT_EQ(v.resize_screens().size(), 2u);
  // Turning too small throws away the pressed keys not yet taken and
  // keeps the program's own; while small a pressed key and a press are
  // thrown away, the program's own key goes in.
  v.PushPressedKey('x');
  v.PushKey('o');
  v.PushPressedKey('y');
  v.SetWindowSize(20, 70);
  EXPECT_EQ(v.PopKey(), 'o');
  EXPECT_FALSE(v.KeyInBuffer());
  EXPECT_TRUE(v.PushPressedKey('p'));
  v.RecordMousePress(MouseEvent{1, 2, 3});
  EXPECT_TRUE(v.PushKey('s'));
  EXPECT_EQ(v.PopKey(), 's');
  EXPECT_FALSE(v.KeyInBuffer());
  EXPECT_EQ(v.mouse_events(), 1u);
}

TEST(VirtualConsole, KeyBufferKeepsOneSlotFree) {
  VirtualConsole v;
  int pushed = 0;
  while (v.PushKey(uint16_t('a' + pushed))) ++pushed;
  EXPECT_EQ(pushed, 15);
  EXPECT_EQ(v.PopKey(), 'a');
  EXPECT_TRUE(v.PushKey('!'));
  EXPECT_FALSE(v.PushKey('!'));
}

TEST(VirtualConsole, ExhaustedScriptThrowsWithTheScreen) {
  VirtualConsole v;
  v.Page(0)[0] = MakeCell('H', 7);
  v.Page(0)[1] = MakeCell(1, 7);  // a control byte is shown as a dot
  try {
    v.WaitForKey();
    FAIL() << "no exception";
  } catch (const ScriptExhausted& e) {
    std::string what = e.what();
    EXPECT_NE(what.find("waits for a key"), std::string::npos);
    EXPECT_NE(what.find("\nH.\n"), std::string::npos) << what;
  }
  v.set_idle_poll_limit(20);
  int polls = 0;
  EXPECT_THROW(
      for (;;) {
        v.Poll();
        ++polls;
      },
      ScriptExhausted);
  EXPECT_EQ(polls, 20);
}

TEST(VirtualConsole, ClockAndTunes) {
  VirtualConsole v;
  EXPECT_EQ(v.Ticks(), 0u);
  v.WaitTick();
  EXPECT_EQ(v.Ticks(), 1u);
  v.Sleep(1.0);
  EXPECT_EQ(v.Ticks(), 19u);
  v.Tune(TuneNotes(3));
  EXPECT_EQ(v.Ticks(), 24u);
  v.Tune({{50, 1}});
  EXPECT_EQ(v.tune_numbers(), (std::vector<int>{3, 0}));
  EXPECT_EQ(v.PeekByte(0x40, 0x6C), 25);
}

TEST(VirtualConsole, RowsAndReaders) {
  VirtualConsole v;
  v.Page(0)[79] = MakeCell('E', 0x1F);
  EXPECT_EQ(v.RowText(1).size(), 80u);
  EXPECT_EQ(v.CharAt(1, 80), 'E');
  EXPECT_EQ(v.AttrAt(1, 80), 0x1F);
  EXPECT_EQ(v.Text(1, 79, 85), " E");
  EXPECT_EQ(v.RowText(26), "");
  EXPECT_EQ(v.CharAt(0, 1), 0);
  v.SetRows(43);
  EXPECT_EQ(v.rows(), 43);
  EXPECT_EQ(v.CharAt(1, 80), ' ');  // the mode switch clears the screen
  EXPECT_EQ(v.Snapshot().size(), 43u * 80u);
  EXPECT_EQ(v.PeekByte(0x40, 0x84), 42);
  EXPECT_EQ(v.PeekByte(0x40, 0x4C) | v.PeekByte(0x40, 0x4D) << 8, 43 * 160);
  v.SetRows(50);
  EXPECT_EQ(v.rows(), 50);
  v.SetCursor(60, 90);
  EXPECT_EQ(v.cursor_row(), 50);
  EXPECT_EQ(v.cursor_col(), 80);
  v.SetRows(25);
  EXPECT_EQ(v.cursor_row(), 25);
}

TEST(Tunes, Table) {
  EXPECT_EQ(TuneNotes(1), (Notes{{100, 5}}));
  EXPECT_EQ(TuneNotes(6), (Notes{{659, 1}, {523, 1}, {659, 1}, {523, 1}}));
  EXPECT_EQ(TuneNotes(7).size(), 10u);
  EXPECT_EQ(TuneNotes(10).back(), std::make_pair(1760, 1));
  EXPECT_TRUE(TuneNotes(0).empty());
  EXPECT_TRUE(TuneNotes(11).empty());
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(TuneNumber(TuneNotes(n)), n);
}

}  // namespace
}  // namespace kv::platform
