// The commands through the real binary: dispatch on the first argument,
// and an import refused while an editing session runs in a terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "sample/sample.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kv::test {
namespace {

const std::string kBinary = std::string(KV_BUILD_DIR) + "/kedravon";

int ExitOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CommandsE2eTest, AFirstArgumentNamingACommandRunsIt) {
  TempDir dir;
  dir.Write("CNAMES.@@@", sample::MakeConferenceFile({3, 0}));
  dir.Write("export", sample::MakeConferenceFile({2, 0}));  // a file named like a command
  int status = 0;
  const std::string cd = "cd " + Quote(dir.path()) + " && ";
  const std::string json = Shell(cd + Quote(kBinary) + " export", &status);
  EXPECT_EQ(ExitOf(status), 0);
  EXPECT_NE(json.find("\"number\": 2,"), std::string::npos);
  const std::string of_file = Shell(cd + Quote(kBinary) + " export ./export", &status);
  EXPECT_EQ(ExitOf(status), 0);
  EXPECT_EQ(of_file.find("\"number\": 2,"), std::string::npos);
  EXPECT_NE(of_file.find("\"number\": 1,"), std::string::npos);
  Shell(cd + Quote(kBinary) + " diff --bogus 2>/dev/null", &status);
  EXPECT_EQ(ExitOf(status), 2);
}

TEST(CommandsE2eTest, ImportIsRefusedWhileASessionEdits) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::string original = sample::MakeConferenceFile({5, 0});
  dir.Write("c/PCB/CNAMES.@@@", original);
  dir.Write("in.json", R"({"format": "kedravon-conferences", "version": 1,
                           "conferences": [{"number": 1, "echo_mail": true}]})");
  Tmux tmux("kvcmd");
  const std::string cd = "cd " + Quote(dir.Path("c/PCB")) + " && ";
  tmux.Start("export TERM=xterm-256color; " + cd + Quote(kBinary) + " CNAMES.@@@; sleep 60");
  tmux.WaitFor("Maximum Conferences to handle");
  int status = 0;
  const std::string err =
      Shell(cd + Quote(kBinary) + " import " + Quote(dir.Path("in.json")) + " 2>&1", &status);
  EXPECT_EQ(ExitOf(status), 1);
  EXPECT_EQ(err, "kedravon: CNAMES.@@@: 86 - Sharing Conflict\n");
  EXPECT_EQ(dir.Read("c/PCB/CNAMES.@@@"), original);
  // Once the session has ended without saving, the import goes through.
  tmux.Keys("Escape");
  tmux.WaitFor("Do you want to STOP editing?");
  tmux.Keys("y");
  tmux.WaitFor("Do you want to save the changes?");
  tmux.Keys("n");
  for (int i = 0; i < 100 && dir.Exists("c/PCB/CNAMES.TMP"); ++i) Shell("sleep 0.05");
  Shell(cd + Quote(kBinary) + " import " + Quote(dir.Path("in.json")), &status);
  EXPECT_EQ(ExitOf(status), 0);
  EXPECT_EQ(dir.Read("c/PCB/CNAMES.@@@")[2 + 548 + 19], '\x01');
  EXPECT_TRUE(dir.Exists("c/PCB/CNAMES"));
}

// The output side through the shell: redirections onto the board, a full
// device, two runs at once onto one file, a run ended by a signal.
TEST(CommandsE2eTest, OutputsThroughTheShell) {
  TempDir dir;
  const std::string board = sample::MakeConferenceFile({40, 0});
  dir.Write("CNAMES.@@@", board);
  const std::string cd = "cd " + Quote(dir.path()) + " && " + Quote(kBinary);
  int status = 0;
  struct Case {
    std::string command, said;
    int exit;
  };
  const Case cases[] = {
      {" export -o CNAMES.@@@ 2>&1",
       "kedravon: CNAMES.@@@: is the conference file CNAMES.@@@; it is not written over\n", 2},
      {" export 2>&1 >>CNAMES.@@@",
       "kedravon: standard output: is the conference file CNAMES.@@@; it is not written over\n", 2},
      {" export 2>&1 >/dev/full", "kedravon: standard output: 61 - Disk is Full\n", 2},
      {" check 2>&1 >/dev/full", "kedravon: standard output: 61 - Disk is Full\n", 2},
      {" diff CNAMES.@@@ CNAMES.@@@ --json 2>&1 >/dev/full",
       "kedravon: standard output: 61 - Disk is Full\n", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shell(cd + c.command, &status), c.said) << c.command;
    EXPECT_EQ(ExitOf(status), c.exit) << c.command;
  }
  EXPECT_EQ(dir.Read("CNAMES.@@@"), board);
  dir.Write("dup.csv", "number,number\r\n1,2\r\n");
  Shell(cd + " import --format csv dup.csv 2>/dev/null", &status);
  EXPECT_EQ(ExitOf(status), 1);

  // Two runs at once onto one file: it holds one whole export.
  Shell(cd + " export -o both.json & " + cd + " export -o both.json & wait", &status);
  EXPECT_TRUE(nlohmann::json::accept(dir.Read("both.json")));
  const std::string whole = Shell(cd + " export", &status);
  EXPECT_EQ(dir.Read("both.json"), whole);

  // Ended by a signal while it writes: no new file is left beside the
  // output, and the old output is as it was.
  dir.Write("CNAMES.@@@", sample::MakeConferenceFile({65535, 0}));
  dir.Write("kept.json", "old");
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    execl(kBinary.c_str(), kBinary.c_str(), "export", "-o", "kept.json", nullptr);
    _exit(127);
  }
  auto hidden = [&] {
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      if (e.path().filename().string().rfind(".kept.json", 0) == 0) return true;
    }
    return false;
  };
  int waited = 0;
  while (!hidden() && waitpid(child, &waited, WNOHANG) == 0) {
  }
  kill(child, SIGTERM);
  waitpid(child, &waited, 0);
  EXPECT_FALSE(hidden());
  const std::string kept = dir.Read("kept.json");
  EXPECT_TRUE(kept == "old" || nlohmann::json::accept(kept)) << kept.size();

#ifndef __SANITIZE_ADDRESS__
  // Short of memory: the export is whole, or it says so and leaves
  // nothing beside the old output.
  const std::string said = Shell("ulimit -v 150000; " + cd + " export -o kept.json 2>&1", &status);
  if (ExitOf(status) == 0) {
    EXPECT_TRUE(nlohmann::json::accept(dir.Read("kept.json")));
  } else {
    EXPECT_EQ(said, "kedravon: CNAMES.@@@: 7 - Out of Memory\n");
    EXPECT_EQ(ExitOf(status), 2);
    EXPECT_EQ(dir.Read("kept.json"), kept);
  }
  EXPECT_FALSE(hidden());
  // An import short of memory says so: a sound file is never called
  // malformed, whichever allocation fails.
  Shell(cd + " export -o big.json", &status);
  ASSERT_EQ(ExitOf(status), 0);
  for (int limit = 150000; limit <= 300000; limit += 25000) {
    const std::string said = Shell("ulimit -v " + std::to_string(limit) + "; " + cd +
                                       " import --dry-run big.json 2>&1 >/dev/null",
                                   &status);
    if (ExitOf(status) == 0) continue;
    EXPECT_EQ(said, "kedravon: CNAMES.@@@: 7 - Out of Memory\n") << limit;
    EXPECT_EQ(ExitOf(status), 2) << limit;
  }
#endif
}

// A standard handle the shell closed is never reused by a file the
// command opens: /dev/stdin then names no other file of the run.
TEST(CommandsE2eTest, AClosedStandardHandleNamesNoFileOfTheRun) {
  TempDir dir;
  const std::string board = sample::MakeConferenceFile({5, 0});
  dir.Write("CNAMES.@@@", board);
  dir.Write("in.json", sample::MakeConferenceFile({6, 0}));
  const std::string cd = "cd " + Quote(dir.path()) + " && " + Quote(kBinary);
  struct Case {
    std::string command, said;
    int exit;
  };
  const Case cases[] = {
      {" diff CNAMES.@@@ /dev/stdin 2>&1 <&-",
       "kedravon: /dev/stdin: is a FIFO or pipe with nothing writing to it; nothing was read\n", 2},
      {" import in.json /dev/stdin 2>&1 <&-", "kedravon: /dev/stdin is not a regular file\n", 2},
      {" export -o /dev/stdout CNAMES.@@@ 2>&1 >&-", "kedravon: /dev/stdout is a directory\n", 2},
  };
  for (const Case& c : cases) {
    int status = 0;
    EXPECT_EQ(Shell(cd + c.command, &status), c.said) << c.command;
    EXPECT_EQ(ExitOf(status), c.exit) << c.command;
  }
  EXPECT_EQ(dir.Read("CNAMES.@@@"), board);
}

// The binary started under address-space and data limits rising in steps
// of 16 KiB from below what its libraries need: once the loader has set it
// up, a limit it cannot work in is told ("7 - Out of Memory", status 1),
// never an abort (the runtime's own room to throw from not had).
TEST(CommandsE2eTest, AStartUnderATightMemoryLimitIsToldNotAborted) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space or data limit";
#endif
  TempDir dir;
  dir.Write("CNAMES.@@@", sample::MakeConferenceFile({3, 0}));
  for (const char* limit : {"-v", "-d"}) {
    SCOPED_TRACE(limit);
    // Each line: the limit in KiB, the exit status, the line said.
    const std::string runs =
        Shell("cd " + Quote(dir.path()) + " && for kb in $(seq 1024 16 16384); do (ulimit " +
              limit + " $kb; exec " + Quote(kBinary) +
              " diff CNAMES.@@@ CNAMES.@@@ >/dev/null 2>err); r=$?; echo \"$kb $r $(head -c 60 err "
              "| tr '\\n' ' ')\"; [ $r -eq 0 ] && break; done");
    bool started = false, through = false;
    size_t at = 0;
    for (size_t end; !through && (end = runs.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = runs.substr(at, end - at);
      int kb = 0, status = 0;
      ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &kb, &status), 2) << line;
      // Below the program's own start: the loader fails (127) or the
      // process cannot even be set up (a fault before any of its code).
      started = started || (status != 127 && status != 139);
      if (!started) continue;
      through = status == 0;
      EXPECT_TRUE(status == 0 || status == 1) << line;
    }
    EXPECT_TRUE(through) << runs.substr(runs.size() > 2000 ? runs.size() - 2000 : 0);
  }
}

}  // namespace
}  // namespace kv::test
