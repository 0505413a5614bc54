// The commands' output: never over a conference file or its companions,
// every write, flush and close checked, an -o file put in place whole.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "commands/command_fixture.h"
#include "platform/host_fs.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

// Runs the commands against files in a scratch directory and checks three things after each run:
// the exit status, the exact words in err_ and the bytes left on disk. Run is used where the
// output is to be compared, since it leaves the text in out_; RunOnStdout swaps descriptor 1 for a
// real file, device or pipe, so the real write path and its failures are met. Refused and failed
// runs are expected to give status 2 and leave the old bytes alone. Faults, the mount and
// descriptor 1 outlive a single call, so the helpers and TearDown put them back.
class OutputTest : public CommandTest {
 protected:
  // Clears a fault even when a test ended before its own ClearFaults, so that it meets neither the
  // cleanup nor the next test. The unmount comes before the base TearDown because a directory with
  // a file system mounted on it cannot be removed.
  void TearDown() override {
    platform::ClearFaults();
    // MNT_DETACH takes the mount out of the tree at once, even if a descriptor in it is still
    // open; a plain unmount would fail as busy.
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    CommandTest::TearDown();
  }

  // The command with its standard output on fd (the test's own is put
  // back afterwards).
  int RunOnStdout(int fd, std::vector<std::string> args,
                  const std::string& form = KV_BUILD_DIR "/KEDRAVON.FRM") {
    // Cleared here because this path does not go through Run; otherwise err_ would still hold the
    // last run's message. out_ stays empty afterwards, as the command is given no string for its
    // output.
    out_.clear();
    err_.clear();
    return OnStdout(fd, [&] {
      // The null first member sends the output to descriptor 1; a string there collects it
      // instead, as the WriteStandardOutput test at the end shows for both.
      return commands::RunCommand(args, commands::Output{nullptr, &err_}, form);
    });
  }
  // run() with standard output on fd.
  static int OnStdout(int fd, const std::function<int()>& run) {
    // Text the test has already buffered must leave before descriptor 1 changes, or it would land
    // in fd and be taken for the command's output.
    std::fflush(stdout);
    const int saved = dup(1);
    dup2(fd, 1);
    const int status = run();
    // Nothing is flushed before the switch back, so text the command left in stdio's buffer would
    // not reach fd. The command has to flush for itself to see an error such as a full disk.
    dup2(saved, 1);
    close(saved);
    return status;
  }
  // The flags act before the command starts: O_TRUNC empties the file at the open, as a shell's >
  // does. Tests that expect the old bytes to survive therefore pass O_WRONLY alone or with
  // O_APPEND. The mode 0644 counts only with O_CREAT.
  int RunOnStdout(const std::string& path, int flags, std::vector<std::string> args,
                  const std::string& form = KV_BUILD_DIR "/KEDRAVON.FRM") {
    const int fd = open(path.c_str(), flags, 0644);
    EXPECT_GE(fd, 0) << path;
    const int status = RunOnStdout(fd, std::move(args), form);
    close(fd);
    return status;
  }

  // A small tmpfs at dir/name holding board.json (old), then filled up;
  // false where this system lets no test mount one.
  bool FullFileSystem(const std::string& name, std::string_view old) {
    const std::string at = dir_.Path(name);
    dir_.MakeDir(name);
    // Mounting needs privileges the test may lack. On failure mounted_ stays empty, so TearDown
    // unmounts nothing.
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
    mounted_ = at;
    // Written before the filler, while there is still room for it.
    dir_.Write(name + "/board.json", old);
    const int fd = open((at + "/FILLER").c_str(), O_WRONLY | O_CREAT, 0644);
    // The loop ends when write returns -1 for lack of space. With 4 KiB pages, 64k is 16 pages:
    // board.json takes one and the filler the other 15, which is 120 blocks of 512. As 512 divides
    // the page evenly, no slack is left, and the first byte of another file needs a page that is
    // not there.
    const std::string block(512, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
    return true;
  }

  // Each command in a form that writes to standard output, on a board of
  // 40 conferences, another of 2 and an export of one of 3.
  std::vector<std::vector<std::string>> CommandsWithOutput() {
    WriteSample(40);
    dir_.Write("OTHER.@@@", sample::MakeConferenceFile({2, 0}));
    dir_.Write("THREE.@@@", sample::MakeConferenceFile({3, 0}));
    EXPECT_EQ(Run({"export", dir_.Path("THREE.@@@")}), 0);
    // out_ still holds the export of THREE.@@@ here; it has to be saved before another run
    // replaces it.
    dir_.Write("in.json", out_);
    // Paths are complete, so a caller may run the list later and in any order. Each row has at
    // least two words, which lets callers print args[1].
    return {
        {"export", Conf()},
        {"export", "--format", "csv", Conf()},
        {"export", "--format", "text", Conf()},
        {"check", Conf()},
        {"check", "--json", Conf()},
        {"diff", dir_.Path("OTHER.@@@"), Conf()},
        {"diff", "--json", dir_.Path("OTHER.@@@"), Conf()},
        {"import", "--dry-run", dir_.Path("in.json"), dir_.Path("OTHER.@@@")},
        {"export", "--help"},
    };
  }

  // Names in the test directory other than the given ones.
  std::vector<std::string> Others(std::initializer_list<std::string> known) {
    // Finds a leftover whatever its name, so tests need not know how a temporary file is called.
    // The order is the directory's own; callers compare with an empty list, where it does not
    // matter.
    std::vector<std::string> rest;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      const std::string n = e.path().filename().string();
      if (std::find(known.begin(), known.end(), n) == known.end()) rest.push_back(n);
    }
    return rest;
  }

  // Path of the tmpfs to unmount, empty while there is none. It holds one path, so a test may
  // mount only one.
  std::string mounted_;
};

TEST_F(OutputTest, AnOutputThatIsAConferenceFileOrItsCompanionIsRefused) {
  WriteSample(3);
  const std::string board = dir_.Read("CNAMES.@@@");
  // The same bytes as the board, so this file also begins as a conference file. The expected "the
  // work file of" shows that its name is judged ahead of its contents.
  dir_.Write("CNAMES.TMP", board);
  dir_.Write(".CNAMES.TMP.stamp", "stamp");
  // Lower case beside an upper-case board: companions are recognised whatever the case of their
  // letters.
  dir_.Write("cnames.t07", "kept copy");
  dir_.Write("CNAMES.B12", "saved version");
  ASSERT_EQ(symlink(Conf().c_str(), dir_.Path("LINK").c_str()), 0);
  // A hard link has neither the board's name nor a link to follow. The refusal must still call it
  // the conference file at Conf(), so it is known as the same file and not just by how it begins.
  ASSERT_EQ(link(Conf().c_str(), dir_.Path("HARD").c_str()), 0);
  struct Case {
    std::string output, as;
  };
  const Case cases[] = {
      {"CNAMES.@@@", "the conference file " + Conf()},
      {"LINK", "the conference file " + Conf()},
      {"HARD", "the conference file " + Conf()},
      {"CNAMES.TMP", "the work file of " + Conf()},
      {".CNAMES.TMP.stamp", "the stamp of the work file of " + Conf()},
      {"cnames.t07", "a kept copy of " + Conf()},
      {"CNAMES.B12", "a saved version of " + Conf()},
  };
  for (const Case& c : cases) {
    for (const char* format : {"json", "text"}) {
      EXPECT_EQ(Run({"export", "--format", format, "-o", dir_.Path(c.output), Conf()}), 2);
      EXPECT_EQ(err_,
                "kedravon: " + dir_.Path(c.output) + ": is " + c.as + "; it is not written over\n");
    }
    // Standard output onto it, appended or not.
    for (int flags : {O_WRONLY | O_APPEND, O_WRONLY}) {
      // Neither set of flags truncates, so the bytes are still whole when the command starts.
      // Without O_APPEND a write would begin at offset 0, over the start of the file.
      EXPECT_EQ(RunOnStdout(dir_.Path(c.output), flags, {"export", Conf()}), 2) << c.output;
      EXPECT_EQ(err_, "kedravon: standard output: is " + c.as + "; it is not written over\n");
    }
  }
  // Names a run would make, not there yet, are refused too.
  for (const char* name : {"cnames.tmp", "CNAMES.T42", "CNAMES.B01", ".CNAMES.TMP.stamp"}) {
    // The two files made above have to go, or the names would not be "not there yet" and the
    // Exists check below would fail. On later passes the unlink finds nothing, which does no harm.
    unlink(dir_.Path("CNAMES.TMP").c_str());
    unlink(dir_.Path(".CNAMES.TMP.stamp").c_str());
    EXPECT_EQ(Run({"export", "-o", dir_.Path(name), Conf()}), 2) << name;
    EXPECT_NE(err_.find("; it is not written over"), std::string::npos) << err_;
    EXPECT_FALSE(dir_.Exists(name));
  }
  dir_.Write("CNAMES.TMP", board);
  EXPECT_EQ(dir_.Read("CNAMES.@@@"), board);
  EXPECT_EQ(dir_.Read("CNAMES.TMP"), board);
  EXPECT_EQ(dir_.Read("cnames.t07"), "kept copy");
  EXPECT_EQ(dir_.Read("CNAMES.B12"), "saved version");

  // Every command guards its own files, the import its import file too.
  dir_.Write("OTHER.@@@", board);
  dir_.Write("in.json", "{}");
  const std::vector<std::string> commands[] = {
      {"check", Conf()},
      {"diff", dir_.Path("OTHER.@@@"), Conf()},
      {"import", "--dry-run", dir_.Path("in.json"), Conf()},
      {"import", dir_.Path("in.json"), Conf()},
  };
  for (const auto& args : commands) {
    EXPECT_EQ(RunOnStdout(Conf(), O_WRONLY | O_APPEND, args), 2) << args[0];
    // The import without --dry-run is in this list too: it is refused before it changes the board,
    // as the comparison with the old bytes below confirms.
    EXPECT_NE(err_.find(": is the conference file " + Conf()), std::string::npos) << err_;
  }
  EXPECT_EQ(RunOnStdout(dir_.Path("in.json"), O_WRONLY | O_APPEND,
                        {"import", "--dry-run", dir_.Path("in.json"), Conf()}),
            2);
  EXPECT_EQ(err_, "kedravon: standard output: is the input " + dir_.Path("in.json") +
                      "; it is not written over\n");
  EXPECT_EQ(dir_.Read("CNAMES.@@@"), board);
  EXPECT_EQ(dir_.Read("in.json"), "{}");
}

TEST_F(OutputTest, AConferenceFileNamedThroughALinkGuardsTheFilesBesideTheFileItNames) {
  dir_.Write("PCB/CNAMES.@@@", sample::MakeConferenceFile({3, 0}));
  const std::string board = dir_.Read("PCB/CNAMES.@@@");
  // The messages give the output as it was typed but the guarded file by its resolved path.
  // canonical also resolves any link in the scratch directory's own path.
  const std::string real = fs::canonical(dir_.Path("PCB/CNAMES.@@@")).string();
  const std::string link = dir_.Path("LINK.@@@");
  ASSERT_EQ(symlink(dir_.Path("PCB/CNAMES.@@@").c_str(), link.c_str()), 0);
  dir_.Write("PCB/CNAMES.T01", "kept copy");
  dir_.Write("PCB/CNAMES.B03", "saved version");
  struct Case {
    std::string output, as;
  };
  const Case cases[] = {
      {"PCB/CNAMES.T01", "a kept copy of " + real},
      {"PCB/CNAMES.B03", "a saved version of " + real},
      {"PCB/CNAMES.TMP", "the work file of " + real},  // not there yet
      {"PCB/cnames.b07", "a saved version of " + real},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run({"export", "-o", dir_.Path(c.output), link}), 2) << c.output;
    EXPECT_EQ(err_,
              "kedravon: " + dir_.Path(c.output) + ": is " + c.as + "; it is not written over\n");
    // The guard is against writing only: reading through the link still works, and a board
    // compared with itself gives 0.
    EXPECT_EQ(Run({"diff", "--json", link, link}), 0);
  }
  // Made only now, since the loop needed the name to be absent, while opening it as standard
  // output without O_CREAT needs it to exist.
  dir_.Write("PCB/CNAMES.TMP", board);
  EXPECT_EQ(RunOnStdout(dir_.Path("PCB/CNAMES.TMP"), O_WRONLY | O_APPEND, {"check", link}), 2);
  EXPECT_EQ(err_, "kedravon: standard output: is the work file of " + real +
                      "; it is not written over\n");
  EXPECT_EQ(dir_.Read("PCB/CNAMES.T01"), "kept copy");
  EXPECT_EQ(dir_.Read("PCB/CNAMES.B03"), "saved version");
  EXPECT_EQ(dir_.Read("PCB/CNAMES.TMP"), board);
  EXPECT_FALSE(dir_.Exists("PCB/cnames.b07"));
}

TEST_F(OutputTest, AnotherBoardsConferenceFileIsNotWrittenOver) {
  // export -o CNAMES.@@@ BACKUP/CNAMES.@@@, typed in the live board's
  // directory; a header-only file is a conference file too.
  WriteSample(2);
  dir_.Write("LIVE/CNAMES.@@@", sample::MakeConferenceFile({3, 0}));
  dir_.Write("EMPTY.@@@", std::string("\x24\x02", 2));
  // Neither file is the board named in the command or one of its companions. How the file begins
  // is the only ground for refusal, so the message names no board.
  for (const char* name : {"LIVE/CNAMES.@@@", "EMPTY.@@@"}) {
    const std::string before = dir_.Read(name);
    const std::string said = ": is a conference file (it begins as one); it is not written over\n";
    EXPECT_EQ(Run({"export", "-o", dir_.Path(name), Conf()}), 2) << name;
    EXPECT_EQ(err_, "kedravon: " + dir_.Path(name) + said);
    EXPECT_EQ(RunOnStdout(dir_.Path(name), O_WRONLY | O_APPEND, {"check", Conf()}), 2) << name;
    EXPECT_EQ(err_, "kedravon: standard output" + said);
    EXPECT_EQ(dir_.Read(name), before);
  }
}

TEST_F(OutputTest, TheFormDefinitionReadIsAnInputNotWrittenOver) {
  WriteSample(3);
  const std::string form = dir_.Path("KEDRAVON.FRM");
  // A copy, so that a failing test would damage this one and not the build's form, which other
  // tests read.
  std::filesystem::copy_file(KV_BUILD_DIR "/KEDRAVON.FRM", form);
  const std::string before = dir_.Read("KEDRAVON.FRM");
  dir_.Write("in.json", "{}");
  // The first run has the form as both its -o file and its standard output, so the message may
  // start with either; the check below looks only for the part they share. The second shows that
  // an import guards the form as well.
  const std::vector<std::string> runs[] = {
      {"export", "--format", "text", "-o", form, Conf()},
      {"import", "--dry-run", dir_.Path("in.json"), Conf()},
  };
  for (const auto& args : runs) {
    EXPECT_EQ(RunOnStdout(form, O_WRONLY | O_APPEND, args, form), 2) << args[0];
    EXPECT_NE(err_.find(": is the input " + form + "; it is not written over"), std::string::npos)
        << err_;
    EXPECT_EQ(dir_.Read("KEDRAVON.FRM"), before);
  }
}

TEST_F(OutputTest, TheTextFormMayBeRebuiltFromItsOwnConferenceFile) {
  WriteSample(3);
  // The board's name without its extension is not one of the companions, so it may be written
  // although it stands beside CNAMES.@@@.
  dir_.Write("CNAMES", "old");
  EXPECT_EQ(
      RunOnStdout(dir_.Path("CNAMES"), O_WRONLY | O_TRUNC, {"export", "--format", "text", Conf()}),
      0)
      << err_;
  EXPECT_EQ(Run({"export", "--format", "text", Conf()}), 0);
  const std::string text = out_;
  EXPECT_EQ(dir_.Read("CNAMES"), text);
  // Put back to "old" so that the next comparison cannot pass on what the redirected run wrote.
  dir_.Write("CNAMES", "old");
  EXPECT_EQ(Run({"export", "--format", "text", "-o", dir_.Path("CNAMES"), Conf()}), 0) << err_;
  EXPECT_EQ(dir_.Read("CNAMES"), text);
}

TEST_F(OutputTest, AnOutputFileIsPutInPlaceWholeKeepingItsMode) {
  WriteSample(3);
  const std::string out = dir_.Path("board.json");
  dir_.Write("board.json", "old export");
  // Differs from the 0644 that a new file gets under the common umask 022, so a mode that was not
  // carried over would show.
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  ASSERT_EQ(symlink(out.c_str(), dir_.Path("via-link").c_str()), 0);
  EXPECT_EQ(Run({"export", "-o", dir_.Path("via-link"), Conf()}), 0) << err_;
  EXPECT_EQ(Run({"export", Conf()}), 0);
  EXPECT_EQ(dir_.Read("board.json"), out_);
  EXPECT_TRUE(fs::is_symlink(dir_.Path("via-link")));
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // An owner that cannot be kept is said.
  if (geteuid() == 0 && chown(out.c_str(), 65534, 65534) == 0) {
    // Only root can give a file away, hence the condition above. The export still ends with 0: a
    // lost owner is reported, not treated as a failure.
    platform::InjectFault(platform::FaultOp::kChown, 1, EPERM);
    EXPECT_EQ(Run({"export", "-o", out, Conf()}), 0) << err_;
    platform::ClearFaults();
    EXPECT_EQ(err_,
              "kedravon: " + out + " now belongs to root (its old owner could not be kept)\n");
  }

  // A new file: 0666 less the umask.
  const mode_t mask = umask(027);
  // 0666 less 027 is 0640: the group loses write, others lose everything. The umask belongs to the
  // whole process, so it is put back before any check can end the test.
  EXPECT_EQ(Run({"export", "-o", dir_.Path("new.json"), Conf()}), 0) << err_;
  umask(mask);
  ASSERT_EQ(stat(dir_.Path("new.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Each failing step of the write leaves the old file as it was and no
  // new file beside it.
  const std::string before = dir_.Read("board.json");
  // said is the text expected right after the path. Where it is empty, only the "kedravon: path: "
  // start is checked and the reason may be in any words.
  struct Fault {
    platform::FaultOp op;
    int error;
    std::string said;
  };
  const Fault faults[] = {
      {platform::FaultOp::kWrite, ENOSPC, "61 - Disk is Full"},
      {platform::FaultOp::kFsync, ENOSPC, "61 - Disk is Full"},
      {platform::FaultOp::kRename, EIO, ""},
      {platform::FaultOp::kCreate, EACCES, ""},
  };
  for (const Fault& f : faults) {
    platform::InjectFault(f.op, 1, f.error, true);
    EXPECT_EQ(Run({"export", "-o", out, Conf()}), 2);
    // Cleared before the checks, so that the test's own file access does not run into the fault.
    platform::ClearFaults();
    // rfind with position 0 can match only at the start, so this is a "begins with" test. The
    // count of newlines then holds the message to a single line.
    EXPECT_EQ(err_.rfind("kedravon: " + out + ": " + f.said, 0), 0u) << err_;
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
    EXPECT_EQ(dir_.Read("board.json"), before);
    EXPECT_EQ(Others({"CNAMES.@@@", "board.json", "via-link", "new.json"}),
              std::vector<std::string>{});
  }
}

TEST_F(OutputTest, AnOutputFileWithOtherHardLinksIsSaid) {
  WriteSample(2);
  const std::string out = dir_.Path("board.json");
  dir_.Write("board.json", "old export");
  ASSERT_EQ(link(out.c_str(), dir_.Path("second").c_str()), 0);
  ASSERT_EQ(link(out.c_str(), dir_.Path("third").c_str()), 0);
  ASSERT_EQ(symlink(out.c_str(), dir_.Path("via-link").c_str()), 0);
  // By its own name and through a symbolic link to it: the line names the
  // file replaced, and the other names still hold the old bytes.
  for (const std::string& name : {out, dir_.Path("via-link")}) {
    // board.json, second and third are one file with three names, hence "2 other". Putting a new
    // file in place moves only the name board.json; the other two keep the old file and its bytes.
    EXPECT_EQ(Run({"export", "-o", name, Conf()}), 0) << err_;
    EXPECT_EQ(err_, "kedravon: " + out +
                        " had 2 other hard link(s); they still hold the file as it was\n");
    EXPECT_EQ(dir_.Read("second"), "old export");
    EXPECT_EQ(dir_.Read("third"), "old export");
    // The file put in place has one name: a second export says nothing.
    EXPECT_EQ(Run({"export", "-o", name, Conf()}), 0) << err_;
    EXPECT_EQ(err_, "");
    // Sets the scene for the next pass: board.json is once more a third name of the old file.
    // via-link points to a path, so it needs no repair.
    ASSERT_EQ(unlink(out.c_str()), 0);
    ASSERT_EQ(link(dir_.Path("second").c_str(), out.c_str()), 0);
  }
}

TEST_F(OutputTest, ANewFileThatAnEndedRunLeftIsRemoved) {
  WriteSample(1);
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  // Until it is waited for, an ended child remains as a zombie and its process number still counts
  // as in use. Afterwards the number in the file's name belongs to no process, barring reuse.
  waitpid(ended, nullptr, 0);
  const std::string left = ".board.json.kv" + std::to_string(ended) + "-1";
  // The test's parent is still running, so a file carrying its number must be taken for one being
  // written and left alone.
  const std::string live = ".board.json.kv" + std::to_string(getppid()) + "-1";
  dir_.Write(left, "{\"cut");
  dir_.Write(live, "{\"being written");
  EXPECT_EQ(Run({"export", "-o", dir_.Path("board.json"), Conf()}), 0);
  EXPECT_EQ(err_, "kedravon: removed " + dir_.Path(left) + ", a copy left by a run that ended\n");
  EXPECT_FALSE(dir_.Exists(left));
  EXPECT_TRUE(dir_.Exists(live));
}

TEST_F(OutputTest, ADirectoryADeviceAndAFifo) {
  WriteSample(1);
  dir_.MakeDir("dir");
  EXPECT_EQ(Run({"export", "-o", dir_.Path("dir"), Conf()}), 2);
  EXPECT_EQ(err_, "kedravon: " + dir_.Path("dir") + " is a directory\n");
  EXPECT_EQ(Run({"diff", dir_.Path("dir"), Conf()}), 2);
  EXPECT_EQ(err_, "kedravon: " + dir_.Path("dir") + " is a directory\n");
  EXPECT_EQ(Run({"import", dir_.Path("dir"), Conf()}), 2);
  EXPECT_EQ(err_, "kedravon: " + dir_.Path("dir") + " is a directory\n");

  // /dev/full accepts the open and fails each write with ENOSPC, so the error shows that the
  // device itself was written to.
  EXPECT_EQ(Run({"export", "-o", "/dev/full", Conf()}), 2);
  EXPECT_EQ(err_, "kedravon: /dev/full: 61 - Disk is Full\n");
  EXPECT_EQ(Run({"export", "-o", "/dev/null", Conf()}), 0) << err_;

  // A FIFO is written, not replaced by a file.
  const std::string fifo = dir_.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reading end is opened first: with O_NONBLOCK that returns without a writer, and the
  // export's own open then finds a reader and does not wait for one.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(Run({"export", "-o", fifo, Conf()}), 0) << err_;
  std::string got(8192, '\0');
  // Nobody reads until the export has returned, so the output has to fit in the pipe's buffer, and
  // in 8192 bytes for this one read; one conference keeps it small. A failed read gives -1, which
  // max turns into an empty string rather than a huge size.
  got.resize(size_t(std::max<ssize_t>(read(reader, got.data(), got.size()), 0)));
  close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Run({"export", Conf()}), 0);
  EXPECT_EQ(got, out_);
}

TEST_F(OutputTest, ALinkToNothingIsNotReplaced) {
  WriteSample(1);
  // A complete import file, so that the link is the only thing to object to.
  dir_.Write("in.json",
             "{\"format\": \"kedravon-conferences\", \"conferences\": [{\"number\": 0}]}");
  const std::string link = dir_.Path("link");
  ASSERT_EQ(symlink(dir_.Path("missing").c_str(), link.c_str()), 0);
  const std::vector<std::string> runs[] = {
      {"export", "-o", link, Conf()},
      {"import", "--create", dir_.Path("in.json"), link},
  };
  for (const auto& args : runs) {
    EXPECT_EQ(Run(args), 2) << args[0];
    EXPECT_EQ(err_, "kedravon: " + link +
                        ": is a symbolic link to a file that is not there; it is not replaced\n");
    EXPECT_TRUE(fs::is_symlink(link));
    // "missing" is not among the known names, so this also catches a run that created the file
    // through the link.
    EXPECT_EQ(Others({"CNAMES.@@@", "in.json", "link"}), std::vector<std::string>{});
  }
}

TEST_F(OutputTest, EveryCommandOnAFullDeviceFails) {
  // Has to come first: it creates OTHER.@@@, which the next line reads.
  const auto commands = CommandsWithOutput();
  const std::string board = dir_.Read("OTHER.@@@");
  for (const auto& args : commands) {
    EXPECT_EQ(RunOnStdout("/dev/full", O_WRONLY, args), 2) << args[0] << " " << args[1];
    EXPECT_EQ(err_, "kedravon: standard output: 61 - Disk is Full\n") << args[0];
  }
  // The list contains a dry-run import into OTHER.@@@; it must leave that board alone even when
  // its report cannot be written.
  EXPECT_EQ(dir_.Read("OTHER.@@@"), board);
  // An import that writes nothing to standard output is not troubled by it.
  EXPECT_EQ(RunOnStdout("/dev/full", O_WRONLY, {"import", dir_.Path("in.json"), Conf()}), 0)
      << err_;
}

TEST_F(OutputTest, APipeWhoseReaderHasGoneIsSaidInWords) {
  WriteSample(40);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // As under a shell that ignores the signal: the write fails instead.
  const auto old = signal(SIGPIPE, SIG_IGN);
  // With the reading end closed the write fails with EPIPE. Under the signal's default action it
  // would end the whole test program instead.
  EXPECT_EQ(RunOnStdout(fds[1], {"check", Conf()}), 2);
  signal(SIGPIPE, old);
  close(fds[1]);
  EXPECT_EQ(err_,
            "kedravon: standard output: the program reading it has closed it (broken pipe)\n");
}

TEST_F(OutputTest, TheProgramsOwnTextsOnAFullDeviceFail) {
  // The program's --help and --version go out this way.
  const int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  // OnStdout does not flush after the call, so status 2 means that even these five bytes were
  // pushed out to the device before the function returned.
  EXPECT_EQ(OnStdout(fd,
                     [&] {
                       return commands::WriteStandardOutput("1.20\n", {nullptr, &err_});
                     }),
            2);
  close(fd);
  EXPECT_EQ(err_, "kedravon: standard output: 61 - Disk is Full\n");
  EXPECT_EQ(commands::WriteStandardOutput("text\n", {&out_, &err_}), 0);
  EXPECT_EQ(out_, "text\n");
}

TEST_F(OutputTest, AFullFileSystemCutsNothing) {
  // Built before the mount, and in the scratch directory itself, so the inputs do not compete for
  // the full file system's space.
  const auto commands = CommandsWithOutput();
  if (!FullFileSystem("full", "old export")) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string kept = dir_.Path("full/board.json");
  EXPECT_EQ(Run({"export", "-o", kept, Conf()}), 2);
  EXPECT_EQ(err_, "kedravon: " + kept + ": 61 - Disk is Full\n");
  EXPECT_EQ(dir_.Read("full/board.json"), "old export");
  // Creating an empty file can succeed on a full tmpfs; its first data cannot. The run therefore
  // has a partial file to clear away, not just an open that failed.
  EXPECT_EQ(Run({"export", "-o", dir_.Path("full/new.json"), Conf()}), 2);
  EXPECT_FALSE(dir_.Exists("full/new.json"));
  const std::string cut = dir_.Path("full/out.json");
  for (const auto& args : commands) {
    // The test's own open creates out.json, as a shell's redirection would, so it remains after
    // each failure. O_TRUNC gives back any space it took, and every command starts from the same
    // full disk.
    EXPECT_EQ(RunOnStdout(cut, O_WRONLY | O_CREAT | O_TRUNC, args), 2) << args[0] << " " << args[1];
    EXPECT_EQ(err_, "kedravon: standard output: 61 - Disk is Full\n");
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.Path("full")))
    names.push_back(e.path().filename().string());
  // Directory order is not fixed, so the names are sorted before the exact comparison, which would
  // also show any temporary file left behind.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"FILLER", "board.json", "out.json"}));
}

}  // namespace
}  // namespace kv::test
