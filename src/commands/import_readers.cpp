// The readers of the three import formats: JSON through simdjson's
// On-Demand parser over the whole text, CSV through libcsv, the text form
// by its fixed blocks.
#include <csv.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>

#include "commands/command_internal.h"
#include "commands/cp437_text.h"
#include "commands/import_entries.h"
#include "platform/cp437.h"

namespace kv::commands {

namespace {

// --- JSON ------------------------------------------------------------------

// The line of a place in the text. Places are asked for in file order, so
// the newlines are counted once, from the last place asked for.
//
// A part of a larger text counts from its first line; a text with a part
// cut out (at gap) adds that part's lines to the places after it.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text, int first_line = 1, const char* gap = nullptr,
                       int gap_lines = 0)
      : begin_(text.data()),
        end_(begin_ + text.size()),
        first_line_(first_line),
        gap_(gap),
        gap_lines_(gap_lines) {
    counted_ = begin_;
    line_ = first_line;
  }
  int At(const char* p) {
    if (p == nullptr || p > end_) p = end_;
    if (p < begin_) p = begin_;
    if (p < counted_) {
      counted_ = begin_;
      line_ = first_line_;
    }
    while (const void* nl = std::memchr(counted_, '\n', size_t(p - counted_))) {
      ++line_;
      counted_ = static_cast<const char*>(nl) + 1;
    }
    counted_ = p;
    return line_ + (gap_ != nullptr && p >= gap_ ? gap_lines_ : 0);
  }
  const char* end() const { return end_; }

 private:
  const char* begin_;
  const char* end_;
  int first_line_;
  const char* gap_;
  int gap_lines_;
  const char* counted_;
  int line_;
};

// A JSON number's text: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool JsonNumberText(std::string_view t) {
  size_t i = 0;
  auto digits = [&] {
    const size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.' && (++i, !digits())) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

std::string_view TrimJsonSpace(std::string_view t) {
  while (!t.empty() &&
         (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
    t.remove_suffix(1);
  return t;
}

// Where the whole-text check found a fault the parser reports without a
// place: a string not closed, a control character in one, bytes that are
// not UTF-8.
const char* FirstTextFault(std::string_view text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* p = begin;
  const auto* end = p + text.size();
  const unsigned char* open = nullptr;  // the quote of the string being read
  while (p < end) {
    const unsigned char c = *p;
    if (c >= 0x80) {
      // One whole UTF-8 sequence, or the fault is here.
      size_t i = size_t(p - begin);
      char32_t ch = 0;
      if (!platform::DecodeUtf8(text, i, ch)) return reinterpret_cast<const char*>(p);
      p = begin + i;
      continue;
    }
    if (open != nullptr) {
      if (c < 0x20) return reinterpret_cast<const char*>(p);
      if (c == '\\') {
        p += 2;
        continue;
      }
      if (c == '"') open = nullptr;
    } else if (c == '"') {
      open = p;
    }
    ++p;
  }
  return reinterpret_cast<const char*>(open != nullptr ? open : end);
}

// The end of the object or array the text starts with (after its closing
// bracket), or nullptr when the text ends inside it.
const char* EndOfFirstValue(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return text.data() + i + 1;
    }
  }
  return nullptr;
}

std::string JsonFault(simdjson::error_code e) {
  using namespace simdjson;
  switch (e) {
    case EMPTY:
      return "the file holds no JSON value";
    case UNCLOSED_STRING:
      return "a string is not closed";
    case UNESCAPED_CHARS:
      return "a control character in a string must be written as an escape";
    case UTF8_ERROR:
      return "bytes that are not UTF-8";
    case STRING_ERROR:
      return "a string with a bad escape";
    case NUMBER_ERROR:
    case NUMBER_OUT_OF_RANGE:
      return "not a valid number";
    case T_ATOM_ERROR:
    case F_ATOM_ERROR:
    case N_ATOM_ERROR:
      return "not a valid value (true, false or null)";
    case DEPTH_ERROR:
      return "objects and arrays nested too deeply";
    case INCOMPLETE_ARRAY_OR_OBJECT:
      return "the file ends inside an object or array";
    case TRAILING_CONTENT:
      return "more text after the end of the JSON object";
    default:
      return "not valid JSON here (a bracket, brace, comma, colon, key or value is wrong or "
             "missing)";
  }
}

using simdjson::error_code;
using simdjson::SUCCESS;
namespace od = simdjson::ondemand;

// Deeper nesting than any export has is refused, not followed.
constexpr int kMaxDepth = 256;

class JsonReader {
 public:
  JsonReader(std::string_view text, const EntrySink& sink, std::vector<Problem>& problems)
      : JsonReader(text, LineCounter(text), sink, problems) {}
  JsonReader(std::string_view text, LineCounter lines, const EntrySink& sink,
             std::vector<Problem>& problems)
      : text_(text), lines_(lines), sink_(sink), problems_(problems) {}

  // After the root was read: it was a conference export with its
  // "conferences" array. before is the count of problems before the read;
  // a root with problems of its own is not also said to lack the format.
  bool RootComplete(size_t before) {
    if (!saw_format_ && problems_.size() == before) {
      problems_.push_back({1, "not a conference export: no \"format\": \"kedravon-conferences\""});
      return false;
    }
    if (!saw_conferences_) {
      problems_.push_back({1, "no \"conferences\" array"});
      return false;
    }
    return true;
  }
  // Some of the text was not sound JSON (a problem says where).
  bool malformed() const { return malformed_; }
  // The entries of the "conferences" array, read elsewhere (the text is a
  // skeleton whose array is empty): called where the array is read.
  void set_elements(std::function<error_code()> elements) { elements_ = std::move(elements); }

  // One entry of the "conferences" array as a document of its own, read as
  // the array's reading reads it.
  bool ReadElement(od::document& doc) {
    od::json_type type;
    error_code e = doc.type().get(type);
    if (e != SUCCESS) return Malformed(e, doc);
    const int line = Line(Where(doc));
    od::value value;
    if (type == od::json_type::object) {
      e = doc.get_value().get(value);
      if (e == SUCCESS) e = ReadEntry(value, line);
    } else {
      problems_.push_back({line, type == od::json_type::array
                                     ? "a conference entry must be an object, not an array"
                                     : "a conference entry must be an object"});
      e = ReadThrough(doc, type, 3);
    }
    if (e != SUCCESS) return Malformed(e, doc);
    return AtEnd(doc);
  }

  // A document that is not the object looked for is read through all the
  // same (an array walked at depth, a scalar checked whole), so that a fault
  // in it is still told as malformed JSON.
  error_code ReadThrough(od::document& doc, od::json_type type, int depth) {
    if (type != od::json_type::array) return CheckRootScalar(doc, type);
    od::value value;
    const error_code e = doc.get_value().get(value);
    return e == SUCCESS ? Walk(value, depth) : e;
  }

  // Reads the document; false with the problem for malformed JSON.
  bool Read(od::document& doc) {
    od::json_type type;
    error_code e = doc.type().get(type);
    if (e != SUCCESS) return Malformed(e, doc);
    if (type != od::json_type::object) {
      problems_.push_back(
          {Line(Where(doc)), "not a conference export: the file is not a JSON object"});
      // A scalar document cannot be had as a value; it is checked whole.
      e = ReadThrough(doc, type, 1);
      if (e != SUCCESS) return Malformed(e, doc);
      return AtEnd(doc);
    }
    od::object top;
    e = doc.get_object().get(top);
    if (e == SUCCESS) e = Top(top);
    if (e != SUCCESS) return Malformed(e, doc);
    return AtEnd(doc);
  }

  // A fault the parser found before reading (it gives no place).
  bool MalformedText(error_code e, std::string_view text) {
    const char* at = nullptr;
    if (e == simdjson::UNCLOSED_STRING || e == simdjson::UNESCAPED_CHARS ||
        e == simdjson::UTF8_ERROR)
      at = FirstTextFault(text);
    problems_.push_back({Line(at), "malformed JSON: " + JsonFault(e)});
    malformed_ = true;
    return false;
  }

 private:
  int Line(const char* p) { return lines_.At(p); }

  template <typename T>
  const char* Where(T& v) {
    const char* p = nullptr;
    if (v.current_location().get(p) != SUCCESS) return lines_.end();
    return p;
  }

  // Nothing may follow the document's value.
  bool AtEnd(od::document& doc) {
    const char* p = nullptr;
    if (doc.current_location().get(p) != SUCCESS) return true;
    problems_.push_back({Line(p), "malformed JSON: " + JsonFault(simdjson::TRAILING_CONTENT)});
    malformed_ = true;
    return false;
  }

  bool Malformed(error_code e, od::document& doc) {
    const char* at = Where(doc);
    if (e == simdjson::INCOMPLETE_ARRAY_OR_OBJECT) {
      // The parser only sees that the text does not end with the closing
      // brace: the text ends early, or more follows the object.
      const char* end = EndOfFirstValue(text_);
      at = lines_.end();
      if (end != nullptr) {
        e = simdjson::TRAILING_CONTENT;
        at = end;
        while (at < lines_.end() && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
      }
    }
    problems_.push_back({Line(at), "malformed JSON: " + JsonFault(e)});
    malformed_ = true;
    return false;
  }

  error_code CheckRootScalar(od::document& doc, od::json_type type) {
    switch (type) {
      case od::json_type::string: {
        std::string_view s;
        return doc.get_string().get(s);
      }
      case od::json_type::boolean: {
        bool b;
        return doc.get_bool().get(b);
      }
      case od::json_type::null: {
        bool null = false;
        error_code e = doc.is_null().get(null);
        return e != SUCCESS ? e : null ? SUCCESS : simdjson::N_ATOM_ERROR;
      }
      default: {
        int64_t i;
        if (doc.get_int64().get(i) == SUCCESS) return SUCCESS;
        std::string_view t;
        error_code e = doc.raw_json_token().get(t);
        if (e != SUCCESS) return e;
        return JsonNumberText(TrimJsonSpace(t)) ? SUCCESS : simdjson::NUMBER_ERROR;
      }
    }
  }

  error_code Top(od::object& top) {
    // Where each known key was first given: a second one is a problem and
    // is only checked as JSON.
    static constexpr std::string_view kKnown[] = {"conferences", "format", "version",
                                                  "record_size"};
    int first_line[std::size(kKnown)] = {};
    for (auto item : top) {
      od::field field;
      error_code e = std::move(item).get(field);
      if (e != SUCCESS) return e;
      const int key_line = Line(field.key().raw());
      std::string_view key;
      e = field.unescaped_key().get(key);
      if (e != SUCCESS) return e;
      od::value value = field.value();
      const auto known = std::find(std::begin(kKnown), std::end(kKnown), key);
      if (known != std::end(kKnown)) {
        int& first = first_line[known - std::begin(kKnown)];
        if (first != 0) {
          problems_.push_back({key_line, "key \"" + std::string(key) +
                                             "\" given twice (first on line " +
                                             std::to_string(first) + ")"});
          key = {};  // checked as JSON only
        } else {
          first = key_line;
        }
      }
      if (key == "conferences") {
        od::json_type type;
        e = value.type().get(type);
        if (e != SUCCESS) return e;
        if (type == od::json_type::array) {
          saw_conferences_ = true;
          e = Conferences(value);
        } else {
          e = Walk(value, 2);
        }
      } else if (key == "format" || key == "version" || key == "record_size") {
        const std::string name(key);
        const int line = Line(Where(value));
        GivenValue v;
        e = Scalar(value, v, 2);
        if (e == SUCCESS && !nested_) TopValue(name, v, line);
      } else {
        e = Walk(value, 2);
      }
      if (e != SUCCESS) return e;
    }
    return SUCCESS;
  }

  error_code Conferences(od::value& list) {
    od::array entries;
    error_code e = list.get_array().get(entries);
    if (e != SUCCESS) return e;
    if (elements_) {
      e = elements_();
      if (e != SUCCESS) return e;
    }
    for (auto item : entries) {
      od::value entry;
      e = std::move(item).get(entry);
      if (e != SUCCESS) return e;
      od::json_type type;
      e = entry.type().get(type);
      if (e != SUCCESS) return e;
      const int line = Line(Where(entry));
      if (type == od::json_type::object) {
        e = ReadEntry(entry, line);
      } else {
        problems_.push_back({line, type == od::json_type::array
                                       ? "a conference entry must be an object, not an array"
                                       : "a conference entry must be an object"});
        e = Walk(entry, 3);
      }
      if (e != SUCCESS) return e;
    }
    return SUCCESS;
  }

  error_code ReadEntry(od::value& value, int line) {
    od::object object;
    error_code e = value.get_object().get(object);
    if (e != SUCCESS) return e;
    Entry entry;
    entry.line = line;
    entry.values.reserve(fields_.size());
    // Where each key was first given (0: not yet): a key given twice is a
    // problem of the entry, and only its first value counts.
    std::vector<int> first_line(fields_.size() + 1, 0);
    bool number_ok = true;
    for (auto item : object) {
      od::field field;
      e = std::move(item).get(field);
      if (e != SUCCESS) return e;
      const char* key_at = field.key().raw();
      std::string_view key;
      e = Key(field, key);
      if (e != SUCCESS) return e;
      // An entry's key names its field once, for the value that follows.
      const bool is_number = key == kNumberKey;
      const FieldInfo* f = is_number ? nullptr : Field(key);
      const int key_line = Line(key_at);
      if (!is_number && f == nullptr)
        problems_.push_back({key_line, "unknown field " + QuotedText(key)});
      bool twice = false;
      if (is_number || f != nullptr) {
        int& first = first_line[is_number ? fields_.size() : size_t(f - fields_.data())];
        twice = first != 0;
        if (twice) {
          problems_.push_back({key_line, "key \"" + std::string(key) +
                                             "\" given twice in one entry (first on line " +
                                             std::to_string(first) + ")"});
        } else {
          first = key_line;
        }
      }
      od::value v = field.value();
      GivenValue given;
      e = Scalar(v, given, 4);
      if (e != SUCCESS) return e;
      if (twice) {
        // Only the first value counts; an entry whose number is given twice
        // is not applied at all, as it might name either conference.
        if (is_number) number_ok = false;
      } else if (is_number) {
        entry.has_number = true;
        entry.number = given.i;
        if (given.type != GivenValue::kInt) {
          number_ok = false;
          problems_.push_back(
              {key_line, "number: not a conference number (" + GivenText(given) + ")"});
        }
      } else if (f != nullptr) {
        given.field = f;
        given.line = key_line;
        entry.values.push_back(std::move(given));
      }
    }
    if (number_ok) sink_(std::move(entry));
    return SUCCESS;
  }

  // A value as it was given, for a message.
  static std::string GivenText(const GivenValue& v) {
    switch (v.type) {
      case GivenValue::kBool:
        return v.b ? "true" : "false";
      case GivenValue::kText: {
        std::string quoted;
        AppendJsonString(quoted, v.text);
        return quoted;
      }
      default:
        return v.text;
    }
  }

  // A field's key. One without escapes is its text in the file (the parser
  // has checked the string); only one with escapes is decoded.
  error_code Key(od::field& field, std::string_view& key) {
    const char* raw = field.key().raw();
    const void* quote = std::memchr(raw, '"', size_t(lines_.end() - raw));
    if (quote != nullptr) {
      key = std::string_view(raw, size_t(static_cast<const char*>(quote) - raw));
      if (key.find('\\') == std::string_view::npos) return SUCCESS;
    }
    return field.unescaped_key().get(key);
  }

  // The field a key names. An export gives the fields in table order, so
  // the one after the last found is tried first.
  const FieldInfo* Field(std::string_view key) {
    const std::span<const FieldInfo> fields = fields_;
    if (next_field_ < fields.size() && fields[next_field_].key == key)
      return &fields[next_field_++];
    const FieldInfo* f = FieldByKey(key);
    if (f != nullptr) next_field_ = size_t(f - fields.data()) + 1;
    return f;
  }

  // One value as given; an object or an array is checked whole and given
  // as kOther naming what it is.
  error_code Scalar(od::value& value, GivenValue& out, int depth) {
    od::json_type type;
    error_code e = value.type().get(type);
    if (e != SUCCESS) return e;
    nested_ = false;
    switch (type) {
      case od::json_type::object:
      case od::json_type::array:
        out.type = GivenValue::kOther;
        out.text = type == od::json_type::object ? "an object" : "an array";
        nested_ = true;
        return Walk(value, depth);
      case od::json_type::string: {
        std::string_view s;
        e = value.get_string().get(s);
        if (e != SUCCESS) return e;
        out.type = GivenValue::kText;
        out.text.assign(s);
        return SUCCESS;
      }
      case od::json_type::boolean:
        out.type = GivenValue::kBool;
        return value.get_bool().get(out.b);
      case od::json_type::null: {
        bool null = false;
        e = value.is_null().get(null);
        if (e != SUCCESS) return e;
        if (!null) return simdjson::N_ATOM_ERROR;
        out.type = GivenValue::kOther;
        out.text = "null";
        return SUCCESS;
      }
      case od::json_type::number:
        if (value.get_int64().get(out.i) == SUCCESS) {
          out.type = GivenValue::kInt;
          return SUCCESS;
        }
        {
          // A fraction, an exponent or a whole number beyond 64 bits:
          // given as written, for the message.
          const std::string_view t = TrimJsonSpace(value.raw_json_token());
          if (!JsonNumberText(t)) return simdjson::NUMBER_ERROR;
          out.type = GivenValue::kOther;
          out.text.assign(t);
          return SUCCESS;
        }
    }
    return simdjson::TAPE_ERROR;
  }

  // Checks a value whole: every key and value in it must be sound JSON.
  error_code Walk(od::value& value, int depth) {
    if (depth > kMaxDepth) return simdjson::DEPTH_ERROR;
    od::json_type type;
    error_code e = value.type().get(type);
    if (e != SUCCESS) return e;
    if (type == od::json_type::object) {
      od::object object;
      e = value.get_object().get(object);
      if (e != SUCCESS) return e;
      for (auto item : object) {
        od::field field;
        e = std::move(item).get(field);
        if (e != SUCCESS) return e;
        std::string_view key;
        e = field.unescaped_key().get(key);
        if (e != SUCCESS) return e;
        od::value v = field.value();
        e = Walk(v, depth + 1);
        if (e != SUCCESS) return e;
      }
      return SUCCESS;
    }
    if (type == od::json_type::array) {
      od::array array;
      e = value.get_array().get(array);
      if (e != SUCCESS) return e;
      for (auto item : array) {
        od::value v;
        e = std::move(item).get(v);
        if (e != SUCCESS) return e;
        e = Walk(v, depth + 1);
        if (e != SUCCESS) return e;
      }
      return SUCCESS;
    }
    GivenValue ignored;
    return Scalar(value, ignored, depth);
  }

  void TopValue(const std::string& key, const GivenValue& v, int line) {
    if (key == "format") {
      saw_format_ = true;
      if (v.type != GivenValue::kText || v.text != "kedravon-conferences")
        problems_.push_back({line, "format: not \"kedravon-conferences\""});
    } else if (key == "version") {
      if (v.type != GivenValue::kInt || v.i != 1)
        problems_.push_back({line, "version: only version 1 is known"});
    } else if (key == "record_size") {
      if (v.type != GivenValue::kInt || v.i != 548)
        problems_.push_back({line, "record_size: only 548 is known"});
    }
  }

  std::string_view text_;
  LineCounter lines_;
  const EntrySink& sink_;
  std::vector<Problem>& problems_;
  bool saw_conferences_ = false;
  bool saw_format_ = false;
  bool malformed_ = false;
  std::function<error_code()> elements_;
  bool nested_ = false;  // the last value read was an object or an array
  std::span<const FieldInfo> fields_ = Fields();
  size_t next_field_ = 0;  // in fields_: the one after the last key found
};

static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING);

bool ReadJson(const char* data, size_t size, size_t capacity, const EntrySink& sink,
              std::vector<Problem>& problems);

// --- CSV -------------------------------------------------------------------

struct CsvState {
  const EntrySink* sink;
  std::vector<Problem>* problems;
  int line = 1;      // the physical line being fed
  int row_line = 1;  // where the current row started
  bool header_done = false;
  std::vector<std::string> header;
  std::vector<const FieldInfo*> columns;  // nullptr: the number column
  int number_column = -1;
  std::vector<std::string> cells;
  bool header_bad = false;
};

void CsvField(void* s, size_t len, void* data) {
  auto* st = static_cast<CsvState*>(data);
  st->cells.emplace_back(static_cast<const char*>(s), len);
}

void CsvRowEnd(int, void* data) {
  auto* st = static_cast<CsvState*>(data);
  std::vector<std::string> cells = std::move(st->cells);
  st->cells.clear();
  const int line = st->row_line;
  st->row_line = st->line + 1;
  if (!st->header_done) {
    st->header_done = true;
    if (!cells.empty() && cells[0].rfind("\xEF\xBB\xBF", 0) == 0) cells[0].erase(0, 3);
    for (size_t i = 0; i < cells.size(); ++i) {
      const std::string& key = cells[i];
      const FieldInfo* f = FieldByKey(key);
      if (key == kNumberKey) {
        if (st->number_column >= 0) {
          st->problems->push_back({line, "column \"number\" given twice"});
          st->header_bad = true;
        }
        st->number_column = int(i);
      } else if (f == nullptr) {
        st->problems->push_back({line, "unknown column " + QuotedText(key)});
        st->header_bad = true;
      } else {
        for (size_t j = 0; j < i; ++j) {
          if (st->columns[j] == f) {
            st->problems->push_back({line, "column \"" + key + "\" given twice"});
            st->header_bad = true;
          }
        }
      }
      st->columns.push_back(f);
    }
    if (st->number_column < 0) {
      st->problems->push_back({line, "no \"number\" column"});
      st->header_bad = true;
    }
    return;
  }
  if (st->header_bad) return;
  if (cells.size() != st->columns.size()) {
    st->problems->push_back({line, "row of " + std::to_string(cells.size()) +
                                       " cells; the header has " +
                                       std::to_string(st->columns.size())});
    return;
  }
  Entry entry;
  entry.line = line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (int(i) == st->number_column) {
      const std::string& c = cells[i];
      entry.has_number = true;
      bool digits = !c.empty() && c.size() <= 9;
      for (char ch : c) digits = digits && ch >= '0' && ch <= '9';
      entry.number = digits ? std::stoll(c) : -1;
      if (!digits)
        st->problems->push_back({line, "number: not a conference number (" + BareText(c) + ")"});
      continue;
    }
    GivenValue v;
    v.field = st->columns[i];
    v.type = GivenValue::kText;
    v.text = std::move(cells[i]);
    entry.values.push_back(std::move(v));
  }
  if (entry.number >= 0) (*st->sink)(std::move(entry));
}

int NoSpace(unsigned char) {
  return 0;
}

// The parser stopped at byte at of line: what is wrong there, with its
// column (in characters).
std::string CsvFault(std::string_view line, size_t at) {
  size_t column = 1;
  for (size_t i = 0; i < at && i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
  }
  std::string text = "malformed CSV at column " + std::to_string(column) + ": ";
  if (at < line.size() && line[at] == '"') {
    return text +
           "a quote inside a cell that does not begin with one (quote the cell and write "
           "each quote in it twice)";
  }
  return text +
         "more after the closing quote of a cell (a quote inside a quoted cell is written twice)";
}

// Why a text form's lines may not fit its blocks: an export of a value
// holding a line end, which the text form cannot carry.
const std::string kLineEndHint = std::string(" (perhaps a text that ") +
                                 std::string(kLineEndCause) + ", and moves the lines after it)";

}  // namespace

bool ReadJsonEntries(std::string_view input, const EntrySink& sink,
                     std::vector<Problem>& problems) {
  // The parser reads a little past the text: a copy with room for that.
  simdjson::padded_string padded(input);
  return ReadJson(padded.data(), padded.size(), padded.size() + simdjson::SIMDJSON_PADDING, sink,
                  problems);
}

bool ReadJsonEntries(const std::string& input, const EntrySink& sink,
                     std::vector<Problem>& problems) {
  if (input.capacity() < input.size() + kJsonPadding)
    return ReadJsonEntries(std::string_view(input), sink, problems);
  return ReadJson(input.data(), input.size(), input.capacity(), sink, problems);
}

namespace {

bool ReadJson(const char* data, size_t size, size_t capacity, const EntrySink& sink,
              std::vector<Problem>& problems) {
  std::string_view text(data, size);
  JsonReader reader(text, sink, problems);
  // A byte order mark before the object is passed over.
  size_t skip = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc;
  const simdjson::error_code e = parser.iterate(data + skip, size - skip, capacity - skip).get(doc);
  // Memory the parser could not have is no fault of the file: the command
  // says "7 - Out of Memory" as for any other allocation.
  if (e == simdjson::MEMALLOC) throw std::bad_alloc();
  if (e != simdjson::SUCCESS) return reader.MalformedText(e, text);
  const size_t before = problems.size();
  if (!reader.Read(doc)) return false;
  return reader.RootComplete(before);
}

// The layout of an export read in pieces: the root object with one
// "conferences" array, whose entries are handed over one at a time (with
// the line each starts on), and the rest of the text, the skeleton, kept
// with the array emptied. Anything else (another root, a second
// "conferences", an empty entry, text after the root, an entry or a
// skeleton too large) leaves the input to the whole-text reader, as does
// any fault of JSON the parts' own reading finds.
class JsonLayout {
 public:
  static constexpr size_t kMostPerPart = size_t(4) << 20;
  static constexpr size_t kDeepest = 512;

  explicit JsonLayout(std::function<void(std::string_view, int)> element)
      : element_(std::move(element)) {}

  void Feed(std::string_view piece) {
    size_t i = 0;
    while (i < piece.size() && usable_) {
      if (array_depth_ > 0 && in_element_ && !escaped_) {
        // Inside an entry only brackets, commas, quotes, backslashes and
        // line ends matter: the bytes between them are taken as a run.
        size_t j = i;
        if (in_string_) {
          while (j < piece.size() && piece[j] != '"' && piece[j] != '\\' && piece[j] != '\n') ++j;
        } else {
          while (j < piece.size() && !kMarks[uint8_t(piece[j])]) ++j;
        }
        if (part_.size() + (j - i) > kMostPerPart) return Refuse();
        part_.append(piece.substr(i, j - i));
        offset_ += j - i;
        i = j;
        if (i == piece.size()) break;
      }
      Byte(piece[i++]);
      ++offset_;
    }
  }
  // False when the whole-text reader must read the input.
  bool Finish() {
    usable_ = usable_ && state_ == State::kAfterRoot && conferences_seen_ &&
              skeleton_.size() <= kMostPerPart;
    return usable_;
  }
  const std::string& skeleton() const { return skeleton_; }
  size_t gap() const { return gap_; }  // where the array's entries were, in the skeleton
  int gap_lines() const { return gap_lines_; }

 private:
  enum class State { kBeforeRoot, kInRoot, kAfterRoot };
  static constexpr auto kMarks = [] {
    std::array<bool, 256> marks{};
    for (char c : std::string_view("{}[],\"\\\n")) marks[uint8_t(c)] = true;
    return marks;
  }();
  static bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  void Byte(char c) {
    const bool in_array = array_depth_ > 0;
    if (in_array && !in_element_ && !in_string_) {
      // Between the array's entries: blanks, one comma, or its end.
      if (c == ']' && stack_.size() == array_depth_) {
        if (expect_element_ && had_element_) return Refuse();  // a comma before the end
        array_depth_ = 0;
        gap_ = skeleton_.size();
        Keep(c);
        stack_.pop_back();
        return;
      }
      if (Space(c)) {
        Line(c);
        return;
      }
      if (c == ',') {
        if (expect_element_) return Refuse();
        expect_element_ = true;
        return;
      }
      if (!expect_element_) return Refuse();
      in_element_ = true;
      expect_element_ = false;
      had_element_ = true;
      element_line_ = line_;
      part_.clear();
    }
    if (in_array && in_element_) {
      if (!in_string_ && stack_.size() == array_depth_ && (c == ',' || c == ']')) {
        EndElement();
        return Byte(c);  // the comma or the end, between entries
      }
      if (part_.size() >= kMostPerPart) return Refuse();
      part_ += c;
    } else {
      Keep(c);
    }
    Line(c);
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
        key_escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
        if (stack_.size() == 1) after_string_ = true;
      } else if (stack_.size() == 1 && key_.size() < 16) {
        key_ += c;
      }
      return;
    }
    switch (state_) {
      case State::kBeforeRoot:
        if (offset_ < 3 && bom_ok_ && uint8_t(c) == uint8_t("\xEF\xBB\xBF"[offset_])) return;
        bom_ok_ = false;
        if (Space(c)) return;
        if (c != '{') return Refuse();
        state_ = State::kInRoot;
        stack_.push_back('}');
        return;
      case State::kAfterRoot:
        if (!Space(c)) Refuse();
        return;
      case State::kInRoot:
        break;
    }
    if (Space(c)) return;
    const bool key_done = after_string_;
    after_string_ = false;
    if (c == '"') {
      in_string_ = true;
      if (stack_.size() == 1) {
        key_.clear();
        key_escaped_ = false;
      }
      after_colon_ = false;
      return;
    }
    if (stack_.size() == 1 && c == ':' && key_done) {
      if (key_escaped_) return Refuse();
      after_colon_ = key_ == "conferences";
      if (after_colon_) {
        if (conferences_seen_) return Refuse();
        conferences_seen_ = true;
      }
      return;
    }
    const bool opens_array = after_colon_ && c == '[';
    after_colon_ = false;
    if (c == '{' || c == '[') {
      if (stack_.size() >= kDeepest) return Refuse();
      stack_.push_back(c == '{' ? '}' : ']');
      if (opens_array) {
        array_depth_ = stack_.size();
        expect_element_ = true;
        had_element_ = false;
      }
      return;
    }
    if (c == '}' || c == ']') {
      if (stack_.empty() || stack_.back() != c) return Refuse();
      stack_.pop_back();
      if (stack_.empty()) state_ = State::kAfterRoot;
    }
  }

  void EndElement() {
    while (!part_.empty() && Space(part_.back())) part_.pop_back();
    in_element_ = false;
    element_(part_, element_line_);
  }

  void Keep(char c) {
    skeleton_ += c;
    if (skeleton_.size() > kMostPerPart) Refuse();
  }
  void Line(char c) {
    if (c != '\n') return;
    ++line_;
    if (array_depth_ > 0) ++gap_lines_;
  }
  void Refuse() { usable_ = false; }

  std::function<void(std::string_view, int)> element_;
  bool usable_ = true;
  State state_ = State::kBeforeRoot;
  size_t offset_ = 0;
  bool bom_ok_ = true;
  int line_ = 1;
  std::vector<char> stack_;  // the closing bracket of each open one
  bool in_string_ = false, escaped_ = false;
  std::string key_;  // the last string of the root object (its start)
  bool key_escaped_ = false;
  bool after_string_ = false;  // the last token of the root object was a string
  bool after_colon_ = false;   // the value of "conferences" comes next
  bool conferences_seen_ = false;
  size_t array_depth_ = 0;  // the stack's size inside the array, 0 outside
  bool expect_element_ = false, had_element_ = false, in_element_ = false;
  int element_line_ = 0;
  std::string part_;  // the entry being read
  std::string skeleton_;
  size_t gap_ = 0;
  int gap_lines_ = 0;
};

// One entry read as its own document; false when it is not sound JSON.
bool ReadJsonElement(od::parser& parser, std::string& padded, std::string_view element, int line,
                     const EntrySink& sink, std::vector<Problem>& problems) {
  padded.assign(element);
  padded.append(simdjson::SIMDJSON_PADDING, '\0');
  od::document doc;
  JsonReader reader(std::string_view(padded.data(), element.size()),
                    LineCounter(std::string_view(padded.data(), element.size()), line), sink,
                    problems);
  if (parser.iterate(padded.data(), element.size(), padded.size()).get(doc) != SUCCESS) {
    return false;
  }
  return reader.ReadElement(doc) || !reader.malformed();
}

}  // namespace

// Two readings in pieces: the first finds the layout and reads every part
// as JSON without handing anything on; the second hands the entries over
// as the whole-text reader would, the skeleton read around them. An input
// the first reading does not pass goes to whole_text.
bool ReadJsonEntries(const PieceSource& input, const EntrySink& sink,
                     std::vector<Problem>& problems, const std::function<bool()>& whole_text) {
  od::parser parser;
  std::string padded;
  std::vector<Problem> ignored;
  const EntrySink drop = [](Entry&&) {};
  bool sound = true;
  JsonLayout layout([&](std::string_view element, int line) {
    sound = sound && ReadJsonElement(parser, padded, element, line, drop, ignored);
    ignored.clear();
  });
  if (!input([&](std::string_view piece) {
        if (sound) layout.Feed(piece);
      })) {
    return false;
  }
  std::string skeleton;
  if (sound && layout.Finish()) {
    skeleton = layout.skeleton();
    skeleton.append(simdjson::SIMDJSON_PADDING, '\0');
    const std::string_view text(skeleton.data(), layout.skeleton().size());
    const size_t skip = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    od::document doc;
    JsonReader reader(text, LineCounter(text, 1, text.data() + layout.gap(), layout.gap_lines()),
                      drop, ignored);
    sound = parser.iterate(skeleton.data() + skip, text.size() - skip, skeleton.size() - skip)
                    .get(doc) == SUCCESS &&
            (reader.Read(doc) || !reader.malformed());
    ignored.clear();
  } else {
    sound = false;
  }
  if (!sound) return whole_text();

  const std::string_view text(skeleton.data(), skeleton.size() - simdjson::SIMDJSON_PADDING);
  const size_t skip = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  od::parser element_parser;
  JsonReader reader(text, LineCounter(text, 1, text.data() + layout.gap(), layout.gap_lines()),
                    sink, problems);
  bool read = true;
  reader.set_elements([&]() -> error_code {
    JsonLayout entries([&](std::string_view element, int line) {
      ReadJsonElement(element_parser, padded, element, line, sink, problems);
    });
    read = input([&](std::string_view piece) { entries.Feed(piece); });
    return SUCCESS;
  });
  od::document doc;
  if (parser.iterate(skeleton.data() + skip, text.size() - skip, skeleton.size() - skip).get(doc) !=
      SUCCESS) {
    return whole_text();  // not reached: the first reading parsed it
  }
  const size_t before = problems.size();
  if (!reader.Read(doc) || !read) return false;
  return reader.RootComplete(before);
}

bool ReadCsvEntries(std::string_view input, const EntrySink& sink, std::vector<Problem>& problems) {
  return ReadCsvEntries([&](const PieceVisitor& visit) { return visit(input), true; }, sink,
                        problems);
}

// The pieces are fed to the parser one physical line (or the part of one
// a piece holds) at a time, so that a fault is told on its line.
bool ReadCsvEntries(const PieceSource& input, const EntrySink& sink,
                    std::vector<Problem>& problems) {
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::bad_alloc();
  csv_set_space_func(&parser, NoSpace);
  CsvState st;
  st.sink = &sink;
  st.problems = &problems;
  bool ok = true;
  int newlines = 0;
  bool unended = false;   // the input so far ends inside a line
  bool after_cr = false;  // the last piece ended with a CR (an LF next ends the same line)
  std::string line;       // what was fed of the line being fed, for a fault's column
  const bool read = input([&](std::string_view piece) {
    size_t start = 0;
    while (ok && start < piece.size()) {
      // A line ends at LF, CR LF or a CR alone, as the parser ends rows; a
      // CR LF may be cut between two pieces.
      const bool lf_of_cr = after_cr && start == 0 && piece[0] == '\n';
      after_cr = false;
      const size_t nl = lf_of_cr ? 0 : piece.find_first_of("\r\n", start);
      size_t end = piece.size();
      if (nl != std::string_view::npos) {
        const bool cr_lf = piece[nl] == '\r' && nl + 1 < piece.size() && piece[nl + 1] == '\n';
        end = nl + (cr_lf ? 2 : 1);
        after_cr = piece[nl] == '\r' && end == piece.size();
      }
      const std::string_view part = piece.substr(start, end - start);
      const size_t parsed = csv_parse(&parser, part.data(), part.size(), CsvField, CsvRowEnd, &st);
      if (parsed != part.size()) {
        if (csv_error(&parser) == CSV_ENOMEM || csv_error(&parser) == CSV_ETOOBIG) {
          csv_free(&parser);
          throw std::bad_alloc();
        }
        const size_t fed = line.size();
        line.append(part);
        problems.push_back({st.line, CsvFault(line, fed + parsed)});
        ok = false;
        break;
      }
      unended = nl == std::string_view::npos;
      if (unended) {
        line.append(part);
      } else if (!lf_of_cr) {
        line.clear();
        st.line = 1 + ++newlines;
      }
      start = end;
    }
  });
  if (ok && read) {
    st.line = newlines + (unended ? 1 : 0);
    if (csv_fini(&parser, CsvField, CsvRowEnd, &st) != 0) {
      problems.push_back({st.row_line,
                          "malformed CSV: the file ends inside a quoted cell of the row that "
                          "begins on this line"});
      ok = false;
    }
  }
  csv_free(&parser);
  if (!read) return false;
  if (ok && !st.header_done) {
    problems.push_back({1, "no header row"});
    ok = false;
  }
  return ok && !st.header_bad;
}

bool ReadTextEntries(std::string_view input, int field_count, const EntrySink& sink,
                     std::vector<Problem>& problems) {
  return ReadTextEntries([&](const PieceVisitor& visit) { return visit(input), true; }, field_count,
                         sink, problems);
}

// Two readings of the input: the first counts its lines (a last line
// without its end, a block cut short are told before any entry), the
// second gives the blocks. Only one block's lines are held.
bool ReadTextEntries(const PieceSource& input, int field_count, const EntrySink& sink,
                     std::vector<Problem>& problems) {
  // One block: items 2..field_count, an empty line after 26, 28 and 30.
  struct Slot {
    int item;  // 0: an empty line
  };
  std::vector<Slot> block;
  for (int w = 2; w <= field_count; ++w) {
    block.push_back({w});
    if (w == 26 || w == 28 || w == 30) block.push_back({0});
  }
  if (block.empty()) {
    problems.push_back({1, "the form has no fields for a text form"});
    return false;
  }
  std::vector<const FieldInfo*> by_item(size_t(std::max(field_count, 31)) + 1, nullptr);
  for (const FieldInfo& f : Fields()) by_item[size_t(f.slot.text_item)] = &f;

  // An editor that saved the file as UTF-8 put a mark before it; its
  // bytes would be read as code page 437 characters of the first name.
  bool marked = false, first = true;
  size_t line_count = 0;
  bool unended = false;
  if (!input([&](std::string_view piece) {
        if (first && !piece.empty()) {
          first = false;
          marked = piece.rfind("\xEF\xBB\xBF", 0) == 0;
        }
        for (size_t at = 0; (at = piece.find('\n', at)) != std::string_view::npos; ++at) {
          ++line_count;
        }
        if (!piece.empty()) unended = piece.back() != '\n';
      })) {
    return false;
  }
  if (marked) {
    problems.push_back({1,
                        "the file begins with a UTF-8 byte order mark; the text form is written "
                        "in code page 437"});
    return false;
  }
  if (unended) {
    problems.push_back({int(line_count + 1), "the last line has no line end"});
    return false;
  }
  if (line_count % block.size() != 0) {
    problems.push_back({int(line_count - line_count % block.size()) + 1,
                        "the text form ends inside a block of " + std::to_string(block.size()) +
                            " lines" + kLineEndHint});
    return false;
  }
  bool ok = true;
  size_t line_index = 0;  // lines given so far
  std::string partial;    // a line cut by the end of a piece
  Entry entry;
  auto take_line = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t b = line_index / block.size(), k = line_index % block.size();
    const int line_no = int(line_index) + 1;
    ++line_index;
    if (k == 0) {
      entry = Entry{};
      entry.line = line_no;
      entry.has_number = true;
      entry.number = int64_t(b);
    }
    const FieldInfo* f = block[k].item == 0 ? nullptr : by_item[size_t(block[k].item)];
    if (f == nullptr) {
      if (!line.empty()) {
        problems.push_back(
            {line_no, "a line of the text form that must be empty is not" + kLineEndHint});
        ok = false;
      }
    } else {
      GivenValue v;
      v.field = f;
      v.type = GivenValue::kText;
      v.text = DecodeCp437(line);  // the text form holds code page 437
      v.line = line_no;
      entry.values.push_back(std::move(v));
    }
    if (k + 1 == block.size()) sink(std::move(entry));
  };
  if (!input([&](std::string_view piece) {
        size_t start = 0;
        for (size_t nl; (nl = piece.find('\n', start)) != std::string_view::npos; start = nl + 1) {
          if (partial.empty()) {
            take_line(piece.substr(start, nl - start));
          } else {
            partial.append(piece.substr(start, nl - start));
            take_line(partial);
            partial.clear();
          }
        }
        partial.append(piece.substr(start));
      })) {
    return false;
  }
  return ok;
}

}  // namespace kv::commands
