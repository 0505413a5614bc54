// Small pieces shared by the editor's question windows: the framed box over
// a saved screen area and the Caps Lock answer loop.
#ifndef KV_EDITOR_DIALOGS_H_
#define KV_EDITOR_DIALOGS_H_

#include <initializer_list>

#include "toolkit/screen.h"

namespace kv {

// Reads keys until one of codes arrives and returns it. Caps Lock is on
// while each key is read, so the letter keys come as capitals and Shift
// with a letter gives a small letter, which no question accepts.
int ReadAnswer(std::initializer_list<int> codes);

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
