// Small pieces shared by the editor's question windows: the framed box over
// a saved screen area and its colours.
#ifndef KV_EDITOR_DIALOGS_H_
#define KV_EDITOR_DIALOGS_H_

#include "toolkit/input.h"
#include "toolkit/screen.h"

namespace kv {

// A framed box: saves the rectangle, fills it and draws a double frame in
// attr, hides the cursor; the destructor puts the screen back.
class DialogBox {
 public:
  DialogBox(int top, int left, int bottom, int right, int attr);
  ~DialogBox();
  DialogBox(const DialogBox&) = delete;
  DialogBox& operator=(const DialogBox&) = delete;

  // Text in the box's colour.
  void Print(int row, int col, std::string_view text) const;

 private:
  int top_, left_, bottom_, right_, attr_;
  SaveBuffer saved_;
};

// Colour or monochrome variant by MonoMode.
int PickAttr(int colour_attr, int mono_attr);

}  // namespace kv

#endif  // KV_EDITOR_DIALOGS_H_
