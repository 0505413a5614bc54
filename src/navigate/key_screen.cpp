// The second page of the key screen: the keys the program has beside the
// first page's, one row of the table below per line.
#include <string>

#include "app/shell.h"
#include "navigate/navigate.h"
#include "scrndisp/screen_library.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace kv {

namespace {

// One row of the page. A heading keeps its text in meaning and leaves keys empty; the keys are not
// shown for it.
struct KeyLine {
  std::string_view keys;  // empty: the meaning goes on from the line above
  std::string_view meaning;
  bool heading = false;
};

// clang-format off
constexpr KeyLine kSecondPage[] = {
    {"", "IN THE FORM", true},
    {"F6", "go to a conference by its number or a part of its name"},
    {"F7  Shift-F7", "next / previous conference with a text in this field"},
    {"", "IN THE TAG MENU", true},
    {"F6", "highlight a conference by its number or a part of its name"},
    {"F7  Shift-F7", "next / previous conference with a text in its name"},
    {"F8  Shift-F8", "tag / untag the conferences From .. To, both included"},
    {"+  -", "tag / untag every conference with the last name searched"},
    {"", "for (F6 by name, F7 in the name field) in its name"},
    {"", "IN THE WINDOWS OF F6, F7 AND F8", true},
    {"Enter", "go; Esc or an empty line change nothing"},
    {"", "small and capital letters match alike (e as E, \x82 as \x90)"},
    {"", "THE CHANGES LIST", true},
    {"F9", "every change the save would write, one line each; also"},
    {"", "at the save question, where it can only be looked at"},
    {"Enter  Del", "go to the change / take it back (in the form)"},
    {"Left  Right", "scroll sideways; Esc returns to where F9 was pressed"},
    {"", "WITHOUT FUNCTION KEYS", true},
    {"Ctrl-F 6 to 9", "F6, F7, F8, F9"},
    {"Ctrl-U Ctrl-F 7", "Shift-F7; Ctrl-U Ctrl-F 8 is Shift-F8"},
};
// clang-format on

constexpr int kKeysCol = 3, kMeaningCol = 19, kFirstRow = 2;

// Paints the whole screen, so nothing of the first page has to be cleared beforehand. Every
// attribute goes through MapAttribute, which is told whether the screen is monochrome.
void ShowSecondPage() {
  const int mode = MonoMode() ? 3 : 0;
  const auto attr = [mode](int a) { return int(MapAttribute(uint8_t(a), mode)); };
  ClearRect(1, 1, 25, 80, attr(0x17));
  DrawBox(1, 1, 25, 80, 2, attr(0x1B));
  // The titles are printed after the box because they lie on its top and bottom frame lines.
  PrintAt(" KEDRAVON  More keys ", 1, 30, attr(0x1F));
  PrintAt(" PgUp the first page; any other key closes this screen ", 25, 13, attr(0x1B));
  int row = kFirstRow;
  for (const KeyLine& line : kSecondPage) {
    // Row 25 is the frame. The 20 rows of the table fill rows 2 to 21, so three more fit before
    // lines are dropped.
    if (row > 24) break;
    if (line.heading) {
      // The bar runs from column 2 to 79 and spares the frame at both sides.
      ClearRect(row, 2, row, 79, attr(0x30));
      PrintAt(line.meaning, row, kKeysCol, attr(0x30));
    } else {
      // The keys are not cut: they have columns 3 to 18, and a text over 16 characters would be
      // overwritten by the meaning.
      PrintAt(line.keys, row, kKeysCol, attr(0x1F));
      // 80 - 19 leaves 61 characters, columns 19 to 79, so a long meaning stops short of the right
      // frame.
      PrintAt(LeftText(line.meaning, 80 - kMeaningCol), row, kMeaningCol, attr(0x17));
    }
    ++row;
  }
}

}  // namespace

// Expects the first page to be on the screen already, since show_first is called only to come back
// from the second. PgDn and PgUp turn the pages here; the key that closes the screen is returned
// for the caller to act on.
int KeyScreenKey(const std::function<void()>& show_first) {
  bool second = false;
  for (;;) {
    const int k = GetKey();
    if (!second && k == key::kPgDn) {
      ShowSecondPage();
      second = true;
    } else if (second && k == key::kPgUp) {
      show_first();
      // From here PgUp no longer turns a page: pressed on the first page, it closes the screen
      // like other keys.
      second = false;
    } else if (!(second && k == key::kPgDn)) {
      return k;
    }
  }
}

}  // namespace kv
