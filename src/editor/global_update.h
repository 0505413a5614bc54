// The global field update: the value of the field under the cursor written
// into the same field of all conferences, of the tagged ones, or (with
// relocation of the file it names) of the current one; and the tag menu.
#ifndef KV_EDITOR_GLOBAL_UPDATE_H_
#define KV_EDITOR_GLOBAL_UPDATE_H_

#include <cstdint>
#include <string>

#include "conference/work_file.h"
#include "editor/split_path.h"

namespace kv {

struct EditorSession;

// F3 changes the field only; F4 the current conference's field and its
// file; F5 the field and the file of all or tagged conferences.
enum class UpdateFamily { kNone, kF3, kF4, kF5 };
// Which parts of a path the update replaces (see CombinePath).
enum class UpdateModifier { kPlain, kAlt, kCtrl, kShift };
struct UpdateKey {
  UpdateFamily family = UpdateFamily::kNone;
  UpdateModifier modifier = UpdateModifier::kPlain;
};
UpdateKey ClassifyUpdateKey(int key_code);

// What an update may do with a form field: nothing (kFixed: the number and
// the name, refused with a message), copy a value (plain F3 only), copy a
// path without checks (plain F3 only), or anything (kPath). kOther: fields
// beyond the record, which no update touches.
enum class FieldClass { kFixed, kValue, kUncheckedPath, kPath, kOther };
FieldClass ClassOfField(int field);

// plain: new drive, directory and file; Alt: new drive and directory, old
// file; Ctrl: new drive, old directory and file; Shift: old drive and
// directory, new file.
std::string CombinePath(UpdateModifier modifier, const PathParts& fresh, const PathParts& old);

// Runs the update for state.key_code on state.field_no. The conference in
// the form is written back first, whatever follows; after a pass the
// current conference is read back into the form.
void GlobalUpdate(EditorSession& s);

// "Do you want ALL Conferences Updated?": 'Y', 'N' or 'A' (Esc).
char AskAllConferences();

// The full-screen menu of conferences with tag marks: 'Y' (F10) or 'A'
// (Esc). Tags toggled before Esc stay.
char TagMenu(ConferenceList& list, int32_t& tag_count);

}  // namespace kv

#endif  // KV_EDITOR_GLOBAL_UPDATE_H_
