/*
 * Compares two record files and serves their differences as numbered lines. Open checks both
 * headers, then makes one pass that stores a span, a conference with its line count, wherever
 * records differ. Renumber turns those counts into running line numbers, by which Line finds the
 * span and builds its texts from records that ReadRecords fetches in blocks. Recount replaces one
 * conference's span after the work file was written. The spans stay sorted by conference, with the
 * trailing bytes last, and both searches rely on that.
 */
#include "review/changes_list.h"

#include <algorithm>

#include "platform/cp437.h"
#include "toolkit/files.h"

namespace kv::review {

namespace {

// BytesOf lets file bytes land directly in these structs, so padding or a changed size would shift
// every record after the first.
static_assert(sizeof(ConferenceRecord) == kRecordSize);

// Records compared in one read of each file by the counting pass.
constexpr int32_t kPieceConferences = 128;

// The records follow a 2-byte header: with records of 548 bytes, conference 3 starts at 2 + 3 *
// 548 = 1646.
int32_t RecordPosition(int32_t conference) {
  return 2 + conference * kRecordSize;
}

// The span points into the vector, which must hold at least n records and must not be resized
// while the span is in use.
std::span<uint8_t> BytesOf(std::vector<ConferenceRecord>& records, int32_t n) {
  return {reinterpret_cast<uint8_t*>(records.data()), size_t(n) * kRecordSize};
}

// The record count and the trailing bytes of an open conference file of
// `size` bytes; false with the error flag set.
bool ReadShape(int handle, int32_t size, int32_t& count, std::string& tail) {
  uint8_t header[2] = {0, 0};
  if (size < 2) {
    SetErrorNumber(62);
    return false;
  }
  FileReadAt(handle, 0, header);
  if (ErrorFlag()) return false;
  // The header is the record size, low byte first. It is checked before count is worked out, since
  // the division means nothing for another size.
  if (int16_t(uint16_t(header[0] | (header[1] << 8))) != kRecordSize) {
    SetErrorNumber(82);
    return false;
  }
  // For 1200 bytes, 1198 / 548 gives 2 records and leaves 102 trailing bytes, read from position
  // 1098.
  count = (size - 2) / kRecordSize;
  tail.assign(size_t((size - 2) % kRecordSize), '\0');
  if (tail.empty()) return true;
  FileReadAt(handle, RecordPosition(count),
             std::span<uint8_t>(reinterpret_cast<uint8_t*>(tail.data()), tail.size()));
  return !ErrorFlag();
}

}  // namespace

ChangesList::~ChangesList() {
  Close();
}

void ChangesList::Close() {
  if (handle_a_ >= 0) FileClose(handle_a_);
  if (handle_b_ >= 0) FileClose(handle_b_);
  handle_a_ = handle_b_ = -1;
}

bool ChangesList::Open(std::string_view conference_file, std::string_view work_file) {
  Close();
  conference_name_ = std::string(conference_file);
  work_name_ = std::string(work_file);
  spans_.clear();
  // Sets the totals to zero and makes the count row for an empty list. A failure further down
  // leaves them so, even when some spans were already stored.
  Renumber();
  held_ = -2;
  block_first_ = -1;
  // The error number is saved across Close and set again, so the caller gets the failure that
  // ended Open.
  auto fail = [this] {
    const int error = ErrorNumber();
    Close();
    SetErrorNumber(error);
    return false;
  };
  std::string tail_a, tail_b;
  const int32_t size_a = FileSizeOf(conference_name_);
  if (ErrorFlag()) return fail();
  handle_a_ = FileOpenForReading(conference_name_);
  if (ErrorFlag() || !ReadShape(handle_a_, size_a, count_a_, tail_a)) return fail();
  const int32_t size_b = FileSizeOf(work_name_);
  if (ErrorFlag()) return fail();
  handle_b_ = FileOpenForReading(work_name_);
  if (ErrorFlag() || !ReadShape(handle_b_, size_b, count_b_, tail_b)) return fail();
  tails_differ_ = tail_a != tail_b;

  // One pass over both files, a piece of conferences at a time.
  std::vector<ConferenceRecord> piece_a(kPieceConferences), piece_b(kPieceConferences);
  const int32_t total = std::max(count_a_, count_b_);
  for (int32_t first = 0; first < total; first += kPieceConferences) {
    const int32_t n = std::min(kPieceConferences, total - first);
    // Each file gives only the records it has. With 300 and 200 conferences the piece from 128 has
    // na 128 and nb 72, so conferences 200 to 255 are in one file only and count one line each.
    // The clamp keeps a file that ended earlier at 0.
    const int32_t na = std::clamp(count_a_ - first, 0, n), nb = std::clamp(count_b_ - first, 0, n);
    if (na > 0) FileReadAt(handle_a_, RecordPosition(first), BytesOf(piece_a, na));
    if (!ErrorFlag() && nb > 0) FileReadAt(handle_b_, RecordPosition(first), BytesOf(piece_b, nb));
    if (ErrorFlag()) return fail();
    for (int32_t k = 0; k < n; ++k) {
      const int32_t lines =
          k < na && k < nb ? commands::ChangedFieldCount(piece_a[size_t(k)], piece_b[size_t(k)])
                           : 1;
      if (lines > 0) spans_.push_back(Span{first + k, lines, 0});
    }
  }
  if (tails_differ_) spans_.push_back(Span{kTail, 1, 0});
  Renumber();
  return true;
}

// Must follow every change to spans_, since Line searches by first. Spans of 2, 3 and 1 lines
// start at 0, 2 and 5, six lines in all. The trailing bytes add a line but no conference.
void ChangesList::Renumber() {
  lines_ = 0;
  conferences_ = 0;
  for (Span& s : spans_) {
    s.first = lines_;
    lines_ += s.lines;
    if (s.conference != kTail) ++conferences_;
  }
  count_row_ = " " + commands::Plural(long(lines_), "change", "changes") + " in " +
               commands::Plural(long(conferences_), "conference", "conferences");
}

bool ChangesList::ReadRecords(int32_t conference) {
  // a_ and b_ are about to be overwritten, so the changes held for them no longer count; -2
  // matches no span.
  held_ = -2;
  if (block_first_ < 0 || conference < block_first_ ||
      conference >= block_first_ + kBlockConferences) {
    // The block of records around it, one read from each file.
    block_first_ = -1;
    // Blocks start at multiples of 32: conference 70 loads the block from 64 and is found at index
    // 6. block_first_ is set only after both reads succeeded, so a half-filled block is never
    // taken for a loaded one.
    const int32_t first = conference - conference % kBlockConferences;
    const int32_t na = std::clamp(count_a_ - first, 0, kBlockConferences);
    const int32_t nb = std::clamp(count_b_ - first, 0, kBlockConferences);
    block_a_.resize(size_t(kBlockConferences));
    block_b_.resize(size_t(kBlockConferences));
    if (na > 0) FileReadAt(handle_a_, RecordPosition(first), BytesOf(block_a_, na));
    if (!ErrorFlag() && nb > 0) FileReadAt(handle_b_, RecordPosition(first), BytesOf(block_b_, nb));
    if (ErrorFlag()) return false;
    block_first_ = first;
  }
  const size_t at = size_t(conference - block_first_);
  // A record missing from one file leaves its a_ or b_ as it was, so callers compare the
  // conference with the counts before using either.
  if (conference < count_a_) a_ = block_a_[at];
  if (conference < count_b_) b_ = block_b_[at];
  return true;
}

const Change* ChangesList::Line(int64_t k) {
  if (k < 0 || k >= lines_) return nullptr;
  // Most lines asked for are in the span of the last one or the next.
  auto in = [k](const Span& s) { return s.first <= k && k < s.first + s.lines; };
  if (hint_ >= spans_.size() || !in(spans_[hint_])) {
    if (hint_ + 1 < spans_.size() && in(spans_[hint_ + 1])) {
      ++hint_;
    } else {
      hint_ = size_t(
          std::prev(std::upper_bound(spans_.begin(), spans_.end(), k,
                                     [](int64_t line, const Span& s) { return line < s.first; })) -
          spans_.begin());
    }
  }
  const auto span = spans_.begin() + std::ptrdiff_t(hint_);
  if (span->conference != held_) {
    changes_.clear();
    if (span->conference == kTail) {
      Change c;
      c.tail = true;
      c.number = std::min(count_a_, count_b_);
      changes_.push_back(c);
    } else {
      if (!ReadRecords(span->conference)) return nullptr;
      const int32_t i = span->conference;
      commands::AppendConferenceChanges(i, i < count_a_ ? &a_ : nullptr,
                                        i < count_b_ ? &b_ : nullptr, conference_name_, work_name_,
                                        changes_);
    }
    // Set only after the changes were built, so a failed read is tried again on the next call.
    held_ = span->conference;
  }
  const size_t at = size_t(k - span->first);
  return at < changes_.size() ? &changes_[at] : nullptr;
}

// Uses the record counts taken in Open, so the work file must still have as many records as then.
// A conference beyond both counts has no lines.
bool ChangesList::Recount(int32_t conference) {
  block_first_ = -1;  // the work file holds the conference anew
  if (!ReadRecords(conference)) return false;
  const int32_t lines = conference < count_a_ && conference < count_b_
                            ? commands::ChangedFieldCount(a_, b_)
                            : (conference < std::max(count_a_, count_b_) ? 1 : 0);
  // Gives the conference's span or the place where a new one keeps the order. kTail is the largest
  // value, so the trailing bytes stay last.
  auto at = std::lower_bound(spans_.begin(), spans_.end(), conference,
                             [](const Span& s, int32_t c) { return s.conference < c; });
  const bool present = at != spans_.end() && at->conference == conference;
  if (present && lines == 0) {
    spans_.erase(at);
  } else if (present) {
    at->lines = lines;
  } else if (lines > 0) {
    spans_.insert(at, Span{conference, lines, 0});
  }
  Renumber();
  return true;
}

// Code page 437 has one byte per character, so the screen can cut and scroll the text by bytes.
std::string ChangesList::ScreenText(const Change& change) {
  return platform::Utf8ToCp437(commands::ChangeLine(change));
}

}  // namespace kv::review
