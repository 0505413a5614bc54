// The real program in a tmux window made too small and large again: what
// is typed meanwhile acts on nothing, and the screen comes back as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sample/sample.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kv {
namespace {

using test::Tmux;

TEST(SmallWindowEndToEnd, KeysTypedBlindChangeNothingAndTheScreenComesBack) {
  if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string program = std::string(KV_BUILD_DIR) + "/kedravon";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no program at " << program;

  test::TempDir dir;
  const std::string file = sample::MakeConferenceFile({.count = 12});
  dir.Write("c/PCB/CNAMES.@@@", file);
  ASSERT_TRUE(sample::MakeTree(dir.Path("c"), 12));

  Tmux tmux("small");
  tmux.Start(test::BoardCommand(program, dir.path()));
  const std::string before = tmux.WaitFor({"Maximum Conferences to handle", "Conference     0"});
  const std::string cursor = tmux.Cmd("display -p -t small '#{cursor_x},#{cursor_y}'");

  tmux.Cmd("resize-window -t small -x 70 -y 20");
  tmux.WaitFor("Please make the window at least 80 columns by 25 rows");
  // The issue's keys, which saved "ZZIN BOARD" unseen; a click; Ctrl-X,
  // which would make the next key its Alt form.
  tmux.Keys("Z");
  tmux.Keys("Z");
  tmux.Keys("Escape");
  tmux.Keys("y");
  tmux.Keys("y");
  tmux.Keys("C-x");
  std::string click;  // a left press at row 6, column 30 as the terminal reports it
  for (unsigned char c : std::string("\033[<0;30;6M\033[<0;30;6m")) {
    char h[4];
    std::snprintf(h, sizeof h, " %02x", c);
    click += h;
  }
  tmux.Keys("-H" + click);
  tmux.Cmd("resize-window -t small -x 80 -y 25");
  std::string pane;
  EXPECT_TRUE(tmux.Shows({"Maximum Conferences to handle"}, 15000, &pane)) << pane;
  EXPECT_TRUE(tmux.Shows({before}, 15000, &pane)) << "the screen did not come back as it was:\n"
                                                  << pane;

  // The next key acts as itself: PgUp, not Alt-PgUp.
  tmux.Keys("PPage");
  tmux.WaitFor("Conference     1");
  tmux.Keys("Escape");
  tmux.WaitFor("Do you want to STOP editing?");
  tmux.Keys("y");
  tmux.WaitFor("Do you want to save the changes?");
  tmux.Keys("n");
  pane = tmux.WaitFor("EXITED 0");
  EXPECT_EQ(pane.find("saved"), std::string::npos) << pane;
  EXPECT_EQ(dir.Read("c/PCB/CNAMES.@@@"), file);
}

}  // namespace
}  // namespace kv
