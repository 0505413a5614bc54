// The conference menu of the global update: every list entry in a pick
// list of two columns of 20, with Enter and Space toggling the tag mark in
// column 3 of the entry.
#include "app/shell.h"
#include "editor/dialogs.h"
#include "editor/global_update.h"
#include "navigate/navigate.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"

namespace kv {

namespace {

constexpr int kPage = 40;  // entries on one page: two columns of 20

// Flips one mark, index counting from 0, and moves tag_count by one with it; a mark set without
// this would leave the count behind.
void Toggle(ConferenceList& list, int32_t index, int32_t& tag_count) {
  const bool on = !list.Tagged(index);
  list.SetTag(index, on);
  tag_count += on ? 1 : -1;
}

// On Y every entry loses its mark, whether it was counted or not, and the count restarts at 0; on
// N both stay as they were.
void AskClearTags(ConferenceList& list, int32_t& tag_count) {
  DialogBox box(10, 16, 17, 64, PickAttr(ColorAttr(15, 2), ColorAttr(0, 7)));
  box.Print(12, 20, "Do you want to CLEAR ALL Previous TAGS?");
  box.Print(15, 32, "(Y)es  or  (N)o");
  if (ReadAnswer({'Y', 'N'}) != 'Y') return;
  for (int32_t i = 0; i < list.size(); ++i) list.SetTag(i, false);
  tag_count = 0;
}

}  // namespace

// Returns 'Y' for F10 and 'A' for Esc. Marks go straight into the list, so tags toggled before Esc
// stay there and in tag_count.
char TagMenu(ConferenceList& list, int32_t& tag_count) {
  if (tag_count > 0) AskClearTags(list, tag_count);

  const SaveBuffer saved = SaveRegion(1, 1, 25, 80);
  const int screen = PickAttr(ColorAttr(15, 1), ColorAttr(0, 7));
  ClearRect(1, 1, 25, 80, screen);
  DrawBox(1, 1, 25, 80, 2, screen);
  CursorVisible(false);
  PrintAt("ENTER Toggles,  SPACE Toggles & Moves 1,  F10 Continues,   ESC Aborts", 24, 6, screen);

  const int32_t count = list.size();
  PickListArgs args;
  args.width = ConferenceList::kEntryWidth;
  args.count = count;
  args.normal_attr = PickAttr(ColorAttr(11, 1), ColorAttr(0, 7));
  args.highlight_attr = PickAttr(ColorAttr(11, 4), ColorAttr(7, 0));
  // From 20 entries on there are two columns of 20 rows; a shorter list gets one column as tall as
  // its count.
  args.rows = count >= 20 ? 20 : count;
  args.columns = count >= 20 ? 2 : 1;
  args.gap = 5;
  args.top = 2;
  args.left = 6;

  // Counts from 1 while list entries count from 0, hence the highlight - 1 in the calls of Toggle.
  int highlight = 1;
  bool afresh = true;
  char answer = 0;
  while (answer == 0) {
    args.items = list.block();
    args.current = highlight;
    args.count = count;
    args.redraw = !afresh;
    PickList(args);
    // PickList moves the position itself, so it is taken back before the key is acted on;
    // otherwise Enter would toggle the entry highlighted earlier.
    highlight = args.current;
    afresh = false;
    switch (args.key) {
      case key::kEnter:
        Toggle(list, highlight - 1, tag_count);
        break;
      case key::kSpace:
        Toggle(list, highlight - 1, tag_count);
        if (highlight < count) ++highlight;
        afresh = true;
        break;
      case key::kF10:
        answer = 'Y';
        break;
      case key::kEsc:
        answer = 'A';
        break;
      case key::kPgDn:
        if (count - highlight > kPage + 1) highlight += kPage;
        afresh = true;
        break;
      case key::kPgUp:
        // From entry 41 this lands on 1; entries 1 to 40 stay, so the highlight never falls below
        // 1.
        if (highlight > kPage) highlight -= kPage;
        afresh = true;
        break;
      case key::kHome:
        highlight = 1;
        afresh = true;
        break;
      case key::kEnd:
        highlight = count;
        afresh = true;
        break;
      default:
        afresh = TagMenuKey(list, tag_count, args, highlight);
        break;
    }
  }
  RestoreRegion(1, 1, 25, 80, saved);
  return answer;
}

}  // namespace kv
