// The work file and the conference list built from it while loading.
#ifndef KV_CONFERENCE_WORK_FILE_H_
#define KV_CONFERENCE_WORK_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "app/colour_set.h"

namespace kv {

// One 32-character entry per conference: tag mark (code 251) in column 3,
// the number right-aligned in columns 6-10, the first 13 characters of the
// name in columns 16-28. The entries lie one after the other in one block,
// ready for the pick list.
class ConferenceList {
 public:
  static constexpr int kEntryWidth = 32;
  static constexpr int kTagColumn = 3;
  static constexpr int kNameColumn = 16;
  static constexpr char kTagMark = char(251);

  void Clear() {
    block_.clear();
    block_.shrink_to_fit();
  }
  void Reserve(int32_t count) { block_.reserve(size_t(count) * kEntryWidth); }
  void Append(std::string_view entry);  // padded or cut to 32
  // A new entry of 32 spaces, to be filled in place.
  char* AppendBlank() {
    block_.append(size_t(kEntryWidth), ' ');
    return block_.data() + block_.size() - kEntryWidth;
  }
  int32_t size() const { return int32_t(block_.size() / kEntryWidth); }
  std::string_view Entry(int32_t i) const {
    return std::string_view(block_).substr(size_t(i) * kEntryWidth, kEntryWidth);
  }
  bool Tagged(int32_t i) const {
    return block_[size_t(i) * kEntryWidth + kTagColumn - 1] == kTagMark;
  }
  void SetTag(int32_t i, bool on) {
    block_[size_t(i) * kEntryWidth + kTagColumn - 1] = on ? kTagMark : ' ';
  }
  // Columns 16-28 := the first 13 characters of name, padded with spaces.
  void SetName(int32_t i, std::string_view name);
  const std::string& block() const { return block_; }

 private:
  std::string block_;
};

// What loading leaves for the editor: the open work file and the list.
struct WorkFile {
  std::string path;
  int handle = -1;
  int16_t record_size = 0;
  int32_t count = 0;
  int32_t max_conferences = 0;
  std::string max_text;  // MaxConferences formatted with "######"
  ConferenceList list;
};

// Loading: open, header, version check, limit, list with its progress
// window. Returns only when loading is done; fatal paths end the program.
void LoadConferences(std::string_view work_file, WorkFile& work);

// Closes the work file, deletes it when it holds no work (else keeps it and
// names it in a farewell line), releases the list, ends the program.
[[noreturn]] void AbandonSession(WorkFile& work);

// The session after loading (editor); declared here so that the whole
// operation reads in one place.
void EditConferences(std::string_view work_file, ColourSet& colours);

// The text form's name beside the conference file: its path without the
// last four characters. Empty, with the reason in *why, when no name can
// be formed that is not the conference file itself or another conference
// file (CNAMES.@@@.BAK would have CNAMES.@@@ as its text form).
std::string TextFilePath(std::string_view conference_file, std::string* why);
// The file a name stands for begins with a conference file's header word
// (its record size, low byte first): a conference file (of another board,
// or a copy of one), which neither a text form nor a command's output
// replaces.
bool BeginsAsConferenceFile(std::string_view name);

// After a replace that could not keep the old owner: the line that says
// the file now belongs to the operator.
std::string OwnerLostLine(std::string_view file);
// The hard links of the file a name stands for (through a symbolic link,
// of the file it names); 0 when there is none.
long HardLinksOf(std::string_view name);
// After the file of links hard links was replaced by a new one: the line
// that says the others still hold what it held (held: the old conferences
// of a conference file; empty for none).
std::string OtherHardLinksLine(std::string_view file, long links,
                               std::string_view held = "the old conferences");

// The save step after the editor returns.
void SaveChanges(std::string_view work_file, std::string_view conference_file, ColourSet& colours);

// The last step of saving on its own: the text form at text_path rebuilt
// from the conference file, a block of field_count fields per record, with
// its progress line; a failed step asks, and N ends the program (a failed
// write counts the fields of the companion form file again).
void RebuildTextForm(std::string_view conference_file, const std::string& text_path,
                     int field_count);

}  // namespace kv

#endif  // KV_CONFERENCE_WORK_FILE_H_
