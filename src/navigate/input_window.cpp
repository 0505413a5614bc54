/*
 * Draws a framed window over the screen and edits one line of text in it, key by key. The
 * constructor saves the area under the window and its shadow, and the destructor puts it back, so
 * the window lasts as long as the object. Ask and Message both clear the inside first, so a
 * message can follow a question in the same window.
 */
#include "navigate/input_window.h"

#include <algorithm>
#include <vector>

#include "app/shell.h"
#include "editor/dialogs.h"
#include "formedit/form_internal.h"
#include "toolkit/input.h"
#include "toolkit/text.h"

namespace kv {

namespace {

// The window: rows 9-15, columns 6-75; the prompt on row 11, the line (or
// a message of up to two lines) from row 13, column 9.
constexpr int kTop = 9, kLeft = 6, kBottom = 15, kRight = 75;
constexpr int kPromptRow = 11, kLineRow = 13, kTextCol = 9;
constexpr int kTextWidth = kRight - 2 - kTextCol + 1;  // 65 cells inside the frame
constexpr int kCtrlY = 25;

int LineAttr() {
  return PickAttr(ColorAttr(0, 7), ColorAttr(7, 0));
}

}  // namespace

InputWindow::InputWindow(std::string_view title)
    : attr_(PickAttr(ColorAttr(15, 3), ColorAttr(0, 7))) {
  // The shadow lies two columns left of the window and one row under it.
  saved_ = SaveRegion(kTop, kLeft - 2, kBottom + 1, kRight);
  MessageWindow(kTop, kLeft, kBottom, kRight, 2, attr_, ColorAttr(8, 0), title, attr_);
}

InputWindow::~InputWindow() {
  RestoreRegion(kTop, kLeft - 2, kBottom + 1, kRight, saved_);
}

bool InputWindow::Ask(std::string_view prompt, std::string& text) {
  ClearRect(kPromptRow, kTextCol, kBottom - 1, kRight - 2, attr_);
  PrintAt(LeftText(prompt, kTextWidth), kPromptRow, kTextCol, attr_);
  // The cut to kMaxInput keeps the padding count below from going negative.
  std::string line = LeftText(text, kMaxInput);
  int pos = int(line.size());  // the cursor: characters before it
  bool insert = true;
  bool filled = !line.empty();
  for (;;) {
    // Pads to 34 cells: this wipes characters just deleted and leaves a cell for the cursor after
    // a full line of 33.
    PrintAt(line + std::string(size_t(kMaxInput + 1 - int(line.size())), ' '), kLineRow, kTextCol,
            LineAttr());
    Locate(kLineRow, kTextCol + pos);
    CursorVisible(true);
    const int k = NextKey();
    if (k == key::kEsc) break;
    if (k == key::kEnter) {
      const std::string result = TrimBoth(line);
      if (result.empty()) break;
      CursorVisible(false);
      text = result;
      return true;
    }
    if (k >= 32 && k <= 255 && k != 127) {
      if (filled) line.clear(), pos = 0;
      // At the end of the line there is nothing to overwrite, so the character is inserted in
      // either mode. A full line ignores it, and pos stays put.
      if (insert || pos == int(line.size())) {
        if (int(line.size()) < kMaxInput) line.insert(size_t(pos++), 1, char(k));
      } else {
        line[size_t(pos++)] = char(k);
      }
    } else if (k == key::kBackspace && pos > 0) {
      line.erase(size_t(--pos), 1);
    } else if (k == key::kDel && pos < int(line.size())) {
      line.erase(size_t(pos), 1);
    } else if (k == key::kLeft) {
      pos = std::max(pos - 1, 0);
    } else if (k == key::kRight) {
      pos = std::min(pos + 1, int(line.size()));
    } else if (k == key::kHome) {
      pos = 0;
    } else if (k == key::kEnd) {
      pos = int(line.size());
    } else if (k == key::kIns) {
      insert = !insert;
    } else if (k == kCtrlY) {
      line.clear();
      pos = 0;
    }
    // Any key that stays in the loop ends the filled-in state, so after Left or End typing edits
    // the old text instead of replacing it.
    filled = false;
  }
  CursorVisible(false);
  return false;
}

void InputWindow::Message(std::string_view message) {
  ClearRect(kPromptRow, kTextCol, kBottom - 1, kRight - 2, attr_);
  const std::vector<std::string> lines = BreakMessageLines(message);
  // Two lines fill rows 13 and 14; the bottom frame is on row 15, so further lines are dropped.
  for (size_t i = 0; i < lines.size() && i < 2; ++i) {
    PrintAt(lines[i], kLineRow + int(i), kTextCol, attr_);
  }
  CursorVisible(false);
  NextKey();
}

}  // namespace kv
