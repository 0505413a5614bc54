// Inputs that are streams: a pipe, a FIFO or a device named as a file the
// commands read. Each is read to its end, once; a FIFO nothing writes to
// is never waited for; a conference file to be replaced must be a file.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_fixture.h"

namespace kv::test {
namespace {

class StreamInputTest : public CommandTest {
 protected:
  void TearDown() override {
    for (const Writer& w : writers_) {
      close(w.fd);
      if (w.pid > 0) waitpid(w.pid, nullptr, 0);
    }
    CommandTest::TearDown();
  }

  // A pipe that a process of its own fills with bytes and then closes: the
  // name of its reading end ("/dev/fd/N"), as a shell's <(...) gives it.
  // An empty one is given once its writer has ended.
  std::string Piped(const std::string& bytes) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(ends[0]);
      for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(ends[1], bytes.data() + at, bytes.size() - at);
        if (n <= 0) _exit(1);
        at += size_t(n);
      }
      _exit(0);
    }
    close(ends[1]);
    if (bytes.empty()) waitpid(pid, nullptr, 0);
    writers_.push_back({bytes.empty() ? -1 : pid, ends[0]});
    return "/dev/fd/" + std::to_string(ends[0]);
  }

  // text with every from replaced by to.
  static std::string Renamed(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  }

  // The board's export with conference 3's echo_mail turned over.
  std::string ChangedExport() {
    EXPECT_EQ(Run({"export", Conf()}), 0);
    std::string e = out_;
    const size_t at = e.find("\"echo_mail\": ", e.find("\"number\": 3,"));
    const bool was = e.compare(at + 13, 4, "true") == 0;
    e.replace(at + 13, was ? 4 : 5, was ? "false" : "true");
    return e;
  }

  struct Writer {
    pid_t pid;
    int fd;
  };
  std::vector<Writer> writers_;
};

// Every command that reads an input gives from a pipe what it gives from
// the file: its output, its lines and its status.
TEST_F(StreamInputTest, APipeIsReadAsTheFileItCarries) {
  WriteSample(40, 100);
  dir_.Write("OTHER.@@@", sample::MakeConferenceFile({42, 0}));
  dir_.Write("in.json", ChangedExport());
  // One line: read whole, the reader's second way through the input.
  std::string one_line = dir_.Read("in.json");
  std::erase(one_line, '\n');
  dir_.Write("line.json", one_line);
  ASSERT_EQ(Run({"export", "--format", "csv", Conf()}), 0);
  dir_.Write("in.csv", Renamed(out_, "\"SYSOPS\"", "\"OPS\""));
  ASSERT_EQ(Run({"export", "--format", "text", Conf()}), 0);
  dir_.Write("in.txt", Renamed(out_, "\r\nSYSOPS\r\n", "\r\nOPS\r\n"));
  dir_.Write("bad.json", Renamed(dir_.Read("in.json"), "\"number\": 5,", "\"number\": 5000,"));
  const std::string other = dir_.Path("OTHER.@@@");
  const struct {
    std::vector<std::string> args;  // "@" stands for the input
    std::string input;
  } cases[] = {
      {{"export", "@"}, Conf()},
      {{"export", "--format", "csv", "@"}, Conf()},
      {{"export", "--format", "text", "@"}, Conf()},
      {{"check", "--json", "@"}, Conf()},
      {{"diff", "@", Conf()}, other},
      {{"diff", "--json", Conf(), "@"}, other},
      {{"history", "@"}, Conf()},
      {{"restore", "--dry-run", "@", Conf()}, other},
      {{"import", "--dry-run", "@", Conf()}, dir_.Path("in.json")},
      {{"import", "--dry-run", "@", Conf()}, dir_.Path("line.json")},
      {{"import", "--dry-run", "--format", "csv", "@", Conf()}, dir_.Path("in.csv")},
      {{"import", "--dry-run", "--format", "text", "@", Conf()}, dir_.Path("in.txt")},
      {{"import", "@", Conf()}, dir_.Path("bad.json")},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    std::replace(args.begin(), args.end(), std::string("@"), c.input);
    const int status = Run(args);
    const std::string out = out_, err = err_;
    const std::string piped = Piped(dir_.Read(std::filesystem::path(c.input).filename().string()));
    std::replace(args.begin(), args.end(), c.input, piped);
    SCOPED_TRACE(args[0] + " " + args[1]);
    EXPECT_EQ(Run(args), status) << err_;
    EXPECT_EQ(out_, Renamed(out, c.input, piped));
    EXPECT_EQ(err_, Renamed(err, c.input, piped));
    EXPECT_GT(out_.size() + err_.size(), 0u);
  }
}

// The import reads its input twice (problems first, then the writing): a
// pipe's bytes are all there for the second reading too.
TEST_F(StreamInputTest, AnImportFromAPipeChangesTheFileAsFromTheFile) {
  WriteSample(40);
  const std::string original = dir_.Read("CNAMES.@@@");
  dir_.Write("in.json", ChangedExport());
  ASSERT_EQ(Run({"import", dir_.Path("in.json"), Conf()}), 0) << err_;
  const std::string imported = dir_.Read("CNAMES.@@@");
  ASSERT_NE(imported, original);
  for (const char* name : {"line.json", "in.json"}) {
    WriteSample(40);
    std::string input = dir_.Read("in.json");
    if (std::string(name) == "line.json") std::erase(input, '\n');
    EXPECT_EQ(Run({"import", "--backups=0", Piped(input), Conf()}), 0) << err_;
    EXPECT_EQ(dir_.Read("CNAMES.@@@"), imported) << name;
  }
}

// 65,535 conferences' text form through a pipe: one change found, at the
// line it is on.
TEST_F(StreamInputTest, TheTextFormOfAFullBoardThroughAPipe) {
  WriteSample(65535);
  ASSERT_EQ(Run({"export", "--format", "text", Conf()}), 0);
  const std::string text = Renamed(out_, "CONF 40000\r\n", "FORTY\r\n");
  ASSERT_EQ(Run({"import", "--dry-run", "--format", "text", Piped(text), Conf()}), 0) << err_;
  EXPECT_EQ(out_,
            "conference 40000 \"CONF 40000\": conference_name: \"CONF 40000\" -> \"FORTY\"\n");
}

// A FIFO that no program writes to, or a pipe whose writer ended without a
// byte, is said at once, whichever command reads it.
TEST_F(StreamInputTest, AFifoNothingWritesToIsNotWaitedFor) {
  WriteSample(3);
  const std::string fifo = dir_.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& input : {fifo, Piped("")}) {
    const std::vector<std::string> runs[] = {
        {"export", input},         {"check", input},
        {"diff", input, Conf()},   {"diff", Conf(), input},
        {"history", input},        {"restore", "--dry-run", input, Conf()},
        {"import", input, Conf()}, {"import", "--format", "text", input, Conf()},
    };
    for (const auto& args : runs) {
      SCOPED_TRACE(args[0] + " " + input);
      EXPECT_EQ(Run(args), 2);
      EXPECT_EQ(err_, "kedravon: " + input +
                          ": is a FIFO or pipe with nothing writing to it; nothing was read\n");
    }
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// The conference file an import or a restore replaces is a file: a FIFO
// or a device is refused, never opened, waited on or replaced.
// A socket of a name on disk (another program's, listening) is no input:
// said as such, at once.
TEST_F(StreamInputTest, ASocketOnDiskIsSaidToBeOne) {
  WriteSample(3);
  const std::string path = dir_.Path("sock");
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export", path}, {"import", path, Conf()}}) {
    EXPECT_EQ(Run(args), 2);
    EXPECT_EQ(err_, "kedravon: " + path + ": is a socket, which cannot be read as a file\n");
  }
  close(listening);
}

TEST_F(StreamInputTest, AConferenceFileToReplaceMustBeAFile) {
  WriteSample(3);
  dir_.Write("in.json",
             "{\"format\": \"kedravon-conferences\", \"conferences\": [{\"number\": 1, "
             "\"echo_mail\": true}]}");
  dir_.MakeDir("f");
  const std::string fifo = dir_.Path("f/CNAMES.@@@");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  dir_.Write("f/CNAMES.B01", dir_.Read("CNAMES.@@@"));
  for (const std::string& target : {fifo, std::string("/dev/null")}) {
    const std::vector<std::string> runs[] = {
        {"import", dir_.Path("in.json"), target},
        {"import", "--dry-run", dir_.Path("in.json"), target},
        {"restore", dir_.Path("f/CNAMES.B01"), target},
        {"restore", "--dry-run", dir_.Path("f/CNAMES.B01"), target},
    };
    for (const auto& args : runs) {
      SCOPED_TRACE(args[0] + " " + args[1] + " " + target);
      EXPECT_EQ(Run(args), 2);
      EXPECT_EQ(err_, "kedravon: " + target + " is not a regular file\n");
    }
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

}  // namespace
}  // namespace kv::test
