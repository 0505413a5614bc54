#include "editor/session.h"

#include <algorithm>
#include <new>
#include <utility>

#include "app/shell.h"
#include "editor/dialogs.h"
#include "editor/global_update.h"
#include "formedit/form_engine.h"
#include "navigate/navigate.h"
#include "platform/hang_up.h"
#include "platform/process.h"
#include "recovery/recovery.h"
#include "review/review.h"
#include "scrndisp/screen_library.h"
#include "toolkit/files.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace kv {

namespace {

// The stored version: two digits of the major number, two of the minor.
constexpr std::string_view kStoredVersion = "0120";

constexpr int kScreenMode = 3;  // the monochrome mapping of the screens

int ScreenMode() {
  return MonoMode() ? kScreenMode : 0;
}

// The navigation keys and their conditions; the first matching row moves.
int32_t NavigationTarget(int key, int32_t current, int32_t count) {
  if (key == key::kPgDn && current > 0) return current - 1;
  if (key == key::kPgUp && current < count - 1) return current + 1;
  if (key == key::kCtrlPgDn && current > 19) return current - 20;
  if (key == key::kCtrlPgUp && current < count - 21) return current + 20;
  return -1;
}

// Closes the work file; the list and the tables go with the session.
void CloseWorkFile(EditorSession& s) {
  FileClose(s.work.handle);
  s.work.handle = -1;
}

}  // namespace

bool IsPathCheckedField(int f) {
  return !((f >= 1 && f <= 10) || f == 17 || f == 20);
}

bool PathCheckPasses(std::string_view value) {
  std::string_view path = TrimmedView(value);
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return path.empty() || ValidFileName(path);
}

EditorFiles CompanionFiles() {
  return EditorFiles{CompanionName("FRM"), CompanionName("BIN")};
}

std::string VersionText() {
  const int major = (kStoredVersion[0] - '0') * 10 + (kStoredVersion[1] - '0');
  return NumberText(major) + "." + std::string(kStoredVersion.substr(2, 2));
}

namespace {

// Where conference `index` starts in the work file, past its two-byte count.
int32_t RecordPosition(const EditorSession& s, int32_t index) {
  return 2 + index * int32_t(s.work.record_size);
}

}  // namespace

void ReadConference(EditorSession& s, int32_t index, const std::function<void()>& before_report) {
  const int32_t position = RecordPosition(s, index);
  NoteStage("Getting Conference Info");
  for (;;) {
    FileReadAt(s.work.handle, position, s.record.bytes);
    if (!ErrorFlag()) break;
    if (before_report) before_report();
    if (!ReportError(ErrorNumber(), "Getting Conference Info")) AbandonSession(s.work);
  }
  ++s.records_read;
}

void WriteConference(EditorSession& s, int32_t index, const std::function<void()>& before_report) {
  const int32_t position = RecordPosition(s, index);
  NoteStage("Putting Conference Info");
  for (;;) {
    FileWriteAt(s.work.handle, position, s.record.bytes);
    if (!ErrorFlag()) break;
    if (before_report) before_report();
    if (!ReportError(ErrorNumber(), "Putting Conference Info")) AbandonSession(s.work);
  }
  ++s.records_written;
}

void MoveToConference(EditorSession& s, int32_t index) {
  TakeConferenceFromForm(s);
  WriteConference(s, s.current);
  s.current = index;
  ReadConference(s, index);
  PutConferenceInForm(s);
}

void PutConferenceInForm(EditorSession& s) {
  RemoveFieldMessage();  // its saved cells hold the conference that goes
  ConferenceToForm(s.record, s.current, s.text);
  for (int k = 0; k <= s.field_count; ++k) s.loaded[size_t(k)] = s.text.Value(k);
  s.typed.assign(size_t(s.field_count) + 1, false);
  s.call_mode = kCallSetUp;
  s.in_form = false;
}

void TakeConferenceFromForm(EditorSession& s) {
  s.work.list.SetName(s.current, LeftText(s.text.Value(kNameField), 13));
  // A stored number longer than its form field is shown cut short; while
  // the operator has not typed in that field, the record keeps the number.
  std::vector<std::pair<int, std::string>> shown;
  for (int f = 3; s.in_form && f <= std::min(kRecordFormFields, s.field_count); ++f) {
    const RecordFieldKind kind = FieldOfForm(f).kind;
    if (kind != RecordFieldKind::kWord && kind != RecordFieldKind::kByte) continue;
    if (size_t(f) < s.typed.size() && s.typed[size_t(f)]) continue;
    const std::string& stored = s.loaded[size_t(f)];
    const int width = s.defs[size_t(f)].width();
    if (int(stored.size()) <= width) continue;
    if (TrimBoth(s.text.Value(f)) != TrimBoth(LeftText(stored, width))) continue;
    shown.emplace_back(f, s.text.Value(f));
    s.text.Value(f) = stored;
  }
  // Fields still holding the text they were loaded with keep their bytes
  // without a conversion: the record holds what they were loaded from.
  FormToConference(s.text, s.current, s.record, s.loaded);
  for (auto& [f, text] : shown) s.text.Value(f) = std::move(text);
}

bool CheckPathField(EditorSession& s, int f) {
  if (!IsPathCheckedField(f) || f > s.field_count) return true;
  if (PathCheckPasses(s.text.Value(f))) return true;
  ReportError(64, " Checking for VALID File name");
  s.state.field_no = f;
  return false;
}

bool ShowHelp(EditorSession& s) {
  RemoveFieldMessage();
  Locate(1, 1);
  CursorVisible(false);
  // The session's own library is the one beside the program, except in
  // tests; only a missing one goes to the companion check and its report.
  const int found = FileExists(s.files.screen_file) ? -1 : CheckCompanionFile("BIN");
  if (found == 0) return false;
  const SaveBuffer saved = SaveRegion(1, 1, 25, 80);
  // The first page over the screen F2 met: a library that cannot show it
  // leaves that screen, also when the first page is shown again.
  const auto show = [&s, &saved] {
    RestoreRegion(1, 1, 25, 80, saved);
    ShowScreen(s.files.screen_file, "VORNEX", ScreenMode(), kScreenOptionNormal);
  };
  show();
  const int k = KeyScreenKey(show);
  if (k != key::kEsc) s.state.key_code = k;
  RestoreRegion(1, 1, 25, 80, saved);
  return true;
}

bool AskStopEditing() {
  const SaveBuffer saved = SaveRegion(1, 1, 25, 80);
  const int window = ColorAttr(15, 3);
  MessageWindow(10, 13, 17, 68, 2, window, ColorAttr(8, 0), "", window);
  CursorVisible(false);
  PrintAt("Do you want to STOP editing?", 13, 27, window);
  PrintAt("(Y)es    or    (N)o", 15, 31, window);
  const int answer = ReadAnswer({'Y', 'N'});
  RestoreRegion(1, 1, 25, 80, saved);
  return answer == 'Y';
}

void StartSession(EditorSession& s) {
  ShowScreen(s.files.screen_file, "KEDRAVON", ScreenMode(), kScreenOptionNormal);
  PrintAt("Maximum Conferences to handle :" + s.work.max_text, 24, 22,
          MonoMode() ? ColorAttr(7, 0) : ColorAttr(14, 0));
  PrintAt(VersionText(), 25, 13, MonoMode() ? ColorAttr(7, 0) : ColorAttr(15, 0));

  NoteStage("Reading KEDRAVON.FRM");
  // A count below zero (a damaged file) sizes no tables; the reader then
  // refuses the file and the refusal is reported below.
  // A host read error is reported and Y reads the file again; a fault of
  // the file itself (82) ends the session whatever the answer.
  for (;;) {
    s.field_count = std::max(CountFormFields(s.files.form_file), 0);
    int error = s.field_count == 0 ? ErrorNumber() : 0;
    s.defs.assign(size_t(s.field_count) + 1, FieldDef{});
    s.text = FieldText(s.field_count);
    if (error == 0) {
      ReadFormDefinition(s.files.form_file, 0, s.defs, s.text);
      error = ErrorNumber();
    }
    // The record is carried by fields 1..31; a form with fewer cannot show it.
    if (error == 0 && s.field_count < kRecordFormFields) error = 82;
    if (error == 0) break;
    const bool again = ReportError(error, "Reading KEDRAVON.FRM");
    if (!again || error == 82) AbandonSession(s.work);
  }
  s.loaded.assign(size_t(s.field_count) + 1, std::string());

  ForgetSearches();
  s.current = 0;
  ReadConference(s, 0);
  PutConferenceInForm(s);
  s.state = FormState{};
  s.state.field_no = kNameField;
}

bool RunSession(EditorSession& s) {
  for (;;) {
    s.f3_request = s.f4_request = s.f5_request = false;
    const int before = s.state.field_no;
    const bool was_last = before == s.field_count;
    const bool was_name = before == kNameField;

    if (s.call_mode <= kCallSetUp) s.in_form = true;  // this step shows the values
    FormEditStep(s.text, s.defs, s.state, *s.colours, s.call_mode);
    const int typed = s.state.key_code;
    if (const int f = LastTypedField(); f > 0 && size_t(f) < s.typed.size()) {
      s.typed[size_t(f)] = true;
    }

    if (was_last && (typed == key::kTab || typed == key::kDown || typed == key::kEnter)) {
      s.state.field_no = kNameField;
    }
    if (was_name && (typed == key::kShiftTab || typed == key::kUp)) {
      s.state.field_no = s.field_count;
    }
    if (s.state.field_no != before) CheckPathField(s, before);

    if (s.state.key_code == key::kF2 && !ShowHelp(s)) {
      CloseWorkFile(s);
      return false;
    }
    const int k = s.state.key_code;

    const UpdateKey update = ClassifyUpdateKey(k);
    if (update.family != UpdateFamily::kNone) {
      s.f3_request = update.family == UpdateFamily::kF3;
      s.f4_request = update.family == UpdateFamily::kF4;
      s.f5_request = update.family == UpdateFamily::kF5;
      GlobalUpdate(s);
    }

    if (k == key::kF9) {
      review::ReviewChangesInForm(s);
      s.state.key_code = 0;
    }

    const int32_t target = NavigationTarget(k, s.current, s.work.count);
    if (target >= 0) MoveToConference(s, target);
    NavigateFormKey(s);

    if (k == key::kEsc) {
      if (AskStopEditing()) break;
      s.state.key_code = 0;
    }
  }
  TakeConferenceFromForm(s);
  WriteConference(s, s.current);
  CloseWorkFile(s);
  return true;
}

void EndSessionOnHangUp(EditorSession& s) {
  if (s.work.handle >= 0) {
    // Only what the operator typed counts: the form engine's own tidying
    // of the loaded texts is no edit, and writing it back could turn an
    // untouched work file into one that looks like work.
    bool changed = false;
    if (!s.in_pass) {
      for (bool typed : s.typed) changed = changed || typed;
    }
    if (changed) {
      // One try: nobody is left to answer a retry question.
      TakeConferenceFromForm(s);
      FileWriteAt(s.work.handle, RecordPosition(s, s.current), s.record.bytes);
    }
    CloseWorkFile(s);
  }
  KeepOrDeleteWorkFile(s.work.path);
  platform::ExitProcess(platform::HangUpStatus());
}

void EditConferencesWith(std::string_view work_file, ColourSet& colours, const EditorFiles& files) {
  EditorSession s;
  s.files = files;
  s.colours = &colours;
  // The handler lives as long as the session it ends.
  struct HandlerGuard {
    explicit HandlerGuard(EditorSession& s) {
      platform::SetHangUpHandler([&s] { EndSessionOnHangUp(s); });
    }
    ~HandlerGuard() { platform::SetHangUpHandler(nullptr); }
  } guard(s);
  s.work.path = std::string(work_file);
  try {
    LoadConferences(work_file, s.work);
    StartSession(s);
    RunSession(s);
  } catch (const std::bad_alloc&) {
    // Memory ran out: what the list holds is given back for the report,
    // then the session ends as a refused step ends it.
    s.work.list.Clear();
    ReportOutOfMemory(CurrentStage());
    AbandonSession(s.work);
  }
}

void EditConferences(std::string_view work_file, ColourSet& colours) {
  EditConferencesWith(work_file, colours, CompanionFiles());
}

}  // namespace kv
