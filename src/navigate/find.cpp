#include "navigate/find.h"

#include <algorithm>
#include <array>
#include <new>
#include <span>
#include <vector>

#include "app/shell.h"
#include "conference/record.h"
#include "toolkit/files.h"
#include "toolkit/text.h"

namespace kv {

namespace {

// The small letter and the capital of the accented pairs of code page 437.
constexpr std::pair<uint8_t, uint8_t> kAccentPairs[] = {
    {135, 128}, {129, 154}, {130, 144}, {132, 142}, {134, 143}, {145, 146}, {148, 153}, {164, 165},
};

constexpr std::array<uint8_t, 256> MakeFoldTable() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[size_t(c)] = uint8_t(c);
  for (int c = 'a'; c <= 'z'; ++c) t[size_t(c)] = uint8_t(c - 32);
  for (const auto& [small, capital] : kAccentPairs) t[small] = capital;
  return t;
}

constexpr std::array<uint8_t, 256> kFold = MakeFoldTable();

// Each conference index of the search in its order: from + step, ... round
// the list, from itself last; stops when visit returns true.
template <typename Visit>
int32_t Round(int32_t count, int32_t from, int step, bool& wrapped, Visit visit) {
  wrapped = false;
  for (int32_t n = 1; n <= count; ++n) {
    int32_t i = from + step * n;
    const bool past = i < 0 || i >= count;
    i = ((i % count) + count) % count;
    if (visit(i)) {
      wrapped = past;
      return i;
    }
  }
  return -1;
}

}  // namespace

uint8_t FoldLetter(uint8_t c) {
  return kFold[c];
}

std::string FoldText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(kFold[uint8_t(c)]);
  return out;
}

bool ContainsFolded(std::string_view text, std::string_view folded) {
  if (folded.empty()) return true;
  if (folded.size() > text.size()) return false;
  const uint8_t first = uint8_t(folded[0]);
  const size_t last = text.size() - folded.size();
  for (size_t i = 0; i <= last; ++i) {
    if (kFold[uint8_t(text[i])] != first) continue;
    size_t j = 1;
    while (j < folded.size() && kFold[uint8_t(text[i + j])] == uint8_t(folded[j])) ++j;
    if (j == folded.size()) return true;
  }
  return false;
}

bool PlainNumber(std::string_view input, int32_t& value, std::string& digits) {
  const std::string text = TrimBoth(input);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const size_t nonzero = text.find_first_not_of('0');
  digits = nonzero == std::string::npos ? "0" : text.substr(nonzero);
  int64_t v = 0;
  for (char c : digits) v = std::min<int64_t>(v * 10 + (c - '0'), INT32_MAX);
  value = int32_t(v);
  return true;
}

std::string NoConferenceText(std::string_view number, int32_t count) {
  return "There is no conference " + std::string(number) + " (0 to " +
         std::to_string(std::max(count - 1, 0)) + ")";
}

bool NameContains(const ConferenceList& list, int32_t i, std::string_view folded) {
  return ContainsFolded(list.Entry(i).substr(ConferenceList::kNameColumn - 1, 13), folded);
}

int32_t FindName(const ConferenceList& list, int32_t from, int step, std::string_view folded,
                 bool& wrapped) {
  return Round(list.size(), from, step, wrapped,
               [&](int32_t i) { return NameContains(list, i, folded); });
}

namespace {

// The pieces of the work file a search has read, one at a time.
class PieceReader {
 public:
  explicit PieceReader(WorkFile& work) : work_(work), size_(size_t(work.record_size)) {}

  // The bytes of record i, reading the piece that holds it when needed;
  // pieces start at a multiple of the piece's record count.
  std::span<const uint8_t, kRecordSize> Record(int32_t i) {
    if (buffer_.empty()) Allocate();
    if (i < first_ || i >= first_ + held_) Read(i / per_piece_ * per_piece_);
    return std::span<const uint8_t, kRecordSize>(buffer_.data() + size_t(i - first_) * size_,
                                                 kRecordSize);
  }

 private:
  // The buffer of one piece. When memory is short, the pieces get smaller,
  // down to one record: the search goes on more slowly instead of ending
  // the session; only a record that cannot be held is out of memory.
  void Allocate() {
    for (;;) {
      try {
        buffer_.resize(size_t(std::min(per_piece_, work_.count)) * size_);
        return;
      } catch (const std::bad_alloc&) {
        if (per_piece_ == 1) throw;
        per_piece_ /= 2;
      }
    }
  }

  void Read(int32_t first) {
    const int32_t n = std::min(per_piece_, work_.count - first);
    const std::span<uint8_t> piece(buffer_.data(), size_t(n) * size_);
    NoteStage("Getting Conference Info");
    for (;;) {
      FileReadAt(work_.handle, 2 + first * int32_t(size_), piece);
      if (!ErrorFlag()) break;
      if (!ReportError(ErrorNumber(), "Getting Conference Info")) AbandonSession(work_);
    }
    first_ = first;
    held_ = n;
  }

  WorkFile& work_;
  size_t size_;
  int32_t per_piece_ = kRecordsPerPiece;
  std::vector<uint8_t> buffer_;
  int32_t first_ = 0, held_ = 0;
};

}  // namespace

int32_t FindInField(WorkFile& work, const FieldSearch& search, int32_t from, int step,
                    std::string_view folded, bool& wrapped) {
  if (work.count <= 0 || work.record_size != kRecordSize) return -1;
  const RecordField field = FieldOfForm(search.form_field);
  if (field.kind == RecordFieldKind::kNone) return -1;
  const bool text_field =
      field.kind == RecordFieldKind::kName || field.kind == RecordFieldKind::kFixedText;
  const size_t shown = size_t(std::max(search.shown_width, 0));
  const size_t text_width = std::min(size_t(field.shown), shown);
  PieceReader reader(work);
  std::string value;
  return Round(work.count, from, step, wrapped, [&](int32_t i) {
    if (i == search.current) {
      return ContainsFolded(std::string_view(search.current_value).substr(0, shown), folded);
    }
    const std::span<const uint8_t, kRecordSize> record = reader.Record(i);
    if (text_field) {
      const char* at = reinterpret_cast<const char*>(record.data() + field.offset);
      return ContainsFolded(std::string_view(at, text_width), folded);
    }
    FormValueOf(record, search.form_field, value);
    return ContainsFolded(std::string_view(value).substr(0, shown), folded);
  });
}

}  // namespace kv
