// The changes list on the screen: a first row with the count, one line per
// change below it with the current one highlighted, a row of keys at the
// foot. Up, Down, PgUp, PgDn, Home and End move through it, Left and Right
// scroll it sideways; Esc closes it.
#ifndef KV_REVIEW_CHANGES_SCREEN_H_
#define KV_REVIEW_CHANGES_SCREEN_H_

#include <string_view>

#include "review/changes_list.h"

namespace kv::review {

// Rows of the screen: the count, the lines, the keys.
inline constexpr int kCountRow = 1, kFirstLineRow = 2, kLastLineRow = 24, kKeyRow = 25;
inline constexpr int kPageLines = kLastLineRow - kFirstLineRow + 1;
// Columns one Left or Right moves the list sideways.
inline constexpr int kSideStep = 10;

// What Enter and Del do on a line; a list shown without them is read-only.
class ListActions {
 public:
  virtual ~ListActions() = default;
  // Enter: true closes the list.
  virtual bool GoTo(const Change& change) = 0;
  // Del: takes the change back in the work file and recounts its
  // conference in list; false when the list cannot go on (a read failed and
  // the operator gave up).
  virtual bool TakeBack(const Change& change, ChangesList& list) = 0;
};

// The stage text of a failed read of the list.
inline constexpr std::string_view kListStage = "Listing the Changes";

// Shows the list over the whole screen until Esc, or Enter closes it, then
// puts the screen back. A failed read is reported: Y reads again, N closes
// the list.
void ShowChangesList(ChangesList& list, ListActions* actions);

// A one-line message in a framed box until a key ("No changes").
void ShowNote(std::string_view text);

}  // namespace kv::review

#endif  // KV_REVIEW_CHANGES_SCREEN_H_
