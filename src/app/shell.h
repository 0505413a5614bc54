// The application shell: start-up and main flow, error reporting, the
// growing message window, and the ways out of the program.
#ifndef KV_APP_SHELL_H_
#define KV_APP_SHELL_H_

#include <string>
#include <string_view>
#include <vector>

#include "app/colour_set.h"

namespace kv {

// Module start: the whole run on the DOS-style command line (the text
// after the program name; blanks skipped and letters upper-cased here).
// conference_file, when not empty, names the conference file as "/C:"
// does, in the case given. Returns the process status: 0 when the run
// went through to the end, 1 when it stopped early.
int ModuleStart(std::string_view command_line, std::string_view conference_file = {});
void MainFlow(ColourSet& colours);

// The command line of this run as MainFlow tests it (upper-cased).
const std::string& CommandLine();

// The monochrome colour variant, decided once in MainFlow.
bool MonoMode();
void SetMonoMode(bool mono);

// -1 when the companion file exists; else reports error 53 and gives 2 (Y)
// or 0 (N).
int CheckCompanionFile(std::string_view extension);
// The program's full name ending in "KEDRAVON.EXE" (its directory plus the
// fixed name), from which the companion names are formed.
std::string OwnProgramName();
// OwnProgramName with its last three characters replaced by extension.
std::string CompanionName(std::string_view extension);
// Tests: the name OwnProgramName gives (empty: the running program's).
void SetOwnProgramNameOverride(std::string name);

// Cursor to row 25, column 1 and end the process (status 1).
[[noreturn]] void EndProgram();

// Shows the error window and returns true for Y, false for N. An empty
// stage text becomes "UNDETERMINED" in the caller's variable too.
bool ReportError(int error_number, std::string& stage);
bool ReportError(int error_number, std::string_view stage);
// The stage text of the step under way while loading and editing (a text
// that lives for the whole run): an allocation that fails there is reported
// with error 7 at it.
void NoteStage(const char* stage);
const char* CurrentStage();
// Memory ran out at stage: the memory held back for this is given back and
// the error window reports 7 there; true for Y. Never throws: a window that
// does not fit all the same counts as N. KeepMemoryReserve holds the
// memory back again (made at start, before the conference count).
bool ReportOutOfMemory(std::string_view stage);
void KeepMemoryReserve();
// The message text of an error number ("53 - File Not Found").
std::string ErrorMessageText(int error_number);

// The framed window growing from the centre of its rectangle. Rectangles
// under three rows or five columns high or wide, or off the screen, are
// refused (nothing drawn); a shadow is clipped at the screen's edges.
void MessageWindow(int top, int left, int bottom, int right, int style, int window_attr,
                   int shadow_attr, std::string_view title, int title_attr);
// The frames the window grows through, smallest first, the last one the
// rectangle itself; empty for a refused rectangle.
struct WindowFrame {
  int top, left, bottom, right;
  bool operator==(const WindowFrame&) const = default;
};
std::vector<WindowFrame> WindowFrames(int top, int left, int bottom, int right);
// With growth off (harnesses that run a million inputs), a window is drawn
// at once in its final frame, without the frames before it and their
// pauses; what the window leaves on the screen is the same. On by default.
void SetWindowGrowth(bool on);

// Bytes still available to the program for data (capped budget).
long FreeMemory();
// Tests: a fixed figure instead of the measured one (negative: measure).
void SetFreeMemoryOverride(long bytes);
// The data budget's cap: (cap - 16384) / 32 conferences fit "######".
inline constexpr long kFreeMemoryCap = 32016352;

// The conference file and work file paths from the upper-cased command line.
// valid is false when no work file name can be formed from the conference
// file path: fewer than three characters, or a name whose work file would
// be the conference file itself (one ending in "TMP").
struct RunPaths {
  std::string conference_file = "CNAMES.@@@";
  std::string work_file = "CNAMES.TMP";
  bool valid = true;
};
RunPaths PathsFromCommandLine(std::string_view upper_command_line);
// The same rule for a conference file named on its own.
RunPaths PathsForConferenceFile(std::string_view conference_file);

// What the start does with a work file that holds changes of its own:
// ask with the recovery window, resume it, or discard it (kept as the first
// free of the work file's path ending in 01 ... 99).
enum class RecoverMode { kAsk, kResume, kDiscard };
void SetRecoverMode(RecoverMode mode);
RecoverMode GetRecoverMode();

// Lines for the operator printed after the screen is given back to the
// terminal (where the work file was kept, why the text form is missing).
void AddFarewellLine(std::string line);
std::vector<std::string> TakeFarewellLines();

}  // namespace kv

#endif  // KV_APP_SHELL_H_
