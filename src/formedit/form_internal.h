// Pieces of the form engine shared between its units.
#ifndef KV_FORMEDIT_FORM_INTERNAL_H_
#define KV_FORMEDIT_FORM_INTERNAL_H_

#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The lines of a message box text: at most 4 of at most 64 characters.
std::vector<std::string> BreakMessageLines(std::string_view text);

// Forgets a shown message box without restoring the screen under it.
void ForgetFieldMessage();

}  // namespace kv

#endif  // KV_FORMEDIT_FORM_INTERNAL_H_
