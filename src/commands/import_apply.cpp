// Applying import entries: a value equal to the stored one leaves the
// record alone; a changed one is checked as the form checks a typed value
// and written into its own slot by the form's value rules.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "commands/command_internal.h"
#include "commands/cp437_text.h"
#include "commands/import_entries.h"
#include "editor/session.h"
#include "formedit/form_engine.h"
#include "toolkit/text.h"

namespace kv::commands {

namespace {

using K = RecordFieldKind;

// A plain decimal integer: optional sign, digits.
bool PlainInteger(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  // At most twelve digits, leading zeros counted, keep v below 10^12, well inside int64_t. A sign
  // alone is refused here; a blank fails the digit test below.
  if (i == s.size() || s.size() - i > 12) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = s[0] == '-' ? -v : v;
  return true;
}

// The main board's values the form always stores (form fields).
bool FixedForMainBoard(int form_field) {
  // In the field table these are Public Conference, Req. Security to Join, Auto-Rejoin, Allow View
  // Members, Echo Mail, Add Security on Join and Add Time on Join. Store refuses a change to them,
  // which the form's conversion would otherwise undo without a word.
  return form_field == 3 || form_field == 4 || form_field == 5 || form_field == 6 ||
         form_field == 10 || form_field == 11 || form_field == 12;
}

// A byte as the message shows it: the character, or its code.
std::string ByteText(uint8_t b) {
  if (b >= 32 && b < 127) return std::string("'") + char(b) + "'";
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", b);
  return code;
}

// "low .. high" from the second line of the form's range message.
std::string RangeOf(const FieldDef& def, std::string_view value) {
  const std::string m = RangeMessage(def, value);
  const size_t cr = m.find('\r');
  std::string range = cr == std::string::npos ? m : m.substr(cr + 1);
  // The numbers may be padded, so each side is trimmed by itself: "  0 ..   255" has dots at 3,
  // the upper part starts at 7, and the result is "0 .. 255".
  const size_t dots = range.find(" .. ");
  if (dots == std::string::npos) return TrimBoth(range);
  return TrimBoth(range.substr(0, dots)) + " .. " + TrimBoth(range.substr(dots + 4));
}

}  // namespace

// Decides whether Apply may skip a value. True bypasses each check in FormText and Store, so a
// stored value the form would now refuse can stay as it is. False is no error yet: a value of the
// wrong type or an unencodable text goes on to FormText, which words the problem.
bool ImportApplier::Equal(const ConferenceRecord& r, const GivenValue& v) const {
  const FieldInfo& f = *v.field;
  const bool text_form = format_ == Format::kText;
  switch (f.slot.kind) {
    case K::kYesNo: {
      const uint8_t b = SlotByte(r, f);
      if (v.type == GivenValue::kBool) return b == (v.b ? 1 : 0);
      // Compared as a number, not as yes or no: 5 over a stored 5 is left alone, while 5 over a
      // stored 1 reaches FormText and is refused.
      if (v.type == GivenValue::kInt) return b == v.i;
      if (v.type != GivenValue::kText || format_ == Format::kJson) return false;
      // In the text form "0" stands for every byte but 1, so it leaves a stored 5 untouched; "N"
      // further down matches 0 only.
      if (text_form) return v.text == "-1" ? b == 1 : v.text == "0" ? b != 1 : false;
      const std::string t = UpperCase(v.text);
      if (t == "Y") return b == 1;
      if (t == "N") return b == 0;
      int64_t n = 0;
      return PlainInteger(v.text, n) && n == b;
    }
    case K::kWord:
    case K::kByte: {
      int64_t n = v.i;
      if (v.type == GivenValue::kText) {
        // "+007" equals a stored 7. Text with blanks around the number does not match here;
        // FormText trims it and Store checks it like a change.
        if (format_ == Format::kJson || !PlainInteger(v.text, n)) return false;
      } else if (v.type != GivenValue::kInt) {
        return false;
      }
      return n == SlotNumber(r, f);
    }
    default: {
      if (v.type != GivenValue::kText) return false;
      if (!text_form && v.text.size() <= size_t(f.slot.width) && f.slot.width <= 256) {
        // Plain ASCII is its own code page 437 bytes: compared in place,
        // the rest of the slot blanks.
        const char* slot = reinterpret_cast<const char*>(r.bytes.data()) + f.slot.offset;
        // The OR of all bytes stays below 0x80 only when each one is ASCII; otherwise the text
        // must be encoded before it can be compared.
        unsigned char high = 0;
        for (char c : v.text) high |= static_cast<unsigned char>(c);
        if (high < 0x80) {
          static const std::string blanks(256, ' ');
          const size_t rest = size_t(f.slot.width) - v.text.size();
          return std::memcmp(v.text.data(), slot, v.text.size()) == 0 &&
                 std::memcmp(slot + v.text.size(), blanks.data(), rest) == 0;
        }
      }
      std::string& bytes = scratch_;
      if (!EncodeCp437(v.text, bytes, nullptr)) return false;
      if (text_form) {
        // The text form carries the shown characters, trimmed.
        std::string shown;
        if (f.slot.kind == K::kName) {
          shown = TextNameItem(r);
        } else {
          shown.assign(reinterpret_cast<const char*>(r.bytes.data()) + f.slot.offset,
                       size_t(f.slot.shown));
        }
        // Blanks at either end do not count as a difference, nor do slot bytes beyond the shown
        // width.
        return TrimBoth(shown) == TrimBoth(bytes);
      }
      if (bytes.size() > size_t(f.slot.width)) return false;
      bytes.resize(size_t(f.slot.width), ' ');
      return std::memcmp(bytes.data(), r.bytes.data() + f.slot.offset, bytes.size()) == 0;
    }
  }
}

// Turns a value into the code page 437 bytes someone would type into the form, or words the
// problem and returns false. It settles type and encoding only; width, accepted keys and range are
// left to Store.
bool ImportApplier::FormText(const GivenValue& v, std::string& out, std::string& problem) const {
  const FieldInfo& f = *v.field;
  const bool text_form = format_ == Format::kText;
  switch (f.slot.kind) {
    case K::kYesNo:
      if (v.type == GivenValue::kBool) {
        out = v.b ? "Y" : "N";
        return true;
      }
      // Any other number falls through to the wrong type message.
      if (v.type == GivenValue::kInt && (v.i == 0 || v.i == 1)) {
        out = v.i == 1 ? "Y" : "N";
        return true;
      }
      if (v.type == GivenValue::kText) {
        if (text_form && (v.text == "-1" || v.text == "0")) {
          out = v.text == "-1" ? "Y" : "N";
          return true;
        }
        if (!text_form && (v.text == "1" || v.text == "0")) {
          out = v.text == "1" ? "Y" : "N";
          return true;
        }
        if (!text_form) {
          out = v.text;  // Y or N, any case: the key rule decides
          return true;
        }
      }
      problem = std::string("wrong type: a yes/no value is needed (") +
                (format_ == Format::kJson ? "true or false"
                 : text_form              ? "-1 or 0"
                                          : "Y or N") +
                "), not " + (v.type == GivenValue::kInt ? std::to_string(v.i) : v.text);
      return false;
    case K::kWord:
    case K::kByte:
      if (v.type == GivenValue::kInt) {
        out = std::to_string(v.i);
        return true;
      }
      if (v.type == GivenValue::kText && format_ != Format::kJson && !TrimBoth(v.text).empty()) {
        out = TrimBoth(v.text);
        return true;
      }
      problem = "wrong type: a whole number is needed, not " +
                (v.type == GivenValue::kText   ? "\"" + v.text + "\""
                 : v.type == GivenValue::kBool ? std::string(v.b ? "true" : "false")
                                               : v.text);
      return false;
    default: {
      if (v.type != GivenValue::kText) {
        problem = "wrong type: a text is needed, not " +
                  (v.type == GivenValue::kInt    ? std::to_string(v.i)
                   : v.type == GivenValue::kBool ? std::string(v.b ? "true" : "false")
                                                 : v.text);
        return false;
      }
      std::string bad;
      if (!EncodeCp437(v.text, out, &bad)) {
        problem = bad == "invalid UTF-8" ? bad : "character not in code page 437: " + bad;
        return false;
      }
      // Trailing blanks and 0 bytes are padding (trimming treats them
      // alike), and the form pads with blanks anyway.
      while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
      // Leading blanks go too, in step with the trimmed comparison in Equal.
      if (text_form) out = TrimBoth(out);
      return true;
    }
  }
}

// Runs one changed value through the form's checks: field present, not fixed, width, keys, range,
// file name. The record is written only by the copy at the end, so a refused value leaves it as it
// was.
bool ImportApplier::Store(ConferenceRecord& r, int64_t number, const FieldInfo& f,
                          const std::string& typed, std::string& problem) const {
  const int k = f.form_field;
  if (k >= int(defs_.size())) {
    problem = "the form has no field for it";
    return false;
  }
  const FieldDef& def = defs_[size_t(k)];
  if (number == 0 && FixedForMainBoard(k)) {
    problem = "fixed for the main board (conference 0)";
    return false;
  }
  const int width = def.width();
  // Code page 437 has one byte per character, so the byte count is also the character count told
  // in the message.
  if (int(typed.size()) > width) {
    problem = "too long: at most " + Plural(width, "character", "characters") + " (" +
              std::to_string(typed.size()) + ")";
    return false;
  }
  // The keys as typed into an empty field, one after the other.
  std::string value;
  for (size_t i = 0; i < typed.size(); ++i) {
    int ch = uint8_t(typed[i]);
    if (!FieldKeyAccepted(def, ch, value, int(i) + 1)) {
      problem = "character not accepted by the field: " + ByteText(uint8_t(typed[i]));
      return false;
    }
    // What is added is ch as it stands after the check, and the next key is judged against the
    // value so far.
    value += char(ch);
  }
  if (f.slot.kind == K::kWord || f.slot.kind == K::kByte) {
    if (TrimBoth(value).empty()) {
      problem = "wrong type: a whole number is needed";
      return false;
    }
  }
  value.resize(size_t(width), ' ');
  FieldText text(int(defs_.size()) - 1);
  text.RecordImage().assign(size_t(std::max<int>(defs_[0].record_length(), 0)), ' ');
  text.Value(k) = value;
  bool out_of_range = false;
  // From here on text.Value(k) is read instead of value, so the later steps see what the store
  // left in the field.
  StoreFieldValue(k, text, defs_, out_of_range);
  if (out_of_range) {
    problem = "value out of range " + RangeOf(def, TrimBoth(typed)) + " (" + TrimBoth(typed) + ")";
    return false;
  }
  if (IsPathCheckedField(k) && !PathCheckPasses(text.Value(k))) {
    problem = "not a valid file name (" + DecodeCp437(TrimBoth(text.Value(k))) + ")";
    return false;
  }
  // The form's value rules for the whole record, of which only this
  // field's slot is kept.
  FieldText form(31);
  ConferenceToForm(r, int32_t(number), form);
  form.Value(k) = text.Value(k);
  ConferenceRecord converted = r;
  FormToConference(form, int32_t(number), converted);
  // The trip through the form may rewrite other slots in converted; copying this slot alone keeps
  // their bytes in r unchanged.
  std::copy_n(converted.bytes.begin() + f.slot.offset, f.slot.width,
              r.bytes.begin() + f.slot.offset);
  return true;
}

// Applies one entry and goes on after a bad value, so one run reports all of its value problems.
// Good values of such an entry are still stored in the record; ImportCommand writes the conference
// file only when no problem was found.
void ImportApplier::Apply(Entry&& entry) {
  auto report = [&](std::string text) { problems_.push_back({entry.line, std::move(text)}); };
  if (!entry.has_number) {
    report("entry without a conference number");
    return;
  }
  const int64_t n = entry.number;
  auto& records = data_.records;
  if (n < 0 || n > 999999) {
    report("conference " + std::to_string(n) + ": not a conference number");
    return;
  }
  if (size_t(n) < seen_.size() && seen_[size_t(n)] != 0) {
    report("conference " + std::to_string(n) + ": given twice (first on line " +
           std::to_string(seen_[size_t(n)]) + ")");
    return;
  }
  // Numbers must follow on without a gap, counting records added by earlier entries. With 5
  // records (0 to 4), entry 5 is appended and 7 is refused; after 5 and 6 have been added, 7 would
  // be accepted, as a refused number is not marked as seen.
  if (size_t(n) > records.size()) {
    report("conference " + std::to_string(n) + ": gap in numbers (the file has " +
           std::to_string(records.size()) + " conferences; the next new one is " +
           std::to_string(records.size()) + ")");
    return;
  }
  if (size_t(n) == records.size()) {
    if (!data_.tail.empty()) {
      report("conference " + std::to_string(n) +
             ": cannot be added after the trailing partial "
             "record of " +
             std::to_string(data_.tail.size()) + " bytes");
      return;
    }
    records.push_back(BlankRecord());
    // Done before the values are compared: an entry that gives the fixed settings then matches in
    // Equal and never meets the refusal in Store.
    if (n == 0) {
      // A new main board has the settings the form fixes for it.
      FieldText form(31);
      ConferenceToForm(records[0], 0, form);
      FormToConference(form, 0, records[0]);
    }
  }
  if (seen_.size() <= size_t(n)) seen_.resize(size_t(n) + 1, 0);
  // 0 means not seen, so the line is kept as at least 1.
  seen_[size_t(n)] = std::max(entry.line, 1);
  ConferenceRecord& r = records[size_t(n)];
  std::string title;  // as the record was before the entry's first change
  for (const GivenValue& v : entry.values) {
    if (Equal(r, v)) continue;
    // Taken once, so an entry that renames its conference reports all its problems under the old
    // name.
    if (title.empty()) title = ConferenceTitle(n, r);
    std::string typed, problem;
    // Store runs only when FormText has filled typed; whichever fails first has set problem.
    if (!FormText(v, typed, problem) || !Store(r, n, *v.field, typed, problem)) {
      problems_.push_back(
          {v.line > 0 ? v.line : entry.line, title + ", " + v.field->key + ": " + problem});
    }
  }
}

}  // namespace kv::commands
