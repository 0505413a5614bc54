// The kedravon executable: the host's options first, then the terminal
// console, then the run on the DOS-style command line.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/shell.h"
#include "commands/commands.h"
#include "history/history.h"
#include "platform/console.h"
#include "platform/hang_up.h"
#include "platform/host_fs.h"
#include "platform/process.h"
#include "platform/terminal_console.h"
#include "script/headless_run.h"
#include "script/key_recorder.h"
#include "toolkit/text.h"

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

int Main(int argc, char** argv);

// The room a memory shortage is thrown from (see main).
constexpr size_t kThrowRoom = 64 << 10;
void* g_throw_room = nullptr;

// The new handler: the first shortage gives the room back, so that the
// exception it throws can be made; the handler then steps aside.
void GiveBackThrowRoom() {
  std::free(g_throw_room);
  g_throw_room = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

// The C++ runtime sets aside, as it is loaded, the room it throws a memory
// shortage from; under a limit so tight that this room could not be had,
// the first shortage would abort the program instead of being told. So a
// room of our own is kept from before the program's first allocation (this
// runs ahead of every other initialiser of the program) and given back by
// the first shortage, just before it is thrown. Where not even this much is
// free, the run is refused before anything is touched.
__attribute__((constructor(101))) void KeepThrowRoom() {
  g_throw_room = std::malloc(kThrowRoom);
  if (g_throw_room == nullptr) {
    static constexpr char kLine[] = "kedravon: 7 - Out of Memory\n";
    const ssize_t said = write(STDERR_FILENO, kLine, sizeof kLine - 1);
    (void)said;  // nothing more can be done where it cannot be said
    _exit(1);
  }
  std::set_new_handler(GiveBackThrowRoom);
}

}  // namespace

int main(int argc, char** argv) {
  kv::platform::TakeClosedStandardHandles();
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    // Memory ran out outside a run's own steps (the terminal's set-up, the
    // command line, a key script's text, a command): one line, status 1.
    // A run itself tells it in its error window and keeps the work file.
    std::fputs("kedravon: 7 - Out of Memory\n", stderr);
    return 1;
  }
}

namespace {

int Main(int argc, char** argv) {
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
    const int status = kv::commands::RunCommand(args, kv::commands::Output{});
    // What the command printed must have reached its output: a listing cut
    // short by a full disk or a closed pipe is an error, not a success.
    const int e = std::fflush(stdout) != 0 ? errno : 0;
    if (e != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "kedravon: the output could not be written (%s)\n",
                   e != 0 ? std::strerror(e) : "write error");
      return 2;
    }
    return status;
  }
  kv::Invocation inv = kv::ParseArguments(args);
  if (inv.action == kv::Invocation::kError) {
    std::fprintf(stderr, "%s\n", inv.error.c_str());
    return 2;
  }
  if (inv.action == kv::Invocation::kVersion)
    return kv::commands::WriteStandardOutput(std::string(kv::kVersionLine) + "\n",
                                             kv::commands::Output{});
  if (!kv::platform::LoadDriveMapFromEnv()) {
    std::fprintf(stderr, "kedravon: KEDRAVON_DRIVES is not of the form C=/dir;D=/dir\n");
    return 2;
  }
  // A kept version named as the conference file is refused before the
  // terminal is taken (the /C: form is refused by the main flow).
  if (kv::history::IsVersionName(inv.conference_file)) {
    std::fprintf(stderr, "%s\n", kv::history::RefuseVersionLine(inv.conference_file).c_str());
    return 1;
  }
  std::string backups_line;
  if (!kv::history::LoadBackupsFromEnv(&backups_line)) {
    std::fprintf(stderr, "%s\n", backups_line.c_str());
    return 2;
  }
  if (inv.backups >= 0) kv::history::SetBackups(inv.backups);
  for (auto& [letter, dir] : inv.drives) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(dir, ec);
    kv::platform::MapDrive(letter, ec ? dir : abs.lexically_normal().string());
  }
  if (inv.action == kv::Invocation::kHelp)
    return kv::commands::WriteStandardOutput(kv::UsageText(kv::platform::DriveMapText()),
                                             kv::commands::Output{});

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
      const std::string why = terminal.refusal().empty() ? "" : " (" + terminal.refusal() + ")";
      std::fprintf(stderr,
                   "kedravon: needs a full-screen terminal on standard input and output%s\n",
                   why.c_str());
      return 2;
    }
    // The monochrome colours ("/MONO" anywhere in the line) keep their own
    // look: no bold added to the bright ones.
    terminal.set_bright_bold(kv::UpperCase(inv.dos_line).find("/MONO") == std::string::npos);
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

}  // namespace
