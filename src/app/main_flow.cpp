// Module start and the main flow: title, companion files, paths, free
// space, the work copy, then the editor and the save step once each.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "app/shell.h"
#include "conference/work_file.h"
#include "formedit/form_engine.h"
#include "history/history.h"
#include "platform/cp437.h"
#include "platform/hang_up.h"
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
// The work file once this run made it or took it over (empty before).
std::string g_work_file_ours;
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

// While the run holds a work file before the session takes over (a fresh
// copy, or a resumed one), a hang-up ends as a session's does: a work file
// without work goes with its stamp, one with work is kept and named.
class HeldWorkFileHangUp {
 public:
  explicit HeldWorkFileHangUp(const std::string& work_file) {
    platform::SetHangUpHandler([work_file] {
      KeepOrDeleteWorkFile(work_file);
      platform::ExitProcess(platform::HangUpStatus());
    });
  }
  ~HeldWorkFileHangUp() { platform::SetHangUpHandler(nullptr); }
  HeldWorkFileHangUp(const HeldWorkFileHangUp&) = delete;
  HeldWorkFileHangUp& operator=(const HeldWorkFileHangUp&) = delete;
};

// How the start goes on after a look at the work file, or after the work
// copy.
enum class Next { kGoOn, kResume, kAgain, kEnd };

// Another run holds the work file: told as a second run at the work copy
// is told. Y looks again, N ends the run with nothing touched.
Next SharingConflict() {
  return ReportError(86, "Creating CNAMES Temp File.") ? Next::kAgain : Next::kEnd;
}

// The work copy with its window: kGoOn when it was made (and is held),
// kEnd when the operator gave it up, kAgain when the start is to look at
// the work file again (a retry, or another run's copy put in its place).
// The copy is written under a hidden name beside the work file, locked,
// and renamed to it only when complete and still open, so a killed copy
// never leaves a work file that looks whole and no other run finds the new
// one unlocked.
Next MakeWorkCopy(const RunPaths& paths) {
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
  std::string buffer = FileCopyBuffer();
  int stage = 0;
  ReplaceNotes notes;
  notes.keep_open = true;
  if (buffer.empty()) {
    SetErrorNumber(7);
  } else {
    FileReplace(paths.conference_file, paths.work_file, buffer, stage, &notes);
  }
  // The copy's error, taken before the hold's closes of older handles
  // clear the error state.
  const int error = ErrorNumber();
  const bool failed = error != 0;
  // From here the work file is this run's (memory running out on the way
  // removes it, as it holds no edits yet).
  if (notes.renamed) g_work_file_ours = paths.work_file;
  AdoptWorkFileHold(notes.handle);
  bool again = false;
  if (failed) {
    // A copy put in place (its directory flush failed) is held meanwhile.
    std::optional<HeldWorkFileHangUp> held;
    if (notes.renamed) held.emplace(paths.work_file);
    again = ReportError(error, "Creating CNAMES Temp File.");
  }
  RestoreRegion(10, 10, 14, 70, saved);
  if (!failed) {
    // Another run's copy renamed over ours after ours was put in place.
    return HoldsWorkFile(paths.work_file) ? Next::kGoOn : SharingConflict();
  }
  // A copy put in place whose last step (the directory flush) failed holds
  // no work of its own; any other work file is not this run's to remove.
  if (notes.renamed) KeepOrDeleteWorkFile(paths.work_file);
  return again ? Next::kAgain : Next::kEnd;
}

// A work file left by an earlier session, before the work copy would go
// over it, decided under its lock: kGoOn (to the work copy), kResume (the
// session edits the work file as it is), kAgain (look again) or kEnd.
Next HandleLeftWorkFile(const RunPaths& paths) {
  const HoldResult held = HoldWorkFile(paths.work_file);
  if (held.hold == Hold::kMissing) return Next::kGoOn;
  if (held.hold == Hold::kHeldByOther) return SharingConflict();
  const WorkFileSummary summary = SummariseWorkFile(paths.work_file, paths.conference_file);
  if (summary.state == WorkFileState::kMissing) return Next::kAgain;
  // The conference file could not be read for the comparison: the work
  // copy is not let over a work file nobody looked at (the read may pass
  // the next time). Told as the work copy's failure is; Y looks again.
  if (summary.conference_failed) {
    return ReportError(ReadErrorNumber(summary.error), "Creating CNAMES Temp File.") ? Next::kAgain
                                                                                     : Next::kEnd;
  }
  const bool unreadable = summary.state == WorkFileState::kUnreadable;
  if (summary.state != WorkFileState::kDiffers && !unreadable) return Next::kGoOn;
  int stamp_error = 0;
  if (!unreadable) ReadStamp(paths.work_file, &stamp_error);
  RecoveryChoice choice = RecoveryChoice::kEnd;
  switch (g_recover_mode) {
    case RecoverMode::kAsk:
      choice = AskRecovery(paths.work_file, summary, stamp_error);
      break;
    case RecoverMode::kResume:
      choice = RecoveryChoice::kResume;
      break;
    case RecoverMode::kDiscard:
      choice = RecoveryChoice::kDiscard;
      break;
  }
  if (choice == RecoveryChoice::kEnd) return Next::kEnd;
  const std::string shown = HostPathOf(paths.work_file);
  if (unreadable && choice == RecoveryChoice::kResume) {
    AddFarewellLine("KEDRAVON: " + shown + " cannot be read (" + UnreadableReason(summary) +
                    "); it was not resumed, and nothing was changed");
    return Next::kEnd;
  }
  // What was seen before the answer is seen again, under the lock: a work
  // file changed, replaced or taken by another run meanwhile is looked at
  // afresh.
  const HoldResult now = held.hold == Hold::kHeld ? held : HoldWorkFile(paths.work_file);
  if (now.hold == Hold::kHeldByOther) return SharingConflict();
  if (now.hold != held.hold || (held.hold == Hold::kHeld && !HoldsWorkFile(paths.work_file)) ||
      !(SummariseWorkFile(paths.work_file, paths.conference_file) == summary)) {
    return Next::kAgain;
  }
  if (choice == RecoveryChoice::kResume) return Next::kResume;
  const std::string kept = FirstFreeKeptCopy(paths.work_file);
  if (kept.empty()) {
    AddFarewellLine("KEDRAVON: " + shown + " was not discarded: all 99 names for a kept copy (" +
                    HostPathOf(KeptCopyName(paths.work_file, 1)) + " ... " +
                    HostPathOf(KeptCopyName(paths.work_file, 99)) + ") are taken");
    return Next::kEnd;
  }
  if (!MoveWorkFile(paths.work_file, kept)) {
    const std::string why = std::strerror(errno);
    AddFarewellLine("KEDRAVON: " + shown + " could not be renamed to " + HostPathOf(kept) + " (" +
                    why + "); nothing was changed");
    return Next::kEnd;
  }
  AddFarewellLine("KEDRAVON: the discarded changes are kept in " + HostPathOf(kept));
  return Next::kGoOn;
}

// From the look at a left work file to a work file this run holds: false
// when the run ends here; resume is set when the session edits the work
// file as it is.
bool TakeWorkFile(const RunPaths& paths, bool& resume) {
  for (;;) {
    resume = false;
    Next next = HandleLeftWorkFile(paths);
    if (next == Next::kAgain) continue;
    if (next == Next::kEnd) return false;
    if (next == Next::kResume) {
      // The stamp of the session that made the work file; without one,
      // nothing proves what the work file was copied from.
      resume = true;
      g_work_file_ours = paths.work_file;
      const FileStamp stamp = ReadStamp(paths.work_file);
      if (stamp.present) {
        SetSessionStamp(stamp);
      } else {
        SetSessionOriginUnproven();
      }
      return true;
    }
    const FileStamp stamp = StampOf(paths.conference_file);
    next = MakeWorkCopy(paths);
    if (next == Next::kAgain) continue;
    if (next == Next::kEnd) return false;
    SetSessionStamp(stamp);
    WriteStamp(paths.work_file, stamp);
    return true;
  }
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
  ReleaseWorkFileHolds();
  ForgetGoOnWithoutLocks();
  const bool mono_switch = g_command_line.find("/MONO") != std::string::npos;
  g_mono = MonoAdapter(colours.adapter_code) || mono_switch;
  SetFormMonoSwitch(mono_switch);

  NoteStage("Free System Memory");
  ShowTitle();
  Pause(18);

  NoteStage("Checking KEDRAVON Files");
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
  // A kept version is put back by restore, never edited in place.
  if (history::IsVersionName(paths.conference_file)) {
    AddFarewellLine(history::RefuseVersionLine(paths.conference_file));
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
  NoteStage("Removing Old Copies");
  std::string no_text_form;
  const std::string text_form = TextFilePath(paths.conference_file, &no_text_form);
  for (const std::string& gone :
       RemoveStaleHiddenCopies(paths.conference_file, paths.work_file, text_form)) {
    AddFarewellLine("KEDRAVON: " + RemovedCopyLine(gone));
  }
  // Locks the file system refuses are told once, before editing starts: at
  // the probe, or else at the work file's own lock calls (here or at the
  // load).
  ProbeLocks(paths.conference_file);
  if (!GoOnDespiteLockRefusal(paths.conference_file)) return;
  bool resume = false;
  NoteStage("Checking CNAMES Temp File");
  if (!TakeWorkFile(paths, resume)) return;
  NoteStage("Creating CNAMES Temp File.");
  {
    const HeldWorkFileHangUp held(paths.work_file);
    const bool go_on = GoOnDespiteLockRefusal(paths.conference_file);
    if (!go_on) {
      if (!resume) KeepOrDeleteWorkFile(paths.work_file);
      return;
    }
  }
  EditConferences(paths.work_file, colours);
  SaveChanges(paths.work_file, paths.conference_file, colours);
  g_run_completed = true;
}

int ModuleStart(std::string_view command_line, std::string_view conference_file) {
  g_work_file_ours.clear();
  // Held back before anything else, the count included: room to tell that
  // memory ran out.
  KeepMemoryReserve();
  try {
    NoteStage("Starting KEDRAVON");
    size_t first = command_line.find_first_not_of(' ');
    g_command_line = UpperCase(first == std::string_view::npos ? "" : command_line.substr(first));
    g_conference_argument = std::string(conference_file);

    MouseReset();
    ColourSet colours;
    colours.adapter_code = AdapterType();
    SetTextColors(7, 0);
    ClearScreen();
    MainFlow(colours);
  } catch (const std::bad_alloc&) {
    // Memory ran out at start (the session and the save tell their own):
    // told at the step, and the run ends as an error answered N ends it. A
    // work copy of this run's own holds no edits yet.
    ReportOutOfMemory(CurrentStage());
    g_run_completed = false;
    if (!g_work_file_ours.empty()) KeepOrDeleteWorkFile(g_work_file_ours);
  }
  Locate(25, 1);
  return g_run_completed ? 0 : 1;
}

}  // namespace kv
