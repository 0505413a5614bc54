// The kedravon executable: the host's options first, then the terminal
// console, then the run on the DOS-style command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/shell.h"
#include "commands/commands.h"
#include "platform/console.h"
#include "platform/hang_up.h"
#include "platform/host_fs.h"
#include "platform/process.h"
#include "platform/terminal_console.h"
#include "script/headless_run.h"
#include "script/key_recorder.h"

namespace {

// Runs after the terminal is given back (cleanups run latest first, and the
// terminal console registers its own after this one).
void PrintFarewell() {
  for (const std::string& line : kv::TakeFarewellLines())
    std::fprintf(stderr, "%s\n", line.c_str());
  // Why a session that lost its operator ended, once, after the farewell.
  static bool hang_up_said = false;
  if (!hang_up_said && !kv::platform::HangUpLine().empty()) {
    hang_up_said = true;
    std::fprintf(stderr, "%s\n", kv::platform::HangUpLine().c_str());
  }
}

// --keys: the whole run from the key script, on the script console.
int RunFromScript(const kv::Invocation& inv) {
  std::string text, error;
  if (!kv::script::ReadScriptFile(inv.keys_file, text, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  kv::script::HeadlessRun run;
  run.script_name = inv.keys_file;
  run.script = kv::script::ParseKeyScript(text);
  if (!run.script.ok) {
    std::fprintf(stderr, "%s\n", kv::script::ParseErrorLine(inv.keys_file, run.script).c_str());
    return 2;
  }
  std::FILE* dump = stdout;
  if (!inv.dump_file.empty() && inv.dump_file != "-") {
    dump = std::fopen(inv.dump_file.c_str(), "w");
    if (dump == nullptr) {
      std::fprintf(stderr, "kedravon: cannot write the dump %s: %s\n", inv.dump_file.c_str(),
                   std::strerror(errno));
      return 2;
    }
  }
  run.dump = dump;
  // cron's SIGTERM or a dropped ssh connection ends the run as a hang-up
  // does, so the work in the work file is kept.
  kv::platform::CatchHangUpSignals();
  run.dos_line = inv.dos_line;
  run.conference_file = inv.conference_file;
  kv::platform::AddExitCleanup(PrintFarewell);
  const int status = kv::script::RunHeadless(run);
  PrintFarewell();
  if (dump != stdout) std::fclose(dump);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // A first argument that names a command runs it without the screen (a
  // conference file of that name is reachable as ./export).
  if (!args.empty() && kv::commands::IsCommandName(args[0])) {
    if (!kv::platform::LoadDriveMapFromEnv()) {
      std::fprintf(stderr, "kedravon: KEDRAVON_DRIVES is not of the form C=/dir;D=/dir\n");
      return 2;
    }
    // A signal leaves no half-written new file beside an output.
    kv::platform::RemoveFileOnEndSignals();
    return kv::commands::RunCommand(args, kv::commands::Output{});
  }
  kv::Invocation inv = kv::ParseArguments(args);
  if (inv.action == kv::Invocation::kError) {
    std::fprintf(stderr, "%s\n", inv.error.c_str());
    return 2;
  }
  if (inv.action == kv::Invocation::kVersion) {
    std::printf("%s\n", std::string(kv::kVersionLine).c_str());
    return 0;
  }
  if (!kv::platform::LoadDriveMapFromEnv()) {
    std::fprintf(stderr, "kedravon: KEDRAVON_DRIVES is not of the form C=/dir;D=/dir\n");
    return 2;
  }
  for (auto& [letter, dir] : inv.drives) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(dir, ec);
    kv::platform::MapDrive(letter, ec ? dir : abs.lexically_normal().string());
  }
  if (inv.action == kv::Invocation::kHelp) {
    std::fputs(kv::UsageText(kv::platform::DriveMapText()).c_str(), stdout);
    return 0;
  }

  kv::SetRecoverMode(inv.recover == "resume"    ? kv::RecoverMode::kResume
                     : inv.recover == "discard" ? kv::RecoverMode::kDiscard
                                                : kv::RecoverMode::kAsk);
  if (!inv.keys_file.empty()) return RunFromScript(inv);

  // The recording is opened (and so created) only once the terminal is
  // taken: a run that cannot start leaves no file behind.
  kv::script::KeyRecorder recorder;
  std::string record_error;
  kv::platform::AddExitCleanup(PrintFarewell);
  int status = 0;
  {
    kv::platform::TerminalConsole terminal;
    if (!terminal.ok()) {
      std::fprintf(stderr, "kedravon: needs a full-screen terminal on standard input and output\n");
      return 2;
    }
    if (inv.record_file.empty() || recorder.Open(inv.record_file, &record_error)) {
      if (!inv.record_file.empty()) terminal.set_recorder(&recorder);
      kv::platform::SetConsole(&terminal);
      status = kv::ModuleStart(inv.dos_line, inv.conference_file);
      kv::platform::SetConsole(nullptr);
    }
  }
  if (!record_error.empty()) {  // said once the terminal is given back
    std::fprintf(stderr, "%s\n", record_error.c_str());
    return 2;
  }
  PrintFarewell();
  return status;
}
