/*
 * Checks two steps from the command line to a run: ParseArguments sorts the arguments into an
 * action, option fields, a plain conference file name and dos_line, and PathsFromCommandLine turns
 * a switch line into the conference and work file names. The calls need no console or files, so
 * the expected results stand in tables beside their inputs. The thread through the cases is that
 * "/C:" ends option reading: what follows it is path text in both steps.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell.h"

namespace kv {
namespace {

TEST(PathsFromCommandLineTest, Table) {
  struct Case {
    std::string line, conference, work;
    bool valid;
  };
  // The work name is the conference name with its last three characters replaced by "TMP", whether
  // or not they are an extension: "CNAMES" keeps "CNA" and gives "CNATMP". A line without "/C:"
  // falls back to CNAMES.@@@, while a bare "/C:" gives an empty name, which is refused.
  const std::vector<Case> cases = {
      {"", "CNAMES.@@@", "CNAMES.TMP", true},
      {"/MONO", "CNAMES.@@@", "CNAMES.TMP", true},
      {"/C:D:\\PCB\\CNAMES.@@@", "D:\\PCB\\CNAMES.@@@", "D:\\PCB\\CNAMES.TMP", true},
      {"/C:D:\\PCB\\CNAMES", "D:\\PCB\\CNAMES", "D:\\PCB\\CNATMP", true},
      // "/C:" takes the rest of the line, trailing blanks removed.
      {"/C:CNAMES.@@@ /MONO  ", "CNAMES.@@@ /MONO", "CNAMES.@@@ /MTMP", true},
      {"/MONO /C:X.@@@ /C:Y", "X.@@@ /C:Y", "X.@@@ /TMP", true},
      {"/C:ABC", "ABC", "TMP", true},
      // No work file name can be formed, or it would be the file itself.
      {"/C:AB", "AB", "", false},
      {"/C:", "", "", false},
      {"/C:D:\\PCB\\CNAMES.TMP", "D:\\PCB\\CNAMES.TMP", "D:\\PCB\\CNAMES.TMP", false},
  };
  for (const Case& c : cases) {
    RunPaths p = PathsFromCommandLine(c.line);
    EXPECT_EQ(p.conference_file, c.conference) << c.line;
    EXPECT_EQ(p.work_file, c.work) << c.line;
    EXPECT_EQ(p.valid, c.valid) << c.line;
  }
  // The name is refused although its work name would be "cnames.TMP": the two are compared without
  // regard to letter case.
  EXPECT_FALSE(PathsForConferenceFile("cnames.tmp").valid);
  EXPECT_EQ(PathsForConferenceFile("/srv/bbs/cnames.@@@").work_file, "/srv/bbs/cnames.TMP");
}

Invocation Parse(std::vector<std::string> args) {
  return ParseArguments(args);
}

TEST(ParseArgumentsTest, DosSwitchesPassThrough) {
  Invocation inv = Parse({"/c:d:\\pcb\\cnames.@@@"});
  EXPECT_EQ(inv.action, Invocation::kRun);
  EXPECT_EQ(inv.dos_line, "/c:d:\\pcb\\cnames.@@@");
  // Everything after "/C:" belongs to its path, options included.
  inv = Parse({"/C:CNAMES.@@@", "/MONO", "--mono"});
  // Before "/C:" the option --mono is rewritten to /MONO; after it the same word stays as typed,
  // since it is part of the path.
  EXPECT_EQ(inv.dos_line, "/C:CNAMES.@@@ /MONO --mono");
  inv = Parse({"--mono", "/C:X.@@@"});
  EXPECT_EQ(inv.dos_line, "/MONO /C:X.@@@");
  inv = Parse({"/mono"});
  EXPECT_EQ(inv.dos_line, "/mono");
}

TEST(ParseArgumentsTest, KeyScriptOptions) {
  Invocation inv = Parse({"--keys", "a.keys", "--dump=d.txt", "/C:X.@@@", "--keys", "b"});
  EXPECT_EQ(inv.action, Invocation::kRun);
  EXPECT_EQ(inv.keys_file, "a.keys");
  EXPECT_EQ(inv.dump_file, "d.txt");
  // The second --keys comes after "/C:", so it goes into dos_line and keys_file keeps "a.keys".
  EXPECT_EQ(inv.dos_line, "/C:X.@@@ --keys b") << "options come before /C:";
  inv = Parse({"--keys=-", "CNAMES.@@@"});
  EXPECT_EQ(inv.keys_file, "-");
  EXPECT_EQ(inv.conference_file, "CNAMES.@@@");
  inv = Parse({"--record", "s.keys"});
  EXPECT_EQ(inv.action, Invocation::kRun);
  EXPECT_EQ(inv.record_file, "s.keys");
  struct Bad {
    std::vector<std::string> args;
    const char* error;
  };
  // An option name must match as a whole: "--keysfile" is unknown, not --keys with "file" as its
  // value. An empty value after "=" counts as missing.
  const std::vector<Bad> bad = {
      {{"--keys"}, "kedravon: --keys needs a FILE"},
      {{"--dump="}, "kedravon: --dump needs a FILE"},
      {{"--dump", "d.txt"}, "kedravon: --dump goes with --keys"},
      {{"--keys", "k", "--record", "r"},
       "kedravon: --record records the keyboard, not a --keys run"},
      {{"--keysfile"}, "kedravon: unknown option '--keysfile' (see --help)"},
  };
  for (const Bad& b : bad) {
    inv = Parse(b.args);
    EXPECT_EQ(inv.action, Invocation::kError) << b.error;
    EXPECT_EQ(inv.error, b.error);
  }
  const std::string usage = UsageText("");
  for (const char* option : {"--keys FILE", "--dump FILE", "--record FILE"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

TEST(ParseArgumentsTest, HostOptions) {
  Invocation inv = Parse({"--drive", "C=/srv/bbs/c", "--drive=d=/mnt/d", "--mono", "CNAMES.@@@"});
  // These two checks must stop the test on failure, because drives is indexed below.
  ASSERT_EQ(inv.action, Invocation::kRun);
  ASSERT_EQ(inv.drives.size(), 2u);
  EXPECT_EQ(inv.drives[0], (std::pair<char, std::string>{'C', "/srv/bbs/c"}));
  // The first "=" ends the option name and the next one parts the letter from the directory; the
  // letter d is stored as a capital.
  EXPECT_EQ(inv.drives[1], (std::pair<char, std::string>{'D', "/mnt/d"}));
  EXPECT_EQ(inv.dos_line, "/MONO");
  EXPECT_EQ(inv.conference_file, "CNAMES.@@@");
  EXPECT_EQ(Parse({"--help"}).action, Invocation::kHelp);
  // Help wins over version even when it comes later.
  EXPECT_EQ(Parse({"--version", "--help"}).action, Invocation::kHelp);
  EXPECT_EQ(Parse({"--version"}).action, Invocation::kVersion);
  // A leading slash alone does not make a switch, so a full host path is still taken as the
  // conference file.
  EXPECT_EQ(Parse({"/home/bbs/CNAMES.@@@"}).conference_file, "/home/bbs/CNAMES.@@@");
  EXPECT_EQ(Parse({}).recover, "ask");
  EXPECT_EQ(Parse({"--recover=resume"}).recover, "resume");
  EXPECT_EQ(Parse({"--recover=discard", "/C:X.@@@"}).recover, "discard");
  // After /C: it is part of the path.
  inv = Parse({"/C:X.@@@", "--recover=resume"});
  EXPECT_EQ(inv.recover, "ask");
  EXPECT_EQ(inv.dos_line, "/C:X.@@@ --recover=resume");
}

TEST(ParseArgumentsTest, Errors) {
  // The drive cases fail for a missing value, no "=", a digit as the letter and ":" in place of
  // "=". Two conference files are refused whether both are plain or one comes by "/C:".
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--frobnicate"},
           {"-x"},
           {"--drive"},
           {"--drive", "C"},
           {"--drive", "1=/x"},
           {"--drive=C:/x"},
           {"A.@@@", "B.@@@"},
           {"A.@@@", "/C:B.@@@"},
           {"--recover=maybe"},
           {"--recover"},
       }) {
    Invocation inv = Parse(args);
    EXPECT_EQ(inv.action, Invocation::kError) << args[0];
    EXPECT_FALSE(inv.error.empty());
    // An error has to fit on one line.
    EXPECT_EQ(inv.error.find('\n'), std::string::npos);
  }
}

TEST(UsageTextTest, ListsSwitchesAndDrives) {
  std::string text = UsageText("C=/srv/bbs/c\nD=/mnt/d\n");
  for (const char* s : {"/MONO", "/C:", "--drive X=DIR", "KEDRAVON_DRIVES", "  C=/srv/bbs/c\n",
                        "  D=/mnt/d\n", "--version", "--recover=MODE"}) {
    EXPECT_NE(text.find(s), std::string::npos) << s;
  }
  EXPECT_NE(UsageText("").find("(no drives mapped)"), std::string::npos);
}

}  // namespace
}  // namespace kv
