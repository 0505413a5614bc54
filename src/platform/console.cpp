#include "platform/console.h"

#include <algorithm>
#include <cctype>

#include "platform/hang_up.h"
#include "platform/virtual_console.h"

namespace kv::platform {

namespace {

Console* g_installed = nullptr;

// The console used when none is installed: a quiet virtual one, so that a
// primitive called before start-up (or by a test that forgot to install one)
// draws into memory instead of crashing.
Console& DefaultConsole() {
  static VirtualConsole* console = new VirtualConsole();
  return *console;
}

bool IsMonochromeCode(int code) {
  return code == 1 || code == 2 || code == 4 || code == 6 || code == 8;
}

}  // namespace

Console::Console() : video_(size_t(kPages) * kMaxRows * kColumns, MakeCell(' ', 7)) {}

Console::~Console() {
  if (g_installed == this) g_installed = nullptr;
}

Cell* Console::Page(int p) {
  p = std::clamp(p, 0, kPages - 1);
  return video_.data() + size_t(p) * rows_ * kColumns;
}

const Cell* Console::Page(int p) const {
  p = std::clamp(p, 0, kPages - 1);
  return video_.data() + size_t(p) * rows_ * kColumns;
}

void Console::SetRows(int rows) {
  rows_ = rows >= 50 ? 50 : rows >= 43 ? 43 : 25;
  std::fill(video_.begin(), video_.end(), MakeCell(' ', 7));
  active_page_ = 0;
  SetCursor(std::min(cursor_row_, rows_), cursor_col_);
}

void Console::SetCursor(int row, int col) {
  cursor_row_ = std::clamp(row, 1, rows_);
  cursor_col_ = std::clamp(col, 1, kColumns);
}

void Console::SetCursorShape(int start, int end) {
  cursor_start_ = start & 0x1F;
  cursor_end_ = end & 0x1F;
  // Start bit 5 set hides the cursor, as the video BIOS reads the shape.
  if (start & 0x20) cursor_visible_ = false;
}

bool Console::KeyWaiting() {
  if (key_head_ == key_tail_) CollectInput(0);
  return key_head_ != key_tail_;
}

uint16_t Console::PopKey() {
  if (key_head_ == key_tail_) return 0;
  uint16_t k = key_slots_[key_head_];
  if (recorder_ && pressed_[key_head_] != 0) recorder_->PressedKey(pressed_[key_head_]);
  key_head_ = (key_head_ + 1) % kKeySlots;
  return k;
}

bool Console::PushKey(uint16_t key) {
  int next = (key_tail_ + 1) % kKeySlots;
  if (next == key_head_) return false;
  key_slots_[key_tail_] = key;
  pressed_[key_tail_] = 0;
  key_tail_ = next;
  return true;
}

void Console::ClearKeys() {
  key_head_ = key_tail_ = 0;
}

void Console::DiscardTypeAhead() {
  CollectTypeAhead();
  ClearKeys();
}

void Console::CollectTypeAhead() {
  CollectInput(0);
}

void Console::PushKeyCode(int code) {
  if (code < 0) {
    PushKey(uint16_t((-code & 0xFF) << 8));
  } else {
    PushKey(uint16_t(code & 0xFF));
  }
}

bool Console::PushPressedKey(int code) {
  if (window_too_small()) return true;
  const int slot = key_tail_;
  int shown = code;
  if (caps_lock() && code > 0 && code < 128 && std::isalpha(code)) {
    shown = std::isupper(code) ? std::tolower(code) : std::toupper(code);
  }
  if ((key_tail_ + 1) % kKeySlots == key_head_) return false;
  PushKeyCode(shown);
  pressed_[size_t(slot)] = code;
  return true;
}

void Console::SetWindowSize(int rows, int cols) {
  const bool was_small = window_too_small();
  window_rows_ = rows;
  window_cols_ = cols;
  if (was_small || !window_too_small()) return;
  // The operator's keys not yet taken go; the program's own stay in order.
  int kept = key_head_;
  for (int i = key_head_; i != key_tail_; i = (i + 1) % kKeySlots) {
    if (pressed_[size_t(i)] != 0) continue;
    key_slots_[size_t(kept)] = key_slots_[size_t(i)];
    pressed_[size_t(kept)] = 0;
    kept = (kept + 1) % kKeySlots;
  }
  key_tail_ = kept;
}

void Console::WaitForKey() {
  empty_polls_ = 0;
  TakeHangUp();
  while (key_head_ == key_tail_) {
    Flush();
    WaitInput();
    TakeHangUp();
  }
}

void Console::Poll() {
  // A few empty reads in a row mean the program is idling in its polling
  // loop: from then on each poll sends the screen and waits until input (or
  // a signal) comes, so the loop costs nothing while the operator thinks.
  TakeHangUp();
  MaybeFlush();
  if (++empty_polls_ > kFreePolls) {
    Flush();
    WaitIdle();
  } else {
    CollectInput(0);
  }
  TakeHangUp();
  if (key_head_ != key_tail_) empty_polls_ = 0;
}

void Console::RecordMousePress(const MouseEvent& e) {
  if (e.button < 1 || e.button > 2 || window_too_small()) return;
  if (recorder_) recorder_->PressedMouse(e);
  mouse_presses[e.button]++;
  mouse_events_++;
  mouse_x[e.button] = (std::clamp(e.col, 1, kColumns) - 1) * 8;
  mouse_y[e.button] = (std::clamp(e.row, 1, rows_) - 1) * 8;
  empty_polls_ = 0;
}

int Console::PeekByte(int segment, int offset) {
  uint32_t linear = (uint32_t(uint16_t(segment)) << 4) + uint16_t(offset);
  switch (linear) {
    case 0x417:
      return keyboard_flags_;
    case 0x449:
      return video_mode_;
    case 0x44A:
      return kColumns;
    case 0x44B:
      return 0;
    case 0x44C:
      return page_size() & 0xFF;
    case 0x44D:
      return (page_size() >> 8) & 0xFF;
    case 0x462:
      return active_page_;
    case 0x463:
      return IsMonochromeCode(AdapterCode()) ? 0xB4 : 0xD4;
    case 0x464:
      return 0x03;
    case 0x46C:
      return Ticks() & 0xFF;
    case 0x46D:
      return (Ticks() >> 8) & 0xFF;
    case 0x46E:
      return (Ticks() >> 16) & 0xFF;
    case 0x46F:
      return (Ticks() >> 24) & 0xFF;
    case 0x484:
      return rows_ - 1;
    default:
      return 0;
  }
}

Console& TheConsole() {
  return g_installed ? *g_installed : DefaultConsole();
}

void SetConsole(Console* console) {
  g_installed = console;
}

}  // namespace kv::platform
