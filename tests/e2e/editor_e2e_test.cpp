// The editor end to end: the real program in a private tmux server on a
// sample conference file with its drive tree, driven by keys as an operator
// types them; afterwards the saved conference file, its text form and the
// files on disk are checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "sample/sample.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kv {
namespace {

using test::Tmux;

// The tag mark (code 251) as the terminal shows it.
constexpr const char* kTagMark = "\xE2\x88\x9A";

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string Field(const std::string& file, int conference, int offset, int width) {
  return file.substr(2 + size_t(conference) * 548 + size_t(offset), size_t(width));
}

std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

TEST(EditorEndToEnd, EditMoveTagRelocateAndSave) {
  if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string program = std::string(KV_BUILD_DIR) + "/kedravon";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no program at " << program;

  test::TempDir dir;
  constexpr int kCount = 12;
  dir.Write("c/PCB/CNAMES.@@@", sample::MakeConferenceFile({.count = kCount}));
  ASSERT_TRUE(sample::MakeTree(dir.Path("c"), kCount));
  dir.MakeDir("d");

  Tmux tmux("ed");
  tmux.Start("cd " + test::Quote(dir.Path("c/PCB")) + " && env TERM=xterm-256color " +
             test::Quote(program) + " --drive C=" + test::Quote(dir.Path("c")) +
             " --drive D=" + test::Quote(dir.Path("d")) + " CNAMES.@@@; echo EXITED $?; sleep 60");
  tmux.WaitFor({"Maximum Conferences to handle", "Conference     0"});

  // Conference 1: a new first letter of the name and a number.
  tmux.Keys("PPage");
  tmux.WaitFor("Conference     1");
  tmux.Keys("Q Tab Tab Tab Tab Tab 4 2");
  tmux.WaitFor("QYSOPS");
  tmux.Keys("PPage");
  tmux.WaitFor("Conference     2");

  // The help screen and back.
  tmux.Keys("F2");
  tmux.WaitFor("KEDRAVON  Keys");
  tmux.Keys("Escape");
  tmux.WaitFor("Conference     2");

  // The message base field of conference 2 gets the new directory.
  tmux.Keys("Tab Tab Tab Tab Tab Tab");
  tmux.Keys("-l 'D:\\NEW\\X'");
  std::string dels;
  for (int i = 0; i < 23; ++i) dels += " DC";
  tmux.Keys(dels);
  tmux.WaitFor("D:\\NEW\\X ");

  // Alt-F5, N to ALL, conferences 2, 3 and 4 tagged, F10, Y to delete.
  tmux.Keys("M-F5");
  tmux.WaitFor("Do you want ALL Conferences Updated?");
  tmux.Keys("n");
  tmux.WaitFor("ENTER Toggles");
  tmux.Keys("Down Down Space Space Enter");
  const std::string menu = tmux.WaitFor({std::string(kTagMark) + "      4"});
  EXPECT_EQ(Count(menu, kTagMark), 3) << menu;
  tmux.Keys("F10");
  tmux.WaitFor("Do you want OLD files deleted after copy?");
  tmux.Keys("y");
  // All three keep their own file name MSGS: the first copy is made, the
  // other two would overwrite it and are left out, each with a report.
  for (int i : {3, 4}) {
    tmux.WaitFor({"58 - File/Path Already Exists", sample::ConferenceName(i)});
    tmux.Keys("y");
  }
  tmux.WaitFor({"Conference     2", "Maximum Conferences to handle"});

  // F10 in the form does nothing; Esc, Y to stop, Y to save.
  tmux.Keys("F10 Escape");
  tmux.WaitFor("Do you want to STOP editing?");
  tmux.Keys("y");
  tmux.WaitFor("Do you want to save the changes?");
  tmux.Keys("y");
  tmux.WaitFor("EXITED 0");

  const std::string saved = dir.Read("c/PCB/CNAMES.@@@");
  ASSERT_EQ(saved.size(), 2 + size_t(kCount) * 548);
  EXPECT_EQ(Field(saved, 1, 0, 14), Padded("QYSOPS", 14));
  EXPECT_EQ(uint8_t(saved[2 + 548 + 26]), 42);
  for (int i : {2, 3, 4}) {
    EXPECT_EQ(Field(saved, i, 27, 32), Padded("D:\\NEW\\MSGS", 32)) << "conference " << i;
  }
  for (int i = 5; i < kCount; ++i) {
    EXPECT_EQ(Field(saved, i, 0, 548), sample::MakeRecord(i)) << "conference " << i;
  }
  EXPECT_FALSE(dir.Exists("c/PCB/CNAMES.TMP"));

  const std::string text = dir.Read("c/PCB/CNAMES");
  EXPECT_EQ(Count(text, "\r\nQYSOPS\r\n"), 1);
  EXPECT_EQ(Count(text, "\r\nD:\\NEW\\MSGS\r\n"), 3);

  const std::string dir2 = sample::ConferenceDir(2);
  EXPECT_EQ(dir.Read("d/NEW/MSGS"),
            "Conference 2 (" + sample::ConferenceName(2) + "): C:\\PCB\\" + dir2 + "\\MSGS\r\n");
  EXPECT_FALSE(dir.Exists("c/PCB/" + dir2 + "/MSGS"));
  EXPECT_TRUE(dir.Exists("c/PCB/" + sample::ConferenceDir(3) + "/MSGS"));
  EXPECT_TRUE(dir.Exists("c/PCB/" + sample::ConferenceDir(4) + "/MSGS"));
}

// The modifier prefixes in the real program: Ctrl-K PgUp moves 20 on as
// Ctrl-PgUp does, Ctrl-X F3 is Alt-F3 (refused on the name field), and Esc
// typed apart from a key is the stop question.
TEST(EditorEndToEnd, ModifierPrefixesReachTheEditor) {
  if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string program = std::string(KV_BUILD_DIR) + "/kedravon";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no program at " << program;
  test::TempDir dir;
  dir.Write("c/PCB/CNAMES.@@@", sample::MakeConferenceFile({.count = 45}));
  std::string before = dir.Read("c/PCB/CNAMES.@@@");

  Tmux tmux("prefix");
  tmux.Start(test::BoardCommand(program, dir.path()));
  tmux.WaitFor({"Maximum Conferences to handle", "Conference     0"});
  tmux.Keys("C-k PPage");
  tmux.WaitFor("Conference    20");
  tmux.Keys("C-k");
  tmux.Keys("NPage");
  tmux.WaitFor("Conference     0");
  tmux.Keys("C-x F3");
  tmux.WaitFor("that can not be changed globally.");
  tmux.Keys("Space");
  tmux.Keys("Escape");
  tmux.WaitFor("Do you want to STOP editing?");
  tmux.Keys("y");
  tmux.WaitFor("Do you want to save the changes?");
  tmux.Keys("n");
  tmux.WaitFor("EXITED 0");
  EXPECT_EQ(dir.Read("c/PCB/CNAMES.@@@"), before);
}

}  // namespace
}  // namespace kv
