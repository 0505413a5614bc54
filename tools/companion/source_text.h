// Small helpers shared by the readers of the companion sources: lines,
// words, numbers and UTF-8 text turned into code page 437.
#ifndef KV_TOOLS_COMPANION_SOURCE_TEXT_H_
#define KV_TOOLS_COMPANION_SOURCE_TEXT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::companion {

// The lines of a text, without their LF or CR LF.
std::vector<std::string_view> SplitLines(std::string_view text);
// Blank-separated words.
std::vector<std::string_view> SplitWords(std::string_view line);
std::string_view Trim(std::string_view text);
// A whole decimal (or, with a 0x prefix or as hex, a hexadecimal) number.
std::optional<long long> ParseInteger(std::string_view word);
std::optional<long long> ParseHex(std::string_view word);
std::optional<double> ParseReal(std::string_view word);
// UTF-8 into code page 437 bytes; false (bad_column: the 1-based character
// that failed) for malformed UTF-8 or a character code page 437 lacks.
bool Utf8ToCp437(std::string_view utf8, std::string& out, size_t& bad_column);
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace kv::companion

#endif  // KV_TOOLS_COMPANION_SOURCE_TEXT_H_
