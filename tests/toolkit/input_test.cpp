#include "toolkit/input.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/virtual_console.h"
#include "support/console_fixture.h"
#include "toolkit/screen.h"

namespace kv {
namespace {

using platform::ScriptExhausted;

class InputTest : public ConsoleTest {};

TEST_F(InputTest, GetKeyGivesCharactersAndMinusScanCodes) {
  console_.Keys({key::kF1, key::kEsc, key::kEnter, 'a', key::kCtrlPgUp});
  EXPECT_EQ(GetKey(), -59);
  EXPECT_EQ(GetKey(), 27);
  EXPECT_EQ(GetKey(), 13);
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_EQ(GetKey(), -132);
  EXPECT_THROW(GetKey(), ScriptExhausted);
}

TEST_F(InputTest, GetKeyDropsTypedAheadKeys) {
  console_.TypeAhead({'x', 'y', key::kF3});
  console_.Key('n');
  EXPECT_EQ(GetKey(), 'n');
  EXPECT_FALSE(console_.KeyInBuffer());
}

TEST_F(InputTest, PollKeyNeverWaitsAndEndsWhenTheScriptIsOut) {
  EXPECT_EQ(PollKey(), 0);
  console_.Key(key::kAltF5);
  EXPECT_EQ(PollKey(), -108);
  EXPECT_EQ(PollKey(), 0);
  console_.set_idle_poll_limit(50);
  EXPECT_THROW(
      {
        for (;;) PollKey();
      },
      ScriptExhausted);
}

TEST_F(InputTest, StuffKeys) {
  StuffKeys(std::string("\0;", 2));  // 0 then 59: one F1 key
  EXPECT_EQ(PollKey(), key::kF1);
  EXPECT_FALSE(console_.KeyInBuffer());
  StuffKeys(std::string("ab\0Dc", 5));
  EXPECT_EQ(PollKey(), 'a');
  EXPECT_EQ(PollKey(), 'b');
  EXPECT_EQ(PollKey(), -68);
  EXPECT_EQ(PollKey(), 'c');
  // Stuffing empties the buffer first; at most 15 keys fit.
  StuffKeys("zz");
  StuffKeys("0123456789ABCDEFGH");
  std::string got;
  while (console_.KeyInBuffer()) got.push_back(char(PollKey()));
  EXPECT_EQ(got, "0123456789ABCDE");
}

TEST_F(InputTest, CapsLockBit) {
  CapsLockOn();
  EXPECT_EQ(PeekByte(0x40, 0x17) & 0x40, 0x40);
  EXPECT_TRUE(console_.caps_lock());
  CapsLockOff();
  EXPECT_EQ(PeekByte(0x40, 0x17), 0);
}

TEST_F(InputTest, MousePresses) {
  EXPECT_EQ(MousePresses(1).count, 0);  // nothing before the reset
  EXPECT_TRUE(MouseReset());
  console_.Click(5, 10);
  console_.Click(7, 3);
  console_.Click(2, 2, 2);
  console_.Key('k');
  EXPECT_EQ(GetKey(), 'k');
  MousePress left = MousePresses(1);
  EXPECT_EQ(left.count, 2);
  EXPECT_EQ(left.x, 2 * 8);
  EXPECT_EQ(left.y, 6 * 8);
  EXPECT_EQ(MousePresses(1).count, 0);  // counted since the last call
  MousePress right = MousePresses(2);
  EXPECT_EQ(right.count, 1);
  EXPECT_EQ(right.x, 8);
  EXPECT_EQ(MousePresses(3).count, 0);
  MouseLimits(2, 2, 10, 40);
  EXPECT_EQ(console_.mouse_limits[3], 39 * 8);
  MouseShow();
  EXPECT_EQ(console_.mouse_hide_count, 0);
  MouseHide();
  EXPECT_EQ(console_.mouse_hide_count, 1);
}

TEST_F(InputTest, PollKeySeesAPressBeforeTheNextKey) {
  MouseReset();
  console_.Click(4, 4);
  console_.Key('x');
  EXPECT_EQ(PollKey(), 0);
  EXPECT_EQ(MousePresses(1).count, 1);
  EXPECT_EQ(PollKey(), 'x');
}

TEST(InputNoMouse, MousePressesGivesZeros) {
  platform::VirtualConsole console(7, /*mouse=*/false);
  platform::ScopedConsole scoped(console);
  EXPECT_FALSE(MouseReset());
  console.Click(3, 3);
  console.Key(13);
  GetKey();
  MousePress p = MousePresses(1);
  EXPECT_EQ(p.count, 0);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
}

TEST_F(InputTest, PauseDelayAndTunesRunOnTheVirtualClock) {
  double t0 = console_.now();
  Pause(18);
  EXPECT_NEAR(console_.now() - t0, 1.0, 0.06);
  t0 = console_.now();
  Pause(-5);
  Pause(0);
  EXPECT_EQ(console_.now(), t0);
  int32_t speed = LoopsPerTick();
  EXPECT_GT(speed, 0);
  t0 = console_.now();
  Delay(44, speed);
  EXPECT_NEAR(console_.now() - t0, 1 / 18.2065, 1e-6);
  t0 = console_.now();
  Delay(10, 0);  // one unit is 1/44 tick whatever the count
  EXPECT_NEAR(console_.now() - t0, 10 / 44.0 / 18.2065, 1e-6);

  PlayTune(0);
  PlayTune(11);
  EXPECT_TRUE(console_.tunes().empty());
  t0 = console_.now();
  PlayTune(7);
  ASSERT_EQ(console_.tunes().size(), 1u);
  EXPECT_EQ(console_.tunes()[0].size(), 10u);
  EXPECT_EQ(console_.tunes()[0][0], std::make_pair(300, 1));
  EXPECT_EQ(console_.tune_numbers(), std::vector<int>{7});
  EXPECT_NEAR(console_.now() - t0, 11 / 18.2065, 1 / 18.2065);
}

TEST_F(InputTest, PeekByteBiosData) {
  EXPECT_EQ(PeekByte(0x40, 0x63), 0xD4);
  EXPECT_EQ(PeekByte(0x40, 0x4C), 4000 & 0xFF);
  EXPECT_EQ(PeekByte(0x40, 0x84), 24);
  int before = PeekByte(0x40, 0x6C);
  Pause(1);
  EXPECT_EQ(PeekByte(0x40, 0x6C), (before + 1) & 0xFF);
  EXPECT_EQ(PeekByte(0x1234, 0x5678), 0);
}

// The pick list over numbered items "01".."nn" of width 4.
class PickListTest : public InputTest {
 protected:
  std::string Items(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) {
      s += 'i';
      s += char('0' + i / 10);
      s += char('0' + i % 10);
      s += ' ';
    }
    return s;
  }
  PickListArgs Args(const std::string& items, int count, int current) {
    PickListArgs a;
    a.items = items;
    a.count = count;
    a.current = current;
    a.width = 4;
    a.normal_attr = 0x07;
    a.highlight_attr = 0x70;
    a.rows = 20;
    a.columns = 2;
    a.gap = 5;
    a.top = 2;
    a.left = 6;
    return a;
  }
  // Column of the n-th column of the list (0-based).
  static int Col(int k) { return 6 + k * 9; }
};

TEST_F(PickListTest, LayoutAndHighlight) {
  std::string items = Items(25);
  PrintAt("#####", 2, 10, 0x4F);  // gap cells stay untouched
  PickListArgs a = Args(items, 25, 3);
  console_.Key(13);
  PickList(a);
  EXPECT_EQ(a.key, 13);
  EXPECT_EQ(a.current, 3);
  EXPECT_EQ(console_.Text(2, Col(0), Col(0) + 3), "i01 ");
  EXPECT_EQ(console_.Text(21, Col(0), Col(0) + 3), "i20 ");
  EXPECT_EQ(console_.Text(2, Col(1), Col(1) + 3), "i21 ");
  EXPECT_EQ(console_.Text(6, Col(1), Col(1) + 3), "i25 ");
  EXPECT_EQ(console_.Text(7, Col(1), Col(1) + 3), "    ");  // blank places
  EXPECT_EQ(console_.AttrAt(4, Col(0)), 0x70);
  EXPECT_EQ(console_.AttrAt(5, Col(0)), 0x07);
  EXPECT_EQ(console_.Text(2, 10, 14), "#####");
  EXPECT_EQ(console_.AttrAt(2, 10), 0x4F);
}

struct MoveCase {
  int count, start;
  std::initializer_list<int> keys;
  int want_current;
  const char* want_top_of_col1;  // what stands at row 2 of the second column
};

TEST_F(PickListTest, Moves) {
  const MoveCase cases[] = {
      {25, 3, {key::kRight}, 23, "i21 "},
      {25, 10, {key::kRight}, 25, "i21 "},
      {25, 25, {key::kRight, key::kDown}, 25, "i21 "},
      {25, 23, {key::kLeft}, 3, "i21 "},
      {25, 15, {key::kLeft}, 1, "i21 "},
      {25, 1, {key::kUp}, 1, "i21 "},
      {50, 40, {key::kDown}, 41, "i41 "},
      {50, 41, {key::kUp}, 40, "i41 "},
      {50, 45, {key::kLeft}, 25, "i41 "},
      {50, 41, {key::kLeft, key::kLeft}, 1, "i21 "},
      {50, 30, {key::kRight, key::kRight}, 50, "i41 "},
  };
  for (const MoveCase& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.count << " items from " << k.start);
    std::string items = Items(k.count);
    PickListArgs a = Args(items, k.count, k.start);
    for (int key : k.keys) console_.Key(key);
    console_.Key(key::kF10);
    PickList(a);
    EXPECT_EQ(a.key, -68);
    EXPECT_EQ(a.current, k.want_current);
    EXPECT_EQ(console_.Text(2, Col(1), Col(1) + 3), k.want_top_of_col1);
  }
}

TEST_F(PickListTest, FiftyItemsScrollByOneColumn) {
  std::string items = Items(50);
  PickListArgs a = Args(items, 50, 40);
  console_.Keys({key::kDown, key::kEnter});
  PickList(a);
  // Items 21 to 60 would be shown: 21..50 exist, the rest is blank.
  EXPECT_EQ(console_.Text(2, Col(0), Col(0) + 3), "i21 ");
  EXPECT_EQ(console_.Text(2, Col(1), Col(1) + 3), "i41 ");
  EXPECT_EQ(console_.Text(11, Col(1), Col(1) + 3), "i50 ");
  EXPECT_EQ(console_.Text(12, Col(1), Col(1) + 3), "    ");
  EXPECT_EQ(console_.AttrAt(2, Col(1)), 0x70);
  EXPECT_EQ(a.current, 41);
  // A fresh start lays the page out around the item again.
  console_.Key(key::kEsc);
  a = Args(items, 50, 45);
  PickList(a);
  EXPECT_EQ(a.key, 27);
  EXPECT_EQ(console_.Text(2, Col(0), Col(0) + 3), "i41 ");
}

TEST_F(PickListTest, RedrawResumesWithTheKeptStateAndTheLiveBlock) {
  std::string items = Items(50);
  PickListArgs a = Args(items, 50, 40);
  console_.Keys({key::kDown, key::kDown, ' '});
  PickList(a);
  EXPECT_EQ(a.key, ' ');
  EXPECT_EQ(a.current, 42);
  items[41 * 4 + 3] = char(251);  // tag item 42
  PickListArgs again;
  again.items = items;
  again.redraw = true;
  console_.Key(key::kEnter);
  PickList(again);
  EXPECT_EQ(again.key, 13);
  EXPECT_EQ(again.current, 42);
  EXPECT_EQ(console_.CharAt(3, Col(1) + 3), 251);
  EXPECT_EQ(console_.AttrAt(3, Col(1)), 0x70);
  EXPECT_EQ(console_.Text(2, Col(0), Col(0) + 3), "i21 ");
}

TEST_F(PickListTest, DoesNotDropTypedAheadKeys) {
  std::string items = Items(5);
  PickListArgs a = Args(items, 5, 1);
  console_.TypeAhead({key::kDown, key::kF10});
  PickList(a);
  EXPECT_EQ(a.key, -68);
  EXPECT_EQ(a.current, 2);
}

}  // namespace
}  // namespace kv
