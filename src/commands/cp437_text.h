// Record texts as UTF-8 for the export formats: the control bytes 0x00-0x1F
// and 0x7F stand for those code points, the bytes 0x80-0xFF for their code
// page 437 characters.
#ifndef KV_COMMANDS_CP437_TEXT_H_
#define KV_COMMANDS_CP437_TEXT_H_

#include <string>
#include <string_view>

namespace kv::commands {

// Appends the UTF-8 text of bytes.
void AppendDecoded(std::string& out, std::string_view bytes);
std::string DecodeCp437(std::string_view bytes);
// The bytes of a UTF-8 text; false, with the character that code page 437
// lacks (or "invalid UTF-8") in *bad, when it cannot be encoded.
bool EncodeCp437(std::string_view utf8, std::string& out, std::string* bad);
// A text that quotes an input file (a key, a cell, a value) as one line of
// UTF-8 on a terminal: a control character, and each byte that is not part
// of a UTF-8 character, as \xHH; the rest as it is.
std::string PrintableText(std::string_view text);

}  // namespace kv::commands

#endif  // KV_COMMANDS_CP437_TEXT_H_
