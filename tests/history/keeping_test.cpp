// The save keeps the version it replaces: names, counts, the copy where
// there are no hard links, and the failures of keeping it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "conference/work_file.h"
#include "history/history.h"
#include "platform/host_files.h"
#include "platform/virtual_console.h"
#include "support/app_run_fixture.h"
#include "support/faulty_files.h"

namespace kv::test {
namespace {

class KeepingTest : public AppRunTest {
 protected:
  void SetUp() override {
    AppRunTest::SetUp();
    history::SetBackups(history::kDefaultBackups);
    original_ = Sample(4);
    WriteConferences(original_);
  }
  void TearDown() override {
    history::SetBackups(history::kDefaultBackups);
    AppRunTest::TearDown();
  }
  // The i-th edit of the original: a name changed.
  std::string Edit(int i) const {
    std::string e = original_;
    e[2 + 548 + size_t(i % 13)] = char('A' + i % 26);
    e[2 + 548 * 2] = char('a' + i % 26);
    return e;
  }
  // A session's save of bytes answered Y, then the answers given; false
  // when the program ended.
  bool SaveWork(const std::string& bytes, std::vector<int> answers = {}) {
    dir_.Write("PCB/CNAMES.TMP", bytes);
    console_.Key('Y');
    for (int a : answers) console_.Key(a);
    return SaveBoard();
  }
  std::string Version(int n) const {
    return dir_.Read("PCB/CNAMES.B" + std::string(n < 10 ? "0" : "") + std::to_string(n));
  }
  bool HasVersion(int n) const {
    return dir_.Exists("PCB/CNAMES.B" + std::string(n < 10 ? "0" : "") + std::to_string(n));
  }
  std::string Closing(int count, std::string_view kept) const {
    return std::string("KEDRAVON: ") + kConf + " saved, " + std::to_string(count) + " conferences" +
           (kept.empty() ? "" : "; the previous version is kept as C:\\PCB\\" + std::string(kept));
  }
  std::string original_;
};

TEST_F(KeepingTest, TwoSavesKeepTheOriginalAndTheFirstSave) {
  ASSERT_TRUE(SaveWork(Edit(1)));
  EXPECT_EQ(TakeFarewellLines(), std::vector<std::string>{Closing(4, "CNAMES.B01")});
  ASSERT_TRUE(SaveWork(Edit(2)));
  EXPECT_EQ(TakeFarewellLines(), std::vector<std::string>{Closing(4, "CNAMES.B02")});
  EXPECT_EQ(Version(1), original_);
  EXPECT_EQ(Version(2), Edit(1));
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), Edit(2));
  EXPECT_FALSE(HasVersion(3));
  // A link costs no copy: the version is the old file itself.
  struct stat st {};
  ASSERT_EQ(stat(dir_.Path("PCB/CNAMES.B02").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
}

TEST_F(KeepingTest, AnUnchangedSaveKeepsNoVersion) {
  ASSERT_TRUE(SaveWork(original_));
  EXPECT_FALSE(HasVersion(1));
  EXPECT_EQ(TakeFarewellLines(), std::vector<std::string>{Closing(4, "")});
}

TEST_F(KeepingTest, TheNewestAreKept) {
  history::SetBackups(2);
  for (int i = 1; i <= 4; ++i) ASSERT_TRUE(SaveWork(Edit(i)));
  EXPECT_FALSE(HasVersion(1));
  EXPECT_FALSE(HasVersion(2));
  EXPECT_EQ(Version(3), Edit(2));
  EXPECT_EQ(Version(4), Edit(3));
  // None kept: no new version, and none deleted.
  history::SetBackups(0);
  ASSERT_TRUE(SaveWork(Edit(5)));
  EXPECT_FALSE(HasVersion(5));
  EXPECT_EQ(Version(3), Edit(2));
  EXPECT_EQ(Version(4), Edit(3));
}

TEST_F(KeepingTest, PastNinetyNineTheLowestFreeNumber) {
  dir_.Write("PCB/CNAMES.B99", original_);
  dir_.Write("PCB/CNAMES.B01", original_);
  ASSERT_TRUE(SaveWork(Edit(1)));
  EXPECT_EQ(Version(2), original_);
  // All 99 names taken: the oldest goes as the new one comes.
  history::SetBackups(99);
  for (int n = 1; n <= 99; ++n) {
    if (n != 2)
      dir_.Write("PCB/CNAMES.B" + std::string(n < 10 ? "0" : "") + std::to_string(n), "x");
  }
  const std::vector<history::Version> before = history::ListVersions(kConf);
  ASSERT_EQ(before.size(), 99u);
  ASSERT_TRUE(SaveWork(Edit(2)));
  const std::vector<history::Version> after = history::ListVersions(kConf);
  ASSERT_EQ(after.size(), 99u);
  EXPECT_EQ(after.back().number, before.front().number);
  EXPECT_EQ(dir_.Read(after.back().host_path.substr(dir_.path().size() + 1)), Edit(1));
  // The same without hard links: the oldest gives way to a copy, unasked.
  {
    FaultyFiles files(0, nullptr);
    files.RefuseLinks();
    ASSERT_TRUE(SaveWork(Edit(3)));
  }
  EXPECT_TRUE(console_.ScriptEmpty());
  const std::vector<history::Version> copied = history::ListVersions(kConf);
  ASSERT_EQ(copied.size(), 99u);
  EXPECT_EQ(copied.back().number, after.front().number);
  EXPECT_EQ(dir_.Read(copied.back().host_path.substr(dir_.path().size() + 1)), Edit(2));
}

// A version's name held by what is no version (a directory, a link to
// nothing) is passed over, not a save that can never keep its version.
TEST_F(KeepingTest, ANameHeldByWhatIsNoVersionIsPassedOver) {
  dir_.Write("PCB/CNAMES.B01", original_);
  std::filesystem::create_directory(dir_.Path("PCB/CNAMES.B02"));
  std::filesystem::create_symlink("nowhere", dir_.Path("PCB/CNAMES.B03"));
  ASSERT_TRUE(SaveWork(Edit(1)));
  EXPECT_TRUE(console_.ScriptEmpty());
  EXPECT_EQ(Version(4), original_);
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), Edit(1));
  // With every other name so held, the oldest version gives way as usual.
  for (int n = 5; n <= 99; ++n)
    std::filesystem::create_directory(
        dir_.Path("PCB/CNAMES.B" + std::string(n < 10 ? "0" : "") + std::to_string(n)));
  ASSERT_TRUE(SaveWork(Edit(2)));
  EXPECT_EQ(Version(1), Edit(1));
  EXPECT_EQ(Version(4), original_);
  // With no version left to give way, keeping one fails as an error of
  // the save.
  for (int n : {1, 4}) {
    std::filesystem::remove(dir_.Path("PCB/CNAMES.B0" + std::to_string(n)));
    std::filesystem::create_directory(dir_.Path("PCB/CNAMES.B0" + std::to_string(n)));
  }
  const std::string screen = AtQuestion([&] { SaveWork(Edit(3)); });
  EXPECT_NE(screen.find("at routine  Keeping the previous version"), std::string::npos) << screen;
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), Edit(2));
}

TEST_F(KeepingTest, WithoutHardLinksACopyIsKept) {
  bool saved = false;
  {
    FaultyFiles files(0, nullptr);
    files.RefuseLinks();
    saved = SaveWork(Edit(1));
    EXPECT_GE(files.links_tried(), 1);
  }
  ASSERT_TRUE(saved);
  EXPECT_EQ(Version(1), original_);
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), Edit(1));
  EXPECT_EQ(TakeFarewellLines(), std::vector<std::string>{Closing(4, "CNAMES.B01")});
}

TEST_F(KeepingTest, AFailedLinkIsAnErrorOfTheSave) {
  // The first link finds out whether there are links; the second keeps it.
  platform::InjectFault(platform::FaultOp::kLink, 2, EACCES);
  const std::string screen = AtQuestion([&] { SaveWork(Edit(1)); });
  EXPECT_NE(screen.find("at routine  Keeping the previous version"), std::string::npos) << screen;
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), original_);

  // Y tries again.
  WriteConferences(original_);
  platform::InjectFault(platform::FaultOp::kLink, 2, EACCES);
  ASSERT_TRUE(SaveWork(Edit(1), {'Y'}));
  EXPECT_TRUE(console_.ScriptEmpty());
  EXPECT_EQ(Version(1), original_);
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), Edit(1));
  TakeFarewellLines();

  // N keeps the work file; the conference file and its versions stay.
  platform::InjectFault(platform::FaultOp::kLink, 2, EACCES, /*persistent=*/true);
  EXPECT_FALSE(SaveWork(Edit(2), {'Y', 'N'}));
  platform::ClearFaults();
  EXPECT_TRUE(console_.ScriptEmpty());
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), Edit(1));
  EXPECT_EQ(dir_.Read("PCB/CNAMES.TMP"), Edit(2));
  EXPECT_FALSE(HasVersion(2));
  EXPECT_EQ(TakeFarewellLines(), std::vector<std::string>{KeptWorkLine(kConf, kWork)});
}

TEST_F(KeepingTest, AFailedCopyWithoutLinksIsAnErrorOfTheSave) {
  std::string screen;
  {
    FaultyFiles files(0, nullptr);
    files.RefuseLinks();
    // The version's copy is the first rename of the save.
    platform::InjectFault(platform::FaultOp::kRename, 1, EIO, /*persistent=*/true);
    screen = AtQuestion([&] { SaveWork(Edit(1)); });
    platform::ClearFaults();
  }
  EXPECT_NE(screen.find("Keeping the previous version"), std::string::npos) << screen;
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), original_);
  EXPECT_FALSE(HasVersion(1));
}

// A flush that fails after the new file is in place, answered Y: the try
// again keeps no second version, and the one kept is named.
TEST_F(KeepingTest, AFailureAfterTheRenameKeepsOneVersion) {
  ASSERT_TRUE(SaveWork(Edit(1)));
  TakeFarewellLines();
  const int64_t flushes = platform::HostCalls(platform::FaultOp::kFsync);
  for (bool links : {true, false}) {
    for (int nth = 1; nth <= flushes; ++nth) {
      SCOPED_TRACE((links ? "links, flush " : "no links, flush ") + std::to_string(nth));
      std::remove(dir_.Path("PCB/CNAMES.B01").c_str());
      std::remove(dir_.Path("PCB/CNAMES.B02").c_str());
      WriteConferences(original_);
      FaultyFiles files(0, nullptr);
      if (!links) files.RefuseLinks();
      platform::ClearFaults();
      platform::InjectFault(platform::FaultOp::kFsync, nth, EIO);
      ASSERT_TRUE(SaveWork(Edit(1), {'Y'}));
      EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), Edit(1));
      EXPECT_EQ(Version(1), original_);
      EXPECT_FALSE(HasVersion(2));
      const std::vector<std::string> lines = TakeFarewellLines();
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), Closing(4, "CNAMES.B01"));
    }
  }
}

TEST_F(KeepingTest, TheLinkLineCountsNoVersionOfItsOwn) {
  // A run killed between its link and its rename left a version that is
  // the conference file itself.
  ASSERT_EQ(link(dir_.Path("PCB/CNAMES.@@@").c_str(), dir_.Path("PCB/CNAMES.B05").c_str()), 0);
  ASSERT_TRUE(SaveWork(Edit(1)));
  EXPECT_EQ(TakeFarewellLines(), std::vector<std::string>{Closing(4, "CNAMES.B06")});
  EXPECT_EQ(Version(6), original_);
}

TEST_F(KeepingTest, ANameTooShortKeepsNoHistory) {
  namespace fs = std::filesystem;
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_.Path("PCB"));
  // Named alone or with a directory: no version is made beside the
  // directory either, however often it is saved.
  for (const std::string name : {"AB", "../PCB/AB"}) {
    for (int i = 1; i <= 2; ++i) {
      dir_.Write("PCB/AB", original_);
      dir_.Write("PCB/W", Edit(i));
      history::VersionKeeper keeper(name, "W");
      EXPECT_EQ(keeper.note(), "KEDRAVON: no previous version of " + name +
                                   " is kept: the name is too short to form one from");
      std::string buffer(8192, '\0');
      int stage = 0;
      keeper.Replace(buffer, stage, nullptr);
      EXPECT_FALSE(ErrorFlag()) << name;
      EXPECT_EQ(dir_.Read("PCB/AB"), Edit(i)) << name;
      EXPECT_EQ(keeper.kept(), "");
    }
  }
  EXPECT_FALSE(dir_.Exists("PCBB01"));
  fs::current_path(cwd);
}

TEST_F(KeepingTest, TheEditorRefusesAVersion) {
  dir_.Write("PCB/CNAMES.B01", original_);
  const RunResult r = Run("/C:C:\\PCB\\CNAMES.B01");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(TakeFarewellLines(),
            std::vector<std::string>{history::RefuseVersionLine("C:\\PCB\\CNAMES.B01")});
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
  EXPECT_EQ(Version(1), original_);
}

}  // namespace
}  // namespace kv::test
