// The changes list end to end: two conferences edited in the real program,
// F9 lists both, Del takes one back, and the save writes only the other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "sample/sample.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kv {
namespace {

using test::Tmux;

// The steps depend on one another: each Keys call is followed by a WaitFor on text that only the
// handled key brings up, so no key is sent to a screen that is not there yet.
TEST(ChangesEndToEnd, EditTwoTakeOneBackAndSave) {
  if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string program = std::string(KV_BUILD_DIR) + "/kedravon";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no program at " << program;

  test::TempDir dir;
  constexpr int kCount = 6;
  const std::string original = sample::MakeConferenceFile({.count = kCount});
  dir.Write("c/PCB/CNAMES.@@@", original);
  ASSERT_TRUE(sample::MakeTree(dir.Path("c"), kCount));

  Tmux tmux("changes");
  tmux.Start(test::BoardCommand(program, dir.path()));
  tmux.WaitFor({"Maximum Conferences to handle", "Conference     0"});

  // Conference 1: a new first letter of the name; conference 2: its echo
  // mail switched.
  tmux.Keys("PPage");
  tmux.WaitFor("Conference     1");
  tmux.Keys("Q");
  tmux.WaitFor("QYSOPS");
  tmux.Keys("PPage");
  tmux.WaitFor("Conference     2");
  // The file is a 2-byte head and then 548-byte records; echo mail is byte 19 of a record, so
  // conference 2 has it at 2 + 1096 + 19 = 1117. The starting value is read from the sample, so
  // the test holds whichever way the switch goes.
  const bool echo = original[2 + 2 * 548 + 19] == 1;
  // Eight Tabs lead from the name field to Echo Mail, so a change in the form's field order breaks
  // this count.
  tmux.Keys("Tab Tab Tab Tab Tab Tab Tab Tab Space");
  tmux.WaitFor(std::string("Echo Mail ") + (echo ? "N" : "Y"));

  const std::string name1 = "conference 1 \"SYSOPS\": conference_name: \"SYSOPS\" -> \"QYSOPS\"";
  const std::string echo2 = "conference 2 \"" + sample::ConferenceName(2) +
                            "\": echo_mail: " + (echo ? "Y -> N" : "N -> Y");
  tmux.Keys("F9");
  tmux.WaitFor({" 2 changes in 2 conferences", name1, echo2});
  // DC is tmux's name for the Delete key. It takes back conference 1, the entry selected when the
  // list opens.
  tmux.Keys("DC");
  // WaitFor can only wait for text to appear, so the new count is awaited first and the missing
  // line is then checked in the pane it returned.
  const std::string after = tmux.WaitFor({" 1 change in 1 conference", echo2});
  EXPECT_EQ(after.find(name1), std::string::npos) << after;
  tmux.Keys("Escape");
  tmux.WaitFor({"Conference     2", "Maximum Conferences to handle"});

  tmux.Keys("Escape");
  tmux.WaitFor("Do you want to STOP editing?");
  tmux.Keys("y");
  tmux.WaitFor("Do you want to save the changes?");
  tmux.Keys("y");
  tmux.WaitFor("EXITED 0");

  // Comparing the whole file shows that byte 1117 alone differs, so conference 1 is back to its
  // old bytes too.
  std::string want = original;
  want[2 + 2 * 548 + 19] = echo ? 0 : 1;
  EXPECT_EQ(dir.Read("c/PCB/CNAMES.@@@"), want);
  const std::string text = dir.Read("c/PCB/CNAMES");
  EXPECT_NE(text.find("\r\nSYSOPS\r\n"), std::string::npos);
  EXPECT_EQ(text.find("QYSOPS"), std::string::npos);
}

// The program killed outright (SIGKILL) while the list is open, after Del
// took one of two changes back: the work file keeps the other, and the next
// start resumes it with the same list.
TEST(ChangesEndToEnd, KilledWhileTheListIsOpenTheWorkIsKept) {
  if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string program = std::string(KV_BUILD_DIR) + "/kedravon";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no program at " << program;

  test::TempDir dir;
  const std::string original = sample::MakeConferenceFile({.count = 4});
  dir.Write("c/PCB/CNAMES.@@@", original);
  const std::string run =
      test::Quote(program) + " --drive C=" + test::Quote(dir.Path("c")) + " CNAMES.@@@";
  Tmux tmux("changeskill");
  // The inner sh writes its own process id and then execs the program, which keeps that id, so
  // c/pid names the program itself. The second run follows in the same pane as soon as the first
  // one dies.
  tmux.Start("cd " + test::Quote(dir.Path("c/PCB")) + " && export TERM=xterm-256color && sh -c " +
             "'echo $$ > ../pid; exec \"$0\" \"$@\"' " + run + "; " + run +
             "; echo EXITED $?; sleep 60");
  tmux.WaitFor("Maximum Conferences to handle");
  tmux.Keys("PPage");
  tmux.WaitFor("Conference     1");
  tmux.Keys("Q");
  tmux.WaitFor("QYSOPS");
  tmux.Keys("PPage");
  tmux.WaitFor("Conference     2");
  tmux.Keys("Z");
  tmux.WaitFor("Z" + sample::ConferenceName(2).substr(1));
  tmux.Keys("F9");
  tmux.WaitFor(" 2 changes in 2 conferences");
  tmux.Keys("DC");
  const std::string kept = "conference 2 \"" + sample::ConferenceName(2) + "\": conference_name";
  tmux.WaitFor({" 1 change in 1 conference", kept});
  // SIGKILL cannot be caught, so whatever is resumed must already have been on disk.
  test::Shell("kill -KILL " + dir.Read("c/pid"));
  tmux.WaitFor("(R)esume, (D)iscard or (ESC) End");
  tmux.Keys("r");
  tmux.WaitFor("Maximum Conferences to handle");
  tmux.Keys("F9");
  const std::string resumed = tmux.WaitFor({" 1 change in 1 conference", kept});
  // The change taken back before the kill must not return with the resumed work.
  EXPECT_EQ(resumed.find("QYSOPS"), std::string::npos) << resumed;
  tmux.Keys("Escape");
  tmux.WaitFor("Maximum Conferences to handle");
  tmux.Keys("Escape");
  tmux.WaitFor("Do you want to STOP editing?");
  tmux.Keys("y");
  tmux.WaitFor("Do you want to save the changes?");
  tmux.Keys("n");
  tmux.WaitFor("EXITED");
  // Neither the killed session nor the one ended without saving may touch the conference file.
  EXPECT_EQ(dir.Read("c/PCB/CNAMES.@@@"), original);
}

}  // namespace
}  // namespace kv
