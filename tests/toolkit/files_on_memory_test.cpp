// The file primitives on an installed in-memory tree: every call they make
// goes through the host seam, so a board that exists only in the tree is
// read, written, searched, copied and replaced without touching the host.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/host_files.h"
#include "platform/host_fs.h"
#include "platform/memory_files.h"
#include "toolkit/files.h"

namespace kv {
namespace {

// Puts a small board into tree_ and installs the tree as the host's files for each test. The
// checks through std::filesystem go past the seam to the real disk: the board's path must be
// absent there both before and after.
class FilesOnMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(std::filesystem::exists("/kv-memory-board"));
    tree_.MakeDirectories("/kv-memory-board/PCB");
    tree_.PutFile("/kv-memory-board/PCB/CNAMES.@@@", std::string_view("\x24\x02MAIN", 6));
    platform::SetHostFiles(&tree_);
    platform::ClearDriveMap();
    platform::MapDrive('C', "/kv-memory-board");
  }
  void TearDown() override {
    // The seam holds a pointer to tree_, so it is taken out before the fixture and its tree are
    // destroyed.
    platform::SetHostFiles(nullptr);
    platform::ClearDriveMap();
    // Nothing reached the host.
    EXPECT_FALSE(std::filesystem::exists("/kv-memory-board"));
  }
  // Asks the tree directly, so a result does not rest on the file primitives under test.
  std::string Contents(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(tree_.GetFile(path, bytes)) << path;
    return bytes;
  }

  platform::MemoryFiles tree_;
};

TEST_F(FilesOnMemoryTest, HandlesReadAndWriteThroughTheTree) {
  FileCreate("C:\\PCB\\NEW.DAT");
  ASSERT_FALSE(ErrorFlag()) << ErrorNumber();
  const int h = FileOpen("c:\\pcb\\new.dat");  // matched whatever its case
  // Numbers below 5 belong to the standard handles, so an opened file gets 5 or more.
  ASSERT_GE(h, 5);
  FileWriteString(h, "ABC\r\nDEF");
  FileSeek(h, 0);
  std::string buffer(16, ' ');
  EXPECT_EQ(FileReadLine(h, buffer), "ABC");
  const uint8_t xy[] = {'X', 'Y'};
  // The file holds ABC, CR, LF, DEF at offsets 0 to 7. Writing at 5 turns D and E into X and Y,
  // and reading three bytes from 4 gives LF, X, Y. The size stays 8.
  FileWriteAt(h, 5, xy);
  uint8_t back[3] = {};
  FileReadAt(h, 4, back);
  EXPECT_FALSE(ErrorFlag());
  EXPECT_EQ(std::string(back, back + 3), "\nXY");
  FileClose(h);
  EXPECT_EQ(Contents("/kv-memory-board/PCB/NEW.DAT"), "ABC\r\nXYF");
  EXPECT_EQ(FileSizeOf("C:\\PCB\\NEW.DAT"), 8);
  // Each open, including those made inside the primitives, must have been matched by a close.
  EXPECT_EQ(tree_.OpenDescriptors(), 0u);
}

TEST_F(FilesOnMemoryTest, SearchesCopiesReplacesAndDeletes) {
  MakeDir("C:\\PCB\\SUB");
  EXPECT_TRUE(FileExists("C:\\PCB\\*.@@@"));
  EXPECT_FALSE(FileExists("C:\\PCB\\*.DAT"));
  // Only SUB counts; CNAMES.@@@ matches the pattern but is a file.
  EXPECT_EQ(DirCount("C:\\PCB\\*"), 1);
  EXPECT_TRUE(DriveValid("C"));
  tree_.SetFreeBytes(123456);
  EXPECT_EQ(DiskFree("C"), 123456);

  std::string buffer(4096, '\0');
  // Starts at a value the copy does not report, so a failure message shows whether a stage was
  // set.
  int stage = -1;
  FileCopy("C:\\PCB\\CNAMES.@@@", "C:\\PCB\\SUB\\COPY.@@@", buffer, stage);
  ASSERT_FALSE(ErrorFlag()) << ErrorNumber() << " at stage " << stage;
  EXPECT_EQ(Contents("/kv-memory-board/PCB/SUB/COPY.@@@"), std::string("\x24\x02MAIN", 6));

  tree_.PutFile("/kv-memory-board/PCB/CNAMES.TMP", std::string_view("\x24\x02WORK", 6));
  // The source is copied, not moved: CNAMES.TMP is still there for the FileDelete below, which
  // would otherwise report an error.
  FileReplace("C:\\PCB\\CNAMES.TMP", "C:\\PCB\\CNAMES.@@@", buffer, stage);
  ASSERT_FALSE(ErrorFlag()) << ErrorNumber() << " at stage " << stage;
  EXPECT_EQ(Contents("/kv-memory-board/PCB/CNAMES.@@@"), std::string("\x24\x02WORK", 6));
  EXPECT_TRUE(SameFile("C:\\PCB\\CNAMES.@@@", "C:\\pcb\\cnames.@@@"));

  FileDelete("C:\\PCB\\CNAMES.TMP");
  EXPECT_FALSE(ErrorFlag());
  EXPECT_FALSE(FileExists("C:\\PCB\\CNAMES.TMP"));
  // The replace left no hidden copy beside its target.
  std::vector<std::string> names;
  tree_.ListDirectory("/kv-memory-board/PCB", names);
  // The list must match exactly, so a leftover under any name would fail it. COPY.@@@ lies in SUB
  // and is not listed here.
  EXPECT_EQ(names, (std::vector<std::string>{"CNAMES.@@@", "SUB"}));
  EXPECT_EQ(tree_.OpenDescriptors(), 0u);
}

}  // namespace
}  // namespace kv
