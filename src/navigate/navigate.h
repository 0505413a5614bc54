// Go to, find and range tagging: the keys the form and the tag menu add to
// their own (F6 go to, F7 / Shift-F7 find, in the tag menu also F8 /
// Shift-F8 tag and untag a range, + and - tag and untag by the last name
// searched), and the second page of the key screen that lists them.
#ifndef KV_NAVIGATE_NAVIGATE_H_
#define KV_NAVIGATE_NAVIGATE_H_

#include <cstdint>
#include <functional>

#include "conference/work_file.h"
#include "toolkit/input.h"

namespace kv {

struct EditorSession;

namespace key {
inline constexpr int kF6 = -64, kF7 = -65, kF8 = -66, kShiftF7 = -90, kShiftF8 = -91;
}  // namespace key

// The form's keys F6 (go to) and F7 / Shift-F7 (find in the field under
// the cursor), acted on when state.key_code is one of them. A move writes
// the conference left back as PgUp does.
void NavigateFormKey(EditorSession& s);

// The tag menu's keys F6, F7, Shift-F7, F8, Shift-F8, + and -: key is what
// the pick list returned, highlight the highlighted entry (1-based), which
// may move. True when the page is to be laid out again around the
// highlight (as after Home or End); false when the list resumes as it was
// (its marks redrawn).
bool TagMenuKey(ConferenceList& list, int32_t& tag_count, PickListArgs& args, int& highlight);

// The key that ends the key screen. The first page is on the screen; PgDn
// shows the second page, PgUp on it the first again (show_first draws it).
// Any other key ends it, as a key on the first page does.
int KeyScreenKey(const std::function<void()>& show_first);

// Forgets the texts searched for (a new session starts without them).
void ForgetSearches();

}  // namespace kv

#endif  // KV_NAVIGATE_NAVIGATE_H_
