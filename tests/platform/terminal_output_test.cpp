// The bytes of screen updates, in xterm-256color's terminfo terms: nothing
// the terminal already has is sent again.
#include "platform/terminal_output.h"

#include <gtest/gtest.h>

#include <string>

// The terminfo set-up (after the project's headers: it defines many short
// macros).
#include <curses.h>
#include <term.h>

namespace kv::platform {
namespace {

class TerminalOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int err = 0;
    if (setupterm("xterm-256color", 1, &err) != OK) GTEST_SKIP() << "no xterm-256color entry";
    out_.Init(true);
    out_.SetSize(25, 80);
  }
  void TearDown() override {
    if (TERMINAL* t = set_curterm(nullptr)) del_curterm(t);
  }
  TerminalOutput out_;
};

constexpr CellLook kWhiteOnBlue{15, 4};
constexpr CellLook kYellowOnBlue{11, 4};
constexpr CellLook kYellowOnCyan{11, 6};

TEST_F(TerminalOutputTest, AColourIsSentOnlyWhereItChangesAndNothingResetsAtTheEnd) {
  out_.Put(2, 10, kWhiteOnBlue, "A");
  out_.Put(2, 11, kWhiteOnBlue, "B");
  out_.Put(2, 12, kYellowOnBlue, "C");  // the foreground only
  out_.Put(2, 13, kYellowOnCyan, "D");  // the background only
  out_.Cursor(true, 2, 14);             // where the cursor already is
  // The first move is absolute and the attributes are reset once (the
  // cursor's place and the attributes were unknown); the cursor is shown.
  EXPECT_EQ(out_.Take(),
            "\033[3;11H\033(B\033[m\033[97m\033[44mAB\033[93mC\033[46mD\033[?12l\033[?25h");
  // Once known, nothing of it is sent again.
  out_.Put(2, 14, kYellowOnCyan, "E");
  out_.Cursor(true, 2, 15);
  EXPECT_EQ(out_.Take(), "E");
}

TEST_F(TerminalOutputTest, TheShortestMovementIsTaken) {
  out_.Put(5, 0, kWhiteOnBlue, "x");
  out_.Take();
  struct Case {
    int row, col;
    const char* bytes;
  } cases[] = {
      {5, 2, "\033[C"},     // one cell on: cuf1
      {5, 40, "\033[41G"},  // along the row: hpa beats cup
      {9, 3, "\033[10;4H"},
  };
  for (const Case& c : cases) {
    out_.Put(c.row, c.col, kWhiteOnBlue, "y");
    EXPECT_EQ(out_.Take(), std::string(c.bytes) + "y") << c.row << "," << c.col;
  }
}

TEST_F(TerminalOutputTest, TurningAnAttributeOffResetsAndSendsTheColoursAgain) {
  out_.Put(0, 0, CellLook{7, 0, /*bold=*/true}, "a");
  out_.Take();
  out_.Put(0, 1, CellLook{7, 0}, "b");
  EXPECT_EQ(out_.Take(), "\033(B\033[m\033[37m\033[40mb");
}

TEST_F(TerminalOutputTest, TheRightMarginLeavesTheCursorPlaceUnknown) {
  out_.Put(0, 79, kWhiteOnBlue, "z");
  out_.Take();
  out_.Put(1, 0, kWhiteOnBlue, "w");
  EXPECT_EQ(out_.Take(), "\033[2;1Hw");  // not relying on the wrap
}

// Bright foregrounds on a few terminals' entries: the bright colour where
// the entry can send it apart, and bold as well on every one of them
// (palettes keep bright white within a few steps of light grey); with the
// monochrome colours, bold only where the bright colour cannot be sent.
TEST(TerminalOutputColours, BrightForegroundsAreAlsoBold) {
  const struct {
    const char* entry;
    bool bright;  // colours 8-15 sent
  } entries[] = {
      {"xterm", false},        {"xterm-256color", true}, {"xterm-16color", true},
      {"st", false},           {"st-256color", true},    {"rxvt-unicode-256color", true},
      {"linux", false},        {"linux-16color", true},  {"screen", false},
      {"tmux-256color", true}, {"alacritty", true},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.entry);
    int err = 0;
    ASSERT_EQ(setupterm(e.entry, 1, &err), OK) << "no terminfo entry (package ncurses-term)";
    for (bool bright_bold : {true, false}) {
      TerminalOutput out;
      out.Init(true);
      out.set_bright_bold(bright_bold);
      EXPECT_EQ(out.bright_colours(), e.bright);
      for (int fg = 0; fg < 16; ++fg) {
        const CellLook look = out.PcLook(fg, 1);
        EXPECT_EQ(look.fg, AnsiColour(fg) + (e.bright ? fg & 8 : 0)) << fg;
        EXPECT_EQ(look.bg, 4);  // PC blue is ANSI 4
        EXPECT_EQ(look.bold, fg >= 8 && (bright_bold || !e.bright)) << fg << " " << bright_bold;
      }
    }
    if (TERMINAL* t = set_curterm(nullptr)) del_curterm(t);
  }
}

TEST_F(TerminalOutputTest, BrightWhiteIsSentBoldAndBright) {
  out_.Put(0, 0, out_.PcLook(15, 1), "K");
  out_.Put(0, 1, out_.PcLook(7, 1), "k");
  EXPECT_EQ(out_.Take(),
            "\033[1;1H\033(B\033[m\033[1m\033[97m\033[44mK\033(B\033[m\033[37m\033[44mk");
}

}  // namespace
}  // namespace kv::platform
