// Whole runs on the virtual console, from module start to the end: each
// way the main flow can stop, and the run through loading to the save.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/app_run_fixture.h"
#include "support/other_session.h"
#include "toolkit/files.h"

namespace kv::test {
namespace {

class MainFlowTest : public AppRunTest {
 protected:
  // Runs until the program waits for a key the script does not hold; the
  // screen then shows what it asks.
  std::string RunUntilQuestion(std::string_view line = kLine) {
    try {
      Run(line);
      ADD_FAILURE() << "the run asked nothing";
    } catch (const platform::ScriptExhausted&) {
    }
    return console_.Dump();
  }
  static bool Has(const std::string& screen, std::string_view text) {
    return screen.find(text) != std::string::npos;
  }
};

TEST_F(MainFlowTest, TitleWindow) {
  SetFreeMemoryOverride(352160);
  std::filesystem::remove(dir_.Path("prog/KEDRAVON.FRM"));
  console_.Key('N');
  EXPECT_EQ(Run().status, 1);
  EXPECT_EQ(console_.Text(5, 27, 50), " K  E  D  R  A  V  O  N ");
  EXPECT_EQ(console_.Text(7, 32, 44), "Version  1.20");
  EXPECT_EQ(console_.Text(9, 23, 54), "Conference Configuration Utility");
  EXPECT_EQ(console_.Text(10, 33, 45), "For PCB 14.5 ");
  EXPECT_EQ(console_.Text(21, 23, 55), "Free System Memory : 352160 bytes");
  EXPECT_EQ(console_.AttrAt(21, 23), 0x17);  // 7 on the window's blue
  EXPECT_EQ(console_.AttrAt(5, 27), 0x1B);   // 11 on 1
  EXPECT_EQ(console_.CharAt(3, 4), 0xC9);
  EXPECT_EQ(console_.AttrAt(23, 10), 8);  // shadow under the window
  EXPECT_EQ(console_.AttrAt(12, 2), 8);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("PCB/CNAMES.TMP")));
}

TEST_F(MainFlowTest, MonochromeBySwitchOrAdapter) {
  std::filesystem::remove(dir_.Path("prog/KEDRAVON.FRM"));
  console_.Key('N');
  Run("/mono");
  EXPECT_TRUE(MonoMode());
  EXPECT_EQ(console_.AttrAt(5, 27), 0x07);
  EXPECT_EQ(console_.AttrAt(23, 10), 0x07) << "no shadow";
  // The error window keeps its colours on monochrome.
  std::string screen = RunUntilQuestion("/MONO");
  EXPECT_EQ(console_.AttrAt(14, 6), 0x4E);

  platform::VirtualConsole mono(6);
  platform::ScopedConsole scoped(mono);
  mono.Key('N');
  Run("");
  EXPECT_TRUE(MonoMode());
  EXPECT_EQ(mono.AttrAt(5, 27), 0x07);
}

// Each way the main flow stops before the work copy, whatever the answer:
// nothing is copied and the conference file is not touched.
TEST_F(MainFlowTest, StopsBeforeTheWorkCopy) {
  struct Case {
    const char* what;
    std::string line;
    std::string message, stage;
  };
  const std::vector<Case> cases = {
      {"form file", kLine, "53 - File Not Found", "at routine KEDRAVON.FRM file is MISSING!"},
      {"screen library", kLine, "53 - File Not Found", "at routine KEDRAVON.BIN file is MISSING!"},
      {"conference file", "/C:C:\\PCB\\NONE.@@@", "53 - File Not Found",
       "at routine C:\\PCB\\NONE.@@@ file is MISSING!"},
      {"rest of the line", "/C:C:\\PCB\\CNAMES.@@@ /MONO", "53 - File Not Found",
       "at routine C:\\PCB\\CNAMES.@@@ /MONO file is MISSING!"},
      {"free space", kLine, "25 - Device Fault", "at routine Not enough FREE SPACE on drive"},
      {"short path", "/C:AB", "64 - Bad File Name", "at routine No TMP file name for AB"},
      {"work name is the file", "/C:C:\\PCB\\CNAMES.TMP", "64 - Bad File Name",
       "at routine No TMP file name for C:\\PCB\\CNAMES.TMP"},
  };
  const std::string file = Sample(4);
  for (const Case& c : cases) {
    for (int answer : {'Y', 'N'}) {
      SCOPED_TRACE(std::string(c.what) + " answered " + char(answer));
      UseCompanionFiles();
      WriteConferences(file);
      dir_.Write("PCB/CNAMES.TMP", "old work file");
      platform::SetDiskFreeOverride(-1);
      if (std::string(c.what) == "form file") {
        std::filesystem::remove(dir_.Path("prog/KEDRAVON.FRM"));
        // Stops before the conference file is looked at.
        std::filesystem::remove(dir_.Path("PCB/CNAMES.@@@"));
      }
      if (std::string(c.what) == "screen library") {
        std::filesystem::remove(dir_.Path("prog/KEDRAVON.BIN"));
      }
      if (std::string(c.what) == "free space") platform::SetDiskFreeOverride(100);
      const std::string screen = RunUntilQuestion(c.line);
      EXPECT_TRUE(Has(screen, c.message)) << screen;
      EXPECT_TRUE(Has(screen, c.stage)) << screen;
      console_.Key(answer);
      RunResult r = Run(c.line);
      EXPECT_FALSE(r.exited);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(console_.ScriptEmpty());
      EXPECT_EQ(dir_.Read("PCB/CNAMES.TMP"), "old work file");
      if (std::string(c.what) != "form file") {
        EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), file);
      }
    }
  }
}

// A host path is UTF-8; the screen shows it in code page 437, "?" where
// the code page has no glyph ("ø").
TEST_F(MainFlowTest, HostPathsShownInCodePage437) {
  struct Case {
    std::string line, plain, stage;
  };
  const Case cases[] = {
      {"",
       "my bbs/\xc3\x9cn\xc3\xaf"
       "c\xc3\xb8"
       "d\xc3\xa9/NONE.@@@",
       "at routine my bbs/\x9an\x8b"
       "c?d\x82/NONE.@@@ file is MISSING!"},
      {"/C:\xc3\xa9T\xc3\xa9", "", "at routine \x82T\x82 file is MISSING!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    try {
      Run(c.line, c.plain);
      ADD_FAILURE() << "the run asked nothing";
    } catch (const platform::ScriptExhausted&) {
    }
    EXPECT_TRUE(ScreenHas(c.stage)) << console_.Dump();
  }
}

TEST_F(MainFlowTest, FreeSpaceBoundary) {
  const std::string file = Sample(3);
  WriteConferences(file);
  platform::SetDiskFreeOverride(int64_t(file.size()) + 10000);
  console_.Keys({27, 'Y', 'N'});
  RunResult r = Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.exited);
  EXPECT_TRUE(console_.ScriptEmpty());

  platform::SetDiskFreeOverride(int64_t(file.size()) + 9999);
  EXPECT_TRUE(Has(RunUntilQuestion(), "at routine Not enough FREE SPACE on drive"));
}

TEST_F(MainFlowTest, WholeRunSavesAndRebuildsTheTextForm) {
  const std::string file = Sample(12, 100);
  WriteConferences(file);
  dir_.Write("PCB/CNAMES", "an old text form that is longer than nothing");
  console_.Keys({27, 'Y', 'Y'});
  RunResult r = Run();
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(console_.ScriptEmpty());
  const std::string saved = dir_.Read("PCB/CNAMES.@@@");
  ExpectSavedFrom(file, saved);
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
  const int fields = CountFormFields(CompanionName("FRM"));
  EXPECT_EQ(dir_.Read("PCB/CNAMES"), TextFormOf(saved, fields));
  if (fields == 31) {
    const std::string text = dir_.Read("PCB/CNAMES");
    EXPECT_EQ(text.substr(0, 12), "Main Board\r\n");
    size_t lines = 0;
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(lines, 12u * 33u);
  }
  EXPECT_EQ(console_.Text(13, 16, 41), "Updating Conference # :   ");
  EXPECT_EQ(console_.Text(13, 42, 52), " 11        ");
  // Nothing changed: the closing line names no kept version.
  EXPECT_EQ(TakeFarewellLines(),
            std::vector<std::string>{"KEDRAVON: C:\\PCB\\CNAMES.@@@ saved, 12 conferences"});
}

TEST_F(MainFlowTest, SaveQuestionAnsweredN) {
  const std::string file = Sample(5);
  WriteConferences(file);
  dir_.Write("PCB/CNAMES", "text form");
  console_.Keys({27, 'Y'});
  const std::string screen = RunUntilQuestion();
  EXPECT_EQ(console_.Text(12, 25, 56), "Do you want to save the changes?");
  EXPECT_EQ(console_.Text(15, 31, 49), "(Y)es    or    (N)o");
  EXPECT_EQ(console_.AttrAt(12, 25), 0x2E);  // 14 on 2
  EXPECT_EQ(console_.CharAt(10, 13), 0xC9);

  console_.Keys({27, 'Y', 'n', 'N'});
  RunResult r = Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(console_.ScriptEmpty());
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), file);
  EXPECT_EQ(dir_.Read("PCB/CNAMES"), "text form");
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
}

TEST_F(MainFlowTest, DefaultNamesInTheCurrentDirectory) {
  const std::string file = Sample(3);
  WriteConferences(file);
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path("PCB"));
  // A failing save copy keeps its question on the screen under row 13 (the
  // first rename puts the work copy in place).
  platform::InjectFault(platform::FaultOp::kRename, 2, EIO);
  console_.Keys({27, 'Y', 'Y'});
  std::string screen;
  try {
    Run("");
  } catch (const platform::ScriptExhausted&) {
    screen = console_.Dump();
  }
  std::filesystem::current_path(cwd);
  EXPECT_EQ(console_.Text(13, 25, 52), "Saving Changes to CNAMES.@@@");
  EXPECT_TRUE(Has(screen, "at routine Saving Changes to CNAMES.@@@ File.")) << screen;
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), file);
  EXPECT_TRUE(dir_.Exists("PCB/CNAMES.TMP"));
}

TEST_F(MainFlowTest, MonoSwitchReachesTheLaterWindows) {
  WriteConferences(Sample(3));
  console_.Keys({27, 'Y'});
  AtQuestion([&] { Run("/MONO /C:C:\\PCB\\CNAMES.@@@"); });
  EXPECT_EQ(console_.Text(12, 25, 56), "Do you want to save the changes?");
  EXPECT_EQ(console_.AttrAt(12, 25), 0x70);  // 0 on 7
  EXPECT_EQ(console_.AttrAt(18, 20), 0x07) << "no shadow";
}

TEST_F(MainFlowTest, PlainArgumentNamesTheConferenceFile) {
  const std::string file = Sample(3);
  WriteConferences(file);
  console_.Keys({27, 'Y', 'Y'});
  EXPECT_EQ(Run("", dir_.Path("PCB/CNAMES.@@@")).status, 0);
  ExpectSavedFrom(file, dir_.Read("PCB/CNAMES.@@@"));
  EXPECT_TRUE(dir_.Exists("PCB/CNAMES"));
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
}

TEST_F(MainFlowTest, LowerCaseSwitch) {
  const std::string file = Sample(3);
  WriteConferences(file);
  console_.Keys({27, 'Y', 'N'});
  EXPECT_EQ(Run("/c:c:\\pcb\\cnames.@@@").status, 0);
  EXPECT_TRUE(console_.ScriptEmpty());
}

TEST_F(MainFlowTest, WorkCopyFailureRetriedOrGivenUp) {
  const std::string file = Sample(4);
  WriteConferences(file);
  // The work file cannot be created once; Y copies again.
  platform::InjectFault(platform::FaultOp::kCreate, 1, EACCES);
  std::string screen = RunUntilQuestion();
  EXPECT_TRUE(Has(screen, "at routine Creating CNAMES Temp File.")) << screen;

  platform::InjectFault(platform::FaultOp::kCreate, 1, EACCES);
  console_.Keys({'Y', 27, 'Y', 'Y'});
  EXPECT_EQ(Run().status, 0);
  EXPECT_TRUE(console_.ScriptEmpty());
  ExpectSavedFrom(file, dir_.Read("PCB/CNAMES.@@@"));

  // A disk that fills: N ends the run; the partial copy is gone.
  WriteConferences(file);
  platform::InjectFault(platform::FaultOp::kWrite, 1, ENOSPC, /*persistent=*/true);
  console_.Key('N');
  RunResult r = Run();
  platform::ClearFaults();
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), file);
}

// The work copy's window over the title, in both colour variants, and the
// title put back under it once the operator gives the copy up.
TEST_F(MainFlowTest, WorkCopyWindowAndTheTitleUnderIt) {
  WriteConferences(Sample(3));
  struct Case {
    std::string line;
    int window, title;
  };
  for (const Case& c : std::vector<Case>{{kLine, 0x2B, 0x1B},  // 11 on 2 over 11 on 1
                                         {std::string("/MONO ") + kLine, 0x70, 0x07}}) {
    SCOPED_TRACE(c.line);
    platform::InjectFault(platform::FaultOp::kCreate, 1, EACCES);
    RunUntilQuestion(c.line);
    EXPECT_EQ(console_.CharAt(10, 10), 0xC9);
    EXPECT_EQ(console_.CharAt(10, 70), 0xBB);
    EXPECT_EQ(console_.CharAt(12, 10), 0xBA);
    EXPECT_EQ(console_.CharAt(12, 70), 0xBA);
    EXPECT_EQ(console_.Text(12, 25, 53), "Making Temporary WORK file...");
    EXPECT_EQ(console_.Text(12, 11, 24), std::string(14, ' '));
    EXPECT_EQ(console_.AttrAt(12, 25), c.window);
    EXPECT_EQ(console_.AttrAt(10, 10), c.window);
    EXPECT_EQ(console_.AttrAt(11, 40), c.window);

    platform::InjectFault(platform::FaultOp::kCreate, 1, EACCES);
    console_.Key('N');
    EXPECT_EQ(Run(c.line).status, 1);
    EXPECT_EQ(console_.Text(10, 33, 45), "For PCB 14.5 ");
    EXPECT_EQ(console_.Text(12, 10, 70), std::string(61, ' '));
    EXPECT_EQ(console_.AttrAt(12, 25), c.title);
    EXPECT_EQ(console_.CharAt(14, 4), 0xBA);
  }
}

TEST_F(MainFlowTest, VersionErrorDeletesTheWorkFile) {
  for (int header : {549, 0, 9218}) {
    SCOPED_TRACE(header);
    std::string file = Sample(3);
    file[0] = char(header & 0xFF);
    file[1] = char(header >> 8);
    WriteConferences(file);
    RunResult r = Run();
    EXPECT_TRUE(r.exited);
    EXPECT_TRUE(ScreenHas("The CNAMES file found is not for PCBoard 14.5."));
    EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
    EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), file);
    EXPECT_EQ(console_.cursor_row(), 25);
    EXPECT_EQ(console_.cursor_col(), 1);
  }
}

TEST_F(MainFlowTest, MemoryLimit) {
  const std::string file = Sample(6);
  WriteConferences(file);
  SetFreeMemoryOverride(16384 + 32 * 6);
  console_.Keys({27, 'Y', 'N'});
  EXPECT_EQ(Run().status, 0);

  SetFreeMemoryOverride(16384 + 32 * 5);
  console_.Key('Y');
  RunResult r = Run();
  EXPECT_TRUE(r.exited);
  EXPECT_TRUE(console_.ScriptEmpty());
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), file);
}

// The process's own memory limits bound the list: under a real address-
// space or data limit, set in a child process just above what it uses, the
// load is refused (7) by the count check, and with the check defeated the
// failed allocation is reported (7) at its stage. Either way the run ends
// through the abandon path: the work file is removed and the conference
// file is as it was.
TEST_F(MainFlowTest, MemoryLimitsOfTheProcessAreHonoured) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory at start, so the process "
                  "cannot run under an address-space or data limit";
#endif
  struct Case {
    const char* name;
    int resource;
    const char* used;  // the /proc/self/status line of what the limit counts
    bool check_defeated;
    const char* stage;
  };
  const Case cases[] = {
      {"address space", RLIMIT_AS, "VmSize:", false, "Not enough memory for conferences"},
      {"data", RLIMIT_DATA, "VmData:", false, "Not enough memory for conferences"},
      {"address space, no count check", RLIMIT_AS, "VmSize:", true, "Getting Conference Name"},
      {"data, no count check", RLIMIT_DATA, "VmData:", true, "Getting Conference Name"},
  };
  // 65,535 conferences: a list of 2,097,120 bytes. The file is kept on the
  // disk only, so that the child's data is little more than the program's.
  dir_.Write("PCB/ORIGINAL.@@@", Sample(65535));
  const std::string original = dir_.Path("PCB/ORIGINAL.@@@");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::copy_file(original, dir_.Path("PCB/CNAMES.@@@"),
                               std::filesystem::copy_options::overwrite_existing);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // 1: not stopped at a question, 2: not error 7, 3: not at the stage,
      // 4: did not end through the abandon path, 5: another exception.
      if (c.check_defeated) SetFreeMemoryOverride(kFreeMemoryCap);
      std::ifstream status("/proc/self/status");
      long used = -1;
      for (std::string line; std::getline(status, line);) {
        if (line.starts_with(c.used)) used = std::stol(line.substr(std::strlen(c.used))) * 1024;
      }
      struct rlimit limit;
      getrlimit(c.resource, &limit);
      limit.rlim_cur = rlim_t(used + 512 * 1024);
      if (used < 0 || setrlimit(c.resource, &limit) != 0) _exit(9);
      int code = 0;
      try {
        Run();
        code = 1;
      } catch (const platform::ScriptExhausted&) {
        if (!ScreenHas("7 - Out of Memory")) code = 2;
        if (code == 0 && !ScreenHas(std::string("at routine ") + c.stage)) code = 3;
      } catch (...) {
        code = 5;
      }
      if (code == 0) {
        console_.Key('Y');  // either answer abandons
        try {
          const RunResult r = Run();
          if (!r.exited || r.status != 1) code = 4;
        } catch (...) {
          code = 5;
        }
      }
      _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
    EXPECT_TRUE(dir_.Read("PCB/CNAMES.@@@") == dir_.Read("PCB/ORIGINAL.@@@"))
        << "the conference file changed";
  }
}

TEST_F(MainFlowTest, HeaderOnlyFileIsRefused) {
  const std::string file("\x24\x02", 2);
  WriteConferences(file);
  console_.Key('Y');
  RunResult r = Run();
  EXPECT_TRUE(r.exited);
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), file);
}

// A second run on the same conference file while the first one edits it:
// the work copy meets the first run's open work file and gives 86.
TEST_F(MainFlowTest, SecondRunLeavesTheFirstRunsWorkFile) {
  const std::string file = Sample(4);
  // The first run's work file with edits, and one still equal to the
  // conference file (which this run must not take for its own and remove).
  for (const std::string& first_work : {file + "first run's edits", file}) {
    WriteConferences(file);
    dir_.Write("PCB/CNAMES.TMP", first_work);
    // The first run: holds its work file open as the editor does.
    OtherSession first("C:\\PCB\\CNAMES.TMP");
    ASSERT_TRUE(first.holding());

    std::string screen = RunUntilQuestion();
    EXPECT_TRUE(Has(screen, "86 - Sharing Conflict")) << screen;
    EXPECT_TRUE(Has(screen, "at routine Creating CNAMES Temp File."));
    console_.Key('N');
    RunResult r = Run();
    first.End();

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir_.Read("PCB/CNAMES.TMP"), first_work);
    EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), file);
  }
}

TEST_F(MainFlowTest, NoTextFormOverTheConferenceFile) {
  namespace fs = std::filesystem;
  const std::string file = Sample(3);
  // The text form's name is a link to the conference file itself.
  WriteConferences(file);
  fs::create_symlink("CNAMES.@@@", dir_.Path("PCB/CNAMES"));
  console_.Keys({27, 'Y', 'Y'});
  // The text form is not written: a failure of the save, told by its line.
  EXPECT_EQ(Run().status, 1);
  const std::string saved = dir_.Read("PCB/CNAMES.@@@");
  ExpectSavedFrom(file, saved);
  std::vector<std::string> lines = TakeFarewellLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "C:\\PCB\\CNAMES.@@@ was saved; its text form C:\\PCB\\CNAMES was not written: its "
            "name C:\\PCB\\CNAMES is the conference file itself");

  // A conference file name of four characters gives no text file name.
  fs::remove(dir_.Path("PCB/CNAMES"));
  const auto cwd = fs::current_path();
  fs::current_path(dir_.Path("PCB"));
  dir_.Write("PCB/X.@@", file);
  console_.Keys({27, 'Y', 'Y'});
  RunResult r = Run("/C:X.@@");
  fs::current_path(cwd);
  EXPECT_EQ(r.status, 1);
  ExpectSavedFrom(file, dir_.Read("PCB/X.@@"));
  EXPECT_FALSE(dir_.Exists("PCB/XTMP"));
  EXPECT_EQ(TakeFarewellLines(),
            std::vector<std::string>{
                "X.@@ was saved; its text form was not written: the name is too short to form "
                "one from"});
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.Path("PCB"))) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CNAMES.@@@", "X.@@"}));
}

}  // namespace
}  // namespace kv::test
