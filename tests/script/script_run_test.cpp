// Whole runs of the program from key scripts on the script console: the
// same start, questions, editing, global updates and save as at the
// keyboard, and the ways a script run ends.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/hang_up.h"
#include "platform/host_fs.h"
#include "script/headless_run.h"
#include "support/app_run_fixture.h"

namespace kv::test {
namespace {

struct ScriptResult {
  bool exited = false;
  int status = 0;
  std::string dump, err;
};

// A FILE* whose text is read back afterwards.
class Capture {
 public:
  Capture() : file_(open_memstream(&buf_, &len_)) {}
  ~Capture() {
    if (file_) std::fclose(file_);
    std::free(buf_);
  }
  std::FILE* file() { return file_; }
  std::string Take() {
    std::fflush(file_);
    return std::string(buf_, len_);
  }

 private:
  char* buf_ = nullptr;
  size_t len_ = 0;
  std::FILE* file_;
};

class ScriptRunTest : public AppRunTest {
 protected:
  ScriptResult RunScript(std::string_view source) {
    ScriptResult r;
    Capture dump, err;
    script::HeadlessRun run;
    run.script_name = "test.keys";
    run.script = script::ParseKeyScript(source);
    EXPECT_TRUE(run.script.ok) << run.script.error;
    run.dos_line = kLine;
    run.dump = dump.file();
    run.err = err.file();
    try {
      r.status = script::RunHeadless(run);
    } catch (const platform::ProgramExit& e) {
      r.exited = true;
      r.status = e.status;
    }
    r.dump = dump.Take();
    r.err = err.Take();
    return r;
  }

  static std::string Field(const std::string& file, int conference, int offset, int width) {
    return file.substr(2 + size_t(conference) * kRecordSize + size_t(offset), size_t(width));
  }
};

TEST_F(ScriptRunTest, AnEditPgUpAndSave) {
  const std::string original = Sample(5);
  WriteConferences(original);
  const ScriptResult r = RunScript(R"(
    @expect "Conference Name MAIN BOARD"
    PgUp                           # the next conference
    @expect "Conference Name SYSOPS"
    "OPERATORS"
    PgDn
    @expect "Conference Name MAIN BOARD"
    PgUp
    @expect "Conference Name OPERATORS"
    Esc
    @expect "Do you want to STOP editing?"
    y
    @expect "Do you want to save the changes?"
    y
  )");
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.dump, "");
  const std::string saved = dir_.Read("PCB/CNAMES.@@@");
  ASSERT_EQ(saved.size(), original.size());
  EXPECT_EQ(Field(saved, 1, 0, 14), "OPERATORS     ");
  EXPECT_EQ(saved.substr(2 + kRecordSize + 14), original.substr(2 + kRecordSize + 14));
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
  EXPECT_EQ(dir_.Read("PCB/CNAMES"), TextFormOf(saved));
}

// Go to, find and range tagging by their script names: the update reaches
// the conferences of the range left tagged and the one it started from.
TEST_F(ScriptRunTest, GoToFindAndRangeTagging) {
  const std::string original = Sample(10);
  WriteConferences(original);
  const ScriptResult r = RunScript(R"(
    F6 "sysops" Enter
    @expect "Conference Name SYSOPS"
    F7 "main" Enter                 # back round the end to conference 0
    @expect "Search wrapped"
    PgUp
    @expect "Conference Name SYSOPS"
    S-F7 Enter                      # the last text, backwards
    @expect "Conference Name MAIN BOARD"
    PgUp Tab Tab "77" F3 n
    @expect "ENTER Toggles"
    F8 "2" Enter "4" Enter
    S-F8 "4" Enter "4" Enter
    F10
    @expect "Conference Name SYSOPS"
    Esc y y
  )");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string saved = dir_.Read("PCB/CNAMES.@@@");
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    if (i >= 1 && i <= 3) {
      EXPECT_EQ(Field(saved, i, 20, 2), std::string("\x4D\x00", 2));  // 77
    } else {
      EXPECT_EQ(Field(saved, i, 20, 2), Field(original, i, 20, 2));
    }
  }
}

// The changes list by its script names: F9 lists both edits, DC takes the
// first back, and the save writes only the other; F9 at the save question
// lists what is left.
TEST_F(ScriptRunTest, TheChangesListTakesOneEditBack) {
  const std::string original = Sample(4);
  WriteConferences(original);
  const ScriptResult r = RunScript(R"(
    PgUp "Q"                        # conference 1: QYSOPS
    PgUp Tab Tab "77"               # conference 2: security 77
    F9
    @expect "2 changes in 2 conferences"
    @expect "conference 1 \"SYSOPS\": conference_name: \"SYSOPS\" -> \"QYSOPS\""
    DC
    @expect "1 change in 1 conference"
    @expect-not "QYSOPS"
    Esc Esc y
    @expect "Do you want to save the changes?"
    F9
    @expect "req_security_to_join:"
    Esc y
  )");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string want = original;
  want[2 + 2 * kRecordSize + 20] = 77;
  want[2 + 2 * kRecordSize + 21] = 0;
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), want);
}

// Re-pointing the message bases of two tagged conferences to drive D:
// with Ctrl-F5: the files are copied there and the old ones deleted.
TEST_F(ScriptRunTest, CtrlF5OverTaggedConferencesWithTheDeleteQuestion) {
  const std::string original = Sample(5);
  WriteConferences(original);
  ASSERT_TRUE(sample::MakeTree(dir_.path(), 5));
  dir_.MakeDir("d");
  platform::MapDrive('D', dir_.Path("d"));
  const sample::PathField base = sample::RecordPaths(1)[0];
  ASSERT_EQ(base.path, "C:\\PCB\\SYSOPS\\MSGS");
  const std::string old_file = dir_.Read("PCB/SYSOPS/MSGS");

  const ScriptResult r = RunScript(R"(
    Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab
    @expect "Message Base File       C:\\PCB\\MAIN\\MSGS"
    D C-F5
    @expect "Do you want ALL Conferences Updated?"
    n
    @expect "ENTER Toggles"
    Down Enter Down Enter F10      # conferences 1 and 2
    @expect "Do you want OLD files deleted after copy?"
    y
    @expect "Message Base File       D:\\PCB\\MAIN\\MSGS"
    Esc y y
  )");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string saved = dir_.Read("PCB/CNAMES.@@@");
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    const std::string dir = sample::ConferenceDir(i);
    EXPECT_EQ(Field(saved, i, base.offset, base.width).substr(0, 12 + dir.size()),
              "D:\\PCB\\" + dir + "\\MSGS");
    EXPECT_TRUE(dir_.Exists("d/PCB/" + dir + "/MSGS"));
    EXPECT_FALSE(dir_.Exists("PCB/" + dir + "/MSGS"));
  }
  EXPECT_EQ(dir_.Read("d/PCB/SYSOPS/MSGS"), old_file);
  // Untagged conferences keep their files where they were.
  EXPECT_EQ(Field(saved, 3, base.offset, base.width), Field(original, 3, base.offset, base.width));
  EXPECT_TRUE(dir_.Exists("PCB/" + sample::ConferenceDir(3) + "/MSGS"));
}

// The example of the README does what it says.
TEST_F(ScriptRunTest, TheReadmeExampleRepointsEveryMessageBase) {
  std::ifstream in(std::string(KV_SOURCE_DIR) + "/README.md");
  const std::string readme((std::istreambuf_iterator<char>(in)), {});
  const size_t from = readme.find("    # repoint.keys");
  const size_t to = readme.find("\n\n", from);
  ASSERT_NE(from, std::string::npos);
  std::string script;
  for (size_t at = from; at < to;) {
    size_t end = std::min(readme.find('\n', at), to);
    script += readme.substr(at + 4, end - at - 4) + "\n";
    at = end + 1;
  }
  const std::string original = Sample(5);
  WriteConferences(original);
  ASSERT_TRUE(sample::MakeTree(dir_.path(), 5));
  dir_.MakeDir("d");
  platform::MapDrive('D', dir_.Path("d"));
  const ScriptResult r = RunScript(script);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string saved = dir_.Read("PCB/CNAMES.@@@");
  const sample::PathField base = sample::RecordPaths(0)[0];
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const std::string dir = sample::ConferenceDir(i);
    EXPECT_EQ(Field(saved, i, base.offset, base.width).substr(0, 12 + dir.size()),
              "D:\\PCB\\" + dir + "\\MSGS");
    EXPECT_TRUE(dir_.Exists("d/PCB/" + dir + "/MSGS"));
    EXPECT_TRUE(dir_.Exists("PCB/" + dir + "/MSGS")) << "the old files are kept";
  }
}

// The script runs out at a question, or while the editor polls for keys:
// exit 3 through the hang-up path, the conference file untouched.
TEST_F(ScriptRunTest, AScriptThatEndsEarly) {
  const std::string original = Sample(5);
  struct Case {
    const char* script;
    const char* line;
  };
  const Case cases[] = {
      {"PgDn\nEsc\n",
       "kedravon: test.keys:2: the key script ended while the program waited for a key"},
      {"# the editor polls\nPgDn PgDn",
       "kedravon: test.keys:2: the key script ended while the program waited for a key"},
      {"", "kedravon: test.keys:1: the key script ended while the program waited for a key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    platform::ResetHangUp();
    WriteConferences(original);
    const ScriptResult r = RunScript(c.script);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(platform::HangUpLine(), c.line);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), original);
  }
}

// A SIGTERM (cron) or SIGHUP reaching a script run is noted, not fatal:
// the run ends where the program next reads a key, as a hang-up, with the
// conference file untouched.
TEST_F(ScriptRunTest, ATerminationSignalEndsTheRunAsAHangUp) {
  const std::string original = Sample(5);
  struct sigaction old_term {
  }, old_pipe{};
  sigaction(SIGTERM, nullptr, &old_term);
  sigaction(SIGPIPE, nullptr, &old_pipe);
  platform::CatchHangUpSignals();
  raise(SIGTERM);
  sigaction(SIGTERM, &old_term, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  ASSERT_TRUE(platform::HangUpPending());
  EXPECT_EQ(platform::HangUpSignal(), SIGTERM);
  WriteConferences(original);
  const ScriptResult r = RunScript("PgUp \"OPERATORS\" PgDn Esc y y");
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), original);
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
  EXPECT_TRUE(TakeFarewellLines().empty());
}

// A script that stops early ends as a hang-up does: the conference on
// screen is written back, and the work file is kept and named when it
// holds work the conference file lacks, deleted otherwise.
TEST_F(ScriptRunTest, AnEarlyEndKeepsTheWorkFileOnlyWhenItHoldsWork) {
  const std::string original = Sample(5);
  struct Case {
    const char* script;
    int status;
    bool kept;
  };
  const Case cases[] = {
      {"PgUp Esc", 3, false},
      {"PgUp \"OPERATORS\" Esc", 3, true},   // the edit is still only on the screen
      {"PgUp \"OPERATORS\" PgDn", 3, true},  // written back; the editor polls for keys
      {"PgUp \"OPERATORS\" @expect \"NOT ON THE SCREEN\"", 4, true},
      // Inside a global-update pass, at its question about a bad file name:
      // the pass is aborted, what it wrote before stays in the work file.
      {"PgUp \"OPERATORS\" Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab \"?\" F3 y\n"
       "@expect \"Checking for VALID File name\"",
       3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    platform::ResetHangUp();
    TakeFarewellLines();
    WriteConferences(original);
    const ScriptResult r = RunScript(c.script);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), original);
    EXPECT_EQ(dir_.Exists("PCB/CNAMES.TMP"), c.kept);
    const std::vector<std::string> lines = TakeFarewellLines();
    if (c.kept) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("your changes are in " + dir_.Path("PCB/CNAMES.TMP")),
                std::string::npos)
          << lines[0];
      const std::string work = dir_.Read("PCB/CNAMES.TMP");
      EXPECT_EQ(Field(work, 1, 0, 14), "OPERATORS     ");
      if (std::string_view(c.script).find("F3") != std::string_view::npos) {
        // Conference 1 went to the work file as the update began; the pass
        // stopped at conference 0, which keeps its own path.
        EXPECT_EQ(Field(work, 1, 27, 18), "?:\\PCB\\SYSOPS\\MSGS");
        EXPECT_EQ(Field(work, 0, 0, kRecordSize), Field(original, 0, 0, kRecordSize));
        EXPECT_EQ(Field(work, 2, 0, 3 * kRecordSize), Field(original, 2, 0, 3 * kRecordSize));
      }
    } else {
      EXPECT_TRUE(lines.empty());
    }
    std::filesystem::remove(dir_.Path("PCB/CNAMES.TMP"));
  }
}

// The progress window of a global-update pass draws few of its lines, but
// every question of the pass meets the line of the conference it is about.
TEST_F(ScriptRunTest, APassQuestionShowsItsConferencesProgressLine) {
  WriteConferences(Sample(5));
  const ScriptResult r = RunScript(R"(
    Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab "?" F3 y
    @expect "Checking for VALID File name"
    @expect "Updating Conference :       0     MAIN BOARD"
    y
    @expect "Checking for VALID File name"
    @expect "Updating Conference :       1     SYSOPS"
    n
    @expect-not "Updating Conference"
    Esc y n
  )");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(ScriptRunTest, AFailedCheckStopsTheRun) {
  const std::string original = Sample(5);
  struct Case {
    const char* script;
    const char* line;
  };
  const Case cases[] = {
      {"PgUp\n@expect \"Conference Name GENERAL\"\nEsc y y",
       "kedravon: test.keys:2: expected \"Conference Name GENERAL\" on the screen"},
      {"Esc @expect-not \"STOP editing\" y y",
       "kedravon: test.keys:1: did not expect \"STOP editing\" on the screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    platform::ResetHangUp();
    WriteConferences(original);
    const ScriptResult r = RunScript(c.script);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(platform::HangUpLine(), c.line);
    // The screen as it stood, in the dump's form, on standard error.
    EXPECT_NE(r.err.find("═ KEDRAVON  PCBoard 14.5 Conference Editor ═"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - 2), "\f\n");
    EXPECT_EQ(r.err.find("left over"), std::string::npos);
    EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), original);
  }
}

TEST_F(ScriptRunTest, KeysLeftOverAreReportedNotUsed) {
  const std::string original = Sample(3);
  WriteConferences(original);
  const ScriptResult r = RunScript("Esc y n\nTab Tab\n@screen");
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "kedravon: test.keys:2: 2 keys and 1 check or snapshot left over when the program "
            "ended, not used\n");
  EXPECT_EQ(r.dump, "");
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), original);
  EXPECT_EQ(RunScript("Esc y n @screen").err,
            "kedravon: test.keys:1: 1 check or snapshot left over when the program ended, not "
            "used\n");
}

// A press of the left button puts the cursor into the field clicked; the
// snapshot shows the screen the next key meets, as rows of 80 characters.
TEST_F(ScriptRunTest, ClickAndSnapshot) {
  WriteConferences(Sample(3));
  const ScriptResult r = RunScript("@click 7 27 \"X\" @screen Esc y n");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string row7 = "║ User Menu File          X:\\PCB\\MAIN\\BRDM";
  size_t at = r.dump.find(row7);
  ASSERT_NE(at, std::string::npos) << r.dump;
  // 25 rows, each of 80 characters and a line end, then the form feed line.
  int rows = 0;
  size_t start = 0;
  for (size_t end; (end = r.dump.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = r.dump.substr(start, end - start);
    if (line == "\f") break;
    ++rows;
    size_t chars = 0;
    for (unsigned char ch : line) chars += (ch & 0xC0) != 0x80;
    EXPECT_EQ(chars, 80u) << line;
  }
  EXPECT_EQ(rows, 25);
  EXPECT_EQ(r.dump.substr(start), "\f\n");
}

}  // namespace
}  // namespace kv::test
