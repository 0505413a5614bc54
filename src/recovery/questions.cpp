// The questions of recovery in the style of the program's other questions:
// a framed window over a saved screen area, keys read with Caps Lock on.
#include "recovery/questions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "app/shell.h"
#include "platform/cp437.h"
#include "toolkit/files.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace kv {

namespace {

constexpr int kTop = 8, kLeft = 4, kBottom = 18, kRight = 76;
// 76 - 4 - 3 = 69, which leaves a blank column between the text and the frame on either side.
constexpr int kWidth = kRight - kLeft - 3;  // text columns inside the frame

int WindowAttr() {
  return MonoMode() ? ColorAttr(0, 7) : ColorAttr(14, 2);
}

// A text cut to the window's width, centred on row.
void Centred(std::string_view text, int row, int attr) {
  // The beginning is cut off, not the end, so a long path still shows its file name.
  if (int(text.size()) > kWidth) text = text.substr(text.size() - size_t(kWidth));
  // A text of 21 characters starts at column 40 - 10 = 30 and ends at column 50.
  PrintAt(text, row, 40 - int(text.size()) / 2, attr);
}

// The window over the whole screen saved; Answer reads the key and puts
// the screen back.
class Window {
 public:
  // The area is saved in the initializer, before the window is drawn; saved later, it would
  // contain the window itself.
  Window() : saved_(SaveRegion(1, 1, 25, 80)) {
    const int attr = WindowAttr();
    MessageWindow(kTop, kLeft, kBottom, kRight, 2, attr, MonoMode() ? 0 : 8, "", attr);
    CursorVisible(false);
  }
  // No destructor puts the screen back, so every question has to end with one call of this.
  int Answer(std::initializer_list<int> keys) {
    const int k = ReadAnswer(keys);
    RestoreRegion(1, 1, 25, 80, saved_);
    return k;
  }

 private:
  SaveBuffer saved_;
};

// Local time, month first: 5 March 2024, 9:07 becomes "03-05-2024 09:07". tm_mon counts from 0 and
// tm_year from 1900, hence the additions.
std::string DateTimeText(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d %02d:%02d", tm.tm_mon + 1, tm.tm_mday,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
  return buf;
}

}  // namespace

RecoveryChoice AskRecovery(std::string_view work_file, const WorkFileSummary& summary,
                           int stamp_error) {
  Window window;
  const int attr = WindowAttr();
  // Converted before it is centred: in code page 437 one byte is one column, so the byte length
  // used for cutting and centring is the width on screen.
  const std::string shown = platform::Utf8ToCp437(HostPathOf(work_file));
  // Returns before the counts are shown and without offering R, since the contents could not be
  // read.
  if (summary.state == WorkFileState::kUnreadable) {
    Centred("A work file was left that cannot be read:", kTop + 2, attr);
    Centred(shown, kTop + 3, attr);
    Centred("of " + DateTimeText(summary.modified), kTop + 4, attr);
    Centred(UnreadableReason(summary), kTop + 5, attr);
    Centred("Discard keeps it under the next free name.", kTop + 7, attr);
    Centred("(D)iscard or (ESC) End", kTop + 8, attr);
    return window.Answer({'D', key::kEsc}) == 'D' ? RecoveryChoice::kDiscard : RecoveryChoice::kEnd;
  }
  Centred("Unsaved changes were left in the work file", kTop + 2, attr);
  Centred(shown, kTop + 3, attr);
  Centred("of " + DateTimeText(summary.modified), kTop + 4, attr);
  // With count 3 and differing 1 this reads "3 conferences, 1 of them differs from the conference
  // file"; each number picks its own singular or plural.
  Centred(std::to_string(summary.count) +
              (summary.count == 1 ? " conference, " : " conferences, ") +
              std::to_string(summary.differing) +
              (summary.differing == 1 ? " of them differs" : " of them differ") +
              " from the conference file",
          kTop + 6, attr);
  if (stamp_error != 0) {
    Centred(
        std::string(stamp_error == ENOENT ? "Its stamp is missing" : "Its stamp cannot be read") +
            ": the save will ask before replacing",
        kTop + 7, attr);
  }
  Centred("(R)esume, (D)iscard or (ESC) End", kTop + 8, attr);
  const int k = window.Answer({'R', 'D', key::kEsc});
  if (k == 'R') return RecoveryChoice::kResume;
  if (k == 'D') return RecoveryChoice::kDiscard;
  // What is left is Esc, which neither resumes nor discards.
  return RecoveryChoice::kEnd;
}

namespace {

bool GoOnWithoutLocksWindow(std::string_view conference_file) {
  Window window;
  const int attr = WindowAttr();
  Centred("The file system refuses file locks for", kTop + 2, attr);
  Centred(platform::Utf8ToCp437(conference_file), kTop + 3, attr);
  Centred("A second session on this file would not be noticed.", kTop + 5, attr);
  Centred("Go on anyway?", kTop + 7, attr);
  Centred("(Y)es    or    (N)o", kTop + 8, attr);
  return window.Answer({'Y', 'N'}) == 'Y';
}

// Only a Y is remembered here, for the whole run and whichever conference file is named.
bool g_going_on_without_locks = false;

}  // namespace

void ForgetGoOnWithoutLocks() {
  // Called for its side effect: a refusal noted earlier is taken away, so it cannot raise the
  // question in the new run.
  TakeLockRefusal();
  g_going_on_without_locks = false;
}

bool AskGoOnWithoutLocks(std::string_view conference_file) {
  // After an N the flag stays false, so the next call opens the window again.
  if (!g_going_on_without_locks) g_going_on_without_locks = GoOnWithoutLocksWindow(conference_file);
  return g_going_on_without_locks;
}

bool GoOnDespiteLockRefusal(std::string_view conference_file) {
  // The refusal is taken first, even when a Y already stands; with none noted, no window opens.
  return TakeLockRefusal() == 0 || AskGoOnWithoutLocks(conference_file);
}

bool AskReplaceChanged(std::string_view conference_file) {
  Window window;
  const int attr = WindowAttr();
  // The sentence after the name takes 49 of the 69 columns, so of a longer name only the last 20
  // bytes are shown.
  Centred(std::string(conference_file) + " was changed by another program while you edited.",
          kTop + 3, attr);
  Centred("(R)eplace it with your version or (K)eep it", kTop + 6, attr);
  return window.Answer({'R', 'K'}) == 'R';
}

}  // namespace kv
