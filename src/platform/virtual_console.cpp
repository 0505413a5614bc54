/*
 * Plays a program's input from a script and keeps its time without real waiting. The script calls
 * queue events, and CollectInput hands over one per call, in order, as a key, mouse press, resize
 * or signal. The clock is a plain count of seconds that input polls, sleeps and tunes push
 * forward, and tick numbers are derived from it. The readers look at the cells of a page with rows
 * and columns counted from 1.
 */
#include "platform/virtual_console.h"

#include <algorithm>
#include <cmath>

#include "platform/hang_up.h"
#include "platform/tunes.h"

namespace kv::platform {

VirtualConsole::VirtualConsole(int adapter, bool mouse) : adapter_(adapter), mouse_(mouse) {}

VirtualConsole::~VirtualConsole() = default;

void VirtualConsole::Keys(std::initializer_list<int> codes) {
  for (int c : codes) Key(c);
}

void VirtualConsole::Key(int code) {
  Event e;
  e.key = code;
  script_.push_back(e);
}

void VirtualConsole::Type(std::string_view text) {
  // Unsigned, so that a byte from 128 up stays a positive code; negative codes are special keys
  // such as -59.
  for (unsigned char ch : text) Key(ch);
}

void VirtualConsole::TypeAhead(std::initializer_list<int> codes) {
  for (int c : codes) PushKeyCode(c);
}

void VirtualConsole::Click(int row, int col, int button) {
  Event e;
  e.is_mouse = true;
  e.mouse = MouseEvent{button, row, col};
  script_.push_back(e);
}

std::string VirtualConsole::RowText(int row, int page) const {
  return Text(row, 1, kColumns, page);
}

std::string VirtualConsole::Text(int row, int c1, int c2, int page) const {
  std::string out;
  if (row < 1 || row > rows()) return out;
  // Columns are clamped to the screen, while a row outside it gives an empty text.
  c1 = std::max(c1, 1);
  c2 = std::min(c2, kColumns);
  const Cell* p = Page(page) + (row - 1) * kColumns;
  for (int c = c1; c <= c2; ++c) out.push_back(char(CellChar(p[c - 1])));
  return out;
}

uint8_t VirtualConsole::AttrAt(int row, int col, int page) const {
  if (row < 1 || row > rows() || col < 1 || col > kColumns) return 0;
  return CellAttr(Page(page)[(row - 1) * kColumns + col - 1]);
}

uint8_t VirtualConsole::CharAt(int row, int col, int page) const {
  if (row < 1 || row > rows() || col < 1 || col > kColumns) return 0;
  return CellChar(Page(page)[(row - 1) * kColumns + col - 1]);
}

std::vector<Cell> VirtualConsole::Snapshot(int page) const {
  const Cell* p = Page(page);
  return std::vector<Cell>(p, p + rows() * kColumns);
}

std::string VirtualConsole::Dump() const {
  std::string out;
  for (int r = 1; r <= rows(); ++r) {
    std::string row = RowText(r);
    // Control bytes would garble a failure message; show them as dots.
    for (char& ch : row) {
      if (static_cast<unsigned char>(ch) < 32 || ch == 127) ch = '.';
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    // A blank row is trimmed to nothing but keeps its line break, so line numbers still match
    // screen rows.
    out += row;
    out += '\n';
  }
  return out;
}

std::vector<int> VirtualConsole::tune_numbers() const {
  std::vector<int> out;
  for (const auto& t : tunes_) out.push_back(TuneNumber(t));
  return out;
}

uint32_t VirtualConsole::Ticks() {
  // The small addition keeps a product that rounding left just under a whole number from being
  // floored to the tick before.
  return uint32_t(std::floor(now_ * kTicksPerSecond + 1e-9));
}

void VirtualConsole::WaitTick() {
  uint32_t next = Ticks() + 1;
  // Lands just past the start of the next tick, so Ticks() then returns exactly next.
  now_ = double(next) / kTicksPerSecond + 1e-7;
}

void VirtualConsole::Sleep(double seconds) {
  if (seconds > 0) now_ += seconds;
}

void VirtualConsole::Tune(const std::vector<std::pair<int, int>>& notes) {
  tunes_.push_back(notes);
  int ticks = 0;
  for (const auto& n : notes) ticks += n.second;
  // Each wait ends on a tick boundary, so five ticks raise Ticks() by five, though the first may
  // be cut short.
  for (int i = 0; i < ticks; ++i) WaitTick();
}

void VirtualConsole::HangUp(int signo) {
  Event e;
  e.hang_up = signo;
  script_.push_back(e);
}

void VirtualConsole::Resize(int rows, int cols) {
  Event e;
  e.resize = true;
  e.rows = rows;
  e.cols = cols;
  script_.push_back(e);
}

void VirtualConsole::CollectInput(int timeout_ms) {
  if (!script_.empty()) {
    Event e = script_.front();
    script_.pop_front();
    idle_polls_ = 0;
    now_ += 0.001;
    if (e.hang_up != 0) {
      RequestHangUpFromSignal(e.hang_up);
    } else if (e.resize) {
      // Taken before the new size is set, so it holds the screen as the program last drew it.
      resize_screens_.push_back(Snapshot(active_page()));
      SetWindowSize(e.rows, e.cols);
    } else if (e.is_mouse) {
      RecordMousePress(e.mouse);
    } else if (!window_too_small()) {
      PushKeyCode(e.key);
    }
    return;
  }
  // Even a timeout of 0 costs 1 ms, so a loop that polls until some time has passed comes to its
  // end.
  now_ += std::max(timeout_ms, 1) / 1000.0;
  if (++idle_polls_ > idle_poll_limit_) {
    idle_polls_ = 0;
    throw ScriptExhausted(
        "virtual console: key script exhausted while the program keeps polling for a key; "
        "screen:\n" +
        Dump());
  }
}

void VirtualConsole::WaitInput() {
  // No event can arrive once the script is empty, so this throws at once instead of counting
  // polls.
  if (script_.empty()) {
    throw ScriptExhausted(
        "virtual console: key script exhausted while the program waits for a key; screen:\n" +
        Dump());
  }
  CollectInput(0);
}

}  // namespace kv::platform
