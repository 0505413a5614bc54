// Keyboard, mouse, timing, speaker tunes, memory peeks and the pick list.
// Key codes: a positive code is the character code, a negative one minus the
// scan code (F1 -59, Up -72, Shift-Tab -15, ...).
#ifndef KV_TOOLKIT_INPUT_H_
#define KV_TOOLKIT_INPUT_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kv {

namespace key {
inline constexpr int kBackspace = 8, kTab = 9, kEnter = 13, kEsc = 27, kSpace = 32;
inline constexpr int kShiftTab = -15, kF1 = -59, kF2 = -60, kF3 = -61, kF4 = -62, kF5 = -63,
                     kF10 = -68, kHome = -71, kUp = -72, kPgUp = -73, kLeft = -75, kRight = -77,
                     kEnd = -79, kDown = -80, kPgDn = -81, kIns = -82, kDel = -83, kShiftF3 = -86,
                     kShiftF4 = -87, kShiftF5 = -88, kCtrlF3 = -96, kCtrlF4 = -97, kCtrlF5 = -98,
                     kAltF3 = -106, kAltF4 = -107, kAltF5 = -108, kCtrlLeft = -115,
                     kCtrlRight = -116, kCtrlEnd = -117, kCtrlPgDn = -118, kCtrlHome = -119,
                     kCtrlPgUp = -132;
inline constexpr int kF9 = -67;
}  // namespace key

// Throws away the keys already waiting, then waits for one key.
int GetKey();
// Waits for one key, keeping those typed ahead (a list scrolled by a held
// key).
int WaitKey();
// The answer loop of every question: reads keys with GetKey until one of
// codes arrives and returns it. Caps Lock is on while each key is read, so
// letter keys come as capitals and Shift with a letter gives a small
// letter, which no question accepts.
int ReadAnswer(std::initializer_list<int> codes);
// One key if one is waiting (0 if none), without waiting (INKEY$).
int PollKey();
// Waits for the next key and takes it, keeping the keys typed ahead: the
// input windows read a fast typist's keys one after the other.
int NextKey();
// Waits until a key is waiting and leaves it for the next read.
void WaitForKeyPress();
// Empties the keyboard buffer and fills it with the keys of text; a 0 byte
// takes the next byte as a scan code. At most 15 keys.
void StuffKeys(std::string_view text);
void CapsLockOff();
void CapsLockOn();

bool MouseReset();  // true when a mouse is present; remembered
void MouseHide();
void MouseShow();
void MouseLimits(int top, int left, int bottom, int right);
struct MousePress {
  int status = 0, count = 0, x = 0, y = 0;  // x, y in driver pixels
};
MousePress MousePresses(int button);  // 1 left, 2 right; zeros without mouse

void Pause(int ticks);
int32_t LoopsPerTick();
void Delay(int units, int32_t speed);  // units of about 1/44 tick
void PlayTune(int n);                  // tunes 1..10; others: one tick, no sound
int PeekByte(int segment, int offset);

// The scrolling multi-column pick list. The state is kept between calls so
// that redraw = true shows the list exactly as before.
struct PickListArgs {
  std::string_view items;  // count items of width bytes each, one after the other
  int current = 1;         // in: item to start with; out: current item
  int width = 1;           // bytes per item and cells per shown item
  int count = 0;           // number of items
  bool redraw = false;     // true: keep the state of the previous call
  int key = 0;             // out: key code that ended the call
  int normal_attr = 7;
  int highlight_attr = 112;
  int rows = 1;     // rows per column
  int columns = 1;  // number of columns
  int gap = 0;      // cells between columns
  int top = 1;
  int left = 1;
  bool draw_only = false;  // lay out and draw, then return at once (key 0)
};
void PickList(PickListArgs& args);

}  // namespace kv

#endif  // KV_TOOLKIT_INPUT_H_
