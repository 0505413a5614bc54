// The one-line input window of go to, find and range tagging: a framed,
// shadowed window over a saved screen area with a prompt and a line to
// type on. Unlike the questions, it keeps the keys typed ahead.
#ifndef KV_NAVIGATE_INPUT_WINDOW_H_
#define KV_NAVIGATE_INPUT_WINDOW_H_

#include <string>
#include <string_view>

#include "toolkit/screen.h"

namespace kv {

class InputWindow {
 public:
  // The longest input: the longest value the form shows.
  static constexpr int kMaxInput = 33;

  explicit InputWindow(std::string_view title = "");
  ~InputWindow();  // puts the screen back
  InputWindow(const InputWindow&) = delete;
  InputWindow& operator=(const InputWindow&) = delete;

  // Shows prompt and the line filled with text and lets the operator edit
  // it: characters (code page 437; typed UTF-8 arrives converted), Left,
  // Right, Home, End, Backspace, Del, Ins (insert or overwrite) and Ctrl-Y
  // (clear the line); the first character typed replaces a filled-in text.
  // Enter: true with text the line without blanks at both ends; an empty
  // line and Esc: false, text unchanged.
  bool Ask(std::string_view prompt, std::string& text);

  // The message in place of the line, until a key, which is taken.
  void Message(std::string_view message);

 private:
  SaveBuffer saved_;
  int attr_;
};

}  // namespace kv

#endif  // KV_NAVIGATE_INPUT_WINDOW_H_
