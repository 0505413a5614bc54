// The error window: the message of the number, the stage text, and the
// operator's Y or N, over a saved part of the screen that is put back.
#include <memory>
#include <new>

#include "app/shell.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace kv {

namespace {

struct Message {
  int number;
  const char* text;
};

constexpr Message kMessages[] = {
    {7, "7 - Out of Memory"},
    {14, "14 - Out of String Space"},
    {25, "25 - Device Fault"},
    {27, "27 - Out of Paper"},
    {52, "52 - Invalid File Handle"},
    {53, "53 - File Not Found"},
    {57, "57 - Device I/O Error"},
    {58, "58 - File/Path Already Exists"},
    {61, "61 - Disk is Full"},
    {62, "62 - Input Past End of File"},
    {64, "64 - Bad File Name"},
    {67, "67 - Directory is Full"},
    {68, "68 - Device Unavailable"},
    {70, "70 - Permission Denied"},
    {71, "71 - Disk Not Ready"},
    {72, "72 - Disk Media Error"},
    {74, "74 - Rename Across Disks"},
    {75, "75 - Access Denied"},
    {76, "76 - Path Not Found"},
    {77, "77 - Invalid Drive Spec"},
    {78, "78 - Too Many Handles"},
    {79, "79 - Bad FAT Image"},
    {80, "80 - Invalid Time Stamp"},
    {81, "81 - Invalid Date Stamp"},
    {82, "82 - Invalid Parameter"},
    {83, "83 - Buffer Too Small"},
    {84, "84 - Current Directory Renamed"},
    {85, "85 -  Lock Conflict"},  // two blanks, as the operator has always seen it
    {86, "86 - Sharing Conflict"},
    {87, "87 - Read-Only Conflict"},
    {100, "100 - Insufficient Number of Elements"},
    {127, "127 - Undetermined Error"},
    {901, "900 - Field Blank! Do you really want to use a blank field?"},
};

constexpr int kTop = 14, kLeft = 6, kBottom = 22, kRight = 74;

// Centred on the 80-column row; a text too long to centre (a very long
// path in a stage text) is cut to 78 characters so it starts at column 1.
void PrintCentred(std::string_view text, int row) {
  if (text.size() > 78) text = text.substr(0, 78);
  Locate(row, (80 - int(text.size())) / 2);
  PrintText(text);
}

}  // namespace

namespace {
const char* g_stage = "";
}  // namespace

void NoteStage(const char* stage) {
  g_stage = stage;
}

const char* CurrentStage() {
  return g_stage;
}

std::string ErrorMessageText(int error_number) {
  for (const Message& m : kMessages) {
    if (m.number == error_number) return m.text;
  }
  return "999 - Unresolved Error Condition";
}

bool ReportError(int error_number, std::string& stage) {
  const std::string message = ErrorMessageText(error_number);
  if (stage.empty()) stage = "UNDETERMINED";
  const std::string second = "at routine " + stage;
  int fg = 7, bg = 0;
  GetTextColors(fg, bg);

  PlayTune(7);
  SaveBuffer saved = SaveRegion(kTop, kLeft, kBottom, kRight);
  // Yellow on red on every display.
  SetTextColors(14, 4);
  const int attr = ColorAttr(14, 4);
  ClearRect(kTop, kLeft, kBottom, kRight, attr);
  DrawBox(kTop, kLeft, kBottom, kRight, 2, attr);
  CursorVisible(false);
  Locate(16, 23);
  PrintText("The following error has occurred-");
  Locate(20, 25);
  PrintText("DO YOU WISH TO CONTINUE(Y/N)?");
  SetTextColors(15, 4);
  PrintCentred(second, 18);
  PrintCentred(message, 17);

  const int key = ReadAnswer({'Y', 'N'});

  if (key == 'Y') {
    RestoreRegion(kTop, kLeft, kBottom, kRight, saved);
    SetTextColors(fg, bg);
    return true;
  }
  SetTextColors(7, 0);
  Locate(25, 78);
  RestoreRegion(kTop, kLeft, kBottom, kRight, saved);
  return false;
}

bool ReportError(int error_number, std::string_view stage) {
  std::string copy(stage);
  return ReportError(error_number, copy);
}

namespace {
// Memory held back for telling that memory ran out: given back before the
// report, so that the window and its texts have room.
std::unique_ptr<char[]> g_reserve;
constexpr size_t kReserveBytes = 16384;
}  // namespace

void KeepMemoryReserve() {
  if (g_reserve) return;
  g_reserve.reset(new (std::nothrow) char[kReserveBytes]);
}

bool ReportOutOfMemory(std::string_view stage) {
  g_reserve.reset();
  bool yes = false;
  try {
    yes = ReportError(7, stage);
  } catch (const std::bad_alloc&) {
    // Not even the window fits: as if answered N.
    yes = false;
  }
  KeepMemoryReserve();
  return yes;
}

}  // namespace kv
