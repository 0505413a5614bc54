/*
 * Runs the same file calls against the host's real files and against the in-memory MemoryFiles,
 * and expects the same results and errno names from both. The differential half describes each
 * call as a Step; RunSteps performs a list of them through the HostFiles interface and turns each
 * into one line of text, so that two runs compare as plain strings. Each sequence starts in a
 * fresh directory and a fresh memory tree, while its own steps build on one another in order. The
 * tests after it cover what a host run cannot show or does not have: descriptor numbering,
 * permission bits under root, PutFile and GetFile, settable free space, size limits and lock
 * commands that would block.
 */
#include "platform/memory_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kv::platform {
namespace {

// One call of a sequence run against the host's files and a MemoryFiles.
// slot picks one of four descriptors the sequence keeps; in paths, '@'
// stands for the test directory's absolute path.
enum class Op {
  kOpen,
  kClose,
  kRead,
  kReadAt,
  kWrite,
  kWriteAt,
  kSeek,
  kTruncate,
  kFsync,
  kFstat,
  kFlags,
  kLock,
  kChmod,
  kStat,
  kAccess,
  kRename,
  kUnlink,
  kMkdir,
  kList,
  kRealPath,
  kFree,
};

// Indexed by the numeric value of Op, so the order here must match the enum exactly. A name added
// in only one of the two places would mislabel the later calls, or read past the end of the array.
const char* const kOpNames[] = {
    "Open",     "Close",  "Read",   "ReadAt", "Write", "WriteAt",  "Seek",
    "Truncate", "Fsync",  "Fstat",  "Flags",  "Lock",  "Chmod",    "Stat",
    "Access",   "Rename", "Unlink", "Mkdir",  "List",  "RealPath", "Free",
};

// The meaning of a and b depends on op, so steps are best built with the helpers below, which put
// each argument where RunSteps looks for it. An operation that takes no descriptor leaves slot at
// 0, which does no harm because RunSteps then never touches that descriptor.
struct Step {
  Op op;
  std::string path;  // or the bytes to write
  std::string to;
  int slot = 0;
  int64_t a = 0;  // flags, count, offset, size, mode or lock type
  int64_t b = 0;  // mode, position, whence or lock command
};

Step Open(const char* path, int flags, int slot = 0, mode_t mode = 0644) {
  return {Op::kOpen, path, "", slot, flags, mode};
}
Step Close(int slot = 0) {
  return {Op::kClose, "", "", slot};
}
Step Read(int64_t n, int slot = 0) {
  return {Op::kRead, "", "", slot, n};
}
Step ReadAt(int64_t n, int64_t at, int slot = 0) {
  return {Op::kReadAt, "", "", slot, n, at};
}
Step Write(const char* bytes, int slot = 0) {
  return {Op::kWrite, bytes, "", slot};
}
// The position goes into b, as it does for ReadAt; a stays 0 because the count comes from the
// length of the bytes.
Step WriteAt(const char* bytes, int64_t at, int slot = 0) {
  return {Op::kWriteAt, bytes, "", slot, 0, at};
}
Step Seek(int64_t offset, int whence, int slot = 0) {
  return {Op::kSeek, "", "", slot, offset, whence};
}
Step Truncate(int64_t size, int slot = 0) {
  return {Op::kTruncate, "", "", slot, size};
}
Step Fsync(int slot = 0) {
  return {Op::kFsync, "", "", slot};
}
Step Fstat(int slot = 0) {
  return {Op::kFstat, "", "", slot};
}
Step Flags(int slot = 0) {
  return {Op::kFlags, "", "", slot};
}
// The arguments cross over: the lock type is stored in a and the command in b.
Step Lock(int command, short type, int slot = 0) {
  return {Op::kLock, "", "", slot, type, command};
}
Step Chmod(mode_t mode, int slot = 0) {
  return {Op::kChmod, "", "", slot, mode};
}
Step Stat(const char* path) {
  return {Op::kStat, path, ""};
}
Step Access(const char* path, int mode) {
  return {Op::kAccess, path, "", 0, mode};
}
Step Rename(const char* from, const char* to) {
  return {Op::kRename, from, to};
}
// The rename that never replaces.
Step RenameNoReplace(const char* from, const char* to) {
  // The trailing 1 lands in a, which is what makes RunSteps call RenameNoReplace; the plain Rename
  // leaves a at 0.
  return {Op::kRename, from, to, 0, 1};
}
Step Unlink(const char* path) {
  return {Op::kUnlink, path, ""};
}
Step Mkdir(const char* path, mode_t mode = 0755) {
  return {Op::kMkdir, path, "", 0, mode};
}
Step List(const char* path) {
  return {Op::kList, path, ""};
}
Step RealPath(const char* path) {
  return {Op::kRealPath, path, ""};
}
Step Free(const char* path) {
  return {Op::kFree, path, ""};
}

// Makes read bytes visible in a failure message: a zero byte from a file gap becomes the four
// characters \x00, while printable ASCII stays as it is.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char hex[8];
    snprintf(hex, sizeof hex, "\\x%02x", c);
    out += c >= 0x20 && c < 0x7f ? std::string(1, char(c)) : std::string(hex);
  }
  return out;
}

// What the differential run compares of a stat: not inode numbers, times
// or a directory's size and link count, which differ between file systems.
std::string Describe(const struct stat& st) {
  char text[96];
  if (S_ISDIR(st.st_mode)) {
    snprintf(text, sizeof text, "dir %04o", unsigned(st.st_mode & 07777));
  } else {
    snprintf(text, sizeof text, "%s %04o size %lld links %u",
             S_ISREG(st.st_mode) ? "file" : "other", unsigned(st.st_mode & 07777),
             static_cast<long long>(st.st_size), unsigned(st.st_nlink));
  }
  // Adds nothing when the file belongs to the current user and group, so a wrong owner shows up as
  // a difference between the two runs without real ids in the text.
  return text + std::string(st.st_uid == getuid() && st.st_gid == getgid() ? "" : " owner?");
}

// Replaces each '@' with the base directory. With base /tmp/t, the step path "/../..@/d" becomes
// "/../../tmp/t/d", which climbs above the root before coming down again.
std::string Expand(const std::string& path, const std::string& base) {
  std::string out;
  for (char c : path) out += c == '@' ? base : std::string(1, c);
  return out;
}

// Runs steps on fs from base, one line per step: the call, its result, the
// errno name on failure and what came out.
std::vector<std::string> RunSteps(HostFiles& fs, const std::vector<Step>& steps,
                                  const std::string& base) {
  // -1 marks an empty slot. It is passed on to the calls as it is, so a step on a slot that is
  // closed or was never opened tests the bad-descriptor error.
  int fds[4] = {-1, -1, -1, -1};
  std::vector<std::string> lines;
  for (const Step& s : steps) {
    // Expanded for calls that take a path. The write steps use s.path itself, since there it holds
    // file contents, in which an '@' must stay an '@'.
    const std::string path = Expand(s.path, base);
    const std::string to = Expand(s.to, base);
    // A reference, so that opening and closing change the slot that later steps see.
    int& fd = fds[s.slot];
    std::string out;
    int64_t r = 0;
    struct stat st;
    errno = 0;
    switch (s.op) {
      case Op::kOpen:
        // Reusing a slot closes its old descriptor first, which lets sequences open one file after
        // another without a Close step. Without this the old number would be lost and the final
        // count of open descriptors would not come down to 0.
        if (fd >= 0) fs.Close(fd);
        fd = fs.Open(path.c_str(), int(s.a), mode_t(s.b));
        // The descriptor number itself is not reported: the host and the memory tree number theirs
        // differently, so any success counts as 0.
        r = fd < 0 ? -1 : 0;
        break;
      case Op::kClose:
        r = fs.Close(fd);
        // The slot is emptied even if the close failed, so a second Close step passes -1 rather
        // than a number that may since have been reused.
        fd = -1;
        break;
      case Op::kRead:
      case Op::kReadAt: {
        std::string buffer(size_t(s.a), '?');
        r = s.op == Op::kRead ? fs.Read(fd, buffer.data(), buffer.size())
                              : fs.ReadAt(fd, buffer.data(), buffer.size(), s.b);
        // Only the bytes the call says it delivered are shown. At end of file r is 0 and the
        // output stays empty; on an error the buffer is ignored.
        if (r > 0) out = Printable(buffer.substr(0, size_t(r)));
        break;
      }
      case Op::kWrite:
        r = fs.Write(fd, s.path.data(), s.path.size());
        break;
      case Op::kWriteAt:
        r = fs.WriteAt(fd, s.path.data(), s.path.size(), s.b);
        break;
      case Op::kSeek:
        r = fs.Seek(fd, s.a, int(s.b));
        break;
      case Op::kTruncate:
        r = fs.Truncate(fd, s.a);
        break;
      case Op::kFsync:
        r = fs.Fsync(fd);
        break;
      case Op::kFstat:
      case Op::kStat:
        r = s.op == Op::kFstat ? fs.Fstat(fd, &st) : fs.Stat(path.c_str(), &st);
        if (r == 0) out = Describe(st);
        // A path stat is followed by Lstat on the same path, and both descriptions go into the
        // line, so the two calls are checked by one step.
        if (r == 0 && s.op == Op::kStat && fs.Lstat(path.c_str(), &st) == 0)
          out += " / " + Describe(st);
        break;
      case Op::kFlags:
        r = fs.StatusFlags(fd);
        if (r >= 0) r &= O_ACCMODE | O_APPEND;  // the host adds O_LARGEFILE
        break;
      case Op::kLock: {
        struct flock fl = {};
        fl.l_type = short(s.a);
        fl.l_whence = SEEK_SET;
        r = fs.Lock(fd, int(s.b), &fl);
        // Only a query writes its answer back into the struct. The text then names the conflicting
        // lock and its pid, or says "unlocked" when the requested lock could be taken.
        if (r == 0 && (s.b == F_OFD_GETLK || s.b == F_GETLK)) {
          out = fl.l_type == F_UNLCK ? "unlocked" : fl.l_type == F_RDLCK ? "read" : "write";
          out += " pid " + std::to_string(fl.l_pid);
        }
        break;
      }
      case Op::kChmod:
        r = fs.Fchmod(fd, mode_t(s.a));
        break;
      case Op::kAccess:
        r = fs.Access(path.c_str(), int(s.a));
        break;
      case Op::kRename:
        r = s.a ? fs.RenameNoReplace(path.c_str(), to.c_str())
                : fs.Rename(path.c_str(), to.c_str());
        break;
      case Op::kUnlink:
        r = fs.Unlink(path.c_str());
        break;
      case Op::kMkdir:
        r = fs.MakeDirectory(path.c_str(), mode_t(s.a));
        break;
      case Op::kList: {
        std::vector<std::string> names;
        r = fs.ListDirectory(path.c_str(), names);
        // Directory order is up to the file system, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) out += name + " ";
        break;
      }
      case Op::kRealPath: {
        std::string canonical;
        // RealPath returns a bool; it is mapped to 0 or -1 so that the common code below prints
        // errno for it as for the other calls.
        r = fs.RealPath(path.c_str(), canonical) ? 0 : -1;
        // A result under the test directory is shortened back to the '@' form, which keeps the
        // lines readable; a result outside it, such as "/", is shown in full.
        if (r == 0)
          out = canonical.compare(0, base.size(), base) == 0 ? "@" + canonical.substr(base.size())
                                                             : canonical;
        break;
      }
      case Op::kFree: {
        int64_t bytes = 0;
        // The byte count is left out of the line on purpose, since the host's free space has
        // nothing to do with the memory tree's. Only success or the error is compared.
        r = fs.FreeBytes(path.c_str(), bytes);
        break;
      }
    }
    // Saved before the line is built, because the string work below may allocate and change errno.
    const int error = errno;
    std::string line =
        kOpNames[int(s.op)] + std::string(" ") + s.path + " " + s.to + " -> " + std::to_string(r);
    // The name is printed instead of the number, and only for a failure, since errno means nothing
    // after a success. strerrorname_np is a glibc function that returns null for a number it does
    // not know, hence the "?". A failed open reads "Open missing  -> -1 ENOENT ".
    if (r < 0) line += std::string(" ") + (strerrorname_np(error) ? strerrorname_np(error) : "?");
    lines.push_back(line + " " + out);
  }
  // Closes what a sequence left open, so that sequences may end without Close steps and the caller
  // can require that no descriptor remains.
  for (int fd : fds) {
    if (fd >= 0) fs.Close(fd);
  }
  return lines;
}

// The name appears only in failure messages, together with the index of the step that differed.
struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

// The expected results are not written down here: whatever the host does is the answer. In the
// first sequence, "hello" leaves the offset at 5 and WriteAt("XY", 8) does not move it, but grows
// the file to 10 bytes with zeros at 5 to 7. Seeking 3 past the end then gives 13, and writing "!"
// there makes the size 14.
const std::vector<Sequence>& Sequences() {
  // Steps rely on the ones before them, so inserting or removing one can change the meaning of
  // those after it. In the append sequence the file is "da" after Truncate(2), "da++" after the
  // append, and "da++##" after WriteAt at position 0, because Linux appends on an O_APPEND
  // descriptor whatever position is given.
  static const std::vector<Sequence> sequences = {
      {"offsets, gaps and positioned calls",
       {Open("f", O_CREAT | O_RDWR, 0, 0640),
        Write("hello"),
        Read(3),
        Seek(1, SEEK_SET),
        Read(3),
        Read(10),
        Read(10),
        WriteAt("XY", 8),
        Seek(0, SEEK_CUR),
        ReadAt(20, 0),
        Fstat(),
        Seek(-2, SEEK_END),
        Read(5),
        Seek(3, SEEK_END),
        Write("!"),
        Fstat(),
        ReadAt(4, 10),
        ReadAt(4, 100),
        Close(),
        Stat("f"),
        Open("f", O_RDONLY),
        Read(100),
        Close(),
        Close(),
        Fsync()}},
      {"seek and position errors",
       {Open("f", O_CREAT | O_RDWR), Write("abc"), Seek(-4, SEEK_END), Seek(-1, SEEK_SET),
        Seek(0, 7), Seek(0, SEEK_CUR), ReadAt(1, -1), WriteAt("x", -1), Read(1), Close()}},
      {"access modes, append and truncation on open",
       {Open("f", O_CREAT | O_WRONLY),
        Write("data"),
        Read(4),
        ReadAt(1, 0),
        Flags(),
        Open("f", O_RDONLY, 1),
        Write("x", 1),
        WriteAt("x", 0, 1),
        Truncate(0, 1),
        Flags(1),
        Read(10, 1),
        Truncate(-1),
        Truncate(2),
        ReadAt(10, 0, 1),
        Open("f", O_RDWR | O_APPEND, 2),
        Flags(2),
        Seek(0, SEEK_SET, 2),
        Write("++", 2),
        Seek(0, SEEK_CUR, 2),
        WriteAt("##", 0, 2),
        ReadAt(20, 0, 1),
        Open("f", O_WRONLY | O_TRUNC, 3),
        Fstat(1),
        Close(3),
        Open("f", O_RDONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 3),
        Fstat(3)}},
      {"truncate grows with zeros and shrinks",
       {Open("f", O_CREAT | O_RDWR), Write("abcdef"), Truncate(3), ReadAt(10, 0), Truncate(6),
        ReadAt(10, 0), Seek(0, SEEK_CUR), Fstat(), Truncate(0), Fstat(), Read(4)}},
      {"open errors",
       {Open("missing", O_RDONLY),
        Open("missing/x", O_CREAT | O_WRONLY),
        Open("", O_RDONLY),
        Open("f", O_CREAT | O_WRONLY),
        Close(),
        Open("f/x", O_RDONLY),
        Open("f/x", O_CREAT | O_WRONLY),
        Open("f/", O_RDONLY),
        Open("f", O_CREAT | O_EXCL | O_WRONLY),
        Open("f", O_RDONLY | O_DIRECTORY),
        Open("missing/../f", O_RDONLY),
        Open("f/../f", O_RDONLY),
        Open("./d/../f", O_RDONLY),
        Mkdir("d"),
        Open("./d/../f", O_RDONLY),
        Open("d", O_WRONLY),
        Open("d", O_RDWR),
        Open("d", O_RDONLY | O_TRUNC),
        Open("d", O_CREAT | O_RDONLY),
        Open("d", O_CREAT | O_EXCL | O_RDONLY),
        Open("new/", O_CREAT | O_WRONLY),
        Stat("new"),
        Open("d/", O_RDONLY | O_DIRECTORY, 1),
        Read(1, 1),
        ReadAt(1, 0, 1),
        Write("x", 1),
        Fstat(1),
        Fsync(1),
        Flags(1),
        Truncate(0, 1),
        Seek(0, SEEK_SET, 1),
        Chmod(0700, 1),
        Stat("d")}},
      {"directories, names and paths",
       {Mkdir("d"),
        Mkdir("d"),
        Mkdir("x/y"),
        Open("f", O_CREAT | O_WRONLY),
        Close(),
        Mkdir("f/y"),
        Mkdir("f"),
        Mkdir("/"),
        Mkdir("."),
        Mkdir(""),
        Mkdir("d/e/"),
        Mkdir("d//e2", 0700),
        Stat("d/e2"),
        Stat("d/./e2/"),
        Stat("d/e2/.."),
        List("d"),
        List("."),
        List("d/e"),
        List("f"),
        List("missing"),
        List("f/"),
        RealPath("./d//e/../e2/"),
        RealPath("d/missing"),
        RealPath("f/"),
        RealPath("f/.."),
        RealPath("/.."),
        RealPath("/../..@/d"),
        RealPath("@/f"),
        RealPath("."),
        Stat("missing"),
        Stat("f/x"),
        Stat("f/"),
        Stat("@//d"),
        Access("f", F_OK),
        Access("f", R_OK | W_OK),
        Access("f", X_OK),
        Access("d", X_OK | R_OK),
        Access("missing", F_OK),
        Access("f/x", F_OK),
        Access("f", 8),
        Free("d"),
        Free("missing"),
        Free("f/x")}},
      {"unlink",
       {Open("f", O_CREAT | O_RDWR),
        Write("kept"),
        Unlink("f"),
        Stat("f"),
        Fstat(),
        ReadAt(10, 0),
        Write("+"),
        ReadAt(10, 0),
        Unlink("f"),
        Mkdir("d"),
        Unlink("d"),
        Unlink("d/"),
        Unlink("."),
        Unlink("/"),
        Open("g", O_CREAT | O_WRONLY, 1),
        Close(1),
        Unlink("g/"),
        Unlink("g/x"),
        Unlink("missing/g"),
        Unlink("d/../g"),
        List(".")}},
      {"rename files",
       {Open("a", O_CREAT | O_RDWR),
        Write("A"),
        Open("b", O_CREAT | O_RDWR, 1),
        Write("B", 1),
        Rename("a", "b"),
        Stat("a"),
        ReadAt(5, 0),
        ReadAt(5, 0, 1),
        Fstat(0),
        Fstat(1),
        Open("b", O_RDONLY, 2),
        Read(5, 2),
        Rename("b", "b"),
        Rename("missing", "c"),
        Rename("b", "missing/c"),
        Rename("b", "b/c"),
        Rename("b/", "c"),
        Rename("b", "c/"),
        Rename("b", "./c"),
        List("."),
        Rename(".", "x"),
        Rename("c", "."),
        Rename("c", "@/d"),
        Stat("d")}},
      {"rename without replacing",
       {Open("a", O_CREAT | O_RDWR), Write("A"), Open("b", O_CREAT | O_RDWR, 1), Write("B", 1),
        Mkdir("dir"), RenameNoReplace("a", "b"), RenameNoReplace("a", "dir"),
        RenameNoReplace("a", "a"), RenameNoReplace("missing", "c"),
        RenameNoReplace("a", "missing/c"), RenameNoReplace("a", "c"), Stat("a"),
        Open("c", O_RDONLY, 2), Read(5, 2), Open("b", O_RDONLY, 3), Read(5, 3), List(".")}},
      {"rename directories",
       {Mkdir("a"),
        Open("a/f", O_CREAT | O_WRONLY),
        Close(),
        Mkdir("e"),
        Mkdir("full"),
        Open("full/x", O_CREAT | O_WRONLY),
        Close(),
        Open("file", O_CREAT | O_WRONLY),
        Close(),
        Rename("a", "a/sub"),
        Rename("a", "a/f/x"),
        Rename("a", "a"),
        Rename("a", "full"),
        Rename("a", "file"),
        Rename("file", "e"),
        Rename("file", "full"),
        Rename("full/x", "full"),
        Rename("a", "e"),
        Stat("a"),
        List("e"),
        Rename("e/", "g/"),
        Rename("g/f", "g/../h"),
        List("."),
        List("g"),
        Mkdir("p"),
        Mkdir("p/q"),
        Rename("p/q", "p"),
        Rename("p/q", "r"),
        Rename("g", "r/g"),
        List("r"),
        RealPath("r/g/../..")}},
      {"locks between descriptors",
       {Open("f", O_CREAT | O_RDWR),
        Open("f", O_RDWR, 1),
        Open("f", O_RDONLY, 2),
        Open("f", O_WRONLY, 3),
        Lock(F_OFD_SETLK, F_WRLCK, 0),
        Lock(F_OFD_GETLK, F_RDLCK, 1),
        Lock(F_OFD_SETLK, F_RDLCK, 1),
        Lock(F_OFD_SETLK, F_WRLCK, 0),
        Lock(F_OFD_GETLK, F_WRLCK, 0),
        Lock(F_OFD_SETLK, F_UNLCK, 0),
        Lock(F_OFD_GETLK, F_WRLCK, 1),
        Lock(F_OFD_SETLK, F_RDLCK, 1),
        Lock(F_OFD_SETLK, F_RDLCK, 2),
        Lock(F_OFD_GETLK, F_RDLCK, 0),
        Lock(F_OFD_GETLK, F_WRLCK, 0),
        Lock(F_OFD_SETLK, F_WRLCK, 0),
        Lock(F_OFD_SETLK, F_WRLCK, 2),
        Lock(F_OFD_SETLK, F_RDLCK, 3),
        Close(1),
        Lock(F_OFD_SETLK, F_WRLCK, 0),
        Close(2),
        Lock(F_OFD_SETLK, F_WRLCK, 0),
        Lock(F_OFD_GETLK, F_UNLCK, 3),
        Lock(F_OFD_GETLK, F_UNLCK, 0),
        Lock(F_GETLK, F_UNLCK, 0),
        Lock(F_OFD_GETLK, F_RDLCK, 3),
        Lock(F_OFD_SETLK, 99, 0),
        Lock(12345, F_RDLCK, 0),
        Close(3),
        Lock(F_OFD_SETLK, F_UNLCK, 0),
        Open("f", O_RDWR, 1),
        Lock(F_OFD_SETLK, F_WRLCK, 1)}},
      {"modes through the descriptor",
       {Open("f", O_CREAT | O_RDWR, 0, 0600), Fstat(), Chmod(0751), Stat("f"), Chmod(0640), Fstat(),
        Mkdir("d", 0700), Open("d", O_RDONLY, 1), Chmod(0755, 1), Stat("d"),
        Open("g", O_CREAT | O_WRONLY, 2, 0444), Write("w", 2), Stat("g")}},
  };
  return sequences;
}

// Holds the process-wide state that the differential test changes, the current directory and the
// umask, and puts both back so that other tests in the same process do not inherit them.
class MemoryFilesDifferentialTest : public ::testing::Test {
 protected:
  // The umask must be cleared before any host file is made. Under a umask of 077, for example, the
  // host would create a 0644 file as 0600, and every mode in the output would differ from the
  // memory tree's.
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    old_cwd_ = buf;
    old_umask_ = umask(0);  // the memory tree has no umask
  }
  void TearDown() override {
    // The test changes directory once per sequence and does not go back itself, so the process
    // would otherwise stay in the last temporary directory.
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    umask(old_umask_);
  }
  std::string old_cwd_;
  mode_t old_umask_ = 0;
};

// Runs each sequence twice, first on the host and then in memory, from directories with the same
// absolute path, and compares the lines step by step.
TEST_F(MemoryFilesDifferentialTest, BehavesAsTheHostsFiles) {
  for (const Sequence& sequence : Sequences()) {
    test::TempDir dir;
    // The steps mostly use relative paths, which the host resolves from the process's current
    // directory. MemoryFiles keeps its own, set separately below.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const std::vector<std::string> host = RunSteps(RealHostFiles(), sequence.steps, dir.path());

    MemoryFiles memory;
    // The memory tree gets the same absolute path as the temporary directory, so that '@' paths
    // and RealPath results mean the same in both runs.
    ASSERT_TRUE(memory.MakeDirectories(dir.path()));
    ASSERT_EQ(memory.SetCurrentDirectory(dir.path()), 0);
    const std::vector<std::string> mine = RunSteps(memory, sequence.steps, dir.path());
    EXPECT_EQ(memory.OpenDescriptors(), 0u) << sequence.name;

    // Each step gives one line, so the sizes must match; stopping here if they do not keeps the
    // loop from indexing past the shorter list.
    ASSERT_EQ(host.size(), mine.size());
    for (size_t i = 0; i < host.size(); ++i)
      EXPECT_EQ(mine[i], host[i]) << sequence.name << ", step " << i;
  }
}

TEST(MemoryFilesTest, NumbersDescriptorsAboveTheHostsAndReusesTheLowest) {
  MemoryFiles fs;
  ASSERT_TRUE(fs.PutFile("/f", "x"));
  const int a = fs.Open("/f", O_RDONLY, 0), b = fs.Open("/f", O_RDONLY, 0),
            c = fs.Open("/", O_RDONLY, 0);
  // The first descriptor is 65536, far above the numbers a process normally gets from the host, so
  // the two kinds cannot easily be confused.
  EXPECT_EQ(a, 1 << 16);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, a + 2);
  EXPECT_EQ(fs.OpenDescriptors(), 3u);
  EXPECT_EQ(fcntl(b, F_GETFD), -1);  // a stray host call reaches no real file
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(fs.Close(b), 0);
  EXPECT_EQ(fs.OpenDescriptors(), 2u);
  // Closing b left a gap between a and c, and the next open must fill it rather than continue
  // after c.
  EXPECT_EQ(fs.Open("/f", O_RDONLY, 0), b);

  char byte;
  struct stat st;
  struct flock fl = {};
  fl.l_type = F_RDLCK;
  // Every call that takes a descriptor, brought to one signature so a single loop can try them
  // all. The casts to int lose nothing that matters here, because only -1 is expected.
  const std::vector<std::pair<const char*, std::function<int(int)>>> calls = {
      {"Close", [&](int fd) { return fs.Close(fd); }},
      {"Read", [&](int fd) { return int(fs.Read(fd, &byte, 1)); }},
      {"Write", [&](int fd) { return int(fs.Write(fd, &byte, 1)); }},
      {"ReadAt", [&](int fd) { return int(fs.ReadAt(fd, &byte, 1, 0)); }},
      {"WriteAt", [&](int fd) { return int(fs.WriteAt(fd, &byte, 1, 0)); }},
      {"Seek", [&](int fd) { return int(fs.Seek(fd, 0, SEEK_SET)); }},
      {"Truncate", [&](int fd) { return fs.Truncate(fd, 0); }},
      {"Fsync", [&](int fd) { return fs.Fsync(fd); }},
      {"Fstat", [&](int fd) { return fs.Fstat(fd, &st); }},
      {"StatusFlags", [&](int fd) { return fs.StatusFlags(fd); }},
      {"SetStatusFlags", [&](int fd) { return fs.SetStatusFlags(fd, O_APPEND); }},
      {"Lock", [&](int fd) { return fs.Lock(fd, F_OFD_SETLK, &fl); }},
      {"Fchmod", [&](int fd) { return fs.Fchmod(fd, 0600); }},
      {"Fchown", [&](int fd) { return fs.Fchown(fd, 0, 0); }},
      {"SetTimes", [&](int fd) { return fs.SetTimes(fd, nullptr); }},
  };
  // The values sit at the edges: a negative number, ordinary host descriptors, 65535 just below
  // the first memory descriptor, 65539 just above the highest one in use, and one far beyond it.
  for (const int fd : {-1, 0, 2, (1 << 16) - 1, c + 1, c + 100}) {
    for (const auto& [name, call] : calls) {
      errno = 0;
      EXPECT_EQ(call(fd), -1) << name << " " << fd;
      EXPECT_EQ(errno, EBADF) << name << " " << fd;
    }
  }

  ASSERT_EQ(fs.SetCurrentDirectory("/"), 0);
  fs.Clear();
  EXPECT_EQ(fs.OpenDescriptors(), 0u);
  EXPECT_EQ(fs.Fstat(a, &st), -1);
  EXPECT_EQ(fs.Stat("/f", &st), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(fs.Stat("/", &st), 0);
  // Clear drops the open descriptors along with the files, so numbering starts again at 65536 and
  // the root directory is still there to open.
  EXPECT_EQ(fs.Open("/", O_RDONLY, 0), a);
}

TEST(MemoryFilesTest, PutFileReplacesTheBytesOfTheSameFile) {
  MemoryFiles fs;
  ASSERT_TRUE(fs.PutFile("/a/b/f", "first", 0600));  // makes the parents
  const int fd = fs.Open("/a/b/f", O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  struct stat before, after;
  ASSERT_EQ(fs.Fstat(fd, &before), 0);

  // The embedded zero byte shows that the content is taken by length and not as a C string; all 7
  // bytes must come back.
  const uint8_t next[] = {'s', 0, 'c', 'o', 'n', 'd', '!'};
  // The relative spelling resolves from "/", the initial current directory, to the same /a/b/f. It
  // must rewrite that file in place: the descriptor opened earlier sees the new bytes, and the
  // inode number does not change.
  ASSERT_TRUE(fs.PutFile("a/./b//f", std::span<const uint8_t>(next), 0644));
  char buffer[16];
  ASSERT_EQ(fs.ReadAt(fd, buffer, sizeof buffer, 0), 7);
  EXPECT_EQ(std::string(buffer, 7), std::string("s\0cond!", 7));
  ASSERT_EQ(fs.Stat("/a/b/f", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, S_IFREG | 0600u);  // the mode stays

  std::string bytes;
  EXPECT_TRUE(fs.GetFile("/a/b/f", bytes));
  EXPECT_EQ(bytes, std::string("s\0cond!", 7));
  EXPECT_FALSE(fs.GetFile("/a/b", bytes));
  EXPECT_FALSE(fs.GetFile("/a/b/g", bytes));
  // PutFile creates missing parents, but it does not replace a directory, go through a regular
  // file, or accept a name ending in a slash.
  EXPECT_FALSE(fs.PutFile("/a/b", "over a directory"));
  EXPECT_FALSE(fs.PutFile("/a/b/f/g", "under a file"));
  EXPECT_FALSE(fs.PutFile("/a/new/", "a directory's name"));
  EXPECT_FALSE(fs.MakeDirectories("/a/b/f/c"));
  EXPECT_TRUE(fs.MakeDirectories("/a/b/c/d/"));
  // Making directories that already exist succeeds, with or without the trailing slash.
  EXPECT_TRUE(fs.MakeDirectories("/a/b/c/d"));
  EXPECT_EQ(fs.Close(fd), 0);
}

TEST(MemoryFilesTest, RefusesWhatTheOwnerBitsForbid) {
  // The host's own files cannot show these to a test run as root.
  MemoryFiles fs;
  ASSERT_TRUE(fs.PutFile("/ro", "r", 0444));
  ASSERT_TRUE(fs.PutFile("/wo", "w", 0200));
  ASSERT_TRUE(fs.PutFile("/x", "x", 0100));
  ASSERT_TRUE(fs.PutFile("/locked/f", "f"));
  ASSERT_TRUE(fs.MakeDirectories("/hidden"));
  // The modes are set last and through a descriptor: /locked needs write permission while its file
  // is put in, and /hidden has to be opened for reading before 0300 takes its read bit away.
  for (const auto& [dir, mode] : {std::pair{"/locked", 0555}, std::pair{"/hidden", 0300}}) {
    const int fd = fs.Open(dir, O_RDONLY, 0);
    ASSERT_EQ(fs.Fchmod(fd, mode), 0);
    ASSERT_EQ(fs.Close(fd), 0);
  }
  std::vector<std::string> names;
  struct Case {
    const char* what;
    std::function<int()> call;
    int error;  // 0: succeeds
  };
  // The cases share one tree and run in order. /locked/f has to survive the refused unlink and
  // rename, and the create in /hidden succeeds because 0300 grants write and search though not
  // read. Opening /wo with O_RDWR fails because mode 0200 covers only the write half.
  const Case cases[] = {
      {"write a read-only file", [&] { return fs.Open("/ro", O_WRONLY, 0); }, EACCES},
      {"truncate a read-only file", [&] { return fs.Open("/ro", O_RDONLY | O_TRUNC, 0); }, EACCES},
      {"read a read-only file", [&] { return fs.Open("/ro", O_RDONLY, 0); }, 0},
      {"read a write-only file", [&] { return fs.Open("/wo", O_RDWR, 0); }, EACCES},
      {"write a write-only file", [&] { return fs.Open("/wo", O_WRONLY | O_APPEND, 0); }, 0},
      {"create in a locked directory",
       [&] { return fs.Open("/locked/g", O_CREAT | O_WRONLY, 0644); }, EACCES},
      {"open in a locked directory", [&] { return fs.Open("/locked/f", O_RDWR, 0); }, 0},
      {"make a directory in it", [&] { return fs.MakeDirectory("/locked/d", 0755); }, EACCES},
      {"unlink in it", [&] { return fs.Unlink("/locked/f"); }, EACCES},
      {"rename out of it", [&] { return fs.Rename("/locked/f", "/g"); }, EACCES},
      {"rename into it", [&] { return fs.Rename("/ro", "/locked/ro"); }, EACCES},
      {"list a directory without read", [&] { return fs.ListDirectory("/hidden", names); }, EACCES},
      {"open it for reading", [&] { return fs.Open("/hidden", O_RDONLY, 0); }, EACCES},
      {"create in it", [&] { return fs.Open("/hidden/f", O_CREAT | O_WRONLY, 0600); }, 0},
      {"access W_OK", [&] { return fs.Access("/ro", W_OK); }, EACCES},
      {"access R_OK", [&] { return fs.Access("/wo", R_OK); }, EACCES},
      {"access X_OK", [&] { return fs.Access("/x", X_OK); }, 0},
      {"access R_OK|X_OK", [&] { return fs.Access("/x", R_OK | X_OK); }, EACCES},
  };
  for (const Case& c : cases) {
    errno = 0;
    const int r = c.call();
    if (c.error == 0) {
      // An open returns its descriptor and Access returns 0, so any value that is not negative is
      // a success.
      EXPECT_GE(r, 0) << c.what << ": " << strerror(errno);
    } else {
      EXPECT_EQ(r, -1) << c.what;
      EXPECT_EQ(errno, c.error) << c.what;
    }
  }

  // The creating open writes whatever mode it gives; a later open may not.
  const int fd = fs.Open("/new", O_CREAT | O_WRONLY, 0444);
  EXPECT_EQ(fs.Write(fd, "abc", 3), 3);
  // Mode 0444 forbids writing to any new open, yet the descriptor that created the file could
  // write: permission is checked when a file is opened and not at each write.
  EXPECT_EQ(fs.Open("/new", O_WRONLY, 0), -1);
  EXPECT_EQ(errno, EACCES);
}

TEST(MemoryFilesTest, KeepsTimesAndOwners) {
  MemoryFiles fs;
  ASSERT_TRUE(fs.PutFile("/f", "abc"));
  const int fd = fs.Open("/f", O_RDWR, 0);
  struct stat st;
  ASSERT_EQ(fs.Fstat(fd, &st), 0);
  EXPECT_EQ(st.st_uid, getuid());
  EXPECT_EQ(st.st_gid, getgid());
  EXPECT_EQ(st.st_size, 3);
  EXPECT_EQ(st.st_blksize, 4096);
  // st_blocks counts units of 512 bytes, so 3 bytes rounded up to one block of 4096 give 8.
  EXPECT_EQ(st.st_blocks, 8);

  // Refreshes the shared st by path on each call, so the times are read from the file again and
  // not from an older copy.
  const auto times = [&] {
    EXPECT_EQ(fs.Stat("/f", &st), 0);
    return std::pair{st.st_atim, st.st_mtim};
  };
  // Near 100 a double still tells single nanoseconds apart, so the exact comparisons below work.
  // For present-day clock values it rounds to a fraction of a microsecond, but it keeps the order,
  // which is enough for the >= checks.
  const auto seconds = [](const timespec& t) { return t.tv_sec + t.tv_nsec / 1e9; };
  timespec start;
  clock_gettime(CLOCK_REALTIME, &start);

  const timespec set[2] = {{100, 5}, {200, 6}};
  ASSERT_EQ(fs.SetTimes(fd, set), 0);
  EXPECT_EQ(seconds(times().first), 100.000000005);
  EXPECT_EQ(seconds(times().second), 200.000000006);
  // UTIME_OMIT leaves that one time alone, so the access time keeps its 100 seconds while the
  // modification time moves to 300.
  const timespec mtime_only[2] = {{0, UTIME_OMIT}, {300, 0}};
  ASSERT_EQ(fs.SetTimes(fd, mtime_only), 0);
  EXPECT_EQ(times().first.tv_sec, 100);
  EXPECT_EQ(times().second.tv_sec, 300);
  const timespec atime_now[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
  ASSERT_EQ(fs.SetTimes(fd, atime_now), 0);
  EXPECT_GE(seconds(times().first), seconds(start));
  EXPECT_EQ(times().second.tv_sec, 300);
  // Nanoseconds run up to 999999999, so this value is the first one out of range.
  const timespec bad[2] = {{0, 1000000000}, {0, 0}};
  EXPECT_EQ(fs.SetTimes(fd, bad), -1);
  EXPECT_EQ(errno, EINVAL);

  // Writing and truncating stamp the modification time.
  ASSERT_EQ(fs.SetTimes(fd, set), 0);
  ASSERT_EQ(fs.Write(fd, "x", 1), 1);
  EXPECT_GE(seconds(times().second), seconds(start));
  ASSERT_EQ(fs.SetTimes(fd, set), 0);
  ASSERT_EQ(fs.Truncate(fd, 0), 0);
  EXPECT_GE(seconds(times().second), seconds(start));
  ASSERT_EQ(fs.SetTimes(fd, set), 0);
  // A null pointer sets both times to the current time, as futimens does.
  ASSERT_EQ(fs.SetTimes(fd, nullptr), 0);
  EXPECT_GE(seconds(times().first), seconds(start));
  EXPECT_GE(seconds(times().second), seconds(start));

  // An id of -1 means "leave unchanged", so this sets only the user, and the call further down
  // sets only the group.
  ASSERT_EQ(fs.Fchown(fd, 1234, gid_t(-1)), 0);
  ASSERT_EQ(fs.Stat("/f", &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, getgid());
  ASSERT_EQ(fs.Fchown(fd, uid_t(-1), 99), 0);
  ASSERT_EQ(fs.Stat("/f", &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 99u);
  EXPECT_EQ(fs.Close(fd), 0);
}

TEST(MemoryFilesTest, ResolvesRelativePathsFromTheCurrentDirectory) {
  MemoryFiles fs;
  EXPECT_EQ(fs.CurrentDirectory(), "/");
  ASSERT_TRUE(fs.MakeDirectories("/a/b"));
  // Resolves to /a: the doubled slash counts as one, and ".." goes back up from b.
  ASSERT_EQ(fs.SetCurrentDirectory("a//b/.."), 0);
  EXPECT_EQ(fs.CurrentDirectory(), "/a");
  ASSERT_TRUE(fs.PutFile("f", "here"));
  std::string bytes, path;
  EXPECT_TRUE(fs.GetFile("/a/f", bytes));
  EXPECT_TRUE(fs.RealPath("b/../f", path));
  EXPECT_EQ(path, "/a/f");
  // There are more ".." parts than levels below the root; at "/" a ".." stays at "/" and is no
  // error.
  EXPECT_TRUE(fs.RealPath("../../..", path));
  EXPECT_EQ(path, "/");
  EXPECT_EQ(fs.SetCurrentDirectory("f"), -1);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(fs.SetCurrentDirectory("missing"), -1);
  EXPECT_EQ(errno, ENOENT);
  // The two refused changes must leave the current directory where it was.
  EXPECT_EQ(fs.CurrentDirectory(), "/a");
  ASSERT_EQ(fs.SetCurrentDirectory("/../.."), 0);
  EXPECT_EQ(fs.CurrentDirectory(), "/");
}

TEST(MemoryFilesTest, LocksTheWholeFileForItsDescriptor) {
  MemoryFiles fs;
  ASSERT_TRUE(fs.PutFile("/f", "abc"));
  const int a = fs.Open("/f", O_RDWR, 0), b = fs.Open("/f", O_RDWR, 0);
  // Returns 0 on success and errno otherwise, so each expectation below fits on one line.
  const auto lock = [&](int fd, int command, short type, off_t start, off_t len) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_start = start;
    fl.l_len = len;
    errno = 0;
    return fs.Lock(fd, command, &fl) == 0 ? 0 : errno;
  };
  // The traditional commands behave as the descriptor's own, and a range
  // stands for the whole file.
  EXPECT_EQ(lock(a, F_SETLK, F_WRLCK, 10, 5), 0);
  // Bytes 0 and 10 to 14 do not overlap, and on the host these two locks could be held together.
  // Here they conflict, because the range is ignored.
  EXPECT_EQ(lock(b, F_SETLK, F_RDLCK, 0, 1), EAGAIN);
  EXPECT_EQ(lock(b, F_OFD_SETLK, F_RDLCK, 100, 0), EAGAIN);
  EXPECT_EQ(lock(b, F_SETLKW, F_RDLCK, 0, 0), EDEADLK);  // no one else could release it
  EXPECT_EQ(lock(b, F_OFD_SETLKW, F_WRLCK, 0, 0), EDEADLK);
  struct flock fl = {};
  fl.l_type = F_RDLCK;
  ASSERT_EQ(fs.Lock(b, F_GETLK, &fl), 0);
  EXPECT_EQ(fl.l_type, F_WRLCK);
  EXPECT_EQ(fl.l_pid, -1);
  fl = {};
  fl.l_type = F_RDLCK;
  fl.l_pid = 1;
  EXPECT_EQ(fs.Lock(b, F_OFD_GETLK, &fl), -1);  // as the host: l_pid must be 0
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(lock(a, F_SETLKW, F_UNLCK, 10, 5), 0);
  // Succeeds at once now that a has unlocked; the same waiting command gave EDEADLK while a held
  // the lock.
  EXPECT_EQ(lock(b, F_OFD_SETLKW, F_WRLCK, 0, 0), 0);
  EXPECT_EQ(fs.Close(b), 0);
  // Nobody unlocked b's write lock explicitly: closing the descriptor released it.
  EXPECT_EQ(lock(a, F_OFD_SETLK, F_WRLCK, 0, 0), 0);
  EXPECT_EQ(fs.Close(a), 0);
}

TEST(MemoryFilesTest, BoundsFileSizesAndReportsTheFreeBytesSet) {
  MemoryFiles fs;
  const int fd = fs.Open("/f", O_CREAT | O_RDWR, 0644);
  // One byte at 2^40 would need a file of a tebibyte held in memory, so the call has to be refused
  // rather than try to allocate it.
  EXPECT_EQ(fs.WriteAt(fd, "x", 1, off_t(1) << 40), -1);
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(fs.Truncate(fd, off_t(1) << 40), -1);
  EXPECT_EQ(errno, EFBIG);
  // Moving the offset allocates nothing, so even the largest value is accepted; it is the write at
  // that offset that fails.
  ASSERT_EQ(fs.Seek(fd, INT64_MAX, SEEK_SET), INT64_MAX);
  EXPECT_EQ(fs.Write(fd, "x", 1), -1);
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(fs.Seek(fd, 1, SEEK_CUR), -1);  // past the largest offset
  EXPECT_EQ(errno, EINVAL);
  int64_t bytes = 0;
  ASSERT_EQ(fs.FreeBytes("/f", bytes), 0);
  // The default is 2^30 bytes, or 1 GiB, until SetFreeBytes replaces it. The path only has to
  // exist; a file and the root are both accepted.
  EXPECT_EQ(bytes, int64_t(1) << 30);
  fs.SetFreeBytes(12345);
  ASSERT_EQ(fs.FreeBytes("/", bytes), 0);
  EXPECT_EQ(bytes, 12345);
  EXPECT_EQ(fs.Close(fd), 0);
}

}  // namespace
}  // namespace kv::platform
