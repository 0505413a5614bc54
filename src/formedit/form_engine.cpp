// The form editing step: one key per call, field entry and leaving, the key
// dispatch, and the engine's side of choice lists and text windows.
#include "formedit/form_engine.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "formedit/form_internal.h"
#include "nofiles/hooks.h"
#include "platform/console.h"
#include "toolkit/files.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace kv {
namespace {

constexpr char kInputPos = 19;  // MaskControl: an input position
constexpr char kFixedPos = 29;  // MaskControl: a fixed position
// Free string memory the text window's lines table is sized from.
constexpr int kFreeStringMemory = 34000;

const char kNoHelp[] = "No help for this field.";

struct Engine {
  int cursor_base = 0;  // 12 monochrome, 7 colour; 0 until the first call
  int row_height = 8;   // mouse pixels per text row
  int screen_rows = 25;
  // Compared with st.field_no throughout: a difference means that the field has to be left or set
  // up, and its sign tells EnterField which way to search for an editable field.
  int entered = 0;     // field of the last field-entry set-up; 0 none
  int last_field = 0;  // last field of the current page
  // Rows taken by the fields of the whole form, found by FullSetUp. The start values are crossed
  // so that the first field examined replaces both.
  int top_row = 60, bottom_row = 0;
  // Position in the value, counted from 1. prev_pos is where the step before left it;
  // NormalisePosition needs the difference to know which way the cursor was moving.
  int pos = 1, prev_pos = 1;
  // Rule number from EditClassFor. CloseList sets it to 0 after a choice, so that Enter then moves
  // on instead of opening the list again.
  int edit_class = 0;
  std::string mask;
  char pair[2] = {' ', ' '};  // TwoState values
  // True from field entry until a key is handled. While it is set, the first character typed into
  // a numeric field replaces the old number.
  bool first_clears = false;
  bool field_changed = false;
  // Asks for the field to be left even though st.field_no still equals entered, as for a function
  // key or a click outside the fields.
  bool leave = false;
  bool list_open = false;
  bool window_open = false;
  std::string message;  // text of the box shown; empty: none
  int typed_field = 0;  // field the step's key edited; 0 none
  // Choice list.
  std::vector<std::string> items;
  int chosen = 1;
  int list_action = 1;
  // Text window.
  TextWindowRecord record{};
  std::vector<std::string> lines;
  int held_key = 0;
};

// The one state shared by the functions below. It lasts between calls, so a form's steps build on
// each other, and only one form can be edited at a time.
Engine g;
const ChoiceTable* g_choices = nullptr;

bool IsDate(int t) {
  return t == kDate || t == kDateDayFirst;
}
bool IsNumeric(int t) {
  return t == kInteger || t == kLongInteger || t == kSingle || t == kDouble || t == kMoney;
}

// A field number usable with both tables.
bool InTables(const FieldText& text, const FieldDefs& defs, int k) {
  return k >= 0 && k < int(defs.size()) && k < text.size();
}

int TypeOf(const FieldDefs& defs, int k) {
  return EffectiveFieldType(defs[size_t(k)]);
}

int CursorCol(const FieldDef& f) {
  return f.left_col + g.pos - 1;
}

// A position outside the mask counts as not fixed, and so does every position when the mask is
// empty. Callers therefore check the value's length themselves.
bool IsFixed(int pos) {
  return pos >= 1 && size_t(pos) <= g.mask.size() && g.mask[size_t(pos - 1)] == kFixedPos;
}

std::string MaskFor(int type) {
  auto make = [](std::string_view pattern) {
    std::string m;
    for (char c : pattern) m += c == 'F' ? kFixedPos : kInputPos;
    return m;
  };
  switch (type) {
    case kDate:
    case kDateDayFirst:
      return make("IIFIIFIIII");
    case kPhone:
      return make("FIIIFFIIIFIIII");
    case kSocialSecurity:
      return make("IIIFIIFIIII");
    case kZipCode:
      return make("IIIIIFIIII");
    default:
      return {};
  }
}

// The numbers select the case in ApplyEditClassRule. Class 5 has a second use: it marks a choice
// field whose list can still be opened, which Dispatch and the mouse code test.
int EditClassFor(int type) {
  switch (type) {
    case kCapitalized:
      return 6;
    case kUpperText:
      return 1;
    case kDigitText:
    case kInteger:
    case kLongInteger:
    case kDate:
    case kDateDayFirst:
    case kPhone:
    case kSocialSecurity:
    case kZipCode:
      return 2;
    case kSingle:
    case kDouble:
      return 3;
    case kMoney:
      return 4;
    case kTwoState:
      return 14;
    case kChoice:
      return 5;
    default:
      return 0;
  }
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// The key rule of an edit class for a character typed at position pos of
// value: may change the character; false rejects.
bool ApplyEditClassRule(int edit_class, const char pair[2], int pos, int& ch,
                        const std::string& value) {
  auto in = [&](std::string_view set) { return set.find(char(ch)) != std::string_view::npos; };
  switch (edit_class) {
    case 1:
      ch = uint8_t(Upper(char(ch)));
      return true;
    case 2:
      return in(" +-1234567890");
    case 3:
      return in(" +-.1234567890EeDd");
    case 4:
      return in(" $+-,.1234567890");
    case 6:
      // Capitalizes at position 1 and after a space. For pos 5 it looks at value[3], which is the
      // character at position 4.
      if (pos == 1 || (pos >= 2 && size_t(pos - 2) < value.size() && value[size_t(pos - 2)] == ' '))
        ch = uint8_t(Upper(char(ch)));
      return true;
    case 14:
      ch = uint8_t(Upper(char(ch)));
      // A space switches to the other value. With the pair Y and N, a field holding N becomes Y;
      // Y, a blank or anything else becomes N.
      if (ch == ' ') ch = uint8_t(value == std::string(1, pair[1]) ? pair[0] : pair[1]);
      return char(ch) == pair[0] || char(ch) == pair[1];
    default:
      return true;
  }
}

bool ApplyEditClass(int& ch, const std::string& value) {
  return ApplyEditClassRule(g.edit_class, g.pair, g.pos, ch, value);
}

}  // namespace

// Applies the same rule as typing does, but takes the pair from the field and not from the engine
// state, so the field need not be entered. ch can come back in upper case even when the result is
// false.
bool FieldKeyAccepted(const FieldDef& field, int& ch, const std::string& value, int pos) {
  if (ch < 32 || ch > 254) return false;
  const char pair[2] = {field.logic_chars[0], field.logic_chars[2]};
  return ApplyEditClassRule(EditClassFor(EffectiveFieldType(field)), pair, pos, ch, value);
}

namespace {

// Insert mode gets the taller cursor: with base 7 the calls pass 3 and 7 when inserting, 5 and 7
// when overwriting.
void SetCursorShape(const FormState& st) {
  const int b = g.cursor_base;
  if (st.insert_mode != 0)
    CursorShape(b / 2, b);
  else
    CursorShape(b - 2, b);
}

void PrintValueFrom(const FieldDef& f, const std::string& value, int pos) {
  if (pos < 1 || size_t(pos) > value.size()) return;
  Locate(f.row, f.left_col + pos - 1);
  PrintAtCursor(std::string_view(value).substr(size_t(pos - 1)), 255);
}

// The end of the segment that starts at pos: the column before the next
// fixed position after pos, or the end of the text.
int SegmentEnd(int pos, int length) {
  // In a date, position 1 gives 2 because position 3 is fixed, and position 7 gives 10, the end of
  // the text. Deleting and inserting stay inside this range, so separators do not move.
  for (int j = pos + 1; j <= length; ++j)
    if (IsFixed(j)) return j - 1;
  return length;
}

// Closes the gap inside the segment and blanks its last column, which keeps the value's length.
// Deleting at 4 in "12-34-1999" gives "12-4 -1999".
void DeleteAt(std::string& value, int pos) {
  const int length = int(value.size());
  if (pos < 1 || pos > length || IsFixed(pos)) return;
  const int end = SegmentEnd(pos, length);
  for (int j = pos; j < end; ++j) value[size_t(j - 1)] = value[size_t(j)];
  value[size_t(end - 1)] = ' ';
}

void InsertAt(std::string& value, int pos, char ch) {
  const int length = int(value.size());
  if (pos < 1 || pos > length || IsFixed(pos)) return;
  const int end = SegmentEnd(pos, length);
  // Runs from the end downwards so that no character is overwritten before it has moved. The
  // segment's last character is lost: inserting 5 at position 4 of "12-34-1999" gives
  // "12-53-1999".
  for (int j = end; j > pos; --j) value[size_t(j - 1)] = value[size_t(j - 2)];
  value[size_t(pos - 1)] = ch;
}

// --- Field walks ------------------------------------------------------------

int FirstField(const FormState& st) {
  return st.first_index + 1;
}

bool Protected(const FieldDefs& defs, int k) {
  return defs[size_t(k)].protect != 0;
}

// The nearest editable field from k in the direction dir inside the page,
// or 0 when there is none that way.
int NearestEditable(const FormState& st, const FieldDefs& defs, int k, int dir) {
  // k itself is tested first, and a k outside the page ends the loop at once. 0 can stand for
  // "none" because the first field of a page is at least 1.
  for (int f = k; f >= FirstField(st) && f <= g.last_field; f += dir)
    if (!Protected(defs, f)) return f;
  return 0;
}

// An editable field of the page, looking from k in dir first; a page of
// protected fields only gives k itself, inside the page.
int EditableOrAny(const FormState& st, const FieldDefs& defs, int k, int dir) {
  k = std::clamp(k, FirstField(st), g.last_field);
  if (int f = NearestEditable(st, defs, k, dir)) return f;
  // Starts again from the far end of the page. With fields 1 to 5, k = 4, dir = +1 and fields 4
  // and 5 protected, the first search fails and this one finds 3.
  if (int f = NearestEditable(st, defs, dir > 0 ? g.last_field : FirstField(st), -dir)) return f;
  return k;
}

// A header at 0 with a count of 12 gives 12. A negative count is taken as 0, and a count larger
// than the table is cut to its last record.
int PageLast(const FieldDefs& defs, int header) {
  return std::min(header + std::max<int>(defs[size_t(header)].field_count(), 0),
                  int(defs.size()) - 1);
}

// Page step forward past the last field. True when another page was
// switched to (the step ends).
bool PageStepForward(FormState& st, FieldDefs& defs, int& call_mode) {
  // The next page's header is expected directly after the last field of this one.
  const int next = g.last_field + 1;
  if (next < int(defs.size()) && defs[size_t(next)].field_count() > 0) {
    st.first_index = next;
    g.last_field = PageLast(defs, next);
    st.field_no = EditableOrAny(st, defs, next + 1, +1);
    call_mode = kCallSetUp;
    return true;
  }
  st.field_no = EditableOrAny(st, defs, g.last_field, -1);
  // Without a further page the cursor goes to the last editable field. Forgetting the entered
  // field makes the next step set that one up afresh, even if it is the field just left.
  g.entered = 0;
  return false;
}

// Page step backward from at or before the page header.
bool PageStepBackward(FormState& st, FieldDefs& defs, int& call_mode) {
  // Looks back for the nearest header that has fields; headers with a count of zero or less are
  // passed over.
  for (int e = st.first_index - 1; e >= 0; --e) {
    if (defs[size_t(e)].field_type == kPageHeader && defs[size_t(e)].field_count() > 0) {
      // Taken before first_index is overwritten. Going back lands at the end of the earlier page,
      // and EditableOrAny clamps the number if passed-over headers lie between.
      const int last_of_previous = st.first_index - 1;
      st.first_index = e;
      g.last_field = PageLast(defs, e);
      st.field_no = EditableOrAny(st, defs, last_of_previous, -1);
      call_mode = kCallSetUp;
      return true;
    }
  }
  st.field_no = EditableOrAny(st, defs, FirstField(st), +1);
  return false;
}

// --- Text windows -----------------------------------------------------------

int ScreenAttrAt(int row, int col) {
  uint16_t cell = 0;
  // The mouse pointer is hidden while the cell is read, so that the attribute comes from the
  // screen and not from the pointer drawn over it. The attribute is the high byte of the cell.
  MouseHide();
  SaveRectActive(row, col, row, col, std::span<uint16_t>(&cell, 1));
  MouseShow();
  return cell >> 8;
}

void BuildWindow(const FieldDef& f, const std::string& value, int insert_mode, int reserve,
                 TextWindowRecord& record, std::vector<std::string>& lines) {
  const int width = f.width();
  record.fill(0);
  // For a text window extra_word is the bottom row: row 5 and extra_word 8 make 4 rows.
  record[text_window::kRows] = f.extra_word - f.row + 1;
  record[text_window::kWidth] = width;
  record[text_window::kWidthLess1] = width - 1;
  record[text_window::kAttribute] = ScreenAttrAt(f.row, f.left_col);
  record[5] = 0;
  record[7] = record[8] = record[10] = 1;
  record[text_window::kCurrentLine] = 1;
  record[text_window::kMouseClicks] = 0;
  // The record does not carry 0 for overwrite mode but 1; LeaveWindow turns everything except -1
  // back into 0.
  record[text_window::kInsert] = insert_mode != 0 ? insert_mode : 1;
  record[text_window::kModified] = 0;
  const int upper =
      std::max(1, (int(value.size()) + (kFreeStringMemory - reserve) / 2) / std::max(1, width - 1));
  lines.assign(size_t(upper) + 1, std::string());
  lines[1] = value;
}

void OpenWindow(const FieldDef& f, const std::string& value, const FormState& st) {
  BuildWindow(f, value, st.insert_mode, 2000, g.record, g.lines);
  Locate(f.row, f.left_col);
  CursorVisible(true);
  // Dropped so that a key held back in an earlier window is not reported as if it came from this
  // one.
  g.held_key = 0;
  g.window_open = true;
}

// Writes a text window back into its value text as it is left.
void LeaveWindow(const FieldDef& f, std::string& value, FormState& st) {
  PaintRectActive(f.row, f.left_col, f.extra_word, f.right_col, g.record[text_window::kAttribute]);
  // Typing in a window does not pass through TypeCharacter, so the change flag comes from the
  // record. LeaveField must call this function before it tests field_changed.
  g.field_changed = g.record[text_window::kModified] != 0;
  if (g.field_changed && !g.lines.empty()) {
    std::span<const std::string> rows(g.lines.data() + 1, g.lines.size() - 1);
    const int n = LastFilled(rows);
    value.clear();
    for (int i = 1; i <= n; ++i) value += g.lines[size_t(i)] + char(20);
  }
  st.insert_mode = g.record[text_window::kInsert] == -1 ? -1 : 0;
}

// No text gives 0 and a single byte its own code. A longer text is an extended key and gives its
// second byte negated: bytes 0 and 72 become -72.
int KeyCodeOfText(const std::string& key_text) {
  if (key_text.empty()) return 0;
  if (key_text.size() == 1) return uint8_t(key_text[0]);
  return -int(uint8_t(key_text[1]));
}

// --- Choice lists -----------------------------------------------------------

// The column of the choice table whose row 0 names field k, or -1.
int ChoiceColumn(int k) {
  if (g_choices == nullptr) return -1;
  for (size_t c = 0; c < g_choices->size(); ++c) {
    const std::vector<std::string>& column = (*g_choices)[c];
    if (column.empty()) continue;
    const std::string& names = column[0];
    size_t start = 0;
    while (start <= names.size()) {
      size_t comma = names.find(',', start);
      std::string entry =
          names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      bool error = false;
      double number = 0;
      ParseNumberText(entry, error, number);
      if (!error && !IsBlank(entry) && number == k) return int(c);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return -1;
}

// Cuts as well as pads, so the result has exactly the given width; a negative width gives an empty
// text.
std::string PadTo(std::string text, int width) {
  text.resize(size_t(std::max(width, 0)), ' ');
  return text;
}

// Opens the list of the current field. False when the field has none: it
// is then left as by Tab.
bool OpenList(FormState& st, FieldText& text, FieldDefs& defs) {
  const int column = ChoiceColumn(st.field_no);
  if (column < 0) {
    st.field_no += 1;
    return false;
  }
  const std::vector<std::string>& col = (*g_choices)[size_t(column)];
  g.items.clear();
  // The first empty cell ends the list, even if filled cells follow it.
  for (size_t r = 1; r < col.size() && !col[r].empty(); ++r) g.items.push_back(col[r]);
  const FieldDef& f = defs[size_t(st.field_no)];
  g.chosen = 1;
  for (size_t i = 0; i < g.items.size(); ++i) {
    // Values are stored padded with blanks, so the item is padded before comparing: "Red" in a
    // field of stored length 5 is compared as "Red  ". Without a match the list starts at item 1.
    if (PadTo(g.items[i], f.stored_length) == text.Value(st.field_no)) {
      g.chosen = int(i) + 1;
      break;
    }
  }
  g.list_open = true;
  g.list_action = 1;
  return true;
}

int ListStep(FormState& st, FieldDefs& defs, ColourSet& colours) {
  // Clicks are cleared while a list is open, so the mouse code of FormEditStep does not act on one
  // from an earlier step.
  st.mouse_clicks = 0;
  FieldDef& f = defs[size_t(st.field_no)];
  // Places the cursor for the list while the action is still 1, right of the field if there is
  // room. With right_col 60 and stored length 20, 75 - 20 = 55 is less than 61, so the list goes
  // to column 55 on the row below.
  if (g.list_action == 1) {
    int row = f.row, col = f.right_col + 1;
    if (75 - f.stored_length < f.right_col + 1) {
      col = 75 - f.stored_length;
      row = f.row + 1;
    }
    // Near the bottom the list moves up to make room for its items: with 25 rows and 10 items, a
    // row beyond 21 becomes 13.
    if (row > g.screen_rows - 4)
      row = std::min(row, std::max(1, g.screen_rows - int(g.items.size()) - 2));
    Locate(row, std::max(1, col));
  }
  std::string key_text;
  // The hook takes the width as an int by reference while the field stores 16 bits, so it is
  // copied in and written back.
  int width = f.stored_length, zero = 0;
  ChoiceListHook(g.items, g.chosen, width, zero, key_text, g.list_action, colours);
  f.stored_length = int16_t(width);
  return KeyCodeOfText(key_text);
}

// Closes the open list with Enter (a choice) or Esc; returns the key that
// goes on.
int CloseList(int key, FormState& st, FieldText& text, FieldDefs& defs, ColourSet& colours) {
  g.list_open = false;
  FieldDef& f = defs[size_t(st.field_no)];
  std::string key_text;
  int width = f.stored_length, zero = 0;
  g.list_action = 5;
  ChoiceListHook(g.items, g.chosen, width, zero, key_text, g.list_action, colours);
  f.stored_length = int16_t(width);
  if (key == key::kEnter) {
    // A chosen index outside the list leaves the value as it was.
    if (g.chosen >= 1 && g.chosen <= int(g.items.size())) {
      text.Value(st.field_no) = PadTo(g.items[size_t(g.chosen - 1)], f.width());
      g.field_changed = true;
    }
    // The Enter returned here still goes through Dispatch. With class 0 it takes the ordinary
    // branch and moves to the next field, which leaves this one and stores the choice.
    g.edit_class = 0;
  } else {
    // Esc closes just the list. Passed on as 0 it is not dispatched, where it would count as a
    // request to leave the form.
    key = 0;
  }
  g.items.clear();
  return key;
}

// --- Set-up and field entry -------------------------------------------------

void FullSetUp(FieldText& text, FieldDefs& defs, FormState& st) {
  st.changed = 0;
  const VideoStateInfo video = VideoState();
  g.screen_rows = video.rows;
  MouseLimits(1, 1, video.rows, 80);
  g.row_height = (video.rows > 43 && DosVersion() >= 1000) ? 7 : 8;
  if (st.field_no <= st.first_index) st.field_no = st.first_index + 1;
  // An image that already holds data is kept; an empty one becomes blanks of the length given in
  // record 0.
  if (text.RecordImage().empty())
    text.RecordImage() = std::string(size_t(std::max<int>(defs[0].record_length(), 0)), ' ');
  g.last_field = PageLast(defs, st.first_index);

  // Rows and values are prepared for the fields of all pages, so that a later page is ready when
  // it is reached. Only the current page is drawn at the end.
  const int last_all = std::min(LastFieldIndex(defs), text.size() - 1);
  g.top_row = 60;
  g.bottom_row = 0;
  for (int k = 1; k <= last_all; ++k) {
    const FieldDef& f = defs[size_t(k)];
    if (f.field_type == kPageHeader) continue;
    g.top_row = std::min<int>(g.top_row, f.row);
    g.bottom_row = std::max<int>(g.bottom_row, f.row);
  }
  for (int k = 1; k <= last_all; ++k) {
    const FieldDef& f = defs[size_t(k)];
    const int type = EffectiveFieldType(f);
    if (f.field_type == kPageHeader || type == kTextWindow) continue;
    std::string& v = text.Value(k);
    // Brings the value to the field's width before separators are put at their places; longer text
    // is cut. Text windows were skipped above, since their text is not bound to the width.
    v.resize(size_t(f.width()), ' ');
    auto put = [&](int pos, char c) {
      if (size_t(pos) <= v.size()) v[size_t(pos - 1)] = c;
    };
    if (IsDate(type)) {
      put(3, '-');
      put(6, '-');
      // A blank century is filled in: "03-04-  95" becomes "03-04-1995". NormalisePosition relies
      // on this when it jumps from position 7 to 9.
      if (v.size() >= 8 && v[6] == ' ' && v[7] == ' ') put(7, '1'), put(8, '9');
    } else if (type == kPhone) {
      put(1, '(');
      put(5, ')');
      put(10, '-');
    } else if (type == kSocialSecurity) {
      put(4, '-');
      put(7, '-');
    } else if (type == kZipCode) {
      put(6, '-');
    }
    // The range result is dropped during set-up. LeaveField is the place that acts on it, after an
    // edit.
    bool ignored = false;
    StoreFieldValue(k, text, defs, ignored);
  }
  ShowFields(text, defs, st.first_index + 1, g.last_field);
}

// The field-entry set-up. False when the step ends here (a page switch).
bool EnterField(FieldText& text, FieldDefs& defs, FormState& st, int& call_mode) {
  // Continues in the direction of the move, so protected fields are stepped over. With field 4
  // protected, Tab from 3 arrives at 5 and Shift-Tab from 5 arrives at 3. After a reset entered is
  // 0, so the search goes forward.
  if (st.field_no > g.entered) {
    int f = st.field_no <= g.last_field
                ? NearestEditable(st, defs, std::max(st.field_no, FirstField(st)), +1)
                : 0;
    // 0 means that the number lies past the page or that the rest of the page is protected; both
    // lead to a page step.
    if (f == 0) {
      if (PageStepForward(st, defs, call_mode)) return false;
      f = st.field_no;
    }
    st.field_no = f;
  } else {
    int f = st.field_no > st.first_index
                ? NearestEditable(st, defs, std::min(st.field_no, g.last_field), -1)
                : 0;
    if (f == 0) {
      if (PageStepBackward(st, defs, call_mode)) return false;
      f = st.field_no;
    }
    st.field_no = f;
  }

  g.list_open = false;
  g.items.clear();
  g.window_open = false;
  // Set only after the search above, which needs the old value to find the direction.
  g.entered = st.field_no;
  g.field_changed = false;

  const FieldDef& f = defs[size_t(st.field_no)];
  const int type = EffectiveFieldType(f);
  if (type == kTextWindow) OpenWindow(f, text.Value(st.field_no), st);

  g.mask = MaskFor(type);
  // A phone value begins with the fixed "(", so input starts at 2. prev_pos gets the same value,
  // so that this placement does not count as a cursor movement.
  g.pos = type == kPhone ? 2 : 1;
  g.prev_pos = g.pos;
  g.first_clears = true;
  g.edit_class = EditClassFor(type);
  if (type == kTwoState) {
    g.pair[0] = f.logic_chars[0];
    g.pair[1] = f.logic_chars[2];
  }
  return true;
}

// --- Up and Down ---------------------------------------------------------------

int FieldAboveOrBelow(const FormState& st, const FieldDefs& defs, int dir) {
  const int current = st.field_no;
  // Up on the first field gives the header's number and Down on the last field gives a number past
  // the page. LeaveField takes either as a page step.
  if (dir < 0 && current == FirstField(st)) return current - 1;
  if (dir > 0 && current == g.last_field) return current + 1;
  const FieldDef& cur = defs[size_t(current)];
  const int r = cur.row;
  const int c = CursorCol(cur);
  bool found = false;
  int best = dir < 0 ? g.top_row : g.bottom_row;
  for (int k = FirstField(st); k <= g.last_field; ++k) {
    const FieldDef& f = defs[size_t(k)];
    if (f.protect == -1 || f.field_type == kPageHeader) continue;
    if (dir < 0 ? f.row < r : f.row > r) {
      // Keeps the nearest row in the wanted direction. When there is none, the cursor goes to the
      // page's first or last field.
      if (!found || (dir < 0 ? f.row > best : f.row < best)) best = f.row;
      found = true;
    }
  }
  if (!found) return dir < 0 ? FirstField(st) : g.last_field;
  int first_of_row = 0, chosen = 0;
  for (int k = FirstField(st); k <= g.last_field; ++k) {
    const FieldDef& f = defs[size_t(k)];
    if (f.protect == -1 || f.field_type == kPageHeader || f.row != best) continue;
    if (first_of_row == 0) first_of_row = k;
    // The last field in table order that starts at or left of the cursor wins. With fields at
    // columns 5, 30 and 60 and the cursor at 40, that is the one at 30; if all start further
    // right, the row's first field is taken.
    if (f.left_col <= c) chosen = k;
  }
  return chosen != 0 ? chosen : first_of_row;
}

// --- One step ------------------------------------------------------------------

void Bell() {
  platform::TheConsole().Tune({{800, 2}});
}

// The box is shown at the cursor of field f. Keeping the text marks the box as open, which F1 and
// RemoveMessage test.
void ShowMessage(const FieldDef& f, std::string text) {
  Locate(f.row, CursorCol(f));
  ShowFieldMessage(text);
  g.message = std::move(text);
}

void RemoveMessage() {
  if (g.message.empty()) return;
  ShowFieldMessage("");
  g.message.clear();
}

// The character sequence of keys 32..254. False when the key was rejected.
bool TypeCharacter(int key, FieldText& text, FieldDefs& defs, FormState& st) {
  std::string& value = text.Value(st.field_no);
  const FieldDef& f = defs[size_t(st.field_no)];
  const int type = EffectiveFieldType(f);
  int ch = key;
  // A rejected character returns before the value, the position or the change flag is touched.
  if (!ApplyEditClass(ch, value)) return false;
  // Blanks the old number but keeps the length, and goes back to position 1 in case a click had
  // moved the cursor.
  if (g.first_clears && IsNumeric(type)) {
    value.assign(value.size(), ' ');
    g.pos = 1;
  }
  if (st.insert_mode != 0) {
    InsertAt(value, g.pos, char(ch));
  } else if (g.pos >= 1 && size_t(g.pos) <= value.size() && !IsFixed(g.pos)) {
    value[size_t(g.pos - 1)] = char(ch);
  }
  Locate(f.row, f.left_col);
  PrintAtCursor(value, 255);
  g.field_changed = true;
  g.typed_field = st.field_no;
  if (type == kTwoState) {
    // A two-state field reports an accepted key at once and does not wait until it is left.
    FieldChangedHook(st, g.entered, text, defs);
    // Cancels the step to the right below, so a space can switch the value back and forth in
    // place. Typing one of the two letters moves on.
    if (key == key::kSpace) g.pos -= 1;
  }
  // A choice field typed into after a choice keeps its position.
  if (type != kChoice) g.pos += 1;
  return true;
}

void Dispatch(int key, FieldText& text, FieldDefs& defs, FormState& st, bool& ended) {
  const FieldDef& f = defs[size_t(st.field_no)];
  std::string& value = text.Value(st.field_no);
  const int length = int(value.size());
  if (key >= 32 && key <= 254) {
    // The typed key is put back into the keyboard buffer and the step ends, so the open list
    // receives it in the next step. Without a list, OpenList has already advanced field_no and the
    // step goes on to leave the field.
    if (g.edit_class == 5) {
      if (OpenList(st, text, defs)) {
        StuffKeys(std::string(1, char(key)));
        ended = true;
      }
      g.first_clears = false;
      return;
    }
    if (!TypeCharacter(key, text, defs, st)) {
      ended = true;
      return;
    }
    g.first_clears = false;
    return;
  }
  switch (key) {
    case key::kBackspace:
      // Moves left first, then clears the character there. At position 1 this gives 0, which
      // NormalisePosition turns into a move to the previous field; a fixed character is not
      // cleared but stepped over.
      g.pos -= 1;
      if (g.pos >= 1 && g.pos <= length && !IsFixed(g.pos)) {
        Locate(f.row, CursorCol(f));
        if (st.insert_mode != 0)
          DeleteAt(value, g.pos);
        else
          value[size_t(g.pos - 1)] = ' ';
        PrintValueFrom(f, value, g.pos);
        g.field_changed = true;
        g.typed_field = st.field_no;
      }
      break;
    case key::kLeft:
      g.pos -= 1;
      break;
    case key::kRight:
      g.pos += 1;
      break;
    case key::kHome:
      // The first input position: a field that begins with a fixed
      // character starts after it.
      g.pos = 1;
      while (IsFixed(g.pos) && g.pos < length) ++g.pos;
      break;
    case key::kEnd: {
      int last = length;
      while (last > 0 && value[size_t(last - 1)] == ' ') --last;
      // One past the last character that is not blank, but not beyond the field: "AB" in five
      // columns gives 3, a full field gives 5.
      g.pos = std::max(1, std::min(last + 1, length));
      break;
    }
    case key::kIns:
      st.insert_mode = st.insert_mode != 0 ? 0 : -1;
      SetCursorShape(st);
      break;
    case key::kDel:
      if (g.pos >= 1 && g.pos <= length && !IsFixed(g.pos)) {
        DeleteAt(value, g.pos);
        PrintValueFrom(f, value, g.pos);
        g.field_changed = true;
        g.typed_field = st.field_no;
      }
      break;
    case key::kUp:
      st.field_no = FieldAboveOrBelow(st, defs, -1);
      break;
    case key::kDown:
      st.field_no = FieldAboveOrBelow(st, defs, +1);
      break;
    case key::kEnter:
      if (g.edit_class == 5) {
        // The Enter that opened the list is not reported to the caller, who could otherwise take
        // it for a finished field.
        if (OpenList(st, text, defs)) st.key_code = 0;
      } else {
        st.field_no += 1;
      }
      break;
    case key::kTab:
      st.field_no += 1;
      break;
    case key::kShiftTab:
      st.field_no -= 1;
      break;
    case key::kCtrlHome:
      st.field_no = FirstField(st);
      break;
    case key::kCtrlEnd:
      st.field_no = g.last_field;
      break;
    // Caught here so that they do not fall into the default case and leave the field. key_code
    // still reports them to the caller.
    case key::kPgUp:
    case key::kPgDn:
      break;
    case key::kF1:
      if (g.message.empty()) {
        const std::string& help = text.Help(st.field_no);
        ShowMessage(f, help.empty() ? std::string(kNoHelp) : help);
      }
      break;
    default:
      // The field number stays as it is; the caller learns from key_code which key asked to leave.
      g.leave = true;
      break;
  }
  // A cursor key also ends the first-key state, so after an arrow key a number can be corrected
  // instead of being replaced.
  g.first_clears = false;
}

void NormalisePosition(const FieldText& text, const FieldDefs& defs, FormState& st) {
  if (g.pos != g.prev_pos && st.field_no == g.entered) {
    // The movement gives both direction and stride for passing fixed positions: in a phone field,
    // going from 4 to 5 continues over 6 and stops at 7. d is not zero here, so the loop reaches
    // an input position or runs off an end.
    const int d = g.pos - g.prev_pos;
    const int length = int(text.Value(st.field_no).size());
    const bool date = IsDate(TypeOf(defs, st.field_no));
    for (;;) {
      if (g.pos > length) {
        // Running off the right end goes to the next field and off the left end to the previous
        // one. The position is just a placeholder, as EnterField sets it anew.
        st.field_no += 1;
        g.pos = 1;
        break;
      }
      if (g.pos < 1) {
        st.field_no -= 1;
        g.pos = 1;
        break;
      }
      if (!IsFixed(g.pos)) break;
      g.pos += d;
      // Coming over the separator at 6, the cursor skips the century and lands on the last two
      // digits of the year. Left from 9 still reaches the century digits.
      if (date && g.pos == 7) g.pos = 9;
    }
  }
  g.prev_pos = g.pos;
}

// Leaving the entered field (or a leave request). False when the step ends
// here.
bool LeaveField(FieldText& text, FieldDefs& defs, FormState& st, int& call_mode) {
  RemoveMessage();
  // st.field_no already names the target, so the field being left is taken from entered.
  const int k = g.entered;
  if (k >= 1 && InTables(text, defs, k)) {
    const FieldDef& f = defs[size_t(k)];
    const int type = EffectiveFieldType(f);
    if (type == kTextWindow) LeaveWindow(f, text.Value(k), st);
    if (g.field_changed) {
      st.changed = -1;
      bool out_of_range = false;
      StoreFieldValue(k, text, defs, out_of_range);
      if (type != kTextWindow) {
        Locate(f.row, f.left_col);
        // Prints the value again as it stands after StoreFieldValue, which has access to the text.
        PrintAtCursor(text.Value(k), 255);
      }
      // Cancels the move. entered still equals k, so the field is not set up again, and
      // field_changed stays true, so the next attempt to leave checks the range once more. With
      // first_clears set, typing a number replaces the rejected one.
      if (out_of_range) {
        g.pos = 1;
        g.prev_pos = 1;
        ShowMessage(f, RangeMessage(f, text.Value(k)));
        Bell();
        g.first_clears = true;
        st.field_no = k;
        return false;
      }
      // One call of the hook per accepted change.
      g.field_changed = false;
      FieldChangedHook(st, k, text, defs);
    }
  }
  // The results are inverted: a switch to another page ends the step, while staying on this page
  // counts as going on.
  if (st.field_no > g.last_field) return !PageStepForward(st, defs, call_mode);
  if (st.field_no <= st.first_index) return !PageStepBackward(st, defs, call_mode);
  return true;
}

}  // namespace

// Keeps the pointer and not a copy, so the table must outlive its use by the engine. With null no
// field has a list, and Enter in a choice field acts like Tab.
void SetChoiceTable(const ChoiceTable* table) {
  g_choices = table;
}

// Set back to 0 at the start of each FormEditStep, so the answer covers just the latest step.
int LastTypedField() {
  return g.typed_field;
}

// Takes the box down without asking whether the engine holds a message, unlike RemoveMessage.
void RemoveFieldMessage() {
  ShowFieldMessage("");
  g.message.clear();
}

// Also forgets the cursor base, so the next step determines it again. The choice table is kept
// outside this state and stays set.
void ResetFormEngine() {
  g = Engine{};
  ForgetFieldMessage();
}

void ShowFields(FieldText& text, FieldDefs& defs, int first, int last) {
  CursorVisible(false);
  first = std::max(first, 1);
  // A last of 0 stands for the last field of the whole form. The next line limits it to what both
  // tables hold.
  if (last == 0) last = LastFieldIndex(defs);
  last = std::min({last, int(defs.size()) - 1, text.size() - 1});
  for (int k = first; k <= last; ++k) {
    const FieldDef& f = defs[size_t(k)];
    if (f.field_type == kPageHeader) continue;
    if (EffectiveFieldType(f) == kTextWindow) {
      // Draws the window through one call of the hook with a record and lines of its own, so a
      // window being edited in g is not disturbed.
      TextWindowRecord record{};
      std::vector<std::string> lines;
      BuildWindow(f, text.Value(k), 0, 1000, record, lines);
      std::string key_text;
      int one = 1;
      TextWindowHook(lines, key_text, one, record);
      continue;
    }
    Locate(f.row, f.left_col);
    PrintAtCursor(text.Value(k), 255);
  }
}

// Does the set-up and drawing without reading a key. The call mode it leaves lets the next
// FormEditStep go on with entering the field.
void ShowForm(FieldText& text, FieldDefs& defs, FormState& st, int& call_mode) {
  if (defs.empty() || text.size() < 1) return;
  if (st.first_index < 0 || st.first_index >= int(defs.size())) st.first_index = 0;
  FullSetUp(text, defs, st);
  call_mode = kCallEnterField;
}

void FormEditStep(FieldText& text, FieldDefs& defs, FormState& st, ColourSet& colours,
                  int& call_mode) {
  if (g.cursor_base == 0) g.cursor_base = PeekByte(0, 0x463) == 0xB4 ? 12 : 7;
  st.key_code = 0;
  g.typed_field = 0;
  if (defs.empty() || text.size() < 1) return;
  if (st.first_index < 0 || st.first_index >= int(defs.size())) st.first_index = 0;
  if (call_mode <= 1) FullSetUp(text, defs, st);
  // Every mode below kCallRunning forgets the entered field, so the one in st.field_no is entered
  // afresh; modes up to 1 have also run the full set-up by now.
  if (call_mode < kCallRunning) {
    g.entered = 0;
    call_mode = kCallRunning;
    SetCursorShape(st);
  }
  // A page without fields, or tables too small for it: nothing to edit.
  g.last_field = std::min(g.last_field, text.size() - 1);
  if (g.last_field < st.first_index + 1) {
    // The key is still read and reported, so the caller can react to it although nothing can be
    // edited.
    st.key_code = PollKey();
    return;
  }

  // Carries out the move that the previous step decided on. When this switches the page, the step
  // ends before input is read.
  if (st.field_no != g.entered && !EnterField(text, defs, st, call_mode)) return;

  // Reading input.
  g.leave = false;
  int key = 0;
  if (g.list_open) {
    key = ListStep(st, defs, colours);
  } else if (g.window_open) {
    std::string key_text;
    int one = 1;
    TextWindowHook(g.lines, key_text, one, g.record);
    st.mouse_clicks = g.record[text_window::kMouseClicks];
    st.mouse_row = g.record[text_window::kMouseRow];
    st.mouse_col = g.record[text_window::kMouseCol];
    key = KeyCodeOfText(key_text);
    // The window's own leave flag is ignored if the key held back from the step before was F1, so
    // asking for help does not leave the field.
    if (g.record[text_window::kLeave] != 0 && g.held_key != key::kF1) g.leave = true;
  } else {
    const FieldDef& f = defs[size_t(st.field_no)];
    Locate(f.row, CursorCol(f));
    CursorVisible(true);
    key = PollKey();
    MousePress press = MousePresses(1);
    st.mouse_clicks = press.count;
    if (press.count != 0) {
      // Converts pixels from 0 into rows and columns from 1: with height 8, y = 16 and x = 24 give
      // row 3, column 4.
      st.mouse_row = press.y / g.row_height + 1;
      st.mouse_col = press.x / 8 + 1;
    }
  }

  // Mouse click.
  if (st.mouse_clicks != 0) {
    int hit = 0;
    for (int k = FirstField(st); k <= g.last_field; ++k) {
      const FieldDef& f = defs[size_t(k)];
      // A text window is hit anywhere down to its bottom row, other fields on their own row alone.
      const int bottom = EffectiveFieldType(f) == kTextWindow ? f.extra_word : f.row;
      if (f.row <= st.mouse_row && st.mouse_row <= bottom && f.left_col <= st.mouse_col &&
          st.mouse_col <= f.right_col && f.protect != -1) {
        hit = k;
        break;
      }
    }
    if (hit == 0) {
      g.leave = true;
    } else if (hit == st.field_no) {
      const FieldDef& f = defs[size_t(hit)];
      // A click on the current field acts as Enter for a choice and as Space for a two-state
      // field. Otherwise it sets the cursor: with left_col 10, a click in column 13 gives position
      // 4.
      if (g.edit_class == 5)
        key = key::kEnter;
      else if (g.edit_class == 14)
        key = key::kSpace;
      else
        g.pos = st.mouse_col - f.left_col + 1;
      g.first_clears = false;
    } else {
      // Just the flag is dropped here. The text is written back when LeaveField calls LeaveWindow
      // for the field still in entered.
      g.window_open = false;
      st.field_no = hit;
    }
  }

  st.key_code = key;

  // An open list or window takes the key first.
  bool dispatch = true;
  if (g.list_open) {
    if (key == key::kEnter || key == key::kEsc) {
      key = CloseList(key, st, text, defs, colours);
      st.key_code = key;
    } else {
      // Other keys belong to the list, which the hook has already served in ListStep.
      dispatch = false;
    }
  } else if (g.window_open) {
    const FieldDef& f = defs[size_t(st.field_no)];
    // Must come before the F1 test, which shows help only when no message is open.
    if (key != 0) RemoveMessage();
    const int line = g.record[text_window::kCurrentLine];
    const bool closes = key == key::kTab || key == key::kShiftTab || key == key::kCtrlHome ||
                        key == key::kCtrlEnd ||
                        (key == key::kDown && line == int(g.lines.size()) - 1) ||
                        (key == key::kUp && line == 1);
    if (key == key::kF1 && !text.Help(st.field_no).empty() && g.message.empty())
      ShowMessage(f, text.Help(st.field_no));
    if (closes) {
      g.window_open = false;
    } else {
      // Reports keys one step late: typing A and then B gives key codes 0 and then A. The key
      // itself was already handled by the window hook, so it is not dispatched.
      std::swap(key, g.held_key);
      st.key_code = key;
      dispatch = false;
    }
  }

  if (dispatch && key != 0) {
    bool ended = false;
    Dispatch(key, text, defs, st, ended);
    if (ended) return;
  }

  // Has to follow the mouse and key handling and precede the test below, since running off either
  // end of a field changes field_no.
  NormalisePosition(text, defs, st);

  if (st.field_no != g.entered || g.leave) {
    if (!LeaveField(text, defs, st, call_mode)) return;
  }
}

}  // namespace kv
