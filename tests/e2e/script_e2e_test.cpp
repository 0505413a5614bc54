// Key scripts through the real binary: a session recorded in a terminal
// (tmux) and replayed headless on a copy of the board, and headless runs
// with no terminal at all.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "sample/sample.h"
#include "script/key_script.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kv::test {
namespace {

const std::string& Binary() {
  static const std::string binary = std::string(KV_BUILD_DIR) + "/kedravon";
  return binary;
}

// A sample board in dir/c: the conference file in c/PCB and its files.
std::string MakeBoard(const TempDir& dir, const std::string& under, int count) {
  sample::SampleOptions options;
  options.count = count;
  const std::string file = sample::MakeConferenceFile(options);
  dir.Write(under + "/c/PCB/CNAMES.@@@", file);
  EXPECT_TRUE(sample::MakeTree(dir.Path(under + "/c"), count));
  return file;
}

// The headless command on the board under dir/under, TERM unset.
std::string Headless(const TempDir& dir, const std::string& under, const std::string& options) {
  return "(cd " + Quote(dir.Path(under + "/c/PCB")) + " && env -u TERM " + Quote(Binary()) +
         " --drive C=" + Quote(dir.Path(under + "/c")) + " " + options + ")";
}

TEST(ScriptE2eTest, ARecordedSessionReplaysHeadlessToTheSameFiles) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::string original = MakeBoard(dir, "live", 12);
  MakeBoard(dir, "copy", 12);
  const std::string record = dir.Path("session.keys");

  Tmux tmux("kvrec");
  tmux.Start("export TERM=xterm-256color; cd " + Quote(dir.Path("live/c/PCB")) + " && " +
                 Quote(Binary()) + " --drive C=" + Quote(dir.Path("live/c")) + " --record " +
                 Quote(record) + " CNAMES.@@@; echo KV-EXIT-$?; sleep 60",
             80, 25);
  tmux.WaitFor("Maximum Conferences to handle");
  tmux.Keys("PgUp");
  tmux.WaitFor("Conference Name SYSOPS");
  tmux.Keys("OPERATORS");
  tmux.WaitFor("Conference Name OPERATORS");
  tmux.Keys("Tab Tab");  // Req. Security to Join
  tmux.Keys("25");
  tmux.Keys("F3");
  tmux.WaitFor("Do you want ALL Conferences Updated?");
  tmux.Keys("y");  // lower case: the program's Caps Lock makes it Y
  tmux.WaitFor("Maximum Conferences to handle");
  tmux.Keys("Escape");
  tmux.WaitFor("Do you want to STOP editing?");
  tmux.Keys("y");
  tmux.WaitFor("Do you want to save the changes?");
  tmux.Keys("y");
  tmux.WaitFor("KV-EXIT-0");
  const std::string saved = dir.Read("live/c/PCB/CNAMES.@@@");
  ASSERT_NE(saved, original) << "the session changed nothing";

  // The recording is a key script naming the keys as pressed.
  const std::string keys = dir.Read("session.keys");
  const script::ParsedScript parsed = script::ParseKeyScript(keys);
  EXPECT_TRUE(parsed.ok) << parsed.error << "\n" << keys;
  EXPECT_NE(keys.find("PPage"), std::string::npos) << keys;
  EXPECT_NE(keys.find("F3"), std::string::npos) << keys;
  EXPECT_NE(keys.find("y"), std::string::npos) << keys;

  int status = 0;
  const std::string out =
      Shell(Headless(dir, "copy", "--keys " + Quote(record) + " CNAMES.@@@ </dev/null") + " 2>&1",
            &status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  // A headless run says what it saved and kept, as a terminal run does.
  EXPECT_EQ(out,
            "KEDRAVON: CNAMES.@@@ saved, 12 conferences; the previous version is kept as "
            "CNAMES.B01\n");
  EXPECT_EQ(dir.Read("copy/c/PCB/CNAMES.@@@"), saved);
  EXPECT_EQ(dir.Read("copy/c/PCB/CNAMES"), dir.Read("live/c/PCB/CNAMES"));
  EXPECT_FALSE(dir.Exists("copy/c/PCB/CNAMES.TMP"));
}

TEST(ScriptE2eTest, HeadlessRunsNeedNoTerminal) {
  TempDir dir;
  const std::string original = MakeBoard(dir, "b", 5);
  int status = 0;

  // A script that does not parse touches nothing.
  dir.Write("bad.keys", "Esc\n  y F13\n");
  std::string out = Shell(
      Headless(dir, "b", "--keys " + Quote(dir.Path("bad.keys")) + " CNAMES.@@@ </dev/null 2>&1"),
      &status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(out, "kedravon: " + dir.Path("bad.keys") + ":2:5: unknown key name \"F13\"\n");
  EXPECT_FALSE(dir.Exists("b/c/PCB/CNAMES.TMP"));

  // Keys from standard input, a snapshot to a dump file, the script
  // running out at the save question.
  out = Shell(
      "printf 'Esc y\\n@screen\\n' | " + Headless(dir, "b",
                                                  "--keys - --dump " + Quote(dir.Path("dump.txt")) +
                                                      " CNAMES.@@@ 2>&1 >/dev/null"),
      &status);
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(out, "kedravon: -:2: the key script ended while the program waited for a key\n");
  EXPECT_NE(dir.Read("dump.txt").find("Do you want to save the changes?"), std::string::npos);
  EXPECT_EQ(dir.Read("b/c/PCB/CNAMES.@@@"), original);

  // A failed check: the screen and the line on standard error.
  out = Shell("echo '@expect \"Conference Name NOBODY\" Esc y y' | " +
                  Headless(dir, "b", "--keys - CNAMES.@@@") + " 2>&1 >/dev/null",
              &status);
  EXPECT_EQ(WEXITSTATUS(status), 4);
  EXPECT_NE(out.find("║ Conference     0      Conference Name MAIN BOARD"), std::string::npos)
      << out;
  EXPECT_NE(out.find("kedravon: -:1: expected \"Conference Name NOBODY\" on the screen\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(dir.Read("b/c/PCB/CNAMES.@@@"), original);

  // A recording without a terminal: refused, and no file is made.
  out = Shell(Headless(dir, "b",
                       "--record " + Quote(dir.Path("rec.keys")) +
                           " CNAMES.@@@ </dev/null >/dev/null 2>&1; echo $?"));
  EXPECT_EQ(out, "2\n");
  EXPECT_FALSE(dir.Exists("rec.keys"));

  // The options are listed.
  const std::string help = Shell(Quote(Binary()) + " --help", &status);
  for (const char* option : {"--keys FILE", "--dump FILE", "--record FILE"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace kv::test
