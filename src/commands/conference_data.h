// A whole conference file held for a command: the header word, the whole
// records and the bytes of a trailing partial record; and its values as
// the command formats write them.
#ifndef KV_COMMANDS_CONFERENCE_DATA_H_
#define KV_COMMANDS_CONFERENCE_DATA_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/field_table.h"
#include "conference/record.h"

namespace kv::commands {

struct ConferenceData {
  int16_t record_size = kRecordSize;
  std::vector<ConferenceRecord> records;
  std::string tail;  // a trailing partial record, kept as it is
};

// Reads the whole file. False with the one-line cause in *error ("53 -
// File Not Found", "not a conference file of PCBoard 14.5 (record size
// 549)").
bool ReadConferenceData(std::string_view name, ConferenceData& data, std::string* error);
// The same from the file's bytes.
bool ParseConferenceData(std::string_view bytes, ConferenceData& data, std::string* error);
// The bytes of the file.
std::string ConferenceBytes(const ConferenceData& data);

// A conference file read a piece at a time: the commands keep no more of
// it in memory than one piece (and a record asked for by its number).
class ConferenceStream {
 public:
  ConferenceStream() = default;
  ~ConferenceStream();
  ConferenceStream(const ConferenceStream&) = delete;
  ConferenceStream& operator=(const ConferenceStream&) = delete;

  // Opens the file and checks its header; false with the cause in *error,
  // as ReadConferenceData gives it.
  bool Open(std::string_view name, std::string* error);
  // The file was read but is no conference file (its header is not one).
  bool not_conference() const { return not_conference_; }
  // Next starts again from the first record.
  void Rewind() {
    next_ = piece_at_ = 0;
    piece_.clear();
  }
  int64_t count() const { return count_; }
  // The bytes of a trailing partial record.
  const std::string& tail() const { return tail_; }
  // The next record in file order (valid until the next call); nullptr at
  // the end and on a read failure (failed() then, with the cause).
  const ConferenceRecord* Next();
  // Conference index read into r; false on a read failure.
  bool ReadRecord(int64_t index, ConferenceRecord& r);
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  bool ReadPiece();

  int handle_ = -1;
  int64_t count_ = 0;
  int64_t next_ = 0;      // index of the next record Next gives
  int64_t piece_at_ = 0;  // index of the piece's first record
  std::vector<ConferenceRecord> piece_;
  std::string tail_;
  std::string error_;
  bool not_conference_ = false;
};

// A new conference: texts blank, numbers and yes/no bytes 0.
ConferenceRecord BlankRecord();

// `conference 5 "GAMES"`: the number and the name (first 13 characters,
// trimmed, as UTF-8).
std::string ConferenceTitle(int64_t number, const ConferenceRecord& record);
void AppendConferenceTitle(std::string& out, int64_t number, const ConferenceRecord& record);

// The bytes of a text slot without its trailing blanks.
std::string_view SlotText(const ConferenceRecord& record, const FieldInfo& field);
int SlotNumber(const ConferenceRecord& record, const FieldInfo& field);  // byte or word
uint8_t SlotByte(const ConferenceRecord& record, const FieldInfo& field);

// A field's value as JSON ("true", "300", "\"C:\\PCB\""), as a CSV cell
// (Y, 300, C:\PCB; not quoted), and as a diff shows it (N, 300,
// "C:\PCB": quoted, control bytes as \u00XX).
void AppendJsonValue(std::string& out, const ConferenceRecord& record, const FieldInfo& field);
void AppendCsvValue(std::string& out, const ConferenceRecord& record, const FieldInfo& field);
std::string ShownValue(const ConferenceRecord& record, const FieldInfo& field);
// UTF-8 text in quotes as the text lines show it: a quote in it as \",
// the control characters and DEL as \u00XX, backslashes as they are.
void AppendQuoted(std::string& out, std::string_view utf8);
// The same without the quotes (a path in a line): only the control
// characters and DEL as \u00XX, so that the line stays one line.
void AppendBare(std::string& out, std::string_view utf8);
// The two above as strings, for messages.
std::string QuotedText(std::string_view utf8);
std::string BareText(std::string_view utf8);
// A JSON string of UTF-8 text, the control characters and DEL escaped.
void AppendJsonString(std::string& out, std::string_view utf8);

}  // namespace kv::commands

#endif  // KV_COMMANDS_CONFERENCE_DATA_H_
