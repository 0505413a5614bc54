// Saving: the question, the work file put in place of the conference file,
// the work file removed, and the text form rebuilt from the saved file.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "app/shell.h"
#include "conference/record.h"
#include "conference/work_file.h"
#include "formedit/form_engine.h"
#include "history/history.h"
#include "platform/cp437.h"
#include "platform/hang_up.h"
#include "platform/host_files.h"
#include "platform/host_fs.h"
#include "platform/process.h"
#include "recovery/questions.h"
#include "recovery/recovery.h"
#include "review/review.h"
#include "toolkit/files.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace kv {

namespace {

// Conferences whose records are read, and whose text is written, in one
// host call each when the text form is made.
constexpr int32_t kPieceConferences = 128;

// The saving window's frame stands in columns 8 and 72.
constexpr int kSaveLeft = 8, kSaveRight = 72;

// A line of the saving window: from column col, cut inside the frame.
void PrintOnRow(std::string_view text, int row, int col) {
  col = std::clamp(col, kSaveLeft + 1, kSaveRight - 1);
  const size_t room = size_t(kSaveRight - col);
  if (text.size() > room) text = text.substr(0, room);
  Locate(row, col);
  PrintText(text);
}

// "Updating Conference # : " and P with its sign blank, eight blanks, item
// 2 before trimming and five blanks, on row 13 from column 16.
void ShowUpdating(int32_t p, std::span<const uint8_t, kRecordSize> record) {
  static constexpr std::string_view kLead = "Updating Conference # :    ";
  char line[kLead.size() + 12 + 8 + 13 + 5];
  char* at = std::copy(kLead.begin(), kLead.end(), line);
  at = std::to_chars(at, at + 12, p).ptr;
  at = std::fill_n(at, 8, ' ');
  const std::string_view name(reinterpret_cast<const char*>(record.data()), 13);
  const std::string_view item = IsMainBoardName(name) ? "Main Board   " : name;
  at = std::copy(item.begin(), item.end(), at);
  at = std::fill_n(at, 5, ' ');
  PrintOnRow(std::string_view(line, size_t(at - line)), 13, 16);
}

// The conference file and its text form of the save under way, for the
// line that tells a text form failure after a good save.
struct TextFormNames {
  std::string conference, text;
};
TextFormNames g_text_form;

std::string TextFormFailedLine(std::string_view reason) {
  // Without a name (a conference path too short to form one) the line
  // names none.
  const std::string text = g_text_form.text.empty() ? "" : " " + g_text_form.text;
  return g_text_form.conference + " was saved; its text form" + text +
         " was not written: " + std::string(reason);
}

// After a failed step of the text form (error, or ErrorNumber() when 0):
// Y returns to do it again, N ends the program with a line saying the
// conference file itself was saved; the text form's new file, when given,
// is removed first, so the old text form stays whole.
void RetryOrEnd(const std::string& stage, int new_text = -1, int error = 0) {
  if (error == 0) error = ErrorNumber();
  if (!ReportError(error, std::string_view(stage))) {
    if (new_text >= 0) FileDiscard(new_text);
    AddFarewellLine(TextFormFailedLine(ErrorMessageText(error) + " (" + stage + ")"));
    EndProgram();
  }
}

// Installs the hang-up handler of one phase of the save for its lifetime.
class SaveHangUp {
 public:
  explicit SaveHangUp(std::function<void()> handler) {
    platform::SetHangUpHandler(std::move(handler));
  }
  ~SaveHangUp() { platform::SetHangUpHandler(nullptr); }
  SaveHangUp(const SaveHangUp&) = delete;
  SaveHangUp& operator=(const SaveHangUp&) = delete;
};

}  // namespace

std::string OwnerLostLine(std::string_view file) {
  const passwd* pw = getpwuid(geteuid());
  const std::string user = pw != nullptr ? pw->pw_name : "uid " + std::to_string(geteuid());
  return std::string(file) + " now belongs to " + user + " (its old owner could not be kept)";
}

long HardLinksOf(std::string_view name) {
  struct stat st {};
  const std::string host = HostPathOf(name);
  return platform::Host().Stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? long(st.st_nlink)
                                                                              : 0;
}

std::string OtherHardLinksLine(std::string_view file, long links, std::string_view held) {
  if (links <= 1) return {};
  return HostPathOf(file) + " had " + std::to_string(links - 1) +
         " other hard link(s); they still hold " + std::string(held);
}

// The text form's name: the conference file path without its last four
// characters. Empty, with the reason in *why, when no name can be formed
// that is not the conference file itself.
std::string TextFilePath(std::string_view conference_file, std::string* why) {
  if (conference_file.size() <= 4) {
    *why = "the name is too short to form one from";
    return {};
  }
  std::string path = TrimBoth(conference_file.substr(0, conference_file.size() - 4));
  if (path.empty()) {
    *why = "the name is too short to form one from";
    return {};
  }
  if (UpperCase(path) == UpperCase(conference_file) || SameFile(path, conference_file)) {
    *why = "its name " + path + " is the conference file itself";
    return {};
  }
  if (BeginsAsConferenceFile(path)) {
    *why = "its name " + path + " is a conference file";
    return {};
  }
  return path;
}

bool BeginsAsConferenceFile(std::string_view name) {
  const std::string host = HostPathOf(name);
  struct stat st;
  if (host.empty() || platform::Host().Stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  // A probe: made past the fault seam, as the stat calls are.
  const int fd = platform::Host().Open(host.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  unsigned char header[2] = {};
  const bool read = platform::Host().ReadAt(fd, header, 2, 0) == 2;
  platform::Host().Close(fd);
  return read && (header[0] | header[1] << 8) == kRecordSize;
}

namespace {

// The text form is written whole under a hidden name beside it and then
// renamed over the old one, so a failure or a kill while it is written
// leaves the old text form as it was.
void WriteTextForm(std::string_view conference_file, const std::string& text_path, int field_count,
                   const std::string& form_file) {
  const std::string conference(conference_file);
  const std::string creating = "CREATING " + platform::Utf8ToCp437(text_path) + " FILE";
  const std::string opening = "OPEN " + platform::Utf8ToCp437(conference) + " FILE";
  const std::string header_stage = "Getting CNAME Header", read_stage = "Getting Conference Info",
                    write_stage = "Writing CNAME File Info";
  std::vector<uint8_t> records;
  std::string blocks;
  // Conferences of one piece: fewer when memory does not hold a whole one.
  int32_t piece = kPieceConferences;
  for (;;) {  // again from the start when putting the new file in place fails
    int text = -1;
    for (;;) {
      text = FileCreateBeside(text_path);
      if (!ErrorFlag()) break;
      RetryOrEnd(creating);
    }
    int source = -1;
    for (;;) {
      source = FileOpenForReading(conference);
      if (!ErrorFlag()) break;
      RetryOrEnd(opening, text);
    }
    // The source is only read: its close has nothing to report.
    struct SourceClose {
      int& handle;
      ~SourceClose() {
        if (handle >= 0) FileClose(handle);
      }
    } source_close{source};
    uint8_t header[2] = {0, 0};
    for (;;) {
      FileSeek(source, 0);
      if (!ErrorFlag()) FileReadMemory(source, header);
      if (!ErrorFlag()) break;
      RetryOrEnd(header_stage, text);
    }
    const int record_size = int16_t(uint16_t(header[0] | (header[1] << 8)));
    // The file was just written from a checked work file; a header that is
    // no record size gives no records rather than a division by zero.
    const int32_t count = record_size > 0 ? (FileSizeOf(conference) - 2) / record_size : 0;

    // Records are read, and their text written, a piece of conferences at
    // a time at their positions; a failed step is tried again from the
    // start of the piece it failed in. Each conference still shows its
    // progress line.
    int32_t written = 0;
    for (int32_t first = 0; first < count;) {
      const int32_t n = std::min(piece, count - first);
      // The text of the piece's conferences. With show set, each
      // conference has its progress line; a line is drawn when the console
      // would send it and for the last conference of the piece, so the
      // screen shows the latest line whenever it is sent.
      auto build = [&](bool show) {
        blocks.clear();
        for (int32_t k = 0; k < n; ++k) {
          const std::span<const uint8_t, kRecordSize> record(
              records.data() + std::ptrdiff_t(k) * record_size, kRecordSize);
          AppendTextBlock(record, field_count, blocks);
          if (show && (k == n - 1 || DrawDue())) ShowUpdating(first + k, record);
        }
      };
      try {
        // Each record's kRecordSize bytes at its place in the file.
        records.resize(size_t(n - 1) * size_t(record_size) + kRecordSize);
        for (;;) {
          FileReadAt(source, record_size * first + 2, records);
          if (!ErrorFlag()) break;
          RetryOrEnd(read_stage, text);
        }
        build(true);
      } catch (const std::bad_alloc&) {
        // Smaller pieces in what memory is left; one conference that does
        // not fit is the step's failure.
        records = {};
        blocks = {};
        if (piece > 1) {
          piece = std::max<int32_t>(1, n / 2);
        } else {
          RetryOrEnd(write_stage, text, 7);
        }
        continue;
      }
      for (;;) {
        FileWriteAt(text, written,
                    std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(blocks.data()),
                                             blocks.size()));
        if (!ErrorFlag()) break;
        RetryOrEnd(write_stage, text);
        // A count that failed (no items to write) is taken again on each Y.
        const int recount = CountFormFields(form_file);
        if (recount != field_count) {
          field_count = recount;
          build(false);
        }
      }
      written += int32_t(blocks.size());
      first += n;
    }
    ReplaceNotes notes;
    FilePutInPlace(text, &notes);
    if (!ErrorFlag()) return;
    // The new file is gone (or, after the rename, in place but perhaps not
    // on disk): Y writes the whole text form again.
    RetryOrEnd(write_stage);
  }
}

}  // namespace

namespace {

// Before the replace, the work file is the only copy of the changes: a
// failure answered N keeps it (and names it) and ends the program.
[[noreturn]] void EndKeepingWork(const std::string& conference, const std::string& work) {
  AddFarewellLine(KeptWorkLine(conference, work));
  EndProgram();
}

// The work file is the only sure copy of the changes once the directory
// of the replaced conference file could not be flushed: it is kept.
std::string FlushFailedLine(const std::string& conference, const std::string& work) {
  return "KEDRAVON: " + conference +
         " was replaced, but its directory could not be flushed to disk; your changes are "
         "also in " +
         HostPathOf(work);
}

// Replaces the conference file by the work file; returns once it is in
// place. A hang-up, or a failure answered N, before that ends the program
// with the work file kept. false when the directory flush after the rename
// failed and was answered N (the conference file is new all the same).
bool ReplaceConferenceFile(const std::string& work, const std::string& conference,
                           ReplaceNotes& notes, history::VersionKeeper& keeper) {
  const std::string stage = "Saving Changes to " + platform::Utf8ToCp437(conference) + " File.";
  // Another run holding the conference file is refused by the replace
  // (86); where the lock check itself cannot tell, the operator decides as
  // at the start.
  TakeLockRefusal();
  if (!FileHeldByOther(conference) && !GoOnDespiteLockRefusal(conference)) {
    EndKeepingWork(conference, work);
  }
  for (;;) {
    platform::TakeHangUp();
    // The new file is written beside the conference file and renamed over
    // it, so the conference file is never partial or missing.
    std::string buffer = FileCopyBuffer();
    int stage_out = 0;
    if (buffer.empty()) {
      SetErrorNumber(7);
    } else {
      keeper.Replace(buffer, stage_out, &notes);
    }
    if (!ErrorFlag()) return true;
    // A replace that did not happen leaves no version of its own.
    keeper.Abandon(notes);
    // A hang-up during the copy abandoned it: the conference file is old.
    if (!notes.renamed) platform::TakeHangUp();
    if (ReportError(ErrorNumber(),
                    keeper.failed_keeping() ? std::string(history::kKeepingStage) : stage))
      continue;
    if (!notes.renamed) EndKeepingWork(conference, work);
    AddFarewellLine(FlushFailedLine(conference, work));
    return false;
  }
}

// Set once the conference file is replaced in the save under way.
bool g_conference_replaced = false;

// What the save knows once the conference file is replaced.
struct Replaced {
  std::string work, conference, form_file;
  int field_count = 0;
  long links = 0;  // the conference file's hard links, not counting its versions
  ReplaceNotes notes;
  history::VersionKeeper* keeper = nullptr;  // keeps the version replaced
  bool flush_failed = false;                 // the work file is then kept
};

// The save after the replace: the work file removed (unless the directory
// flush failed), the lines of what the replace could not keep, and the
// text form. A hang-up taken at a question of the text form ends without
// it (its new file removed, the old one whole); one that comes while it is
// written is taken once it is done.
void FinishSave(const Replaced& r) {
  g_conference_replaced = true;
  const std::string& conference = r.conference;
  if (r.notes.owner_lost) AddFarewellLine("KEDRAVON: " + OwnerLostLine(conference));
  if (!r.keeper->note().empty()) AddFarewellLine(r.keeper->note());
  for (std::string& l : r.keeper->Prune()) AddFarewellLine(std::move(l));
  SaveHangUp after([] {
    platform::RemoveFileOnSignal();
    AddFarewellLine(TextFormFailedLine("the session was ended before it was written"));
    platform::ExitProcess(platform::HangUpStatus());
  });
  if (!r.flush_failed) {
    FileDelete(r.work);
    if (ErrorFlag()) {
      AddFarewellLine("KEDRAVON: " + conference + " was saved, but the work file " +
                      HostPathOf(r.work) +
                      " could not be removed: " + ErrorMessageText(ErrorNumber()));
    }
    RemoveStamp(r.work);
  }
  if (r.links > 1) AddFarewellLine("KEDRAVON: " + OtherHardLinksLine(conference, r.links));
  Pause(11);

  std::string why;
  const std::string text_path = TextFilePath(conference, &why);
  const std::string stem =
      conference.size() >= 4 ? conference.substr(0, conference.size() - 4) : std::string();
  const std::string second = "  Saving Changes to " + platform::Utf8ToCp437(stem) + "  ";
  PrintOnRow(second, 13, 39 - int(second.size()) / 2);
  Pause(9);
  if (text_path.empty()) {
    AddFarewellLine(TextFormFailedLine(why));
    EndProgram();
  }
  WriteTextForm(conference, text_path, r.field_count, r.form_file);
  if (platform::HangUpPending()) {
    AddFarewellLine("KEDRAVON: " + conference + " was saved and its text form " + text_path +
                    " written; the session then ended on the hang-up");
    platform::ExitProcess(platform::HangUpStatus());
  }
  if (r.flush_failed) EndProgram();
  // The closing line of a good save, with the version it kept.
  const int32_t saved = std::max((FileSizeOf(conference) - 2) / kRecordSize, 0);
  AddFarewellLine("KEDRAVON: " + conference + " saved, " + std::to_string(saved) +
                  (saved == 1 ? " conference" : " conferences") +
                  history::KeptClause(r.keeper->kept()));
}

void SaveSteps(std::string_view work_file, std::string_view conference_file) {
  Replaced r;
  r.work = std::string(work_file);
  r.conference = std::string(conference_file);
  const std::string &work = r.work, &conference = r.conference;
  r.form_file = CompanionName("FRM");
  r.field_count = CountFormFields(r.form_file);
  ReplaceNotes& notes = r.notes;
  // Until the conference file is replaced, a hang-up ends as any ending
  // without the operator's N: the work file is kept when it holds work. One
  // at the question of a failed directory flush after the replace is taken
  // as its N (the work file kept and named), and the save is finished.
  SaveHangUp before([&r] {
    if (r.notes.renamed) {
      AddFarewellLine(FlushFailedLine(r.conference, r.work));
      r.flush_failed = true;
      FinishSave(r);
      platform::ExitProcess(platform::HangUpStatus());
    }
    platform::RemoveFileOnSignal();
    KeepOrDeleteWorkFile(r.work);
    platform::ExitProcess(platform::HangUpStatus());
  });
  Pause(3);

  const bool mono = MonoMode();
  const int attr = mono ? ColorAttr(0, 7) : ColorAttr(14, 2);
  const int shadow = mono ? 0 : 8;
  MessageWindow(10, 13, 17, 68, 2, attr, shadow, "", attr);
  if (mono) {
    SetTextColors(0, 7);
  } else {
    SetTextColors(14, 2);
  }
  CursorVisible(false);
  Locate(12, 25);
  PrintText("Do you want to save the changes?");
  Locate(15, 31);
  PrintText("(Y)es    or    (N)o");
  // F9 shows what the save would write, then the question again.
  int key = 0;
  while ((key = ReadAnswer({'Y', 'N', key::kF9})) == key::kF9) {
    review::ReviewChangesAtSave(work, conference);
  }
  if (key == 'N') {
    DeleteWorkFile(work);
    return;
  }

  // Another program's change since the work copy is not put over unasked.
  if (ConferenceFileChangedUnderSession(conference) &&
      !AskReplaceChanged(platform::Utf8ToCp437(conference))) {
    AddFarewellLine("KEDRAVON: " + conference +
                    " was kept as the other program left it; your changes are in " +
                    HostPathOf(work));
    EndProgram();
  }

  MessageWindow(10, kSaveLeft, 17, kSaveRight, 2, attr, shadow, "", attr);
  const std::string line = "Saving Changes to " + platform::Utf8ToCp437(conference);
  PrintOnRow(line, 13, 39 - int(line.size()) / 2);
  // The replacement is a new file: other hard links to the old one keep
  // the old content.
  // The versions kept beside it are no one else's links.
  r.links = HardLinksOf(conference) - history::VersionLinksOf(conference);
  // The version the save replaces is kept beside it.
  history::VersionKeeper keeper(conference, work);
  r.keeper = &keeper;
  // Each failure after the replace is told by its line, and ends the run
  // with status 1 once the text form has been attempted.
  r.flush_failed = !ReplaceConferenceFile(work, conference, notes, keeper);
  FinishSave(r);
}

}  // namespace

void SaveChanges(std::string_view work_file, std::string_view conference_file, ColourSet&) {
  g_conference_replaced = false;
  try {
    // The names of the line that tells a text form failure, known before
    // anything can fail.
    std::string why;
    const std::string text_path = TextFilePath(conference_file, &why);
    const std::string_view stem =
        conference_file.substr(0, conference_file.size() >= 4 ? conference_file.size() - 4 : 0);
    g_text_form =
        TextFormNames{std::string(conference_file), text_path.empty() ? TrimBoth(stem) : text_path};
    SaveSteps(work_file, conference_file);
  } catch (const std::bad_alloc&) {
    // Memory ran out at a step without a retry of its own: told there,
    // then the save ends as a failure answered N ends it.
    platform::RemoveFileOnSignal();  // a new file half made
    if (!g_conference_replaced) {
      ReportOutOfMemory("Saving Changes to " + platform::Utf8ToCp437(conference_file) + " File.");
      KeepOrDeleteWorkFile(work_file);
      EndProgram();
    }
    ReportOutOfMemory("Writing CNAME File Info");
    AddFarewellLine(TextFormFailedLine(ErrorMessageText(7) + " (Writing CNAME File Info)"));
    // A work file not yet removed goes when it is the saved file.
    KeepOrDeleteWorkFile(work_file);
    EndProgram();
  }
}

void RebuildTextForm(std::string_view conference_file, const std::string& text_path,
                     int field_count) {
  WriteTextForm(conference_file, text_path, field_count, CompanionName("FRM"));
}

}  // namespace kv
