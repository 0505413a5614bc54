// The commands through the real binary: dispatch on the first argument,
// and an import refused while an editing session runs in a terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>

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
