// Module start and the main flow: title, companion files, paths, free
// space, the work copy, then the editor and the save step once each.
#include <cstdlib>
#include <utility>

#include "app/shell.h"
#include "conference/work_file.h"
#include "formedit/form_engine.h"
#include "platform/cp437.h"
#include "platform/process.h"
#include "recovery/questions.h"
#include "recovery/recovery.h"
#include "toolkit/files.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace kv {

namespace {

std::string g_command_line;
std::string g_conference_argument;
std::string g_program_name_override;
std::vector<std::string> g_farewell;
bool g_mono = false;
bool g_run_completed = false;
RecoverMode g_recover_mode = RecoverMode::kAsk;

constexpr std::string_view kVersion = "0120";

bool MonoAdapter(int code) {
  return code == 1 || code == 2 || code == 4 || code == 6 || code == 8;
}

// " 1.20": the first two characters of the version as a number with its
// sign blank, a point, the last two characters.
std::string VersionText() {
  int major = (kVersion[0] - '0') * 10 + (kVersion[1] - '0');
  return NumberText(major) + "." + std::string(kVersion.substr(2));
}

void ShowTitle() {
  const int fg = g_mono ? 7 : 11, bg = g_mono ? 0 : 1;
  const int attr = ColorAttr(fg, bg);
  MessageWindow(3, 4, 22, 76, 2, attr, g_mono ? 0 : 8, "", attr);
  SetTextColors(7, bg);
  Locate(21, 23);
  PrintText("Free System Memory :" + NumberText(double(FreeMemory())) + " bytes");
  SetTextColors(fg, bg);
  CursorVisible(false);
  Locate(5, 27);
  PrintText(" K  E  D  R  A  V  O  N ");
  Locate(7, 32);
  PrintText("Version " + VersionText());
  Locate(9, 23);
  PrintText("Conference Configuration Utility");
  Locate(10, 33);
  PrintText("For PCB 14.5 ");
}

// The work copy with its window; true when it was made, false when the
// operator gave it up. The copy is written under a hidden name beside the
// work file and renamed to it only when complete, so a killed copy never
// leaves a work file that looks whole.
bool MakeWorkCopy(const RunPaths& paths) {
  for (;;) {
    SaveBuffer saved = SaveRegion(10, 10, 14, 70);
    if (g_mono) {
      SetTextColors(0, 7);
    } else {
      SetTextColors(11, 2);
    }
    const int attr = g_mono ? ColorAttr(0, 7) : ColorAttr(11, 2);
    ClearRect(10, 10, 14, 70, attr);
    DrawBox(10, 10, 14, 70, 2, attr);
    Locate(12, 25);
    PrintText("Making Temporary WORK file...");
    std::string buffer(kFileCopyBufferSize, '\0');
    int stage = 0;
    ReplaceNotes notes;
    FileReplace(paths.conference_file, paths.work_file, buffer, stage, &notes);
    const bool failed = ErrorFlag();
    bool again = false;
    if (failed) again = ReportError(ErrorNumber(), "Creating CNAMES Temp File.");
    RestoreRegion(10, 10, 14, 70, saved);
    if (!failed) return true;
    if (!again) {
      // A copy put in place whose last step (the directory flush) failed
      // holds no work of its own; any other work file (another run's, held
      // open) is not this run's to remove.
      if (notes.renamed) KeepOrDeleteWorkFile(paths.work_file);
      return false;
    }
  }
}

// A work file left by an earlier session, before the work copy would go
// over it. Returns false when the run ends here; resume is set when the
// session edits the work file as it is.
bool HandleLeftWorkFile(const RunPaths& paths, bool& resume) {
  resume = false;
  if (!FileExists(paths.work_file)) return true;
  // One held by another session is the work copy's to refuse (86).
  if (FileHeldByOther(paths.work_file)) return true;
  const WorkFileSummary summary = SummariseWorkFile(paths.work_file, paths.conference_file);
  if (summary.state != WorkFileState::kDiffers) return true;
  RecoveryChoice choice = RecoveryChoice::kEnd;
  switch (g_recover_mode) {
    case RecoverMode::kAsk:
      choice = AskRecovery(paths.work_file, summary);
      break;
    case RecoverMode::kResume:
      choice = RecoveryChoice::kResume;
      break;
    case RecoverMode::kDiscard:
      choice = RecoveryChoice::kDiscard;
      break;
  }
  if (choice == RecoveryChoice::kEnd) return false;
  if (choice == RecoveryChoice::kResume) {
    resume = true;
    return true;
  }
  const std::string kept = FirstFreeKeptCopy(paths.work_file);
  if (kept.empty()) {
    AddFarewellLine("KEDRAVON: " + HostPathOf(paths.work_file) +
                    " was not discarded: all 99 names for a kept copy (" +
                    HostPathOf(KeptCopyName(paths.work_file, 1)) + " ... " +
                    HostPathOf(KeptCopyName(paths.work_file, 99)) + ") are taken");
    return false;
  }
  if (!MoveWorkFile(paths.work_file, kept)) {
    AddFarewellLine("KEDRAVON: " + HostPathOf(paths.work_file) + " could not be renamed to " +
                    HostPathOf(kept) + "; nothing was changed");
    return false;
  }
  AddFarewellLine("KEDRAVON: the discarded changes are kept in " + HostPathOf(kept));
  return true;
}

}  // namespace

const std::string& CommandLine() {
  return g_command_line;
}

bool MonoMode() {
  return g_mono;
}
void SetMonoMode(bool mono) {
  g_mono = mono;
}

void SetOwnProgramNameOverride(std::string name) {
  g_program_name_override = std::move(name);
}

std::string OwnProgramName() {
  if (!g_program_name_override.empty()) return g_program_name_override;
  // The executable has no extension here: its directory and the fixed
  // name, so the companion files are the ones beside it.
  std::string path = ProgramPath();
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "KEDRAVON.EXE";
  return path.substr(0, slash + 1) + "KEDRAVON.EXE";
}

std::string CompanionName(std::string_view extension) {
  std::string base = TrimRight(OwnProgramName());
  if (base.size() >= 3) base.resize(base.size() - 3);
  return base + std::string(extension);
}

int CheckCompanionFile(std::string_view extension) {
  if (FileExists(CompanionName(extension))) return -1;
  std::string stage = "KEDRAVON." + std::string(extension) + " file is MISSING!";
  return ReportError(53, stage) ? 2 : 0;
}

[[noreturn]] void EndProgram() {
  Locate(25, 1);
  platform::ExitProcess(1);
}

RunPaths PathsForConferenceFile(std::string_view conference_file) {
  RunPaths paths;
  paths.conference_file = TrimRight(conference_file);
  const std::string& c = paths.conference_file;
  if (c.size() < 3) {
    paths.work_file.clear();
    paths.valid = false;
    return paths;
  }
  paths.work_file = c.substr(0, c.size() - 3) + "TMP";
  // A name ending in "TMP" would copy the conference file onto itself.
  if (UpperCase(paths.work_file) == UpperCase(c)) paths.valid = false;
  return paths;
}

RunPaths PathsFromCommandLine(std::string_view upper_command_line) {
  size_t at = upper_command_line.find("/C:");
  if (at == std::string_view::npos) return RunPaths{};
  return PathsForConferenceFile(upper_command_line.substr(at + 3));
}

void SetRecoverMode(RecoverMode mode) {
  g_recover_mode = mode;
}

RecoverMode GetRecoverMode() {
  return g_recover_mode;
}

void AddFarewellLine(std::string line) {
  g_farewell.push_back(std::move(line));
}

std::vector<std::string> TakeFarewellLines() {
  return std::exchange(g_farewell, {});
}

void MainFlow(ColourSet& colours) {
  g_run_completed = false;
  SetRunConferenceFile("");
  const bool mono_switch = g_command_line.find("/MONO") != std::string::npos;
  g_mono = MonoAdapter(colours.adapter_code) || mono_switch;
  SetFormMonoSwitch(mono_switch);

  ShowTitle();
  Pause(18);

  if (CheckCompanionFile("FRM") != -1) return;
  if (CheckCompanionFile("BIN") != -1) return;

  RunPaths paths = g_conference_argument.empty() ? PathsFromCommandLine(g_command_line)
                                                 : PathsForConferenceFile(g_conference_argument);
  // The path is the host's (UTF-8); the screen shows it in its own glyphs.
  const std::string shown = platform::Utf8ToCp437(paths.conference_file);
  if (!paths.valid) {
    // No work file can be named beside this file; nothing is copied.
    ReportError(64, "No TMP file name for " + shown);
    return;
  }
  if (!FileExists(paths.conference_file)) {
    ReportError(53, shown + " file is MISSING!");
    return;
  }
  // The sum is exact in 64 bits; the figures themselves are 32-bit.
  if (int64_t(FileSizeOf(paths.conference_file)) + 10000 > int64_t(DiskFree(""))) {
    ReportError(25, "Not enough FREE SPACE on drive");
    return;
  }
  SetRunConferenceFile(paths.conference_file);
  for (const std::string& gone : RemoveStaleHiddenCopies(paths.conference_file, paths.work_file)) {
    AddFarewellLine("KEDRAVON: " + RemovedCopyLine(gone));
  }
  // Locks the file system refuses are told once, before editing starts: at
  // the probe, or else at the work copy's own lock calls.
  TakeLockRefusal();
  ProbeLocks(paths.conference_file);
  const bool refused_at_probe = TakeLockRefusal() != 0;
  if (refused_at_probe && !AskGoOnWithoutLocks(paths.conference_file)) return;
  bool resume = false;
  if (!HandleLeftWorkFile(paths, resume)) return;
  if (resume) {
    // The stamp of the session that made the work file; without one, the
    // conference file as it stands now.
    FileStamp stamp = ReadStamp(paths.work_file);
    if (!stamp.present) stamp = StampOf(paths.conference_file);
    SetSessionStamp(stamp);
  } else {
    const FileStamp stamp = StampOf(paths.conference_file);
    if (!MakeWorkCopy(paths)) return;
    SetSessionStamp(stamp);
    WriteStamp(paths.work_file, stamp);
  }
  if (!refused_at_probe && TakeLockRefusal() != 0 && !AskGoOnWithoutLocks(paths.conference_file)) {
    if (!resume) KeepOrDeleteWorkFile(paths.work_file);
    return;
  }
  EditConferences(paths.work_file, colours);
  SaveChanges(paths.work_file, paths.conference_file, colours);
  g_run_completed = true;
}

int ModuleStart(std::string_view command_line, std::string_view conference_file) {
  size_t first = command_line.find_first_not_of(' ');
  g_command_line = UpperCase(first == std::string_view::npos ? "" : command_line.substr(first));
  g_conference_argument = std::string(conference_file);

  MouseReset();
  ColourSet colours;
  colours.adapter_code = AdapterType();
  SetTextColors(7, 0);
  ClearScreen();
  MainFlow(colours);
  Locate(25, 1);
  return g_run_completed ? 0 : 1;
}

}  // namespace kv
