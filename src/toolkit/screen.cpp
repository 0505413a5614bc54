/*
 * Draws text, frames, fills and attribute changes straight into the console's cell pages, and
 * copies rectangles of cells out to buffers and back. A drawing call gets the console through
 * Screen(), wraps page 0 or the active page in a PageView that does the clipping, and ends with
 * MaybeFlush. Calls on the active page also keep the mouse pointer hidden while they work; those
 * on page 0 leave it alone. The text colours kept here are shared by PrintText and ClearScreen,
 * while the cursor belongs to the console.
 */
#include "toolkit/screen.h"

#include <algorithm>

#include "platform/console.h"
#include "toolkit/input.h"

namespace kv {

namespace {

using platform::Cell;
using platform::Console;
using platform::kColumns;
using platform::TheConsole;

// The console with its adapter detected (every drawing operation first
// makes sure the adapter is known).
Console& Screen() {
  Console& c = TheConsole();
  // Zero stands for not yet detected. AdapterType goes to TheConsole directly, because calling
  // Screen there would recurse while the value is still 0.
  if (c.detected_adapter == 0) AdapterType();
  return c;
}

// A page of the console as a flat cell array, with clipped access.
struct PageView {
  Cell* cells;
  int rows;

  bool Inside(int row, int col) const {
    return row >= 1 && row <= rows && col >= 1 && col <= kColumns;
  }
  // Does no check itself, so callers ask Inside first: row 0 would point in front of the page.
  // With 80 columns, row 2, column 5 is cell 80 + 4 = 84.
  Cell* At(int row, int col) const { return cells + (row - 1) * kColumns + (col - 1); }
  // Writes one character (and the attribute unless it is 255).
  void Put(int row, int col, uint8_t ch, int attr) const {
    if (!Inside(row, col)) return;
    Cell* p = At(row, col);
    uint8_t a = attr == 255 ? platform::CellAttr(*p) : uint8_t(attr);
    *p = platform::MakeCell(ch, a);
  }
  // Writes text into consecutive cells from a linear cell index on, running
  // on into the following rows; stops at the end of the page.
  void PutRun(int index, std::string_view text, int attr) const {
    const int end = rows * kColumns;
    size_t skip = 0;
    // A start before the page drops the leading characters instead of shifting the text: index -3
    // with 10 characters skips 3 and writes 7 from cell 0.
    if (index < 0) {
      skip = std::min(text.size(), size_t(-index));
      index = 0;
    }
    // The max turns a start beyond the page end into a count of 0; a negative difference cast to
    // size_t would become huge.
    const size_t n = std::min(text.size() - skip, size_t(std::max(end - index, 0)));
    Cell* p = cells + index;
    for (size_t i = 0; i < n; ++i, ++p) {
      const uint8_t a = attr == 255 ? platform::CellAttr(*p) : uint8_t(attr);
      *p = platform::MakeCell(uint8_t(text[skip + i]), a);
    }
  }
};

PageView Page0(Console& c) {
  return PageView{c.Page(0), c.rows()};
}
PageView ActivePage(Console& c) {
  return PageView{c.Page(c.active_page()), c.rows()};
}

// Hides the mouse pointer for the lifetime of the object.
struct MouseHidden {
  // Hides are counted, so a guard inside another one does not bring the pointer back early.
  // Declare the guard before drawing, so that it is released only after MaybeFlush has run.
  MouseHidden() { MouseHide(); }
  ~MouseHidden() { MouseShow(); }
};

// Changes only the attribute and keeps the characters. Unlike Put it has no keep value: 255 is
// painted as a real attribute.
void Paint(const PageView& page, int top, int left, int bottom, int right, int attr) {
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      if (!page.Inside(r, c)) continue;
      Cell* p = page.At(r, c);
      *p = platform::MakeCell(platform::CellChar(*p), uint8_t(attr));
    }
  }
}

// Cells of the rectangle go to / come from the buffer row after row; cells
// off the screen keep their place in the buffer but are not transferred.
void Save(const PageView& page, int top, int left, int bottom, int right,
          std::span<uint16_t> buffer, size_t start) {
  size_t i = start;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c, ++i) {
      // The index only grows, so once the buffer is used up no later cell can fit.
      if (i >= buffer.size()) return;
      if (page.Inside(r, c)) buffer[i] = *page.At(r, c);
    }
  }
}

void Restore(const PageView& page, int top, int left, int bottom, int right, int stride,
             std::span<const uint16_t> buffer, size_t start) {
  // A negative stride would wrap to a huge offset in the cast below.
  if (stride < 0) return;
  for (int r = top; r <= bottom; ++r) {
    // Each row works out its own start, so the buffer may be wider than the rectangle: with stride
    // 80, row top + 2 begins at start + 160.
    size_t i = start + size_t(r - top) * size_t(stride);
    for (int c = left; c <= right; ++c, ++i) {
      if (i >= buffer.size()) break;
      if (page.Inside(r, c)) *page.At(r, c) = buffer[i];
    }
  }
}

// Kept in the form ColorAttr takes, so a foreground of 16 to 31 sets the blink bit.
int g_text_fg = 7, g_text_bg = 0;

}  // namespace

int AdapterType() {
  Console& c = TheConsole();
  if (c.detected_adapter == 0) c.detected_adapter = c.AdapterCode();
  return c.detected_adapter;
}

VideoStateInfo VideoState() {
  Console& c = Screen();
  VideoStateInfo v;
  v.mode = c.video_mode();
  v.page = c.active_page();
  v.page_size = c.page_size();
  v.rows = c.rows();
  v.columns = c.columns();
  return v;
}

// Bit 16 of the foreground moves to bit 128 of the attribute, and the background takes the three
// bits between: 31 on 1 gives 15 + 128 + 16 = 159.
int ColorAttr(int foreground, int background) {
  return (foreground & 15) + ((foreground & 16) ? 128 : 0) + (background & 7) * 16;
}

// The inverse of ColorAttr: 159 gives back foreground 15 + 16 = 31 and background 16 / 16 = 1.
void SplitAttr(int attribute, int& foreground, int& background) {
  foreground = (attribute & 15) + ((attribute & 128) ? 16 : 0);
  background = (attribute & 112) / 16;
}

void PrintAt(std::string_view text, int row, int col, int attr) {
  Console& c = Screen();
  // Only the start is checked. In a linear index column 81 would land on the next row, so it is
  // refused, but text that starts inside may still run on past column 80.
  if (row < 1 || col < 1 || col > kColumns) return;
  Page0(c).PutRun((row - 1) * kColumns + (col - 1), text, attr);
  c.MaybeFlush();
}

void PrintAtCursor(std::string_view text, int attr) {
  Console& c = Screen();
  MouseHidden hidden;
  // The cursor stays where it is, unlike in PrintText.
  ActivePage(c).PutRun((c.cursor_row() - 1) * kColumns + (c.cursor_col() - 1), text, attr);
  c.MaybeFlush();
}

void PrintLines(std::span<const std::string> lines, int start, int width, int attr) {
  Console& c = Screen();
  PageView page = Page0(c);
  int row = c.cursor_row();
  int col = c.cursor_col();
  if (width <= 0) return;
  std::string cells;
  for (const std::string& line : lines) {
    if (row > c.rows()) break;
    // Cells without a character stay spaces, so a short line also wipes what stood there before.
    cells.assign(size_t(width), ' ');
    for (int k = 0; k < width; ++k) {
      // With start 0 the first cell gets pos -1 and stays blank, and the line's first character
      // lands in the second cell.
      long pos = long(start) - 1 + k;  // start counts from 1
      if (pos >= 0 && pos < long(line.size())) cells[size_t(k)] = line[size_t(pos)];
    }
    page.PutRun((row - 1) * kColumns + (col - 1), cells, attr);
    ++row;
  }
  c.MaybeFlush();
}

void DrawBox(int top, int left, int bottom, int right, int style, int attr) {
  Console& c = Screen();
  PageView page = Page0(c);
  // horizontal, vertical, top left, top right, bottom left, bottom right
  static constexpr uint8_t kStyles[4][6] = {
      {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9},
      {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC},
      {0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE},
      {0xC4, 0xBA, 0xD6, 0xB7, 0xD3, 0xBD},
  };
  uint8_t p[6];
  if (style >= 1 && style <= 4) {
    std::copy(kStyles[style - 1], kStyles[style - 1] + 6, p);
  } else {
    // Another style is itself the character code for all six parts, so style 42 frames the box
    // with asterisks.
    std::fill(p, p + 6, uint8_t(style));
  }
  // Only the edge is written; the cells inside keep their contents.
  page.Put(top, left, p[2], attr);
  for (int col = left + 1; col <= right - 1; ++col) page.Put(top, col, p[0], attr);
  page.Put(top, right, p[3], attr);
  for (int row = top + 1; row <= bottom - 1; ++row) {
    page.Put(row, left, p[1], attr);
    page.Put(row, right, p[1], attr);
  }
  page.Put(bottom, left, p[4], attr);
  for (int col = left + 1; col <= right - 1; ++col) page.Put(bottom, col, p[0], attr);
  page.Put(bottom, right, p[5], attr);
  c.MaybeFlush();
}

void ClearRect(int top, int left, int bottom, int right, int attr) {
  Console& c = Screen();
  PageView page = Page0(c);
  for (int r = top; r <= bottom; ++r) {
    for (int col = left; col <= right; ++col) page.Put(r, col, ' ', attr);
  }
  c.MaybeFlush();
}

void PaintRect(int top, int left, int bottom, int right, int attr) {
  Console& c = Screen();
  Paint(Page0(c), top, left, bottom, right, attr & 0xFF);
  c.MaybeFlush();
}

void PaintRectActive(int top, int left, int bottom, int right, int attr) {
  Console& c = Screen();
  MouseHidden hidden;
  Paint(ActivePage(c), top, left, bottom, right, attr & 0xFF);
  c.MaybeFlush();
}

// Both edges count: rows 3 to 5 and columns 10 to 19 give 3 * 10 = 30.
int RectCells(int top, int left, int bottom, int right) {
  return (bottom - top + 1) * (right - left + 1);
}

void SaveRect(int top, int left, int bottom, int right, std::span<uint16_t> buffer, size_t start) {
  // Nothing on the screen changes here, so no MaybeFlush follows.
  Save(Page0(Screen()), top, left, bottom, right, buffer, start);
}

void RestoreRect(int top, int left, int bottom, int right, std::span<const uint16_t> buffer,
                 size_t start) {
  Console& c = Screen();
  // A stride equal to the width matches the packed rows that Save writes.
  Restore(Page0(c), top, left, bottom, right, right - left + 1, buffer, start);
  c.MaybeFlush();
}

void SaveRectActive(int top, int left, int bottom, int right, std::span<uint16_t> buffer,
                    size_t start) {
  Console& c = Screen();
  MouseHidden hidden;
  Save(ActivePage(c), top, left, bottom, right, buffer, start);
}

void RestoreRectActive(int top, int left, int bottom, int right, std::span<const uint16_t> buffer,
                       size_t start) {
  Console& c = Screen();
  MouseHidden hidden;
  Restore(ActivePage(c), top, left, bottom, right, right - left + 1, buffer, start);
  c.MaybeFlush();
}

// start picks the buffer cell for the top left corner and stride the distance between rows, so a
// rectangle can show part of a wider picture.
void RestoreRectStride(int top, int left, int bottom, int right, int stride,
                       std::span<const uint16_t> buffer, size_t start) {
  Console& c = Screen();
  MouseHidden hidden;
  Restore(ActivePage(c), top, left, bottom, right, stride, buffer, start);
  c.MaybeFlush();
}

SaveBuffer SaveRegion(int top, int left, int bottom, int right) {
  int n = RectCells(top, left, bottom, right);
  // Prefilled with blanks because Save leaves the entries of off-screen cells untouched. The max
  // keeps a negative count from turning into a huge size.
  SaveBuffer buffer(size_t(std::max(n, 0)), platform::MakeCell(' ', 7));
  SaveRect(top, left, bottom, right, buffer);
  return buffer;
}

// The buffer records no position or shape, so the rectangle must have the width given to
// SaveRegion, or the rows come out shifted.
void RestoreRegion(int top, int left, int bottom, int right, const SaveBuffer& buffer) {
  RestoreRect(top, left, bottom, right, buffer);
}

void SetTextColors(int foreground, int background) {
  g_text_fg = foreground;
  g_text_bg = background;
}

void GetTextColors(int& foreground, int& background) {
  foreground = g_text_fg;
  background = g_text_bg;
}

void Locate(int row, int col) {
  TheConsole().SetCursor(row, col);
}

void CursorVisible(bool visible) {
  TheConsole().SetCursorVisible(visible);
}

void CursorShape(int start, int end) {
  TheConsole().SetCursorShape(start, end);
}

void PrintText(std::string_view text) {
  Console& c = Screen();
  int index = (c.cursor_row() - 1) * kColumns + (c.cursor_col() - 1);
  Page0(c).PutRun(index, text, ColorAttr(g_text_fg, g_text_bg));
  // The cursor stops at the last cell of the page and nothing scrolls. Five characters from row 1,
  // column 79 go 78 + 5 = 83, which is row 2, column 4.
  index = std::min(index + int(text.size()), c.rows() * kColumns - 1);
  c.SetCursor(index / kColumns + 1, index % kColumns + 1);
  c.MaybeFlush();
}

bool OutputDue() {
  return TheConsole().OutputDue();
}

bool DrawDue() {
  return TheConsole().DrawDue();
}

void ClearScreen() {
  Console& c = Screen();
  ClearRect(1, 1, c.rows(), kColumns, ColorAttr(g_text_fg, g_text_bg));
  c.SetCursor(1, 1);
}

}  // namespace kv
