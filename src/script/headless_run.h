// The whole program run from a key script on the script console: no
// terminal is touched. The script is read and parsed before anything else
// happens, so a script that does not parse changes nothing.
#ifndef KV_SCRIPT_HEADLESS_RUN_H_
#define KV_SCRIPT_HEADLESS_RUN_H_

#include <cstdio>
#include <string>

#include "script/key_script.h"

namespace kv::script {

// The script file's text ("-": standard input); false with a message.
bool ReadScriptFile(const std::string& path, std::string& text, std::string& error);

struct HeadlessRun {
  std::string script_name;  // as messages name it
  ParsedScript script;      // parsed without fault
  std::string dos_line;     // the run's DOS command line
  std::string conference_file;
  std::FILE* dump = stdout;  // @screen snapshots
  std::FILE* err = stderr;   // failed checks' screens, the left-over line
};

// Runs the program; gives its status (0 to the end, 1 ended early). A
// script that ran out or a failed check ends the process through the
// hang-up path (status 3 or 4).
int RunHeadless(const HeadlessRun& run);

}  // namespace kv::script

#endif  // KV_SCRIPT_HEADLESS_RUN_H_
