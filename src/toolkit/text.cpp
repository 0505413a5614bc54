/*
 * Trims, cuts, searches and capitalizes strings, turns numbers into text and fits them to a mask,
 * and converts dates to day numbers and back. Nothing is kept between calls, and string positions
 * given or returned count from 1, with 0 for not found. FormatNumber parses the mask and the
 * number text into digit strings, rounds those and builds the result from its right end, so no
 * floating point is involved. Both date directions rest on DayNumber: one reads the fields and
 * calls it, the other searches it for the year and month. The DMY variants only swap the first two
 * fields around the month-first functions.
 */
#include "toolkit/text.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kv {

namespace {

// A zero byte counts as blank too, so fields padded with either are trimmed alike.
bool SpaceLike(char c) {
  return c == ' ' || c == '\0';
}

// Folds only a to z; accented and other characters compare as they are.
char Fold(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

// Does pattern match text at 0-based position pos (which must leave room)?
bool MatchAt(std::string_view text, size_t pos, std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A question mark in the pattern matches any one character, so A?C matches abc; one in the
    // text is ordinary.
    if (pattern[i] == '?') continue;
    if (Fold(pattern[i]) != Fold(text[pos + i])) return false;
  }
  return true;
}

}  // namespace

std::string TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && SpaceLike(text[end - 1])) --end;
  return std::string(text.substr(0, end));
}

// The result points into the caller's text and is valid only as long as that is. TrimBoth makes
// the copy.
std::string_view TrimmedView(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && SpaceLike(text[begin])) ++begin;
  size_t end = text.size();
  while (end > begin && SpaceLike(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string TrimBoth(std::string_view text) {
  return std::string(TrimmedView(text));
}

std::string LeftText(std::string_view text, int n) {
  // A negative n means the whole text, as does one beyond its length.
  if (n < 0 || size_t(n) >= text.size()) return std::string(text);
  return std::string(text.substr(0, size_t(n)));
}

// Start 0 counts as 1, and a negative count means the whole rest. MidText of ABCDEF with start 3
// and count 2 gives CD; a start past the end gives an empty string.
std::string MidText(std::string_view text, int start, int count) {
  if (start == 0) start = 1;
  if (start < 0 || size_t(start) > text.size()) return std::string();
  std::string_view rest = text.substr(size_t(start - 1));
  if (count < 0 || size_t(count) > rest.size()) return std::string(rest);
  return std::string(rest.substr(0, size_t(count)));
}

bool IsBlank(std::string_view text) {
  for (char c : text) {
    if (!SpaceLike(c)) return false;
  }
  return true;
}

int FirstCharCode(std::string_view text) {
  // The unsigned cast keeps codes from 128 up positive, so they cannot be mistaken for the -1 of
  // an empty text.
  return text.empty() ? -1 : int(static_cast<unsigned char>(text[0]));
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Fold(c);
  return out;
}

void CapitalizeWords(std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a space starts a new word, and capitals are left alone: new-york cITY becomes New-york
    // CITY.
    if ((i == 0 || text[i - 1] == ' ') && text[i] >= 'a' && text[i] <= 'z') text[i] -= 32;
  }
}

int FindText(int start, std::string_view text, std::string_view pattern) {
  if (start < 1 || text.empty() || size_t(start) > text.size()) return 0;
  if (pattern.empty()) return start;
  // The loop condition also gives MatchAt the room it relies on.
  for (size_t pos = size_t(start - 1); pos + pattern.size() <= text.size(); ++pos) {
    if (MatchAt(text, pos, pattern)) return int(pos + 1);
  }
  return 0;
}

// An empty pattern gives the search end (the last position it may start at).
int FindTextBack(int start, std::string_view text, std::string_view pattern) {
  if (pattern.size() > text.size()) return 0;
  // A start of -1 means search from the end of the text; other values below 1 find nothing.
  if (start < 1 && start != -1) return 0;
  size_t end = text.size();  // 1-based position of the last character searched
  // start is the last place a match may begin, so the search end lies a pattern length further on:
  // start 4 with 3 characters ends at 4 + 3 - 1 = 6. A start too near the end leaves the whole
  // text to search.
  if (start != -1 && size_t(start) + pattern.size() - 1 <= text.size()) {
    end = size_t(start) + pattern.size() - 1;
  }
  // Without this return the loop would match at once and give end + 1.
  if (pattern.empty()) return int(end);
  for (size_t last = end; last >= pattern.size(); --last) {
    size_t pos = last - pattern.size();
    if (MatchAt(text, pos, pattern)) return int(pos + 1);
  }
  return 0;
}

// Gives the 1-based index of the last element that is not empty, or 0. A string of spaces counts
// as filled.
int LastFilled(std::span<const std::string> texts) {
  for (size_t i = texts.size(); i > 0; --i) {
    if (!texts[i - 1].empty()) return int(i);
  }
  return 0;
}

int MaxOf(int a, int b) {
  return a > b ? a : b;
}
int MinOf(int a, int b) {
  return a < b ? a : b;
}

int Clamp(int value, int low, int high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

// ---------------------------------------------------------------------------
// Number text

std::string NumberText(double value) {
  if (std::isnan(value)) return " 0";
  // Infinity has no digits to print, so the largest finite value stands in for it.
  if (std::isinf(value)) value = value < 0 ? -DBL_MAX : DBL_MAX;
  std::string out(1, value < 0 ? '-' : ' ');
  if (value == 0) return out + "0";
  // 15 significant digits: d.dddddddddddddde+x
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  std::string digits;
  // The buffer holds one digit, the point, 14 digits, the letter e and then the signed exponent at
  // offset 17.
  digits += buf[0];
  digits.append(buf + 2, 14);
  int exponent = std::atoi(buf + 17);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int n = int(digits.size());
  if (exponent >= 0 && exponent < 15) {
    int int_digits = exponent + 1;
    // Zeros stripped from a whole number are put back: 1200 has digits 12 and exponent 3, so two
    // zeros are added. 123.45 has five digits with three before the point and takes the other
    // branch.
    if (n <= int_digits) {
      out += digits + std::string(size_t(int_digits - n), '0');
    } else {
      out += digits.substr(0, size_t(int_digits)) + "." + digits.substr(size_t(int_digits));
    }
    return out;
  }
  // Plain notation is used while the zeros after the point and the digits together fit in 15
  // places. 0.05 has one zero and one digit and gives .05 after the sign position, without a
  // leading 0.
  if (exponent < 0 && -exponent - 1 + n <= 15) {
    out += "." + std::string(size_t(-exponent - 1), '0') + digits;
    return out;
  }
  // What is left gets an exponent of at least two digits: 1e15 becomes 1E+15.
  out += digits.substr(0, 1);
  if (n > 1) out += "." + digits.substr(1);
  std::snprintf(buf, sizeof buf, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + buf;
}

// ---------------------------------------------------------------------------
// FormatNumber

namespace {

struct Mask {
  bool plus = false;
  bool dollar = false;
  bool stars = false;
  bool point = false;
  // FormatNumber only asks whether this is above zero; the width of the result comes from the
  // mask's length.
  int int_positions = 0;
  int places = 0;
  int commas = 0;
};

bool ParseMask(std::string_view m, Mask& mask) {
  size_t i = 0;
  if (i < m.size() && m[i] == '+') {
    mask.plus = true;
    ++i;
    // A plus sign alone is no mask.
    if (i == m.size()) return false;
  }
  if (m.substr(i, 2) == "$$") {
    mask.dollar = true;
    // Of the two dollar signs one stands for the printed sign and the other for a digit position.
    mask.int_positions = 1;
    i += 2;
  } else if (m.substr(i, 2) == "**") {
    mask.stars = true;
    mask.int_positions = 2;
    i += 2;
    if (i < m.size() && m[i] == '$') {
      mask.dollar = true;
      ++i;
    }
  }
  for (; i < m.size(); ++i) {
    switch (m[i]) {
      case '#':
        if (mask.point) {
          ++mask.places;
        } else {
          ++mask.int_positions;
        }
        break;
      case '.':
        if (mask.point) return false;  // a second point is not a mask character
        mask.point = true;
        break;
      case ',':
        ++mask.commas;
        ++mask.int_positions;
        break;
      default:
        return false;
    }
  }
  return true;
}

struct Number {
  bool negative = false;
  std::string int_digits;  // without leading zeros
  std::string frac_digits;
};

// Reads a number text (sign position, digits, one point, an optional D or E
// exponent) into its digits; the exponent moves the point.
Number ParseNumber(std::string_view t) {
  Number n;
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) n.negative = t[i++] == '-';
  while (i < t.size() && t[i] == ' ') ++i;
  std::string digits;
  // Counts the digits before the point; -1 means no point seen yet.
  int point = -1;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      digits += t[i];
    } else if (t[i] == '.' && point < 0) {
      point = int(digits.size());
    } else {
      break;
    }
  }
  if (point < 0) point = int(digits.size());
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
    long e = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
      // Stops growing below a million, so a long exponent can neither overflow nor ask for
      // unlimited zeros below.
      if (e < 100000) e = e * 10 + (t[i] - '0');
    }
    // Shifts the point instead of calculating: 1.5E+03 has digits 15 and point 1, which becomes 4,
    // and padding gives 1500. For 5E-02 the point goes to -1, so one zero is put in front and the
    // fraction is 05.
    point += int(neg ? -e : e);
  }
  if (point < 0) {
    digits.insert(0, size_t(-point), '0');
    point = 0;
  }
  if (size_t(point) > digits.size()) digits.append(size_t(point) - digits.size(), '0');
  n.int_digits = digits.substr(0, size_t(point));
  n.frac_digits = digits.substr(size_t(point));
  size_t first = n.int_digits.find_first_not_of('0');
  // A value below one ends up with no integer digits at all; FormatNumber decides whether to show
  // a 0.
  n.int_digits.erase(0, first == std::string::npos ? n.int_digits.size() : first);
  return n;
}

// Adds one to a digit string; true when a carry is left over on the left.
bool Increment(std::string& digits) {
  for (size_t i = digits.size(); i > 0; --i) {
    if (digits[i - 1] == '9') {
      digits[i - 1] = '0';
    } else {
      ++digits[i - 1];
      return false;
    }
  }
  // An empty string also gives a carry, which is how rounding reaches the integer part when the
  // mask has no decimals: 7.5 in ## becomes 8.
  return true;
}

}  // namespace

std::string FormatNumber(std::string_view number_text, std::string_view mask_text) {
  Mask mask;
  // An empty or invalid mask gives an empty result.
  if (mask_text.empty() || !ParseMask(mask_text, mask)) return std::string();
  Number n = ParseNumber(number_text);

  // Fraction, rounded half up at the last kept place.
  std::string frac = n.frac_digits;
  bool carry = false;
  if (frac.size() > size_t(mask.places)) {
    // Only the first dropped digit decides. 2.675 in #.## becomes 2.68, and 9.996 in ##.## carries
    // through both parts to 10.00.
    bool round_up = frac[size_t(mask.places)] >= '5';
    frac.resize(size_t(mask.places));
    if (round_up) carry = Increment(frac);
  } else {
    frac.append(size_t(mask.places) - frac.size(), '0');
  }
  std::string ints = n.int_digits;
  if (carry) {
    if (ints.empty()) {
      ints = "1";
    } else if (Increment(ints)) {
      ints.insert(0, 1, '1');
    }
  } else if (ints.empty() && mask.int_positions > 0) {
    // With a position before the point .5 shows as 0.50; the mask .## shows it as .50.
    ints = "0";
  }
  // Exactly one comma in the mask turns on grouping for the whole integer part, wherever it
  // stands: 1234.5 in #####,.## gives 1,234.50 after one space.
  bool grouping = mask.commas == 1;

  // Built from the right end.
  std::string built;  // reversed
  for (size_t i = frac.size(); i > 0; --i) built += frac[i - 1];
  if (mask.point) built += '.';
  for (size_t k = 0; k < ints.size(); ++k) {
    if (grouping && k > 0 && k % 3 == 0) built += ',';
    built += ints[ints.size() - 1 - k];
  }
  // Added after the digits and before the sign, so the dollar floats against the number: -12 in
  // $$### gives a space and -$12.
  if (mask.dollar) built += '$';
  if (n.negative) {
    built += '-';
  } else if (mask.plus) {
    built += '+';
  }
  std::string result(built.rbegin(), built.rend());
  size_t width = mask_text.size();
  // A result too wide keeps its right end behind a percent sign, still in the mask's width: 12345
  // in ### gives %45.
  if (result.size() > width) return "%" + result.substr(result.size() - (width - 1));
  return std::string(width - result.size(), mask.stars ? '*' : ' ') + result;
}

// ---------------------------------------------------------------------------
// Dates

namespace {

constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int kFirstDay = -29219;  // 1 January 1900
constexpr int kLastDay = 31368;    // 17 November 2065

// yy counts years from 1900.
int DayNumber(int yy, int month, int day) {
  // Day 1 is 1 January 1980, so leap days are counted from there. From 1980 on, (yy - 77) / 4
  // first adds one for 1981; before that, division toward zero gives 0 for 1977 to 1979 and -1 for
  // 1976.
  int leaps = yy >= 80 ? (yy - 77) / 4 : (yy - 80) / 4;
  int n = (yy - 80) * 365 + leaps + kDaysBefore[month - 1] + day;
  // The leap day of the year itself counts only from March on. Callers must pass a month from 1 to
  // 12, as it indexes the table above.
  if (yy % 4 == 0 && month > 2) ++n;
  return n;
}

class DateReader {
 public:
  explicit DateReader(std::string_view text) : text_(text) {}
  // Skips one '/' or '-' and then one '.', and reads the next character as
  // a digit (any character counts: its code minus 48). False at the end.
  bool Next(int& digit) {
    if (pos_ < text_.size() && (text_[pos_] == '/' || text_[pos_] == '-')) ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '.') ++pos_;
    if (pos_ >= text_.size()) return false;
    digit = int(static_cast<unsigned char>(text_[pos_++])) - 48;
    return true;
  }
  bool Two(int& value) {
    int a = 0, b = 0;
    if (!Next(a) || !Next(b)) return false;
    value = a * 10 + b;
    return true;
  }
  bool AtEnd() const { return pos_ >= text_.size(); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Expects 0 to 99; a larger value would give a first character that is not a digit.
std::string TwoDigits(int v) {
  return std::string{char('0' + v / 10), char('0' + v % 10)};
}

}  // namespace

int16_t DateToDays(std::string_view date) {
  DateReader r(date);
  int month = 0, day = 0, yy = 0;
  if (!r.Two(month) || month < 1 || month > 12) return kInvalidDate;
  if (!r.Two(day) || day < 1 || day > 31) return kInvalidDate;
  if (!r.Two(yy)) return kInvalidDate;
  // Two year digits mean 19yy. If more text follows, those two were the century: 12-31-1999 reads
  // 19, then 99, and ends as yy 99.
  if (!r.AtEnd()) {
    int low = 0;
    if (!r.Two(low)) return kInvalidDate;
    int year = yy * 100 + low;
    if (year < 1900 || year > 2065) return kInvalidDate;
    yy = year - 1900;
  }
  // Characters other than digits can make a two-digit year out of range;
  // such a year has no day number.
  if (yy < 0 || yy > 165) return kInvalidDate;
  // The cast cannot overflow: the lowest result is -29219, and 12-31-2065 gives 31412.
  return int16_t(DayNumber(yy, month, day));
}

int16_t DateToDaysDMY(std::string_view date) {
  if (date.empty() || date.size() > 10) return kInvalidDate;
  std::string copy(date);
  // Separators such as - . / have codes below 48, so the month starts at index 3 after one and at
  // index 2 in a date without separators: 311299 becomes 123199.
  size_t other = (copy.size() >= 3 && static_cast<unsigned char>(copy[2]) < 48) ? 3 : 2;
  // Both swaps below need the month's two characters to exist.
  if (copy.size() < other + 2) return kInvalidDate;
  std::swap(copy[0], copy[other]);
  std::swap(copy[1], copy[other + 1]);
  return DateToDays(copy);
}

std::string DaysToDate(int day) {
  // Ten percent signs mark a day outside the range, in the same length as a real date.
  if (day < kFirstDay || day > kLastDay) return std::string(10, '%');
  int yy = 0;
  while (yy < 165 && DayNumber(yy + 1, 1, 1) <= day) ++yy;
  int month = 1;
  while (month < 12 && DayNumber(yy, month + 1, 1) <= day) ++month;
  // Day 0 shows the steps: 1 January 1980 is day 1, so the year is 1979; 1 December 1979 is day
  // -30, so d is 0 + 30 + 1 = 31 and the text 12-31-1979.
  int d = day - DayNumber(yy, month, 1) + 1;
  int year = 1900 + yy;
  return TwoDigits(month) + "-" + TwoDigits(d) + "-" + TwoDigits(year / 100) +
         TwoDigits(year % 100);
}

std::string DaysToDateDMY(int day) {
  std::string text = DaysToDate(day);
  // Fixed positions work because the text is ten characters long in both cases; swapping percent
  // signs changes nothing.
  std::swap(text[0], text[3]);
  std::swap(text[1], text[4]);
  return text;
}

}  // namespace kv
