// Go to and range tagging end to end on a board of 65,535 conferences: the
// real program in a private tmux server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "sample/sample.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kv {
namespace {

using test::Tmux;

constexpr int kCount = 65535;
constexpr int kSecurityOffset = 20;  // Req. Security to Join, a word

std::string Field(const std::string& file, int conference, int offset, int width) {
  return file.substr(2 + size_t(conference) * 548 + size_t(offset), size_t(width));
}

// F6 40000 Enter shows conference 40000; F3 on its security field with N,
// F8 30000 to 30100 in the tag menu and F10 update exactly those 101
// conferences and the one the update started from.
TEST(NavigateEndToEnd, GoToAndTagARangeOn65535Conferences) {
  if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string program = std::string(KV_BUILD_DIR) + "/kedravon";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no program at " << program;

  test::TempDir dir;
  dir.Write("c/PCB/CNAMES.@@@", sample::MakeConferenceFile({.count = kCount}));
  const std::string before = dir.Read("c/PCB/CNAMES.@@@");

  Tmux tmux("nav");
  tmux.Start("cd " + test::Quote(dir.Path("c/PCB")) + " && env TERM=xterm-256color " +
             test::Quote(program) + " --drive C=" + test::Quote(dir.Path("c")) +
             " CNAMES.@@@; echo EXITED $?; sleep 60");
  tmux.WaitFor({"Maximum Conferences to handle", "Conference     0"}, 60000);

  tmux.Keys("F6");
  tmux.WaitFor("Go to conference (number or name):");
  tmux.Keys("4 0 0 0 0 Enter");
  tmux.WaitFor("Conference 40000");

  tmux.Keys("Tab Tab 7 7 F3");  // the security field of conference 40000
  tmux.WaitFor("Do you want ALL Conferences Updated?");
  tmux.Keys("n");
  tmux.WaitFor("ENTER Toggles");
  tmux.Keys("F8");
  tmux.WaitFor("From conference:");
  tmux.Keys("3 0 0 0 0 Enter");
  tmux.WaitFor("To conference:");
  tmux.Keys("3 0 1 0 0 Enter");
  tmux.Keys("F6");
  tmux.WaitFor("Go to conference (number or name):");
  tmux.Keys("3 0 1 0 0 Enter");  // the last of the range, tagged
  tmux.WaitFor("\xE2\x88\x9A  30100");
  tmux.Keys("F10");
  tmux.WaitFor({"Conference 40000", "Maximum Conferences to handle"}, 60000);

  tmux.Keys("Escape");
  tmux.WaitFor("Do you want to STOP editing?");
  tmux.Keys("y");
  tmux.WaitFor("Do you want to save the changes?");
  tmux.Keys("y");
  tmux.WaitFor("EXITED 0", 60000);

  const std::string saved = dir.Read("c/PCB/CNAMES.@@@");
  ASSERT_EQ(saved.size(), before.size());
  int updated = 0, kept = 0;
  for (int i = 0; i < kCount; ++i) {
    const bool in = (i >= 30000 && i <= 30100) || i == 40000;
    if (in) {
      updated += Field(saved, i, kSecurityOffset, 2) == std::string("\x4D\x00", 2);
    } else {
      kept += Field(saved, i, 0, 548) == Field(before, i, 0, 548);
    }
  }
  EXPECT_EQ(updated, 102);
  EXPECT_EQ(kept, kCount - 102);
}

}  // namespace
}  // namespace kv
