// The searches behind go to and find: case folding of code page 437, the
// number test of an input, name searches in the conference list and field
// searches in the work file, read in large pieces.
#ifndef KV_NAVIGATE_FIND_H_
#define KV_NAVIGATE_FIND_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "conference/work_file.h"

namespace kv {

// A byte with its letter folded to the capital: a-z, and the accented
// letters code page 437 has in both cases (ç ü é ä å æ ö ñ).
uint8_t FoldLetter(uint8_t c);
std::string FoldText(std::string_view text);
// True when text, folded, contains folded (a text already folded).
bool ContainsFolded(std::string_view text, std::string_view folded);

// An input of plain digits (after blanks at both ends are dropped): true,
// with its value (capped at 2^31 - 1) and its digits without leading zeros
// ("007" is 7). "+5", "5a" and "" are no numbers.
bool PlainNumber(std::string_view input, int32_t& value, std::string& digits);

// "There is no conference N (0 to LAST)".
std::string NoConferenceText(std::string_view number, int32_t count);

// The name of entry i (columns 16-28) contains folded.
bool NameContains(const ConferenceList& list, int32_t i, std::string_view folded);

// The conference after `from` (0-based) going by step (+1 or -1) round
// the list, from itself last, whose name (columns 16-28 of its entry)
// contains folded; -1 when none. wrapped: the search went past the end
// (or the start) to find it.
int32_t FindName(const ConferenceList& list, int32_t from, int step, std::string_view folded,
                 bool& wrapped);

// What a field search looks at in each record of the work file: form
// field 2..31 and its width in the form.
struct FieldSearch {
  int form_field = 0;
  int shown_width = 0;  // characters the form shows of the value
  // The conference in the form and its value as the form holds it now:
  // checked from there, not from the file.
  int32_t current = -1;
  std::string current_value;
};

// Records read per piece of the work file.
inline constexpr int32_t kRecordsPerPiece = 2048;

// As FindName, on the value of the field in each record as the form shows
// it (cut to the shown width). The work file is read in pieces of
// kRecordsPerPiece records (fewer when memory is short); a failed read is
// reported ("Getting Conference Info"), Y reads again, N abandons the
// session.
int32_t FindInField(WorkFile& work, const FieldSearch& search, int32_t from, int step,
                    std::string_view folded, bool& wrapped);

}  // namespace kv

#endif  // KV_NAVIGATE_FIND_H_
