// Where a command's output goes: standard output or the -o file. Every
// write, the last flush and the close are checked; a failure is one line
// naming the output and the reason, and the command ends with status 2.
//
// An -o file that is missing or a regular file (for a link, the file it
// names) is written under a hidden name beside it and renamed into place
// only when it is whole, keeping an old file's mode and owner, so a failure
// never cuts or empties what was there; a device or a FIFO is written
// directly. An output that is one of the command's conference files, their
// work files, kept copies (Tnn) or saved versions (Bnn), or another of its
// inputs, is refused before anything is written; files are told apart by
// device and inode, so links and other names of them are refused too. So is
// an existing file that begins as a conference file (another board's).
#ifndef KV_COMMANDS_OUTPUT_SINK_H_
#define KV_COMMANDS_OUTPUT_SINK_H_

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"

namespace kv::commands {

// The files an output must not be.
struct Guarded {
  std::vector<std::string> conference_files;  // with their work files, Tnn and Bnn
  std::vector<std::string> inputs;            // other files the command reads
};

// What the file st describes is among the guarded files ("the conference
// file CNAMES.@@@", "the work file of CNAMES.@@@", "a kept copy of ...",
// "a saved version of ...", "the input board.json"), or empty. name is a
// path it was found by ("/proc/self/fd/1" for standard output), or empty.
std::string GuardedAs(const struct stat& st, const Guarded& guarded, std::string_view name = {});
// The same for a name that is not there yet: one a run would make beside
// a guarded conference file (its work file, a Tnn or a Bnn), or the
// conference file itself.
std::string GuardedNameAs(std::string_view name, const Guarded& guarded);

class OutputSink {
 public:
  // file: the -o name; empty for standard output (or output.out in tests).
  explicit OutputSink(const Output& output, std::string file = {});
  // An output that was not finished is given up: its new file removed.
  ~OutputSink();
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  // Refuses a guarded output and opens the output; false once the refusal
  // or the failure is said.
  bool Open(const Guarded& guarded);
  // Buffered; nothing more is written after a failure.
  void Write(std::string_view text);
  // Writes the rest, flushes and closes (an -o file is put in place).
  // False once the failure is said.
  bool Finish();

  bool failed() const { return failed_; }
  // "standard output" or the -o name.
  const std::string& name() const { return name_; }

 private:
  // True once the refusal of a guarded output (as: what it is) is said.
  bool Refused(std::string_view as);
  // New files that runs which have ended left beside the -o file.
  void RemoveCopiesOfEndedRuns();
  void Put(std::string_view text);
  void Flush();
  void Fail(int error_number);
  void Fail(std::string_view cause);

  const Output& output_;
  std::string file_;
  std::string name_;
  std::string buffer_;
  int handle_ = -1;         // 1 for standard output
  bool replacing_ = false;  // handle_ is a new file beside file_
  bool failed_ = false;
};

}  // namespace kv::commands

#endif  // KV_COMMANDS_OUTPUT_SINK_H_
