// The tag menu's go to, find, range tagging and tagging by name.
#include <optional>
#include <string>
#include <utility>

#include "editor/dialogs.h"
#include "editor/session.h"
#include "navigate/find.h"
#include "navigate/input_window.h"
#include "navigate/navigate.h"
#include "navigate/searches.h"
#include "toolkit/screen.h"

namespace kv {

namespace {

constexpr std::string_view kNameLabel = "Conference Name";
// The free row of the menu between the list and its key line.
constexpr int kNoticeRow = 22;

// Sets the tag of every entry i with pick(i) to on; the count follows.
template <typename Pick>
int32_t TagWhere(ConferenceList& list, int32_t& tag_count, bool on, Pick pick) {
  // Entries already in the wanted state are passed over, so tag_count moves only by real changes:
  // untagging five entries of which two are tagged takes off 2, not 5.
  int32_t changed = 0;
  for (int32_t i = 0; i < list.size(); ++i) {
    if (list.Tagged(i) == on || !pick(i)) continue;
    list.SetTag(i, on);
    ++changed;
  }
  tag_count += on ? changed : -changed;
  return changed;
}

// A conference number typed into window: true with its index; a text that
// is no number in range gets the message.
bool AskConference(InputWindow& window, std::string_view prompt, int32_t count, int32_t& index) {
  std::string text;
  if (!window.Ask(prompt, text)) return false;
  std::string digits;
  // Conferences count from 0, so with a count of 10 the number 9 is accepted and 10 gets the
  // message.
  if (PlainNumber(text, index, digits) && index < count) return true;
  // Parsing again tells the two failures apart: a number out of range is shown by its digits,
  // other text as it was typed.
  window.Message(NoConferenceText(PlainNumber(text, index, digits) ? digits : text, count));
  return false;
}

// The list laid out around the highlight, with "Search wrapped" on the free
// row until the next key, which is left for the menu.
void ShowWrapped(PickListArgs& args, int highlight) {
  args.current = highlight;
  args.redraw = false;
  // draw_only is set for this one PickList call and cleared at once, because the menu goes on
  // using the same args.
  args.draw_only = true;
  PickList(args);
  args.draw_only = false;
  const int attr = PickAttr(ColorAttr(15, 1), ColorAttr(0, 7));
  PrintAt("Search wrapped", kNoticeRow, 34, attr);
  WaitForKeyPress();
  // The 14 blanks are exactly the length of "Search wrapped"; a change to the text needs a change
  // here.
  PrintAt(std::string(14, ' '), kNoticeRow, 34, attr);
}

// True only when the highlight was moved. Text that PlainNumber accepts is never tried as a name,
// even when it is out of range.
bool GoTo(const ConferenceList& list, int& highlight) {
  InputWindow window;
  std::string text;
  if (!window.Ask("Go to conference (number or name):", text)) return false;
  int32_t number = 0;
  std::string digits;
  if (PlainNumber(text, number, digits)) {
    if (number >= list.size()) {
      window.Message(NoConferenceText(digits, list.size()));
      return false;
    }
    // The highlight is 1-based and conference numbers start at 0, so conference 0 is highlight 1.
    highlight = number + 1;
    return true;
  }
  // Remembered before the search, so a name that finds nothing is still the one + and - use next.
  Searches().NameSearched(text);
  bool wrapped = false;
  const int32_t found = FindName(list, highlight - 1, +1, FoldText(text), wrapped);
  if (found < 0) {
    window.Message("No conference matches " + text);
    return false;
  }
  highlight = found + 1;
  return true;
}

bool FindByName(const ConferenceList& list, int step, PickListArgs& args, int& highlight) {
  int32_t found = -1;
  bool wrapped = false;
  {
    // This block ends the window's life before ShowWrapped lays out the list and waits for a key.
    InputWindow window;
    std::string text = Searches().LastIn(kNameField);
    if (!window.Ask("Find in " + std::string(kNameLabel) + ":", text)) return false;
    Searches().NameSearched(text);
    found = FindName(list, highlight - 1, step, FoldText(text), wrapped);
    if (found < 0) {
      window.Message("No conference has " + text + " in " + std::string(kNameLabel));
      return false;
    }
  }
  highlight = found + 1;
  if (!wrapped) return true;
  ShowWrapped(args, highlight);
  // False although the highlight moved: ShowWrapped has already laid the page out around it.
  return false;
}

void TagRange(ConferenceList& list, int32_t& tag_count, bool on) {
  InputWindow window(on ? "Tag range" : "Untag range");
  int32_t from = 0, to = 0;
  if (!AskConference(window, "From conference:", list.size(), from)) return;
  if (!AskConference(window, "To conference:", list.size(), to)) return;
  // The ends may be typed in either order and both belong to the range: 7 then 3 covers 3 to 7.
  // Nothing is tagged until both are accepted.
  if (from > to) std::swap(from, to);
  TagWhere(list, tag_count, on, [&](int32_t i) { return i >= from && i <= to; });
}

void TagByName(ConferenceList& list, int32_t& tag_count, bool on) {
  // Stays null while a remembered name is used, so that + and - work without opening a window
  // unless there is something to ask or report.
  InputWindow* window = nullptr;
  std::optional<InputWindow> asked;
  std::string text;
  if (Searches().last_name) {
    text = *Searches().last_name;
  } else {
    window = &asked.emplace();
    if (!window->Ask("Find in " + std::string(kNameLabel) + ":", text)) return;
    Searches().NameSearched(text);
  }
  const std::string folded = FoldText(text);
  bool wrapped = false;
  // Run only to learn whether some entry matches; the index found is dropped. Without a match no
  // tag is touched and the message appears, in the window already open or in a new one.
  if (FindName(list, list.size() - 1, +1, folded, wrapped) < 0) {
    if (window == nullptr) window = &asked.emplace();
    window->Message("No conference matches " + text);
    return;
  }
  TagWhere(list, tag_count, on, [&](int32_t i) { return NameContains(list, i, folded); });
}

}  // namespace

// Only go to and find can ask for a new layout; the tagging keys leave the highlight alone and
// return false. The cursor is hidden again whichever key came in.
bool TagMenuKey(ConferenceList& list, int32_t& tag_count, PickListArgs& args, int& highlight) {
  bool afresh = false;
  switch (args.key) {
    case key::kF6:
      afresh = GoTo(list, highlight);
      break;
    case key::kF7:
    case key::kShiftF7:
      afresh = FindByName(list, args.key == key::kF7 ? +1 : -1, args, highlight);
      break;
    case key::kF8:
    case key::kShiftF8:
      TagRange(list, tag_count, args.key == key::kF8);
      break;
    case '+':
    case '-':
      TagByName(list, tag_count, args.key == '+');
      break;
    default:
      break;
  }
  CursorVisible(false);
  return afresh;
}

}  // namespace kv
