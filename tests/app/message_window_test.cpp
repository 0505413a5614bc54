/*
 * Checks the rectangles a window grows through and what MessageWindow leaves on the test console.
 * WindowFrames is judged by its return value alone; the other tests draw through the ConsoleTest
 * fixture, then read back characters, attributes and the clock. Coordinates run top, left, bottom,
 * right and count from 1 on a screen of 25 rows by 80 columns. Growth is a setting that outlasts a
 * call, so the test that turns it off must turn it on again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell.h"
#include "support/console_fixture.h"
#include "toolkit/screen.h"

namespace kv {
namespace {

using Frames = std::vector<WindowFrame>;

TEST(WindowFramesTest, TitleWindowGrowsInNineFrames) {
  // The first frame starts at the middle, (3 + 22) / 2 = 12 and (4 + 76) / 2 = 40. Edges then move
  // out by 2 rows and 5 columns, each stopping at its limit. The left edge arrives last: the 36
  // columns from 40 to 4 take eight steps, hence nine frames.
  EXPECT_EQ(WindowFrames(3, 4, 22, 76), (Frames{{12, 40, 14, 42},
                                                {10, 35, 16, 47},
                                                {8, 30, 18, 52},
                                                {6, 25, 20, 57},
                                                {4, 20, 22, 62},
                                                {3, 15, 22, 67},
                                                {3, 10, 22, 72},
                                                {3, 5, 22, 76},
                                                {3, 4, 22, 76}}));
}

TEST(WindowFramesTest, WideWindowStepsTenColumns) {
  // hw 27, hh 3: the horizontal step is 10.
  EXPECT_EQ(WindowFrames(10, 13, 17, 68),
            (Frames{{13, 40, 15, 42}, {11, 30, 17, 52}, {10, 20, 17, 62}, {10, 13, 17, 68}}));
}

TEST(WindowFramesTest, RefusedRectangles) {
  EXPECT_TRUE(WindowFrames(10, 10, 11, 70).empty());  // two rows: hh = 0
  EXPECT_TRUE(WindowFrames(10, 10, 15, 13).empty());  // four columns
  EXPECT_TRUE(WindowFrames(0, 10, 15, 30).empty());
  EXPECT_TRUE(WindowFrames(10, 10, 26, 30).empty());
  // Three rows by five columns, the smallest size accepted here, give hh = 1 and hw = 2. The last
  // frame is the rectangle asked for.
  EXPECT_EQ(WindowFrames(10, 10, 12, 14).back(), (WindowFrame{10, 10, 12, 14}));
}

class MessageWindowTest : public ConsoleTest {};

TEST_F(MessageWindowTest, FinalFrameShadowAndTitle) {
  const int attr = ColorAttr(14, 3);
  MessageWindow(10, 10, 18, 70, 2, attr, 8, "Getting Conferences", ColorAttr(15, 3));
  EXPECT_EQ(console_.CharAt(10, 10), 0xC9);
  EXPECT_EQ(console_.CharAt(18, 70), 0xBC);
  EXPECT_EQ(console_.Text(10, 12, 32), "\xB5Getting Conferences\xC6");
  EXPECT_EQ(console_.AttrAt(10, 13), ColorAttr(15, 3));
  EXPECT_EQ(console_.AttrAt(10, 12), attr);
  // Inside cleared: the earlier frames left nothing behind.
  for (int r = 11; r <= 17; ++r) EXPECT_EQ(console_.Text(r, 11, 69), std::string(59, ' ')) << r;
  // Shadow: two columns on the left from row 11 to 19, and row 19 up to
  // three columns before the right edge.
  EXPECT_EQ(console_.AttrAt(11, 8), 8);
  EXPECT_EQ(console_.AttrAt(19, 9), 8);
  EXPECT_EQ(console_.AttrAt(19, 67), 8);
  // The shadow's last column is 70 - 3 = 67; attribute 7 here and below marks cells the window did
  // not touch.
  EXPECT_EQ(console_.AttrAt(19, 68), 7);
  EXPECT_EQ(console_.AttrAt(10, 8), 7);
  EXPECT_EQ(console_.AttrAt(12, 71), 7);
}

TEST_F(MessageWindowTest, NoShadowChangesNothingOutside) {
  const std::vector<platform::Cell> before = console_.Snapshot();
  MessageWindow(10, 13, 17, 68, 2, ColorAttr(0, 7), 0, "", 0);
  const std::vector<platform::Cell> after = console_.Snapshot();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      bool inside = r >= 10 && r <= 17 && c >= 13 && c <= 68;
      if (!inside) {
        // The snapshot is stored row by row from index 0: row 10, column 13 is cell 9 * 80 + 12 =
        // 732.
        EXPECT_EQ(after[size_t((r - 1) * 80 + c - 1)], before[size_t((r - 1) * 80 + c - 1)]);
      }
    }
  }
}

TEST_F(MessageWindowTest, LongTitleLeftOut) {
  // hw = 5: a title of 8 (2 * hw - 2) is not drawn.
  MessageWindow(5, 10, 9, 20, 2, 0x1F, 0, "ABCDEFGH", 0x1E);
  EXPECT_EQ(console_.Text(5, 10, 20), "\xC9" + std::string(9, '\xCD') + "\xBB");
  MessageWindow(5, 10, 9, 20, 2, 0x1F, 0, "ABCDEFG", 0x1E);
  // Seven characters just fit: the brackets take columns 12 and 20, the latter replacing the
  // frame's corner.
  EXPECT_EQ(console_.Text(5, 12, 20),
            "\xB5"
            "ABCDEFG"
            "\xC6");
}

TEST_F(MessageWindowTest, GrowthTakesAboutHalfATickPerFrame) {
  const double before = console_.now();
  MessageWindow(3, 4, 22, 76, 2, 0x1B, 8, "", 0x1B);
  // The clock counts seconds and the PC timer ticks about 18.2 times a second. Nine frames of half
  // a tick make 4.5 ticks, within the bounds of 3.6 and 7.2.
  const double ticks = (console_.now() - before) * 18.2065;
  EXPECT_GT(ticks, 9 * 0.4);
  EXPECT_LT(ticks, 9 * 0.8);
}

TEST_F(MessageWindowTest, WithoutGrowthTheSameScreenAtOnce) {
  // Over a screen full of text, so that a frame left behind would show. The
  // program's own windows and one at the screen's edge (a three-row window
  // is left out: its first grown frame reaches a row below the rectangle).
  const auto fill = [this] {
    for (int r = 1; r <= 25; ++r) PrintAt(std::string(80, char('A' + r % 26)), r, 1, 0x17);
  };
  struct Case {
    int top, left, bottom, right, shadow;
    const char* title;
  };
  for (const Case& c :
       {Case{3, 4, 22, 76, 8, ""}, Case{10, 10, 18, 70, 3, "Version Error"},
        Case{10, 13, 17, 68, 8, ""}, Case{10, 8, 17, 72, 0, ""}, Case{20, 1, 25, 30, 8, "Edge"}}) {
    fill();
    MessageWindow(c.top, c.left, c.bottom, c.right, 2, 0x1F, c.shadow, c.title, 0x1E);
    const std::vector<platform::Cell> grown = console_.Snapshot();
    fill();
    SetWindowGrowth(false);
    const double before = console_.now();
    MessageWindow(c.top, c.left, c.bottom, c.right, 2, 0x1F, c.shadow, c.title, 0x1E);
    const double after = console_.now();
    // The next case draws its first window with growth, so the setting must be back on by then.
    SetWindowGrowth(true);
    EXPECT_EQ(console_.Snapshot(), grown) << c.top << "," << c.left;
    EXPECT_EQ(after, before);
  }
}

TEST_F(MessageWindowTest, ShadowAtTheScreenEdgeIsClipped) {
  // Unclipped, the shadow would reach columns -1 and 0 and row 26.
  MessageWindow(20, 1, 25, 30, 2, 0x1F, 8, "", 0);
  EXPECT_EQ(console_.CharAt(25, 30), 0xBC);
}

}  // namespace
}  // namespace kv
