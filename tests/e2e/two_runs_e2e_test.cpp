// Two runs of the real program at once on one board whose work file holds
// a killed session's edit, each in a terminal of its own (tmux): whichever
// run holds the work file (its recovery window open, or its session after
// R or D), the other gets "86 - Sharing Conflict" and changes nothing; once
// the first has ended, the other may offer the work file. No edit is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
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

}  // namespace
}  // namespace kv::test
