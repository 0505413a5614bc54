// The readers of the three import formats: JSON through nlohmann-json's
// event parser, CSV through libcsv, the text form by its fixed blocks.
#include <csv.h>

#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>

#include "commands/cp437_text.h"
#include "commands/import_entries.h"

namespace kv::commands {

namespace {

// --- JSON ------------------------------------------------------------------

// An input iterator over the text that leaves its place where the reader
// can see it, so that an entry knows the line it starts on.
struct TrackedChar {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;
  const char* p = nullptr;
  const char** where = nullptr;
  reference operator*() const { return *p; }
  TrackedChar& operator++() {
    *where = ++p;
    return *this;
  }
  TrackedChar operator++(int) {
    TrackedChar old = *this;
    ++*this;
    return old;
  }
  bool operator==(const TrackedChar& o) const { return p == o.p; }
  bool operator!=(const TrackedChar& o) const { return p != o.p; }
};

class JsonReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  JsonReader(std::string_view input, const EntrySink& sink, std::vector<Problem>& problems)
      : begin_(input.data()),
        counted_(input.data()),
        place_(input.data()),
        sink_(sink),
        problems_(problems) {}

  const char** place() { return &place_; }
  bool saw_conferences() const { return saw_conferences_; }
  bool saw_format() const { return saw_format_; }
  bool failed() const { return failed_; }

  bool null() override { return Value(GivenValue::kOther, "null"); }
  bool boolean(bool b) override {
    GivenValue v;
    v.type = GivenValue::kBool;
    v.b = b;
    return Put(std::move(v));
  }
  bool number_integer(number_integer_t n) override {
    GivenValue v;
    v.type = GivenValue::kInt;
    v.i = n;
    return Put(std::move(v));
  }
  bool number_unsigned(number_unsigned_t n) override {
    if (n > uint64_t(INT64_MAX)) return Value(GivenValue::kOther, std::to_string(n));
    return number_integer(int64_t(n));
  }
  bool number_float(number_float_t, const string_t& s) override {
    return Value(GivenValue::kOther, s);
  }
  bool string(string_t& s) override {
    GivenValue v;
    v.type = GivenValue::kText;
    v.text = std::move(s);
    return Put(std::move(v));
  }
  bool binary(binary_t&) override { return Value(GivenValue::kOther, "binary"); }

  bool start_object(std::size_t) override {
    ++depth_;
    if (depth_ == 1 && level_ == kStart) {
      level_ = kTop;
    } else if (level_ == kConferences && depth_ == 3) {
      level_ = kEntry;
      entry_ = Entry{};
      entry_.values.reserve(Fields().size());
      entry_.line = Line();
      key_is_number_ = false;
      key_field_ = nullptr;
    } else {
      Nested("an object");
    }
    return true;
  }
  bool end_object() override {
    if (level_ == kEntry && depth_ == 3) {
      level_ = kConferences;
      sink_(std::move(entry_));
    } else if (level_ == kTop && depth_ == 1) {
      level_ = kDone;
    }
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    if (level_ == kTop && depth_ == 2 && key_ == "conferences") {
      level_ = kConferences;
      saw_conferences_ = true;
    } else {
      Nested("an array");
    }
    return true;
  }
  bool end_array() override {
    if (level_ == kConferences && depth_ == 2) level_ = kTop;
    --depth_;
    return true;
  }
  bool key(string_t& k) override {
    key_line_ = Line();
    if (level_ == kEntry && depth_ == 3) {
      // An entry's key names its field once, for the value that follows.
      key_is_number_ = k == kNumberKey;
      key_field_ = key_is_number_ ? nullptr : FieldByKey(k);
      if (!key_is_number_ && key_field_ == nullptr)
        problems_.push_back({key_line_, "unknown field \"" + k + "\""});
    } else if (depth_ < 3) {
      key_.swap(k);
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    Line();
    std::string what = ex.what();
    // "[json.exception.parse_error.101] parse error at line 3, column 4: ..."
    const size_t colon = what.find(": ");
    problems_.push_back(
        {line_, "malformed JSON: " + (colon == std::string::npos ? what : what.substr(colon + 2))});
    failed_ = true;
    return false;
  }

 private:
  enum Level { kStart, kTop, kConferences, kEntry, kDone };

  int Line() {
    while (const void* nl = std::memchr(counted_, '\n', size_t(place_ - counted_))) {
      ++line_;
      counted_ = static_cast<const char*>(nl) + 1;
    }
    counted_ = place_;
    return line_;
  }

  void Nested(const char* what) {
    if (level_ == kStart) {
      level_ = kDone;
      problems_.push_back({Line(), "not a conference export: the file is not a JSON object"});
      return;
    }
    // An object or array where a value should be: noted once, its contents
    // skipped by depth.
    if (level_ == kEntry && depth_ == 4) {
      GivenValue v;
      v.type = GivenValue::kOther;
      v.text = what;
      PutEntryValue(std::move(v));
    } else if (level_ == kConferences && depth_ == 3) {
      problems_.push_back(
          {Line(), std::string("a conference entry must be an object, not ") + what});
    }
  }

  bool Value(GivenValue::Type type, std::string text) {
    GivenValue v;
    v.type = type;
    v.text = std::move(text);
    return Put(std::move(v));
  }

  bool Put(GivenValue&& v) {
    if (level_ == kEntry && depth_ == 3) {
      PutEntryValue(std::move(v));
    } else if (level_ == kTop && depth_ == 1) {
      TopValue(v);
    } else if (level_ == kConferences && depth_ == 2) {
      problems_.push_back({Line(), "a conference entry must be an object"});
    } else if (level_ == kStart) {
      level_ = kDone;
      problems_.push_back({Line(), "not a conference export: the file is not a JSON object"});
    }
    return true;
  }

  void PutEntryValue(GivenValue&& v) {
    if (key_is_number_) {
      if (v.type == GivenValue::kInt) {
        entry_.has_number = true;
        entry_.number = v.i;
      } else {
        problems_.push_back({entry_.line, "number: a conference number is needed"});
        entry_.has_number = true;
        entry_.number = -1;
      }
      return;
    }
    v.field = key_field_;
    v.line = key_line_;
    if (v.field != nullptr) entry_.values.push_back(std::move(v));
  }

  void TopValue(const GivenValue& v) {
    if (key_ == "format") {
      saw_format_ = true;
      if (v.type != GivenValue::kText || v.text != "kedravon-conferences")
        problems_.push_back({Line(), "format: not \"kedravon-conferences\""});
    } else if (key_ == "version") {
      if (v.type != GivenValue::kInt || v.i != 1)
        problems_.push_back({Line(), "version: only version 1 is known"});
    } else if (key_ == "record_size") {
      if (v.type != GivenValue::kInt || v.i != 548)
        problems_.push_back({Line(), "record_size: only 548 is known"});
    }
  }

  const char* begin_;
  const char* counted_;
  const char* place_;
  int line_ = 1;
  const EntrySink& sink_;
  std::vector<Problem>& problems_;
  Level level_ = kStart;
  int depth_ = 0;
  std::string key_;  // the last key above the entries
  int key_line_ = 0;
  bool key_is_number_ = false;            // the entry's last key is "number"
  const FieldInfo* key_field_ = nullptr;  // or names this field
  Entry entry_;
  bool saw_conferences_ = false;
  bool saw_format_ = false;
  bool failed_ = false;
};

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
        if (st->number_column >= 0)
          st->problems->push_back({line, "column \"number\" given twice"});
        st->number_column = int(i);
      } else if (f == nullptr) {
        st->problems->push_back({line, "unknown column \"" + key + "\""});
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
      if (!digits) st->problems->push_back({line, "number: not a conference number (" + c + ")"});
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

// --- Text form -------------------------------------------------------------

std::vector<std::string_view> Lines(std::string_view input, bool& unended) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < input.size()) {
    size_t nl = input.find('\n', start);
    if (nl == std::string_view::npos) {
      unended = true;
      lines.push_back(input.substr(start));
      break;
    }
    size_t end = nl;
    if (end > start && input[end - 1] == '\r') --end;
    lines.push_back(input.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

}  // namespace

bool ReadJsonEntries(std::string_view input, const EntrySink& sink,
                     std::vector<Problem>& problems) {
  JsonReader reader(input, sink, problems);
  TrackedChar first{input.data(), reader.place()};
  TrackedChar last{input.data() + input.size(), reader.place()};
  const size_t before = problems.size();
  nlohmann::json::sax_parse(first, last, &reader);
  if (reader.failed()) return false;
  if (!reader.saw_format() && problems.size() == before) {
    problems.push_back({1, "not a conference export: no \"format\": \"kedravon-conferences\""});
    return false;
  }
  if (!reader.saw_conferences()) {
    problems.push_back({1, "no \"conferences\" array"});
    return false;
  }
  return true;
}

bool ReadCsvEntries(std::string_view input, const EntrySink& sink, std::vector<Problem>& problems) {
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
    problems.push_back({1, "out of memory"});
    return false;
  }
  csv_set_space_func(&parser, NoSpace);
  CsvState st;
  st.sink = &sink;
  st.problems = &problems;
  bool ok = true;
  size_t start = 0;
  while (start < input.size()) {
    size_t nl = input.find('\n', start);
    size_t end = nl == std::string_view::npos ? input.size() : nl + 1;
    if (csv_parse(&parser, input.data() + start, end - start, CsvField, CsvRowEnd, &st) !=
        end - start) {
      problems.push_back(
          {st.line, std::string("malformed CSV: ") + csv_strerror(csv_error(&parser))});
      ok = false;
      break;
    }
    start = end;
    ++st.line;
  }
  if (ok) {
    --st.line;
    if (csv_fini(&parser, CsvField, CsvRowEnd, &st) != 0) {
      problems.push_back(
          {st.row_line, std::string("malformed CSV: ") + csv_strerror(csv_error(&parser))});
      ok = false;
    }
  }
  csv_free(&parser);
  if (ok && !st.header_done) {
    problems.push_back({1, "no header row"});
    ok = false;
  }
  return ok && !st.header_bad;
}

bool ReadTextEntries(std::string_view input, int field_count, const EntrySink& sink,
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

  bool unended = false;
  const std::vector<std::string_view> lines = Lines(input, unended);
  if (unended) {
    problems.push_back({int(lines.size()), "the last line has no line end"});
    return false;
  }
  if (lines.size() % block.size() != 0) {
    problems.push_back(
        {int(lines.size() - lines.size() % block.size()) + 1,
         "the text form ends inside a block of " + std::to_string(block.size()) + " lines"});
    return false;
  }
  bool ok = true;
  for (size_t b = 0; b * block.size() < lines.size(); ++b) {
    Entry entry;
    entry.line = int(b * block.size()) + 1;
    entry.has_number = true;
    entry.number = int64_t(b);
    for (size_t k = 0; k < block.size(); ++k) {
      const std::string_view line = lines[b * block.size() + k];
      const int line_no = int(b * block.size() + k) + 1;
      const FieldInfo* f = block[k].item == 0 ? nullptr : by_item[size_t(block[k].item)];
      if (f == nullptr) {
        if (!line.empty()) {
          problems.push_back({line_no, "a line of the text form that must be empty is not"});
          ok = false;
        }
        continue;
      }
      GivenValue v;
      v.field = f;
      v.type = GivenValue::kText;
      v.text = DecodeCp437(line);  // the text form holds code page 437
      entry.values.push_back(std::move(v));
    }
    sink(std::move(entry));
  }
  return ok;
}

}  // namespace kv::commands
