// Field checks, normal forms and stored forms.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "formedit/form_engine.h"
#include "toolkit/text.h"

namespace kv {
namespace {

bool IsNumericType(int t) {
  return t == kInteger || t == kLongInteger || t == kSingle || t == kDouble || t == kMoney;
}

bool IsKnownType(int t) {
  switch (t) {
    case kText:
    case kUpperText:
    case kInteger:
    case kSingle:
    case kDouble:
    case kDate:
    case kPhone:
    case kSocialSecurity:
    case kZipCode:
    case kMoney:
    case kTwoState:
    case kDigitText:
    case kTextWindow:
    case kLongInteger:
    case kDateDayFirst:
    case kChoice:
    case kCapitalized:
      return true;
    default:
      return false;
  }
}

// Characters start..start+count-1 (1-based) of text, blanks where the text
// is shorter.
std::string Columns(const std::string& text, int start, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    size_t at = size_t(start - 1 + i);
    out += at < text.size() ? text[at] : ' ';
  }
  return out;
}

template <typename T>
std::string LittleEndian(T value) {
  unsigned char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  std::string out(sizeof(T), '\0');
  // The stored form is the little-endian machine form.
  for (size_t i = 0; i < sizeof(T); ++i) {
    if constexpr (std::endian::native == std::endian::little)
      out[i] = char(raw[i]);
    else
      out[i] = char(raw[sizeof(T) - 1 - i]);
  }
  return out;
}

// Writes the stored form into the record image at the field's Offset; a
// field never writes beyond its own StoredLength or the image's end.
void PutStored(std::string& image, const FieldDef& f, std::string_view stored) {
  // Offsets count from 1 in the image; a field with a smaller one writes nothing.
  if (f.offset < 1) return;
  size_t at = size_t(f.offset - 1);
  // A negative StoredLength counts as 0. A stored form shorter than the field leaves the remaining
  // bytes of the image as they were.
  size_t n = std::min(stored.size(), size_t(std::max<int>(f.stored_length, 0)));
  for (size_t i = 0; i < n && at + i < image.size(); ++i) image[at + i] = stored[i];
}

std::string RemoveBlanks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

// The longest leading decimal number of text: sign, digits, point and
// digits, exponent letter E or D with its sign and digits; 0 when none.
double LeadingNumber(std::string_view text) {
  // The text is rebuilt in number because std::from_chars takes neither a leading plus nor a D
  // exponent: "-1.5D+3" is read as "1.5e+3" and negated at the end, giving -1500.
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string number;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') number += text[i++], ++digits;
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') number += text[i++], ++digits;
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    // The exponent is gathered apart and added only when it has digits, so "12E" reads as 12;
    // ParseNumberText relies on this when it passes the text up to and including the letter.
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    size_t exp_digits = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') exponent += text[j++], ++exp_digits;
    if (exp_digits > 0) number += exponent;
  }
  if (number.front() == '.') number.insert(number.begin(), '0');
  double value = 0;
  auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too small to hold: 0; too large: infinity (caught by the caller).
    value =
        (number.find("e-") != std::string::npos) ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return negative ? -value : value;
}

// Must hold before StoredNumber converts, since casting a double outside the integer's range is
// undefined. The rounded value is tested: 32767.4 fits kInteger, but 32767.5 rounds to 32768 and
// does not.
bool FitsStoredType(int type, double value) {
  switch (type) {
    case kInteger: {
      double r = std::round(value);
      return r >= INT16_MIN && r <= INT16_MAX;
    }
    case kLongInteger: {
      double r = std::round(value);
      return r >= double(INT32_MIN) && r <= double(INT32_MAX);
    }
    case kSingle:
      return std::fabs(value) <= double(std::numeric_limits<float>::max());
    default:
      return std::isfinite(value);
  }
}

// Integers are rounded half away from zero, as the picture rounds the shown
// text, so that the record holds the number the operator sees.
std::string StoredNumber(int type, double value) {
  switch (type) {
    case kInteger:
      return LittleEndian(int16_t(std::round(value)));
    case kLongInteger:
      return LittleEndian(int32_t(std::round(value)));
    case kSingle:
      return LittleEndian(float(value));
    default:
      return LittleEndian(value);
  }
}

// Stored in place of a number when the field is blank, so that the record can tell blank from 0.
std::string BlankMarker(int type) {
  switch (type) {
    case kInteger:
      return LittleEndian(int16_t(-32767));
    case kLongInteger:
      return LittleEndian(int32_t(-2147483647));
    case kSingle:
      return std::string("\xFD\xFF\x7F\xFF", 4);
    default:
      return std::string("\xE2\xFF\xFF\xFF\xFF\xFF\xEF\xFF", 8);
  }
}

std::string FitWidth(std::string text, int width) {
  text.resize(size_t(std::max(width, 0)), ' ');
  return text;
}

}  // namespace

// Follows one step of indirection, taking the type from ExtraWord. Codes IsKnownType does not list
// become kText; kIndirect is one of them, so a second indirection is not followed.
int EffectiveFieldType(const FieldDef& field) {
  int t = field.field_type;
  if (t == kIndirect) {
    t = field.extra_word;
    // A text window needs its bottom row in ExtraWord, so it cannot be
    // reached indirectly.
    if (t == kTextWindow) return kText;
  }
  return IsKnownType(t) ? t : kText;
}

// value is 0 and error true from the start, so each early return reports a refusal. The text is
// first cleaned and the places of sign, point and exponent noted, then the size is judged from
// those places, and only then is the number converted. A text with no usable character, such as
// "abc", gives 0 without error.
void ParseNumberText(std::string_view text_in, bool& error, double& value) {
  value = 0;
  error = true;
  std::string s = TrimRight(text_in);
  static constexpr std::string_view kSet = " +-.1234567890EeDd";
  int signs = 0, sign_pos = 0, point_pos = 0, exp_pos = 0;
  bool digit_seen = false;
  for (size_t i = 0; i < s.size();) {
    size_t cls = kSet.find(s[i]);  // npos: not in the set
    // Places in kSet serve as classes: 0 is the blank, 1 and 2 the signs, 3 the point, 4 to 13 the
    // digits, 14 and up the exponent letters.
    bool is_exp = cls != std::string_view::npos && cls >= 14;
    // Characters that cannot belong to the number are taken out, and i stays because the next one
    // has moved into its place: "$1,250" becomes "1250". An exponent letter before the first digit
    // goes too.
    if (cls == std::string_view::npos || cls == 0 || (is_exp && !digit_seen)) {
      s.erase(i, 1);
      continue;
    }
    const int pos = int(i) + 1;
    if (cls == 1 || cls == 2) {
      if (++signs == 3) break;
      // A sign after the exponent letter belongs to the exponent and must not shift the start of
      // the integer digits.
      if (exp_pos == 0) sign_pos = pos;
    } else if (cls == 3) {
      if (point_pos != 0) break;
      point_pos = pos;
    } else if (is_exp) {
      if (exp_pos != 0) break;
      exp_pos = pos;
    } else {
      digit_seen = true;
    }
    ++i;
  }
  // The integer digits end at the point, else at the exponent letter, else at the end of the text:
  // in "-1250.5" sign_pos is 1 and point_pos 6, which leaves 4 digits.
  const int end = point_pos ? point_pos : exp_pos ? exp_pos : int(s.size()) + 1;
  const int i_digits = end - sign_pos - 1;
  if (i_digits > 308) return;
  if (exp_pos) {
    double m = LeadingNumber(std::string_view(s).substr(0, size_t(exp_pos)));
    double x = std::nearbyint(LeadingNumber(std::string_view(s).substr(size_t(exp_pos))));
    // Scales the mantissa to one digit before the point and finds the power that goes with it:
    // "12.5E3" has 2 integer digits, so m is 1.25 and p is 4. The power is taken without its sign,
    // so "1E-400" is refused like "1E400" and not turned into 0.
    m = m / std::pow(10.0, i_digits - 1);
    double p = std::fabs(i_digits + x - 1);
    if (!(p <= 308) || (p == 308 && std::fabs(m) > 1.7976931348623157)) return;
  }
  double v = LeadingNumber(s);
  if (!std::isfinite(v)) return;
  value = v;
  error = false;
}

// The incoming size of text is the field width, and the result keeps it. Negative decimals use no
// picture: the number's own text is right-aligned, or cut to its first n characters when longer.
void FormatNumberField(double value, const FieldDef& field, std::string& text) {
  const int n = int(text.size());
  const int d = field.decimals;
  const int type = EffectiveFieldType(field);
  if (d < 0) {
    std::string number = TrimBoth(NumberText(value));
    if (int(number.size()) >= n)
      text = number.substr(0, size_t(n));
    else
      text = std::string(size_t(n) - number.size(), ' ') + number;
    return;
  }
  std::string picture(size_t(n), '#');
  if (d != 0) {
    // k is the 0-based place of the point: width 10 with 2 decimals gives k = 7 and the picture
    // "######,.##". With k at 0 or below the picture stays all #.
    int k = n - d - 1;
    if (k > 0) {
      picture[size_t(k - 1)] = ',';
      picture[size_t(k)] = '.';
    }
  } else if (n > 0) {
    picture[size_t(n - 1)] = ',';
  }
  if (type == kMoney) {
    for (int i = 0; i < 2 && i < n; ++i) picture[size_t(i)] = '$';
  }
  std::string formatted = FitWidth(FormatNumber(NumberText(value), picture), n);

  if (type == kMoney) {
    std::string currency(field.currency_text.begin(), field.currency_text.end());
    if (currency.find('$') == std::string::npos) {
      std::string c = TrimRight(currency);
      size_t q = formatted.find('$');
      if (!c.empty() && q != std::string::npos && formatted[0] != '%') {
        // The currency text takes the place of the dollar sign, with a blank
        // before the digits when it is longer than one character; the sign
        // stays in front of it and no digit is ever overwritten.
        std::string digits = formatted.substr(q + 1);
        std::string sign;
        if (q > 0 && (formatted[q - 1] == '-' || formatted[q - 1] == '+')) sign = formatted[q - 1];
        // With "DM" in a width of 12, "   $1,250.00" becomes " DM 1,250.00". A text that outgrows
        // the width keeps its last n - 1 characters behind a %.
        std::string shown = sign + c + (c.size() > 1 ? " " : "") + digits;
        if (int(shown.size()) <= n)
          formatted = std::string(size_t(n) - shown.size(), ' ') + shown;
        else
          formatted = "%" + shown.substr(shown.size() - size_t(n - 1));
      }
    }
  }
  text = formatted;
}

// Works in place, and put ignores places beyond the text, so the width never changes: " 3-7 -84  "
// becomes "03-07-1984". A blank year becomes "19", and "19" or "20" alone is left, so a second
// pass adds nothing to it.
void NormalizeDateText(std::string& text) {
  auto put = [&](int pos, char c) {
    if (pos >= 1 && size_t(pos) <= text.size()) text[size_t(pos - 1)] = c;
  };
  for (int start : {1, 4}) {
    std::string group = RemoveBlanks(Columns(text, start, 2));
    if (group.size() == 1) {
      put(start, '0');
      put(start + 1, group[0]);
    }
  }
  put(3, '-');
  put(6, '-');
  std::string year = text.size() > 6 ? RemoveBlanks(text.substr(6)) : std::string();
  if (year.size() < 4 && year != "19" && year != "20") {
    std::string y = "19" + year;
    for (size_t i = 0; i < y.size(); ++i) put(7 + int(i), y[i]);
  }
}

std::string RangeMessage(const FieldDef& field, std::string_view value) {
  const int type = EffectiveFieldType(field);
  std::string low, high;
  if (type == kDate || type == kDateDayFirst) {
    auto as_date = [&](double limit) {
      double r = std::nearbyint(limit);
      // A limit outside the int range, or NaN, becomes kInvalidDate, because casting it would be
      // undefined.
      int day = (r >= INT32_MIN && r <= INT32_MAX) ? int(r) : kInvalidDate;
      return type == kDate ? DaysToDate(day) : DaysToDateDMY(day);
    };
    low = as_date(field.low_limit);
    high = as_date(field.high_limit);
  } else {
    low = NumberText(field.low_limit);
    high = NumberText(field.high_limit);
  }
  std::string m = "Value out of range!  ";
  m += "\xC4\xC4\xC4\x10(";
  m += value;
  m += ")\r";
  m += low + " .. " + high;
  return m;
}

// Rewrites the shown value in its normal form and puts the stored form into the record image. When
// out_of_range comes back true the image is untouched, so the record keeps its former value. k
// starts at 1 because element 0 of the definitions is the header.
void StoreFieldValue(int k, FieldText& text, const FieldDefs& defs, bool& out_of_range) {
  out_of_range = false;
  if (k < 1 || k >= int(defs.size()) || k >= text.size()) return;
  const FieldDef& f = defs[size_t(k)];
  const int type = EffectiveFieldType(f);
  std::string& value = text.Value(k);
  std::string& image = text.RecordImage();

  if (IsNumericType(type)) {
    // Blank is tested before parsing, since ParseNumberText would give 0 for it without error and
    // the record would then hold a real 0.
    if (IsBlank(value)) {
      PutStored(image, f, BlankMarker(type));
      return;
    }
    bool error = false;
    double v = 0;
    ParseNumberText(value, error, v);
    // A value that passes the limits but not its stored type is refused
    // like one out of range.
    if (error || v > f.high_limit || v < f.low_limit || !FitsStoredType(type, v)) {
      out_of_range = true;
      return;
    }
    FormatNumberField(v, f, value);
    PutStored(image, f, StoredNumber(type, v));
    return;
  }

  switch (type) {
    case kDate:
    case kDateDayFirst: {
      NormalizeDateText(value);
      int16_t n = type == kDate ? DateToDays(value) : DateToDaysDMY(value);
      // The day number is turned back into text and must give the same date, so a text read as
      // some other day is refused. A number of -32767 or lower skips this and the limits and is
      // stored as it is.
      if (n > -32767) {
        std::string back = type == kDate ? DaysToDate(n) : DaysToDateDMY(n);
        if (back != value || n > f.high_limit || n < f.low_limit) out_of_range = true;
      }
      if (!out_of_range) PutStored(image, f, LittleEndian(n));
      return;
    }
    case kPhone:
      // Only the digit places are stored, without the punctuation: "(555) 123-4567" becomes
      // 5551234567. Places missing from a short text are stored as blanks.
      PutStored(image, f, Columns(value, 2, 3) + Columns(value, 7, 3) + Columns(value, 11, 4));
      return;
    case kSocialSecurity:
      PutStored(image, f, Columns(value, 1, 3) + Columns(value, 5, 2) + Columns(value, 8, 4));
      return;
    case kZipCode:
      PutStored(image, f, Columns(value, 1, 5) + Columns(value, 7, 4));
      return;
    case kUpperText: {
      // Upper case, left-aligned: leading blanks move to the end.
      const size_t width = value.size();
      const size_t first = value.find_first_not_of(std::string_view(" \0", 2));
      value = first == std::string::npos ? std::string() : value.substr(first);
      value.resize(width, ' ');
      value = UpperCase(value);
      PutStored(image, f, value);
      return;
    }
    case kCapitalized:
      CapitalizeWords(value);
      PutStored(image, f, value);
      return;
    case kTextWindow:
      return;
    default:
      PutStored(image, f, value);
      return;
  }
}

}  // namespace kv
