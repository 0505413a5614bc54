// The history and restore commands, and the versions import keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "commands/command_fixture.h"
#include "formedit/form_engine.h"
#include "history/history.h"
#include "support/app_run_fixture.h"
#include "support/faulty_files.h"
#include "support/other_session.h"
#include "support/temp_dir.h"
#include "toolkit/files.h"

namespace kv::test {
namespace {

class HistoryCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    unsetenv("KEDRAVON_BACKUPS");
    history::SetBackups(history::kDefaultBackups);
    WriteSample(4);
    original_ = dir_.Read("CNAMES.@@@");
  }
  void TearDown() override {
    unsetenv("KEDRAVON_BACKUPS");
    history::SetBackups(history::kDefaultBackups);
    CommandTest::TearDown();
  }
  // The original with conference 1's name and, when both, conference 2's
  // name changed.
  std::string Edited(bool both) const {
    std::string e = original_;
    e[2 + 548] = 'Q';
    if (both) e[2 + 548 * 2] = 'Q';
    return e;
  }
  std::string Path(const char* name) const { return dir_.Path(name); }
  // "MM-DD-YYYY HH:MM" of a file's modification time.
  std::string Stamp(const char* name) const {
    struct stat st {};
    stat(Path(name).c_str(), &st);
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%m-%d-%Y %H:%M", &tm);
    return text;
  }
  static std::string Json(const std::string& entry) {
    return R"({"format": "kedravon-conferences", "version": 1, "record_size": 548, )"
           R"("conferences": [)" +
           entry + "]}";
  }
  static std::string TextFormOfFile(const std::string& bytes) {
    return TextFormOf(bytes, CountFormFields(KV_BUILD_DIR "/KEDRAVON.FRM"));
  }
  std::string original_;
};

TEST_F(HistoryCommandTest, ListsTheVersionsOldestFirst) {
  dir_.Write("CNAMES.B01", original_);
  dir_.Write("CNAMES.B02", Edited(false));
  dir_.Write("CNAMES.@@@", Edited(true));
  dir_.Write("CNAMES.B03", "not one");  // made last: the newest
  EXPECT_EQ(Run({"history", Conf()}), 0) << err_;
  EXPECT_EQ(out_, "CNAMES.B01  " + Stamp("CNAMES.B01") + "  4 conferences  1 changed\n" +
                      "CNAMES.B02  " + Stamp("CNAMES.B02") + "  4 conferences  1 changed\n" +
                      "CNAMES.B03  " + Stamp("CNAMES.B03") +
                      "  not a conference file of PCBoard 14.5 (record size 28526)\n");
  const std::string date = Stamp("CNAMES.B01");
  EXPECT_EQ(Run({"history", "--json", Conf()}), 0);
  EXPECT_EQ(out_.find("[\n  {\"name\": \"CNAMES.B01\", \"number\": 1, \"date\": \"" +
                      date.substr(0, 10) + "\", \"time\": \"" + date.substr(11) +
                      "\", \"conferences\": 4, \"changed\": 1},\n  {\"name\": \"CNAMES.B02\""),
            0u)
      << out_;
  EXPECT_NE(out_.find("\"number\": 3, "), std::string::npos);
  EXPECT_NE(out_.find("\"error\": \"not a conference file"), std::string::npos);

  // An added or a missing conference counts as changed.
  dir_.Write("CNAMES.@@@", original_.substr(0, 2 + 548 * 2));
  EXPECT_EQ(Run({"history", Conf()}), 0);
  EXPECT_NE(out_.find("CNAMES.B02  " + Stamp("CNAMES.B02") + "  4 conferences  3 changed"),
            std::string::npos)
      << out_;

  EXPECT_EQ(Run({"history", Path("none.@@@")}), 2);
  EXPECT_EQ(err_, "kedravon: " + Path("none.@@@") + ": 53 - File Not Found\n");
  dir_.Write("other.@@@", original_);
  EXPECT_EQ(Run({"history", "--json", Path("other.@@@")}), 0);
  EXPECT_EQ(out_, "[]\n");
}

// A file's name in the JSON is UTF-8 text: a name in UTF-8 as it is, one
// of code page 437 bytes decoded from them.
TEST_F(HistoryCommandTest, JsonNamesAreUtf8) {
  const struct {
    std::string stem, json;
  } cases[] = {{"C\x82N", "C\xC3\xA9N"}, {"C\xC3\x84N", "C\xC3\x84N"}};
  for (const auto& c : cases) {
    dir_.Write(c.stem + ".@@@", original_);
    dir_.Write(c.stem + ".B01", original_);
    EXPECT_EQ(Run({"history", "--json", dir_.Path(c.stem + ".@@@")}), 0) << err_;
    EXPECT_NE(out_.find("{\"name\": \"" + c.json + ".B01\", \"number\": 1,"), std::string::npos)
        << out_;
  }
}

TEST_F(HistoryCommandTest, ImportKeepsTheVersionItReplaces) {
  dir_.Write("in.json", Json(R"({"number": 1, "echo_mail": true})"));
  EXPECT_EQ(Run({"import", Path("in.json"), Conf()}), 0) << err_;
  EXPECT_EQ(err_, "kedravon: " + Conf() +
                      " imported, 4 conferences; the previous version is kept as " +
                      Path("CNAMES.B01") + "\n");
  EXPECT_EQ(dir_.Read("CNAMES.B01"), original_);
  // Nothing changed: nothing kept.
  EXPECT_EQ(Run({"import", Path("in.json"), Conf()}), 0) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_FALSE(dir_.Exists("CNAMES.B02"));
  // --backups=0 keeps none.
  dir_.Write("in.json", Json(R"({"number": 1, "echo_mail": false})"));
  EXPECT_EQ(Run({"import", "--backups=0", Path("in.json"), Conf()}), 0) << err_;
  EXPECT_FALSE(dir_.Exists("CNAMES.B02"));
  EXPECT_EQ(dir_.Read("CNAMES.@@@"), original_);
}

TEST_F(HistoryCommandTest, AVersionIsNoConferenceFileToChange) {
  dir_.Write("CNAMES.B01", original_);
  dir_.Write("in.json", Json(R"({"number": 1, "echo_mail": true})"));
  const std::string refused = history::RefuseVersionLine(Path("CNAMES.B01")) + "\n";
  EXPECT_EQ(Run({"import", Path("in.json"), Path("CNAMES.B01")}), 1);
  EXPECT_EQ(err_, refused);
  EXPECT_EQ(Run({"restore", "--dry-run", "1", Path("CNAMES.B01")}), 1);
  EXPECT_EQ(err_, refused);
  EXPECT_EQ(dir_.Read("CNAMES.B01"), original_);
  // The readers take versions freely.
  EXPECT_EQ(Run({"check", Path("CNAMES.B01")}), Run({"check", Conf()}));
  EXPECT_EQ(Run({"diff", Path("CNAMES.B01"), Conf()}), 0);
}

TEST_F(HistoryCommandTest, ABadCountIsRefused) {
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"restore", "--backups=100", "1", Conf()},
       "kedravon: --backups takes a number from 0 to 99, not '100'"},
      {{"import", "--backups", "x", "in.json", Conf()},
       "kedravon: --backups takes a number from 0 to 99, not 'x'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), 2);
    EXPECT_EQ(err_, c.line + "\n");
  }
  setenv("KEDRAVON_BACKUPS", "ten", 1);
  EXPECT_EQ(Run({"restore", "1", Conf()}), 2);
  EXPECT_EQ(err_, "kedravon: KEDRAVON_BACKUPS takes a number from 0 to 99, not 'ten'\n");
  EXPECT_EQ(dir_.Read("CNAMES.@@@"), original_);
  // The editor's command line.
  const std::vector<std::string> args = {"--backups=abc"};
  const Invocation inv = ParseArguments(args);
  EXPECT_EQ(inv.action, Invocation::kError);
  EXPECT_EQ(inv.error, "kedravon: --backups takes a number from 0 to 99, not 'abc'");
  const std::vector<std::string> good = {"--backups", "3", "CNAMES.@@@"};
  EXPECT_EQ(ParseArguments(good).backups, 3);
}

TEST_F(HistoryCommandTest, RestoreAndUndoTheRestore) {
  dir_.Write("CNAMES.B01", original_);
  dir_.Write("CNAMES.@@@", Edited(true));
  // A dry run tells the changes and touches nothing.
  EXPECT_EQ(Run({"restore", "--dry-run", "B01", Conf()}), 0);
  EXPECT_EQ(out_,
            "conference 1 \"QYSOPS\": conference_name: \"QYSOPS\" -> \"SYSOPS\"\n"
            "conference 2 \"QENERAL\": conference_name: \"QENERAL\" -> \"GENERAL\"\n");
  EXPECT_EQ(dir_.Read("CNAMES.@@@"), Edited(true));
  EXPECT_FALSE(dir_.Exists("CNAMES.B02"));

  EXPECT_EQ(Run({"restore", "1", Conf()}), 0) << err_;
  EXPECT_EQ(err_, "kedravon: " + Conf() + " restored from " + Path("CNAMES.B01") +
                      ", 4 conferences; the previous version is kept as " + Path("CNAMES.B02") +
                      "\n");
  EXPECT_EQ(dir_.Read("CNAMES.@@@"), original_);
  EXPECT_EQ(dir_.Read("CNAMES.B02"), Edited(true));
  EXPECT_EQ(dir_.Read("CNAMES"), TextFormOfFile(original_));
  // Nothing left to do.
  EXPECT_EQ(Run({"restore", "--dry-run", "B01", Conf()}), 1);
  EXPECT_EQ(Run({"restore", "B01", Conf()}), 1);
  EXPECT_FALSE(dir_.Exists("CNAMES.B03"));
  // The restore undone by a second one, named by its file.
  EXPECT_EQ(Run({"restore", "CNAMES.B02", Conf()}), 0) << err_;
  EXPECT_EQ(dir_.Read("CNAMES.@@@"), Edited(true));
  EXPECT_EQ(dir_.Read("CNAMES.B03"), original_);
  EXPECT_EQ(dir_.Read("CNAMES"), TextFormOfFile(Edited(true)));
  EXPECT_FALSE(dir_.Exists("CNAMES.TMP"));
}

TEST_F(HistoryCommandTest, RestoreRefusesWhatIsNoVersionToPutBack) {
  const struct {
    std::string version, bytes;
    int status;
    std::string err;
  } cases[] = {
      {"CNAMES.B04", std::string("\x25\x02", 2) + std::string(548, ' '), 1,
       "not a conference file of PCBoard 14.5 (record size 549); not restored"},
      {"CNAMES.B05", std::string("\x24\x02", 2), 1, "holds no conference; not restored"},
      {"CNAMES.B06", "", 2, "53 - File Not Found"},
  };
  for (const auto& c : cases) {
    if (!c.bytes.empty() || c.status == 1) dir_.Write(c.version.c_str(), c.bytes);
    EXPECT_EQ(Run({"restore", c.version, Conf()}), c.status) << c.version;
    EXPECT_EQ(err_, "kedravon: " + Path(c.version.c_str()) + ": " + c.err + "\n");
  }
  EXPECT_EQ(Run({"restore", "0", Conf()}), 2);
  EXPECT_EQ(Run({"restore", "B100", Conf()}), 2);
  EXPECT_EQ(dir_.Read("CNAMES.@@@"), original_);
  EXPECT_EQ(history::ListVersions(Conf()).size(), 2u);  // B04, B05 only
}

// A restore killed while it replaced the file leaves its hidden copy; the
// next restore removes it, as a session's start does.
TEST_F(HistoryCommandTest, RestoreRemovesACopyAKilledRunLeft) {
  dir_.Write("CNAMES.B01", Edited(true));
  const std::string stale = ".CNAMES.@@@.kv99999999-1";  // no such process
  dir_.Write(stale, original_.substr(0, 1000));
  EXPECT_EQ(Run({"restore", "1", Conf()}), 0) << err_;
  EXPECT_FALSE(dir_.Exists(stale));
  EXPECT_NE(
      err_.find("kedravon: removed " + Path(stale.c_str()) + ", a copy left by a run that ended\n"),
      std::string::npos)
      << err_;
  EXPECT_EQ(dir_.Read("CNAMES.@@@"), Edited(true));
}

// An import killed at the moment it finds out whether the file system has
// hard links (its probe made, not yet removed) leaves nothing the next
// import does not remove: with a free version name, and with all 99 taken.
TEST_F(HistoryCommandTest, AProbeAKilledImportLeftIsRemoved) {
  for (const bool all_taken : {false, true}) {
    SCOPED_TRACE(all_taken ? "all 99 names taken" : "a free name");
    TempDir board;
    const std::string conf = board.Path("CNAMES.@@@");
    board.Write("CNAMES.@@@", original_);
    history::SetBackups(all_taken ? 99 : history::kDefaultBackups);
    for (int n = 1; all_taken && n <= 99; ++n)
      board.Write("CNAMES.B" + std::string(n < 10 ? "0" : "") + std::to_string(n), original_);
    std::vector<std::string> before;
    for (const auto& e : std::filesystem::directory_iterator(board.path()))
      before.push_back(e.path().filename().string());
    dir_.Write("one.json", Json(R"({"number": 1, "echo_mail": true})"));
    const pid_t killed = fork();
    if (killed == 0) {
      FaultyFiles files;
      // The first removal after the first link is the probe's.
      files.before_unlink = [&](const std::string&) {
        if (files.links_tried() == 1) raise(SIGKILL);
      };
      _exit(Run({"import", Path("one.json"), conf}));
    }
    int status = 0;
    waitpid(killed, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(board.Read("CNAMES.@@@"), original_);
    // The work file the killed import had written holds its new
    // conferences, left as a session's unsaved work is; it is discarded.
    ASSERT_EQ(std::remove(board.Path("CNAMES.TMP").c_str()), 0);
    ASSERT_EQ(Run({"import", Path("one.json"), conf}), 0) << err_;
    // What is there now: what was, the text form, and one new version
    // unless every name was taken (the oldest then gave way).
    std::vector<std::string> after;
    for (const auto& e : std::filesystem::directory_iterator(board.path()))
      after.push_back(e.path().filename().string());
    std::vector<std::string> expected = before;
    expected.push_back("CNAMES");
    if (!all_taken) expected.push_back("CNAMES.B01");
    std::sort(after.begin(), after.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected) << err_;
    EXPECT_NE(err_.find(", a copy left by a run that ended\n"), std::string::npos) << err_;
  }
}

TEST_F(HistoryCommandTest, RestoreOfAMissingConferenceFile) {
  dir_.Write("CNAMES.B07", original_);
  std::remove(Conf().c_str());
  EXPECT_EQ(Run({"restore", "--dry-run", "7", Conf()}), 0);
  EXPECT_EQ(out_.find("conference 0 \"MAIN BOARD\": only in " + Path("CNAMES.B07") + "\n"), 0u)
      << out_;
  EXPECT_EQ(Run({"restore", "7", Conf()}), 0) << err_;
  EXPECT_EQ(err_,
            "kedravon: " + Conf() + " restored from " + Path("CNAMES.B07") + ", 4 conferences\n");
  EXPECT_EQ(dir_.Read("CNAMES.@@@"), original_);
  EXPECT_EQ(history::ListVersions(Conf()).size(), 1u);
}

TEST_F(HistoryCommandTest, ARunningSessionRefusesTheRestore) {
  dir_.Write("CNAMES.B01", Edited(true));
  dir_.Write("CNAMES.TMP", original_);
  OtherSession session(dir_.Path("CNAMES.TMP"));
  ASSERT_TRUE(session.holding());
  EXPECT_EQ(Run({"restore", "1", Conf()}), 1);
  EXPECT_EQ(err_, "kedravon: " + Conf() + ": 86 - Sharing Conflict\n");
  // A dry run takes no lock.
  EXPECT_EQ(Run({"restore", "--dry-run", "1", Conf()}), 0);
  session.End();
  EXPECT_EQ(dir_.Read("CNAMES.@@@"), original_);
  EXPECT_EQ(dir_.Read("CNAMES.TMP"), original_);
  EXPECT_EQ(history::ListVersions(Conf()).size(), 1u);  // no new version
}

// A conference file named through a symbolic link in another directory is
// the file the link names: its versions are the ones beside that file, and
// so are the lock a session holds and the version a restore keeps.
TEST_F(HistoryCommandTest, ThroughALinkTheVersionsAndTheLockAreTheFilesOwn) {
  dir_.MakeDir("elsewhere");
  const std::string link = Path("elsewhere/LINK.@@@");
  ASSERT_EQ(symlink(Conf().c_str(), link.c_str()), 0);
  dir_.Write("CNAMES.B01", Edited(true));
  // A session started through the link keeps its versions beside the link.
  dir_.Write("elsewhere/LINK.B05", Edited(false));
  EXPECT_EQ(Run({"history", link}), 0) << err_;
  EXPECT_EQ(out_.rfind("CNAMES.B01  ", 0), 0u) << out_;
  EXPECT_NE(out_.find("\nLINK.B05  "), std::string::npos) << out_;
  EXPECT_EQ(Run({"restore", "--dry-run", "5", link}), 0) << err_;
  EXPECT_EQ(out_, "conference 1 \"SYSOPS\": conference_name: \"SYSOPS\" -> \"QYSOPS\"\n");
  std::filesystem::remove(Path("elsewhere/LINK.B05"));
  // A session of the file itself refuses the restore through the link.
  dir_.Write("CNAMES.TMP", original_);
  {
    OtherSession session(Path("CNAMES.TMP"));
    ASSERT_TRUE(session.holding());
    for (const std::string& version : {std::string("B01"), Path("CNAMES.B01")})
      EXPECT_EQ(Run({"restore", version, link}), 1) << version;
    EXPECT_EQ(dir_.Read("CNAMES.@@@"), original_);
  }
  std::filesystem::remove(Path("CNAMES.TMP"));
  EXPECT_EQ(Run({"restore", "B01", link}), 0) << err_;
  EXPECT_EQ(dir_.Read("CNAMES.@@@"), Edited(true));
  EXPECT_EQ(dir_.Read("CNAMES.B02"), original_);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::vector<std::string>({"LINK.@@@"}), [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Path("elsewhere")))
      names.push_back(e.path().filename().string());
    return names;
  }());
}

// The host path a descriptor of this process reads.
std::string PathOfDescriptor(int fd) {
  std::error_code e;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), e).string();
}

// A version cut short or rewritten by another program while it is read:
// while it is compared, or while it is copied into the new file. Nothing
// partial or unseen is put in place.
TEST_F(HistoryCommandTest, AVersionChangedWhileReadIsNotRestored) {
  const struct {
    std::vector<std::string> args;
    int read;  // the read of the version's conferences it changes before
    bool cut;  // cut short, else one byte rewritten in place
    int status;
    std::string err;
  } cases[] = {
      {{"restore", "1"}, 1, true, 2, "CNAMES.B01: 62 - Input Past End of File\n"},
      {{"restore", "--dry-run", "1"}, 1, true, 2, "CNAMES.B01: 62 - Input Past End of File\n"},
      {{"restore", "1"}, 2, true, 2, "CNAMES.@@@: not restored: "},
      {{"restore", "1"}, 2, false, 2, "CNAMES.B01 was changed while it was read\n"},
      {{"history"}, 1, true, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " at read " + std::to_string(c.read));
    dir_.Write("CNAMES.B01", original_);
    const std::string version = Path("CNAMES.B01");
    int reads = 0;
    FaultyFiles files;
    files.before_read_at = [&](int fd, off_t at) {
      if (at < 2 || PathOfDescriptor(fd) != version || ++reads != c.read) return;
      if (c.cut) {
        ASSERT_EQ(truncate(version.c_str(), 2 + 548 * 2 + 100), 0);
      } else {
        std::string bytes = original_;
        bytes[2 + 548 * 3] = 'X';
        dir_.Write("CNAMES.B01.new", bytes);
        ASSERT_EQ(std::rename(Path("CNAMES.B01.new").c_str(), version.c_str()), 0);
      }
    };
    std::vector<std::string> args = c.args;
    args.push_back(Conf());
    dir_.Write("CNAMES.@@@", Edited(true));
    EXPECT_EQ(Run(args), c.status) << err_;
    EXPECT_NE(err_.find(c.err), std::string::npos) << err_;
    EXPECT_EQ(dir_.Read("CNAMES.@@@"), Edited(true));
    EXPECT_FALSE(dir_.Exists("CNAMES.B02"));
    EXPECT_FALSE(dir_.Exists("CNAMES.TMP"));
    if (c.args[0] == "history") {
      EXPECT_NE(out_.find("  62 - Input Past End of File\n"), std::string::npos) << out_;
      EXPECT_EQ(out_.find("conferences"), std::string::npos) << out_;
    }
  }
}

// A version with a trailing partial record is put back byte for byte; one
// that cannot be read, or that is the conference file itself, is not.
TEST_F(HistoryCommandTest, RestoreTakesTheVersionAsItIs) {
  dir_.Write("CNAMES.B01", original_ + "abc");
  EXPECT_EQ(Run({"restore", "--dry-run", "1", Conf()}), 0) << err_;
  EXPECT_EQ(out_, "trailing partial record: differs\n");
  EXPECT_EQ(Run({"history", Conf()}), 0) << err_;
  EXPECT_NE(out_.find("  4 conferences  0 changed\n"), std::string::npos) << out_;
  {
    FaultyFiles files;
    files.read_error[Path("CNAMES.B01")] = EIO;
    EXPECT_EQ(Run({"restore", "1", Conf()}), 2);
    EXPECT_EQ(err_, "kedravon: " + Path("CNAMES.B01") + ": 57 - Device I/O Error\n");
    EXPECT_EQ(Run({"history", Conf()}), 0);
    EXPECT_EQ(out_.find("conferences"), std::string::npos) << out_;
  }
  for (const std::string& itself : {Conf(), std::string("CNAMES.B02")}) {
    if (itself == "CNAMES.B02") {
      ASSERT_EQ(link(Conf().c_str(), Path("CNAMES.B02").c_str()), 0);
    }
    EXPECT_EQ(Run({"restore", itself, Conf()}), 1);
    EXPECT_NE(err_.find(": is the conference file itself; nothing to restore\n"), std::string::npos)
        << err_;
  }
  std::remove(Path("CNAMES.B02").c_str());
  EXPECT_EQ(dir_.Read("CNAMES.@@@"), original_);
  EXPECT_EQ(Run({"restore", "1", Conf()}), 0) << err_;
  EXPECT_EQ(dir_.Read("CNAMES.@@@"), original_ + "abc");
  EXPECT_EQ(dir_.Read("CNAMES.B02"), original_);
}

// A restore killed at any step leaves the conference file old or new,
// never partial.
TEST_F(HistoryCommandTest, ARestoreKilledAtAnyStepLeavesAWholeFile) {
  bool finished = false;
  for (int step = 1; step < 80 && !finished; ++step) {
    SCOPED_TRACE("killed before step " + std::to_string(step));
    TempDir board;
    board.Write("CNAMES.@@@", Edited(true));
    board.Write("CNAMES.B01", original_);
    const pid_t run = fork();
    if (run == 0) {
      FaultyFiles files(step, [] { raise(SIGKILL); });
      _exit(Run({"restore", "1", board.Path("CNAMES.@@@")}));
    }
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    finished = !WIFSIGNALED(status);
    const std::string now = board.Read("CNAMES.@@@");
    EXPECT_TRUE(now == Edited(true) || now == original_);
    if (finished) {
      EXPECT_EQ(now, original_);
    }
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace kv::test
