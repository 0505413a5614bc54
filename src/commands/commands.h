// The commands beside the editor: export, import, check and diff of the
// conference file from the command line. kedravon COMMAND [options] ...
#ifndef KV_COMMANDS_COMMANDS_H_
#define KV_COMMANDS_COMMANDS_H_

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace kv::commands {

// True for "export", "import", "check" and "diff".
bool IsCommandName(std::string_view arg);

// Where a command writes. Tests collect both streams in strings; the
// output itself goes through an OutputSink (output_sink.h).
struct Output {
  std::string* out = nullptr;             // standard output when null
  std::string* err = nullptr;             // standard error when null
  void Err(std::string_view line) const;  // adds the line end
};

// Runs a command: args[0] is its name, the rest its options and files.
// form_file names the form definition (empty: the one beside the
// program). Exit status 0, 1 or 2 as each command's --help says.
int RunCommand(std::span<const std::string> args, const Output& output,
               std::string_view form_file = {});

}  // namespace kv::commands

#endif  // KV_COMMANDS_COMMANDS_H_
