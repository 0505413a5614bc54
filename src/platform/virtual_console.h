// The virtual console of the tests: in-memory cells, scripted keys and mouse
// presses, a virtual clock that waits advance at once, and a record of the
// tunes played. When the script runs out while the program waits for a key
// (or polls for one many times in a row), it throws ScriptExhausted, so a
// test fails with a clear message instead of hanging.
#ifndef KV_PLATFORM_VIRTUAL_CONSOLE_H_
#define KV_PLATFORM_VIRTUAL_CONSOLE_H_

#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace kv::platform {

struct ScriptExhausted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class VirtualConsole : public Console {
 public:
  // adapter: 7 colour VGA, 6 monochrome VGA (or any other code).
  explicit VirtualConsole(int adapter = 7, bool mouse = true);
  ~VirtualConsole() override;

  // --- Script -------------------------------------------------------------
  // Key codes as the program sees them: 13 Enter, 27 Esc, -59 F1 ...
  // Each scripted key arrives when the program next looks for one; keys are
  // delivered one at a time (a key waiting is never thrown away by GetKey's
  // flush unless the test pushed it with TypeAhead).
  void Keys(std::initializer_list<int> codes);
  void Key(int code);
  // Each byte of text as a key (characters as typed).
  void Type(std::string_view text);
  // Puts keys straight into the BIOS buffer, as typed ahead of a read.
  void TypeAhead(std::initializer_list<int> codes);
  // A mouse press delivered before the next scripted key.
  void Click(int row, int col, int button = 1);
  // The signal signo (SIGHUP, SIGTERM...) arriving when the program next
  // looks for a key after the keys before it: noted as its handler notes it.
  void HangUp(int signo);
  // The window made rows x cols (a terminal's resize) when the program
  // next looks for input after the events before it. Below 80 x rows() the
  // keys and presses after it are thrown away until a resize makes it
  // large enough again.
  void Resize(int rows, int cols);
  // The screen shown (the active page) as it stood at each scripted
  // resize, in order.
  const std::vector<std::vector<Cell>>& resize_screens() const { return resize_screens_; }
  bool ScriptEmpty() const { return script_.empty(); }
  size_t ScriptLeft() const { return script_.size(); }
  // Number of consecutive empty polls tolerated once the script is empty
  // before ScriptExhausted is thrown (default 10000). Each empty poll
  // advances the virtual clock by 1 ms (or by the console's idle wait).
  void set_idle_poll_limit(int n) { idle_poll_limit_ = n; }

  // --- Readers ---------------------------------------------------------------
  // Row r (1-based) of page 0 as its 80 characters (code page 437 bytes).
  std::string RowText(int row, int page = 0) const;
  // Characters of row r, columns c1..c2 inclusive.
  std::string Text(int row, int c1, int c2, int page = 0) const;
  uint8_t AttrAt(int row, int col, int page = 0) const;
  uint8_t CharAt(int row, int col, int page = 0) const;
  // The whole screen as rows()*80 cells (page 0).
  std::vector<Cell> Snapshot(int page = 0) const;
  // All rows joined with '\n' (for failure messages).
  std::string Dump() const;

  // Tunes played (notes as frequency and ticks), in order; and their numbers
  // in the tune table (0 for notes that are no table tune).
  const std::vector<std::vector<std::pair<int, int>>>& tunes() const { return tunes_; }
  std::vector<int> tune_numbers() const;
  // Virtual time in seconds since construction.
  double now() const { return now_; }

  // --- Console ---------------------------------------------------------------
  int AdapterCode() const override { return adapter_; }
  bool HasMouse() const override { return mouse_; }
  uint32_t Ticks() override;
  void WaitTick() override;
  void Sleep(double seconds) override;
  void Tune(const std::vector<std::pair<int, int>>& notes) override;

 protected:
  void CollectInput(int timeout_ms) override;
  void CollectTypeAhead() override {}
  void WaitInput() override;

 private:
  struct Event {
    bool is_mouse = false;
    int key = 0;
    int hang_up = 0;  // a signal, not a key
    bool resize = false;
    int rows = 0, cols = 0;  // the window's new size
    MouseEvent mouse;
  };
  int adapter_;
  bool mouse_;
  double now_ = 0;
  std::deque<Event> script_;
  int idle_polls_ = 0;
  int idle_poll_limit_ = 10000;
  std::vector<std::vector<std::pair<int, int>>> tunes_;
  std::vector<std::vector<Cell>> resize_screens_;
};

// Installs a virtual console for the lifetime of the object (tests).
class ScopedConsole {
 public:
  explicit ScopedConsole(Console& c) { SetConsole(&c); }
  ~ScopedConsole() { SetConsole(nullptr); }
};

}  // namespace kv::platform

#endif  // KV_PLATFORM_VIRTUAL_CONSOLE_H_
