// The readable source of a form definition: one block per field.
//
//   # comment
//   field 2 Conference Name      number (1, 2, ... in order) and a label
//     at 2 41 53                 row, left column, right column
//     type Text                  a type name or its code
//     decimals -1                numeric fields; negative: free format
//     limits -255 255            lowest and highest accepted value
//     protected -1               0 editable; -1 also out of Up/Down and mouse
//     logic Y/N                  TwoState: characters 1 and 3 are the values
//     stored 2                   stored length, when not the type's own
//     extra 0                    ExtraWord
//     help The text shown ...    F1 help; further help lines are joined
//                                with one blank
#ifndef KV_TOOLS_COMPANION_FORM_SOURCE_H_
#define KV_TOOLS_COMPANION_FORM_SOURCE_H_

#include <string>
#include <string_view>
#include <vector>

#include "formedit/form_tables.h"

namespace kv::companion {

struct FormSource {
  FieldDefs defs;                   // [0] the page header, then the fields
  std::vector<std::string> labels;  // [k - 1] for field k
  std::vector<std::string> help;    // [k - 1] for field k, code page 437
};

// False with error ("line n: ..." or "field k: ...") for a malformed source
// or a form the engine cannot show: fields off the screen or overlapping,
// widths their type does not allow, limits outside the stored type, help
// texts longer than a help line or than the four lines of the help box.
bool ParseFormSource(std::string_view text, FormSource& out, std::string& error);

// The lines the help box breaks a text into (at most 64 characters each,
// at blanks or CR characters); empty when a word is longer than a line.
std::vector<std::string> HelpBoxLines(std::string_view text);

// The bytes of the form definition file.
std::string EncodeForm(const FormSource& form);

}  // namespace kv::companion

#endif  // KV_TOOLS_COMPANION_FORM_SOURCE_H_
