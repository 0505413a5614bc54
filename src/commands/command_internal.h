// Pieces shared by the command units.
#ifndef KV_COMMANDS_COMMAND_INTERNAL_H_
#define KV_COMMANDS_COMMAND_INTERNAL_H_

#include <functional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/conference_data.h"
#include "recovery/recovery.h"

namespace kv::commands {

struct Options {
  std::string format = "json";
  std::string output_file;
  bool dry_run = false;
  bool create = false;
  bool json = false;
  int backups = -1;  // --backups: versions kept; -1 when not given
  std::vector<std::string> files;
  std::string form_file;
};

inline constexpr std::string_view kDefaultConferenceFile = "CNAMES.@@@";

// What the text form cannot carry: a text with a line end in it.
inline constexpr std::string_view kLineEndCause =
    "holds a line end (CR or LF), which the text form cannot carry";
// The first bytes of a file some editor marked as UTF-8.
inline constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
inline constexpr std::string_view kMarkCause =
    "begins with the bytes of a UTF-8 byte order mark, which the text form cannot carry as its "
    "first line";

int ExportCommand(const Options& o, const Output& out);
int ImportCommand(const Options& o, const Output& out);
int CheckCommand(const Options& o, const Output& out);
int DiffCommand(const Options& o, const Output& out);

int HistoryCommand(const Options& o, const Output& out);  // in history/
int RestoreCommand(const Options& o, const Output& out);  // in history/

// How a replace of the conference file ended beyond its status.
struct ReplaceOutcome {
  bool refused = false;   // a running session's lock, or a work file holding work
  bool replaced = false;  // the new conference file is in place
  std::string kept;       // the version kept of the file replaced, if any
};
// Writes the bytes of a new conference file, a piece at a time, to the
// visitor; false when they could not all be had, with the cause.
using ConferenceWriter =
    std::function<bool(const std::function<void(std::string_view)>& visit, std::string* cause)>;
// Puts the bytes write gives in place of the conference file as a save
// does: under the session's lock, keeping the version replaced, through a
// new file beside it, then the text form of field_count fields per block,
// read back from the new file. read_as is the conference file's stamp
// when it was read: a run that changed it meanwhile refuses the replace.
// write is called once the lock is held. Status 0, or 1 with the lines
// said.
int ReplaceConferenceFile(const std::string& conference, const FileStamp& read_as,
                          const ConferenceWriter& write, int field_count, const Output& output,
                          ReplaceOutcome* outcome = nullptr);

// "kedravon: NAME: cause"; for kIsDirectory "kedravon: NAME is a directory",
// and so for kNotRegularFile.
inline constexpr std::string_view kIsDirectory = "is a directory";
inline constexpr std::string_view kNotRegularFile = "is not a regular file";
// An input that is a FIFO no program writes to.
inline constexpr std::string_view kNoWriter =
    "is a FIFO or pipe with nothing writing to it; nothing was read";
// The name stands for something that is neither a file nor a directory (a
// FIFO, a device): never what a conference file replaced can be.
bool IsOtherThanFile(std::string_view name);
std::string Failure(std::string_view name, std::string_view cause);
// The whole of a file, or false with the cause; spare: zeroed room kept
// after its bytes (the string's capacity).
// The name stands for a directory (through links and the drive map).
bool IsDirectory(std::string_view name);
bool ReadWholeFile(std::string_view name, std::string& bytes, std::string* cause, size_t spare = 0);
// The file opened for reading with its size: its handle, or -1 with the
// cause as ReadWholeFile gives it (a directory named as such). A pipe, FIFO
// or device is read to its end first, into a scratch file whose handle is
// given; a FIFO nothing writes to is not waited for (kNoWriter).
int OpenInput(std::string_view name, int32_t& size, std::string* cause);
// A file read in pieces of kCommandPiece bytes, as often as asked.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  // False with the cause, as ReadWholeFile gives it.
  bool Open(std::string_view name, std::string* cause);
  // Each piece of the file in order; false on a read failure (error()).
  bool ForEachPiece(const std::function<void(std::string_view)>& visit);
  // The whole file, as ReadWholeFile gives it; false on a read failure.
  bool ReadWhole(std::string& bytes, size_t spare);
  const std::string& error() const { return error_; }

 private:
  int handle_ = -1;
  int32_t size_ = 0;
  std::string piece_;
  std::string error_;
};
// The conference file NAME read into data, or false once its failure is
// written to the error output.
bool ReadConferenceOrReport(const std::string& name, ConferenceData& data, const Output& output);
// The host path of the file a name stands for when the name is a symbolic
// link (through every link); empty for any other name, or a link that
// names nothing.
std::string LinkTarget(std::string_view name);
// The file a conference file name stands for: the file a symbolic link
// names (its lock, work file, versions and text form are the ones beside
// that file), else the name itself.
std::string ConferenceFileOf(const std::string& conference);
// True, with the line said (86), when conference is a symbolic link and a
// session started through the link holds the work file beside the link.
bool HeldThroughLinkOrReport(const std::string& conference, const Output& output);
// The name is a symbolic link to nothing: a new file put in its place
// would replace the link, so none is.
bool IsBrokenLink(std::string_view name);
inline constexpr std::string_view kBrokenLink =
    "is a symbolic link to a file that is not there; it is not replaced";
// The same for a conference file read as a stream.
bool OpenConferenceOrReport(const std::string& name, ConferenceStream& stream,
                            const Output& output);
// A read failure of the stream said (true when there was none).
bool StreamReadOrReport(const std::string& name, const ConferenceStream& stream,
                        const Output& output);
// Output is handed to the sink in pieces of about this size.
inline constexpr size_t kCommandPiece = size_t(64) << 10;
// A host path or a DOS name as the toolkit takes it, for messages.
std::string Plural(long n, std::string_view one, std::string_view many);

// One difference between two versions of the conferences.
struct Change {
  int64_t number = 0;
  std::string title;                    // conference 3 "ADULT"
  const FieldInfo* field = nullptr;     // null: the conference is in one only
  const ConferenceRecord* a = nullptr;  // the records compared (field changes)
  const ConferenceRecord* b = nullptr;
  std::string only;   // field null: where it is
  bool tail = false;  // the trailing partial records differ
};
std::vector<Change> Differences(const ConferenceData& a, const ConferenceData& b,
                                std::string_view only_a, std::string_view only_b);
// The changes of conference `number` alone, appended to changes: a or b
// null when it is in one file only (named by only_a or only_b; "added"
// shows its fields against a blank record). The records must outlive them.
void AppendConferenceChanges(int64_t number, const ConferenceRecord* a, const ConferenceRecord* b,
                             std::string_view only_a, std::string_view only_b,
                             std::vector<Change>& changes);
// How many field lines two records of one conference give.
int ChangedFieldCount(const ConferenceRecord& a, const ConferenceRecord& b);
// One change as its line, without the line end
// (`conference 3 "ADULT": echo_mail: N -> Y`).
std::string ChangeLine(const Change& change);
// One line per change.
std::string ChangeLines(const std::vector<Change>& changes);
class OutputSink;
// Changes written as they come, one line each or as a JSON array, to the
// sink in pieces.
class ChangeWriter {
 public:
  ChangeWriter(bool json, OutputSink& sink) : json_(json), sink_(sink) {
    if (json_) piece_ = "[";
  }
  void Add(const Change& c);
  // The rest written (and the array closed).
  void Finish();
  size_t count() const { return count_; }

  // The changes of the conference being written (room kept between them).
  std::vector<Change> conference_;

 private:
  bool json_;
  OutputSink& sink_;
  std::string piece_;
  size_t count_ = 0;
};
// Two conference files read side by side from where their streams are:
// visit gets each conference number with its record in a and in b (null
// past the end of one) and says whether to go on. False on a read failure
// of either (the stream tells it).
using PairVisitor =
    std::function<bool(int64_t number, const ConferenceRecord* a, const ConferenceRecord* b)>;
bool ForEachConferencePair(ConferenceStream& a, ConferenceStream& b, const PairVisitor& visit);
// The bytes of a conference file a piece at a time, to visit: the header,
// count conferences and the trailing partial record of file (null: none).
// Each record is file's unless replace fills r with its own (returning
// true with from set to &r; false with the cause when it cannot): those
// past the end of file must be replace's. False on a read failure, with
// the cause.
using RecordReplacer = std::function<bool(int64_t number, const ConferenceRecord*& from,
                                          ConferenceRecord& r, std::string* cause)>;
bool ConferencePieces(ConferenceStream* file, int64_t count, const RecordReplacer& replace,
                      const std::function<void(std::string_view)>& visit, std::string* cause);
// The difference of the trailing partial records, if any, written.
void TailChange(const ConferenceStream& a, const ConferenceStream& b, ChangeWriter& writer);
// The changes of one conference (a or b null: it is only in the other; an
// "added" one is shown against a blank record). The tails are the caller's.
void ConferenceChanges(int64_t number, const ConferenceRecord* a, const ConferenceRecord* b,
                       std::string_view only_a, std::string_view only_b, ChangeWriter& writer);

}  // namespace kv::commands

#endif  // KV_COMMANDS_COMMAND_INTERNAL_H_
