// The history of the conference file through the real binary: a session in
// a terminal saves two edited conferences, history shows the version it
// kept, and restore puts the original back with its text form.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "sample/sample.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kv::test {
namespace {

TEST(HistoryE2eTest, ASavedSessionIsUndoneByRestore) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  sample::SampleOptions options;
  options.count = 12;
  const std::string original = sample::MakeConferenceFile(options);
  dir.Write("c/PCB/CNAMES.@@@", original);
  ASSERT_TRUE(sample::MakeTree(dir.Path("c"), 12));
  const std::string binary = std::string(KV_BUILD_DIR) + "/kedravon";
  const std::string drive = " --drive C=" + Quote(dir.Path("c"));
  const std::string run = "cd " + Quote(dir.Path("c/PCB")) + " && " + Quote(binary);

  // The first save rebuilds the text form the restore must bring back.
  int status = 0;
  Shell(run + " export" + drive + " --format text CNAMES.@@@ > CNAMES.orig", &status);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string original_text = dir.Read("c/PCB/CNAMES.orig");

  Tmux tmux("kvhist");
  tmux.Start(
      "export TERM=xterm-256color; " + run + drive + " CNAMES.@@@; echo KV-EXIT-$?; sleep 60", 80,
      25);
  tmux.WaitFor("Maximum Conferences to handle");
  tmux.Keys("PgUp");
  tmux.WaitFor("Conference Name SYSOPS");
  tmux.Keys("OPERATORS");
  tmux.WaitFor("Conference Name OPERATORS");
  tmux.Keys("PgUp");
  tmux.WaitFor("Conference Name GENERAL");
  tmux.Keys("CHATTERS");
  tmux.WaitFor("Conference Name CHATTERS");
  tmux.Keys("Escape");
  tmux.WaitFor("Do you want to STOP editing?");
  tmux.Keys("y");
  tmux.WaitFor("Do you want to save the changes?");
  tmux.Keys("y");
  // The closing line, as the terminal wraps it at 80 columns.
  std::string pane = tmux.WaitFor("KV-EXIT-0");
  std::erase(pane, '\n');
  EXPECT_NE(pane.find("KEDRAVON: CNAMES.@@@ saved, 12 conferences; the previous version is kept "
                      "as CNAMES.B01"),
            std::string::npos)
      << pane;
  ASSERT_NE(dir.Read("c/PCB/CNAMES.@@@"), original);
  EXPECT_EQ(dir.Read("c/PCB/CNAMES.B01"), original);

  const std::string listed = Shell(run + " history" + drive + " CNAMES.@@@", &status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(listed.find("CNAMES.B01  "), 0u) << listed;
  EXPECT_NE(listed.find("  12 conferences  2 changed\n"), std::string::npos) << listed;
  EXPECT_EQ(listed.find('\n'), listed.size() - 1) << "one version only: " << listed;

  const std::string said = Shell(run + " restore" + drive + " B01 CNAMES.@@@ 2>&1", &status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << said;
  EXPECT_EQ(said,
            "kedravon: CNAMES.@@@ restored from CNAMES.B01, 12 conferences; the previous "
            "version is kept as CNAMES.B02\n");
  EXPECT_EQ(dir.Read("c/PCB/CNAMES.@@@"), original);
  EXPECT_EQ(dir.Read("c/PCB/CNAMES"), original_text);
  EXPECT_FALSE(dir.Exists("c/PCB/CNAMES.TMP"));
}

// The count of versions on the editor's command line and in the
// environment, in a headless run.
TEST(HistoryE2eTest, TheCountKeptByAHeadlessRun) {
  TempDir dir;
  sample::SampleOptions options;
  options.count = 5;
  const std::string original = sample::MakeConferenceFile(options);
  dir.Write("c/PCB/CNAMES.@@@", original);
  dir.Write("edit.keys", "PgUp \"ZZ\" Esc y y\n");
  // The program run headless with the environment given.
  auto run = [&](const std::string& env, const std::string& options) {
    return "cd " + Quote(dir.Path("c/PCB")) + " && env -u TERM " + env + " " +
           Quote(std::string(KV_BUILD_DIR) + "/kedravon") + " --drive C=" + Quote(dir.Path("c")) +
           " --keys " + Quote(dir.Path("edit.keys")) + " " + options +
           " CNAMES.@@@ </dev/null 2>&1";
  };
  int status = 0;
  std::string out = Shell(run("KEDRAVON_BACKUPS=100", ""), &status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(out, "kedravon: KEDRAVON_BACKUPS takes a number from 0 to 99, not '100'\n");
  out = Shell(run("", "--backups=x"), &status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(out, "kedravon: --backups takes a number from 0 to 99, not 'x'\n");
  EXPECT_EQ(dir.Read("c/PCB/CNAMES.@@@"), original);

  // A version is no conference file to edit, named either way.
  dir.Write("c/PCB/CNAMES.B07", original);
  dir.Write("none.keys", "# no keys\n");
  for (const std::string name : {"CNAMES.B07", "/C:CNAMES.B07"}) {
    out = Shell("cd " + Quote(dir.Path("c/PCB")) + " && env -u TERM " +
                    Quote(std::string(KV_BUILD_DIR) + "/kedravon") + " --keys " +
                    Quote(dir.Path("none.keys")) + " " + name + " </dev/null 2>&1",
                &status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << name;
    EXPECT_EQ(out,
              "kedravon: CNAMES.B07 is a kept version, not a conference file to change; put it "
              "back with: kedravon restore CNAMES.B07 CONFERENCE-FILE\n")
        << name;
  }
  EXPECT_FALSE(dir.Exists("c/PCB/CNAMES.TMP"));

  // The option wins over the environment: none kept.
  out = Shell(run("KEDRAVON_BACKUPS=5", "--backups=0"), &status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_EQ(out, "KEDRAVON: CNAMES.@@@ saved, 5 conferences\n");
  EXPECT_FALSE(dir.Exists("c/PCB/CNAMES.B01"));
  EXPECT_NE(dir.Read("c/PCB/CNAMES.@@@"), original);
}

// Output that cannot be written is a failure of the command, not a
// listing that went well.
TEST(HistoryE2eTest, OutputThatCannotBeWrittenFailsTheCommand) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  const std::string original = sample::MakeConferenceFile({5, 0});
  dir.Write("CNAMES.@@@", original);
  dir.Write("CNAMES.B01", sample::MakeConferenceFile({4, 0}));
  const std::string cd =
      "cd " + Quote(dir.path()) + " && " + Quote(std::string(KV_BUILD_DIR) + "/kedravon") + " ";
  for (const std::string command :
       {"history", "history --json", "restore --dry-run B01", "export", "diff CNAMES.B01"}) {
    int status = 0;
    const std::string err = Shell(cd + command + " CNAMES.@@@ 2>&1 >/dev/full", &status);
    EXPECT_EQ(WEXITSTATUS(status), 2) << command;
    EXPECT_EQ(err, "kedravon: standard output: 61 - Disk is Full\n") << command;
  }
  EXPECT_EQ(dir.Read("CNAMES.@@@"), original);
}

}  // namespace
}  // namespace kv::test
