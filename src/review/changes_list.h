// The pending changes between the conference file (the old values) and the
// work file (the new ones), one line per change as the diff command prints
// them: a changed field, a conference in one file only, differing trailing
// bytes. The lines are counted in one pass over both files and made from
// their conference's two records only when they are asked for, so the list
// holds no more than a count per changed conference, whatever its length.
#ifndef KV_REVIEW_CHANGES_LIST_H_
#define KV_REVIEW_CHANGES_LIST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_internal.h"
#include "conference/record.h"

namespace kv::review {

using commands::Change;

class ChangesList {
 public:
  ChangesList() = default;
  ~ChangesList();
  ChangesList(const ChangesList&) = delete;
  ChangesList& operator=(const ChangesList&) = delete;

  // Opens both files for reading and counts their changes. False with the
  // error flag set when a file cannot be opened or read (a header that is
  // not 548 gives 82); nothing is left open then.
  bool Open(std::string_view conference_file, std::string_view work_file);
  void Close();

  int64_t size() const { return lines_; }
  int32_t conferences() const { return conferences_; }
  // "3 changes in 2 conferences", "1 change in 1 conference".
  std::string_view Summary() const { return std::string_view(count_row_).substr(1); }
  // The same from column 2: the screen's count row.
  const std::string& CountRow() const { return count_row_; }

  // Line k (0-based, below size()); valid until the next Line or Recount.
  // nullptr with the error flag set when a read failed, and without it when
  // a file no longer holds what was counted.
  const Change* Line(int64_t k);
  // After conference i was written anew in the work file: its lines are
  // counted again. False with the error flag set when a read failed.
  bool Recount(int32_t conference);

  // A line as the screen shows it: its text in code page 437.
  static std::string ScreenText(const Change& change);

 private:
  // The lines of one conference (of the trailing bytes: kTail), in file
  // order.
  struct Span {
    int32_t conference;
    int32_t lines;
    int64_t first;
  };
  static constexpr int32_t kTail = INT32_MAX;

  bool ReadRecords(int32_t conference);
  void Renumber();

  std::string conference_name_, work_name_;
  int handle_a_ = -1, handle_b_ = -1;
  int32_t count_a_ = 0, count_b_ = 0;
  bool tails_differ_ = false;
  std::vector<Span> spans_;
  int64_t lines_ = 0;
  int32_t conferences_ = 0;
  std::string count_row_;

  // Records are read a block of conferences at a time from each file.
  static constexpr int32_t kBlockConferences = 32;
  int32_t block_first_ = -1;  // the block's first conference; -1: none
  std::vector<ConferenceRecord> block_a_, block_b_;
  size_t hint_ = 0;  // the span of the line asked for last

  // The conference whose records and changes are held.
  int32_t held_ = -2;
  ConferenceRecord a_, b_;
  std::vector<Change> changes_;
};

}  // namespace kv::review

#endif  // KV_REVIEW_CHANGES_LIST_H_
