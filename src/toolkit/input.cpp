#include "toolkit/input.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/tunes.h"
#include "toolkit/screen.h"

namespace kv {

namespace {

using platform::Console;
using platform::TheConsole;

// A BIOS buffer word as a key code: the character, else minus the scan code.
int KeyCodeOf(uint16_t word) {
  int ch = word & 0xFF;
  return ch != 0 ? ch : -(word >> 8);
}

bool MouseOn(Console& c) {
  return c.mouse_reset() && c.HasMouse();
}

// The nominal speed count: what LoopsPerTick reports and Delay expects. The
// delay itself is timed by the console's clock, not by counting, so one unit
// is 1/44 tick whatever count the caller hands over.
constexpr int32_t kNominalLoopsPerTick = 44 * 1000;

}  // namespace

int GetKey() {
  Console& c = TheConsole();
  c.DiscardTypeAhead();
  c.WaitForKey();
  return KeyCodeOf(c.PopKey());
}

int WaitKey() {
  Console& c = TheConsole();
  c.WaitForKey();
  return KeyCodeOf(c.PopKey());
}

int ReadAnswer(std::initializer_list<int> codes) {
  for (;;) {
    CapsLockOn();
    const int k = GetKey();
    CapsLockOff();
    if (std::find(codes.begin(), codes.end(), k) != codes.end()) return k;
  }
}

int PollKey() {
  Console& c = TheConsole();
  uint32_t presses = c.mouse_events();
  if (!c.KeyWaiting()) {
    // A mouse press came in first: the caller sees it before the next key.
    if (c.mouse_events() != presses) return 0;
    c.Poll();
    if (!c.KeyInBuffer()) return 0;
  }
  return KeyCodeOf(c.PopKey());
}

int NextKey() {
  Console& c = TheConsole();
  c.WaitForKey();
  return KeyCodeOf(c.PopKey());
}

void WaitForKeyPress() {
  TheConsole().WaitForKey();
}

void StuffKeys(std::string_view text) {
  Console& c = TheConsole();
  c.ClearKeys();
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t ch = uint8_t(text[i]);
    uint16_t word = ch;
    if (ch == 0 && i + 1 < text.size()) word = uint16_t(uint8_t(text[++i]) << 8);
    // The buffer keeps one slot free: keys beyond the 15th are dropped
    // rather than overwriting the head.
    if (!c.PushKey(word)) break;
  }
}

void CapsLockOff() {
  TheConsole().keyboard_flags() &= uint8_t(~0x40);
}

void CapsLockOn() {
  TheConsole().keyboard_flags() |= 0x40;
}

bool MouseReset() {
  Console& c = TheConsole();
  bool present = c.HasMouse();
  c.set_mouse_reset(present);
  // A reset driver: pointer hidden, counters cleared, limits the screen.
  c.mouse_hide_count = 1;
  for (int b = 0; b < 3; ++b) c.mouse_presses[b] = c.mouse_x[b] = c.mouse_y[b] = 0;
  c.mouse_limits[0] = 0;
  c.mouse_limits[1] = 0;
  c.mouse_limits[2] = (c.rows() - 1) * 8;
  c.mouse_limits[3] = (platform::kColumns - 1) * 8;
  return present;
}

void MouseHide() {
  Console& c = TheConsole();
  if (MouseOn(c)) c.mouse_hide_count++;
}

void MouseShow() {
  Console& c = TheConsole();
  if (MouseOn(c) && c.mouse_hide_count > 0) c.mouse_hide_count--;
}

void MouseLimits(int top, int left, int bottom, int right) {
  Console& c = TheConsole();
  if (!MouseOn(c)) return;
  // 8 pixels per column on an 80-column screen, 8 per row.
  int col_px = c.columns() == 80 ? 8 : 16;
  c.mouse_limits[0] = (top - 1) * 8;
  c.mouse_limits[1] = (left - 1) * col_px;
  c.mouse_limits[2] = (bottom - 1) * 8;
  c.mouse_limits[3] = (right - 1) * col_px;
}

MousePress MousePresses(int button) {
  Console& c = TheConsole();
  MousePress p;
  if (!MouseOn(c) || button < 1 || button > 2) return p;
  p.count = c.mouse_presses[button];
  p.x = c.mouse_x[button];
  p.y = c.mouse_y[button];
  // The driver keeps the pointer inside its limits.
  if (c.mouse_limits[3] > c.mouse_limits[1]) {
    p.x = std::clamp(p.x, c.mouse_limits[1], c.mouse_limits[3]);
  }
  if (c.mouse_limits[2] > c.mouse_limits[0]) {
    p.y = std::clamp(p.y, c.mouse_limits[0], c.mouse_limits[2]);
  }
  c.mouse_presses[button] = 0;
  return p;
}

void Pause(int ticks) {
  if (ticks > 0) TheConsole().WaitTicks(ticks);
}

int32_t LoopsPerTick() {
  Console& c = TheConsole();
  // Start at a tick boundary and "count" through one tick, as the PC did.
  c.WaitTick();
  c.WaitTick();
  return kNominalLoopsPerTick;
}

void Delay(int units, int32_t /*speed*/) {
  if (units <= 0) return;
  TheConsole().Sleep(units / (44.0 * platform::kTicksPerSecond));
}

void PlayTune(int n) {
  Pause(1);
  const platform::Notes& notes = platform::TuneNotes(n);
  if (!notes.empty()) TheConsole().Tune(notes);
}

int PeekByte(int segment, int offset) {
  return TheConsole().PeekByte(segment, offset);
}

namespace {

// What a redraw needs of the previous call.
struct PickState {
  std::string_view items;
  int width = 1, count = 0, current = 1, first = 1;
  int normal_attr = 7, highlight_attr = 112;
  int rows = 1, columns = 1, gap = 0, top = 1, left = 1;
  int page_size() const { return rows * columns; }
};

PickState g_pick;

void DrawPickList(const PickState& s) {
  Console& c = TheConsole();
  platform::Cell* cells = c.Page(c.active_page());
  auto put = [&](int row, int col, uint8_t ch, int attr) {
    if (row < 1 || row > c.rows() || col < 1 || col > platform::kColumns) return;
    cells[(row - 1) * platform::kColumns + (col - 1)] = platform::MakeCell(ch, uint8_t(attr));
  };
  MouseHide();
  for (int k = 0; k < s.page_size(); ++k) {
    int item = s.first + k;
    int row = s.top + k % s.rows;
    int col = s.left + (k / s.rows) * (s.width + s.gap);
    int attr = item == s.current ? s.highlight_attr : s.normal_attr;
    size_t base = size_t(item - 1) * size_t(s.width);
    for (int j = 0; j < s.width; ++j) {
      uint8_t ch = ' ';
      if (item <= s.count && base + j < s.items.size()) ch = uint8_t(s.items[base + j]);
      put(row, col + j, ch, item <= s.count ? attr : s.normal_attr);
    }
  }
  MouseShow();
}

}  // namespace

void PickList(PickListArgs& args) {
  PickState& s = g_pick;
  if (!args.redraw) {
    s = PickState{};
    s.items = args.items;
    s.width = std::max(args.width, 1);
    s.count = std::max(args.count, 0);
    s.normal_attr = args.normal_attr & 0xFF;
    s.highlight_attr = args.highlight_attr & 0xFF;
    s.rows = std::max(args.rows, 1);
    s.columns = std::max(args.columns, 1);
    s.gap = std::max(args.gap, 0);
    s.top = args.top;
    s.left = args.left;
    s.current = std::clamp(args.current, 1, std::max(s.count, 1));
    s.first = (s.current - 1) / s.page_size() * s.page_size() + 1;
  } else if (!args.items.empty()) {
    // The caller's block may have been rebuilt (a tag mark toggled); its
    // current view is read, never a stale one.
    s.items = args.items;
  }
  if (args.draw_only) {
    DrawPickList(s);
    args.key = 0;
    args.current = s.current;
    args.count = s.count;
    return;
  }
  for (;;) {
    DrawPickList(s);
    int key = WaitKey();
    if (key >= 0) {
      args.key = key;
      break;
    }
    int scan = -key;
    if (scan == 80) {  // Down
      if (s.current < s.count) {
        s.current++;
        if (s.current >= s.first + s.page_size()) s.first += s.rows;
      }
    } else if (scan == 72) {  // Up
      if (s.current > 1) {
        s.current--;
        if (s.current < s.first) s.first = std::max(1, s.first - s.rows);
      }
    } else if (scan == 75) {  // Left
      if (s.current <= s.rows) {
        s.current = 1;
        s.first = 1;
      } else {
        s.current -= s.rows;
        if (s.current < s.first) s.first = std::max(1, s.first - s.rows);
      }
    } else if (scan == 77) {  // Right
      if (s.count > 0) {
        s.current = std::min(s.current + s.rows, s.count);
        if (s.current >= s.first + s.page_size()) s.first += s.rows;
      }
    } else {
      args.key = key;
      break;
    }
  }
  args.current = s.current;
  args.count = s.count;
}

}  // namespace kv
