/*
 * Question windows drawn over saved screen cells and undone at scope exit, so overlapping boxes
 * must close innermost first.
 */
#include "editor/dialogs.h"

#include <algorithm>

#include "app/shell.h"
#include "toolkit/input.h"

namespace kv {

DialogBox::DialogBox(int top, int left, int bottom, int right, int attr)
    : top_(top), left_(left), bottom_(bottom), right_(right), attr_(attr) {
  // Saved before the clear, or the destructor would put back the box itself.
  saved_ = SaveRegion(top_, left_, bottom_, right_);
  ClearRect(top_, left_, bottom_, right_, attr_);
  DrawBox(top_, left_, bottom_, right_, 2, attr_);
  CursorVisible(false);
}

DialogBox::~DialogBox() {
  RestoreRegion(top_, left_, bottom_, right_, saved_);
}

// Positions are the screen's, not relative to top_ and left_.
void DialogBox::Print(int row, int col, std::string_view text) const {
  PrintAt(text, row, col, attr_);
}

int PickAttr(int colour_attr, int mono_attr) {
  return MonoMode() ? mono_attr : colour_attr;
}

}  // namespace kv
