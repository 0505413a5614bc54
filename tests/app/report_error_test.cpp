/*
 * Checks the text looked up for an error number and the window in which ReportError asks whether
 * to go on. Keys are queued before the call, and a wait that finds none left throws
 * platform::ScriptExhausted; several tests use this to stop the call while its window is still
 * drawn. Y returns true and puts the screen and colours back, while N returns false and leaves
 * colours 7 on 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell.h"
#include "support/console_fixture.h"
#include "toolkit/files.h"
#include "toolkit/screen.h"

namespace kv {
namespace {

class ReportErrorTest : public ConsoleTest {
 protected:
  // Colours 3 on 1 differ from the 7 on 0 left by an N answer, so a test can tell restored colours
  // from reset ones.
  void SetUp() override {
    SetTextColors(3, 1);
    // Something under the window to be put back.
    for (int r = 1; r <= 25; ++r) {
      PrintAt(std::string(80, char('A' + r % 26)), r, 1, ColorAttr(r % 16, r % 8));
    }
  }
  void TearDown() override { SetTextColors(7, 0); }
};

TEST(ErrorMessageTextTest, Table) {
  EXPECT_EQ(ErrorMessageText(53), "53 - File Not Found");
  EXPECT_EQ(ErrorMessageText(85), "85 -  Lock Conflict");
  EXPECT_EQ(ErrorMessageText(100), "100 - Insufficient Number of Elements");
  // The number looked up and the number shown can differ: 901 is shown as 900, while 900 itself is
  // unknown and falls to 999 like any other number without an entry.
  EXPECT_EQ(ErrorMessageText(901), "900 - Field Blank! Do you really want to use a blank field?");
  EXPECT_EQ(ErrorMessageText(73), "999 - Unresolved Error Condition");
  EXPECT_EQ(ErrorMessageText(0), "999 - Unresolved Error Condition");
  EXPECT_EQ(ErrorMessageText(900), "999 - Unresolved Error Condition");
}

TEST_F(ReportErrorTest, WindowAndYRestoresScreenAndColours) {
  const std::vector<platform::Cell> before = console_.Snapshot();
  SetErrorNumber(61);
  console_.Keys({'y', 'x', 13, 27, 'Y'});  // only the capital answers (Caps Lock forced on)
  std::string stage = "Writing CNAME File Info";
  EXPECT_TRUE(ReportError(61, stage));
  // All five keys were read, so the four before the capital Y were taken and ignored.
  EXPECT_TRUE(console_.ScriptEmpty());
  EXPECT_EQ(console_.Snapshot(), before);
  int fg = 0, bg = 0;
  GetTextColors(fg, bg);
  EXPECT_EQ(fg, 3);
  EXPECT_EQ(bg, 1);
  EXPECT_EQ(ErrorNumber(), 61) << "the caller's error state is kept";
  EXPECT_FALSE(console_.caps_lock());
  EXPECT_EQ(console_.tune_numbers(), std::vector<int>{7});
}

TEST_F(ReportErrorTest, WindowLayoutAndNAnswer) {
  // A script that runs out while the window waits leaves it drawn.
  std::string stage = "Getting CNAME Header";
  try {
    ReportError(62, stage);
    FAIL() << "waited for no key";
  } catch (const platform::ScriptExhausted&) {
  }
  EXPECT_EQ(console_.CharAt(14, 6), 0xC9);
  EXPECT_EQ(console_.CharAt(22, 74), 0xBC);
  EXPECT_EQ(console_.AttrAt(14, 6), 0x4E);
  EXPECT_EQ(console_.Text(16, 23, 55), "The following error has occurred-");
  EXPECT_EQ(console_.Text(20, 25, 53), "DO YOU WISH TO CONTINUE(Y/N)?");
  // "62 - Input Past End of File" is 27 long: column 26.
  EXPECT_EQ(console_.Text(17, 26, 52), "62 - Input Past End of File");
  EXPECT_EQ(console_.AttrAt(17, 26), 0x4F);
  // "at routine Getting CNAME Header" is 31 long: column 24.
  EXPECT_EQ(console_.Text(18, 24, 54), "at routine Getting CNAME Header");
  EXPECT_EQ(console_.CharAt(18, 23), ' ');
  EXPECT_FALSE(console_.cursor_visible());

  // The interrupted call above left its window up; this second call draws again and reads the N.
  console_.Key('N');
  EXPECT_FALSE(ReportError(62, stage));
  int fg = 0, bg = 0;
  GetTextColors(fg, bg);
  EXPECT_EQ(fg, 7);
  EXPECT_EQ(bg, 0);
  EXPECT_EQ(console_.cursor_row(), 25);
  EXPECT_EQ(console_.cursor_col(), 78);
}

// A message of 20 characters starts at column 30, one of 21 at 29; too long
// a line is cut to start at column 1.
TEST_F(ReportErrorTest, SecondLineColumns) {
  struct Case {
    int stage_length;
    int column;
  };
  // A line starts at column 40 less half its length, rounded up. "at routine " adds 11, so a stage
  // of 10 gives 21 characters and 40 - 11 = 29. A stage of 90 gives 101, cut to 78, hence 40 - 39
  // = 1.
  for (const Case& c : std::vector<Case>{{9, 30}, {10, 29}, {67, 1}, {90, 1}}) {
    SCOPED_TRACE(c.stage_length);
    std::string stage(size_t(c.stage_length), 'x');
    try {
      ReportError(53, stage);
    } catch (const platform::ScriptExhausted&) {
    }
    const std::string row = console_.RowText(18);
    const std::string line = ("at routine " + stage).substr(0, 78);
    EXPECT_EQ(row.find("at routine"), size_t(c.column - 1));
    EXPECT_EQ(row.substr(size_t(c.column - 1), line.size()), line);
  }
}

TEST_F(ReportErrorTest, EmptyStageBecomesUndetermined) {
  console_.Key('Y');
  std::string stage;
  EXPECT_TRUE(ReportError(57, stage));
  // The stage is passed by reference, and the substitute text is written back to the caller's
  // string.
  EXPECT_EQ(stage, "UNDETERMINED");
  try {
    std::string again;
    ReportError(57, again);
  } catch (const platform::ScriptExhausted&) {
  }
  EXPECT_NE(console_.RowText(18).find("at routine UNDETERMINED"), std::string::npos);
}

}  // namespace
}  // namespace kv
