#include "review/review.h"

#include <algorithm>
#include <new>

#include "app/shell.h"
#include "editor/session.h"
#include "formedit/form_engine.h"
#include "recovery/recovery.h"
#include "review/changes_list.h"
#include "review/changes_screen.h"
#include "toolkit/files.h"
#include "toolkit/screen.h"

namespace kv::review {

namespace {

// Opens the list; a failure is reported, Y tries again, N gives up.
bool OpenOrReport(ChangesList& list, std::string_view conference_file, std::string_view work_file) {
  for (;;) {
    if (list.Open(conference_file, work_file)) return true;
    if (!ReportError(ErrorNumber(), kListStage)) return false;
  }
}

// The list of the two files, or "No changes"; run shows a non-empty one.
// False when memory ran out (reported; the list's counts are given back).
template <typename Run>
bool Review(std::string_view conference_file, std::string_view work_file, Run run) {
  try {
    ChangesList list;
    if (!OpenOrReport(list, conference_file, work_file)) return true;
    if (list.size() == 0) {
      ShowNote(kNoChanges);
      return true;
    }
    run(list);
  } catch (const std::bad_alloc&) {
    ReportError(7, kListStage);
    return false;
  }
  return true;
}

class FormActions : public ListActions {
 public:
  explicit FormActions(EditorSession& s) : s_(s) {}

  bool GoTo(const Change& c) override {
    if (c.tail || c.b == nullptr || c.number >= s_.work.count) return false;
    const int32_t i = int32_t(c.number);
    if (i != s_.current) {
      s_.current = i;
      ReadConference(s_, i);
      PutConferenceInForm(s_);
    }
    s_.state.field_no = c.field != nullptr ? c.field->form_field : kNameField;
    return true;
  }

  bool TakeBack(const Change& c, ChangesList& list) override {
    if (c.tail || c.field == nullptr || c.a == nullptr || c.b == nullptr ||
        c.number >= s_.work.count) {
      ShowNote(c.a == nullptr && c.b != nullptr ? kAddedStays : kLineStays);
      return true;
    }
    const int32_t i = int32_t(c.number);
    const RecordField slot = c.field->slot;
    const ConferenceRecord old = *c.a;
    // The session's one record buffer does the work; the conference in the
    // form was written back before the list opened.
    ReadConference(s_, i);
    std::copy_n(old.bytes.begin() + slot.offset, slot.width, s_.record.bytes.begin() + slot.offset);
    if (i == 0) ForceMainBoardValues(s_.record);
    const bool stays =
        !std::equal(old.bytes.begin() + slot.offset, old.bytes.begin() + slot.offset + slot.width,
                    s_.record.bytes.begin() + slot.offset);
    WriteConference(s_, i);
    if (slot.kind == RecordFieldKind::kName) {
      s_.work.list.SetName(i,
                           std::string_view(reinterpret_cast<const char*>(s_.record.bytes.data()),
                                            size_t(slot.width)));
    }
    if (i == s_.current) {
      PutConferenceInForm(s_);
    } else {
      ReadConference(s_, s_.current);
    }
    while (!list.Recount(i)) {
      if (!ReportError(ErrorNumber(), kListStage)) return false;
    }
    if (stays) ShowNote(kForcedStays);
    return true;
  }

 private:
  EditorSession& s_;
};

}  // namespace

void ReviewChangesInForm(EditorSession& s) {
  RemoveFieldMessage();  // its saved cells hold the form under the list
  TakeConferenceFromForm(s);
  WriteConference(s, s.current);
  const bool whole = Review(RunConferenceFile(), s.work.path, [&s](ChangesList& list) {
    FormActions actions(s);
    ShowChangesList(list, &actions);
  });
  if (!whole) {
    // A take-back may have stopped half way: the record buffer and the form
    // get the conference in the form again from the work file, where it
    // was written before the list opened.
    ReadConference(s, s.current);
    PutConferenceInForm(s);
  }
}

void ReviewChangesAtSave(std::string_view work_file, std::string_view conference_file) {
  int foreground = 7, background = 0;
  GetTextColors(foreground, background);
  Review(conference_file, work_file, [](ChangesList& list) { ShowChangesList(list, nullptr); });
  SetTextColors(foreground, background);
}

}  // namespace kv::review
