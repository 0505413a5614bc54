// Saving: the question, the work file put in place of the conference file,
// the work file removed, and the text form rebuilt from the saved file.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/shell.h"
#include "conference/record.h"
#include "conference/work_file.h"
#include "formedit/form_engine.h"
#include "platform/cp437.h"
#include "platform/hang_up.h"
#include "platform/host_files.h"
#include "platform/host_fs.h"
#include "platform/process.h"
#include "recovery/questions.h"
#include "recovery/recovery.h"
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
  return g_text_form.conference + " was saved; its text form " + g_text_form.text +
         " was not written: " + std::string(reason);
}

// After a failed step of the text form: Y returns to do it again, N ends
// the program with a line saying the conference file itself was saved.
void RetryOrEnd(const std::string& stage) {
  const int error = ErrorNumber();
  if (!ReportError(error, std::string_view(stage))) {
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

std::string OtherHardLinksLine(std::string_view conference_file, long links) {
  if (links <= 1) return {};
  return HostPathOf(conference_file) + " had " + std::to_string(links - 1) +
         " other hard link(s); they still hold the old conferences";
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
  return path;
}

namespace {

void WriteTextForm(std::string_view conference_file, const std::string& text_path, int field_count,
                   const std::string& form_file) {
  const std::string conference(conference_file);
  for (;;) {
    FileCreate(text_path);
    if (!ErrorFlag()) break;
    RetryOrEnd("CREATING " + platform::Utf8ToCp437(text_path) + " FILE");
  }
  int text = -1;
  for (;;) {
    text = FileOpen(text_path);
    if (!ErrorFlag()) break;
    RetryOrEnd("OPEN " + platform::Utf8ToCp437(text_path) + " FILE");
  }
  int source = -1;
  for (;;) {
    source = FileOpen(conference);
    if (!ErrorFlag()) break;
    RetryOrEnd("OPEN " + platform::Utf8ToCp437(conference) + " FILE");
  }
  uint8_t header[2] = {0, 0};
  for (;;) {
    FileSeek(source, 0);
    if (!ErrorFlag()) FileReadMemory(source, header);
    if (!ErrorFlag()) break;
    RetryOrEnd("Getting CNAME Header");
  }
  const int record_size = int16_t(uint16_t(header[0] | (header[1] << 8)));
  // The file was just written from a checked work file; a header that is
  // no record size gives no records rather than a division by zero.
  const int32_t count = record_size > 0 ? (FileSizeOf(conference) - 2) / record_size : 0;

  // Records are read, and their text written, a piece of conferences at a
  // time at their positions; a failed step is tried again from the start of
  // the piece it failed in. Each conference still shows its progress line.
  int32_t written = 0;
  std::vector<uint8_t> records;
  std::string blocks;
  for (int32_t first = 0; first < count; first += kPieceConferences) {
    const int32_t n = std::min(kPieceConferences, count - first);
    // Each record's kRecordSize bytes at its place in the file.
    records.resize(size_t(n - 1) * size_t(record_size) + kRecordSize);
    for (;;) {
      FileReadAt(source, record_size * first + 2, records);
      if (!ErrorFlag()) break;
      RetryOrEnd("Getting Conference Info");
    }
    // The text of the piece's conferences. With show set, each conference
    // has its progress line; a line is drawn when the console would send
    // it and for the last conference of the piece, so the screen shows the
    // latest line whenever it is sent.
    auto build = [&](bool show) {
      blocks.clear();
      for (int32_t k = 0; k < n; ++k) {
        const std::span<const uint8_t, kRecordSize> record(
            records.data() + std::ptrdiff_t(k) * record_size, kRecordSize);
        AppendTextBlock(record, field_count, blocks);
        if (show && (k == n - 1 || OutputDue())) ShowUpdating(first + k, record);
      }
    };
    build(true);
    for (;;) {
      FileWriteAt(
          text, written,
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(blocks.data()), blocks.size()));
      if (!ErrorFlag()) break;
      RetryOrEnd("Writing CNAME File Info");
      // A count that failed (no items to write) is taken again on each Y.
      const int recount = CountFormFields(form_file);
      if (recount != field_count) {
        field_count = recount;
        build(false);
      }
    }
    written += int32_t(blocks.size());
  }
  FileClose(source);
  FileClose(text);
}

}  // namespace

void SaveChanges(std::string_view work_file, std::string_view conference_file, ColourSet&) {
  const std::string work(work_file), conference(conference_file);
  const std::string form_file = CompanionName("FRM");
  const int field_count = CountFormFields(form_file);
  // Until the conference file is replaced, a hang-up ends as any ending
  // without the operator's N: the work file is kept when it holds work.
  SaveHangUp before([work] {
    KeepOrDeleteWorkFile(work);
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
  const int key = ReadAnswer({'Y', 'N'});
  if (key == 'N') {
    DeleteWorkFile(work);
    return;
  }

  // Another program's change since the work copy is not put over unasked.
  const FileStamp& stamp = SessionStamp();
  if (stamp.present && !(StampOf(conference) == stamp) &&
      !AskReplaceChanged(platform::Utf8ToCp437(conference))) {
    AddFarewellLine("KEDRAVON: " + conference +
                    " was kept as the other program left it; your changes are in " +
                    HostPathOf(work));
    EndProgram();
  }

  MessageWindow(10, kSaveLeft, 17, kSaveRight, 2, attr, shadow, "", attr);
  const std::string line = "Saving Changes to " + platform::Utf8ToCp437(conference);
  PrintOnRow(line, 13, 39 - int(line.size()) / 2);
  // The new file is written beside the conference file and renamed over
  // it, so the conference file is never partial or missing.
  std::string buffer(kFileCopyBufferSize, '\0');
  ReplaceNotes notes;
  // The replacement is a new file: other hard links to the old one keep
  // the old content.
  const long links = HardLinksOf(conference);
  for (;;) {
    int stage = 0;
    FileReplace(work, conference, buffer, stage, &notes);
    if (!ErrorFlag()) break;
    if (!ReportError(ErrorNumber(),
                     "Saving Changes to " + platform::Utf8ToCp437(conference) + " File.")) {
      // The work file is now the only sure copy of the changes: keep it.
      if (notes.renamed) {
        AddFarewellLine("KEDRAVON: " + conference +
                        " was replaced, but its directory could not be flushed to disk; your "
                        "changes are also in " +
                        HostPathOf(work));
      } else {
        AddFarewellLine(KeptWorkLine(conference, work));
      }
      EndProgram();
    }
  }
  if (notes.owner_lost) AddFarewellLine("KEDRAVON: " + OwnerLostLine(conference));
  g_text_form = TextFormNames{conference, {}};
  SaveHangUp after([] {
    AddFarewellLine(TextFormFailedLine("the session was ended before it was written"));
    platform::ExitProcess(platform::HangUpStatus());
  });
  FileDelete(work);
  if (ErrorFlag()) {
    AddFarewellLine("KEDRAVON: " + conference + " was saved, but the work file " +
                    HostPathOf(work) + " could not be removed: " + ErrorMessageText(ErrorNumber()));
  }
  platform::Host().Unlink(StampFilePath(work).c_str());
  if (links > 1) AddFarewellLine("KEDRAVON: " + OtherHardLinksLine(conference, links));
  Pause(11);

  std::string why;
  const std::string text_path = TextFilePath(conference, &why);
  const std::string stem =
      conference.size() >= 4 ? conference.substr(0, conference.size() - 4) : std::string();
  g_text_form.text = text_path.empty() ? stem : text_path;
  const std::string second = "  Saving Changes to " + platform::Utf8ToCp437(stem) + "  ";
  PrintOnRow(second, 13, 39 - int(second.size()) / 2);
  Pause(9);
  if (text_path.empty()) {
    AddFarewellLine(TextFormFailedLine(why));
    return;
  }
  WriteTextForm(conference, text_path, field_count, form_file);
}

void RebuildTextForm(std::string_view conference_file, const std::string& text_path,
                     int field_count) {
  WriteTextForm(conference_file, text_path, field_count, CompanionName("FRM"));
}

}  // namespace kv
