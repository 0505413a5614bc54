/*
 * Checks how a message is broken into lines and how its box is put on the screen and taken away.
 * ShowFieldMessage() picks the place from the cursor row, so a test calls Locate() first; an empty
 * text removes the box and brings back the cells under it. The box is remembered between calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formedit/form_engine.h"
#include "formedit/form_internal.h"
#include "support/console_fixture.h"
#include "toolkit/screen.h"

namespace kv {
namespace {

using Lines = std::vector<std::string>;

// A line holds at most 64 characters and a box at most four lines; what follows is dropped. The
// first eleven words take 63 characters, so mu moves to the next line. A word longer than a line
// is cut at 64, and a return at the very end adds no empty line.
TEST(BreakMessageLinesTest, Table) {
  const std::string words =
      "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu "
      "nu xi omicron pi rho sigma tau";
  struct Case {
    std::string text;
    Lines lines;
  } cases[] = {
      {"short", {"short"}},
      {"one\rtwo", {"one", "two"}},
      {"ends with cr\r", {"ends with cr"}},
      // The blank right after 64 characters still ends the first line there.
      {std::string(64, 'a') + " b", {std::string(64, 'a'), "b"}},
      {words,
       {"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda",
        "mu nu xi omicron pi rho sigma tau"}},
      {std::string(70, 'x'), {std::string(64, 'x'), std::string(6, 'x')}},
      {"1\r2\r3\r4\r5\r6", {"1", "2", "3", "4"}},
  };
  for (const Case& c : cases) EXPECT_EQ(BreakMessageLines(c.text), c.lines) << c.text;
}

class FieldMessageTest : public ConsoleTest {
 protected:
  // The shown box belongs to the form engine and not to the fixture, so one left by a failed test
  // would still be there for the next.
  ~FieldMessageTest() override { ResetFormEngine(); }
};

TEST_F(FieldMessageTest, BoxBelowTheCursorRowWithShadowAndRestored) {
  // Filling the screen with one attribute makes each changed cell visible, and the snapshot is the
  // state that removing the box has to restore.
  ClearRect(1, 1, 25, 80, 0x17);
  const auto before = console_.Snapshot();
  Locate(5, 12);
  ShowFieldMessage("abc\rde");
  // w = 5: columns 38..42, rows 6..9, shadow to column 44 and row 10.
  EXPECT_EQ(console_.Text(6, 38, 42), "\xDA\xC4\xC4\xC4\xBF");
  EXPECT_EQ(console_.Text(7, 38, 42),
            "\xB3"
            "abc\xB3");
  EXPECT_EQ(console_.Text(8, 38, 42),
            "\xB3"
            "de \xB3");
  EXPECT_EQ(console_.Text(9, 38, 42), "\xC0\xC4\xC4\xC4\xD9");
  // The shadow lies two columns to the right and one row down. It therefore covers columns 43 and
  // 44 beside the box from row 7 on, and row 10 from column 40; cells (6, 43) and (10, 39) keep
  // their colour.
  EXPECT_EQ(console_.AttrAt(7, 43), 8);
  EXPECT_EQ(console_.AttrAt(9, 44), 8);
  EXPECT_EQ(console_.AttrAt(10, 40), 8);
  EXPECT_EQ(console_.AttrAt(10, 44), 8);
  EXPECT_EQ(console_.AttrAt(10, 39), 0x17);
  EXPECT_EQ(console_.AttrAt(6, 43), 0x17);
  ShowFieldMessage("");
  EXPECT_EQ(console_.Snapshot(), before);
  ShowFieldMessage("");  // nothing shown: nothing to do
  EXPECT_EQ(console_.Snapshot(), before);
}

// A message of one line takes three rows plus one for the shadow. Below row 21 that just ends on
// row 25; below row 22 it would need a row 26, so the box goes above the cursor and its shadow
// falls on row 21.
TEST_F(FieldMessageTest, BoxAboveWhenItWouldReachTheLastRow) {
  Locate(21, 1);
  ShowFieldMessage("x");  // rows 22..24 below, the shadow on row 25
  EXPECT_EQ(console_.CharAt(22, 39), 0xDA);
  EXPECT_EQ(console_.AttrAt(25, 41), 8);
  ShowFieldMessage("");
  Locate(22, 1);
  ShowFieldMessage("x");  // rows 22-1-4 .. : top 18, bottom 20
  EXPECT_EQ(console_.CharAt(18, 39), 0xDA);
  EXPECT_EQ(console_.Text(19, 40, 40), "x");
  EXPECT_EQ(console_.CharAt(20, 41), 0xD9);
  ShowFieldMessage("");
}

}  // namespace
}  // namespace kv
