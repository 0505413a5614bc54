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
// after the program name). Returns the process status.
int ModuleStart(std::string_view command_line);
void MainFlow(ColourSet& colours);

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

// Cursor to row 25, column 1 and end the process.
[[noreturn]] void EndProgram();

// Shows the error window and returns true for Y, false for N. An empty
// stage text becomes "UNDETERMINED" in the caller's variable too.
bool ReportError(int error_number, std::string& stage);
bool ReportError(int error_number, std::string_view stage);
// The message text of an error number ("53 - File Not Found").
std::string ErrorMessageText(int error_number);

// The framed window growing from the centre of its rectangle.
void MessageWindow(int top, int left, int bottom, int right, int style, int window_attr,
                   int shadow_attr, std::string_view title, int title_attr);

// Bytes still available to the program for data (capped budget).
long FreeMemory();
// Tests: a fixed figure instead of the measured one (negative: measure).
void SetFreeMemoryOverride(long bytes);

// The conference file and work file paths from the upper-cased command line.
struct RunPaths {
  std::string conference_file = "CNAMES.@@@";
  std::string work_file = "CNAMES.TMP";
};
RunPaths PathsFromCommandLine(std::string_view upper_command_line);

}  // namespace kv

#endif  // KV_APP_SHELL_H_
