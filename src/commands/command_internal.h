// Pieces shared by the command units.
#ifndef KV_COMMANDS_COMMAND_INTERNAL_H_
#define KV_COMMANDS_COMMAND_INTERNAL_H_

#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/conference_data.h"

namespace kv::commands {

struct Options {
  std::string format = "json";
  std::string output_file;
  bool dry_run = false;
  bool create = false;
  bool json = false;
  std::vector<std::string> files;
  std::string form_file;
};

inline constexpr std::string_view kDefaultConferenceFile = "CNAMES.@@@";

// What the text form cannot carry: a text with a line end in it.
inline constexpr std::string_view kLineEndCause =
    "holds a line end (CR or LF), which the text form cannot carry";

// The export formats of a whole file.
std::string ExportJson(const ConferenceData& data);
std::string ExportCsv(const ConferenceData& data);
std::string ExportText(const ConferenceData& data, int field_count);

int ExportCommand(const Options& o, const Output& out);
int ImportCommand(const Options& o, const Output& out);
int CheckCommand(const Options& o, const Output& out);
int DiffCommand(const Options& o, const Output& out);

// "kedravon: NAME: cause"; for kIsDirectory "kedravon: NAME is a directory".
inline constexpr std::string_view kIsDirectory = "is a directory";
std::string Failure(std::string_view name, std::string_view cause);
// The whole of a file, or false with the cause; spare: zeroed room kept
// after its bytes (the string's capacity).
bool ReadWholeFile(std::string_view name, std::string& bytes, std::string* cause, size_t spare = 0);
// The conference file NAME read into data, or false once its failure is
// written to the error output.
bool ReadConferenceOrReport(const std::string& name, ConferenceData& data, const Output& output);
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
// One line per change, or a JSON array.
std::string ChangeLines(const std::vector<Change>& changes);
std::string ChangeJson(const std::vector<Change>& changes);

}  // namespace kv::commands

#endif  // KV_COMMANDS_COMMAND_INTERNAL_H_
