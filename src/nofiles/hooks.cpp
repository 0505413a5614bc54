// The inert hooks: this program has no dependent values, no choice lists
// and no text windows of its own.
#include "nofiles/hooks.h"

#include "toolkit/input.h"
#include "toolkit/screen.h"

namespace kv {

namespace {
long g_changed_calls = 0;
}  // namespace

void FieldChangedHook(FormState&, int, FieldText&, FieldDefs&) {
  ++g_changed_calls;
}

long FieldChangedHookCalls() {
  return g_changed_calls;
}

void FieldNoteHook(std::string&, FieldDefs&) {}

void ChoiceListHook(std::vector<std::string>&, int& chosen, int&, int&, std::string& key_text,
                    int& list_action, ColourSet&) {
  key_text = std::string(1, char(key::kEnter));
  list_action = 4;
  chosen = 0;
}

void TextWindowHook(std::vector<std::string>&, std::string& key_text, int&,
                    TextWindowRecord& record) {
  CursorVisible(true);
  key_text = KeyText(PollKey());
  record[text_window::kCurrentLine] = 1;
}

std::string KeyText(int key_code) {
  if (key_code == 0) return {};
  if (key_code > 0) return std::string(1, char(key_code));
  std::string text(2, '\0');
  text[1] = char(-key_code);
  return text;
}

}  // namespace kv
