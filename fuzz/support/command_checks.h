// What the targets of the commands share: the commands run as the command
// line runs them, on an in-memory tree that holds the built form
// definition, and the checks of what they write.
#ifndef KV_FUZZ_SUPPORT_COMMAND_CHECKS_H_
#define KV_FUZZ_SUPPORT_COMMAND_CHECKS_H_

#include <initializer_list>
#include <string>
#include <string_view>

namespace kv::fuzz {

// The in-memory tree of UseMemoryFiles with the built form definition at
// kFormFile; called before anything else.
void UseCommandFiles();
inline constexpr std::string_view kFormFile = "/KEDRAVON.FRM";

// One command line, run as `kedravon ARGS...` with the form definition
// above: its exit status and what it wrote to standard output and error.
struct CommandRun {
  int status = -1;
  std::string out, err;
};
CommandRun RunCommandLine(std::initializer_list<std::string_view> args);

// Puts bytes as the whole file in the tree, removes a file (when there).
void PutFile(std::string_view path, std::string_view bytes);
void RemoveFile(std::string_view path);
// The whole file, empty when there is none.
std::string FileBytes(std::string_view path);

// Every UTF-8 reader of the program takes text by the same rule.
bool ValidUtf8(std::string_view text);
// One JSON value, nothing after it, all of it valid UTF-8.
bool ValidJson(std::string_view text);

// Ends the input as a finding unless condition holds: what was checked
// and, for a finding, the run that broke it go to standard error.
void Require(bool condition, std::string_view what, const CommandRun* run = nullptr);

// The files the command targets work on, in the tree's scratch directory.
inline constexpr std::string_view kBoardFile = "/scratch/CNAMES.@@@";
inline constexpr std::string_view kOtherBoardFile = "/scratch/OTHER.@@@";
inline constexpr std::string_view kImportFile = "/scratch/IMPORT.TXT";
// The small board the imports are run on (made once).
const std::string& SampleBoard();

// An import file of the format (json, csv or text) run on the sample board
// as `kedravon import` runs it. A refused import leaves the board as it
// was; a dry run changes nothing and agrees with the import; an accepted
// import run again on its own result changes nothing and reports nothing,
// and its text form is the text export of its result; every line the
// commands write is UTF-8.
void CheckImport(std::string_view format, std::string_view input);

}  // namespace kv::fuzz

#endif  // KV_FUZZ_SUPPORT_COMMAND_CHECKS_H_
