// The real program in a real terminal (tmux): a sample conference file,
// through loading and the stop question to the save question, Y, and the
// files it leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "sample/sample.h"
#include "support/app_run_fixture.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kv::test {
namespace {

// Drives the built program in a tmux pane and judges each run by the text on the screen, the exit
// status and the files left in a temporary folder. The session tests write a sample conference
// file under c/PCB and start a shell line that echoes the exit status. They then wait for each
// question before sending its answer, since a key sent early could land on another screen. The
// fixture owns the folder and the terminal, so every test gets a fresh pair. The last test
// captures command output directly and uses neither.
class RunE2eTest : public ::testing::Test {
 protected:
  // A skip raised here keeps the test body from running, and that includes the host option test,
  // which opens no pane.
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  void Start(const std::string& command, int cols) {
    tmux_.Start("export TERM=xterm-256color; " + command, cols, 25);
  }
  void Keys(const std::string& keys) { tmux_.Keys(keys); }
  std::string Pane() { return tmux_.Pane(); }
  // Returns false on a timeout instead of failing, so the caller's ASSERT can stop the test and
  // print the pane.
  bool WaitFor(const std::string& text) { return tmux_.Shows({text}); }
  // The folder goes after the terminal and what ran in it have ended.
  TempDir dir;
  // Members are destroyed in reverse order, so this must stay declared below dir.
  Tmux tmux_{"kv"};
};

TEST_F(RunE2eTest, LoadsAsksAndSaves) {
  sample::SampleOptions options;
  options.count = 25;
  options.partial = 10;
  const std::string original = sample::MakeConferenceFile(options);
  dir.Write("c/PCB/CNAMES.@@@", original);
  ASSERT_TRUE(sample::MakeTree(dir.Path("c"), options.count));

  const std::string binary = std::string(KV_BUILD_DIR) + "/kedravon";
  // The echo turns the exit status into text WaitFor can find, and the sleep keeps the pane open
  // to be read after the program ends.
  const std::string command = "cd " + Quote(dir.Path("c/PCB")) + " && " + Quote(binary) +
                              " --drive C=" + Quote(dir.Path("c")) +
                              " CNAMES.@@@; echo KV-EXIT-$?; sleep 60";
  Start(command, 80);
  ASSERT_TRUE(WaitFor("Maximum Conferences to handle")) << Pane();
  Keys("Escape");
  ASSERT_TRUE(WaitFor("Do you want to STOP editing?")) << Pane();
  Keys("y");
  ASSERT_TRUE(WaitFor("Do you want to save the changes?")) << Pane();
  EXPECT_TRUE(dir.Exists("c/PCB/CNAMES.TMP")) << "the work file while editing";
  Keys("y");
  ASSERT_TRUE(WaitFor("KV-EXIT-0")) << Pane();

  const std::string saved = dir.Read("c/PCB/CNAMES.@@@");
  ExpectSavedFrom(original, saved);
  EXPECT_FALSE(dir.Exists("c/PCB/CNAMES.TMP"));
  // The field count read from the form file also shapes the expected text file, so a changed form
  // shows up here first.
  const int fields = CountFormFields(std::string(KV_BUILD_DIR) + "/KEDRAVON.FRM");
  EXPECT_EQ(fields, 31);
  EXPECT_EQ(dir.Read("c/PCB/CNAMES"), TextFormOf(saved, fields));
}

// The save cannot replace an immutable conference file; answering N keeps
// the work file, and once the terminal is back one line says where it is.
TEST_F(RunE2eTest, AFailedSaveKeepsTheWorkFileAndSaysWhere) {
  sample::SampleOptions options;
  options.count = 5;
  const std::string original = sample::MakeConferenceFile(options);
  dir.Write("c/PCB/CNAMES.@@@", original);
  const std::string conference = dir.Path("c/PCB/CNAMES.@@@");
  int status = 0;
  Shell("chattr +i " + Quote(conference) + " 2>/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "no immutable files here (needs root and ext4 or the like)";
  // Clears the immutable flag even when an ASSERT returns early; otherwise the temporary folder
  // could not be deleted. It is created after the skip, so it runs only if the flag was set.
  struct Unlock {
    std::string path;
    ~Unlock() { Shell("chattr -i " + Quote(path) + " 2>/dev/null"); }
  } unlock{conference};

  const std::string binary = std::string(KV_BUILD_DIR) + "/kedravon";
  const std::string command = "cd " + Quote(dir.Path("c/PCB")) + " && " + Quote(binary) +
                              " --drive C=" + Quote(dir.Path("c")) +
                              " CNAMES.@@@; echo KV-EXIT-$?; sleep 60";
  // 200 columns leave room for the work file's full path on one row; a wrapped line would break
  // the search below.
  Start(command, 200);
  ASSERT_TRUE(WaitFor("Maximum Conferences to handle")) << Pane();
  Keys("Escape");
  ASSERT_TRUE(WaitFor("Do you want to STOP editing?")) << Pane();
  Keys("y");
  ASSERT_TRUE(WaitFor("Do you want to save the changes?")) << Pane();
  Keys("y");
  ASSERT_TRUE(WaitFor("at routine Saving Changes to CNAMES.@@@ File.")) << Pane();
  Keys("n");
  ASSERT_TRUE(WaitFor("KV-EXIT-1")) << Pane();
  const std::string pane = Pane();
  EXPECT_NE(pane.find("your changes are in " + dir.Path("c/PCB/CNAMES.TMP")), std::string::npos)
      << pane;
  EXPECT_EQ(dir.Read("c/PCB/CNAMES.@@@"), original);
  EXPECT_TRUE(dir.Exists("c/PCB/CNAMES.TMP"));
  EXPECT_FALSE(dir.Exists("c/PCB/CNAMES"));
}

// The program killed outright (SIGKILL) after an edit and a PgUp: the next
// start offers the work file, R resumes it, and the save puts the edit into
// the conference file.
TEST_F(RunE2eTest, AKilledSessionIsResumedAndSaved) {
  sample::SampleOptions options;
  options.count = 5;
  const std::string original = sample::MakeConferenceFile(options);
  dir.Write("c/PCB/CNAMES.@@@", original);
  const std::string binary = std::string(KV_BUILD_DIR) + "/kedravon";
  const std::string pid_file = dir.Path("pid");
  const std::string run = Quote(binary) + " --drive C=" + Quote(dir.Path("c")) + " CNAMES.@@@";
  // The inner sh writes its own process number and then execs the program, which keeps that
  // number, so the pid file names the program itself. $0 takes the binary and $@ its options.
  // After the kill, the same shell line starts the second run.
  const std::string command = "cd " + Quote(dir.Path("c/PCB")) + " && sh -c 'echo $$ > " +
                              Quote(pid_file) + "; exec \"$0\" \"$@\"' " + run +
                              "; echo KV-KILLED-$?; " + run + "; echo KV-EXIT-$?; sleep 60";
  Start(command, 80);
  ASSERT_TRUE(WaitFor("Maximum Conferences to handle")) << Pane();
  Keys("ZQX");
  Keys("PPage");
  // The edit is in the work file once PgUp has written conference 0.
  bool written = false;
  // Up to 150 tries 100 ms apart, about 15 s. Killing before the edit is on disk would leave
  // nothing to resume.
  for (int i = 0; i < 150 && !written; ++i) {
    written = dir.Read("c/PCB/CNAMES.TMP").substr(2, 14).find("ZQX") != std::string::npos;
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(written) << Pane();
  const std::string pid = dir.Read("pid");
  // An empty number would leave kill without a target.
  ASSERT_FALSE(pid.empty());
  Shell("kill -KILL " + pid);
  ASSERT_TRUE(WaitFor("(R)esume, (D)iscard or (ESC) End")) << Pane();
  Keys("r");
  ASSERT_TRUE(WaitFor("Maximum Conferences to handle")) << Pane();
  Keys("Escape");
  ASSERT_TRUE(WaitFor("Do you want to STOP editing?")) << Pane();
  Keys("y");
  ASSERT_TRUE(WaitFor("Do you want to save the changes?")) << Pane();
  Keys("y");
  ASSERT_TRUE(WaitFor("KV-EXIT-0")) << Pane();
  const std::string saved = dir.Read("c/PCB/CNAMES.@@@");
  ASSERT_EQ(saved.size(), original.size());
  EXPECT_NE(saved.substr(2, 14).find("ZQX"), std::string::npos) << saved.substr(2, 14);
  // Conference 1 starts at byte 2 + 548 = 550; everything from there on must be unchanged, as only
  // conference 0 was edited.
  EXPECT_EQ(saved.substr(2 + 548), original.substr(2 + 548));
  EXPECT_FALSE(dir.Exists("c/PCB/CNAMES.TMP"));
}

TEST_F(RunE2eTest, HostOptionsNeedNoTerminal) {
  const std::string binary = std::string(KV_BUILD_DIR) + "/kedravon";
  int status = 0;
  EXPECT_EQ(Shell(Quote(binary) + " --version", &status), "KEDRAVON 1.20\n");
  EXPECT_EQ(status, 0);
  std::string help = Shell(Quote(binary) + " --drive C=/srv/bbs/c --help", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(help.find("C=/srv/bbs/c"), std::string::npos) << help;
  std::string err = Shell(Quote(binary) + " --frobnicate 2>&1 </dev/null", &status);
  // Shell hands back a wait status, not the exit code: exit 2 arrives as 512 on Linux, so it must
  // be unpacked. Only zero can be compared directly, as above.
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(err.find("--frobnicate"), std::string::npos);
}

}  // namespace
}  // namespace kv::test
