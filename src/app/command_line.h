// The program's arguments on this platform: the host conventions (--help,
// --version, --mono, --drive X=DIR, --keys, --dump, --record, a plain
// conference file name) taken out first, the rest joined by blanks into the DOS command line.
#ifndef KV_APP_COMMAND_LINE_H_
#define KV_APP_COMMAND_LINE_H_

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv {

struct Invocation {
  enum Action { kRun, kHelp, kVersion, kError };
  Action action = kRun;
  std::string dos_line;         // the switches as the program tests them (case kept)
  std::string conference_file;  // a plain argument naming the conference file
  std::vector<std::pair<char, std::string>> drives;  // --drive letter and directory
  // --recover=ask|resume|discard: what the start does with a work file
  // holding changes of its own ("ask": the recovery window).
  std::string recover = "ask";
  // --backups=N: how many saved versions of the conference file are kept
  // (0 to 99); -1 when not given.
  int backups = -1;
  std::string error;        // kError: the one line to print
  std::string keys_file;    // --keys: the key script ("-" standard input); empty: the keyboard
  std::string dump_file;    // --dump: where @screen goes; empty: standard output
  std::string record_file;  // --record: where the session's keys are appended
};

// args are the arguments after the program name.
Invocation ParseArguments(std::span<const std::string> args);

// The --help text (ends with a new line); drive_map is the map's text.
std::string UsageText(std::string_view drive_map);
inline constexpr std::string_view kVersionLine = "KEDRAVON 1.20";

}  // namespace kv

#endif  // KV_APP_COMMAND_LINE_H_
