/*
 * Checks the text-screen routines by drawing with them and then reading cells, cursor and BIOS
 * data bytes back from a VirtualConsole. The routines take no console argument: they work on the
 * one last given to platform::SetConsole, so a test that swaps consoles has to put console_ back.
 * Rows and columns count from 1, while save buffers and Snapshot() are flat, row by row from 0, so
 * row r, column c of the screen is element (r - 1) * 80 + c - 1. A cell is a 16-bit word with the
 * character in the low byte and the attribute in the high byte.
 */
#include "toolkit/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/virtual_console.h"
#include "support/console_fixture.h"

namespace kv {
namespace {

using platform::VirtualConsole;

// Adds nothing to ConsoleTest, which supplies console_; it only gives these tests a suite name of
// their own.
class ScreenTest : public ConsoleTest {};

TEST(ScreenAttr, ColorAttrAndSplitAttr) {
  EXPECT_EQ(ColorAttr(15, 1), 0x1F);
  // Foreground 30 is 16 + 14: the 16 becomes the blink bit 0x80, 14 stays as 0x0E, and background
  // 4 adds 0x40, which makes 0xCE, or 206.
  EXPECT_EQ(ColorAttr(30, 4), 0xCE);  // blinking yellow on red
  EXPECT_EQ(ColorAttr(7, 9), 23);     // background taken modulo 8
  int fg = 0, bg = 0;
  SplitAttr(206, fg, bg);
  EXPECT_EQ(fg, 30);
  EXPECT_EQ(bg, 4);
  // Every attribute byte survives split and join. The other direction does not hold for every
  // pair, since background 9 comes back as 1.
  for (int a = 0; a < 256; ++a) {
    SplitAttr(a, fg, bg);
    EXPECT_EQ(ColorAttr(fg, bg), a);
  }
}

TEST_F(ScreenTest, AdapterTypeIsDetectedOncePerConsole) {
  EXPECT_EQ(AdapterType(), 7);
  VirtualConsole mono(6);
  // A new console must be detected afresh; an answer remembered from console_ would still be 7.
  platform::SetConsole(&mono);
  EXPECT_EQ(AdapterType(), 6);
  EXPECT_EQ(mono.PeekByte(0x40, 0x63), 0xB4);
  // Segment 0x40, offset 0x63 and segment 0, offset 0x463 are the same address, so both must show
  // the same byte.
  EXPECT_EQ(mono.PeekByte(0, 0x463), 0xB4);
  // Done before mono goes out of scope, so that the current console is never a dangling pointer.
  platform::SetConsole(&console_);
  EXPECT_EQ(AdapterType(), 7);
  EXPECT_EQ(console_.PeekByte(0x40, 0x63), 0xD4);
}

TEST_F(ScreenTest, VideoStateFollowsRowCount) {
  VideoStateInfo v = VideoState();
  EXPECT_EQ(v.rows, 25);
  EXPECT_EQ(v.columns, 80);
  // Two bytes a cell: 25 * 80 * 2 = 4000, and 50 rows give 8000.
  EXPECT_EQ(v.page_size, 4000);
  console_.SetRows(50);
  v = VideoState();
  EXPECT_EQ(v.rows, 50);
  EXPECT_EQ(v.page_size, 8000);
  // This BIOS byte holds the number of rows less one.
  EXPECT_EQ(console_.PeekByte(0x40, 0x84), 49);
}

TEST_F(ScreenTest, PrintAtWritesWrapsAndKeepsCursor) {
  Locate(5, 5);
  PrintAt("Hello", 2, 3, 0x1F);
  EXPECT_EQ(console_.Text(2, 3, 7), "Hello");
  EXPECT_EQ(console_.AttrAt(2, 3), 0x1F);
  // Column 8 is the first cell after the five letters in columns 3 to 7, so the colour must stop
  // there.
  EXPECT_EQ(console_.AttrAt(2, 8), 7);
  EXPECT_EQ(console_.cursor_row(), 5);
  EXPECT_EQ(console_.cursor_col(), 5);
  // Past the end of a row the text runs on into the next one.
  PrintAt("ABCD", 3, 79, 0x20);
  EXPECT_EQ(console_.Text(3, 79, 80), "AB");
  EXPECT_EQ(console_.Text(4, 1, 2), "CD");
  // Nothing is written beyond the last cell of the screen.
  PrintAt("XYZ", 25, 79, 0x20);
  EXPECT_EQ(console_.Text(25, 79, 80), "XY");
  PrintAt("Q", 26, 1, 7);
  PrintAt("Q", 0, 1, 7);
  // An empty text colours nothing, not even the cell it is placed on.
  PrintAt("", 1, 1, 0x40);
  EXPECT_EQ(console_.AttrAt(1, 1), 7);
}

TEST_F(ScreenTest, Attribute255KeepsTheScreenColours) {
  PaintRect(1, 1, 1, 80, 0x4E);
  PrintAt("keep", 1, 10, 255);
  EXPECT_EQ(console_.Text(1, 10, 13), "keep");
  for (int c = 10; c <= 13; ++c) EXPECT_EQ(console_.AttrAt(1, c), 0x4E);
  ClearRect(1, 1, 1, 5, 255);
  EXPECT_EQ(console_.AttrAt(1, 1), 0x4E);
  DrawBox(3, 3, 6, 10, 1, 255);
  EXPECT_EQ(console_.CharAt(3, 3), 0xDA);
  // Row 3 was not painted above, so the attribute kept there is the 7 of the untouched screen.
  EXPECT_EQ(console_.AttrAt(3, 3), 7);
  // PaintRect gives 255 no special meaning.
  PaintRect(1, 1, 1, 1, 255);
  EXPECT_EQ(console_.AttrAt(1, 1), 255);
}

// The characters expected for one style: horizontal and vertical side, then the four corners.
// Styles 1 to 4 have their own line sets; 177 and 0 are themselves the character used for the
// whole frame.
struct BoxCase {
  int style;
  uint8_t h, v, tl, tr, bl, br;
};

TEST_F(ScreenTest, DrawBoxEveryStyle) {
  const BoxCase cases[] = {
      {1, 0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9}, {2, 0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC},
      {3, 0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE}, {4, 0xC4, 0xBA, 0xD6, 0xB7, 0xD3, 0xBD},
      {177, 177, 177, 177, 177, 177, 177},     {0, 0, 0, 0, 0, 0, 0},
  };
  for (const BoxCase& k : cases) {
    SCOPED_TRACE(k.style);
    // Wipes the previous case's frame; without it a style that drew nothing could pass on old
    // characters.
    ClearRect(1, 1, 25, 80, 7);
    PrintAt("in", 3, 4, 7);
    DrawBox(2, 2, 5, 9, k.style, 0x1E);
    EXPECT_EQ(console_.CharAt(2, 2), k.tl);
    EXPECT_EQ(console_.CharAt(2, 9), k.tr);
    EXPECT_EQ(console_.CharAt(5, 2), k.bl);
    EXPECT_EQ(console_.CharAt(5, 9), k.br);
    for (int c = 3; c <= 8; ++c) {
      EXPECT_EQ(console_.CharAt(2, c), k.h);
      EXPECT_EQ(console_.CharAt(5, c), k.h);
    }
    for (int r = 3; r <= 4; ++r) {
      EXPECT_EQ(console_.CharAt(r, 2), k.v);
      EXPECT_EQ(console_.CharAt(r, 9), k.v);
      EXPECT_EQ(console_.AttrAt(r, 9), 0x1E);
    }
    EXPECT_EQ(console_.Text(3, 4, 5), "in");  // interior untouched
    EXPECT_EQ(console_.AttrAt(3, 4), 7);
    EXPECT_EQ(console_.CharAt(1, 1), ' ');
    EXPECT_EQ(console_.CharAt(6, 10), ' ');
  }
}

TEST_F(ScreenTest, DrawBoxWholeScreenAndClipped) {
  DrawBox(1, 1, 25, 80, 2, 0x1F);
  EXPECT_EQ(console_.CharAt(1, 1), 0xC9);
  EXPECT_EQ(console_.CharAt(1, 80), 0xBB);
  EXPECT_EQ(console_.CharAt(25, 1), 0xC8);
  EXPECT_EQ(console_.CharAt(25, 80), 0xBC);
  EXPECT_EQ(console_.CharAt(13, 80), 0xBA);
  // A frame reaching off the screen is clipped, nothing else changes.
  std::vector<platform::Cell> before = console_.Snapshot();
  DrawBox(20, 70, 30, 90, 1, 0x70);
  EXPECT_EQ(console_.CharAt(20, 70), 0xDA);
  EXPECT_EQ(console_.CharAt(21, 70), 0xB3);
  // The right side would be in column 90, so column 80 shows a piece of the top edge and not a
  // corner.
  EXPECT_EQ(console_.CharAt(20, 80), 0xC4);
  DrawBox(-3, -3, 0, 0, 1, 0x70);
  EXPECT_EQ(console_.CharAt(1, 1), 0xC9);
}

TEST_F(ScreenTest, SaveClearRestoreRoundTrip) {
  for (int r = 1; r <= 25; ++r) {
    // The attribute changes with row and column, so a block put back one cell off would differ
    // from the snapshot.
    for (int c = 1; c <= 80; c += 7) PrintAt("abc", r, c, (r * 7 + c) & 0xFF);
  }
  std::vector<platform::Cell> before = console_.Snapshot();
  SaveBuffer buf(size_t(RectCells(5, 10, 12, 60)));
  ASSERT_EQ(buf.size(), 8u * 51u);
  SaveRect(5, 10, 12, 60, buf);
  // Row 5, column 10 is element 4 * 80 + 9 of the snapshot and the first cell of the buffer.
  EXPECT_EQ(buf[0], before[4 * 80 + 9]);
  ClearRect(5, 10, 12, 60, 0x11);
  EXPECT_EQ(console_.AttrAt(8, 30), 0x11);
  RestoreRect(5, 10, 12, 60, buf);
  EXPECT_EQ(console_.Snapshot(), before);

  // With a start cell, and the convenience pair.
  SaveBuffer big(1000, 0);
  SaveRect(1, 1, 2, 80, big, 500);
  // The 160 cells saved go to elements 500 to 659; the one just before must stay as it was.
  EXPECT_EQ(big[499], 0);
  EXPECT_EQ(big[500], before[0]);
  SaveBuffer region = SaveRegion(20, 1, 25, 80);
  ClearRect(1, 1, 25, 80, 0);
  RestoreRect(1, 1, 2, 80, big, 500);
  RestoreRegion(20, 1, 25, 80, region);
  EXPECT_EQ(console_.Snapshot()[0], before[0]);
  EXPECT_EQ(console_.Snapshot()[24 * 80 + 79], before[24 * 80 + 79]);
}

TEST_F(ScreenTest, ShortBufferAndOffScreenRectanglesAreSafe) {
  // Three cells stand against a rectangle of 800: saving fills what there is and stops.
  SaveBuffer tiny(3, 0xABCD);
  SaveRect(1, 1, 10, 80, tiny);  // never overruns the buffer
  EXPECT_EQ(tiny[2], platform::MakeCell(' ', 7));
  RestoreRect(1, 1, 10, 80, tiny);
  // RectCells counts the off-screen cells too: 4 rows by 4 columns is 16, though only 4 of them
  // are on the screen.
  SaveBuffer buf(size_t(RectCells(24, 79, 27, 82)), 0x1234);
  SaveRect(24, 79, 27, 82, buf);
  EXPECT_EQ(buf[0], platform::MakeCell(' ', 7));
  // Element 2 stands for column 81. It is skipped and not closed up, so the cells of the next row
  // still begin at element 4.
  EXPECT_EQ(buf[2], 0x1234);  // off-screen cell keeps its place
  RestoreRect(24, 79, 27, 82, buf);
  PaintRect(0, 0, 100, 100, 0x22);
  EXPECT_EQ(console_.AttrAt(25, 80), 0x22);
  ClearRect(-5, -5, -1, -1, 0x33);
  // Both the rectangle and the stride reach past the 16 cells of buf; the call only has to return.
  RestoreRectStride(1, 1, 30, 90, 80, buf, 0);
}

TEST_F(ScreenTest, ActivePageOperations) {
  // The functions at the cursor and those ending in Active follow this page, while ClearRect below
  // still works on page 0.
  console_.set_active_page(1);
  Locate(3, 4);
  PrintAtCursor("page1", 0x2A);
  EXPECT_EQ(console_.Text(3, 4, 8, 1), "page1");
  EXPECT_EQ(console_.Text(3, 4, 8, 0), "     ");
  EXPECT_EQ(console_.cursor_col(), 4);
  PaintRectActive(3, 4, 3, 8, 0x3B);
  EXPECT_EQ(console_.AttrAt(3, 5, 1), 0x3B);
  SaveBuffer buf(5);
  SaveRectActive(3, 4, 3, 8, buf);
  ClearRect(1, 1, 25, 80, 7);  // page 0 only
  EXPECT_EQ(console_.Text(3, 4, 8, 1), "page1");
  PaintRectActive(3, 4, 3, 8, 7);
  RestoreRectActive(3, 4, 3, 8, buf);
  EXPECT_EQ(console_.AttrAt(3, 8, 1), 0x3B);
}

TEST_F(ScreenTest, RestoreRectStrideTakesARectangleOutOfAnImage) {
  SaveBuffer image(80 * 25);
  for (size_t i = 0; i < image.size(); ++i) {
    // The attribute holds the image row, counted from 0, so a cell taken from the wrong row shows
    // in its colour.
    image[i] = platform::MakeCell(uint8_t('A' + i % 26), uint8_t(i / 80));
  }
  // The image is 80 cells wide, so row 4 is read from element 244. Reading on without the stride
  // would take it from 167, and the attribute checked below would be 2 instead of 3.
  RestoreRectStride(3, 5, 4, 7, 80, image, 2 * 80 + 4);
  EXPECT_EQ(console_.CharAt(3, 5), image[2 * 80 + 4] & 0xFF);
  EXPECT_EQ(console_.CharAt(4, 7), image[3 * 80 + 6] & 0xFF);
  EXPECT_EQ(console_.AttrAt(4, 7), 3);
  EXPECT_EQ(console_.CharAt(3, 8), ' ');
}

TEST_F(ScreenTest, PrintLinesFromTheCursorDown) {
  std::vector<std::string> lines = {"first line", "2nd", "", "fourth"};
  Locate(10, 20);
  // Each line is shown from its 3rd character in a field 6 wide and padded with spaces, so "2nd"
  // leaves "d" and five blanks.
  PrintLines(lines, 3, 6, 0x1F);
  EXPECT_EQ(console_.Text(10, 20, 26), "rst li ");
  EXPECT_EQ(console_.Text(11, 20, 25), "d     ");
  EXPECT_EQ(console_.Text(12, 20, 25), "      ");
  EXPECT_EQ(console_.Text(13, 20, 25), "urth  ");
  EXPECT_EQ(console_.AttrAt(11, 25), 0x1F);
  EXPECT_EQ(console_.AttrAt(11, 26), 7);
  EXPECT_EQ(console_.cursor_row(), 10);
  // Start beyond an element's length writes width spaces.
  PrintLines(std::span(lines).subspan(0, 1), 20, 4, 0x2F);
  EXPECT_EQ(console_.Text(10, 20, 23), "    ");
  EXPECT_EQ(console_.AttrAt(10, 23), 0x2F);
  // Rows below the screen are dropped.
  Locate(24, 1);
  // Only rows 24 and 25 are left, so the third and fourth lines have no place.
  PrintLines(lines, 1, 5, 7);
  EXPECT_EQ(console_.Text(25, 1, 5), "2nd  ");
}

TEST_F(ScreenTest, TextOutputMovesTheCursor) {
  SetTextColors(14, 1);
  ClearScreen();
  EXPECT_EQ(console_.AttrAt(25, 80), 0x1E);
  Locate(2, 78);
  PrintText("abcd");
  EXPECT_EQ(console_.Text(2, 78, 80), "abc");
  EXPECT_EQ(console_.CharAt(3, 1), 'd');
  // Unlike PrintAt, PrintText leaves the cursor after the last letter: "abc" fills row 2 to column
  // 80 and "d" takes row 3, column 1.
  EXPECT_EQ(console_.cursor_row(), 3);
  EXPECT_EQ(console_.cursor_col(), 2);
  int fg, bg;
  GetTextColors(fg, bg);
  EXPECT_EQ(fg, 14);
  EXPECT_EQ(bg, 1);
  CursorVisible(false);
  EXPECT_FALSE(console_.cursor_visible());
  // 7 on 0 is attribute 7, the one the tests above find in cells they never wrote.
  SetTextColors(7, 0);
}

}  // namespace
}  // namespace kv
