/*
 * Runs editor sessions that move message files along with the path field, on real files under the
 * temporary drives, and checks both the files and the stored paths. The two results are separate:
 * in many tests the copy is left out or fails and the record still takes the new path. The helpers
 * prepare files and queue keys; answers to later questions go between them and EndSession, and Run
 * comes last. Tests that run several sessions reset the form engine and session_ before each one.
 */
#include "editor/relocate.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/editor_fixture.h"

namespace kv::test {
namespace {

// Nothing here starts a session. F4To only queues keys, so a test adds its further answers after
// it and then calls EndSession and Run.
class RelocateTest : public EditorTest {
 protected:
  // Conference 0 has its message base at C:\PCB\MAIN\MSGS, conference 1 at
  // C:\PCB\ONE\MSGS; both files exist.
  void WriteTwoConferences() {
    dir_.Write("c/PCB/MAIN/MSGS", "main msgs");
    dir_.Write("c/PCB/ONE/MSGS", "one msgs");
    WriteWorkFile({MakeConference("MAIN BOARD", "C:\\PCB\\MAIN\\MSGS"),
                   MakeConference("CONF 1", "C:\\PCB\\ONE\\MSGS")});
  }
  // F4 on the message base of conference 0 with the new text typed in.
  void F4To(std::string_view path, char delete_old) {
    TabTo(kMsgsField);
    TypeField(path, 31);
    console_.Keys({key::kF4, delete_old});
  }
  // Directories are listed as well as files, so an empty result also shows that no directory was
  // made. The names are sorted because the iterator gives them in no fixed order.
  std::vector<std::string> Listing(std::string_view sub) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.Path(sub))) {
      names.push_back(std::filesystem::relative(e.path(), dir_.Path(sub)).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

class F4DeleteTest : public RelocateTest, public ::testing::WithParamInterface<char> {};

// Neither D:\NEW nor D:\NEW\SUB exists beforehand, so the copy has to make both levels. The old
// file goes only when the delete question was answered Y.
TEST_P(F4DeleteTest, CopiesIntoNewDirectories) {
  const bool delete_old = GetParam() == 'Y';
  WriteTwoConferences();
  F4To("D:\\NEW\\SUB\\MSGS", GetParam());
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(dir_.Read("d/NEW/SUB/MSGS"), "main msgs");
  EXPECT_EQ(dir_.Exists("c/PCB/MAIN/MSGS"), !delete_old);
  EXPECT_EQ(FieldValue(Record(0), kMsgsField), "D:\\NEW\\SUB\\MSGS");
  // Only the current conference is handled; it keeps the mark of the update.
  EXPECT_EQ(FieldValue(Record(1), kMsgsField), "C:\\PCB\\ONE\\MSGS");
  EXPECT_TRUE(dir_.Exists("c/PCB/ONE/MSGS"));
  // The mark is set without being counted in tag_count, so the two are checked separately.
  EXPECT_TRUE(session_.work.list.Tagged(0));
  EXPECT_EQ(session_.tag_count, 0);
  EXPECT_EQ(TunesPlayed(7), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, F4DeleteTest, ::testing::Values('N', 'Y'));

// The exact listing matters: one entry means that the file was written and no directory was made
// beside it.
TEST_F(RelocateTest, TargetInTheRootMakesNoDirectory) {
  WriteTwoConferences();
  F4To("D:\\MSGS", 'N');
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Listing("d"), std::vector<std::string>{"MSGS"});
  EXPECT_EQ(dir_.Read("d/MSGS"), "main msgs");
}

// The copy is left out and the old file stays, but the record still gets the path on E:, so the
// text does not depend on the outcome of the copy.
TEST_F(RelocateTest, UnmappedDriveReportedAndOnlyTheTextChanges) {
  WriteTwoConferences();
  F4To("E:\\NEW\\MSGS", 'N');
  console_.Key('Y');  // to "Test for Target Drive": either answer leaves the copy out
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(TunesPlayed(7), 1);
  EXPECT_TRUE(Listing("d").empty());
  EXPECT_EQ(FieldValue(Record(0), kMsgsField), "E:\\NEW\\MSGS");
  EXPECT_TRUE(dir_.Exists("c/PCB/MAIN/MSGS"));
}

// The old path names a directory, so there is no file to move. No report appears either, and the Y
// to the delete question must not remove the directory.
TEST_F(RelocateTest, OldPathThatIsADirectoryCopiesNothing) {
  dir_.MakeDir("c/PCB/MAIN");
  WriteWorkFile({MakeConference("MAIN BOARD", "C:\\PCB\\MAIN")});
  F4To("D:\\MAIN", 'Y');
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_TRUE(Listing("d").empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Path("c/PCB/MAIN")));
  EXPECT_EQ(FieldValue(Record(0), kMsgsField), "D:\\MAIN");
}

TEST_F(RelocateTest, ExistingTargetOverwrittenWithoutAQuestion) {
  WriteTwoConferences();
  dir_.Write("d/MSGS", "something else entirely");
  F4To("D:\\MSGS", 'N');
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(dir_.Read("d/MSGS"), "main msgs");
  EXPECT_EQ(TunesPlayed(7), 0);
}

TEST_F(RelocateTest, CopyOntoItselfKeepsTheFile) {
  WriteTwoConferences();
  // E: leads to the same host directory as C:, so the second path names the same file by another
  // drive letter. The first path differs only in case.
  platform::MapDrive('E', dir_.Path("c"));
  for (const char* same : {"c:\\pcb\\main\\msgs", "E:\\PCB\\MAIN\\MSGS"}) {
    SCOPED_TRACE(same);
    ResetFormEngine();
    session_ = EditorSession();
    // The session before stored its own spelling of the path, so the record is written anew each
    // time.
    WriteWorkFile({MakeConference("MAIN BOARD", "C:\\PCB\\MAIN\\MSGS")});
    // The old file is to be deleted. If source and target were taken for two files here, the only
    // copy would be lost.
    F4To(same, 'Y');
    EndSession();
    ASSERT_TRUE(Run());
    EXPECT_EQ(dir_.Read("c/PCB/MAIN/MSGS"), "main msgs");
    EXPECT_EQ(TunesPlayed(7), 0);
  }
}

// F5 without a modifier gives both conferences the same full path. The copy for conference 0 takes
// the target, so the one for conference 1 would overwrite it; it is reported and left out, and its
// old file stays although deletion was chosen. Its record still takes the new path.
TEST_F(RelocateTest, SecondConferenceOntoTheSameTargetIsLeftOut) {
  WriteTwoConferences();
  TabTo(kMsgsField);
  TypeField("D:\\ONE\\MSGS", 31);
  console_.Keys({key::kF5, 'Y', 'Y'});  // ALL, delete old files
  console_.Key('Y');                    // to the report of the second copy
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(TunesPlayed(7), 1);
  EXPECT_EQ(dir_.Read("d/ONE/MSGS"), "main msgs");
  EXPECT_FALSE(dir_.Exists("c/PCB/MAIN/MSGS"));
  EXPECT_EQ(dir_.Read("c/PCB/ONE/MSGS"), "one msgs");  // not deleted
  EXPECT_EQ(FieldValue(Record(1), kMsgsField), "D:\\ONE\\MSGS");
}

// The same path as in the F5 test before, but F3 changes only records, so there is no question
// about old files.
TEST_F(RelocateTest, F3WithTheSameTextTouchesNoFile) {
  WriteTwoConferences();
  TabTo(kMsgsField);
  TypeField("D:\\ONE\\MSGS", 31);
  console_.Keys({key::kF3, 'Y'});
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_TRUE(Listing("d").empty());
  EXPECT_EQ(FieldValue(Record(1), kMsgsField), "D:\\ONE\\MSGS");
  EXPECT_TRUE(dir_.Exists("c/PCB/MAIN/MSGS"));
}

TEST_F(RelocateTest, FailedCopyAnsweredNGoesOnWithTheNextConference) {
  // Each file contains its own name, so the text found at a target shows which source was copied
  // there.
  for (const char* f : {"MAIN.MSG", "ONE.MSG", "TWO.MSG"}) dir_.Write(std::string("c/PCB/") + f, f);
  dir_.MakeDir("d/NEW/ONE.MSG");  // the second target cannot be written
  WriteWorkFile({MakeConference("MAIN BOARD", "C:\\PCB\\MAIN.MSG"),
                 MakeConference("CONF 1", "C:\\PCB\\ONE.MSG"),
                 MakeConference("CONF 2", "C:\\PCB\\TWO.MSG")});
  TabTo(kMsgsField);
  // Alt uses only the drive and directory of this text. The X is dropped, and each conference
  // keeps its own file name under D:\NEW.
  TypeField("D:\\NEW\\X", 31);
  console_.Keys({key::kAltF5, 'Y', 'N'});  // ALL, keep the old files
  console_.Key('N');                       // to the failed copy
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(TunesPlayed(7), 1);
  EXPECT_EQ(dir_.Read("d/NEW/MAIN.MSG"), "MAIN.MSG");
  EXPECT_EQ(dir_.Read("d/NEW/TWO.MSG"), "TWO.MSG");
  EXPECT_EQ(FieldValue(Record(0), kMsgsField), "D:\\NEW\\MAIN.MSG");
  // The path is stored for the failed conference too, and the third one is still copied.
  EXPECT_EQ(FieldValue(Record(1), kMsgsField), "D:\\NEW\\ONE.MSG");
  EXPECT_EQ(FieldValue(Record(2), kMsgsField), "D:\\NEW\\TWO.MSG");
}

TEST_F(RelocateTest, FailedCopyAnsweredYIsAttemptedAgain) {
  WriteTwoConferences();
  F4To("D:\\MSGS", 'N');
  console_.Key('Y');  // to the failed copy
  EndSession();
  // The create fails once with a full disk. Y repeats the copy, which then succeeds, so there is
  // one tune and the file is complete.
  platform::InjectFault(platform::FaultOp::kCreate, 1, ENOSPC);
  ASSERT_TRUE(Run());
  EXPECT_EQ(TunesPlayed(7), 1);
  EXPECT_EQ(dir_.Read("d/MSGS"), "main msgs");
}

// A copy whose date and time cannot be set stands, and one line says so.
TEST_F(RelocateTest, ACopyWithoutItsDateAndTimeIsOneLine) {
  WriteTwoConferences();
  F4To("D:\\MSGS", 'N');
  EndSession();
  // Empties the collected lines first, so that the comparison below sees only what this session
  // adds.
  TakeFarewellLines();
  platform::InjectFault(platform::FaultOp::kTimes, 1, EPERM);
  ASSERT_TRUE(Run());
  // The failure to set the times opens no question, which is why the script has no answer for it.
  EXPECT_EQ(TunesPlayed(7), 0);
  EXPECT_EQ(dir_.Read("d/MSGS"), "main msgs");
  EXPECT_EQ(TakeFarewellLines(),
            std::vector<std::string>{"KEDRAVON: " + dir_.Path("d/MSGS") +
                                     " was copied, but the date and time of " +
                                     dir_.Path("c/PCB/MAIN/MSGS") +
                                     " could not be given to it: " + std::strerror(EPERM)});
}

TEST_F(RelocateTest, DirectoryThatCannotBeMadeStillAttemptsTheCopy) {
  WriteTwoConferences();
  // A plain file stands where the first directory of the target would be, so making the
  // directories fails, and the copy after it must fail too. That gives two reports and two tunes.
  dir_.Write("d/FILE", "a file where a directory should be");
  F4To("D:\\FILE\\SUB\\MSGS", 'N');
  console_.Keys({'Y', 'N'});  // "Create Target Directory", then the failed copy
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(TunesPlayed(7), 2);
  EXPECT_EQ(dir_.Read("d/FILE"), "a file where a directory should be");
  EXPECT_EQ(FieldValue(Record(0), kMsgsField), "D:\\FILE\\SUB\\MSGS");
}

// Links inside a drive's tree are the sysop's: a DOS path through one is on
// its drive wherever the link leads, inside the tree or to another disk.
TEST_F(RelocateTest, LinkedDirectoriesInsideADriveAreOnThatDrive) {
  dir_.MakeDir("c/REAL");
  dir_.MakeDir("c/PCB");
  dir_.MakeDir("elsewhere");
  // The first link stays inside the tree of C:, while the second leads to a directory that belongs
  // to no mapped drive. Each is used once as source and once as target, four sessions in all.
  std::filesystem::create_directory_symlink(dir_.Path("c/REAL"), dir_.Path("c/PCB/INSIDE"));
  std::filesystem::create_directory_symlink(dir_.Path("elsewhere"), dir_.Path("c/PCB/OUTSIDE"));
  struct Case {
    const char* link;  // C:\PCB\<link> and where it leads
    const char* host;
  };
  for (const Case& c : {Case{"INSIDE", "c/REAL"}, Case{"OUTSIDE", "elsewhere"}}) {
    const std::string dos = std::string("C:\\PCB\\") + c.link;
    const std::string host = c.host;
    {
      SCOPED_TRACE(dos + " as the source");
      ResetFormEngine();
      session_ = EditorSession();
      dir_.Write(host + "/OLD.MSG", "linked msgs");
      WriteWorkFile({MakeConference("MAIN BOARD", dos + "\\OLD.MSG")});
      F4To("D:\\FROMLINK\\OLD.MSG", 'Y');
      EndSession();
      ASSERT_TRUE(Run());
      EXPECT_EQ(dir_.Read("d/FROMLINK/OLD.MSG"), "linked msgs");
      EXPECT_FALSE(dir_.Exists(host + "/OLD.MSG")) << "deleted after the copy";
      EXPECT_EQ(TunesPlayed(7), 0);
    }
    {
      SCOPED_TRACE(dos + " as the target");
      ResetFormEngine();
      session_ = EditorSession();
      // The console keeps its tunes across the sessions of one test, so this session is measured
      // against the count before it.
      const int tunes = TunesPlayed(7);
      WriteTwoConferences();
      F4To(dos + "\\NEW\\MSGS", 'N');
      EndSession();
      ASSERT_TRUE(Run());
      EXPECT_EQ(dir_.Read(host + "/NEW/MSGS"), "main msgs");
      EXPECT_EQ(FieldValue(Record(0), kMsgsField), dos + "\\NEW\\MSGS");
      EXPECT_EQ(TunesPlayed(7), tunes) << "no 77 - Invalid Drive Spec";
    }
  }
}

// The current directory lies on no mapped drive, so names without a drive
// reach host files there: relocation neither reads, deletes nor writes them.
class OffTheDrivesTest : public RelocateTest {
 protected:
  void SetUp() override {
    // The base comes first because it maps the drives and prepares the directory tree that the
    // host files are added to.
    RelocateTest::SetUp();
    dir_.Write("host/MSGS", "host msgs");
    dir_.Write("host/OUT.MSG", "host out");
    // The old directory must be saved before the change, or TearDown would have nothing to go back
    // to.
    cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path("host"));
  }
  void TearDown() override {
    // The current directory belongs to the whole process, so tests run later would inherit it if
    // it were not put back.
    std::filesystem::current_path(cwd_);
    RelocateTest::TearDown();
  }
  std::filesystem::path cwd_;
};

// The bare name MSGS does match a file in the current directory. Even with Y to the delete
// question, that file is neither copied nor removed, and no report appears.
TEST_F(OffTheDrivesTest, OldFileOffTheDrivesIsNeitherCopiedNorDeleted) {
  WriteWorkFile({MakeConference("MAIN BOARD", "MSGS")});
  F4To("D:\\MSGS", 'Y');
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_TRUE(Listing("d").empty());
  EXPECT_EQ(dir_.Read("host/MSGS"), "host msgs");
  EXPECT_EQ(FieldValue(Record(0), kMsgsField), "D:\\MSGS");
}

// Unlike an old file off the drives, a target off the drives is reported. The old file stays
// despite the Y, since no copy was made.
TEST_F(OffTheDrivesTest, TargetOffTheDrivesIsReportedAndNotWritten) {
  WriteTwoConferences();
  F4To("OUT.MSG", 'Y');
  console_.Key('Y');  // to "Test for Target Drive": either answer leaves the copy out
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(TunesPlayed(7), 1);
  EXPECT_EQ(dir_.Read("host/OUT.MSG"), "host out");
  EXPECT_EQ(dir_.Read("c/PCB/MAIN/MSGS"), "main msgs");
  EXPECT_EQ(FieldValue(Record(0), kMsgsField), "OUT.MSG");
}

TEST_F(RelocateTest, RefusedDeleteAbandonsWithTheConferenceFileUntouched) {
  // Files under /proc cannot be deleted, not even by root.
  platform::MapDrive('P', "/proc/self");
  WriteWorkFile({MakeConference("MAIN BOARD", "P:\\STATUS")});
  // Puts an identical copy beside the work file, so that the test can tell which of the two the
  // abandoned session removes and which it leaves.
  dir_.Write("c/PCB/CNAMES.@@@", dir_.Read("c/PCB/CNAMES.TMP"));
  const std::string original = dir_.Read("c/PCB/CNAMES.@@@");
  F4To("D:\\STATUS", 'Y');
  // The copy to D: is already done when the delete fails, so d/STATUS exists. N leaves the program
  // by ProgramExit, which is why no EndSession is queued.
  console_.Key('N');  // to "Deleting OLD file."
  EXPECT_THROW(Run(), platform::ProgramExit);
  EXPECT_TRUE(dir_.Exists("d/STATUS"));
  EXPECT_FALSE(dir_.Exists("c/PCB/CNAMES.TMP"));
  EXPECT_EQ(dir_.Read("c/PCB/CNAMES.@@@"), original);
}

}  // namespace
}  // namespace kv::test
