// The program under GNU screen, itself in a private tmux server: tmux plays
// the operator's terminal, so screen reads the keys as it reads a real
// terminal's. A lone Esc reaches the program alone, without a further key.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "sample/sample.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kv {
namespace {

using test::Quote;
using test::Tmux;

bool HaveScreen() {
  return std::system("command -v screen >/dev/null 2>&1") == 0;
}

// Polls until the pane no longer shows text; false when it still does
// after 15 s.
bool Gone(Tmux& tmux, const std::string& text) {
  for (int i = 0; i < 750; ++i) {
    if (tmux.Pane().find(text) == std::string::npos) return true;
    usleep(20000);
  }
  return false;
}

// Ends the screen session however the test ends (screen would keep it
// running when its terminal goes).
struct ScreenSession {
  std::string env;  // SCREENDIR=... for every screen command
  std::string name;
  ~ScreenSession() { test::Shell(env + " screen -S " + name + " -X quit >/dev/null 2>&1"); }
};

TEST(ScreenEndToEnd, LoneEscArrivesAloneAndEscThenLetterTypedApartIsNoAltKey) {
  if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  if (!HaveScreen()) GTEST_SKIP() << "GNU screen is not installed";
  const std::string program = std::string(KV_BUILD_DIR) + "/kedravon";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no program at " << program;

  test::TempDir dir;
  dir.Write("c/PCB/CNAMES.@@@", sample::MakeConferenceFile({.count = 12}));
  ASSERT_TRUE(sample::MakeTree(dir.Path("c"), 12));
  // Screen's sockets in a folder of the test's own (screen wants it 0700);
  // its settings are the defaults, except that it ends with its terminal.
  ASSERT_EQ(mkdir(dir.Path("screens").c_str(), 0700), 0);
  dir.Write("screenrc", "autodetach off\n");
  ScreenSession session{"SCREENDIR=" + Quote(dir.Path("screens")),
                        "kv-esc-" + std::to_string(getpid())};

  Tmux tmux("scr");
  tmux.Start("cd " + Quote(dir.Path("c/PCB")) + " && " + session.env + " screen -c " +
             Quote(dir.Path("screenrc")) + " -S " + session.name + " " + Quote(program) +
             " --drive C=" + Quote(dir.Path("c")) + " CNAMES.@@@; echo SCREEN ENDED; sleep 60");
  tmux.WaitFor({"Maximum Conferences to handle", "Conference     0"});

  // Esc alone: the stop question within a second, with no key after it.
  tmux.Keys("Escape");
  std::string pane;
  EXPECT_TRUE(tmux.Shows({"Do you want to STOP editing?"}, 1000, &pane)) << pane;
  // N goes back to the form; Esc, then once its question shows a letter:
  // the letter answers it (an Alt-letter would answer nothing).
  tmux.Keys("n");
  EXPECT_TRUE(Gone(tmux, "Do you want to STOP editing?")) << tmux.Pane();
  tmux.Keys("Escape");
  EXPECT_TRUE(tmux.Shows({"Do you want to STOP editing?"}, 1000, &pane)) << pane;
  tmux.Keys("y");
  tmux.WaitFor("Do you want to save the changes?");
  // The program ends, and with it screen.
  tmux.Keys("n");
  tmux.WaitFor("SCREEN ENDED");
}

}  // namespace
}  // namespace kv
