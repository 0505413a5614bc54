// Screen primitives: adapter detection, attributes, text output, frames,
// rectangle fills and save/restore, all with 1-based rows and columns on the
// 80-column text screen of the console. Attribute 255 given to a text
// writer keeps the attributes on the screen. Anything that would fall
// outside the screen is clipped; nothing here touches the error number.
#ifndef KV_TOOLKIT_SCREEN_H_
#define KV_TOOLKIT_SCREEN_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

int AdapterType();  // detected once, then cached
struct VideoStateInfo {
  int mode = 3, page = 0, page_size = 4000, rows = 25, columns = 80;
};
VideoStateInfo VideoState();

int ColorAttr(int foreground, int background);
void SplitAttr(int attribute, int& foreground, int& background);

void PrintAt(std::string_view text, int row, int col, int attr);  // page 0
void PrintAtCursor(std::string_view text, int attr);              // active page
// From the cursor row of page 0 down, one row per element: width cells with
// characters start, start+1, ... of the element, filled with spaces.
void PrintLines(std::span<const std::string> lines, int start, int width, int attr);
void DrawBox(int top, int left, int bottom, int right, int style, int attr);
void ClearRect(int top, int left, int bottom, int right, int attr);
void PaintRect(int top, int left, int bottom, int right, int attr);
void PaintRectActive(int top, int left, int bottom, int right, int attr);
int RectCells(int top, int left, int bottom, int right);

// A save buffer: 16-bit cells, character low byte, attribute high byte.
using SaveBuffer = std::vector<uint16_t>;
// The rectangle's cells go to buffer[start ...] row after row (the buffer
// must hold start + RectCells cells; a short buffer is never overrun).
void SaveRect(int top, int left, int bottom, int right, std::span<uint16_t> buffer,
              size_t start = 0);
void RestoreRect(int top, int left, int bottom, int right, std::span<const uint16_t> buffer,
                 size_t start = 0);
void SaveRectActive(int top, int left, int bottom, int right, std::span<uint16_t> buffer,
                    size_t start = 0);
void RestoreRectActive(int top, int left, int bottom, int right, std::span<const uint16_t> buffer,
                       size_t start = 0);
void RestoreRectStride(int top, int left, int bottom, int right, int stride,
                       std::span<const uint16_t> buffer, size_t start = 0);
// Convenience: a buffer holding the rectangle now.
SaveBuffer SaveRegion(int top, int left, int bottom, int right);
void RestoreRegion(int top, int left, int bottom, int right, const SaveBuffer& buffer);

// The text colours and cursor of the program's own text output (what the
// windows print after they are drawn): "colour f on b, at row r, column c".
void SetTextColors(int foreground, int background);
void GetTextColors(int& foreground, int& background);
void Locate(int row, int col);
void CursorVisible(bool visible);
void CursorShape(int start, int end);
// Prints at the cursor of page 0 with the text colours, moving the cursor
// after the text.
void PrintText(std::string_view text);
// True when the console would send the screen at the next drawing. Only a
// drawing starts the wait, so a pass that leaves lines out asks DrawDue.
bool OutputDue();
// True when a drawing made now would be sent at once, a drawing left out
// counting as made (Console::DrawDue).
bool DrawDue();
// Clears the screen with the text colours; cursor to 1,1.
void ClearScreen();

}  // namespace kv

#endif  // KV_TOOLKIT_SCREEN_H_
