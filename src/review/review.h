// F9: every pending change between the work file and the conference file,
// one line each, in the form (where Enter goes to a change and Del takes it
// back) and, read-only, at the save question.
#ifndef KV_REVIEW_REVIEW_H_
#define KV_REVIEW_REVIEW_H_

#include <string_view>

namespace kv {

struct EditorSession;

namespace review {

// The messages of the list.
inline constexpr std::string_view kNoChanges = "No changes";
inline constexpr std::string_view kAddedStays = "An added conference cannot be taken back";
inline constexpr std::string_view kLineStays = "Only a changed field can be taken back";
inline constexpr std::string_view kForcedStays = "The main board keeps its fixed value";

// In the form: the conference on screen is written back to the work file
// first, then the list. Enter on a line shows its conference with the
// cursor in its field; Del gives the field the conference file's value
// again in the work file (the main board's fixed values stay forced; the
// conference in the form is reloaded). Esc returns to the form as it was.
void ReviewChangesInForm(EditorSession& s);

// At the save question: the list of work_file against conference_file,
// read-only; the question's screen and text colours come back after it.
void ReviewChangesAtSave(std::string_view work_file, std::string_view conference_file);

}  // namespace review
}  // namespace kv

#endif  // KV_REVIEW_REVIEW_H_
