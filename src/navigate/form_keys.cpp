// F6 and F7 / Shift-F7 in the form.
#include <algorithm>
#include <string>

#include "editor/dialogs.h"
#include "editor/session.h"
#include "formedit/form_engine.h"
#include "navigate/find.h"
#include "navigate/input_window.h"
#include "navigate/navigate.h"
#include "navigate/searches.h"
#include "toolkit/text.h"

namespace kv {

namespace {

constexpr std::string_view kGoToPrompt = "Go to conference (number or name):";

// The label of field f as the form's background shows it: the words left
// of the field on its row, up to two blanks in a row (or the frame).
std::string FieldLabel(const EditorSession& s, int f) {
  const FieldDef& d = s.defs[size_t(f)];
  const SaveBuffer row = SaveRegion(d.row, 1, d.row, 80);
  auto ch = [&](int col) { return uint8_t(row[size_t(col - 1)] & 0xFF); };
  int end = std::min<int>(d.left_col - 1, 80);
  while (end >= 1 && ch(end) == ' ') --end;
  int start = end + 1;
  for (int k = end; k >= 1; --k) {
    const uint8_t b = ch(k);
    if (b == ' ') {
      if (k == 1 || ch(k - 1) == ' ') break;
      continue;
    }
    if (b < 33 || b > 126) break;
    start = k;
  }
  if (start > end) return "field " + std::to_string(f);
  std::string label;
  for (int k = start; k <= end; ++k) label += char(ch(k));
  return label;
}

// The name in the form goes into the list entry first, as leaving the
// conference would put it there, so that name searches see it.
void NameIntoList(EditorSession& s) {
  s.work.list.SetName(s.current, LeftText(s.text.Value(kNameField), 13));
}

// Before a field search reads the work file, what the operator typed into
// this conference goes into it, as a move writes the conference left before
// it reads: a read that fails and is given up (N) ends the session with
// the edit on the screen kept in the work file.
void WriteTypedConference(EditorSession& s) {
  if (std::find(s.typed.begin(), s.typed.end(), true) == s.typed.end()) return;
  TakeConferenceFromForm(s);
  WriteConference(s, s.current);
}

// After a search that went round: the conference found is shown, with
// "Search wrapped" over it until the next key, which is left for the form.
void ShowWrapped(EditorSession& s) {
  ShowForm(s.text, s.defs, s.state, s.call_mode);
  s.in_form = true;
  DialogBox box(11, 30, 13, 51, PickAttr(ColorAttr(15, 3), ColorAttr(0, 7)));
  box.Print(12, 34, "Search wrapped");
  WaitForKeyPress();
}

void GoTo(EditorSession& s) {
  int32_t target = -1;
  {
    InputWindow window;
    std::string text;
    if (!window.Ask(kGoToPrompt, text)) return;
    int32_t number = 0;
    std::string digits;
    if (PlainNumber(text, number, digits)) {
      if (number >= s.work.count) return window.Message(NoConferenceText(digits, s.work.count));
      target = number;
    } else {
      Searches().NameSearched(text);
      NameIntoList(s);
      bool wrapped = false;
      target = FindName(s.work.list, s.current, +1, FoldText(text), wrapped);
      if (target < 0) return window.Message("No conference matches " + text);
    }
  }
  if (target != s.current) MoveToConference(s, target);
}

void FindInThisField(EditorSession& s, int step) {
  const int f = s.state.field_no;
  if (f < kNameField || f > std::min(kRecordFormFields, s.field_count)) return;
  const std::string label = FieldLabel(s, f);
  int32_t found = -1;
  bool wrapped = false;
  {
    InputWindow window;
    std::string text = Searches().LastIn(f);
    if (!window.Ask("Find in " + label + ":", text)) return;
    Searches().by_field[f] = text;
    const std::string folded = FoldText(text);
    if (f == kNameField) {
      Searches().NameSearched(text);
      NameIntoList(s);
      found = FindName(s.work.list, s.current, step, folded, wrapped);
    } else {
      WriteTypedConference(s);
      const FieldSearch search{f, s.defs[size_t(f)].width(), s.current, s.text.Value(f)};
      found = FindInField(s.work, search, s.current, step, folded, wrapped);
    }
    if (found < 0) return window.Message("No conference has " + text + " in " + label);
  }
  if (found != s.current) MoveToConference(s, found);
  if (wrapped) ShowWrapped(s);
}

}  // namespace

void NavigateFormKey(EditorSession& s) {
  const int k = s.state.key_code;
  if (k != key::kF6 && k != key::kF7 && k != key::kShiftF7) return;
  RemoveFieldMessage();  // the window goes over the form, not over a box
  if (k == key::kF6) {
    GoTo(s);
  } else {
    FindInThisField(s, k == key::kF7 ? +1 : -1);
  }
}

}  // namespace kv
