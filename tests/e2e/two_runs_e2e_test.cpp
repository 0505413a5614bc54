// Two runs of the real program at once on one board whose work file holds
// a killed session's edit, each in a terminal of its own (tmux): whichever
// run holds the work file (its recovery window open, or its session after
// R or D), the other gets "86 - Sharing Conflict" and changes nothing; once
// the first has ended, the other may offer the work file. No edit is lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sample/sample.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kv::test {
namespace {

constexpr size_t kRecord = 548;

class TwoRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    original_ = sample::MakeConferenceFile({.count = 5});
    dir_.Write("c/PCB/CNAMES.@@@", original_);
    // The killed session's edit: conference 1's name begins with ZQX.
    kept_ = original_;
    kept_.replace(2 + kRecord, 3, "ZQX");
    dir_.Write("c/PCB/CNAMES.TMP", kept_);
    struct stat st;
    ASSERT_EQ(stat(dir_.Path("c/PCB/CNAMES.@@@").c_str(), &st), 0);
    char stamp[128];
    std::snprintf(stamp, sizeof stamp, "%llu %llu %lld %lld %lld\n", (unsigned long long)st.st_dev,
                  (unsigned long long)st.st_ino, (long long)st.st_size,
                  (long long)st.st_mtim.tv_sec, (long long)st.st_mtim.tv_nsec);
    dir_.Write("c/PCB/.CNAMES.TMP.stamp", stamp);
  }

  void Start(Tmux& t) {
    t.Start("cd " + Quote(dir_.Path("c/PCB")) + " && env TERM=xterm-256color " + Quote(kBinary) +
            " --drive C=" + Quote(dir_.Path("c")) + " CNAMES.@@@; echo KV-EXIT-$?; sleep 60");
  }
  // A run started while the other holds the work file: 86, answered N.
  void RefusedAndGone(Tmux& t) {
    Start(t);
    t.WaitFor({"86 - Sharing Conflict", "DO YOU WISH TO CONTINUE(Y/N)?"});
    t.Keys("n");
    t.WaitFor("KV-EXIT-1");
    EXPECT_EQ(dir_.Read("c/PCB/.CNAMES.TMP.stamp").empty(), false);
  }
  // The program's process in a pane (a child of the pane's shell).
  static pid_t ProgramPid(Tmux& t) {
    const std::string pane = t.Cmd("list-panes -F '#{pane_pid}'");
    return pid_t(std::atol(
        Shell("pgrep -P " + std::to_string(std::atol(pane.c_str())) + " -x kedravon").c_str()));
  }
  std::string Work() const { return dir_.Read("c/PCB/CNAMES.TMP"); }
  std::string Conference() const { return dir_.Read("c/PCB/CNAMES.@@@"); }
  // To the save question and Y.
  static void Save(Tmux& t) {
    t.Keys("Escape");
    t.WaitFor("Do you want to STOP editing?");
    t.Keys("y");
    t.WaitFor("Do you want to save the changes?");
    t.Keys("y");
    t.WaitFor("KV-EXIT-0");
  }

  static inline const std::string kBinary = std::string(KV_BUILD_DIR) + "/kedravon";
  // The folder goes after the terminals and what ran in them.
  TempDir dir_;
  Tmux a_{"runa"}, b_{"runb"}, c_{"runc"};
  std::string original_, kept_;
};

// A's window is open, then A resumes and edits: B is refused both times;
// the save holds the killed session's edit and A's.
TEST_F(TwoRunsTest, WhileOneRunHoldsTheWindowOrResumesTheOtherChangesNothing) {
  Start(a_);
  a_.WaitFor("(R)esume, (D)iscard or (ESC) End");
  RefusedAndGone(b_);
  EXPECT_EQ(Work(), kept_);
  EXPECT_FALSE(dir_.Exists("c/PCB/CNAMES.T01"));

  a_.Keys("r");
  a_.WaitFor("Maximum Conferences to handle");
  RefusedAndGone(c_);
  EXPECT_EQ(Work(), kept_);
  a_.Keys("AAA");
  a_.Keys("PPage");
  a_.WaitFor("Conference     1");
  Save(a_);
  const std::string saved = Conference();
  ASSERT_EQ(saved.size(), original_.size());
  EXPECT_EQ(saved.substr(2, 3), "AAA");
  EXPECT_EQ(saved.substr(2 + kRecord, 3), "ZQX");
  EXPECT_FALSE(dir_.Exists("c/PCB/CNAMES.TMP"));
}

// A discards: the old work file is kept as CNAMES.T01 and A's fresh work
// file is held; B is refused and renames nothing.
TEST_F(TwoRunsTest, AfterADiscardTheOtherRunChangesNothing) {
  Start(a_);
  a_.WaitFor("(R)esume, (D)iscard or (ESC) End");
  a_.Keys("d");
  a_.WaitFor("Maximum Conferences to handle");
  RefusedAndGone(b_);
  EXPECT_EQ(dir_.Read("c/PCB/CNAMES.T01"), kept_);
  EXPECT_FALSE(dir_.Exists("c/PCB/CNAMES.T02"));
  EXPECT_EQ(Work(), original_);
  a_.Keys("BBB");
  a_.Keys("PPage");
  a_.WaitFor("Conference     1");
  Save(a_);
  EXPECT_EQ(Conference().substr(2, 3), "BBB");
  EXPECT_EQ(dir_.Read("c/PCB/CNAMES.T01"), kept_);
}

// B waits at its 86 while A's window is open; A ends with Esc, and B's Y
// then offers the work file, which B resumes and saves.
TEST_F(TwoRunsTest, AfterTheOtherRunsEscTheWindowComes) {
  Start(a_);
  a_.WaitFor("(R)esume, (D)iscard or (ESC) End");
  Start(b_);
  b_.WaitFor({"86 - Sharing Conflict", "DO YOU WISH TO CONTINUE(Y/N)?"});
  a_.Keys("Escape");
  a_.WaitFor("KV-EXIT-1");
  EXPECT_EQ(Work(), kept_);
  b_.Keys("y");
  b_.WaitFor("(R)esume, (D)iscard or (ESC) End");
  b_.Keys("r");
  b_.WaitFor("Maximum Conferences to handle");
  Save(b_);
  EXPECT_EQ(Conference().substr(2 + kRecord, 3), "ZQX");
  EXPECT_FALSE(dir_.Exists("c/PCB/CNAMES.TMP"));
}

// The run that holds the work file is ended at its save question by a
// hang-up, and the next holder by kill -9 while it edits: each time the run
// waiting at its 86 is let in by Y and offered the work file, and the save
// at the end holds every edit that reached the work file.
TEST_F(TwoRunsTest, AHolderEndedByAHangUpOrAKillLetsTheWaitingRunIn) {
  Start(a_);
  a_.WaitFor("(R)esume, (D)iscard or (ESC) End");
  a_.Keys("r");
  a_.WaitFor("Maximum Conferences to handle");
  Start(b_);
  b_.WaitFor({"86 - Sharing Conflict", "DO YOU WISH TO CONTINUE(Y/N)?"});
  a_.Keys("AAA");
  a_.Keys("Escape");
  a_.WaitFor("Do you want to STOP editing?");
  a_.Keys("y");
  a_.WaitFor("Do you want to save the changes?");
  const pid_t a = ProgramPid(a_);
  ASSERT_GT(a, 0);
  kill(a, SIGHUP);
  a_.WaitFor("KV-EXIT-1");
  EXPECT_EQ(Work().substr(2, 3), "AAA");
  EXPECT_EQ(Conference(), original_);

  b_.Keys("y");
  b_.WaitFor({"(R)esume, (D)iscard or (ESC) End", "2 of them differ"});
  b_.Keys("r");
  b_.WaitFor("Maximum Conferences to handle");
  Start(c_);
  c_.WaitFor({"86 - Sharing Conflict", "DO YOU WISH TO CONTINUE(Y/N)?"});
  b_.Keys("PPage");
  b_.WaitFor("Conference     1");
  b_.Keys("PPage");
  b_.WaitFor("Conference     2");
  b_.Keys("CCC");
  b_.Keys("PPage");
  b_.WaitFor("Conference     3");
  const pid_t b = ProgramPid(b_);
  ASSERT_GT(b, 0);
  kill(b, SIGKILL);
  b_.WaitFor("KV-EXIT-137");

  c_.Keys("y");
  c_.WaitFor({"(R)esume, (D)iscard or (ESC) End", "3 of them differ"});
  c_.Keys("r");
  c_.WaitFor("Maximum Conferences to handle");
  Save(c_);
  const std::string saved = Conference();
  ASSERT_EQ(saved.size(), original_.size());
  EXPECT_EQ(saved.substr(2, 3), "AAA");
  EXPECT_EQ(saved.substr(2 + kRecord, 3), "ZQX");
  EXPECT_EQ(saved.substr(2 + 2 * kRecord, 3), "CCC");
  EXPECT_FALSE(dir_.Exists("c/PCB/CNAMES.TMP"));
  EXPECT_FALSE(dir_.Exists("c/PCB/.CNAMES.TMP.stamp"));
}

}  // namespace
}  // namespace kv::test
