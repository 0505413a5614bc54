// Text, number and date utilities on code page 437 byte strings. Positions
// count from 1; a space-like character is a space or a 0 byte. None of these
// touches the screen, the files or the error number.
#ifndef KV_TOOLKIT_TEXT_H_
#define KV_TOOLKIT_TEXT_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kv {

std::string TrimRight(std::string_view text);
std::string TrimBoth(std::string_view text);
// TrimBoth's text as a view into `text`, for a look that keeps no copy.
std::string_view TrimmedView(std::string_view text);
std::string LeftText(std::string_view text, int n);
std::string MidText(std::string_view text, int start, int count);
bool IsBlank(std::string_view text);
int FirstCharCode(std::string_view text);  // -1 for an empty text
void CapitalizeWords(std::string& text);
// The text with the letters a to z as capitals; every other byte as it is.
std::string UpperCase(std::string_view text);
// Letters fold, '?' in the pattern matches any one character.
int FindText(int start, std::string_view text, std::string_view pattern);
int FindTextBack(int start, std::string_view text, std::string_view pattern);
// Highest 1-based index whose element is not empty; 0 if all are empty.
int LastFilled(std::span<const std::string> texts);
int MaxOf(int a, int b);
int MinOf(int a, int b);
int Clamp(int value, int low, int high);

// The number text of a value: sign position (a blank for a non-negative
// value, '-' otherwise), then up to 15 significant digits with at most one
// point and no trailing point or trailing fraction zeros, and an exponent
// part ("E+nn" / "E-nn") only when the value cannot be written in 15 digits
// without it. 1234 gives " 1234", -0.5 gives "-.5", 1e20 gives " 1E+20".
std::string NumberText(double value);
// Formats a number text by a picture mask ("######", "$$#####,.##", ...).
std::string FormatNumber(std::string_view number_text, std::string_view mask);

// Day numbers: 1 January 1980 is day 1; -32768 marks an invalid date.
inline constexpr int16_t kInvalidDate = -32768;
int16_t DateToDays(std::string_view date);     // month first
int16_t DateToDaysDMY(std::string_view date);  // day first
std::string DaysToDate(int day);               // MM-DD-YYYY or ten '%'
std::string DaysToDateDMY(int day);            // DD-MM-YYYY or ten '%'

}  // namespace kv

#endif  // KV_TOOLKIT_TEXT_H_
