// The operator's work through every way a run can end: faults at each file
// step, the recovery window at the next start, the lost-update question, a
// hang-up in the form, hidden copies left by dead runs, and the lines that
// name what was kept.
#include "recovery/recovery.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/hang_up.h"
#include "support/alloc/failing_new.h"
#include "support/app_run_fixture.h"
#include "support/faulty_files.h"
#include "toolkit/input.h"
#include "toolkit/text.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

// A virtual console that answers the questions no script can foresee: an
// error report (N, or Y the first time when yes_once is set) and the
// warning about locks (Y). Hooks run once when their text first shows on
// the screen at a key wait.
class AnsweringConsole : public platform::VirtualConsole {
 public:
  bool yes_once = false;
  int reports = 0;
  std::string last_report;  // its message and stage lines
  int lock_questions = 0;
  struct Hook {
    std::string text;
    std::function<void()> action;
    bool done = false;
  };
  std::vector<Hook> hooks;
  // How far the scripted edit of EditAndSave got: 1 once conference 0 was
  // written back (conference 1 in the form, or its read reported after the
  // PgUp), 2 once conference 1 was too (the save question is up).
  int written_back = 0;

 protected:
  void WaitInput() override {
    const std::string screen = Dump();
    const auto shows = [&](const char* text) { return screen.find(text) != std::string::npos; };
    if (shows("Conference     1 ") ||
        (ScriptLeft() <= 6 && shows("at routine Getting Conference Info"))) {
      written_back = std::max(written_back, 1);
    }
    if (shows("Do you want to save the changes?")) written_back = 2;
    for (Hook& h : hooks) {
      if (!h.done && screen.find(h.text) != std::string::npos) {
        h.done = true;
        h.action();
      }
    }
    if (screen.find("DO YOU WISH TO CONTINUE(Y/N)?") != std::string::npos) {
      ++reports;
      last_report = TrimBoth(Text(17, 7, 73)) + " " + TrimBoth(Text(18, 7, 73));
      PushKeyCode(yes_once && reports == 1 ? 'Y' : 'N');
      return;
    }
    if (screen.find("A second session on this file would not be noticed.") != std::string::npos) {
      ++lock_questions;
      PushKeyCode('Y');
      return;
    }
    VirtualConsole::WaitInput();
  }
};

class RecoveryTest : public AppRunTest {
 protected:
  // Two conferences edited: a name typed into conference 0, PgUp (conference
  // 0 written to the work file), a name typed into conference 1, Esc, Y to
  // stop, Y to save.
  static void EditAndSave(platform::VirtualConsole& c) {
    c.Type("ABC");
    c.Key(key::kPgUp);
    c.Type("DEF");
    c.Keys({27, 'Y', 'Y'});
  }

  // The fixture's console again (after a console of a test's own).
  void UseFixtureConsole() { platform::SetConsole(&console_); }
  // A whole run's work: every Message Base File from drive C: to D:,
  // keeping each conference's own directory and name (an F5 pass to ALL,
  // the old files kept), Esc, Y to stop, Y to save.
  static void RepointAndSave(platform::VirtualConsole& c) {
    for (int i = 2; i < 13; ++i) c.Key(key::kTab);
    c.Type("D");
    c.Keys({key::kCtrlF5, 'Y', 'N', 27, 'Y', 'Y'});
  }

  // The board as a run finds it with no session before: the conference
  // file and its text form, no work file, stamp, line or hang-up.
  void StartAfresh(const std::string& conferences, const std::string& text) {
    WriteConferences(conferences);
    dir_.Write("PCB/CNAMES", text);
    fs::remove(dir_.Path("PCB/CNAMES.TMP"));
    fs::remove(StampFilePath(WorkHost()));
    TakeFarewellLines();
    platform::ResetHangUp();
  }

  std::string Work() const { return dir_.Read("PCB/CNAMES.TMP"); }
  std::string Conference() const { return dir_.Read("PCB/CNAMES.@@@"); }
  std::string WorkHost() const { return dir_.Path("PCB/CNAMES.TMP"); }

  // A run that leaves a kept work file: the edits, then a failed save
  // answered N.
  std::string LeaveWorkFile(const std::string& file) {
    WriteConferences(file);
    platform::InjectFault(platform::FaultOp::kRename, 2, EIO);
    EditAndSave(console_);
    console_.Key('N');
    RunResult r = Run();
    platform::ClearFaults();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Conference(), file);
    std::vector<std::string> lines = TakeFarewellLines();
    EXPECT_EQ(lines.size(), 1u);
    if (!lines.empty()) {
      EXPECT_EQ(lines[0], KeptWorkLine("C:\\PCB\\CNAMES.@@@", WorkHost()));
    }
    return Work();
  }

  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// A fault at every host call of a whole run, as ENOSPC and as EIO, answered
// N and answered Y once: the conference file ends as the old or the new
// version; when it is the old one, the work file holds every change
// written back before the run ended and a line names it. No hidden copy is
// left behind, nor a stamp without its work file.
TEST_F(RecoveryTest, AFaultAtEveryFileStepLosesNoWork) {
  const std::string old_file = Sample(3);
  // The new version and the number of host calls of each kind in a clean
  // run.
  std::string new_file;
  std::vector<int64_t> calls;
  const platform::FaultOp ops[] = {
      platform::FaultOp::kWrite,  platform::FaultOp::kRead,   platform::FaultOp::kOpen,
      platform::FaultOp::kCreate, platform::FaultOp::kRename, platform::FaultOp::kFsync,
      platform::FaultOp::kChmod,  platform::FaultOp::kLock,   platform::FaultOp::kDelete,
      platform::FaultOp::kClose,  platform::FaultOp::kTimes};
  {
    AnsweringConsole c;
    platform::ScopedConsole scoped(c);
    WriteConferences(old_file);
    platform::ClearFaults();
    EditAndSave(c);
    ASSERT_EQ(Run().status, 0);
    for (platform::FaultOp op : ops) calls.push_back(platform::HostCalls(op));
    new_file = Conference();
    ASSERT_NE(new_file, old_file);
    ASSERT_EQ(c.reports, 0);
    ASSERT_EQ(c.written_back, 2);
    TakeFarewellLines();
  }
  int faults_run = 0, work_kept = 0;
  for (size_t o = 0; o < std::size(ops); ++o) {
    for (int64_t nth = 1; nth <= calls[o]; ++nth) {
      for (int error : {ENOSPC, EIO}) {
        for (bool yes_once : {false, true}) {
          SCOPED_TRACE("op " + std::to_string(o) + " call " + std::to_string(nth) + " errno " +
                       std::to_string(error) + (yes_once ? " Y once" : " N"));
          fs::remove(dir_.Path("PCB/CNAMES.TMP"));
          fs::remove(dir_.Path("PCB/CNAMES"));
          fs::remove(StampFilePath(WorkHost()));
          WriteConferences(old_file);
          AnsweringConsole c;
          c.yes_once = yes_once;
          platform::ScopedConsole scoped(c);
          platform::ResetHangUp();
          platform::ClearFaults();
          platform::InjectFault(ops[o], int(nth), error);
          EditAndSave(c);
          RunResult r;
          try {
            r = Run();
          } catch (const platform::ScriptExhausted& e) {
            ADD_FAILURE() << e.what();
          }
          platform::ClearFaults();
          ++faults_run;
          const std::vector<std::string> lines = TakeFarewellLines();
          const std::string conference = Conference();
          ASSERT_TRUE(conference == old_file || conference == new_file);
          for (const auto& e : fs::directory_iterator(dir_.Path("PCB"))) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name.find(".kv") == std::string::npos) << "hidden copy left: " << name;
          }
          if (!dir_.Exists("PCB/CNAMES.TMP")) {
            EXPECT_FALSE(fs::exists(StampFilePath(WorkHost())))
                << "stamp left without its work file";
          }
          if (yes_once && c.reports == 1) {
            EXPECT_EQ(conference, new_file) << "Y repeats the step";
          }
          if (conference == old_file && c.written_back > 0) {
            ASSERT_TRUE(dir_.Exists("PCB/CNAMES.TMP")) << "written back " << c.written_back;
            EXPECT_TRUE(Has(lines, WorkHost())) << "a kept work file is named";
            ++work_kept;
          }
          if (conference == old_file && dir_.Exists("PCB/CNAMES.TMP")) {
            const std::string work = Work();
            ASSERT_EQ(work.size(), old_file.size());
            for (int i = 0; i < 3; ++i) {
              const auto rec = RecordOf(work, i).bytes;
              if (i < c.written_back) {
                EXPECT_EQ(rec, RecordOf(new_file, i).bytes) << "change " << i << " lost";
              } else {
                EXPECT_TRUE(rec == RecordOf(old_file, i).bytes ||
                            rec == RecordOf(new_file, i).bytes);
              }
            }
          }
          if (conference == old_file && c.reports > 0 && !dir_.Exists("PCB/CNAMES.TMP")) {
            // Only a run whose fault came before any change was written
            // may leave no work file: it then ended at start or loading.
            EXPECT_EQ(r.status, 1);
          }
        }
      }
    }
  }
  EXPECT_GT(faults_run, 100);
  EXPECT_GT(work_kept, 10);
  RecordProperty("faulted_runs", faults_run);
  RecordProperty("work_files_kept", work_kept);
}

TEST_F(RecoveryTest, ResumeSavesTheKeptChanges) {
  const std::string file = Sample(4);
  const std::string work = LeaveWorkFile(file);
  ASSERT_NE(work, file);
  const std::string screen = AtQuestion([&] { Run(); });
  EXPECT_NE(screen.find("(R)esume, (D)iscard or (ESC) End"), std::string::npos) << screen;
  EXPECT_NE(screen.find(WorkHost()), std::string::npos) << screen;
  EXPECT_NE(screen.find("4 conferences, 2 of them differ from the conference file"),
            std::string::npos)
      << screen;

  console_.Keys({'R', 27, 'Y', 'Y'});
  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(Conference(), work);
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
  EXPECT_FALSE(fs::exists(StampFilePath(WorkHost())));
}

TEST_F(RecoveryTest, DiscardKeepsTheOldWorkFileUnderTheNextFreeName) {
  const std::string file = Sample(3);
  const std::string first = LeaveWorkFile(file);
  console_.Keys({'D', 27, 'Y', 'N'});
  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(dir_.Read("PCB/CNAMES.T01"), first);
  EXPECT_EQ(Conference(), file);
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
  EXPECT_TRUE(Has(TakeFarewellLines(), dir_.Path("PCB/CNAMES.T01")));

  const std::string second = LeaveWorkFile(file);
  console_.Keys({'D', 27, 'Y', 'N'});
  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(dir_.Read("PCB/CNAMES.T01"), first);
  EXPECT_EQ(dir_.Read("PCB/CNAMES.T02"), second);
}

TEST_F(RecoveryTest, DiscardWithEveryNameTakenChangesNothing) {
  const std::string file = Sample(3);
  const std::string work = LeaveWorkFile(file);
  for (int n = 1; n <= 99; ++n) {
    dir_.Write("PCB/CNAMES.T" + std::string(n < 10 ? "0" : "") + std::to_string(n), "x");
  }
  console_.Key('D');
  EXPECT_EQ(Run().status, 1);
  EXPECT_EQ(Work(), work);
  EXPECT_EQ(dir_.Read("PCB/CNAMES.T01"), "x");
  EXPECT_TRUE(Has(TakeFarewellLines(), "all 99 names"));
}

TEST_F(RecoveryTest, EscChangesNothing) {
  const std::string file = Sample(3);
  const std::string work = LeaveWorkFile(file);
  console_.Key(27);
  EXPECT_EQ(Run().status, 1);
  EXPECT_EQ(Work(), work);
  EXPECT_EQ(Conference(), file);
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.T01"));
}

TEST_F(RecoveryTest, NoQuestionForAWorkFileThatHoldsNoWork) {
  const std::string file = Sample(3);
  struct Case {
    const char* name;
    std::string work;
  };
  std::string wrong_header = file;
  wrong_header[0] = char(0x25);  // 549
  const Case cases[] = {{"equal", file},
                        {"header 549", wrong_header},
                        {"cut short", file.substr(0, 2 + 548 + 100)},
                        {"header only", file.substr(0, 1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConferences(file);
    dir_.Write("PCB/CNAMES.TMP", c.work);
    console_.Keys({27, 'Y', 'N'});
    EXPECT_EQ(Run().status, 0);
    EXPECT_TRUE(console_.ScriptEmpty());
    EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
    EXPECT_FALSE(dir_.Exists("PCB/CNAMES.T01"));
    EXPECT_EQ(Conference(), file);
  }
}

TEST_F(RecoveryTest, RecoverOptionDecidesWithoutTheWindow) {
  const std::string file = Sample(3);
  const std::string work = LeaveWorkFile(file);
  SetRecoverMode(RecoverMode::kResume);
  console_.Keys({27, 'Y', 'Y'});
  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(Conference(), work);
  EXPECT_EQ(TakeFarewellLines(),
            std::vector<std::string>{"KEDRAVON: C:\\PCB\\CNAMES.@@@ saved, 3 conferences; the "
                                     "previous version is kept as C:\\PCB\\CNAMES.B01"});

  WriteConferences(file);
  const std::string again = LeaveWorkFile(file);
  SetRecoverMode(RecoverMode::kDiscard);
  console_.Keys({27, 'Y', 'Y'});
  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(dir_.Read("PCB/CNAMES.T01"), again);
  ExpectSavedFrom(file, Conference());
}

TEST_F(RecoveryTest, AConferenceFileChangedDuringTheSessionIsNotReplacedUnasked) {
  const std::string file = Sample(3);
  std::string other = Sample(5);
  for (char answer : {'K', 'R'}) {
    SCOPED_TRACE(answer);
    AnsweringConsole c;
    platform::ScopedConsole scoped(c);
    WriteConferences(file);
    // Another program replaces the file while the save question is up.
    c.hooks.push_back({"Do you want to save the changes?", [&] {
                         dir_.Write("PCB/CNAMES.NEW", other);
                         fs::rename(dir_.Path("PCB/CNAMES.NEW"), dir_.Path("PCB/CNAMES.@@@"));
                       }});
    c.hooks.push_back({"was changed by another program while you edited.", [] {}});
    EditAndSave(c);
    c.Key(answer);
    RunResult r = Run();
    EXPECT_TRUE(c.hooks[1].done) << c.Dump();
    const std::vector<std::string> lines = TakeFarewellLines();
    if (answer == 'K') {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(Conference(), other);
      EXPECT_TRUE(dir_.Exists("PCB/CNAMES.TMP"));
      EXPECT_TRUE(Has(lines,
                      "C:\\PCB\\CNAMES.@@@ was kept as the other program left it; your "
                      "changes are in " +
                          WorkHost()));
    } else {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(Conference().size(), file.size());
      EXPECT_EQ(Conference().substr(2 + 2 * 548), file.substr(2 + 2 * 548));
      EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
    }
    fs::remove(dir_.Path("PCB/CNAMES.TMP"));
  }
}

TEST_F(RecoveryTest, AHangUpInTheFormKeepsTheEditForTheNextRun) {
  const std::string file = Sample(3);
  WriteConferences(file);
  console_.Type("XQZ");
  console_.HangUp(SIGHUP);
  RunResult r = Run();
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Conference(), file);
  ASSERT_TRUE(dir_.Exists("PCB/CNAMES.TMP"));
  const std::string work = Work();
  EXPECT_NE(work.substr(2, 14).find("XQZ"), std::string::npos) << work.substr(2, 14);
  EXPECT_EQ(work.substr(2 + 548), file.substr(2 + 548));
  EXPECT_TRUE(Has(TakeFarewellLines(), WorkHost()));

  platform::ResetHangUp();
  const std::string screen = AtQuestion([&] { Run(); });
  EXPECT_NE(screen.find("(R)esume, (D)iscard or (ESC) End"), std::string::npos) << screen;
  EXPECT_NE(screen.find("3 conferences, 1 of them differs from the conference file"),
            std::string::npos)
      << screen;
}

// SIGHUP (as TERM, INT, QUIT) arriving inside an F3 pass to ALL of 65,535
// conferences, some 10,000 conferences into it: the pass ends before its
// next conference, those before it keep their new value, none after it is
// touched, and the hang-up path keeps and names the work file; status 1,
// the conference file untouched.
TEST_F(RecoveryTest, AHangUpInsideAPassEndsThePass) {
  constexpr int kCount = 65535;
  const std::string file = Sample(kCount);
  WriteConferences(file);
  for (int i = 2; i < 7; ++i) console_.Key(key::kTab);  // to Req. Security to Join
  console_.Type("42");
  console_.Keys({key::kF3, 'Y'});
  RunResult r;
  int writes = 0;
  {
    // The work copy takes some 550 steps; the pass a write per conference.
    FaultyFiles hooked(10000, [] { platform::RequestHangUpFromSignal(SIGHUP); });
    r = Run();
    writes = hooked.steps();
  }
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Conference(), file);
  EXPECT_LT(writes, 10010) << "the pass went on after the hang-up";
  const std::string work = Work();
  ASSERT_EQ(work.size(), file.size());
  int last_changed = -1, changed = 0;
  for (int i = 1; i < kCount; ++i) {
    if (RecordOf(work, i).bytes != RecordOf(file, i).bytes) {
      last_changed = i;
      ++changed;
    }
  }
  EXPECT_GT(changed, 5000);
  EXPECT_LT(last_changed, 10000);
  EXPECT_TRUE(Has(TakeFarewellLines(), WorkHost()));
}

TEST_F(RecoveryTest, AHangUpAtTheSaveQuestionKeepsTheWork) {
  const std::string file = Sample(3);
  WriteConferences(file);
  console_.Type("XQZ");
  console_.Keys({27, 'Y'});
  console_.HangUp(SIGTERM);
  RunResult r = Run();
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Conference(), file);
  EXPECT_NE(Work().substr(2, 14).find("XQZ"), std::string::npos);
  EXPECT_TRUE(Has(TakeFarewellLines(), WorkHost()));
}

TEST_F(RecoveryTest, AHangUpWithoutAnEditLeavesNoWorkFile) {
  WriteConferences(Sample(3));
  console_.Key(key::kPgUp);
  console_.HangUp(SIGTERM);
  RunResult r = Run();
  EXPECT_TRUE(r.exited);
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
  EXPECT_FALSE(fs::exists(StampFilePath(WorkHost())));
  EXPECT_TRUE(TakeFarewellLines().empty());
}

TEST_F(RecoveryTest, AHangUpInsideAGlobalUpdatePassWritesNotTheConferenceAtHand) {
  const std::string file = Sample(3);
  WriteConferences(file);
  // On conference 1 an invalid path goes into field 13 and F3 updates all
  // conferences with it: the pass reports it at conference 0, and the
  // hang-up comes while that report is up.
  AnsweringConsole c;
  platform::ScopedConsole scoped(c);
  c.hooks.push_back(
      {"DO YOU WISH TO CONTINUE(Y/N)?", [] { platform::RequestHangUpFromSignal(SIGHUP); }});
  c.Key(key::kPgUp);
  for (int i = 2; i < 13; ++i) c.Key(key::kTab);
  c.Type("A B");
  for (int i = 0; i < 40; ++i) c.Key(key::kDel);
  c.Keys({key::kF3, 'Y'});
  RunResult r = Run();
  EXPECT_TRUE(r.exited);
  EXPECT_TRUE(c.hooks[0].done) << c.Dump();
  EXPECT_EQ(Conference(), file);
  ASSERT_TRUE(dir_.Exists("PCB/CNAMES.TMP"));
  const std::string work = Work();
  // Conference 1, written as the update began, holds the edit; conference
  // 0, the one at hand in the pass, is as it was.
  EXPECT_EQ(RecordOf(work, 0).bytes, RecordOf(file, 0).bytes);
  EXPECT_NE(RecordOf(work, 1).bytes, RecordOf(file, 1).bytes);
  EXPECT_TRUE(Has(TakeFarewellLines(), WorkHost()));
}

// The form definition cannot be read at the start of the session (an open
// of it fails): Y reads it again, N ends the session with nothing changed;
// a file that is no usable form ends it whatever the answer.
TEST_F(RecoveryTest, TheFormDefinitionIsReadAgainOnY) {
  const std::string file = Sample(3);
  const std::string form = dir_.Read("prog/KEDRAVON.FRM");
  WriteConferences(file);
  console_.Keys({27, 'Y', 'N'});
  ASSERT_EQ(Run().status, 0);
  const int64_t opens = platform::HostCalls(platform::FaultOp::kOpen);
  int hit = 0;
  for (int64_t nth = 1; nth <= opens; ++nth) {
    for (bool yes : {true, false}) {
      SCOPED_TRACE(std::to_string(nth) + (yes ? " Y" : " N"));
      WriteConferences(file);
      AnsweringConsole c;
      c.yes_once = yes;
      platform::ScopedConsole scoped(c);
      bool reported = false;
      c.hooks.push_back({"at routine Reading KEDRAVON.FRM", [&] { reported = true; }});
      c.Keys({27, 'Y', 'N'});
      platform::ClearFaults();
      platform::InjectFault(platform::FaultOp::kOpen, int(nth), EIO);
      RunResult r = Run();
      platform::ClearFaults();
      TakeFarewellLines();
      if (!reported) continue;
      ++hit;
      EXPECT_EQ(c.reports, 1);
      EXPECT_EQ(r.status, yes ? 0 : 1);
      EXPECT_EQ(c.ScriptEmpty(), yes);
      EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
      EXPECT_EQ(Conference(), file);
    }
  }
  EXPECT_GE(hit, 2);
  // Too few fields: Y cannot mend it.
  dir_.Write("prog/KEDRAVON.FRM", std::string("\x03\x00", 2) + std::string(4 * 64, '\0'));
  WriteConferences(file);
  AnsweringConsole c;
  c.yes_once = true;
  platform::ScopedConsole scoped(c);
  RunResult r = Run();
  EXPECT_EQ(c.reports, 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
  dir_.Write("prog/KEDRAVON.FRM", form);
}

TEST_F(RecoveryTest, StaleHiddenCopiesAreRemovedAtStart) {
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string d = std::to_string(dead), live = std::to_string(getppid());
  dir_.Write("PCB/.CNAMES.@@@.kv" + d + "-1", "half");
  dir_.Write("PCB/.CNAMES.TMP.kv" + d + "-2", "half");
  dir_.Write("PCB/.CNAMES.@@@.kv" + live + "-1", "live");
  dir_.Write("PCB/.CNAMES.@@@.kvX-1", "not ours");
  // The text form's, beside the file its symbolic link names.
  dir_.MakeDir("texts");
  dir_.Write("texts/BOARD", "old text");
  fs::create_symlink(dir_.Path("texts/BOARD"), dir_.Path("PCB/CNAMES"));
  dir_.Write("texts/.BOARD.kv" + d + "-3", "half");
  WriteConferences(Sample(3));
  console_.Keys({27, 'Y', 'N'});
  EXPECT_EQ(Run().status, 0);
  EXPECT_FALSE(dir_.Exists("PCB/.CNAMES.@@@.kv" + d + "-1"));
  EXPECT_FALSE(dir_.Exists("PCB/.CNAMES.TMP.kv" + d + "-2"));
  EXPECT_FALSE(dir_.Exists("texts/.BOARD.kv" + d + "-3"));
  EXPECT_TRUE(dir_.Exists("PCB/.CNAMES.@@@.kv" + live + "-1"));
  EXPECT_TRUE(dir_.Exists("PCB/.CNAMES.@@@.kvX-1"));
  const std::vector<std::string> lines = TakeFarewellLines();
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_TRUE(Has(lines, dir_.Path("PCB/.CNAMES.TMP.kv" + d + "-2")));
}

TEST_F(RecoveryTest, AFailedTextFormSaysTheConferenceFileWasSaved) {
  const std::string file = Sample(3);
  WriteConferences(file);
  dir_.MakeDir("PCB/CNAMES");  // the text form cannot be created
  AnsweringConsole c;
  platform::ScopedConsole scoped(c);
  c.Keys({27, 'Y', 'Y'});
  RunResult r = Run();
  EXPECT_EQ(r.status, 1);
  ExpectSavedFrom(file, Conference());
  const std::vector<std::string> lines = TakeFarewellLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("C:\\PCB\\CNAMES.@@@ was saved; its text form C:\\PCB\\CNAMES was not "
                           "written: ",
                           0),
            0u)
      << lines[0];
}

// A hang-up while the text form is written after a good save (here while
// the report of its failed creation is up) ends with the text form line:
// the conference file is the new version and the work file is gone.
TEST_F(RecoveryTest, AHangUpAtTheTextFormSaysTheConferenceFileWasSaved) {
  const std::string file = Sample(3);
  for (int signo : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signo);
    WriteConferences(file);
    platform::ResetHangUp();
    dir_.MakeDir("PCB/CNAMES");
    AnsweringConsole c;
    platform::ScopedConsole scoped(c);
    c.hooks.push_back(
        {"DO YOU WISH TO CONTINUE(Y/N)?", [signo] { platform::RequestHangUpFromSignal(signo); }});
    EditAndSave(c);
    RunResult r = Run();
    EXPECT_TRUE(c.hooks[0].done) << c.Dump();
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(c.reports, 1);
    EXPECT_NE(Conference(), file);
    EXPECT_EQ(Conference().size(), file.size());
    EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
    EXPECT_FALSE(fs::exists(StampFilePath(WorkHost())));
    const std::vector<std::string> lines = TakeFarewellLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "C:\\PCB\\CNAMES.@@@ was saved; its text form C:\\PCB\\CNAMES was not written: "
              "the session was ended before it was written");
  }
}

TEST_F(RecoveryTest, AWorkFileThatCannotBeRemovedAfterTheSaveIsTold) {
  const std::string file = Sample(3);
  int hit = 0;
  for (int nth = 1; nth <= 3; ++nth) {
    SCOPED_TRACE(nth);
    WriteConferences(file);
    fs::remove(dir_.Path("PCB/CNAMES.TMP"));
    AnsweringConsole c;
    platform::ScopedConsole scoped(c);
    EditAndSave(c);
    platform::ClearFaults();
    platform::InjectFault(platform::FaultOp::kDelete, nth, EBUSY);
    RunResult r = Run();
    platform::ClearFaults();
    const std::vector<std::string> lines = TakeFarewellLines();
    if (!Has(lines, "could not be removed")) continue;
    ++hit;
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(Conference(), file);
    EXPECT_TRUE(Has(lines, "C:\\PCB\\CNAMES.@@@ was saved, but the work file " + WorkHost()));
  }
  EXPECT_EQ(hit, 1);
}

TEST_F(RecoveryTest, LocksRefusedByTheFileSystemAreToldOnce) {
  const std::string file = Sample(3);
  for (char answer : {'N', 'Y'}) {
    SCOPED_TRACE(answer);
    WriteConferences(file);
    platform::InjectFault(platform::FaultOp::kLock, 1, ENOLCK);
    const std::string screen = AtQuestion([&] { Run(); });
    EXPECT_NE(screen.find("A second session on this file would not be noticed."), std::string::npos)
        << screen;
    platform::ClearFaults();
    platform::InjectFault(platform::FaultOp::kLock, 1, ENOLCK);
    console_.Key(answer);
    if (answer == 'Y') console_.Keys({27, 'Y', 'N'});
    RunResult r = Run();
    platform::ClearFaults();
    EXPECT_EQ(r.status, answer == 'N' ? 1 : 0);
    EXPECT_TRUE(console_.ScriptEmpty());
    EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
    EXPECT_EQ(Conference(), file);
  }
}

TEST_F(RecoveryTest, ALockRefusedAtTheWorkCopyIsToldBeforeEditing) {
  const std::string file = Sample(3);
  WriteConferences(file);
  // The probe's lock and its release pass; the work copy's first is refused.
  platform::InjectFault(platform::FaultOp::kLock, 3, ENOLCK);
  const std::string screen = AtQuestion([&] { Run(); });
  EXPECT_NE(screen.find("A second session on this file would not be noticed."), std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("Maximum Conferences"), std::string::npos) << screen;
  platform::ClearFaults();
  platform::InjectFault(platform::FaultOp::kLock, 3, ENOLCK);
  console_.Key('N');
  EXPECT_EQ(Run().status, 1);
  platform::ClearFaults();
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
  EXPECT_EQ(Conference(), file);
}

// A hang-up at the question about locks that comes once the work file is
// held: a fresh work copy goes with its stamp, a resumed work file is kept
// and named.
TEST_F(RecoveryTest, AHangUpAtTheLockQuestionAfterTheWorkCopyLeavesNothingUnsaid) {
  const std::string file = Sample(3);
  for (bool resume : {false, true}) {
    SCOPED_TRACE(resume);
    platform::ResetHangUp();
    UseFixtureConsole();
    WriteConferences(file);
    fs::remove(dir_.Path("PCB/CNAMES.TMP"));
    const std::string work = resume ? LeaveWorkFile(file) : std::string();
    SetRecoverMode(resume ? RecoverMode::kResume : RecoverMode::kAsk);
    // The probe's lock and its release pass; the next (the work copy's or
    // the hold's) is refused.
    platform::InjectFault(platform::FaultOp::kLock, 3, ENOLCK);
    AnsweringConsole c;
    platform::ScopedConsole scoped(c);
    bool asked = false;
    c.hooks.push_back({"A second session on this file would not be noticed.", [&] {
                         asked = true;
                         platform::RequestHangUpFromSignal(SIGHUP);
                       }});
    const RunResult r = Run();
    platform::ClearFaults();
    SetRecoverMode(RecoverMode::kAsk);
    const std::vector<std::string> lines = TakeFarewellLines();
    EXPECT_TRUE(asked);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Conference(), file);
    if (resume) {
      EXPECT_EQ(Work(), work);
      EXPECT_TRUE(Has(lines, KeptWorkLine("C:\\PCB\\CNAMES.@@@", WorkHost())));
    } else {
      EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
      EXPECT_FALSE(fs::exists(StampFilePath(WorkHost())));
    }
  }
}

// A hang-up at the report of a failed work copy, the copy put in place
// (its directory flush failed) or not: a copy holds no work and goes.
TEST_F(RecoveryTest, AHangUpAtAFailedWorkCopysReportLeavesNoWorkFile) {
  int reports = 0;
  for (int nth = 1; nth <= 4; ++nth) {
    SCOPED_TRACE(nth);
    platform::ResetHangUp();
    WriteConferences(Sample(3));
    fs::remove(dir_.Path("PCB/CNAMES.TMP"));
    platform::InjectFault(platform::FaultOp::kFsync, nth, EIO);
    AnsweringConsole c;
    platform::ScopedConsole scoped(c);
    bool reported = false;
    c.hooks.push_back({"at routine Creating CNAMES Temp File.", [&] {
                         reported = true;
                         platform::RequestHangUpFromSignal(SIGHUP);
                       }});
    c.Keys({27, 'Y', 'N'});
    Run();
    platform::ClearFaults();
    TakeFarewellLines();
    if (!reported) continue;
    ++reports;
    EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
    EXPECT_FALSE(fs::exists(StampFilePath(WorkHost())));
  }
  EXPECT_EQ(reports, 2);
}

TEST_F(RecoveryTest, AModeChangeThatFailsIsAnErrorOfTheSave) {
  const std::string file = Sample(3);
  WriteConferences(file);
  chmod(dir_.Path("PCB/CNAMES.@@@").c_str(), 0644);
  AnsweringConsole c;
  platform::ScopedConsole scoped(c);
  EditAndSave(c);
  // The first mode change is the work copy's, the second the save's.
  platform::InjectFault(platform::FaultOp::kChmod, 2, EIO);
  RunResult r = Run();
  EXPECT_EQ(c.reports, 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Conference(), file);
  EXPECT_TRUE(Has(TakeFarewellLines(), WorkHost()));
}

TEST_F(RecoveryTest, AnOwnerThatCannotBeKeptIsTold) {
  const std::string file = Sample(3);
  WriteConferences(file);
  const std::string path = dir_.Path("PCB/CNAMES.@@@");
  if (chown(path.c_str(), 4321, getgid()) != 0) GTEST_SKIP() << "needs to give files away";
  chmod(path.c_str(), 0640);
  AnsweringConsole c;
  platform::ScopedConsole scoped(c);
  EditAndSave(c);
  platform::InjectFault(platform::FaultOp::kChown, 1, EPERM);
  EXPECT_EQ(Run().status, 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_TRUE(Has(TakeFarewellLines(), "now belongs to"));
}

// Another run's open of a file, with the lock a session holds on its work
// file.
struct OtherRunLock {
  int fd = -1;
  explicit OtherRunLock(const std::string& path) {
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0) ADD_FAILURE() << "no lock on " << path;
  }
  ~OtherRunLock() { Release(); }
  void Release() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

uint64_t InodeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_ino) : 0;
}

// True when some other open of path holds a lock on it (the program's own,
// seen from the test's open).
bool LockedFromOutside(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  const bool locked = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  close(fd);
  return locked;
}

// A run that finds the work file held by another run says so as a second
// run at the work copy hears it, never shows the window and touches
// nothing; once the other run has ended, Y looks again and the window
// comes.
TEST_F(RecoveryTest, AWorkFileAnotherRunHoldsIsNotOfferedAndNotTouched) {
  const std::string file = Sample(3);
  const std::string work = LeaveWorkFile(file);
  const std::string stamp = dir_.Read("PCB/.CNAMES.TMP.stamp");
  ASSERT_FALSE(stamp.empty());
  OtherRunLock other(WorkHost());
  {
    AnsweringConsole c;
    platform::ScopedConsole scoped(c);
    c.hooks.push_back({"at routine Creating CNAMES Temp File.", [] {}});
    c.hooks.push_back({"(R)esume, (D)iscard or (ESC) End", [] {}});
    EXPECT_EQ(Run().status, 1);
    EXPECT_TRUE(c.hooks[0].done);
    EXPECT_FALSE(c.hooks[1].done) << "a second window";
    EXPECT_EQ(c.reports, 1);
  }
  EXPECT_EQ(Work(), work);
  EXPECT_EQ(dir_.Read("PCB/.CNAMES.TMP.stamp"), stamp);
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.T01"));
  EXPECT_EQ(Conference(), file);
  EXPECT_TRUE(TakeFarewellLines().empty());

  AnsweringConsole c;
  platform::ScopedConsole scoped(c);
  c.yes_once = true;
  c.hooks.push_back({"86 - Sharing Conflict", [&] { other.Release(); }});
  c.Keys({'R', 27, 'Y', 'Y'});
  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(Conference(), work);
}

// The lock is taken before the window and kept through R into the session
// and through D, where the new work copy is held too.
TEST_F(RecoveryTest, TheWorkFileIsHeldFromTheWindowToTheEnd) {
  const std::string file = Sample(3);
  for (char answer : {'R', 'D'}) {
    SCOPED_TRACE(answer);
    UseFixtureConsole();
    WriteConferences(file);
    fs::remove(dir_.Path("PCB/CNAMES.T01"));
    const std::string work = LeaveWorkFile(file);
    AnsweringConsole c;
    platform::ScopedConsole scoped(c);
    bool at_window = false, at_save = false;
    c.hooks.push_back(
        {"(R)esume, (D)iscard or (ESC) End", [&] { at_window = LockedFromOutside(WorkHost()); }});
    c.hooks.push_back(
        {"Do you want to save the changes?", [&] { at_save = LockedFromOutside(WorkHost()); }});
    c.Keys({answer, 27, 'Y', 'N'});
    // The new work copy is locked already under its hidden name.
    int hidden_seen = 0, hidden_locked = 0;
    {
      FaultyFiles faulty;
      faulty.before_fsync = [&] {
        for (const auto& e : fs::directory_iterator(dir_.Path("PCB"))) {
          if (e.path().filename().string().rfind(".CNAMES.TMP.kv", 0) != 0) continue;
          ++hidden_seen;
          hidden_locked += LockedFromOutside(e.path().string());
        }
      };
      EXPECT_EQ(Run().status, 0);
    }
    EXPECT_EQ(hidden_seen, answer == 'D' ? 1 : 0);
    EXPECT_EQ(hidden_locked, hidden_seen);
    EXPECT_TRUE(at_window);
    EXPECT_TRUE(at_save);
    EXPECT_EQ(dir_.Exists("PCB/CNAMES.T01"), answer == 'D');
    if (answer == 'D') {
      EXPECT_EQ(dir_.Read("PCB/CNAMES.T01"), work);
    }
    EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
    TakeFarewellLines();
  }
}

// Two runs start at once: the other run's work copy is put in place while
// this one's is being made. This run's is not renamed over it: 86, and N
// leaves the other's work file as it is.
TEST_F(RecoveryTest, AWorkCopyIsNotPutOverAnotherRunsNewOne) {
  const std::string file = Sample(3);
  WriteConferences(file);
  std::string others = file;
  others[2 + 548 + 1] ^= 0x20;
  std::unique_ptr<OtherRunLock> other;
  AnsweringConsole c;
  platform::ScopedConsole scoped(c);
  {
    FaultyFiles faulty;
    faulty.before_fsync = [&] {
      if (other) return;
      dir_.Write("PCB/CNAMES.TMP", others);
      other = std::make_unique<OtherRunLock>(WorkHost());
    };
    EXPECT_EQ(Run().status, 1);
  }
  EXPECT_EQ(c.reports, 1);
  EXPECT_EQ(Work(), others);
  EXPECT_EQ(Conference(), file);
  for (const auto& e : fs::directory_iterator(dir_.Path("PCB"))) {
    EXPECT_EQ(e.path().filename().string().find(".kv"), std::string::npos) << e.path();
  }
}

// What the window showed is looked at again after the answer: a work file
// changed while the window was up is offered afresh, with its new figures.
TEST_F(RecoveryTest, AWorkFileChangedWhileTheWindowWasUpIsOfferedAgain) {
  const std::string file = Sample(4);
  const std::string work = LeaveWorkFile(file);
  std::string changed = work;
  changed[2 + 3 * 548 + 1] ^= 0x20;  // conference 3 differs too
  AnsweringConsole c;
  platform::ScopedConsole scoped(c);
  int windows = 0;
  c.hooks.push_back({"4 conferences, 2 of them differ", [&] {
                       ++windows;
                       dir_.Write("PCB/CNAMES.TMP", changed);
                     }});
  c.hooks.push_back({"4 conferences, 3 of them differ", [&] { ++windows; }});
  c.Keys({'R', 'R', 27, 'Y', 'Y'});
  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(windows, 2);
  EXPECT_EQ(Conference(), changed);
}

// Within a run, a work file the run does not hold is another run's: the
// ends of a session delete nothing and name nothing.
TEST_F(RecoveryTest, AWorkFileTheRunDoesNotHoldIsNeitherDeletedNorNamed) {
  const std::string file = Sample(3);
  WriteConferences(file);
  dir_.Write("PCB/CNAMES.TMP", file);
  dir_.Write("PCB/.CNAMES.TMP.stamp", "1 2 3 4 5\n");
  SetRunConferenceFile("C:\\PCB\\CNAMES.@@@");
  KeepOrDeleteWorkFile("C:\\PCB\\CNAMES.TMP");
  DeleteWorkFile("C:\\PCB\\CNAMES.TMP");
  EXPECT_TRUE(dir_.Exists("PCB/CNAMES.TMP"));
  EXPECT_TRUE(dir_.Exists("PCB/.CNAMES.TMP.stamp"));
  EXPECT_TRUE(TakeFarewellLines().empty());
  ASSERT_EQ(HoldWorkFile("C:\\PCB\\CNAMES.TMP").hold, Hold::kHeld);
  KeepOrDeleteWorkFile("C:\\PCB\\CNAMES.TMP");
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
  EXPECT_FALSE(dir_.Exists("PCB/.CNAMES.TMP.stamp"));
}

// A work file that cannot be read (refused at its open, or failing its
// first read) is never copied over: the window says why and offers only
// Discard, which renames it; --recover=resume ends, --recover=discard
// renames. No question about locks is asked.
TEST_F(RecoveryTest, AnUnreadableWorkFileIsNeverCopiedOver) {
  const std::string file = Sample(3);
  struct Case {
    const char* name;
    bool at_open;
    int error;
    const char* why;
  };
  const Case cases[] = {{"open refused", true, EACCES, "Permission denied"},
                        {"read fails", false, EIO, "Input/output error"}};
  for (const Case& k : cases) {
    for (RecoverMode mode : {RecoverMode::kAsk, RecoverMode::kResume, RecoverMode::kDiscard}) {
      SCOPED_TRACE(std::string(k.name) + " mode " + std::to_string(int(mode)));
      UseFixtureConsole();
      WriteConferences(file);
      fs::remove(dir_.Path("PCB/CNAMES.T01"));
      const std::string work = LeaveWorkFile(file);
      AnsweringConsole c;
      platform::ScopedConsole scoped(c);
      std::string window;
      c.hooks.push_back({"(D)iscard or (ESC) End", [&] { window = c.Dump(); }});
      // R is no answer here; Esc ends it. After a discard, a session.
      if (mode == RecoverMode::kAsk) c.Keys({'R', 27});
      if (mode == RecoverMode::kDiscard) c.Keys({27, 'Y', 'N'});
      RunResult r;
      {
        FaultyFiles faulty;
        faulty.only_inode = ino_t(InodeOf(WorkHost()));
        (k.at_open ? faulty.open_error : faulty.read_error)[WorkHost()] = k.error;
        SetRecoverMode(mode);
        r = Run();
      }
      SetRecoverMode(RecoverMode::kAsk);
      const std::vector<std::string> lines = TakeFarewellLines();
      EXPECT_EQ(c.lock_questions, 0);
      EXPECT_EQ(Conference(), file);
      if (mode == RecoverMode::kAsk) {
        EXPECT_NE(window.find("cannot be read"), std::string::npos) << window;
        EXPECT_NE(window.find(k.why), std::string::npos) << window;
        EXPECT_EQ(window.find("(R)esume"), std::string::npos) << window;
      }
      if (mode == RecoverMode::kDiscard) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir_.Read("PCB/CNAMES.T01"), work);
        EXPECT_TRUE(Has(lines, dir_.Path("PCB/CNAMES.T01")));
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Work(), work);
        EXPECT_FALSE(dir_.Exists("PCB/CNAMES.T01"));
      }
      if (mode == RecoverMode::kResume) {
        EXPECT_TRUE(Has(lines, WorkHost() + " cannot be read (" + k.why + ")")) << lines.size();
      }
      fs::remove(dir_.Path("PCB/CNAMES.TMP"));
    }
  }
}

// D on an unreadable work file: renamed only when the host's list of locks
// shows no other holder; a failed rename changes nothing and says so.
TEST_F(RecoveryTest, AnUnreadableWorkFileIsRenamedOnlyWhenNoOneHoldsIt) {
  const std::string file = Sample(3);
  const std::string work = LeaveWorkFile(file);
  {
    OtherRunLock other(WorkHost());
    AnsweringConsole c;
    platform::ScopedConsole scoped(c);
    FaultyFiles faulty;
    faulty.open_error[WorkHost()] = EACCES;
    c.Key('D');
    c.hooks.push_back({"86 - Sharing Conflict", [] {}});
    EXPECT_EQ(Run().status, 1);
    EXPECT_TRUE(c.hooks[0].done);
    EXPECT_EQ(Work(), work);
    EXPECT_FALSE(dir_.Exists("PCB/CNAMES.T01"));
  }
  AnsweringConsole c;
  platform::ScopedConsole scoped(c);
  c.Key('D');
  {
    FaultyFiles faulty;
    faulty.open_error[WorkHost()] = EACCES;
    platform::InjectFault(platform::FaultOp::kRename, 1, EIO);
    EXPECT_EQ(Run().status, 1);
    platform::ClearFaults();
  }
  EXPECT_TRUE(Has(TakeFarewellLines(), "could not be renamed to " + dir_.Path("PCB/CNAMES.T01") +
                                           " (Input/output error); nothing was changed"));
  EXPECT_EQ(Work(), work);
  EXPECT_EQ(Conference(), file);

  // Another program's file put at the kept name after it was found free
  // is not renamed over.
  for (bool unreadable : {true, false}) {
    SCOPED_TRACE(unreadable);
    fs::remove(dir_.Path("PCB/CNAMES.T01"));
    AnsweringConsole again;
    platform::ScopedConsole in(again);
    again.Key('D');
    FaultyFiles faulty;
    if (unreadable) faulty.open_error[WorkHost()] = EACCES;
    faulty.before_rename = [&] { dir_.Write("PCB/CNAMES.T01", "theirs"); };
    EXPECT_EQ(Run().status, 1);
    EXPECT_TRUE(Has(TakeFarewellLines(),
                    "could not be renamed to " + dir_.Path("PCB/CNAMES.T01") + " (File exists)"));
    EXPECT_EQ(dir_.Read("PCB/CNAMES.T01"), "theirs");
    EXPECT_EQ(Work(), work);
  }
}

// A work file of root's with mode 600, the program run by another account:
// never copied over; D renames it (the directory allows it).
TEST_F(RecoveryTest, AWorkFileOfAnotherAccountIsNeverCopiedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another account";
  const std::string file = Sample(3);
  const std::string work = LeaveWorkFile(file);
  chmod(WorkHost().c_str(), 0600);
  for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
    chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
  }
  chmod(dir_.path().c_str(), 0777);
  chmod(WorkHost().c_str(), 0600);
  for (char answer : {'\x1b', 'D'}) {
    SCOPED_TRACE(int(answer));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // 1: could not become the other account, 2: no window, 3: the lock
      // question, 4: the run did not end as it should.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
      AnsweringConsole c;
      platform::ScopedConsole scoped(c);
      c.hooks.push_back({"(D)iscard or (ESC) End", [] {}});
      c.Key(answer);
      if (answer == 'D') c.Keys({27, 'Y', 'N'});
      RunResult r;
      try {
        r = Run();
      } catch (...) {
        _exit(4);
      }
      if (!c.hooks[0].done) _exit(2);
      if (c.lock_questions != 0) _exit(3);
      _exit(r.status == (answer == 'D' ? 0 : 1) ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Conference(), file);
    if (answer == 'D') {
      EXPECT_EQ(dir_.Read("PCB/CNAMES.T01"), work);
    } else {
      EXPECT_EQ(Work(), work);
    }
  }
}

// A resumed session without its stamp (missing, or no stamp in it) says so
// in the window, and its save asks before it replaces the conference file,
// which nothing proves unchanged.
TEST_F(RecoveryTest, AResumeWithoutAStampAsksBeforeTheSave) {
  const std::string file = Sample(3);
  struct Case {
    const char* name;
    const char* stamp;  // nullptr: removed; empty: the one the session wrote
    const char* told;
    int open_errno = 0, read_errno = 0;  // failures of the stamp's own calls
  };
  const Case cases[] = {{"missing", nullptr, "Its stamp is missing"},
                        {"garbled", "not a stamp\n", "Its stamp cannot be read"},
                        {"refused", "", "Its stamp cannot be read", EACCES},
                        {"read fails", "", "Its stamp cannot be read", 0, EIO}};
  for (const Case& k : cases) {
    for (char answer : {'K', 'R'}) {
      SCOPED_TRACE(std::string(k.name) + " " + answer);
      UseFixtureConsole();
      WriteConferences(file);
      const std::string work = LeaveWorkFile(file);
      if (!k.stamp) {
        fs::remove(dir_.Path("PCB/.CNAMES.TMP.stamp"));
      } else if (*k.stamp) {
        dir_.Write("PCB/.CNAMES.TMP.stamp", k.stamp);
      }
      AnsweringConsole c;
      platform::ScopedConsole scoped(c);
      c.hooks.push_back({k.told, [] {}});
      c.hooks.push_back({"was changed by another program while you edited.", [] {}});
      c.Keys({'R', 27, 'Y', 'Y', answer});
      RunResult r;
      {
        FaultyFiles faulty;
        const std::string stamp = StampFilePath(WorkHost());
        if (k.open_errno) faulty.open_error[stamp] = k.open_errno;
        if (k.read_errno) faulty.read_error[stamp] = k.read_errno;
        r = Run();
      }
      EXPECT_TRUE(c.hooks[0].done);
      EXPECT_TRUE(c.hooks[1].done);
      EXPECT_EQ(r.status, answer == 'K' ? 1 : 0);
      EXPECT_EQ(Conference(), answer == 'K' ? file : work);
      TakeFarewellLines();
      fs::remove(dir_.Path("PCB/CNAMES.TMP"));
    }
  }
}

// The stamp's create, write and removal: each failure is one line.
TEST_F(RecoveryTest, StampFailuresAreTold) {
  const std::string file = Sample(3);
  const std::string stamp = StampFilePath(WorkHost());
  {
    // A stamp left by an older session (its work file gone) is not taken
    // for this session's when this one's cannot be written: a kept work
    // file is then one without a stamp.
    WriteConferences(file);
    dir_.Write("PCB/.CNAMES.TMP.stamp", "1 2 3 4 5\n");
    FaultyFiles faulty;
    faulty.create_error[stamp] = EACCES;
    console_.Type("XQZ");
    console_.HangUp(SIGHUP);
    EXPECT_EQ(Run().status, 1);
    EXPECT_TRUE(Has(TakeFarewellLines(), "the stamp " + stamp + " could not be written"));
    EXPECT_TRUE(dir_.Exists("PCB/CNAMES.TMP"));
    EXPECT_FALSE(fs::exists(stamp));
    fs::remove(WorkHost());
    platform::ResetHangUp();
  }
  {
    WriteConferences(file);
    FaultyFiles faulty;
    faulty.create_error[stamp] = EACCES;
    console_.Keys({27, 'Y', 'N'});
    EXPECT_EQ(Run().status, 0);
    EXPECT_TRUE(Has(TakeFarewellLines(), "the stamp " + stamp + " could not be written"));
  }
  for (char answer : {'N', 'Y'}) {
    SCOPED_TRACE(answer);
    WriteConferences(file);
    FaultyFiles faulty;
    faulty.unlink_error[stamp] = EBUSY;
    console_.Keys({27, 'Y', answer});
    EXPECT_EQ(Run().status, 0);
    EXPECT_TRUE(Has(TakeFarewellLines(), "the stamp " + stamp + " could not be removed"));
    EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
  }
}

// A lock the file system refuses at the session's own open of the work
// file is told with the question of the lock probe, once a run; N ends the
// run before editing and keeps the work.
TEST_F(RecoveryTest, ALockRefusedAtTheLoadIsToldOnce) {
  const std::string file = Sample(3);
  const std::string work = LeaveWorkFile(file);
  SetRecoverMode(RecoverMode::kResume);
  // The probe's lock and release, the hold's lock; the load's is the 4th.
  platform::InjectFault(platform::FaultOp::kLock, 4, ENOLCK);
  const std::string screen = AtQuestion([&] { Run(); });
  EXPECT_NE(screen.find("A second session on this file would not be noticed."), std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("Maximum Conferences"), std::string::npos) << screen;
  platform::ClearFaults();
  platform::InjectFault(platform::FaultOp::kLock, 4, ENOLCK);
  console_.Key('N');
  EXPECT_EQ(Run().status, 1);
  platform::ClearFaults();
  EXPECT_EQ(Work(), work);
  EXPECT_TRUE(Has(TakeFarewellLines(), WorkHost()));

  // Every lock call refused: one question in the whole run.
  AnsweringConsole c;
  platform::ScopedConsole scoped(c);
  platform::InjectFault(platform::FaultOp::kLock, 1, ENOLCK, true);
  c.Keys({27, 'Y', 'Y'});
  EXPECT_EQ(Run().status, 0);
  platform::ClearFaults();
  EXPECT_EQ(c.lock_questions, 1);
  EXPECT_EQ(Conference(), work);
}

// A read of the conference file that fails while the left work file is
// looked at (and would pass at the work copy right after) never lets the
// copy go over the work file unoffered: each failed read, at every read up
// to the window, leaves the work as it was.
TEST_F(RecoveryTest, AFailedReadAtTheLookNeverLetsTheWorkCopyOverTheWorkFile) {
  const std::string file = Sample(3);
  const std::string work = LeaveWorkFile(file);
  // The reads of a clean start up to the window.
  platform::ClearFaults();
  console_.Key(27);
  EXPECT_EQ(Run().status, 1);
  const int64_t reads = platform::HostCalls(platform::FaultOp::kRead);
  ASSERT_GT(reads, 0);
  for (int64_t nth = 1; nth <= reads; ++nth) {
    SCOPED_TRACE(nth);
    platform::ResetHangUp();
    WriteConferences(file);
    dir_.Write("PCB/CNAMES.TMP", work);
    AnsweringConsole c;
    platform::ScopedConsole scoped(c);
    // Esc ends at the window; in the form, Esc, Y and N end without a save.
    c.Keys({27, 'Y', 'N'});
    platform::ClearFaults();
    platform::InjectFault(platform::FaultOp::kRead, int(nth), EIO);
    Run();
    platform::ClearFaults();
    TakeFarewellLines();
    EXPECT_EQ(Conference(), file);
    EXPECT_EQ(Work(), work);
  }
}

// A pipe, a link or a device where the work file or its stamp should be
// holds nothing up (a pipe's open or read would wait for good) and is never
// written through: the work file is offered as one that cannot be read, the
// stamp as one that cannot be read or written.
TEST_F(RecoveryTest, AWorkFileOrStampThatIsNoPlainFileHoldsNothingUp) {
  const std::string file = Sample(3);
  const std::string stamp = StampFilePath(WorkHost());
  const std::string victim = dir_.Path("victim");
  enum class Put { kWorkPipe, kStampPipeResumed, kStampPipeFresh, kStampLinkFresh };
  for (Put put :
       {Put::kWorkPipe, Put::kStampPipeResumed, Put::kStampPipeFresh, Put::kStampLinkFresh}) {
    SCOPED_TRACE(int(put));
    UseFixtureConsole();
    WriteConferences(file);
    fs::remove(dir_.Path("PCB/CNAMES.T01"));
    fs::remove(dir_.Path("PCB/CNAMES.TMP"));
    if (put == Put::kWorkPipe || put == Put::kStampPipeResumed) LeaveWorkFile(file);
    fs::remove(stamp);
    if (put == Put::kWorkPipe) {
      fs::remove(WorkHost());
      ASSERT_EQ(mkfifo(WorkHost().c_str(), 0600), 0);
    } else if (put == Put::kStampLinkFresh) {
      dir_.Write("victim", "precious");
      fs::create_symlink(victim, stamp);
    } else {
      ASSERT_EQ(mkfifo(stamp.c_str(), 0600), 0);
    }
    AnsweringConsole c;
    platform::ScopedConsole scoped(c);
    std::string window;
    c.hooks.push_back({"(ESC) End", [&] { window = c.Dump(); }});
    if (put == Put::kWorkPipe) c.Keys({'D', 27, 'Y', 'N'});
    if (put == Put::kStampPipeResumed) c.Keys({'R', 27, 'Y', 'Y', 'K'});
    if (put == Put::kStampPipeFresh || put == Put::kStampLinkFresh) c.Keys({27, 'Y', 'N'});
    const RunResult r = Run();
    const std::vector<std::string> lines = TakeFarewellLines();
    EXPECT_TRUE(c.ScriptEmpty());
    EXPECT_EQ(Conference(), file);
    switch (put) {
      case Put::kWorkPipe:
        EXPECT_NE(window.find("cannot be read"), std::string::npos) << window;
        EXPECT_NE(window.find("it is not a plain file"), std::string::npos) << window;
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(fs::is_fifo(dir_.Path("PCB/CNAMES.T01")));
        break;
      case Put::kStampPipeResumed:
        EXPECT_NE(window.find("Its stamp cannot be read"), std::string::npos) << window;
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(dir_.Exists("PCB/CNAMES.TMP"));
        break;
      case Put::kStampPipeFresh:
      case Put::kStampLinkFresh:
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(
            Has(lines, "the stamp " + stamp + " could not be written (it is not a plain file)"));
        break;
    }
    if (put == Put::kStampLinkFresh) {
      EXPECT_EQ(dir_.Read("victim"), "precious");
    }
    fs::remove(stamp);
  }
}

// Host paths in the window and the lock question are shown in code page
// 437, as on every other line.
TEST_F(RecoveryTest, HostPathsInTheQuestionsAreShownInTheScreensCharacters) {
  const std::string board = dir_.path() + "/\xC3\x9Cn\xC3\xAF";  // "Ünï"
  fs::create_directories(board);
  const std::string file = Sample(3);
  dir_.Write("\xC3\x9Cn\xC3\xAF/CNAMES.@@@", file);
  dir_.Write("\xC3\x9Cn\xC3\xAF/CNAMES.TMP", LeaveWorkFile(file));
  const std::string shown = "\x9An\x8B";  // the same letters in code page 437
  const std::string screen = AtQuestion([&] { Run("", board + "/CNAMES.@@@"); });
  EXPECT_NE(screen.find(shown + "/CNAMES.TMP"), std::string::npos) << screen;
  platform::InjectFault(platform::FaultOp::kLock, 1, ENOLCK);
  const std::string asked = AtQuestion([&] { Run("", board + "/CNAMES.@@@"); });
  platform::ClearFaults();
  EXPECT_NE(asked.find("A second session on this file would not be noticed."), std::string::npos);
  EXPECT_NE(asked.find(shown + "/CNAMES.@@@"), std::string::npos) << asked;
}

// The process's memory (RLIMIT_DATA, and RLIMIT_AS where the build has no
// address sanitizer) limited in steps of 64 KiB, from what the run starts
// with up to what a whole run (start, an F5 pass to ALL, the save) needs,
// at 40 and 5,000 conferences, each run in a child process: at no step does
// the run end by a signal (an abort), and the conference file and its text
// form each end as the old or the new version, never partial.
TEST_F(RecoveryTest, AMemoryLimitAtAnyStepOfARunLosesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory at start, so the process "
                  "cannot run under an address-space or data limit";
#endif
  auto script = [](platform::VirtualConsole& c) { RepointAndSave(c); };
  struct Limit {
    const char* name;
    int resource;
    const char* used;  // the /proc/self/status line of what the limit counts
  };
  const Limit limits[] = {{"data", RLIMIT_DATA, "VmData:"},
                          {"address space", RLIMIT_AS, "VmSize:"}};
  const std::string old_text = "old text\r\n";
  for (int count : {40, 5000}) {
    const std::string old_file = Sample(count);
    // The new versions, from a run without a limit.
    WriteConferences(old_file);
    dir_.Write("PCB/CNAMES", old_text);
    std::string new_file, new_text;
    {
      AnsweringConsole c;
      platform::ScopedConsole scoped(c);
      script(c);
      ASSERT_EQ(Run().status, 0);
      new_file = Conference();
      new_text = dir_.Read("PCB/CNAMES");
      ASSERT_NE(new_file, old_file);
      ASSERT_EQ(c.reports, 0);
    }
    // With the count check defeated too, so that the limit meets every
    // allocation of the run, not only the check.
    for (const bool defeated : {false, true}) {
      for (const Limit& limit : limits) {
        // One run under the limit of what the process uses at its start
        // and extra bytes more: its exit code (0 through, 1 ended early).
        auto run_at = [&](long extra) {
          SCOPED_TRACE(std::string(limit.name) + ", " + std::to_string(count) + " conferences, " +
                       std::to_string(extra) + " bytes" + (defeated ? ", no count check" : ""));
          StartAfresh(old_file, old_text);
          const pid_t child = fork();
          if (child == 0) {
            // 7 stopped without saying 7, 8 an exception left the program,
            // 9 the limit could not be set.
            AnsweringConsole c;
            platform::ScopedConsole scoped(c);
            script(c);
            if (defeated) SetFreeMemoryOverride(kFreeMemoryCap);
            // The free room left in the heap taken up, so that the run's
            // allocations meet the limit rather than the slack.
            for (int i = 0; i < 200000 && mallinfo2().fordblks > 4096; ++i) {
              if (malloc(256) == nullptr) break;
            }
            std::ifstream status("/proc/self/status");
            long used = -1;
            for (std::string line; std::getline(status, line);) {
              if (line.starts_with(limit.used))
                used = std::stol(line.substr(std::strlen(limit.used)));
            }
            struct rlimit rl;
            getrlimit(limit.resource, &rl);
            rl.rlim_cur = rlim_t(used * 1024 + extra);
            if (used < 0 || setrlimit(limit.resource, &rl) != 0) _exit(9);
            int code = 8;
            try {
              code = Run().status == 0 ? 0 : 1;
            } catch (...) {
            }
            // A run stopped by the limit says so: 7 at the step.
            if (code == 1 && !c.last_report.starts_with("7 - Out of Memory")) code = 7;

            _exit(code);
          }
          int status = 0;
          EXPECT_EQ(waitpid(child, &status, 0), child);
          EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
          const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 8;
          EXPECT_NE(code, 8) << "an exception left the program";
          EXPECT_NE(code, 9);
          EXPECT_NE(code, 7) << "stopped without \"7 - Out of Memory\"";
          const std::string conf = Conference(), text = dir_.Read("PCB/CNAMES");
          EXPECT_TRUE(conf == old_file || conf == new_file) << "conference file partial";
          EXPECT_TRUE(text == old_text || text == new_text) << "text form partial";
          if (code == 0) {
            EXPECT_EQ(conf, new_file);
            EXPECT_EQ(text, new_text);
          }
          return code;
        };
        // 64 KiB steps up to the first limit the whole run fits in, then
        // 4 KiB steps over the last 64 KiB below it, where the allocations
        // of the pass and the save meet the limit.
        long fits = 0;
        int refused = 0;
        for (;; fits += 65536) {
          ASSERT_LT(fits, 64L << 20) << "no limit let the run through";
          if (run_at(fits) == 0) break;
          ++refused;
        }
        for (long extra = fits - 65536 + 4096; extra > 0 && extra < fits; extra += 4096) {
          refused += run_at(extra) != 0;
        }
        RecordProperty(std::string(limit.name) + "_" + std::to_string(count) +
                           (defeated ? "_unchecked" : "") + "_bytes",
                       std::to_string(fits));
        if (!defeated) {
          EXPECT_GT(refused, 0) << "the smallest limit did not stop the run";
        }
        if (HasFailure()) return;
      }
    }
  }
}

// Allocations of a whole run (start, an F5 pass to ALL, the save) made to
// fail one at a time, every one of them over a stride: no exception leaves
// the program, each file ends old or new, a kept work file is named, and
// a run that stops has said "7 - Out of Memory".
TEST_F(RecoveryTest, AFailedAllocationAnywhereInARunLosesNothing) {
  const std::string old_file = Sample(40), old_text = "old text\r\n";
  auto reset = [&] { StartAfresh(old_file, old_text); };
  reset();
  std::string new_file, new_text;
  long allocations = 0;
  {
    AnsweringConsole c;
    platform::ScopedConsole scoped(c);
    RepointAndSave(c);
    CountAllocations(true);
    const int status = Run().status;
    allocations = CountAllocations(false);
    ASSERT_EQ(status, 0);
    new_file = Conference();
    new_text = dir_.Read("PCB/CNAMES");
  }
  ASSERT_GT(allocations, 100);
  const long stride = std::max(1L, allocations / 300);
  for (long nth = 1; nth <= allocations; nth += stride) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(allocations));
    reset();
    AnsweringConsole c;
    platform::ScopedConsole scoped(c);
    RepointAndSave(c);
    RunResult r;
    FailAllocation(nth);
    try {
      r = Run();
    } catch (const std::bad_alloc&) {
      ADD_FAILURE() << "std::bad_alloc left the program";
    } catch (const platform::ScriptExhausted& e) {
      ADD_FAILURE() << std::string(e.what()).substr(0, 300);
    }
    FailAllocation(0);
    const std::string conf = Conference(), text = dir_.Read("PCB/CNAMES");
    EXPECT_TRUE(conf == old_file || conf == new_file) << "conference file partial";
    EXPECT_TRUE(text == old_text || text == new_text) << "text form partial";
    const std::vector<std::string> lines = TakeFarewellLines();
    if (dir_.Exists("PCB/CNAMES.TMP")) {
      EXPECT_TRUE(Has(lines, WorkHost())) << "a kept work file not named";
    }
    if (r.status != 0 && c.reports > 0) {
      EXPECT_TRUE(c.last_report.starts_with("7 - Out of Memory")) << c.last_report;
    }
    if (r.status != 0) {
      EXPECT_TRUE(c.reports > 0 || !lines.empty()) << "the run stopped without a word";
    }
    for (const auto& e : fs::directory_iterator(dir_.Path("PCB"))) {
      EXPECT_EQ(e.path().filename().string().find(".kv"), std::string::npos);
    }
    if (HasFailure()) break;
  }
}

// A file system without locks is asked about once in a run: the Y at the
// start holds for the save's lock check too.
TEST_F(RecoveryTest, LocksRefusedAreAskedAboutOnce) {
  const std::string file = Sample(3);
  WriteConferences(file);
  AnsweringConsole c;
  platform::ScopedConsole scoped(c);
  EditAndSave(c);
  platform::InjectFault(platform::FaultOp::kLock, 1, ENOLCK, /*persistent=*/true);
  const RunResult r = Run();
  platform::ClearFaults();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(c.lock_questions, 1);
  EXPECT_NE(Conference(), file);
}

}  // namespace
}  // namespace kv::test
