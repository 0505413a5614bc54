// Decodes the bytes a terminal sends into the program's key codes and mouse
// presses. The table is the program's own: the escape sequences of xterm,
// tmux, VTE terminals, rxvt, st and the Linux console, in keypad-transmit
// mode and out of it, are known whatever the terminfo entry says. Unknown
// sequences are dropped whole.
//
// Modifier prefixes: three control keys the program never acts on make the
// next key its Alt, Ctrl or Shift variant, for the keys a desktop, a
// terminal or a console takes for itself (Alt-F4, Ctrl-PgUp, Shift-F5):
// Ctrl-X then F4 is Alt-F4, Ctrl-K then PgUp is Ctrl-PgUp, Ctrl-U then F5 is
// Shift-F5. Prefixes add up (Ctrl-K Ctrl-X F3 is what the PC gives for
// Ctrl-Alt-F3: Alt-F3); a prefix pressed twice gives its own key; Esc after a
// prefix cancels it; a key with no such variant comes as it is. A prefix waits
// for the next key however long it takes. For terminals that keep a function
// key itself (F1, F10) or have none, Ctrl-F then a key of the digit row is a
// function key: 1 .. 9 F1 .. F9, 0 F10, - F11, = F12 (Ctrl-X Ctrl-F 4 is
// Alt-F4).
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
  // True while a modifier prefix waits for its key.
  bool PrefixPending() const { return prefix_mods_ != 0; }
  // Forgets what was begun and not finished: a sequence, a character, the
  // prefixes pressed (for keys thrown away unread).
  void Reset() {
    buf_.clear();
    skipping_ = false;
    prefix_mods_ = 0;
  }

  // Esc with Tab sent together is Shift-Tab (the terminal's entry says its
  // Shift-Tab is that, as the Linux console's does) rather than Esc and Tab.
  void set_esc_tab_is_back_tab(bool on) { esc_tab_is_back_tab_ = on; }

  // Time a terminal takes at most between the bytes of one sequence.
  static constexpr int kEscapeMs = 25;

 private:
  void Byte(unsigned char b, std::vector<InputEvent>& out);
  // Tries to decode buf_ (starting with ESC): true when it is complete
  // (decoded or dropped), false when more bytes are needed.
  bool TryEscape(std::vector<InputEvent>& out);
  void Utf8Byte(unsigned char b, std::vector<InputEvent>& out);
  void FeedRaw(std::string_view bytes, std::vector<InputEvent>& out);
  void TimeoutRaw(std::vector<InputEvent>& out);
  // Applies the modifier prefixes to the events from index from on.
  void ApplyPrefixes(std::vector<InputEvent>& out, size_t from);

  std::string buf_;        // the bytes of the incomplete sequence or character
  bool skipping_ = false;  // inside an overlong sequence being dropped
  int prefix_mods_ = 0;    // modifiers of the prefixes pressed so far
  bool esc_tab_is_back_tab_ = false;
};

// The prefix keys (the control characters Ctrl-X, Ctrl-K, Ctrl-U, Ctrl-F).
inline constexpr int kAltPrefixKey = 0x18;
inline constexpr int kCtrlPrefixKey = 0x0B;
inline constexpr int kShiftPrefixKey = 0x15;
inline constexpr int kFunctionPrefixKey = 0x06;

// Modifier bits for WithModifiers (xterm's: its parameter - 1).
inline constexpr int kModShift = 1, kModAlt = 2, kModCtrl = 4;
// The key code of key pressed with the modifiers added, as the PC keyboard
// gives it; the key itself when the PC has no such variant.
int WithModifiers(int key, int mods);

// Decodes a whole byte string, as if the escape interval passed at its end.
std::vector<InputEvent> DecodeAll(std::string_view bytes, bool esc_tab_is_back_tab = false);

}  // namespace kv::platform

#endif  // KV_PLATFORM_KEY_DECODER_H_
