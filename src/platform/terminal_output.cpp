/*
 * Turns cells, looks and cursor placements into the terminal's own escape sequences and gathers
 * them in one string, which the caller collects with Take and writes out itself. The cursor
 * position, look and cursor visibility last asked for are remembered, so that later calls add just
 * what differs. That memory holds only while the collected bytes reach the terminal in order and
 * nothing else moves its cursor or changes its look; Forget discards it. Init comes first, once
 * the terminal library has loaded the terminal's entry, because it looks the capabilities up
 * there.
 */
#include "platform/terminal_output.h"

#include <curses.h>
#include <term.h>

#include <utility>

namespace kv::platform {

namespace {

// tputs hands its bytes (padding worked out) to a plain function.
std::string* g_sink = nullptr;
int SinkByte(int c) {
  g_sink->push_back(char(c));
  return c;
}

// The library answers null for an absent string and -1 for a name that is no string capability;
// both, and an empty string, become null, so callers have one test to make.
const char* Cap(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1) || *s == '\0') return nullptr;
  return s;
}

bool Flag(const char* name) {
  return tigetflag(name) > 0;
}

// The bytes of a capability, with its parameters and padding.
void Append(std::string& to, const char* s) {
  if (s == nullptr) return;
  std::string* saved = std::exchange(g_sink, &to);
  tputs(s, 1, SinkByte);
  g_sink = saved;
}

}  // namespace

int AnsiColour(int pc) {
  // PC colours carry blue in bit 0 and red in bit 2, ANSI the reverse: PC 4 (red) gives 1. The
  // mask drops the intense bit, so 12 gives 1 too and PcLook adds the 8 back.
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // black, blue, green, cyan, ...
  return kAnsi[pc & 7];
}

void TerminalOutput::Init(bool colours) {
  cup_ = Cap("cup");
  hpa_ = Cap("hpa");
  cuf_ = Cap("cuf");
  cuf1_ = Cap("cuf1");
  cr_ = Cap("cr");
  sgr0_ = Cap("sgr0");
  setaf_ = Cap("setaf");
  setab_ = Cap("setab");
  bold_ = Cap("bold");
  blink_ = Cap("blink");
  rev_ = Cap("rev");
  smul_ = Cap("smul");
  civis_ = Cap("civis");
  cnorm_ = Cap("cnorm");
  clear_ = Cap("clear");
  smkx_ = Cap("smkx");
  rmkx_ = Cap("rmkx");
  colours_ = colours && setaf_ != nullptr && setab_ != nullptr;
  // An entry with fewer than 16 colours, or whose bright colours are the
  // same sequences as the others, cannot show them.
  bright_ = colours_ && tigetnum("colors") >= 16;
  for (int c = 0; bright_ && c < 8; ++c) {
    // Copied into a string because the next tiparm call may reuse its buffer.
    std::string dark = tiparm(setaf_, c);
    bright_ = dark != tiparm(setaf_, c + 8);
  }
  // A terminal that wraps at the margin without the eat-newline glitch
  // scrolls when its last cell is written.
  skip_last_cell_ = Flag("am") && !Flag("xenl");
  Forget();
}

CellLook TerminalOutput::PcLook(int fg, int bg) const {
  CellLook look;
  if (colours_) {
    look.fg = AnsiColour(fg) + (bright_ ? (fg & 8) : 0);
    look.bg = AnsiColour(bg);
  }
  // Bold stands in for intensity where bright colours are lacking: foreground 12 is colour 9 with
  // them, colour 1 in bold without.
  look.bold = (fg & 8) && (bright_bold_ || !bright_);
  return look;
}

void TerminalOutput::Forget() {
  // A row of -1 matches no real row, so the next move cannot be a relative one.
  row_ = col_ = -1;
  look_known_ = false;
  visible_ = -1;
}

void TerminalOutput::Emit(const char* s) {
  Append(out_, s);
}

void TerminalOutput::Keypad(bool transmit) {
  Emit(transmit ? smkx_ : rmkx_);
}

void TerminalOutput::Clear() {
  if (clear_) {
    Emit(clear_);
    row_ = col_ = 0;
  } else {
    row_ = col_ = -1;
  }
}

// Collects the usable sequences and keeps the shortest, the earlier one on a tie. With ANSI
// sequences, going from column 10 to 11 on row 5 takes 7 bytes by cup, 5 by hpa and 3 by cuf1.
std::string TerminalOutput::Movement(int from_row, int from_col, int row, int col) {
  std::string best;
  bool have = false;
  auto offer = [&](std::string s) {
    if (!have || s.size() < best.size()) {
      best = std::move(s);
      have = true;
    }
  };
  if (cup_) {
    std::string s;
    Append(s, tiparm(cup_, row, col));
    offer(std::move(s));
  }
  if (from_row == row && from_col >= 0) {
    if (hpa_) {
      std::string s;
      Append(s, tiparm(hpa_, col));
      offer(std::move(s));
    }
    if (col == 0 && cr_) {
      std::string s;
      Append(s, cr_);
      offer(std::move(s));
    }
    if (col > from_col) {
      if (col == from_col + 1 && cuf1_) {
        std::string s;
        Append(s, cuf1_);
        offer(std::move(s));
      } else if (cuf_) {
        std::string s;
        Append(s, tiparm(cuf_, col - from_col));
        offer(std::move(s));
      }
    }
  }
  return best;
}

size_t TerminalOutput::MoveCost(int from_row, int from_col, int row, int col) {
  if (from_row == row && from_col == col) return 0;
  return Movement(from_row, from_col, row, col).size();
}

void TerminalOutput::MoveTo(int row, int col) {
  if (row == row_ && col == col_) return;
  out_ += Movement(row_, col_, row, col);
  row_ = row;
  col_ = col;
}

size_t TerminalOutput::ColourCost(const CellLook& from, const CellLook& to) {
  std::string s;
  if (colours_ && to.fg >= 0 && to.fg != from.fg) Append(s, tiparm(setaf_, to.fg));
  if (colours_ && to.bg >= 0 && to.bg != from.bg) Append(s, tiparm(setab_, to.bg));
  return s.size();
}

void TerminalOutput::SetLook(const CellLook& want) {
  if (look_known_ && look_ == want) return;
  // An attribute is switched off only through sgr0, which clears the others and the colours as
  // well, so whatever is still wanted is sent again below.
  const bool off_needed = !look_known_ || (look_.bold && !want.bold) ||
                          (look_.blink && !want.blink) || (look_.reverse && !want.reverse) ||
                          (look_.underline && !want.underline);
  if (off_needed) {
    Emit(sgr0_);
    look_ = CellLook{};  // the terminal's own colours: unknown here
    look_known_ = true;
  }
  if (want.bold && !look_.bold) Emit(bold_);
  if (want.blink && !look_.blink) Emit(blink_);
  if (want.reverse && !look_.reverse) Emit(rev_);
  if (want.underline && !look_.underline) Emit(smul_);
  if (colours_ && want.fg >= 0 && want.fg != look_.fg) Emit(tiparm(setaf_, want.fg));
  if (colours_ && want.bg >= 0 && want.bg != look_.bg) Emit(tiparm(setab_, want.bg));
  look_ = want;
}

// The glyph must fill exactly one column, since the tracked column advances by one whatever its
// byte count.
void TerminalOutput::Put(int row, int col, const CellLook& look, std::string_view glyph) {
  if (skip_last_cell_ && row == rows_ - 1 && col == cols_ - 1) return;
  MoveTo(row, col);
  SetLook(look);
  out_.append(glyph);
  // At the right margin the cursor's place depends on the terminal's
  // wrapping: it is not relied on.
  if (++col_ >= cols_) row_ = col_ = -1;
}

void TerminalOutput::Cursor(bool visible, int row, int col) {
  if (visible) {
    MoveTo(row, col);
    if (visible_ != 1) Emit(cnorm_);
  } else if (visible_ != 0) {
    Emit(civis_);
  }
  visible_ = visible ? 1 : 0;
}

std::string TerminalOutput::Take() {
  return std::exchange(out_, std::string());
}

}  // namespace kv::platform
