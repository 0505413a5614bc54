// The bytes of a screen update, in the terminal's own terms: every cursor
// movement and attribute change is the terminal's terminfo string (with its
// padding), and what the terminal's cursor position, attributes and cursor
// visibility are is tracked, so that nothing is sent that the terminal
// already has: no attribute reset after an update, a colour only where it
// changes along the output, a cursor movement only where the next cell is
// not where the cursor stands.
#ifndef KV_PLATFORM_TERMINAL_OUTPUT_H_
#define KV_PLATFORM_TERMINAL_OUTPUT_H_

#include <string>
#include <string_view>

namespace kv::platform {

// How one cell looks: terminal colour numbers (-1: none is sent) and the
// attributes that only an attribute reset turns off again.
struct CellLook {
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
  bool operator==(const CellLook&) const = default;
};

// The terminal's colour number (ANSI order) of a PC colour 0-7.
int AnsiColour(int pc);

class TerminalOutput {
 public:
  // Reads the strings of the terminal ncurses has set up (call after
  // set_term); colours says whether colour sequences are sent at all.
  void Init(bool colours);
  void SetSize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
  }
  // How a PC foreground (0-15) on a PC background (0-7) looks. A bright
  // foreground is the terminal's bright colour (8-15) where it has 16
  // colours and its entry sends them apart from the first eight, and it is
  // bold as well: the palettes make the bright colours hardly differ from
  // the others (bright white from light grey least of all), and bold shows
  // everywhere. With bright_bold off (the monochrome colours, which keep
  // their own mapping) it is bold only where the bright colour cannot be
  // sent.
  CellLook PcLook(int fg, int bg) const;
  void set_bright_bold(bool on) { bright_bold_ = on; }
  bool bright_colours() const { return bright_; }
  // What the terminal shows is unknown (someone else wrote to it).
  void Forget();
  // Clears the terminal; the cursor goes home.
  void Clear();
  // The keypad's transmit mode on (the terminal's smkx: its keys then send
  // what its entry describes) or off again (rmkx); nothing where the entry
  // has no such string.
  void Keypad(bool transmit);
  // One cell (0-based row and column) with its glyph's bytes.
  void Put(int row, int col, const CellLook& look, std::string_view glyph);
  // The cursor shown at (row, col) or hidden.
  void Cursor(bool visible, int row = 0, int col = 0);
  // The bytes gathered since the last Take.
  std::string Take();
  bool empty() const { return out_.empty(); }

  // The length of the shortest movement from (from_row, from_col) to (row,
  // col) the terminal offers (from_row < 0: from an unknown place).
  size_t MoveCost(int from_row, int from_col, int row, int col);
  // The length of the colour sequences that change look `from` into `to`
  // (the benchmark's minimum).
  size_t ColourCost(const CellLook& from, const CellLook& to);

 private:
  void Emit(const char* s);
  void MoveTo(int row, int col);
  void SetLook(const CellLook& want);
  // The movement bytes from (from_row, from_col) to (row, col), shortest.
  std::string Movement(int from_row, int from_col, int row, int col);

  std::string out_;
  bool colours_ = false;
  bool bright_ = false;  // the bright foregrounds are sent as colours 8-15
  bool bright_bold_ = true;
  int rows_ = 0, cols_ = 0;
  int row_ = -1, col_ = -1;  // the terminal's cursor; -1 unknown
  bool look_known_ = false;
  CellLook look_;
  int visible_ = -1;             // cursor shown: 1, hidden: 0, unknown: -1
  bool skip_last_cell_ = false;  // writing it would scroll the terminal
  const char* cup_ = nullptr;
  const char* hpa_ = nullptr;
  const char* cuf_ = nullptr;
  const char* cuf1_ = nullptr;
  const char* cr_ = nullptr;
  const char* sgr0_ = nullptr;
  const char* setaf_ = nullptr;
  const char* setab_ = nullptr;
  const char* bold_ = nullptr;
  const char* blink_ = nullptr;
  const char* rev_ = nullptr;
  const char* smul_ = nullptr;
  const char* civis_ = nullptr;
  const char* cnorm_ = nullptr;
  const char* clear_ = nullptr;
  const char* smkx_ = nullptr;
  const char* rmkx_ = nullptr;
};

}  // namespace kv::platform

#endif  // KV_PLATFORM_TERMINAL_OUTPUT_H_
