/*
 * Turns the readable form source into field definitions and help texts, and those into the bytes
 * of the form file. Parsing first gathers each field's lines into a Pending, then checks the
 * finished fields in order and gives each its place in the record. A last pass compares the
 * fields' rectangles, and only then is the caller's FormSource replaced. Errors found while
 * reading carry a line number, later ones a field number.
 */
#include "companion/form_source.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "companion/source_text.h"
#include "formedit/form_definition_writer.h"

namespace kv::companion {
namespace {

constexpr size_t kHelpLineMax = 193;  // the reader's line buffer holds 194 with the CR
constexpr size_t kHelpBoxWidth = 64;
constexpr size_t kHelpBoxLines = 4;

const std::pair<const char*, int> kTypes[] = {
    {"Text", kText},
    {"UpperText", kUpperText},
    {"Integer", kInteger},
    {"Single", kSingle},
    {"Double", kDouble},
    {"Date", kDate},
    {"Phone", kPhone},
    {"SocialSecurity", kSocialSecurity},
    {"ZipCode", kZipCode},
    {"Money", kMoney},
    {"Indirect", kIndirect},
    {"TwoState", kTwoState},
    {"DigitText", kDigitText},
    {"TextWindow", kTextWindow},
    {"LongInteger", kLongInteger},
    {"DateDayFirst", kDateDayFirst},
    {"Choice", kChoice},
    {"Capitalized", kCapitalized},
};

// Names are tried first, then plain numbers from 1 to 255, so a type without a name here can still
// be given by its code. 0 and 256 are refused.
std::optional<int> TypeCode(std::string_view word) {
  for (const auto& [name, code] : kTypes) {
    if (word == name) return code;
  }
  auto n = ParseInteger(word);
  if (n && *n > 0 && *n < 256) return int(*n);
  return std::nullopt;
}

bool IsNumeric(int type) {
  return type == kInteger || type == kLongInteger || type == kSingle || type == kDouble ||
         type == kMoney;
}

// Length of the stored value in the record image.
int StoredLength(int type, int width) {
  switch (type) {
    case kInteger:
    case kDate:
    case kDateDayFirst:
      return 2;
    case kLongInteger:
    case kSingle:
      return 4;
    case kDouble:
    case kMoney:
      return 8;
    case kPhone:
      return 10;
    case kSocialSecurity:
    case kZipCode:
      return 9;
    case kTextWindow:
      return 0;
    default:
      return width;
  }
}

// The fixed width of the masked types; 0 for any width.
int FixedWidth(int type) {
  switch (type) {
    case kDate:
    case kDateDayFirst:
    case kZipCode:
      return 10;
    case kPhone:
      return 14;
    case kSocialSecurity:
      return 11;
    case kTwoState:
      return 1;
    default:
      return 0;
  }
}

std::string At(size_t line, const std::string& message) {
  return "line " + std::to_string(line) + ": " + message;
}

// A field while its lines are being read. The flags tell a value that was given from a default, so
// "stored 0" is kept instead of being replaced by the type's own length.
struct Pending {
  FieldDef def;
  std::string label;
  std::string help;
  bool have_at = false, have_type = false, have_stored = false, have_limits = false;
};

// Returns the first broken rule as a message, or an empty string for a good field. It runs after
// all lines are read because the keys may come in any order and some rules join several, such as
// the type and the columns.
std::string CheckField(int k, const Pending& p) {
  const FieldDef& d = p.def;
  const std::string name = "field " + std::to_string(k) + " (" + p.label + "): ";
  if (!p.have_at || !p.have_type) return name + "needs \"at\" and \"type\"";
  // A TextWindow covers the rows from row down to extra_word; other fields have one row. The
  // overlap test in ParseFormSource uses the same rule, so change both together.
  const int bottom = d.field_type == kTextWindow ? d.extra_word : d.row;
  if (d.row < 1 || bottom < d.row || bottom > 25 || d.left_col < 1 || d.left_col > d.right_col ||
      d.right_col > 80) {
    return name + "does not lie on the 80 x 25 screen";
  }
  const int fixed = FixedWidth(d.field_type);
  if (fixed != 0 && d.width() != fixed) {
    return name + "must be " + std::to_string(fixed) + " columns wide";
  }
  // "Y/N" puts Y at index 0 and N at index 2. "YN" leaves index 2 blank and is refused.
  if (d.field_type == kTwoState && (d.logic_chars[0] == ' ' || d.logic_chars[2] == ' ' ||
                                    d.logic_chars[0] == d.logic_chars[2])) {
    return name + "a two-state field needs two different characters at 1 and 3 of \"logic\"";
  }
  if (IsNumeric(d.field_type)) {
    if (!p.have_limits || d.low_limit > d.high_limit) return name + "needs limits, low <= high";
    if (d.field_type == kInteger && (d.low_limit < -32768 || d.high_limit > 32767)) {
      return name + "the limits of an Integer field lie within -32768 .. 32767";
    }
    if (d.field_type == kLongInteger && (d.low_limit < INT32_MIN || d.high_limit > INT32_MAX)) {
      return name + "the limits of a LongInteger field lie within its 32 bits";
    }
  }
  if (p.help.empty()) return name + "has no help text";
  if (p.help.size() > kHelpLineMax) {
    return name + "help text of " + std::to_string(p.help.size()) + " characters (at most " +
           std::to_string(kHelpLineMax) + ")";
  }
  // This has to come before the box test: HelpBoxLines would take a CR as a line break. Past this
  // point, the text breaks at blanks only.
  if (p.help.find_first_of("\r\n\x1A") != std::string::npos) {
    return name + "help text holds a line-end or Ctrl-Z character";
  }
  const std::vector<std::string> box = HelpBoxLines(p.help);
  // The length limit alone is not enough: breaking at blanks can leave lines short and need a
  // fifth. An empty result means a word longer than 64 characters, as empty help was refused
  // above.
  if (box.empty() || box.size() > kHelpBoxLines) {
    return name + "help text does not fit the help box (four lines of 64 characters)";
  }
  return {};
}

}  // namespace

// Fills each line as far as it can. An empty text also gives no lines, so callers that must tell
// it from an overlong word have to test for it first.
std::vector<std::string> HelpBoxLines(std::string_view text) {
  std::vector<std::string> lines;
  const size_t w0 = std::min(kHelpBoxWidth, text.size());
  size_t s = 0;
  while (s < text.size()) {
    const size_t cr = text.substr(s, w0).find('\r');
    if (cr != std::string_view::npos) {
      lines.emplace_back(text.substr(s, cr));
      s += cr + 1;
    } else if (text.size() - s > w0) {
      // One character more than the width is searched, so a blank just after a full line counts as
      // a break. With 64 letters, a blank and 10 letters, the blank is found at 64: the first line
      // keeps all 64, the blank is dropped and the second line starts at 65.
      const size_t blank = text.substr(s, w0 + 1).rfind(' ');
      if (blank == std::string_view::npos) return {};
      lines.emplace_back(text.substr(s, blank));
      s += blank + 1;
    } else {
      lines.emplace_back(text.substr(s));
      s = text.size();
    }
  }
  return lines;
}

bool ParseFormSource(std::string_view text, FormSource& out, std::string& error) {
  const std::vector<std::string_view> lines = SplitLines(text);
  std::vector<Pending> fields;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = Trim(lines[i]);
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string_view> w = SplitWords(line);
    const std::string_view key = w[0];
    const std::string_view rest = Trim(line.substr(key.size()));
    // Gives no value both for a missing word and for one that is not an integer, so one test
    // covers both.
    const auto number = [&](size_t k) { return k < w.size() ? ParseInteger(w[k]) : std::nullopt; };
    if (key == "field") {
      auto n = number(1);
      // After two fields the next must be number 3; a gap, a repeat or a missing number is
      // refused. This keeps source numbers equal to the indexes in defs.
      if (!n || *n != long(fields.size()) + 1) {
        error = At(i + 1, "fields are numbered 1, 2, ... in order; expected " +
                              std::to_string(fields.size() + 1));
        return false;
      }
      Pending p;
      // rest still starts with the number: "2 Conference Name" gives the label "Conference Name".
      p.label = std::string(Trim(rest.substr(w[1].size())));
      fields.push_back(p);
      continue;
    }
    if (fields.empty()) {
      error = At(i + 1, "\"field\" expected");
      return false;
    }
    // This reference is good for the current line only, since adding a field may move the vector's
    // elements.
    Pending& p = fields.back();
    FieldDef& d = p.def;
    bool ok = true;
    // Each branch tests its key together with the count and form of its values. A known key with
    // bad values, such as "at 2 41", therefore falls through to the last branch and is reported as
    // not understood.
    if (key == "at" && w.size() == 4 && number(1) && number(2) && number(3)) {
      d.row = int16_t(*number(1));
      d.left_col = int16_t(*number(2));
      d.right_col = int16_t(*number(3));
      p.have_at = true;
    } else if (key == "type" && w.size() == 2 && TypeCode(w[1])) {
      d.field_type = int16_t(*TypeCode(w[1]));
      p.have_type = true;
    } else if (key == "decimals" && w.size() == 2 && number(1)) {
      d.decimals = int16_t(*number(1));
    } else if (key == "limits" && w.size() == 3 && ParseReal(w[1]) && ParseReal(w[2])) {
      d.low_limit = *ParseReal(w[1]);
      d.high_limit = *ParseReal(w[2]);
      p.have_limits = true;
    } else if (key == "protected" && w.size() == 2 && number(1)) {
      d.protect = int16_t(*number(1));
    } else if (key == "logic" && w.size() == 2 && w[1].size() <= 8) {
      // Blanks first, so a shorter second "logic" line leaves nothing of an earlier one behind.
      d.logic_chars.fill(' ');
      std::copy(w[1].begin(), w[1].end(), d.logic_chars.begin());
    } else if (key == "stored" && w.size() == 2 && number(1)) {
      d.stored_length = int16_t(*number(1));
      p.have_stored = true;
    } else if (key == "extra" && w.size() == 2 && number(1)) {
      d.extra_word = int16_t(*number(1));
    } else if (key == "help" && !rest.empty()) {
      std::string cp437;
      size_t bad = 0;
      // Converting here makes one byte one character, so the later length and box checks count
      // what the screen shows.
      if (!Utf8ToCp437(rest, cp437, bad)) {
        error = At(i + 1,
                   "character " + std::to_string(bad) + " of the help has no code page 437 byte");
        return false;
      }
      p.help += (p.help.empty() ? "" : " ") + cp437;
    } else {
      ok = false;
    }
    if (!ok) {
      error = At(i + 1, "not understood: " + std::string(line));
      return false;
    }
  }
  if (fields.empty()) {
    error = "no fields";
    return false;
  }

  FormSource form;
  // The extra slot 0 is for the page header. Field k is defs[k], but its label and help are at k -
  // 1.
  form.defs.resize(fields.size() + 1);
  // Offsets count from 1. A 13-column Text followed by an Integer gets offsets 1 and 14, and
  // offset ends at 16.
  int offset = 1;
  for (size_t k = 0; k < fields.size(); ++k) {
    Pending& p = fields[k];
    if (std::string e = CheckField(int(k + 1), p); !e.empty()) {
      error = e;
      return false;
    }
    if (!p.have_stored)
      p.def.stored_length = int16_t(StoredLength(p.def.field_type, p.def.width()));
    p.def.offset = int16_t(offset);
    offset += p.def.stored_length;
    form.defs[k + 1] = p.def;
    form.labels.push_back(p.label);
    form.help.push_back(p.help);
  }
  // No two fields share a cell.
  for (size_t a = 1; a < form.defs.size(); ++a) {
    for (size_t b = a + 1; b < form.defs.size(); ++b) {
      const FieldDef& x = form.defs[a];
      const FieldDef& y = form.defs[b];
      const int xb = x.field_type == kTextWindow ? x.extra_word : x.row;
      const int yb = y.field_type == kTextWindow ? y.extra_word : y.row;
      // Two rectangles meet when both their rows and their columns do, edges included. On one row,
      // columns 41-53 and 53-60 overlap; 41-53 and 54-60 do not.
      if (x.row <= yb && y.row <= xb && x.left_col <= y.right_col && y.left_col <= x.right_col) {
        error = "fields " + std::to_string(a) + " and " + std::to_string(b) + " overlap";
        return false;
      }
    }
  }
  // The header reuses field members for other values: offset holds the number of fields and row
  // the record length, 16 - 1 = 15 in the example above.
  FieldDef& header = form.defs[0];
  header.offset = int16_t(fields.size());
  header.row = int16_t(offset - 1);
  header.field_type = kPageHeader;
  out = std::move(form);
  return true;
}

// No checks are made here; pass a form that ParseFormSource has accepted.
std::string EncodeForm(const FormSource& form) {
  return EncodeFormWithHelp(form.defs, form.help);
}

}  // namespace kv::companion
