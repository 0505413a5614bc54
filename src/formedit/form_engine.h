// The form engine: reading a form definition file into the form tables, the
// one-key-per-call editing step, and the field checks and normal forms.
//
// Calling pattern: fill column 0 of FieldText, set FormState::field_no and
// call_mode = kCallSetUp, then call FormEditStep in a loop and look at
// FormState::key_code after each call. The engine consumes editing and
// movement keys; every other key (Esc, function keys, PgUp, PgDn, Alt/Ctrl
// combinations) comes back in key_code. Set call_mode to kCallSetUp again
// whenever the values were replaced from outside.
#ifndef KV_FORMEDIT_FORM_ENGINE_H_
#define KV_FORMEDIT_FORM_ENGINE_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/colour_set.h"
#include "formedit/form_tables.h"

namespace kv {

// --- Form definition file ------------------------------------------------

// The field count N of the file (its first word), or 0 when it cannot be
// opened, or when N is below 1 or the file is too short for its N + 1
// records (ReadFormDefinition refuses such a file). A name without a "."
// gets ".Frm" appended. A host read error is left in the error number.
int CountFormFields(std::string_view file);

// Reads the file into the tables: the header at first_index, the fields
// after it, help texts ("H" sections) into column 1 and note texts (other
// sections) into column 2; computes Offset and RecordLength. On return the
// error number is 0, or the error of the open (nothing read) or of a host
// read (also inside the help and note texts), or 82 when the
// file is not a form definition these tables can hold (a count below 1, a
// count the file cannot hold or the tables cannot take, a field off the
// screen, stored lengths that overflow the record): the tables are then
// untouched.
void ReadFormDefinition(std::string_view file, int first_index, FieldDefs& defs, FieldText& text);

// Index of the last field of the last page held in the table.
int LastFieldIndex(const FieldDefs& defs);

// Decodes one 64-byte record (little-endian words, IEEE doubles).
FieldDef DecodeFieldDef(std::span<const uint8_t, kFieldDefSize> bytes);

// --- Editing ---------------------------------------------------------------

// One step of the editing loop: at most one key, read without waiting.
// colours is handed on to the choice-list hook only.
void FormEditStep(FieldText& text, FieldDefs& defs, FormState& state, ColourSet& colours,
                  int& call_mode);

// The full set-up of the page on its own: the values in their normal
// forms and shown, as the next step would show them; call_mode becomes
// kCallEnterField, so that step reads the first key without drawing again.
// For a caller that shows something over the page before the next key.
void ShowForm(FieldText& text, FieldDefs& defs, FormState& state, int& call_mode);

// Prints the value texts of fields first..last (last 0: up to
// LastFieldIndex) with attribute 255, so the colours stay those of the
// screen behind.
void ShowFields(FieldText& text, FieldDefs& defs, int first, int last);

// The framed message box for help and range messages, placed under (or
// above) the cursor row; an empty text removes the box shown.
void ShowFieldMessage(std::string_view message);

// The message box colours follow a monochrome adapter or the "/MONO" switch
// of the command line; the shell tells the engine about the switch.
void SetFormMonoSwitch(bool on);

// The program's choice lists (none unless a caller installs a table; the
// caller keeps ownership). Without a table a Choice field has no list.
void SetChoiceTable(const ChoiceTable* table);

// The field the key of the last FormEditStep edited (typed into, or
// deleted from), or 0 when that key edited no field.
int LastTypedField();

// Removes the message box shown (F1 help, a range message), putting back
// the cells it covered; nothing when none is shown. Called before the
// values are replaced from outside or the screen is drawn over, so that
// the saved cells never come back over other values.
void RemoveFieldMessage();

// Forgets the engine's state between calls (the entered field, the cursor
// size base, an open list or window, a shown message box without restoring
// it). Tests use it to start from a fresh run.
void ResetFormEngine();

// --- Field formats and checks ----------------------------------------------

// Checks field k's value text against its type and limits, rewrites it in
// its normal form and writes the stored form into the record image at its
// Offset. out_of_range is true when the value was rejected (nothing stored).
void StoreFieldValue(int k, FieldText& text, const FieldDefs& defs, bool& out_of_range);

// The value of a number text; error true (value 0) only when the number lies
// outside the range of an 8-byte real.
void ParseNumberText(std::string_view text, bool& error, double& value);

// Rewrites text (its length is the field width) by the field's picture.
void FormatNumberField(double value, const FieldDef& field, std::string& text);

// Pads the month and day groups of a 10-character date with a leading zero,
// puts the "-" at 3 and 6 and writes a two-digit year as 19yy.
void NormalizeDateText(std::string& text);

// The range message of field k for its value text as it now stands:
// "Value out of range!  " ... "(value)" CR "low .. high".
std::string RangeMessage(const FieldDef& field, std::string_view value);

// The key rule of the field's edit class for the character ch (32..254)
// typed at position pos (1-based) of value, as the editing step applies
// it: may change ch (upper case, a TwoState blank); false rejects it.
bool FieldKeyAccepted(const FieldDef& field, int& ch, const std::string& value, int pos);

// The type by which a field is edited and checked: an Indirect field's
// ExtraWord; codes without rules of their own count as Text.
int EffectiveFieldType(const FieldDef& field);

}  // namespace kv

#endif  // KV_FORMEDIT_FORM_ENGINE_H_
