// The four hooks of the form engine. In this program they are inert: they
// recalculate nothing, show no choice list and edit no text window.
#ifndef KV_NOFILES_HOOKS_H_
#define KV_NOFILES_HOOKS_H_

#include <string>
#include <vector>

#include "app/colour_set.h"
#include "formedit/form_tables.h"

namespace kv {

// After a changed field was accepted on leaving it, and after each character
// typed into a TwoState field. Does nothing.
void FieldChangedHook(FormState& state, int entered_field, FieldText& text, FieldDefs& defs);
// How often FieldChangedHook has been called in this run (tests).
long FieldChangedHookCalls();

// For each non-empty note line while the form definition is read; the note
// as the hook leaves it is stored. Leaves it unchanged.
void FieldNoteHook(std::string& note, FieldDefs& defs);

// Every step while a choice list is open, and once more (list_action 5) to
// close it. items[0..count-1] are items 1..count; chosen is 1-based.
// key_text is what a key read gives: empty, one character, or a 0 byte and
// a scan code. Sets the key text to Enter, the list action to 4 and the
// chosen index to 0; shows nothing.
void ChoiceListHook(std::vector<std::string>& items, int& chosen, int& item_width, int& zero_word,
                    std::string& key_text, int& list_action, ColourSet& colours);

// Every step while a text window is open, and from ShowFields to draw one.
// lines[1..] are the window's lines (lines[0] unused). Makes the cursor
// visible, reads one key without waiting into key_text and sets the current
// line to 1.
void TextWindowHook(std::vector<std::string>& lines, std::string& key_text, int& one_word,
                    TextWindowRecord& record);

// The key text of a key code: "" for 0, one character for a positive code,
// a 0 byte and the scan code for a negative one.
std::string KeyText(int key_code);

}  // namespace kv

#endif  // KV_NOFILES_HOOKS_H_
