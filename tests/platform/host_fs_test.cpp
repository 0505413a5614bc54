/*
 * Checks how DOS names become host paths and how injected faults reach the host file calls. A
 * drive letter is mapped to a host directory, and names are then resolved below it without regard
 * to case. The drive map, the faults and the current directory belong to the whole process, so the
 * fixture sets them before each test and puts them back afterwards.
 */
#include "platform/host_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/temp_dir.h"

namespace kv::platform {
namespace {

// Runs the test inside a temporary directory and puts the current
// directory and the drive map back afterwards.
class HostFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    old_cwd_ = buf;
    ClearDriveMap();
    ClearFaults();
    // The directories are in mixed case, so a name in capitals resolves to them only by a match
    // that ignores case.
    dir_.Write("bbs/Pcb/Main/Msgs", "x");
    dir_.MakeDir("bbs/Pcb/Work");
    dir_.MakeDir("other");
    root_ = dir_.Path("bbs");
    MapDrive('c', root_);
  }
  void TearDown() override {
    // The tests change the directory of the whole process. It has to leave dir_ before that member
    // is destroyed, and the next test must not start there.
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    ClearDriveMap();
    ClearFaults();
  }
  // A failure is returned as "<fail>", which no resolved path equals, so one comparison covers
  // both outcomes. The condition is written on success too, as 0 unless ResolveName sets it.
  std::string Resolve(std::string_view name, int* condition = nullptr) {
    int c = 0;
    auto path = ResolveName(name, &c);
    if (condition) *condition = c;
    return path.value_or("<fail>");
  }

  test::TempDir dir_;
  std::string old_cwd_;
  std::string root_;
};

TEST_F(HostFsTest, ParsesDriveMaps) {
  ClearDriveMap();
  // The slash at the end of a directory is dropped, an empty entry at the end is allowed, and
  // drive letters match in either case.
  EXPECT_TRUE(ParseDriveMap("C=/srv/bbs/c;d=/mnt/d/;"));
  EXPECT_EQ(MappedDrive('c').value_or(""), "/srv/bbs/c");
  EXPECT_EQ(MappedDrive('D').value_or(""), "/mnt/d");
  EXPECT_FALSE(MappedDrive('E'));
  EXPECT_EQ(DriveMapText(), "C=/srv/bbs/c\nD=/mnt/d\n");
  // The last map begins with a good entry, C=/x. It must not be kept either, so a map is taken
  // whole or not at all.
  for (const char* bad : {"C", "C=", "1=/x", "C:/x", "C=/x;;Dx"}) {
    ClearDriveMap();
    EXPECT_FALSE(ParseDriveMap(bad)) << bad;
    EXPECT_EQ(DriveMapText(), "") << bad;  // nothing added from a malformed map
  }
  ClearDriveMap();
  setenv("KEDRAVON_DRIVES", "E=/e", 1);
  EXPECT_TRUE(LoadDriveMapFromEnv());
  EXPECT_EQ(MappedDrive('e').value_or(""), "/e");
  // The variable would otherwise stay set for the tests that run later in this process.
  unsetenv("KEDRAVON_DRIVES");
}

TEST_F(HostFsTest, ResolvesDriveNamesCaseInsensitively) {
  struct Case {
    const char* name;
    std::string want;
  } cases[] = {
      {"C:\\PCB\\MAIN\\MSGS", root_ + "/Pcb/Main/Msgs"},
      {"c:/pcb/main/msgs", root_ + "/Pcb/Main/Msgs"},
      {"C:\\PCB\\MAIN\\NEW.DAT", root_ + "/Pcb/Main/NEW.DAT"},  // new names as given
      {"C:\\PCB\\NEWDIR\\NEW.DAT", root_ + "/Pcb/NEWDIR/NEW.DAT"},
      {"C:\\PCB\\.\\WORK\\..\\MAIN", root_ + "/Pcb/Main"},
      {"C:\\", root_},
      {"C:", root_},  // the current directory is outside the drive
  };
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.name), c.want) << c.name;

  int condition = 0;
  EXPECT_EQ(Resolve("C:\\..\\OTHER", &condition), "<fail>");
  EXPECT_EQ(condition, 3);
  // The first ".." goes from PCB back to the root, which is allowed, and the second would climb
  // above it. That gives condition 3. A letter without a mapping gives 15, and an empty or
  // overlong name gives 19.
  EXPECT_EQ(Resolve("C:\\PCB\\..\\..\\X", &condition), "<fail>");
  EXPECT_EQ(condition, 3);
  EXPECT_EQ(Resolve("Q:\\X", &condition), "<fail>");
  EXPECT_EQ(condition, 15);
  EXPECT_EQ(Resolve("", &condition), "<fail>");
  EXPECT_EQ(condition, 19);
  EXPECT_EQ(Resolve(std::string(5000, 'a'), &condition), "<fail>");
  EXPECT_EQ(condition, 19);
}

TEST_F(HostFsTest, ExactNamesResolveAsTheComponentWalkDoes) {
  // A name that exists exactly is looked up whole; one that needs a case
  // match, or holds "..", is walked component by component. Both give the
  // same path, links kept as named.
  ASSERT_EQ(symlink(dir_.Path("bbs/Pcb").c_str(), dir_.Path("bbs/Link").c_str()), 0);
  struct Case {
    const char* name;
    std::string want;
  } cases[] = {
      {"C:\\Link\\Main\\Msgs", root_ + "/Link/Main/Msgs"},
      {"C:\\LINK\\MAIN\\MSGS", root_ + "/Link/Main/Msgs"},
      {"C:\\Link\\Work\\..\\Main\\Msgs", root_ + "/Link/Main/Msgs"},
      {"C:\\Link\\Main\\Gone.Dat", root_ + "/Link/Main/Gone.Dat"},
  };
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.name), c.want) << c.name;
  EXPECT_EQ(Resolve(root_ + "/Pcb/Main/Msgs"), root_ + "/Pcb/Main/Msgs");
  EXPECT_EQ(Resolve(root_ + "/PCB/main/MSGS"), root_ + "/Pcb/Main/Msgs");
}

TEST_F(HostFsTest, RelativeNamesFollowTheCurrentDirectory) {
  // The current drive follows from the host directory: inside the directory mapped to C it is C,
  // and "C:MAIN" starts from here instead of from the root.
  ASSERT_EQ(chdir(dir_.Path("bbs/Pcb").c_str()), 0);
  EXPECT_EQ(CurrentDrive(), 'C');
  EXPECT_EQ(Resolve("MAIN\\MSGS"), root_ + "/Pcb/Main/Msgs");
  EXPECT_EQ(Resolve("C:MAIN"), root_ + "/Pcb/Main");
  EXPECT_EQ(Resolve("\\PCB\\WORK"), root_ + "/Pcb/Work");  // the current drive's root
  EXPECT_EQ(Resolve(".."), root_);
  int condition = 0;
  EXPECT_EQ(Resolve("..\\..", &condition), "<fail>");  // would leave drive C
  EXPECT_EQ(condition, 3);
  // A host path is not bound to the drive.
  EXPECT_EQ(Resolve(dir_.Path("other")), dir_.Path("other"));
  EXPECT_EQ(Resolve(dir_.Path("OTHER")), dir_.Path("other"));

  // This directory is under no mapped drive, so there is no current drive, and ".." may climb
  // freely.
  ASSERT_EQ(chdir(dir_.Path("other").c_str()), 0);
  EXPECT_EQ(CurrentDrive(), 0);
  EXPECT_EQ(Resolve("..\\BBS"), root_);
  EXPECT_EQ(Resolve("C:PCB"), root_ + "/Pcb");  // drive-relative from its root
}

TEST_F(HostFsTest, FaultsFireOnTheNthCall) {
  std::string path = dir_.Path("f");
  int fd = HostOpen(path, O_RDWR | O_CREAT);
  ASSERT_GE(fd, 0);
  // The count starts at this call: the first write passes, the second fails with ENOSPC, and the
  // third passes again.
  InjectFault(FaultOp::kWrite, 2, ENOSPC);
  EXPECT_EQ(HostWrite(fd, "ab", 2), 2);
  errno = 0;
  EXPECT_EQ(HostWrite(fd, "cd", 2), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(HostWrite(fd, "ef", 2), 2);  // once only

  // A persistent fault goes on failing after it first fires, until ClearFaults removes it.
  InjectFault(FaultOp::kWrite, 1, EIO, /*persistent=*/true);
  EXPECT_EQ(HostWrite(fd, "gh", 2), -1);
  EXPECT_EQ(HostWrite(fd, "ij", 2), -1);
  ClearFaults();
  EXPECT_EQ(HostWrite(fd, "kl", 2), 2);

  InjectFault(FaultOp::kCreate, 1, EACCES);
  // This open must not use up the fault, which waits for the next call with O_CREAT. That call
  // fails although the file exists already.
  int ro = HostOpen(path, O_RDONLY);  // an open without O_CREAT is not a create
  EXPECT_GE(ro, 0);
  close(ro);
  EXPECT_EQ(HostOpen(path, O_RDWR | O_CREAT), -1);
  InjectFault(FaultOp::kRead, 1, EIO);
  char buf[8];
  EXPECT_EQ(HostRead(fd, buf, sizeof buf), -1);
  InjectFault(FaultOp::kRename, 1, EXDEV);
  EXPECT_EQ(HostRename(path, path + "2"), -1);
  EXPECT_EQ(errno, EXDEV);
  InjectFault(FaultOp::kFsync, 1, EIO);
  EXPECT_EQ(HostFsync(fd), -1);
  EXPECT_EQ(HostFsync(fd), 0);
  close(fd);

  EXPECT_FALSE(DiskFreeOverride());
  SetDiskFreeOverride(10);
  EXPECT_EQ(DiskFreeOverride().value_or(-1), 10);
  // A negative value removes the override, while 10 was kept as a real amount.
  SetDiskFreeOverride(-1);
  EXPECT_FALSE(DiskFreeOverride());
}

}  // namespace
}  // namespace kv::platform
