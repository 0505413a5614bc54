// Loading: the work file opened and checked by its header, the memory limit,
// and the conference list built from the records under a progress window. Each file step is retried
// while the operator answers Y.
#include <algorithm>
#include <charconv>
#include <span>
#include <string>
#include <string_view>

#include "app/shell.h"
#include "conference/record.h"
#include "conference/work_file.h"
#include "recovery/questions.h"
#include "recovery/recovery.h"
#include "toolkit/files.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace kv {

namespace {

// Conferences whose records are read in one host call.
constexpr int32_t kPieceConferences = 128;

// After a failed step: Y returns to do it again, N abandons the session.
void RetryOrAbandon(WorkFile& work, const char* stage) {
  if (!ReportError(ErrorNumber(), std::string_view(stage))) AbandonSession(work);
}

[[noreturn]] void VersionError(WorkFile& work) {
  const bool mono = MonoMode();
  PlayTune(7);
  MessageWindow(10, 10, 18, 70, 2, mono ? ColorAttr(0, 7) : ColorAttr(11, 4), mono ? 0 : 3,
                "Version Error", mono ? ColorAttr(0, 7) : ColorAttr(15, 4));
  if (mono) {
    SetTextColors(0, 7);
  } else {
    SetTextColors(11, 5);
  }
  Locate(13, 17);
  PrintText("The CNAMES file found is not for PCBoard 14.5.");
  Locate(15, 17);
  PrintText("This program will work on PCBoard 14.5 ONLY!");
  FileClose(work.handle);
  work.handle = -1;
  DeleteWorkFile(work.path);
  Pause(60);
  AbandonSession(work);
}

// Columns 1-10 of an entry: the number right-aligned in columns 6-10 after
// five spaces. A number of six digits or more takes the columns before it,
// so the name stays at column 16. Written in place at the end of the list.
void AppendEntry(ConferenceList& list, int32_t i, const char* record, size_t size) {
  char* entry = list.AppendBlank();
  int k = 9;
  for (uint32_t v = uint32_t(i);; v /= 10) {
    entry[k--] = char('0' + v % 10);
    if (v < 10 || k < 0) break;
  }
  std::copy_n(record, std::min<size_t>(13, size), entry + ConferenceList::kNameColumn - 1);
}

// "Checking Conference # : " and i with its sign blank, six blanks and the
// first 13 characters of the record, at row 14, column 19.
void ShowProgress(int32_t i, const char* record, size_t size) {
  static constexpr std::string_view kLead = "Checking Conference # :  ";
  char line[kLead.size() + 12 + 6 + 13];
  char* at = std::copy(kLead.begin(), kLead.end(), line);
  at = std::to_chars(at, at + 12, i).ptr;
  at = std::fill_n(at, 6, ' ');
  at = std::copy_n(record, std::min<size_t>(13, size), at);
  Locate(14, 19);
  PrintText(std::string_view(line, size_t(at - line)));
}

}  // namespace

[[noreturn]] void AbandonSession(WorkFile& work) {
  if (work.handle >= 0) FileClose(work.handle);
  work.handle = -1;
  // Whatever the work file holds beyond the conference file is the only
  // copy of the changes written so far: kept, and named.
  KeepOrDeleteWorkFile(work.path);
  work.list.Clear();
  EndProgram();
}

void LoadConferences(std::string_view work_file, WorkFile& work) {
  work.path = std::string(work_file);
  work.handle = -1;
  work.list.Clear();

  NoteStage("OPEN WORK FILE");
  for (;;) {
    work.handle = FileOpen(work.path);
    if (!ErrorFlag()) break;
    RetryOrAbandon(work, "OPEN WORK FILE");
  }
  // A lock on the session's own work file that the file system refused
  // (not a conflict) is told as at the start, with the same question, once
  // a run: no second session could be noticed.
  const std::string& conference = RunConferenceFile();
  if (!GoOnDespiteLockRefusal(conference.empty() ? work.path : conference)) AbandonSession(work);
  uint8_t header[2] = {0, 0};
  NoteStage("Getting CNAME Header");
  for (;;) {
    // The first two bytes, also when a read is repeated.
    FileSeek(work.handle, 0);
    if (!ErrorFlag()) FileReadMemory(work.handle, header);
    if (!ErrorFlag()) break;
    RetryOrAbandon(work, "Getting CNAME Header");
  }
  work.record_size = int16_t(uint16_t(header[0] | (header[1] << 8)));
  if (work.record_size != kRecordSize) VersionError(work);

  // A trailing partial record is left out of the count.
  work.count = (FileSizeOf(work.path) - 2) / work.record_size;
  work.max_conferences = int32_t((FreeMemory() - 16384) / 32);
  work.max_text = FormatNumber(NumberText(double(work.max_conferences)), "######");
  if (work.count > work.max_conferences) {
    ReportError(7, "Not enough memory for conferences");
    AbandonSession(work);
  }
  if (work.count <= 0) {
    // Only the header: nothing to show or edit, refused as a short file.
    SetErrorNumber(62);
    ReportError(62, "Getting Conference Name");
    AbandonSession(work);
  }
  NoteStage("Getting Conference Name");
  work.list.Reserve(work.count);

  const bool mono = MonoMode();
  MessageWindow(10, 10, 18, 70, 2, mono ? ColorAttr(0, 7) : ColorAttr(14, 3), mono ? 0 : 8,
                "Getting Conferences", mono ? ColorAttr(0, 7) : ColorAttr(15, 3));
  if (mono) {
    SetTextColors(0, 7);
  } else {
    SetTextColors(14, 3);
  }
  // The records are read a piece of conferences at a time, each piece at
  // its position; a failed read is tried again from the start of its piece.
  // Each conference has its progress line; a line is drawn when the
  // console would send it and for the last conference of each piece, so
  // the screen shows the latest line whenever it is sent.
  std::string records;
  const size_t size = size_t(work.record_size);
  for (int32_t first = 0; first < work.count; first += kPieceConferences) {
    const int32_t n = std::min(kPieceConferences, work.count - first);
    records.resize(size_t(n) * size);
    for (;;) {
      FileReadAt(work.handle, 2 + int32_t(size) * first,
                 std::span<uint8_t>(reinterpret_cast<uint8_t*>(records.data()), records.size()));
      if (!ErrorFlag()) break;
      RetryOrAbandon(work, "Getting Conference Name");
    }
    for (int32_t k = 0; k < n; ++k) {
      const char* record = records.data() + size_t(k) * size;
      AppendEntry(work.list, first + k, record, size);
      if (k == n - 1 || DrawDue()) ShowProgress(first + k, record, size);
    }
  }
}

}  // namespace kv
