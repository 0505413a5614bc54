#include "review/review.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "editor/dialogs.h"
#include "platform/hang_up.h"
#include "review/changes_screen.h"
#include "review/review_fixture.h"

namespace kv::test {
namespace {

constexpr int kEchoMail = 10, kPublic = 3, kSecurity = 4, kMsgs = 13, kNameF = 2;

int Highlight() {
  return PickAttr(ColorAttr(11, 4), ColorAttr(7, 0));
}

// The list on F9: its count row, the lines as the diff command prints them
// with the first highlighted, the keys row; Esc gives the form back as it
// was.
TEST_F(ReviewTest, F9ShowsEveryPendingChangeAndEscReturns) {
  std::vector<ConferenceRecord> work = Board(4);
  SetField(work[1], kEchoMail, "Y");
  SetField(work[3], kMsgs, "D:\\PCB\\MSGS");
  WriteBoth(Board(4), work);
  seen_.Keys({key::kTab, key::kF9, key::kEsc, key::kEsc, 'Y'});
  RunSeen();
  const std::vector<std::string> want = PendingLines();
  ASSERT_EQ(want.size(), 2u);
  EXPECT_EQ(Row(2, 1), " 2 changes in 2 conferences");
  EXPECT_EQ(Row(2, 2), want[0]);
  EXPECT_EQ(Row(2, 3), want[1]);
  EXPECT_EQ(Row(2, 4), "");
  EXPECT_EQ(seen_.attrs[2][1], Highlight());
  EXPECT_NE(seen_.attrs[2][2], Highlight());
  EXPECT_NE(Row(2, 25).find("Del take back"), std::string::npos);
  EXPECT_EQ(seen_.seen[3], seen_.seen[1]) << "Esc gives the form back";
  EXPECT_EQ(session_.state.field_no, 3) << "at the field F9 was pressed in";
}

// Up, Down, PgUp, PgDn, Home and End move the highlight through a list
// longer than the screen; Right and Left scroll it sideways.
TEST_F(ReviewTest, TheKeysMoveThroughALongList) {
  std::vector<ConferenceRecord> work = Board(40);
  for (int i = 1; i < 40; ++i) {
    SetField(work[size_t(i)], kSecurity, std::to_string(i));
    SetField(work[size_t(i)], kMsgs, "D:\\A\\VERY\\LONG\\PATH\\" + std::to_string(i));
  }
  WriteBoth(Board(40), work);
  seen_.Keys({key::kF9, key::kDown, key::kPgDn, key::kUp, key::kEnd, key::kPgUp, key::kHome,
              key::kRight, key::kRight, key::kLeft, key::kUp, key::kEsc, key::kEsc, 'Y'});
  RunSeen();
  const std::vector<std::string> want = PendingLines();
  ASSERT_EQ(want.size(), 78u);
  struct Expect {
    int key;      // the screen before this key
    int top;      // the line on row 2
    int current;  // the highlighted line
    int shift;
  };
  const Expect expects[] = {
      {1, 0, 0, 0}, {2, 0, 1, 0},  {3, 23, 24, 0}, {4, 23, 23, 0}, {5, 55, 77, 0}, {6, 32, 54, 0},
      {7, 0, 0, 0}, {8, 0, 0, 10}, {9, 0, 0, 20},  {10, 0, 0, 10}, {11, 0, 0, 10},
  };
  for (const Expect& e : expects) {
    for (int row = 0; row < review::kPageLines; ++row) {
      const std::string& line = want[size_t(e.top + row)];
      EXPECT_EQ(Row(e.key, 2 + row),
                line.size() > size_t(e.shift) ? TrimRight(line.substr(size_t(e.shift), 80)) : "")
          << "before key " << e.key << ", row " << 2 + row;
      EXPECT_EQ(seen_.attrs[size_t(e.key)][size_t(1 + row)] == Highlight(),
                e.top + row == e.current)
          << "before key " << e.key << ", row " << 2 + row;
    }
  }
}

// Del takes one change back: the work file then differs from the conference
// file by exactly the others; the list shows them at once.
TEST_F(ReviewTest, DelTakesOneChangeBackAndTheOthersStay) {
  WriteBoth(Board(4), Board(4));
  seen_.Keys({key::kPgUp});
  seen_.Type("RENAMED");
  seen_.Keys({key::kPgUp});
  for (int f = 2; f < kEchoMail; ++f) seen_.Key(key::kTab);
  seen_.Keys({key::kSpace, key::kF9, key::kDel, key::kEsc, key::kEsc, 'Y'});
  RunSeen();
  EXPECT_EQ(Row(int(seen_.seen.size()) - 4, 1), " 2 changes in 2 conferences");
  EXPECT_EQ(Row(int(seen_.seen.size()) - 3, 1), " 1 change in 1 conference");
  EXPECT_EQ(PendingLines(), std::vector<std::string>{"conference 2 \"CONF 2\": echo_mail: N -> Y"});
  EXPECT_EQ(TrimRight(session_.work.list.Entry(1).substr(15, 13)), "CONF 1")
      << "the conference list has the name back";
  // The save writes exactly the other change.
  const std::string before = dir_.Read("c/PCB/CNAMES.@@@");
  seen_.Key('Y');
  SaveChanges("C:\\PCB\\CNAMES.TMP", "C:\\PCB\\CNAMES.@@@", colours_);
  EXPECT_EQ(DiffLines(before, dir_.Read("c/PCB/CNAMES.@@@"), "a", "b"),
            std::vector<std::string>{"conference 2 \"CONF 2\": echo_mail: N -> Y"});
}

// Del on the conference in the form reloads it: the form shows the value
// taken back, and ending the session keeps it.
TEST_F(ReviewTest, DelOnTheConferenceInTheFormReloadsIt) {
  std::vector<ConferenceRecord> work = Board(3);
  SetField(work[0], kMsgs, "D:\\NEW\\MSGS");
  WriteBoth(Board(3), work);
  seen_.Keys({key::kF9, key::kDel, key::kEsc, key::kTab, key::kEsc, 'Y'});
  RunSeen();
  EXPECT_EQ(seen_.Find("D:\\NEW\\MSGS"), 0);
  EXPECT_EQ(seen_.Find("D:\\NEW\\MSGS", 3), -1) << seen_.seen[3];
  EXPECT_TRUE(PendingLines().empty());
}

// On the main board the fixed values stay forced: Del on one of them says
// so and leaves the line; its other fields are taken back as usual.
TEST_F(ReviewTest, TheMainBoardKeepsItsFixedValues) {
  std::vector<ConferenceRecord> conference = Board(3);
  SetField(conference[0], kPublic, "N");
  std::vector<ConferenceRecord> work = Board(3);
  SetField(work[0], kMsgs, "D:\\NEW\\MSGS");
  WriteBoth(conference, work);
  seen_.Keys({key::kF9, key::kDel, key::kEnter, key::kDown, key::kDel, key::kEsc, key::kEsc, 'Y'});
  RunSeen();
  EXPECT_EQ(Row(1, 2), "conference 0 \"MAIN BOARD\": public_conference: N -> Y");
  EXPECT_NE(seen_.seen[2].find(review::kForcedStays), std::string::npos);
  EXPECT_EQ(Row(3, 1), " 2 changes in 1 conference");
  EXPECT_EQ(Row(5, 1), " 1 change in 1 conference");
  EXPECT_EQ(PendingLines(),
            std::vector<std::string>{"conference 0 \"MAIN BOARD\": public_conference: N -> Y"});
}

// An added conference's line cannot be taken back; Enter on it shows it.
TEST_F(ReviewTest, AnAddedConferenceStaysAndEnterShowsIt) {
  std::vector<ConferenceRecord> work = Board(3);
  work.push_back(MakeConference("NEW 3"));
  WriteBoth(Board(3), work);
  seen_.Keys({key::kF9, key::kDel, key::kEnter, key::kEnter, key::kEsc, 'Y'});
  RunSeen();
  EXPECT_EQ(Row(1, 2), "conference 3 \"NEW 3\": only in " + WorkPath());
  EXPECT_NE(seen_.seen[2].find(review::kAddedStays), std::string::npos);
  EXPECT_EQ(session_.current, 3);
  EXPECT_EQ(session_.state.field_no, kNameF);
  EXPECT_EQ(PendingLines().size(), 1u);
}

// Enter on a line closes the list and shows its conference with the cursor
// in its field.
TEST_F(ReviewTest, EnterGoesToTheField) {
  std::vector<ConferenceRecord> work = Board(5);
  SetField(work[1], kEchoMail, "Y");
  SetField(work[3], kMsgs, "D:\\NEW\\MSGS");
  WriteBoth(Board(5), work);
  seen_.Keys({key::kF9, key::kDown, key::kEnter, key::kEsc, 'Y'});
  RunSeen();
  EXPECT_EQ(session_.current, 3);
  EXPECT_EQ(session_.state.field_no, kMsgs);
  EXPECT_NE(seen_.seen[3].find("CONF 3"), std::string::npos) << seen_.seen[3];
  EXPECT_NE(seen_.seen[3].find("D:\\NEW\\MSGS"), std::string::npos);
}

// Nothing to show: one message until a key, then the form.
TEST_F(ReviewTest, NoChangesIsAMessage) {
  WriteBoth(Board(3), Board(3));
  seen_.Keys({key::kF9, 'x', key::kEsc, 'Y'});
  RunSeen();
  EXPECT_NE(seen_.seen[1].find(review::kNoChanges), std::string::npos);
  EXPECT_EQ(seen_.seen[2], seen_.seen[0]);
}

// At the save question the list is read-only (Enter and Del do nothing)
// and Esc returns to the question with its answers.
TEST_F(ReviewTest, F9AtTheSaveQuestionReturnsToIt) {
  std::vector<ConferenceRecord> work = Board(3);
  SetField(work[2], kEchoMail, "Y");
  WriteBoth(Board(3), work);
  const std::string edited = dir_.Read("c/PCB/CNAMES.TMP");
  seen_.Keys({key::kF9, key::kDel, key::kEnter, key::kEsc, 'Y'});
  ColourSet colours;
  SaveChanges("C:\\PCB\\CNAMES.TMP", "C:\\PCB\\CNAMES.@@@", colours);
  EXPECT_NE(seen_.seen[0].find("Do you want to save the changes?"), std::string::npos);
  EXPECT_EQ(Row(1, 2), "conference 2 \"CONF 2\": echo_mail: N -> Y");
  EXPECT_NE(Row(1, 25).find("Esc back to the question"), std::string::npos);
  EXPECT_EQ(seen_.rows[3], seen_.rows[1]) << "Del and Enter change nothing";
  EXPECT_EQ(seen_.seen[4], seen_.seen[0]) << "the question as it was";
  EXPECT_EQ(dir_.Read("c/PCB/CNAMES.@@@"), edited);
}

// A conference file that cannot be read at the save question is reported;
// N gives the question back.
TEST_F(ReviewTest, AConferenceFileGoneAtTheSaveQuestionIsReported) {
  WriteBoth(Board(3), Board(3));
  std::remove(ConferencePath().c_str());
  seen_.Keys({key::kF9, 'N', 'N'});
  ColourSet colours;
  SaveChanges("C:\\PCB\\CNAMES.TMP", "C:\\PCB\\CNAMES.@@@", colours);
  EXPECT_NE(seen_.seen[1].find("53 - File Not Found"), std::string::npos) << seen_.seen[1];
  EXPECT_NE(seen_.seen[1].find("at routine Listing the Changes"), std::string::npos);
  EXPECT_EQ(seen_.seen[2], seen_.seen[0]);
}

// A conference file that cannot be read in the form is reported; N closes
// the list and the session goes on.
TEST_F(ReviewTest, AConferenceFileGoneInTheFormIsReportedAndTheSessionGoesOn) {
  std::vector<ConferenceRecord> work = Board(3);
  SetField(work[1], kEchoMail, "Y");
  WriteBoth(Board(3), work);
  std::remove(ConferencePath().c_str());
  seen_.Keys({key::kF9, 'N', key::kPgUp, key::kEsc, 'Y'});
  RunSeen();
  EXPECT_NE(seen_.seen[1].find("at routine Listing the Changes"), std::string::npos);
  EXPECT_EQ(session_.current, 1);
  EXPECT_EQ(Record(1).bytes, work[1].bytes);
}

// A hang-up while the list waits ends the session as in the form: what Del
// took back stays taken back, the other change is kept in the work file.
TEST_F(ReviewTest, AHangUpInTheListKeepsTheWork) {
  platform::ResetHangUp();
  std::vector<ConferenceRecord> work = Board(3);
  SetField(work[1], kEchoMail, "Y");
  SetField(work[2], kSecurity, "44");
  WriteBoth(Board(3), work);
  const std::string conference = dir_.Read("c/PCB/CNAMES.@@@");
  seen_.Keys({key::kF9, key::kDel});
  seen_.HangUp(SIGHUP);
  EXPECT_THROW(EditConferencesWith(WorkPath(), colours_, files_), platform::ProgramExit);
  platform::ResetHangUp();
  EXPECT_EQ(dir_.Read("c/PCB/CNAMES.@@@"), conference);
  EXPECT_EQ(PendingLines(),
            std::vector<std::string>{"conference 2 \"CONF 2\": req_security_to_join: 0 -> 44"});
  TakeFarewellLines();
}

// In monochrome the list is black on grey with the current line grey on
// black.
TEST_F(ReviewTest, MonochromeList) {
  SetMonoMode(true);
  std::vector<ConferenceRecord> work = Board(3);
  SetField(work[1], kEchoMail, "Y");
  SetField(work[2], kEchoMail, "Y");
  WriteBoth(Board(3), work);
  seen_.Keys({key::kF9, key::kEsc, key::kEsc, 'Y'});
  RunSeen();
  SetMonoMode(false);
  const std::vector<int>& attrs = seen_.attrs[1];
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(attrs[size_t(row - 1)], row == 2 ? ColorAttr(7, 0) : ColorAttr(0, 7)) << row;
  }
}

// A console that holds the process's data to a little above what it uses
// when it hands over its first key.
class TightConsole : public SeeingConsole {
 protected:
  void CollectInput(int timeout_ms) override {
    if (!limited_ && !ScriptEmpty()) {
      limited_ = true;
      std::ifstream status("/proc/self/status");
      long used = -1;
      for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmData:")) used = std::stol(line.substr(7)) * 1024;
      }
      rlimit limit{};
      getrlimit(RLIMIT_DATA, &limit);
      limit.rlim_cur = rlim_t(used + 256 * 1024);
      if (used < 0 || setrlimit(RLIMIT_DATA, &limit) != 0) _exit(9);
    }
    SeeingConsole::CollectInput(timeout_ms);
  }

 private:
  bool limited_ = false;
};

// Memory that runs out while 65,535 changed conferences are counted is
// reported at the list's stage; the session goes on with the form as it
// was, and ends as usual. The test runs itself again in a new process, whose
// memory holds nothing of the tests before it.
TEST_F(ReviewTest, MemoryRunningOutForTheListIsReported) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory leaves no room for a data limit";
#endif
  constexpr const char* kInner = "KV_REVIEW_TIGHT_MEMORY";
  if (std::getenv(kInner) == nullptr) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv(kInner, "1", 1);
      const std::string filter = "--gtest_filter=ReviewTest.MemoryRunningOutForTheListIsReported";
      execl("/proc/self/exe", "test_review", filter.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    return;
  }
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);  // large blocks always mapped anew
  constexpr int kCount = 65535;
  {
    std::vector<ConferenceRecord> work = Board(kCount);
    WriteWorkFile(work);
    for (ConferenceRecord& r : work) SetField(r, kSecurity, "9");
    dir_.Write("c/PCB/CNAMES.@@@", FileBytes(work));
  }
  malloc_trim(0);
  TightConsole tight;
  platform::ScopedConsole on(tight);
  tight.Keys({key::kF9, 'N', key::kEsc, 'Y'});
  session_.files = files_;
  session_.colours = &colours_;
  LoadConferences(WorkPath(), session_.work);
  StartSession(session_);
  EXPECT_TRUE(RunSession(session_));
  EXPECT_EQ(tight.Find("7 - Out of Memory"), 1);
  EXPECT_EQ(tight.Find("at routine Listing the Changes"), 1);
  ASSERT_GE(tight.seen.size(), 3u);
  EXPECT_EQ(tight.seen[2], tight.seen[0]) << "the form as it was";
}

// The key screen's second page names F9, and F9 pressed on it opens the
// list as in the form.
TEST_F(ReviewTest, TheKeyScreenNamesF9AndF9OnItOpensTheList) {
  std::vector<ConferenceRecord> work = Board(3);
  SetField(work[1], kEchoMail, "Y");
  WriteBoth(Board(3), work);
  seen_.Keys({key::kF2, key::kPgDn, key::kF9, key::kEsc, key::kEsc, 'Y'});
  RunSeen();
  EXPECT_NE(seen_.seen[2].find("THE CHANGES LIST"), std::string::npos) << seen_.seen[2];
  EXPECT_NE(seen_.seen[2].find("F9"), std::string::npos);
  EXPECT_EQ(Row(3, 1), " 1 change in 1 conference");
}

}  // namespace
}  // namespace kv::test
