// Decodes the bytes a terminal sends into the program's key codes and mouse
// presses. The table is the program's own: the escape sequences of xterm,
// tmux, VTE terminals, rxvt and the Linux console are known whatever the
// terminfo entry says. Unknown sequences are dropped whole.
#ifndef KV_PLATFORM_KEY_DECODER_H_
#define KV_PLATFORM_KEY_DECODER_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace kv::platform {

struct InputEvent {
  bool is_mouse = false;
  int key = 0;       // key code: character, or minus the PC scan code
  MouseEvent mouse;  // a left or right press, in terminal cells (1-based)
};

class KeyDecoder {
 public:
  // Decodes bytes; complete keys and presses are appended to out. An
  // incomplete sequence waits for more bytes (or for Timeout).
  void Feed(std::string_view bytes, std::vector<InputEvent>& out);
  // No byte came for the escape interval: a waiting Esc is a lone Esc key,
  // a waiting partial sequence is dropped.
  void Timeout(std::vector<InputEvent>& out);
  // True while a sequence (or a UTF-8 character) is incomplete.
  bool Pending() const { return !buf_.empty(); }

  // Time a terminal takes at most between the bytes of one sequence.
  static constexpr int kEscapeMs = 25;

 private:
  void Byte(unsigned char b, std::vector<InputEvent>& out);
  // Tries to decode buf_ (starting with ESC): true when it is complete
  // (decoded or dropped), false when more bytes are needed.
  bool TryEscape(std::vector<InputEvent>& out);
  void Utf8Byte(unsigned char b, std::vector<InputEvent>& out);

  std::string buf_;        // the bytes of the incomplete sequence or character
  bool skipping_ = false;  // inside an overlong sequence being dropped
};

// Decodes a whole byte string, as if the escape interval passed at its end.
std::vector<InputEvent> DecodeAll(std::string_view bytes);

}  // namespace kv::platform

#endif  // KV_PLATFORM_KEY_DECODER_H_
