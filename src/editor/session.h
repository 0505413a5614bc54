// The editor session: one conference at a time in the data-entry form, the
// form engine driven one key per turn, and the keys it hands back acted on
// (moves between conferences, help, global updates, the stop question).
// Every conference that is left is written back whole to the work file.
#ifndef KV_EDITOR_SESSION_H_
#define KV_EDITOR_SESSION_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/colour_set.h"
#include "conference/record.h"
#include "conference/work_file.h"
#include "formedit/form_tables.h"

namespace kv {

// Form fields by number, as the conference form holds them.
inline constexpr int kNumberField = 1;
inline constexpr int kNameField = 2;
inline constexpr int kRecordFormFields = 31;  // fields 1..31 carry the record

// The path check of a field that is left: fields 1 to 10, 17 and 20 are
// not checked; the others pass when their text, trimmed and without one
// trailing backslash, is empty or a valid file name.
bool IsPathCheckedField(int form_field);
bool PathCheckPasses(std::string_view value);

// The two companion files of a session.
struct EditorFiles {
  std::string form_file;    // form definition
  std::string screen_file;  // screen library (background and help)
};

// The companion files beside the program: its own name with the last three
// characters replaced by "FRM" and "BIN".
EditorFiles CompanionFiles();

struct EditorSession {
  WorkFile work;  // handle, record size, count and the conference list
  EditorFiles files;
  ColourSet* colours = nullptr;

  int32_t current = 0;  // 0-based index of the conference in the form
  ConferenceRecord record;

  int field_count = 0;
  FieldDefs defs;
  FieldText text;
  // Column 0 of every row as it was when the conference was put into the
  // form; the global update takes each conference's old path from here.
  std::vector<std::string> loaded;
  // Fields the operator has typed in since the conference was put into the
  // form (by field number).
  std::vector<bool> typed;
  // The form engine has shown the conference now in the form (a global
  // update pass puts conferences into the form without showing them).
  bool in_form = false;
  // A global-update pass is running: the form holds the conference the pass
  // is at, which an ending session must not write.
  bool in_pass = false;
  FormState state;
  int call_mode = kCallSetUp;

  // Which global-update family the last key belongs to.
  bool f3_request = false, f4_request = false, f5_request = false;
  // Entries tagged in the tag menu, less those untagged there; decides
  // whether the clear question is asked. Lives for the whole session.
  int32_t tag_count = 0;

  // Transfers of whole records, for tests and the benchmark.
  int64_t records_read = 0;
  int64_t records_written = 0;
};

// The whole editing operation on files other than the companions beside
// the program (tests): loading, the session, and release of everything.
void EditConferencesWith(std::string_view work_file, ColourSet& colours, const EditorFiles& files);

// After loading: background screen, status lines, form tables, conference 0
// in the form at field 2. A form definition the reader refuses (or one with
// fewer fields than the record needs) is reported and the session abandoned.
void StartSession(EditorSession& s);

// The editing cycle until the operator ends it; then the conference in the
// form is written back and the work file closed. Returns false when it
// ended at the help key (screen library missing, operator declined): then
// nothing was written back.
bool RunSession(EditorSession& s);

// Record transfer at 2 + index * RecordSize, with the retry rule: Y repeats,
// N abandons the session.
// before_report, when given, runs before the error window opens.
void ReadConference(EditorSession& s, int32_t index,
                    const std::function<void()>& before_report = {});
void WriteConference(EditorSession& s, int32_t index,
                     const std::function<void()>& before_report = {});

// A move to conference index: the conference in the form is written back,
// the other read and put into the form (the cursor stays in its field).
void MoveToConference(EditorSession& s, int32_t index);

// The record buffer into the form (and LoadedFieldTexts, full set-up), and
// the form back into the record buffer (and the list entry's name columns).
void PutConferenceInForm(EditorSession& s);
void TakeConferenceFromForm(EditorSession& s);

// Leaving field f: a path field whose text ValidFileName rejects is reported
// (64) and the cursor goes back to it. True when the field passed.
bool CheckPathField(EditorSession& s, int f);

// F2: the help screen. May replace state.key_code by the key pressed on it.
// False when the screen library is missing and the operator declined.
bool ShowHelp(EditorSession& s);

// "Do you want to STOP editing?": true for Y, false for N.
bool AskStopEditing();

// What a hang-up does to a session (the editor installs it as the hang-up
// handler while it runs): outside a global-update pass the conference in the
// form, when the operator changed it, is written back to the work file; the
// work file is closed and then kept or deleted (KeepOrDeleteWorkFile), and
// the process ends with the request's status.
[[noreturn]] void EndSessionOnHangUp(EditorSession& s);

// The version text of the status line: " 1.20".
std::string VersionText();

}  // namespace kv

#endif  // KV_EDITOR_SESSION_H_
