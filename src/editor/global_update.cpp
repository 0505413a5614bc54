#include "editor/global_update.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "app/shell.h"
#include "editor/dialogs.h"
#include "editor/relocate.h"
#include "editor/session.h"
#include "formedit/form_engine.h"
#include "platform/hang_up.h"
#include "toolkit/files.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace kv {

namespace {

struct KeyRow {
  int code;
  UpdateFamily family;
  UpdateModifier modifier;
};

constexpr KeyRow kUpdateKeys[] = {
    {key::kF3, UpdateFamily::kF3, UpdateModifier::kPlain},
    {key::kAltF3, UpdateFamily::kF3, UpdateModifier::kAlt},
    {key::kCtrlF3, UpdateFamily::kF3, UpdateModifier::kCtrl},
    {key::kShiftF3, UpdateFamily::kF3, UpdateModifier::kShift},
    {key::kF4, UpdateFamily::kF4, UpdateModifier::kPlain},
    {key::kAltF4, UpdateFamily::kF4, UpdateModifier::kAlt},
    {key::kCtrlF4, UpdateFamily::kF4, UpdateModifier::kCtrl},
    {key::kShiftF4, UpdateFamily::kF4, UpdateModifier::kShift},
    {key::kF5, UpdateFamily::kF5, UpdateModifier::kPlain},
    {key::kAltF5, UpdateFamily::kF5, UpdateModifier::kAlt},
    {key::kCtrlF5, UpdateFamily::kF5, UpdateModifier::kCtrl},
    {key::kShiftF5, UpdateFamily::kF5, UpdateModifier::kShift},
};

constexpr int kNameRow = 12, kCopyRow = 14, kTextCol = 16;

int ProgressAttr() {
  return PickAttr(ColorAttr(15, 3), ColorAttr(0, 7));
}

void ShowRefusal() {
  PlayTune(7);
  DialogBox box(14, 16, 22, 64, PickAttr(ColorAttr(14, 4), ColorAttr(0, 7)));
  box.Print(16, 23, "You have selected a field for update");
  box.Print(17, 23, "that can not be changed globally.");
  box.Print(20, 27, "HIT  ANY  KEY  TO  CONTINUE");
  GetKey();
}

// Columns 6-28 of a list entry: the number and the name.
std::string EntryLabel(const ConferenceList& list, int32_t index) {
  return MidText(list.Entry(index), 6, 23);
}

// What one update carries through its pass.
struct UpdatePlan {
  UpdateKey key;
  FieldClass field_class = FieldClass::kOther;
  int field = 0;
  bool all_chosen = false;
  std::string new_value;  // value classes
  PathParts fresh;        // path classes
  bool blank_new_path = false;
  // The current conference's own old path, as it was put into the form:
  // the write-back at the start has already replaced it in the work file.
  std::string current_old_path;
  int shown_width = 0;  // characters the field keeps of a path
};

bool Relocates(const UpdatePlan& plan) {
  return plan.key.family == UpdateFamily::kF4 || plan.key.family == UpdateFamily::kF5;
}

// The progress lines of a pass. A line is drawn only when the screen would
// be sent, before every window the pass opens, and for the last conference:
// a line overwritten before the screen goes out is never seen, so what the
// terminal shows (and every look at the screen between keys) is the same as
// if every line were drawn.
class PassProgress {
 public:
  PassProgress(const ConferenceList& list, int attr) : list_(list), attr_(attr) {}

  // Row 12 now names the conference at index (updating: the pass changes
  // it, and the copy row is cleared).
  void Looking(int32_t index) {
    CursorVisible(false);
    index_ = index;
    updating_ = false;
  }
  void Updating(int32_t index) {
    index_ = index;
    updating_ = true;
    clear_copy_row_ = true;
  }
  // Draws when the screen would be sent now.
  void DrawWhenDue() {
    if (DrawDue()) Draw();
  }
  // Brings the window up to date.
  void Draw() {
    CursorVisible(false);
    if (index_ < 0) return;
    PrintAt((updating_ ? "Updating Conference :   " : "Checking Conference :   ") +
                EntryLabel(list_, index_),
            kNameRow, kTextCol, attr_);
    if (clear_copy_row_) PrintAt(std::string(54, ' '), kCopyRow, kTextCol, attr_);
    clear_copy_row_ = false;
  }

 private:
  const ConferenceList& list_;
  int attr_;
  int32_t index_ = -1;
  bool updating_ = false;
  bool clear_copy_row_ = false;
};

// The new text of one conference's path field (old_text: its own text as
// the form shows it); false aborts the pass.
bool SetPathField(UpdatePlan& plan, const std::string& old_text, std::string& text,
                  bool& blank_accepted, std::optional<RelocationPass>& relocation,
                  PassProgress& progress) {
  const PathParts old = SplitPath(TrimBoth(old_text));
  text = CombinePath(plan.key.modifier, plan.fresh, old);
  if (plan.key.modifier != UpdateModifier::kPlain) plan.blank_new_path = false;
  // A combined path longer than the field keeps would be cut when stored:
  // it is cut here and reported as a name the path check rejects. Y keeps
  // the cut text, and the copy goes where the stored path points.
  const bool too_long = plan.shown_width > 0 && int(text.size()) > plan.shown_width;
  if (too_long) text.resize(size_t(plan.shown_width));

  if (too_long) {
    progress.Draw();
    if (!ReportError(64, " Checking for VALID File name")) return false;
  } else if (plan.field_class == FieldClass::kPath) {
    const std::string checked = TrimRight(text);
    if (!ValidFileName(checked) && !blank_accepted) {
      progress.Draw();
      if (checked.empty() && plan.blank_new_path) {
        if (!ReportError(901, " Blank Field Warning!")) return false;
        blank_accepted = true;
      } else if (!ReportError(64, " Checking for VALID File name")) {
        return false;
      }
    }
  }
  if (relocation) {
    progress.Draw();  // the copy lines and windows go over the latest line
    relocation->RelocateFile(old.Joined(), TrimBoth(text));
  }
  return true;
}

// Each chosen conference's record read, its one field changed, and the
// record written: the other fields keep their bytes as the write-back
// would store them, without a conversion of their own.
void RunPass(EditorSession& s, UpdatePlan& plan, std::optional<RelocationPass>& relocation) {
  const int32_t saved = s.current;
  bool blank_accepted = false;
  const int attr = ProgressAttr();
  struct PassMark {
    explicit PassMark(EditorSession& s) : s_(s) { s_.in_pass = true; }
    ~PassMark() { s_.in_pass = false; }
    EditorSession& s_;
  };
  {
    PassMark mark(s);
    DialogBox progress_box(10, 6, 16, 74, attr);
    ConferenceList& list = s.work.list;
    PassProgress progress(list, attr);
    const std::function<void()> before_report = [&progress] { progress.Draw(); };
    std::string loaded, text;
    const int name_shown = FieldOfForm(kNameField).shown;
    const StoredValue stored_value(plan.field, plan.new_value);
    for (int32_t i = 0; i < s.work.count; ++i) {
      // A hang-up is taken before the next conference, inside the pass: it
      // ends as an abort does (the conferences before keep their new
      // values), without writing the form back.
      platform::TakeHangUp();
      int32_t index = i;
      progress.Looking(index);
      const bool single = plan.key.family == UpdateFamily::kF4;
      if (single) {
        index = saved;
        list.SetTag(index, true);
      }
      const bool empty_slot = IsBlank(list.Entry(index).substr(14, 15));  // columns 15-29
      if (!empty_slot && (list.Tagged(index) || plan.all_chosen)) {
        ReadConference(s, index, before_report);
        s.current = index;
        progress.Updating(index);
        const bool value = plan.field_class == FieldClass::kValue;
        if (!value) {
          FormValueOf(s.record.bytes, plan.field, loaded);
          if (!SetPathField(plan, index == saved ? plan.current_old_path : loaded, text,
                            blank_accepted, relocation, progress)) {
            break;  // aborted: this conference is not written
          }
        }
        list.SetName(index, std::string_view(reinterpret_cast<const char*>(s.record.bytes.data()),
                                             size_t(name_shown)));
        if (value) {
          stored_value.StoreInto(s.record, index);
        } else {
          StoreOneField(s.record, index, plan.field, text, loaded);
        }
        WriteConference(s, index, before_report);
      }
      if (single || i == s.work.count - 1) {
        progress.Draw();
        break;
      }
      progress.DrawWhenDue();
    }
    s.in_pass = false;
    s.current = saved;
    ReadConference(s, saved);
    PutConferenceInForm(s);
  }
}

}  // namespace

UpdateKey ClassifyUpdateKey(int key_code) {
  for (const KeyRow& row : kUpdateKeys) {
    if (row.code == key_code) return UpdateKey{row.family, row.modifier};
  }
  return UpdateKey{};
}

FieldClass ClassOfField(int field) {
  if (field == 1 || field == 2) return FieldClass::kFixed;
  if ((field >= 3 && field <= 12) || field == 17 || field == 20) return FieldClass::kValue;
  if (field == 19 || field == 22) return FieldClass::kUncheckedPath;
  if ((field >= 13 && field <= 16) || field == 18 || field == 21 || (field >= 23 && field <= 31)) {
    return FieldClass::kPath;
  }
  return FieldClass::kOther;
}

std::string CombinePath(UpdateModifier modifier, const PathParts& fresh, const PathParts& old) {
  switch (modifier) {
    case UpdateModifier::kPlain:
      return fresh.drive + fresh.directory + fresh.file;
    case UpdateModifier::kAlt:
      return fresh.drive + fresh.directory + old.file;
    case UpdateModifier::kCtrl:
      return fresh.drive + old.directory + old.file;
    case UpdateModifier::kShift:
      return old.drive + old.directory + fresh.file;
  }
  return {};
}

char AskAllConferences() {
  DialogBox box(10, 16, 18, 64, PickAttr(ColorAttr(15, 3), ColorAttr(0, 7)));
  box.Print(12, 21, "Do you want ALL Conferences Updated?");
  box.Print(13, 21, "(N will present a menu of conferences)");
  box.Print(16, 27, "(Y)es, (N)o or (ESC)Abort");
  const int k = ReadAnswer({'Y', 'N', key::kEsc});
  return k == 'Y' ? 'Y' : k == 'N' ? 'N' : 'A';
}

void GlobalUpdate(EditorSession& s) {
  // A message box saved the cells of this conference; the pass draws over
  // them and puts other conferences into the form.
  RemoveFieldMessage();
  UpdatePlan plan;
  plan.key = ClassifyUpdateKey(s.state.key_code);
  plan.field = s.state.field_no;
  if (plan.field >= 0 && plan.field <= s.field_count) {
    plan.current_old_path = s.loaded[size_t(plan.field)];
  }

  TakeConferenceFromForm(s);
  WriteConference(s, s.current);

  if (plan.key.family == UpdateFamily::kNone || plan.field < 1 || plan.field > s.field_count) {
    return;
  }
  plan.field_class = ClassOfField(plan.field);
  if (plan.field_class == FieldClass::kFixed) {
    ShowRefusal();
    return;
  }
  if (plan.field_class == FieldClass::kOther) return;
  const bool plain_f3 =
      plan.key.family == UpdateFamily::kF3 && plan.key.modifier == UpdateModifier::kPlain;
  if ((plan.field_class == FieldClass::kValue || plan.field_class == FieldClass::kUncheckedPath) &&
      !plain_f3) {
    return;
  }

  bool delete_old = false;
  if (plan.key.family == UpdateFamily::kF4) {
    delete_old = AskDeleteOld();
  } else {
    const char answer = AskAllConferences();
    if (answer == 'A') return;
    plan.all_chosen = answer == 'Y';
    if (answer == 'N' && TagMenu(s.work.list, s.tag_count) == 'A') return;
    // Each F5 update asks for itself rather than reuse an earlier answer.
    if (plan.key.family == UpdateFamily::kF5) delete_old = AskDeleteOld();
  }

  const std::string trimmed = TrimBoth(s.text.Value(plan.field));
  if (plan.field_class == FieldClass::kValue) {
    plan.new_value = trimmed;
  } else {
    plan.blank_new_path = trimmed.empty();
    if (!trimmed.empty()) plan.fresh = SplitPath(trimmed);
    plan.shown_width = std::min(FieldOfForm(plan.field).shown, s.defs[size_t(plan.field)].width());
  }

  std::optional<RelocationPass> relocation;
  if (Relocates(plan)) relocation.emplace(s.work, delete_old);
  RunPass(s, plan, relocation);
}

}  // namespace kv
