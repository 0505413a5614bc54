// The names of keys in a key script, as tmux's send-keys spells them:
// Enter, Tab, BTab, F1 ... F12, PPage, with the prefixes C-, M- and S- in
// any order, and a single printable character for its own key. Both ways:
// a name to the program's key code (a character, or minus the PC scan
// code) and a key code to the name a recording writes.
#ifndef KV_SCRIPT_KEY_NAMES_H_
#define KV_SCRIPT_KEY_NAMES_H_

#include <string>
#include <string_view>

namespace kv::script {

// The key code of a name (prefixes included, multi-letter names in any
// case); 0 when the name is no key. A single character must be given as
// its code-page-437 byte (the caller decodes UTF-8 first).
int KeyCodeOfName(std::string_view name);

// The token a recording writes for a key code: a name ("Enter", "C-F5",
// "M-x"), a printable character ("a"), or a quoted text for a character
// that a bare token cannot carry ("\"#\"", "\" \"" is Space); empty when
// the code has no name.
std::string ScriptTokenOfKey(int code);

// One row of the key-name table (for the documentation and the tests):
// the name and what it stands for.
struct KeyNameRow {
  const char* name;
  int code;
};
// The plain names (no prefix), aliases included.
const KeyNameRow* PlainKeyNames(int& count);

}  // namespace kv::script

#endif  // KV_SCRIPT_KEY_NAMES_H_
