#include "script/headless_run.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "app/shell.h"
#include "platform/console.h"
#include "platform/hang_up.h"
#include "platform/process.h"
#include "script/script_console.h"

namespace kv::script {

namespace {

// The console of the running script and where its left-over line goes,
// for the exit clean-up of a run that ends through ExitProcess.
ScriptConsole* g_console = nullptr;
std::FILE* g_err = nullptr;

void ReportLeftover() {
  if (g_console == nullptr) return;
  // A failed check has said where the script stopped.
  if (platform::HangUpPending() && platform::HangUpStatus() == 4) {
    g_console = nullptr;
    return;
  }
  const std::string line = g_console->LeftoverLine();
  if (!line.empty() && g_err) std::fprintf(g_err, "%s\n", line.c_str());
  g_console = nullptr;
}

}  // namespace

bool ReadScriptFile(const std::string& path, std::string& text, std::string& error) {
  if (path == "-") {
    std::ostringstream s;
    s << std::cin.rdbuf();
    text = s.str();
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "kedravon: cannot read the key script " + path + ": " + std::strerror(errno);
    return false;
  }
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "kedravon: cannot read the key script " + path;
    return false;
  }
  return true;
}

int RunHeadless(const HeadlessRun& run) {
  ScriptConsole console(run.script_name, run.script.steps, run.dump, run.err);
  platform::Console* before = &platform::TheConsole();
  platform::SetConsole(&console);
  g_console = &console;
  g_err = run.err;
  platform::AddExitCleanup(ReportLeftover);
  int status = 1;
  try {
    status = ModuleStart(run.dos_line, run.conference_file);
  } catch (...) {
    // A test's exit handler throws ProgramExit through here.
    platform::RemoveExitCleanup(ReportLeftover);
    g_console = nullptr;
    platform::SetConsole(before);
    throw;
  }
  platform::RemoveExitCleanup(ReportLeftover);
  ReportLeftover();
  platform::SetConsole(before);
  return status;
}

}  // namespace kv::script
