#include "toolkit/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/hang_up.h"
#include "platform/host_fs.h"
#include "support/faulty_files.h"
#include "support/temp_dir.h"

namespace kv {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClearFaults();
    platform::ClearDriveMap();
    SetErrorNumber(0);
  }
  void TearDown() override {
    for (int h : open_) FileClose(h);
    platform::ResetHangUp();
    platform::ClearFaults();
    platform::ClearDriveMap();
  }
  // Opens and remembers the handle for closing.
  int Open(const std::string& name) {
    int h = FileOpen(name);
    if (h >= 0) open_.push_back(h);
    return h;
  }
  void Close(int h) {
    std::erase(open_, h);
    FileClose(h);
  }
  std::string P(std::string_view name) const { return dir_.Path(name); }

  test::TempDir dir_;
  std::vector<int> open_;
};

// Runs body in a child process and gives its exit status.
template <typename F>
int InChild(F body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ErrorTableTest, ConditionsTranslate) {
  struct Case {
    int condition, error;
  } cases[] = {{0, 0},    {1, 127}, {2, 53},  {3, 76},   {4, 78},   {5, 75},   {6, 52},  {7, 127},
               {14, 127}, {15, 77}, {16, 75}, {17, 74},  {18, 53},  {19, 64},  {20, 58}, {21, 61},
               {22, 67},  {23, 62}, {24, 80}, {25, 81},  {26, 82},  {27, 83},  {28, 84}, {29, 73},
               {30, 85},  {31, 86}, {32, 87}, {33, 127}, {34, 127}, {500, 127}};
  for (const Case& c : cases) EXPECT_EQ(ConditionToError(c.condition), c.error) << c.condition;
}

TEST_F(FilesTest, OpenFailuresAndHandles) {
  struct Case {
    std::string name;
    int error;
  } cases[] = {
      {P("NOFILE.DAT"), 53}, {P("NODIR/FILE.DAT"), 76}, {P("NODIR\\FILE.DAT"), 76}, {"", 64},
      {"Q:\\FILE.DAT", 77},  // unmapped drive
  };
  for (const Case& c : cases) {
    SetErrorNumber(99);
    EXPECT_EQ(FileOpen(c.name), -1) << c.name;
    EXPECT_TRUE(ErrorFlag());
    EXPECT_EQ(ErrorNumber(), c.error) << c.name;
  }
  dir_.MakeDir("SUB");
  EXPECT_EQ(FileOpen(P("SUB")), -1);
  EXPECT_EQ(ErrorNumber(), 75);

  dir_.Write("A.DAT", "hello");
  dir_.Write("B.DAT", "world");
  int a = Open(P("A.DAT"));
  EXPECT_FALSE(ErrorFlag());
  int b = Open(P("B.DAT"));
  EXPECT_GE(a, 5);
  EXPECT_GE(b, 5);
  EXPECT_NE(a, b);
  Close(a);
  EXPECT_FALSE(ErrorFlag());
  FileClose(a);  // closed already
  EXPECT_EQ(ErrorNumber(), 52);
  EXPECT_EQ(Open(P("A.DAT")), a);  // the lowest free number comes back
}

TEST_F(FilesTest, StandardHandlesAreNeverClosed) {
  FileClose(3);
  EXPECT_EQ(ErrorNumber(), 52);
  FileClose(0);
  EXPECT_EQ(ErrorNumber(), 52);
  FileSeek(0, 0);
  EXPECT_EQ(ErrorNumber(), 52);
  EXPECT_NE(fcntl(0, F_GETFD), -1);  // still open
  FileSeek(77, 0);
  EXPECT_EQ(ErrorNumber(), 52);
  std::string buf(4, ' ');
  FileReadString(-1, buf);
  EXPECT_EQ(ErrorNumber(), 52);
}

TEST_F(FilesTest, ReadsAndWrites) {
  dir_.Write("F.DAT", std::string(100, 'x'));
  int h = Open(P("F.DAT"));
  std::vector<uint8_t> record(548, 0);
  FileReadVar(h, record);
  EXPECT_EQ(ErrorNumber(), 62);
  EXPECT_EQ(record[99], 'x');
  EXPECT_EQ(record[100], 0);

  FileSeek(h, 10);
  std::string buf(5, '-');
  FileReadString(h, buf);
  EXPECT_FALSE(ErrorFlag());
  EXPECT_EQ(buf, "xxxxx");

  std::string empty;
  FileReadString(h, empty);
  EXPECT_EQ(ErrorNumber(), 83);
  FileWriteString(h, "");
  EXPECT_EQ(ErrorNumber(), 83);
  FileReadMemory(h, std::span<uint8_t>());
  EXPECT_EQ(ErrorNumber(), 83);

  FileSeek(h, 0);
  FileWriteString(h, "AB");
  const uint8_t bytes[] = {'C', 0, 'D'};
  FileWriteVar(h, bytes);
  EXPECT_FALSE(ErrorFlag());
  Close(h);
  EXPECT_EQ(dir_.Read("F.DAT").substr(0, 6), std::string("ABC\0Dx", 6));
}

TEST_F(FilesTest, ReadLine) {
  dir_.Write("L.TXT", "AB\r\nCD");
  int h = Open(P("L.TXT"));
  std::string buf(20, ' ');
  EXPECT_EQ(FileReadLine(h, buf), "AB");
  EXPECT_FALSE(ErrorFlag());
  EXPECT_EQ(FileReadLine(h, buf), "CD");
  EXPECT_FALSE(ErrorFlag());
  EXPECT_EQ(FileReadLine(h, buf), "");
  EXPECT_EQ(ErrorNumber(), 62);

  dir_.Write("M.TXT", std::string("\r\n12345\r\nEND\x1a", 13));
  int m = Open(P("M.TXT"));
  std::string five(5, ' ');
  EXPECT_EQ(FileReadLine(m, five), "");  // empty line, no error, moves on
  EXPECT_FALSE(ErrorFlag());
  EXPECT_EQ(FileReadLine(m, five), "12345");  // fills the buffer, no CR seen
  EXPECT_EQ(ErrorNumber(), 83);
  EXPECT_EQ(FileReadLine(m, five), "");  // the CR LF left behind
  EXPECT_FALSE(ErrorFlag());
  EXPECT_EQ(FileReadLine(m, five), "END");  // Ctrl-Z dropped
  EXPECT_FALSE(ErrorFlag());
  std::string none;
  EXPECT_EQ(FileReadLine(m, none), "");
  EXPECT_EQ(ErrorNumber(), 83);
}

TEST_F(FilesTest, AFileTheHostLetsUsOnlyReadOpensForReading) {
  dir_.Write("RO.BIN", "screens");
  platform::InjectFault(platform::FaultOp::kOpen, 1, EACCES);  // refuses read/write
  int h = Open(P("RO.BIN"));
  ASSERT_GE(h, 5);
  std::string buf(7, ' ');
  FileReadString(h, buf);
  EXPECT_FALSE(ErrorFlag());
  EXPECT_EQ(buf, "screens");
  FileWriteString(h, "x");
  EXPECT_EQ(ErrorNumber(), 75);
  EXPECT_EQ(dir_.Read("RO.BIN"), "screens");
}

TEST_F(FilesTest, CreateAndDelete) {
  dir_.Write("OLD.DAT", "content");
  FileCreate(P("OLD.DAT"));
  EXPECT_FALSE(ErrorFlag());
  EXPECT_TRUE(dir_.Exists("OLD.DAT"));
  EXPECT_EQ(dir_.Read("OLD.DAT"), "");
  FileCreate(P("NEW.DAT"));
  EXPECT_FALSE(ErrorFlag());
  EXPECT_TRUE(dir_.Exists("NEW.DAT"));

  dir_.Write("RO.DAT", "keep");
  chmod(P("RO.DAT").c_str(), 0444);
  FileCreate(P("RO.DAT"));
  EXPECT_EQ(ErrorNumber(), 87);
  EXPECT_EQ(dir_.Read("RO.DAT"), "keep");

  FileCreate(P("NODIR/X.DAT"));
  EXPECT_EQ(ErrorNumber(), 76);
  // Access denied on a name that does not exist: the directory is full.
  platform::InjectFault(platform::FaultOp::kCreate, 1, EACCES);
  FileCreate(P("FULL.DAT"));
  EXPECT_EQ(ErrorNumber(), 67);
  FileCreate("");
  EXPECT_EQ(ErrorNumber(), 64);

  FileDelete(P("NEW.DAT"));
  EXPECT_FALSE(ErrorFlag());
  EXPECT_FALSE(dir_.Exists("NEW.DAT"));
  FileDelete(P("NEW.DAT"));
  EXPECT_EQ(ErrorNumber(), 53);
  FileDelete(P("NODIR/NEW.DAT"));
  EXPECT_EQ(ErrorNumber(), 76);
}

TEST_F(FilesTest, CreateInADirectoryWithoutWriteAccessIsDenied) {
  dir_.MakeDir("RO");
  chmod(P("RO").c_str(), 0555);
  chmod(P("").c_str(), 0755);  // an ordinary user can reach RO
  // Root may write anywhere: the create runs as an ordinary user.
  const int status = InChild([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
    FileCreate(P("RO/NEW.DAT"));
    return ErrorNumber() == 75 ? 0 : 1;
  });
  chmod(P("RO").c_str(), 0755);
  EXPECT_EQ(status, 0) << "2: cannot drop root; 1: not 75 - Access Denied";
}

// A mode-0444 file is opened for reading and refuses writes, whoever runs
// the program: root gets the ordinary user's answer.
TEST_F(FilesTest, OpenOfAReadOnlyFileGivesTheSameAnswerToEveryUser) {
  dir_.Write("RO.DAT", "keep");
  chmod(P("RO.DAT").c_str(), 0444);
  chmod(P("").c_str(), 0755);  // an ordinary user can reach RO.DAT
  // The write's error number, or 100 + a step that went wrong.
  auto attempt = [&] {
    const int h = FileOpen(P("RO.DAT"));
    if (ErrorFlag()) return 101;
    std::string bytes(4, ' ');
    FileReadString(h, bytes);
    if (ErrorFlag() || bytes != "keep") return 102;
    FileSeek(h, 0);
    FileWriteString(h, "gone");
    const int error = ErrorNumber();
    FileClose(h);
    return error;
  };
  const int as_root = InChild(attempt);
  const int as_user = InChild([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 200;
    return attempt();
  });
  EXPECT_EQ(dir_.Read("RO.DAT"), "keep");
  EXPECT_GT(as_user, 0);
  EXPECT_LT(as_user, 100);
  EXPECT_EQ(as_root, as_user);
}

TEST_F(FilesTest, MakeDir) {
  MakeDir(P("D1"));
  EXPECT_FALSE(ErrorFlag());
  struct stat st;
  ASSERT_EQ(stat(P("D1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  MakeDir(P("D1"));  // exists: access denied
  EXPECT_EQ(ErrorNumber(), 75);
  MakeDir(P("NO/D2"));
  EXPECT_EQ(ErrorNumber(), 76);
}

TEST_F(FilesTest, DeviceFailuresTakeTheCriticalErrorNumbers) {
  dir_.Write("F.DAT", "abcdef");
  int h = Open(P("F.DAT"));
  std::string buf(3, ' ');
  platform::InjectFault(platform::FaultOp::kRead, 1, EIO);
  FileReadString(h, buf);
  EXPECT_EQ(ErrorNumber(), 57);
  platform::InjectFault(platform::FaultOp::kWrite, 1, EIO);
  FileWriteString(h, "x");
  EXPECT_EQ(ErrorNumber(), 25);
  platform::InjectFault(platform::FaultOp::kWrite, 1, ENOSPC);
  FileWriteString(h, "x");
  EXPECT_EQ(ErrorNumber(), 61);
  platform::InjectFault(platform::FaultOp::kCreate, 1, EROFS);
  FileCreate(P("G.DAT"));
  EXPECT_EQ(ErrorNumber(), 70);
  platform::InjectFault(platform::FaultOp::kOpen, 1, EIO);
  EXPECT_EQ(FileOpen(P("F.DAT")), -1);
  EXPECT_EQ(ErrorNumber(), 57);
  platform::InjectFault(platform::FaultOp::kOpen, 1, ENXIO);
  EXPECT_EQ(FileOpen(P("F.DAT")), -1);
  EXPECT_EQ(ErrorNumber(), 71);
  platform::InjectFault(platform::FaultOp::kOpen, 1, EMFILE);
  EXPECT_EQ(FileOpen(P("F.DAT")), -1);
  EXPECT_EQ(ErrorNumber(), 78);
  // A fault fires once: the next call works again.
  FileReadString(h, buf);
  EXPECT_FALSE(ErrorFlag());
}

TEST_F(FilesTest, CopyStagesAndErrors) {
  std::string data(1000, 'd');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
  dir_.Write("SRC.DAT", data);
  std::string small(64, ' ');
  int stage = 9;
  FileCopy(P("SRC.DAT"), P("DST.DAT"), small, stage);
  EXPECT_EQ(ErrorNumber(), 83);
  EXPECT_EQ(stage, 0);
  EXPECT_FALSE(dir_.Exists("DST.DAT"));

  std::string buffer(65, ' ');
  FileCopy(P("SRC.DAT"), P("DST.DAT"), buffer, stage);
  EXPECT_FALSE(ErrorFlag());
  EXPECT_EQ(stage, 2);
  EXPECT_EQ(dir_.Read("DST.DAT"), data);

  dir_.Write("EMPTY.DAT", "");
  FileCopy(P("EMPTY.DAT"), P("DST.DAT"), buffer, stage);  // replaces the earlier copy
  EXPECT_FALSE(ErrorFlag());
  EXPECT_EQ(dir_.Read("DST.DAT"), "");

  FileCopy(P("MISSING.DAT"), P("DST2.DAT"), buffer, stage);
  EXPECT_EQ(ErrorNumber(), 53);
  EXPECT_EQ(stage, 1);
  FileCopy("", P("DST2.DAT"), buffer, stage);
  EXPECT_EQ(ErrorNumber(), 64);
  EXPECT_EQ(stage, 1);
  FileCopy(P("SRC.DAT"), P("NODIR/DST2.DAT"), buffer, stage);
  EXPECT_EQ(ErrorNumber(), 76);
  EXPECT_EQ(stage, 2);

  dir_.Write("RO.DAT", "keep");
  chmod(P("RO.DAT").c_str(), 0444);
  FileCopy(P("SRC.DAT"), P("RO.DAT"), buffer, stage);
  EXPECT_EQ(ErrorNumber(), 87);
  EXPECT_EQ(stage, 2);
  EXPECT_EQ(dir_.Read("RO.DAT"), "keep");
}

TEST_F(FilesTest, CopyKeepsTheSourceTime) {
  dir_.Write("SRC.DAT", "stamp");
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, P("SRC.DAT").c_str(), times, 0), 0);
  std::string buffer(4096, ' ');
  int stage = 0;
  FileCopy(P("SRC.DAT"), P("DST.DAT"), buffer, stage);
  ASSERT_FALSE(ErrorFlag());
  struct stat st;
  ASSERT_EQ(stat(P("DST.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
}

TEST_F(FilesTest, CopyOntoAFullDiskRemovesThePartialTarget) {
  dir_.Write("SRC.DAT", std::string(500, 's'));
  std::string buffer(100, ' ');
  int stage = 0;
  platform::InjectFault(platform::FaultOp::kWrite, 3, ENOSPC);
  FileCopy(P("SRC.DAT"), P("DST.DAT"), buffer, stage);
  EXPECT_EQ(ErrorNumber(), 61);
  EXPECT_EQ(stage, 2);
  EXPECT_FALSE(dir_.Exists("DST.DAT"));
  EXPECT_EQ(dir_.Read("SRC.DAT"), std::string(500, 's'));
}

TEST_F(FilesTest, CopyRefusesItsOwnSource) {
  dir_.Write("SELF.DAT", "precious");
  platform::MapDrive('C', dir_.path());
  std::string buffer(100, ' ');
  int stage = 0;
  for (std::string target : {P("SELF.DAT"), P("self.dat"), std::string("C:\\SELF.DAT")}) {
    FileCopy(P("SELF.DAT"), target, buffer, stage);
    EXPECT_EQ(ErrorNumber(), 58) << target;
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(dir_.Read("SELF.DAT"), "precious");
  }
  EXPECT_TRUE(SameFile(P("SELF.DAT"), "c:\\self.dat"));
  EXPECT_FALSE(SameFile(P("SELF.DAT"), P("OTHER.DAT")));
}

TEST_F(FilesTest, ReplaceKeepsTheTargetWholeOnFailure) {
  dir_.Write("NEW.DAT", std::string(300, 'n'));
  dir_.Write("LIVE.DAT", "old contents");
  chmod(P("LIVE.DAT").c_str(), 0640);
  std::string buffer(100, ' ');
  int stage = 0;

  struct Fault {
    platform::FaultOp op;
    int nth;
    int error;
    int want;
  } faults[] = {
      {platform::FaultOp::kWrite, 2, ENOSPC, 61}, {platform::FaultOp::kFsync, 1, EIO, 25},
      {platform::FaultOp::kRename, 1, EXDEV, 74}, {platform::FaultOp::kCreate, 1, EACCES, 75},
      {platform::FaultOp::kRead, 2, EIO, 57},
  };
  for (const Fault& f : faults) {
    platform::InjectFault(f.op, f.nth, f.error);
    FileReplace(P("NEW.DAT"), P("LIVE.DAT"), buffer, stage);
    EXPECT_EQ(ErrorNumber(), f.want) << f.error;
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(dir_.Read("LIVE.DAT"), "old contents");
    platform::ClearFaults();
  }
  // No new file is left beside the target.
  int entries = 0;
  for (auto it = std::filesystem::directory_iterator(dir_.path());
       it != std::filesystem::directory_iterator(); ++it)
    ++entries;
  EXPECT_EQ(entries, 2);

  FileReplace(P("NEW.DAT"), P("LIVE.DAT"), buffer, stage);
  EXPECT_FALSE(ErrorFlag());
  EXPECT_EQ(dir_.Read("LIVE.DAT"), std::string(300, 'n'));
  struct stat st;
  ASSERT_EQ(stat(P("LIVE.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  FileReplace(P("NEW.DAT"), P("FRESH.DAT"), buffer, stage);
  EXPECT_FALSE(ErrorFlag());
  EXPECT_EQ(dir_.Read("FRESH.DAT"), std::string(300, 'n'));
}

// A file written beside its target takes the target's place only when
// put in place; discarded, or failing before the rename, it leaves the
// target whole and nothing beside it. A hang-up pending stops a replace
// (not the put in place of a file already written).
TEST_F(FilesTest, AFileWrittenBesideItsTargetTakesItsPlaceWhole) {
  auto entries = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) n += !e.is_directory();
    return n;
  };
  dir_.Write("LIVE.TXT", "old text");
  chmod(P("LIVE.TXT").c_str(), 0604);
  const std::string fresh = "new text\r\n";
  auto write_beside = [&] {
    const int h = FileCreateBeside(P("LIVE.TXT"));
    EXPECT_FALSE(ErrorFlag());
    FileWriteAt(h, 0, std::span(reinterpret_cast<const uint8_t*>(fresh.data()), fresh.size()));
    EXPECT_FALSE(ErrorFlag());
    EXPECT_EQ(dir_.Read("LIVE.TXT"), "old text");
    return h;
  };
  FileDiscard(write_beside());
  EXPECT_EQ(entries(), 1);
  for (platform::FaultOp op : {platform::FaultOp::kFsync, platform::FaultOp::kClose,
                               platform::FaultOp::kRename, platform::FaultOp::kChmod}) {
    const int h = write_beside();
    platform::InjectFault(op, 1, EIO);
    ReplaceNotes notes;
    FilePutInPlace(h, &notes);
    EXPECT_TRUE(ErrorFlag());
    EXPECT_FALSE(notes.renamed);
    platform::ClearFaults();
    EXPECT_EQ(dir_.Read("LIVE.TXT"), "old text");
    EXPECT_EQ(entries(), 1);
  }
  platform::RequestHangUpFromSignal(SIGTERM);
  ReplaceNotes notes;
  FilePutInPlace(write_beside(), &notes);
  EXPECT_FALSE(ErrorFlag());
  EXPECT_TRUE(notes.renamed);
  EXPECT_EQ(dir_.Read("LIVE.TXT"), fresh);
  struct stat st;
  ASSERT_EQ(stat(P("LIVE.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);

  dir_.Write("NEW.DAT", "replacement");
  std::string buffer(100, ' ');
  int stage = 0;
  FileReplace(P("NEW.DAT"), P("LIVE.TXT"), buffer, stage);
  EXPECT_EQ(ErrorNumber(), 127);
  EXPECT_EQ(dir_.Read("LIVE.TXT"), fresh);
  EXPECT_EQ(entries(), 2);
  platform::ResetHangUp();
  FilePutInPlace(5000, nullptr);
  EXPECT_EQ(ErrorNumber(), 52);
}

TEST_F(FilesTest, ReplaceThroughALinkReplacesTheLinkedFile) {
  dir_.Write("NEW.DAT", "new contents");
  dir_.MakeDir("REAL");
  dir_.Write("REAL/LIVE.DAT", "old contents");
  ASSERT_EQ(symlink("REAL/LIVE.DAT", P("LIVE.DAT").c_str()), 0);
  std::string buffer(100, ' ');
  int stage = 0;
  FileReplace(P("NEW.DAT"), P("LIVE.DAT"), buffer, stage);
  EXPECT_FALSE(ErrorFlag());
  struct stat st;
  ASSERT_EQ(lstat(P("LIVE.DAT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(dir_.Read("REAL/LIVE.DAT"), "new contents");
}

// A file written by the caller in place of a target: the target stays as
// it was until the commit, and an abandoned or failed one leaves nothing.
TEST_F(FilesTest, AReplacementWrittenPieceByPiece) {
  dir_.Write("LIVE.DAT", "old contents");
  ASSERT_EQ(chmod(P("LIVE.DAT").c_str(), 0640), 0);
  auto entries = [&] {
    int n = 0;
    for (auto it = std::filesystem::directory_iterator(dir_.path());
         it != std::filesystem::directory_iterator(); ++it)
      ++n;
    return n;
  };
  int h = FileCreateBeside(P("LIVE.DAT"));
  ASSERT_GE(h, 0);
  FileWriteString(h, "new ");
  FileWriteString(h, "contents");
  EXPECT_EQ(dir_.Read("LIVE.DAT"), "old contents");
  FileDiscard(h);
  EXPECT_FALSE(ErrorFlag());
  EXPECT_EQ(dir_.Read("LIVE.DAT"), "old contents");
  EXPECT_EQ(entries(), 1);

  h = FileCreateBeside(P("LIVE.DAT"));
  FileWriteString(h, "new contents");
  platform::InjectFault(platform::FaultOp::kFsync, 1, ENOSPC);
  FilePutInPlace(h, nullptr);
  EXPECT_EQ(ErrorNumber(), 61);
  EXPECT_EQ(dir_.Read("LIVE.DAT"), "old contents");
  EXPECT_EQ(entries(), 1);

  h = FileCreateBeside(P("LIVE.DAT"));
  FileWriteString(h, "new contents");
  FilePutInPlace(h, nullptr);
  EXPECT_FALSE(ErrorFlag());
  EXPECT_EQ(dir_.Read("LIVE.DAT"), "new contents");
  struct stat st;
  ASSERT_EQ(stat(P("LIVE.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  FilePutInPlace(h, nullptr);    // no longer a replacement's handle
  EXPECT_EQ(ErrorNumber(), 52);  // invalid handle
  EXPECT_EQ(FileCreateBeside(P("NO/SUCH/DIR.DAT")), -1);
  EXPECT_TRUE(ErrorFlag());

  // A device is opened as it is, and a commit of a standard stream
  // leaves it open.
  h = FileOpenForWriting("/dev/full");
  ASSERT_GE(h, 0);
  FileWriteString(h, "x");
  EXPECT_EQ(ErrorNumber(), 61);
  FileClose(h);
  EXPECT_EQ(FileOpenForWriting(P("MISSING.DAT")), -1);
  EXPECT_TRUE(ErrorFlag());
  FileCommit(2);
  EXPECT_FALSE(ErrorFlag());
  EXPECT_GE(fcntl(2, F_GETFD), 0);
}

// A file kept open goes into place under its lock and its handle is given;
// one meant for a name that was free, where another file has appeared
// meanwhile, is not renamed over it (86) and leaves nothing.
TEST_F(FilesTest, AFileKeptOpenIsPutInPlaceUnderItsLock) {
  int h = FileCreateBeside(P("NEW.DAT"));
  ASSERT_GE(h, 0);
  FileWriteString(h, "new contents");
  ReplaceNotes notes;
  notes.keep_open = true;
  FilePutInPlace(h, &notes);
  EXPECT_FALSE(ErrorFlag());
  EXPECT_TRUE(notes.renamed);
  ASSERT_GE(notes.handle, 0);
  EXPECT_EQ(dir_.Read("NEW.DAT"), "new contents");
  EXPECT_TRUE(FileHeldHere(P("NEW.DAT")));
  FileClose(notes.handle);
  EXPECT_FALSE(ErrorFlag());
  EXPECT_FALSE(FileHeldHere(P("NEW.DAT")));

  h = FileCreateBeside(P("OTHER.DAT"));
  ASSERT_GE(h, 0);
  FileWriteString(h, "ours");
  dir_.Write("OTHER.DAT", "another run's");
  notes = ReplaceNotes{};
  notes.keep_open = true;
  FilePutInPlace(h, &notes);
  EXPECT_EQ(ErrorNumber(), 86);
  EXPECT_FALSE(notes.renamed);
  EXPECT_EQ(notes.handle, -1);
  EXPECT_EQ(dir_.Read("OTHER.DAT"), "another run's");
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // NEW.DAT and OTHER.DAT
}

TEST_F(FilesTest, AnOpenFileIsNotSharedWithAnotherProcess) {
  dir_.Write("WORK.TMP", "editing");
  dir_.Write("SRC.DAT", "other");
  int h = Open(P("WORK.TMP"));
  ASSERT_GE(h, 5);
  std::string work = P("WORK.TMP");
  std::string src = P("SRC.DAT");
  EXPECT_EQ(InChild([&] {
              int other = FileOpen(work);
              return other == -1 ? ErrorNumber() : 0;
            }),
            86);
  EXPECT_EQ(InChild([&] {
              std::string buffer(100, ' ');
              int stage = 0;
              FileCopy(src, work, buffer, stage);
              return ErrorNumber();
            }),
            86);
  EXPECT_EQ(InChild([&] {
              std::string buffer(100, ' ');
              int stage = 0;
              FileReplace(src, work, buffer, stage);
              return ErrorNumber();
            }),
            86);
  EXPECT_EQ(InChild([&] {
              FileCreate(work);
              return ErrorNumber();
            }),
            86);
  EXPECT_EQ(dir_.Read("WORK.TMP"), "editing");

  // The same process may open a file twice; the lock stays while either
  // open lives.
  int again = Open(P("WORK.TMP"));
  EXPECT_GE(again, 5);
  Close(h);
  EXPECT_EQ(InChild([&] { return FileOpen(work) == -1 ? ErrorNumber() : 0; }), 86);
  Close(again);
  EXPECT_EQ(InChild([&] { return FileOpen(work) == -1 ? ErrorNumber() : 0; }), 0);
}

TEST_F(FilesTest, ReadersShareAFileThatNoOneWrites) {
  // Two runs read the same companion files at once.
  dir_.Write("KEDRAVON.FRM", "form");
  std::string form = P("KEDRAVON.FRM");
  int reader = FileOpenForReading(form);
  ASSERT_GE(reader, 5);
  EXPECT_EQ(InChild([&] {
              int other = FileOpenForReading(form);
              return other == -1 ? ErrorNumber() : 0;
            }),
            0);
  // A writer still keeps readers out, and a reader keeps a writer out.
  EXPECT_EQ(InChild([&] { return FileOpen(form) == -1 ? ErrorNumber() : 0; }), 86);
  Close(reader);
  int writer = Open(form);
  ASSERT_GE(writer, 5);
  EXPECT_EQ(InChild([&] { return FileOpenForReading(form) == -1 ? ErrorNumber() : 0; }), 86);
  Close(writer);
}

TEST_F(FilesTest, SearchesMatchPatternsAndCase) {
  dir_.Write("Pcb/Main/MSGS", "12345");
  dir_.Write("Pcb/Main/Intro.txt", "");
  dir_.MakeDir("Pcb/Sub1");
  dir_.MakeDir("Pcb/Sub2");
  dir_.MakeDir("Pcb/.hidden");
  platform::MapDrive('C', dir_.path());

  struct Case {
    const char* name;
    bool exists;
    int error;
  } exists[] = {
      {"C:\\PCB\\MAIN\\MSGS", true, 0},
      {"c:\\pcb\\main\\msgs", true, 0},
      {"C:\\PCB\\MAIN\\M*", true, 0},
      {"C:\\PCB\\MAIN\\*.TXT", true, 0},
      {"C:\\PCB\\MAIN\\*.*", true, 0},
      {"C:\\PCB\\MAIN\\MSG?", true, 0},
      {"C:\\PCB\\MAIN\\NONE", false, 0},
      {"C:\\PCB\\MAIN\\X*", false, 0},
      {"C:\\PCB\\MAIN", false, 0},
      {"C:\\PCB\\NODIR\\MSGS", false, 76},
      {"C:\\PCB\\NODIR\\*.*", false, 76},
      {"", false, 64},
      {"Q:\\MSGS", false, 77},
  };
  for (const Case& c : exists) {
    SetErrorNumber(5);
    EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
    EXPECT_EQ(ErrorNumber(), c.error) << c.name;
  }

  EXPECT_EQ(FileSizeOf("C:\\PCB\\MAIN\\MSGS"), 5);
  EXPECT_EQ(FileSizeOf("C:\\PCB\\MAIN\\MS*"), 5);
  EXPECT_EQ(FileSizeOf("C:\\PCB\\MAIN\\NONE"), -1);
  EXPECT_EQ(ErrorNumber(), 53);
  EXPECT_EQ(FileSizeOf("C:\\PCB\\NODIR\\NONE"), -1);
  EXPECT_EQ(ErrorNumber(), 76);

  struct Count {
    const char* pattern;
    int count;
    int error;
  } counts[] = {
      {"C:\\PCB\\SUB1", 1, 0},       {"C:\\PCB\\*", 3, 0},  // Main, Sub1, Sub2
      {"C:\\PCB\\SUB?", 2, 0},       {"C:\\PCB\\NOPE", 0, 0},   {"C:\\PCB\\MAIN\\*.*", 0, 0},
      {"C:\\PCB\\MAIN\\MSGS", 0, 0}, {"C:\\NOPE\\NOPE", 0, 76}, {"C:\\PCB\\.HIDDEN", 0, 0},
  };
  for (const Count& c : counts) {
    EXPECT_EQ(DirCount(c.pattern), c.count) << c.pattern;
    EXPECT_EQ(ErrorNumber(), c.error) << c.pattern;
  }
}

TEST_F(FilesTest, DrivesAndSystem) {
  platform::MapDrive('C', dir_.path());
  platform::MapDrive('D', dir_.Path("GONE"));
  EXPECT_TRUE(DriveValid("C"));
  EXPECT_TRUE(DriveValid("c:"));
  EXPECT_FALSE(DriveValid("D"));  // mapped, but the directory is missing
  EXPECT_FALSE(DriveValid("Q"));
  EXPECT_FALSE(DriveValid(""));
  EXPECT_FALSE(ErrorFlag());

  EXPECT_EQ(DiskFree("q"), 0);
  EXPECT_EQ(ErrorNumber(), 77);
  EXPECT_GT(DiskFree(""), 0);
  EXPECT_FALSE(ErrorFlag());
  EXPECT_GT(DiskFree("c"), 0);
  platform::SetDiskFreeOverride(int64_t(1) << 40);
  EXPECT_EQ(DiskFree("C"), 2147483647);
  platform::SetDiskFreeOverride(1234);
  EXPECT_EQ(DiskFree(""), 1234);

  SetErrorNumber(7);
  EXPECT_EQ(DosVersion(), 500);
  EXPECT_FALSE(ErrorFlag());

  std::string self = ProgramPath();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self[0], '/');
  EXPECT_EQ(access(self.c_str(), X_OK), 0);
}

TEST(ValidFileNameTest, Cases) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"C:\\DATA\\FILE.TXT", true},
      {"C:", false},
      {"C:\\DATA\\", false},
      {"A:B:C", false},
      {"..\\X", false},
      {"\\.X", false},
      {"FILE.TX.T", false},
      {"DIR.EXT\\FILE.EXT", true},
      {"MY FILE", false},
      {"1:X", false},
      {"", false},
      {"C:.X", false},
      {"C:\\\\X", false},
      {"FILE\x82.TXT", true},
      {"\\PCB\\MSGS", true},
      {"LONGNAMEWITHOUTLIMIT.EXTENSIONTOO", true},
      {"A\"B", false},
      {"A/B", false},
      {"A[B", false},
      {"A]B", false},
      {"A*B", false},
      {"A?B", false},
      {"A|B", false},
      {"A<B", false},
      {"A>B", false},
      {"A+B", false},
      {"A=B", false},
      {"A;B", false},
      {"A,B", false},
      {"A\tB", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidFileName(c.name), c.valid) << c.name;
  EXPECT_TRUE(ValidFileName(std::string(64, 'A')));
  EXPECT_FALSE(ValidFileName(std::string(65, 'A')));
  SetErrorNumber(42);
  ValidFileName("C:");
  EXPECT_EQ(ErrorNumber(), 42);  // leaves the error number alone
}

// A stream named as a file (a pipe here) is read to its end into a file of
// the run's own that has no name, read back from its start and at any
// position; so too where the scratch directory cannot make a file without
// a name. A kill while it is read leaves nothing behind.
TEST_F(FilesTest, AStreamIsReadToItsEndIntoAScratchFileWithoutAName) {
  dir_.MakeDir("tmp");
  const std::string tmp = P("tmp");
  setenv("TMPDIR", tmp.c_str(), 1);
  std::string bytes(200 << 10, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 251);
  const auto empty = [&] { return std::filesystem::is_empty(tmp); };
  // A pipe whose writer writes the bytes and, unless kept, closes it.
  const auto piped = [&](int ends[2]) {
    EXPECT_EQ(pipe(ends), 0);
    return "/dev/fd/" + std::to_string(ends[0]);
  };
  for (const bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "a file without a name" : "a file removed once made");
    test::FaultyFiles files;
    if (!nameless) files.open_error[tmp] = EOPNOTSUPP;
    int ends[2];
    const std::string name = piped(ends);
    const pid_t writer = fork();
    if (writer == 0) {
      close(ends[0]);
      _exit(write(ends[1], bytes.data(), bytes.size()) == ssize_t(bytes.size()) ? 0 : 1);
    }
    close(ends[1]);
    InputNotes notes;
    const int h = FileOpenInput(name, notes);
    close(ends[0]);
    waitpid(writer, nullptr, 0);
    ASSERT_GE(h, 0) << ErrorNumber();
    EXPECT_TRUE(notes.stream);
    EXPECT_EQ(notes.size, int32_t(bytes.size()));
    EXPECT_TRUE(empty());
    std::string whole(bytes.size(), '\0');
    FileReadString(h, whole);
    EXPECT_EQ(ErrorNumber(), 0);
    EXPECT_TRUE(whole == bytes);
    std::string part(1000, '\0');
    FileReadAt(h, 150000, std::span<uint8_t>(reinterpret_cast<uint8_t*>(part.data()), 1000));
    EXPECT_EQ(part, bytes.substr(150000, 1000));
    FileClose(h);
    EXPECT_TRUE(empty());

    // Killed while it reads: the writer's last bytes go in only once the
    // reader has taken the first ones, which it has copied then.
    const std::string kept = piped(ends);
    const pid_t reader = fork();
    if (reader == 0) {
      close(ends[1]);
      InputNotes n;
      FileOpenInput(kept, n);
      _exit(0);
    }
    close(ends[0]);
    ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    kill(reader, SIGKILL);
    waitpid(reader, nullptr, 0);
    close(ends[1]);
    EXPECT_TRUE(empty());
  }
  unsetenv("TMPDIR");

  // A file is itself, with its size.
  dir_.Write("plain", "twelve bytes");
  InputNotes notes;
  const int h = FileOpenInput(P("plain"), notes);
  ASSERT_GE(h, 0);
  EXPECT_FALSE(notes.stream);
  EXPECT_EQ(notes.size, 12);
  FileClose(h);
}

// A socket the run was given as a descriptor (standard input of a command
// run over a network connection), named as /dev/fd/N or /dev/stdin, is a
// stream as a pipe is: read to its end, the descriptor left open.
TEST_F(FilesTest, ASocketGivenAsADescriptorIsReadAsAStream) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const std::string bytes(100000, 'x');
  const pid_t writer = fork();
  if (writer == 0) {
    close(ends[1]);
    const bool whole = write(ends[0], bytes.data(), bytes.size()) == ssize_t(bytes.size());
    shutdown(ends[0], SHUT_WR);  // the read meets its end; the way back stays open
    _exit(whole ? 0 : 1);
  }
  InputNotes notes;
  const int h = FileOpenInput("/dev/fd/" + std::to_string(ends[1]), notes);
  waitpid(writer, nullptr, 0);
  ASSERT_GE(h, 0) << ErrorNumber();
  EXPECT_TRUE(notes.stream);
  EXPECT_EQ(notes.size, int32_t(bytes.size()));
  std::string got(bytes.size(), '\0');
  FileReadString(h, got);
  EXPECT_TRUE(got == bytes);
  FileClose(h);
  EXPECT_NE(fcntl(ends[1], F_GETFD), -1);
  // So is one named as an output: written through, the descriptor kept.
  const int out = FileOpenForWriting("/dev/fd/" + std::to_string(ends[1]));
  ASSERT_GE(out, 0) << ErrorNumber();
  FileWriteString(out, "written");
  EXPECT_EQ(ErrorNumber(), 0);
  FileClose(out);
  EXPECT_NE(fcntl(ends[1], F_GETFD), -1);
  close(ends[1]);
  char back[16] = {};
  EXPECT_EQ(read(ends[0], back, sizeof back), 7);
  EXPECT_STREQ(back, "written");
  close(ends[0]);
}

// A terminal ends its input at the first end-of-file character (Ctrl-D):
// what is typed after it is not the input's, and no second one is waited
// for.
TEST_F(FilesTest, ATerminalInputEndsAtItsFirstEndOfFile) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  const int held = open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  termios t;
  ASSERT_EQ(tcgetattr(held, &t), 0);
  t.c_lflag = (t.c_lflag | ICANON) & ~tcflag_t(ECHO);
  ASSERT_EQ(tcsetattr(held, TCSANOW, &t), 0);
  // Typed: a line and Ctrl-D, then a line more and Ctrl-D twice.
  const std::string typed = "{}\n\x04more\n\x04\x04";
  ASSERT_EQ(write(master, typed.data(), typed.size()), ssize_t(typed.size()));
  InputNotes notes;
  const int h = FileOpenInput(slave, notes);
  ASSERT_GE(h, 0) << ErrorNumber();
  EXPECT_TRUE(notes.stream);
  std::string got(size_t(notes.size), '\0');
  if (!got.empty()) FileReadString(h, got);
  EXPECT_EQ(got, "{}\n");
  FileClose(h);
  // Nor does a run without a terminal of its own take on the one it reads
  // as its controlling terminal (whose hang-up would end it).
  ASSERT_EQ(write(master, "{}\n\x04", 4), 4);
  const pid_t reader = fork();
  if (reader == 0) {
    setsid();
    InputNotes n;
    const int input = FileOpenInput(slave, n);
    _exit(input >= 0 && open("/dev/tty", O_RDONLY) < 0 ? 0 : 1);
  }
  int status = -1;
  waitpid(reader, &status, 0);
  EXPECT_EQ(status, 0);
  close(held);
  close(master);
}

// A FIFO that no program has open for writing is never waited for: an
// open for reading, a probe of its locks, a copy from it and an input are
// had at once.
TEST_F(FilesTest, AFifoWithoutAWriterIsNotWaitedFor) {
  const std::string fifo = P("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int h = FileOpenForReading(fifo);
  ASSERT_GE(h, 0) << ErrorNumber();
  FileClose(h);
  ProbeLocks(fifo);
  TakeLockRefusal();
  std::string buffer(4096, '\0');
  int stage = 0;
  FileCopy(fifo, P("copy"), buffer, stage);
  EXPECT_EQ(ErrorNumber(), 0);
  EXPECT_EQ(dir_.Read("copy"), "");
  InputNotes notes;
  EXPECT_EQ(FileOpenInput(fifo, notes), -1);
  EXPECT_TRUE(notes.no_writer);
  EXPECT_EQ(ErrorNumber(), 62);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

}  // namespace
}  // namespace kv
