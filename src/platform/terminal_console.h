// The console on a real terminal (ncursesw output, raw byte input): code
// page 437 cells drawn as their Unicode glyphs in the PC colours, keys and
// SGR mouse presses decoded by KeyDecoder, the clock from a monotonic clock
// and the speaker as the terminal bell. The terminal is restored on every
// way out: destruction, ExitProcess, normal exit, the termination signals
// and a crash.
#ifndef KV_PLATFORM_TERMINAL_CONSOLE_H_
#define KV_PLATFORM_TERMINAL_CONSOLE_H_

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include "platform/console.h"
#include "platform/key_decoder.h"

namespace kv::platform {

class TerminalConsole : public Console {
 public:
  // Takes over the terminal on standard input and output. Only one may
  // exist at a time.
  TerminalConsole();
  ~TerminalConsole() override;

  // False when standard input or output is no terminal (then nothing was
  // taken over and the console draws nowhere).
  bool ok() const { return ok_; }

  int AdapterCode() const override { return adapter_; }
  bool HasMouse() const override { return mouse_; }
  uint32_t Ticks() override;
  void WaitTick() override;
  void Sleep(double seconds) override;
  void Tune(const std::vector<std::pair<int, int>>& notes) override;
  void Flush() override;
  void MaybeFlush() override;

  // Output goes out at most this often while the program writes without
  // waiting.
  static constexpr int kFlushIntervalMs = 30;

 protected:
  void CollectInput(int timeout_ms) override;
  void CollectTypeAhead() override;

 private:
  double Seconds() const;
  // Reads what input is there, waiting up to timeout_ms for the first byte.
  void ReadInput(int timeout_ms);
  void Deliver(const std::vector<InputEvent>& events);
  // Moves queued events into the key buffer while it has room; true when
  // a key went in.
  bool DrainQueued();
  void CheckResize();
  void Draw();
  void DrawTooSmall();
  // True when the terminal shows the active page as it stands.
  bool ScreenSent() const;

  bool ok_ = false;
  int adapter_ = 7;
  bool mouse_ = false;
  bool bright_colours_ = false;  // 16 colours: bright foregrounds as 8-15
  bool colour_pairs_ = false;
  int term_rows_ = 0, term_cols_ = 0;
  bool too_small_ = false;
  std::chrono::steady_clock::time_point start_;
  double last_flush_ = -1;
  std::vector<uint32_t> shown_;  // what the terminal shows: cell | 1 << 16 when valid
  int shown_rows_ = 0;
  int shown_cursor_ = -1;  // cursor cell + 1 as shown, 0 hidden
  KeyDecoder decoder_;
  // Keys and presses decoded but not yet in the key buffer, which holds
  // only 15: a burst (a paste, a fast key repeat) waits here, as it would
  // in the keyboard, instead of being lost. The first stale_ of them were
  // read before the last flush, so they are typed ahead of that screen.
  std::deque<InputEvent> queued_;
  size_t stale_ = 0;
  bool reading_ = false;  // inside ReadInput (a resize there flushes)
};

// Restores the terminal if a terminal console has it (idempotent).
void RestoreTerminal();

}  // namespace kv::platform

#endif  // KV_PLATFORM_TERMINAL_CONSOLE_H_
