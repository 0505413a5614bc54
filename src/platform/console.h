// The console: everything the program takes from the PC's text screen,
// keyboard, mouse, clock and speaker. The state (video memory, BIOS video
// and keyboard data, mouse driver counters) lives here in plain form; a
// concrete console (the virtual one for tests, the terminal one for real
// use) supplies time, input events, the adapter and the output.
//
// The toolkit's screen and input primitives are the only callers; they reach
// the console installed with SetConsole().
#ifndef KV_PLATFORM_CONSOLE_H_
#define KV_PLATFORM_CONSOLE_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kv::platform {

// One screen cell as video memory holds it: character low byte, attribute
// high byte.
using Cell = uint16_t;
inline constexpr Cell MakeCell(uint8_t ch, uint8_t attr) {
  return Cell(ch | (attr << 8));
}
inline constexpr uint8_t CellChar(Cell c) {
  return uint8_t(c & 0xFF);
}
inline constexpr uint8_t CellAttr(Cell c) {
  return uint8_t(c >> 8);
}

inline constexpr int kColumns = 80;
inline constexpr int kMaxRows = 50;
inline constexpr int kPages = 8;
inline constexpr double kTicksPerSecond = 18.2065;

// One press of a mouse button, in text positions (1-based).
struct MouseEvent {
  int button = 1;  // 1 left, 2 right
  int row = 1;
  int col = 1;
};

// Sees what the operator pressed, for a recording of the session: a key
// when the program takes it from the buffer (so keys thrown away as typed
// ahead are never seen), as pressed before the program's Caps Lock swap;
// a mouse press when the driver counts it.
class InputRecorder {
 public:
  virtual ~InputRecorder() = default;
  virtual void PressedKey(int code) = 0;
  virtual void PressedMouse(const MouseEvent& e) = 0;
};

class Console {
 public:
  Console();
  virtual ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // --- Video memory and BIOS video state ---------------------------------
  // Page p (0..kPages-1) as rows() x 80 cells, row after row.
  Cell* Page(int p);
  const Cell* Page(int p) const;
  int rows() const { return rows_; }
  int columns() const { return kColumns; }
  // Switches the text row count (25, 43 or 50); the screen is cleared.
  void SetRows(int rows);
  int video_mode() const { return video_mode_; }
  int active_page() const { return active_page_; }
  void set_active_page(int p) { active_page_ = p; }
  // Page size in bytes, as the BIOS word at 0040:004C holds it.
  int page_size() const { return rows_ * kColumns * 2; }

  // Cursor (1-based row and column; one cursor, as on page 0).
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  void SetCursor(int row, int col);
  bool cursor_visible() const { return cursor_visible_; }
  void SetCursorVisible(bool v) { cursor_visible_ = v; }
  // Cursor shape as start and end scan lines.
  int cursor_start() const { return cursor_start_; }
  int cursor_end() const { return cursor_end_; }
  void SetCursorShape(int start, int end);

  // The adapter code of the display (6 monochrome VGA, 7 colour VGA).
  virtual int AdapterCode() const = 0;
  // The adapter code as the screen primitives detected it (0 until then):
  // kept with the console so that every console is probed once.
  int detected_adapter = 0;

  // --- BIOS keyboard buffer ----------------------------------------------
  // 16 slots of (scan << 8 | char), one slot always kept free.
  static constexpr int kKeySlots = 16;
  bool KeyWaiting();  // collects pending input first when empty
  bool KeyInBuffer() const { return key_head_ != key_tail_; }
  uint16_t PopKey();           // 0 when empty
  bool PushKey(uint16_t key);  // false when the buffer is full
  void ClearKeys();
  // Throws away the keys typed ahead of a read (GetKey): what is in the
  // buffer and what the keyboard has already sent. Scripted keys of the
  // virtual console are not typed ahead and stay.
  void DiscardTypeAhead();
  // Raw access for StuffKeys: head and tail are slot indexes.
  std::array<uint16_t, kKeySlots>& key_slots() { return key_slots_; }
  int& key_head() { return key_head_; }
  int& key_tail() { return key_tail_; }
  // Keyboard flag byte (0040:0017); bit 40h is Caps Lock.
  uint8_t& keyboard_flags() { return keyboard_flags_; }
  bool caps_lock() const { return (keyboard_flags_ & 0x40) != 0; }

  // Pushes a key code (positive: character; negative: minus the scan code)
  // into the buffer as (scan << 8 | char). The terminal console applies its
  // Caps Lock case swap before it calls this.
  void PushKeyCode(int code);
  // Pushes a key as the operator pressed it: while the program holds Caps
  // Lock on, letters swap case as on the PC (a terminal cannot switch the
  // keyboard's own Caps Lock). False when the buffer is full. While the
  // window is too small the key is thrown away (true: it is dealt with).
  bool PushPressedKey(int code);
  // The recorder shown every pressed key the program takes and every mouse
  // press (nullptr: none).
  void set_recorder(InputRecorder* recorder) { recorder_ = recorder; }

  // Blocks until a key is in the buffer (the program waits for a key).
  // Output is flushed first.
  void WaitForKey();
  // Gives the console a chance to collect input and send output; called by
  // every poll that found nothing. After a few empty polls in a row the
  // screen is flushed and the poll waits (WaitIdle) until something
  // happens, so an idle polling loop costs nothing.
  void Poll();
  static constexpr int kFreePolls = 3;
  static constexpr int kIdleWaitMs = 10;
  static constexpr int kWaitSliceMs = 100;

  // --- Window ---------------------------------------------------------------
  // The size of the window the screen shows in: the terminal's, or the one
  // a test gives (0 by 0: as large as the screen). While it is narrower
  // than 80 columns or shorter than rows(), the operator sees only a
  // request to make it larger and nothing he would answer: the keys he
  // presses and his mouse presses are thrown away, never taken nor
  // recorded, and so are those still in the buffer when it turns too
  // small. The program's own keys (StuffKeys) stay and still go in.
  void SetWindowSize(int rows, int cols);
  bool window_too_small() const {
    return (window_rows_ > 0 || window_cols_ > 0) &&
           (window_cols_ < kColumns || window_rows_ < rows_);
  }

  // --- Mouse driver ---------------------------------------------------------
  virtual bool HasMouse() const = 0;
  bool mouse_reset() const { return mouse_reset_; }
  void set_mouse_reset(bool v) { mouse_reset_ = v; }
  int mouse_hide_count = 1;            // pointer shown while 0, as the driver counts
  int mouse_limits[4] = {0, 0, 0, 0};  // pixel top, left, bottom, right
  // Per button (index 1 left, 2 right): presses since the last query and the
  // last press position in the driver's pixels (8 per column, 8 per row).
  int mouse_presses[3] = {0, 0, 0};
  int mouse_x[3] = {0, 0, 0};
  int mouse_y[3] = {0, 0, 0};
  // Counts a press (thrown away while the window is too small).
  void RecordMousePress(const MouseEvent& e);
  // Counts the presses recorded so far (a poll that brought a press but no
  // key lets the caller see the press before the next key is read).
  uint32_t mouse_events() const { return mouse_events_; }

  // --- Clock and speaker -------------------------------------------------
  // The BIOS tick counter (18.2065 per second from a monotonic clock).
  virtual uint32_t Ticks() = 0;
  // Waits until the tick counter has changed (one tick boundary).
  virtual void WaitTick() = 0;
  // Waits n tick boundaries; a real console waits for the last one in one
  // go rather than waking at each.
  virtual void WaitTicks(int n) {
    for (int i = 0; i < n; ++i) {
      uint32_t start = Ticks();
      while (Ticks() == start) WaitTick();
    }
  }
  // Waits about `seconds` (used by Delay).
  virtual void Sleep(double seconds) = 0;
  // Plays the notes (frequency in Hz, length in ticks) one after the other
  // and returns when they are over; a terminal rings its bell once and
  // waits the tune's length.
  virtual void Tune(const std::vector<std::pair<int, int>>& notes) = 0;

  // --- Output -------------------------------------------------------------
  // Sends changed cells to the display now (no-op for the virtual console).
  virtual void Flush() {}
  // Sends output if the last flush is older than the long-output interval.
  virtual void MaybeFlush() {}
  // True when MaybeFlush would send the screen now. A drawing that is
  // overwritten before then is never seen, so a fast pass may draw only
  // when this says so (and once when it ends).
  virtual bool OutputDue() { return false; }
  // For a pass that leaves out drawings which would be overwritten unseen:
  // true when a drawing made now would be sent at once. A drawing left out
  // counts as one made: when nothing waits to be sent it starts the wait,
  // so that the screen goes out as often as if every drawing were made.
  virtual bool DrawDue() { return false; }

  // A BIOS data byte (PeekByte): 0040:0063 / 0000:0463, 0040:006C,
  // 0040:0017, 0040:004C (low byte), 0040:0084; 0 for anything else.
  int PeekByte(int segment, int offset);

 protected:
  // Moves pending input (keys, mouse presses) into the buffer and counters;
  // waits at most timeout_ms for some to arrive (0 = do not wait).
  virtual void CollectInput(int timeout_ms) = 0;
  // Collects input the keyboard has already sent, for DiscardTypeAhead.
  virtual void CollectTypeAhead();
  // Waits a while for input when the program waits for a key (WaitForKey
  // calls it until a key is in the buffer).
  virtual void WaitInput() { CollectInput(kWaitSliceMs); }
  // Waits for input when the polling loop has found nothing several times
  // in a row and the screen is flushed. A real console blocks until input,
  // a signal or a deadline of its own; the default waits kIdleWaitMs.
  virtual void WaitIdle() { CollectInput(kIdleWaitMs); }

 private:
  std::vector<Cell> video_;
  int rows_ = 25;
  int video_mode_ = 3;
  int active_page_ = 0;
  int cursor_row_ = 1, cursor_col_ = 1;
  bool cursor_visible_ = true;
  int cursor_start_ = 6, cursor_end_ = 7;
  std::array<uint16_t, kKeySlots> key_slots_{};
  // Per slot: the key as pressed (PushPressedKey), 0 for a key put there
  // by the program itself.
  std::array<int, kKeySlots> pressed_{};
  InputRecorder* recorder_ = nullptr;
  int key_head_ = 0, key_tail_ = 0;
  int window_rows_ = 0, window_cols_ = 0;
  uint8_t keyboard_flags_ = 0;
  bool mouse_reset_ = false;
  int empty_polls_ = 0;
  uint32_t mouse_events_ = 0;
};

// The console the toolkit draws on and reads from.
Console& TheConsole();
// Installs a console (the caller keeps ownership); nullptr restores the
// built-in virtual console used when nothing else is installed.
void SetConsole(Console* console);

}  // namespace kv::platform

#endif  // KV_PLATFORM_CONSOLE_H_
