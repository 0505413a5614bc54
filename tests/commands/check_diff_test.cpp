// check on a small tree and diff of two samples.
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "commands/command_fixture.h"

namespace kv::test {
namespace {

// Overwrites single fields of a sample conference file. The file is two leading bytes and then
// records of 548 bytes, so the message base of conference 3, at offset 27, starts at byte 2 + 3 *
// 548 + 27 = 1673.
class CheckTest : public CommandTest {
 protected:
  // Conference i's bytes at offset replaced, padded with blanks to width.
  void Put(std::string& file, int conf, int offset, int width, std::string text) {
    // Also cuts a text longer than the slot, so the file keeps its length and the neighbouring
    // fields their bytes.
    text.resize(size_t(width), ' ');
    file.replace(2 + size_t(conf) * 548 + size_t(offset), size_t(width), text);
  }
};

TEST_F(CheckTest, FindsMissingPathsBadNamesAndASharedMessageBase) {
  std::string file = sample::MakeConferenceFile({4, 0});
  ASSERT_TRUE(sample::MakeTree(dir_.Path("c"), 4));
  // The host directory c stands in for drive C: and holds what the sample's own paths name, so
  // only the edits below lead to findings.
  platform::MapDrive('C', dir_.Path("c"));
  Put(file, 1, 185, 26, "C:\\PCB\\NOWHERE\\");    // upload directory missing
  Put(file, 1, 59, 32, "C:\\PCB\\SYSOPS\\GONE");  // file missing: a warning
  Put(file, 2, 91, 32, "C:\\PCB\\NODIR\\BRDS");   // its directory missing
  Put(file, 2, 123, 32, "D:\\NEWS");              // drive not mapped
  Put(file, 3, 391, 29, "C:\\PCB\\A B");          // refused by the path check
  // Lower case on purpose: message bases are compared without regard to case.
  Put(file, 3, 27, 32, "c:\\pcb\\main\\msgs");    // conference 0's message base
  dir_.Write("CNAMES.@@@", file);

  // Any error makes the exit status 1. Missing directories, an unmapped drive and a refused name
  // are errors; a missing file in an existing directory and a shared message base are warnings.
  EXPECT_EQ(Run({"check", Conf()}), 1);
  const std::string c = Conf() + ": conference ";
  const std::string expected[] = {
      c + "1 \"SYSOPS\": User Menu File C:\\PCB\\SYSOPS\\GONE: no such file (warning)",
      c + "1 \"SYSOPS\": Public Upload Path C:\\PCB\\NOWHERE\\: no such directory (error)",
      c + "2 \"GENERAL\": Sysop Menu File C:\\PCB\\NODIR\\BRDS: no such directory (error)",
      c + "2 \"GENERAL\": News File D:\\NEWS: drive D: is not mapped (error)",
      c + "3 \"PROGRAMMING\": Message Base File c:\\pcb\\main\\msgs: conference 0 \"MAIN BOARD\" "
          "has the same message base (warning)",
      c + "3 \"PROGRAMMING\": Script Menu File C:\\PCB\\A B: not a valid file name (error)",
      "4 conferences checked: 4 errors, 2 warnings",
  };
  for (const std::string& line : expected)
    EXPECT_NE(out_.find(line + "\n"), std::string::npos) << line << "\n" << out_;
  // Six findings and the summary make seven lines, so nothing else was reported.
  EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 7);

  EXPECT_EQ(Run({"check", "--json", Conf()}), 1);
  const auto findings = nlohmann::json::parse(out_);
  // The JSON form holds the findings alone, without an entry for the summary.
  ASSERT_EQ(findings.size(), 6u);
  EXPECT_EQ(findings[1]["field"], "public_upload_path");
  EXPECT_EQ(findings[1]["severity"], "error");

  // Warnings alone give 0.
  Put(file, 1, 185, 26, "C:\\PCB\\SYSOPS\\UP\\");
  // An empty text fills the slot with blanks, and a blank path gives no finding. This line and the
  // next two remove three errors, and the upload path above removes the fourth; the missing file
  // and the shared message base remain as the two warnings.
  Put(file, 2, 91, 32, "");
  Put(file, 2, 123, 32, "");
  Put(file, 3, 391, 29, "");
  dir_.Write("CNAMES.@@@", file);
  EXPECT_EQ(Run({"check", Conf()}), 0);
  EXPECT_NE(out_.find("4 conferences checked: 0 errors, 2 warnings\n"), std::string::npos) << out_;
}

// A shared message base is found by its DOS path, also on a drive that is
// not mapped, and by the host file two DOS paths name.
TEST_F(CheckTest, SharedMessageBasesOnUnmappedAndMappedDrives) {
  std::string file = sample::MakeConferenceFile({4, 0});
  ASSERT_TRUE(sample::MakeTree(dir_.Path("c"), 4));
  platform::MapDrive('C', dir_.Path("c"));
  // Both drives lead to one host directory, so C:\PCB\MAIN\MSGS and E:\PCB\MAIN\MSGS are the same
  // file although the DOS paths differ.
  platform::MapDrive('E', dir_.Path("c"));
  Put(file, 1, 27, 32, "D:\\MSGS\\SHARED");
  Put(file, 2, 27, 32, "d:\\msgs\\shared");
  Put(file, 3, 27, 32, "E:\\PCB\\MAIN\\MSGS");  // conference 0's, through another drive
  dir_.Write("CNAMES.@@@", file);
  EXPECT_EQ(Run({"check", Conf()}), 1);
  // The two lines are searched for as one text, so the drive error must come directly before the
  // sharing warning. The later conference carries the warning and names the earlier one.
  EXPECT_NE(
      out_.find("conference 2 \"GENERAL\": Message Base File d:\\msgs\\shared: drive D: is not "
                "mapped (error)\n" +
                Conf() +
                ": conference 2 \"GENERAL\": Message Base File d:\\msgs\\shared: conference 1 "
                "\"SYSOPS\" has the same message base (warning)\n"),
      std::string::npos)
      << out_;
  EXPECT_NE(out_.find("conference 3 \"PROGRAMMING\": Message Base File E:\\PCB\\MAIN\\MSGS: "
                      "conference 0 \"MAIN BOARD\" has the same message base (warning)\n"),
            std::string::npos)
      << out_;
}

// Paths through a directory whose case differs from theirs, one after
// another in it and through a second drive; slots padded with zero bytes;
// a name and a path with letters beyond ASCII: text and JSON lines.
TEST_F(CheckTest, DirectoriesOfAnotherCaseAndTextsBeyondAscii) {
  std::string file = sample::MakeConferenceFile({4, 0});
  ASSERT_TRUE(sample::MakeTree(dir_.Path("c"), 4));
  // The records still say SYSOPS, so on a host that tells case apart, conference 1's paths are
  // found only by a search that ignores case.
  std::filesystem::rename(dir_.Path("c/PCB/SYSOPS"), dir_.Path("c/PCB/Sysops"));
  platform::MapDrive('C', dir_.Path("c"));
  platform::MapDrive('E', dir_.Path("c"));
  Put(file, 2, 27, 32, "E:\\PCB\\SYSOPS\\MSGS");  // conference 1's, in another case
  Put(file, 3, 0, 14, "PROGR\x84MMING");
  // The explicit length of 22 keeps the two zero bytes after the 20 characters of the path;
  // without it the string would end at the first zero. Put then adds blanks, and the reported path
  // must end at GONE.
  Put(file, 3, 123, 32, std::string("C:\\PCB\\PROGRAMM\\GONE\0\0", 22));
  Put(file, 3, 453, 29, "C:\\PCB\\PROGRAMM\\N\x82WS");
  dir_.Write("CNAMES.@@@", file);
  EXPECT_EQ(Run({"check", Conf()}), 0);
  const std::string c = Conf() + ": conference ";
  // The whole output is compared, so a finding about the renamed directory would fail here. Bytes
  // 0x84 and 0x82 of code page 437 come out as UTF-8.
  EXPECT_EQ(out_, c +
                      "2 \"GENERAL\": Message Base File E:\\PCB\\SYSOPS\\MSGS: conference 1 "
                      "\"SYSOPS\" has the same message base (warning)\n" +
                      c +
                      "3 \"PROGR\xC3\xA4MMING\": News File C:\\PCB\\PROGRAMM\\GONE: no such "
                      "file (warning)\n" +
                      c +
                      "3 \"PROGR\xC3\xA4MMING\": DIR Menu File C:\\PCB\\PROGRAMM\\N\xC3\xA9WS: "
                      "no such file (warning)\n"
                      "4 conferences checked: 0 errors, 3 warnings\n");
  EXPECT_EQ(Run({"check", "--json", Conf()}), 0);
  const auto findings = nlohmann::json::parse(out_);
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[2]["name"], "PROGR\xC3\xA4MMING");
  EXPECT_EQ(findings[2]["path"], "C:\\PCB\\PROGRAMM\\N\xC3\xA9WS");
  EXPECT_EQ(findings[2]["field"], "dir_menu_file");
}

TEST_F(CheckTest, APathHoldingALineEndIsOneLine) {
  std::string file = sample::MakeConferenceFile({2, 0});
  Put(file, 1, 27, 32, "C:\\\nA\rB");
  dir_.Write("CNAMES.@@@", file);
  EXPECT_EQ(Run({"check", Conf()}), 1);
  EXPECT_NE(
      out_.find(Conf() + ": conference 1 \"SYSOPS\": Message Base File C:\\\\u000aA\\u000dB: not a "
                         "valid file name (error)\n"),
      std::string::npos)
      << out_;
}

TEST_F(CommandTest, DiffEscapesAQuoteInAValue) {
  std::string a = sample::MakeConferenceFile({2, 0});
  std::string b = a;
  // Four bytes replace four, so later records do not move: SYSOPS becomes A"B PS, and below, C:\P
  // becomes C:"X in front of the old CB\SYSOPS\MSGS.
  b.replace(2 + 548, 4, "A\"B ");
  b.replace(2 + 548 + 27, 4, "C:\"X");
  dir_.Write("A.@@@", a);
  dir_.Write("B.@@@", b);
  EXPECT_EQ(Run({"diff", dir_.Path("A.@@@"), dir_.Path("B.@@@")}), 1);
  EXPECT_EQ(out_,
            "conference 1 \"SYSOPS\": conference_name: \"SYSOPS\" -> \"A\\\"B PS\"\n"
            "conference 1 \"SYSOPS\": message_base_file: \"C:\\PCB\\SYSOPS\\MSGS\" -> "
            "\"C:\\\"XCB\\SYSOPS\\MSGS\"\n");
  // With the files swapped, the heading takes the name from the new first file, and the quote is
  // escaped there as well.
  EXPECT_EQ(Run({"diff", dir_.Path("B.@@@"), dir_.Path("A.@@@")}), 1);
  EXPECT_EQ(out_.find("conference 1 \"A\\\"B PS\": "), 0u) << out_;
}

TEST_F(CommandTest, DiffShowsEachChangedFieldAndConferencesInOneFile) {
  std::string a = sample::MakeConferenceFile({4, 0});
  std::string b = sample::MakeConferenceFile({5, 0});
  b[2 + 3 * 548 + 19] = 1;                  // echo mail of conference 3
  b.replace(2 + 2 * 548 + 27, 4, "D:\\X");  // message base of conference 2
  dir_.Write("A.@@@", a);
  dir_.Write("B.@@@", b);
  // Equal files give status 0 and no output, differences give 1, and a file that cannot be read
  // gives 2, as the last check shows.
  EXPECT_EQ(Run({"diff", dir_.Path("A.@@@"), dir_.Path("A.@@@")}), 0);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(Run({"diff", dir_.Path("A.@@@"), dir_.Path("B.@@@")}), 1);
  EXPECT_EQ(out_,
            "conference 2 \"GENERAL\": message_base_file: \"C:\\PCB\\GENERAL\\MSGS\" -> "
            "\"D:\\XCB\\GENERAL\\MSGS\"\n"
            "conference 3 \"PROGRAMMING\": echo_mail: N -> Y\n"
            "conference 4 \"GAMES\": only in " +
                dir_.Path("B.@@@") + "\n");
  EXPECT_EQ(Run({"diff", "--json", dir_.Path("B.@@@"), dir_.Path("A.@@@")}), 1);
  const auto changes = nlohmann::json::parse(out_);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[1]["field"], "echo_mail");
  // B is now the first file, so its echo mail, switched on above, is the "a" value. Flags are JSON
  // booleans here, where the text form shows N and Y.
  EXPECT_EQ(changes[1]["a"], true);
  EXPECT_EQ(changes[1]["b"], false);
  EXPECT_EQ(changes[2]["only_in"], dir_.Path("B.@@@"));
  EXPECT_EQ(Run({"diff", dir_.Path("A.@@@"), dir_.Path("none")}), 2);
}

}  // namespace
}  // namespace kv::test
