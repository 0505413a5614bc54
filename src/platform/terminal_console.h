// The console on a real terminal (ncursesw output, raw byte input): code
// page 437 cells drawn as their Unicode glyphs in the PC colours, keys and
// SGR mouse presses decoded by KeyDecoder, the clock from a monotonic clock
// and the speaker as the terminal bell. The terminal is restored on every
// way out: destruction, ExitProcess, normal exit, the termination signals
// and a crash.
#ifndef KV_PLATFORM_TERMINAL_CONSOLE_H_
#define KV_PLATFORM_TERMINAL_CONSOLE_H_

#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/terminal_output.h"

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

  // Bright foregrounds also bold (see TerminalOutput::PcLook); off for the
  // monochrome colours. Set before the first draw.
  void set_bright_bold(bool on) { output_.set_bright_bold(on); }

  int AdapterCode() const override { return adapter_; }
  bool HasMouse() const override { return mouse_; }
  uint32_t Ticks() override;
  void WaitTick() override;
  void WaitTicks(int n) override;
  void Sleep(double seconds) override;
  void Tune(const std::vector<std::pair<int, int>>& notes) override;
  void Flush() override;
  void MaybeFlush() override;
  bool OutputDue() override;
  bool DrawDue() override;

  // Output drawn goes out at the latest this long after it was drawn while
  // the program writes without waiting.
  static constexpr int kFlushIntervalMs = 30;

 protected:
  void CollectInput(int timeout_ms) override;
  void CollectTypeAhead() override;
  // Both block until input, a resize or a hang-up request: the screen is
  // flushed before either is called, so no deadline is pending.
  void WaitInput() override { WaitForInput(); }
  void WaitIdle() override { WaitForInput(); }

 private:
  double Seconds() const;
  // Reads what input is there, waiting up to timeout_ms for the first byte
  // (negative: for as long as it takes). A resize or a hang-up request ends
  // the wait early; a begun escape sequence extends it by its timeout.
  void ReadInput(int timeout_ms);
  void Deliver(const std::vector<InputEvent>& events);
  // Blocks for input unless the flush just before brought some.
  void WaitForInput();
  // Moves queued events into the key buffer while it has room; true when
  // a key went in.
  bool DrainQueued();
  void CheckResize();
  // Throws away the input typed but not taken: in the terminal, begun in
  // the decoder, and queued.
  void DropInput();
  // Puts the keypad in its transmit mode (the terminal's smkx): the keys
  // then send the sequences its entry describes. Sent whenever the
  // terminal is taken; RestoreTerminal sends rmkx.
  void SendKeypadTransmit();
  void Draw();
  void DrawTooSmall();
  // How a cell of attribute attr shows on this terminal (a monochrome
  // display may blank its character).
  CellLook LookOf(uint8_t attr, uint8_t& ch) const;
  // True when the terminal shows the active page as it stands.
  bool ScreenSent() const;

  bool ok_ = false;
  int adapter_ = 7;
  bool mouse_ = false;
  bool bright_colours_ = false;  // 16 colours: bright foregrounds as 8-15
  bool colour_pairs_ = false;
  int term_rows_ = 0, term_cols_ = 0;
  bool too_small_ = false;
  bool shown_small_ = false;  // the too-small notice is on the terminal
  std::chrono::steady_clock::time_point start_;
  double unsent_since_ = -1;     // when the first change since the last flush was drawn
  std::vector<uint32_t> shown_;  // what the terminal shows: cell | 1 << 16 when valid
  int shown_rows_ = 0;
  int shown_cursor_ = -1;  // cursor cell + 1 as shown, 0 hidden
  KeyDecoder decoder_;
  TerminalOutput output_;
  std::array<std::string, 256> glyphs_;  // each byte's glyph in the terminal's encoding
  // Keys and presses decoded but not yet in the key buffer, which holds
  // only 15: a burst (a paste, a fast key repeat) waits here, as it would
  // in the keyboard, instead of being lost. The first stale_ of them were
  // read before the last flush, so they are typed ahead of that screen.
  std::deque<InputEvent> queued_;
  size_t stale_ = 0;
  bool reading_ = false;           // inside ReadInput (a resize there flushes)
  bool flush_read_input_ = false;  // the last flush took keys or presses in
  // The window turned too small or large enough again during this read:
  // what it read was typed before the operator saw the screen it answers.
  bool read_dropped_ = false;
};

// Restores the terminal if a terminal console has it (idempotent).
void RestoreTerminal();

}  // namespace kv::platform

#endif  // KV_PLATFORM_TERMINAL_CONSOLE_H_
