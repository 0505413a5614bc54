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

class RunE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  void Start(const std::string& command, int cols) {
    tmux_.Start("export TERM=xterm-256color; " + command, cols, 25);
  }
  void Keys(const std::string& keys) { tmux_.Keys(keys); }
  std::string Pane() { return tmux_.Pane(); }
  bool WaitFor(const std::string& text) { return tmux_.Shows({text}); }
  Tmux tmux_{"kv"};
};

TEST_F(RunE2eTest, LoadsAsksAndSaves) {
  TempDir dir;
  sample::SampleOptions options;
  options.count = 25;
  options.partial = 10;
  const std::string original = sample::MakeConferenceFile(options);
  dir.Write("c/PCB/CNAMES.@@@", original);
  ASSERT_TRUE(sample::MakeTree(dir.Path("c"), options.count));

  const std::string binary = std::string(KV_BUILD_DIR) + "/kedravon";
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
  const int fields = CountFormFields(std::string(KV_BUILD_DIR) + "/KEDRAVON.FRM");
  EXPECT_EQ(fields, 31);
  EXPECT_EQ(dir.Read("c/PCB/CNAMES"), TextFormOf(saved, fields));
}

// The save cannot replace an immutable conference file; answering N keeps
// the work file, and once the terminal is back one line says where it is.
TEST_F(RunE2eTest, AFailedSaveKeepsTheWorkFileAndSaysWhere) {
  TempDir dir;
  sample::SampleOptions options;
  options.count = 5;
  const std::string original = sample::MakeConferenceFile(options);
  dir.Write("c/PCB/CNAMES.@@@", original);
  const std::string conference = dir.Path("c/PCB/CNAMES.@@@");
  int status = 0;
  Shell("chattr +i " + Quote(conference) + " 2>/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "no immutable files here (needs root and ext4 or the like)";
  struct Unlock {
    std::string path;
    ~Unlock() { Shell("chattr -i " + Quote(path) + " 2>/dev/null"); }
  } unlock{conference};

  const std::string binary = std::string(KV_BUILD_DIR) + "/kedravon";
  const std::string command = "cd " + Quote(dir.Path("c/PCB")) + " && " + Quote(binary) +
                              " --drive C=" + Quote(dir.Path("c")) +
                              " CNAMES.@@@; echo KV-EXIT-$?; sleep 60";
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

TEST_F(RunE2eTest, HostOptionsNeedNoTerminal) {
  const std::string binary = std::string(KV_BUILD_DIR) + "/kedravon";
  int status = 0;
  EXPECT_EQ(Shell(Quote(binary) + " --version", &status), "KEDRAVON 1.20\n");
  EXPECT_EQ(status, 0);
  std::string help = Shell(Quote(binary) + " --drive C=/srv/bbs/c --help", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(help.find("C=/srv/bbs/c"), std::string::npos) << help;
  std::string err = Shell(Quote(binary) + " --frobnicate 2>&1 </dev/null", &status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(err.find("--frobnicate"), std::string::npos);
}

}  // namespace
}  // namespace kv::test
