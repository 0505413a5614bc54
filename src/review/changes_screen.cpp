#include "review/changes_screen.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "app/shell.h"
#include "editor/dialogs.h"
#include "toolkit/files.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"

namespace kv::review {

namespace {

constexpr int kWidth = 80;

constexpr std::string_view kEditKeys =
    " Enter go to the field   Del take back   Left/Right scroll   Esc back";
constexpr std::string_view kReadOnlyKeys =
    " Up Down PgUp PgDn Home End move   Left/Right scroll   Esc back to the question";

struct View {
  int64_t top = 0;      // the line on the first row of the list
  int64_t current = 0;  // the highlighted line
  int shift = 0;        // columns scrolled sideways
  int widest = 0;       // the longest line of the page drawn last
  // The texts of the lines drawn last, from line `drawn` on (-1: none);
  // a page that overlaps them takes them over instead of making them anew.
  int64_t drawn = -1;
  std::vector<std::string> texts, next;
  // What each row of the screen shows (text and colour; attribute -1:
  // unknown), so that a key redraws only the rows it changes.
  std::vector<std::string> rows = std::vector<std::string>(size_t(kKeyRow));
  std::vector<int> attrs = std::vector<int>(size_t(kKeyRow), -1);
};

// Row `row` := text from column `shift` on, cut or padded to the screen's
// width; drawn only when it differs from what the row shows.
void PutRow(View& v, int row, std::string_view text, int shift, int attr) {
  std::array<char, kWidth> cells;
  cells.fill(' ');
  if (size_t(shift) < text.size()) {
    const std::string_view part = text.substr(size_t(shift), size_t(kWidth));
    std::copy(part.begin(), part.end(), cells.begin());
  }
  const std::string_view visible(cells.data(), cells.size());
  const size_t r = size_t(row - 1);
  std::string& shown = v.rows[r];
  if (v.attrs[r] != attr || shown.size() != visible.size()) {
    PrintAt(visible, row, 1, attr);
  } else {
    // In the row's own colour only the cells between the first and the
    // last that differ are written.
    size_t first = 0, last = visible.size();
    while (first < last && shown[first] == visible[first]) ++first;
    while (last > first && shown[last - 1] == visible[last - 1]) --last;
    if (first == last) return;
    PrintAt(visible.substr(first, last - first), row, 1 + int(first), attr);
  }
  shown.assign(visible);
  v.attrs[r] = attr;
}

// Keeps the current line inside the list and on the page.
void Settle(View& v, int64_t size) {
  v.current = std::clamp<int64_t>(v.current, 0, std::max<int64_t>(size - 1, 0));
  if (v.current < v.top) v.top = v.current;
  if (v.current >= v.top + kPageLines) v.top = v.current - kPageLines + 1;
  v.top = std::clamp<int64_t>(v.top, 0, std::max<int64_t>(size - kPageLines, 0));
}

// The whole screen of the list; false with the error flag set when a line
// could not be read.
bool Draw(ChangesList& list, View& v, bool read_only) {
  const int plain = PickAttr(ColorAttr(15, 1), ColorAttr(0, 7));
  const int normal = PickAttr(ColorAttr(11, 1), ColorAttr(0, 7));
  const int highlight = PickAttr(ColorAttr(11, 4), ColorAttr(7, 0));
  PutRow(v, kCountRow, list.CountRow(), 0, plain);
  v.widest = 0;
  std::vector<std::string>& texts = v.next;
  texts.assign(size_t(kPageLines), std::string());
  for (int row = 0; row < kPageLines; ++row) {
    const int64_t k = v.top + row;
    std::string& text = texts[size_t(row)];
    if (v.drawn >= 0 && k >= v.drawn && k < v.drawn + int64_t(v.texts.size())) {
      text = std::move(v.texts[size_t(k - v.drawn)]);
    } else if (k < list.size()) {
      const Change* c = list.Line(k);
      if (c == nullptr && ErrorFlag()) {
        v.drawn = -1;
        return false;
      }
      if (c != nullptr) text = ChangesList::ScreenText(*c);
    }
    v.widest = std::max(v.widest, int(text.size()));
    PutRow(v, kFirstLineRow + row, text, v.shift,
           k == v.current && k < list.size() ? highlight : normal);
  }
  PutRow(v, kKeyRow, read_only ? kReadOnlyKeys : kEditKeys, 0, plain);
  std::swap(v.texts, v.next);
  v.drawn = v.top;
  return true;
}

}  // namespace

void ShowNote(std::string_view text) {
  const int width = int(text.size()) + 8;
  const int left = std::max(1, (kWidth - width) / 2 + 1);
  DialogBox box(10, left, 14, std::min(kWidth, left + width - 1),
                PickAttr(ColorAttr(15, 3), ColorAttr(0, 7)));
  box.Print(12, left + 4, text);
  GetKey();
}

void ShowChangesList(ChangesList& list, ListActions* actions) {
  // The screen comes back however the list ends (memory may run out in a
  // recount).
  struct ScreenGuard {
    SaveBuffer saved = SaveRegion(1, 1, 25, 80);
    ~ScreenGuard() { RestoreRegion(1, 1, 25, 80, saved); }
  } guard;
  CursorVisible(false);
  View v;
  for (;;) {
    Settle(v, list.size());
    if (!Draw(list, v, actions == nullptr)) {
      if (ReportError(ErrorNumber(), kListStage)) continue;
      break;
    }
    const int k = WaitKey();
    if (k == key::kEsc) break;
    if (k == key::kUp) --v.current;
    if (k == key::kDown) ++v.current;
    if (k == key::kPgUp) {
      v.current -= kPageLines;
      v.top -= kPageLines;
    }
    if (k == key::kPgDn) {
      v.current += kPageLines;
      v.top += kPageLines;
    }
    if (k == key::kHome) v.current = 0;
    if (k == key::kEnd) v.current = list.size() - 1;
    if (k == key::kLeft) v.shift = std::max(0, v.shift - kSideStep);
    if (k == key::kRight && v.shift + kSideStep < v.widest) v.shift += kSideStep;
    if (actions == nullptr || list.size() == 0 || (k != key::kEnter && k != key::kDel)) continue;
    const Change* c = list.Line(v.current);
    if (c == nullptr) {
      if (ErrorFlag() && !ReportError(ErrorNumber(), kListStage)) break;
      continue;
    }
    const Change change = *c;  // the list's own copy goes with the next read
    v.drawn = -1;              // the lines may be others after the action
    if (k == key::kEnter && actions->GoTo(change)) break;
    if (k == key::kDel && !actions->TakeBack(change, list)) break;
  }
}

}  // namespace kv::review
