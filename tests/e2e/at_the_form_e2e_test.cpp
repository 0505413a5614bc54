// The program at the form: while the operator thinks it sleeps in the
// kernel until a key comes, the key is answered as soon as it does, and an
// answer sends no more bytes than the cells it changes need.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "sample/sample.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kv {
namespace {

using test::Tmux;

// Voluntary context switches of every thread of process pid (-1 when it
// cannot be read).
long VoluntarySwitches(const std::string& pid) {
  long total = 0;
  bool any = false;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", ec)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        total += std::stol(line.substr(line.find(':') + 1));
        any = true;
      }
    }
  }
  return any ? total : -1;
}

struct AtTheForm {
  AtTheForm() : tmux("idle") {
    dir.Write("c/PCB/CNAMES.@@@", sample::MakeConferenceFile({.count = 12}));
    sample::MakeTree(dir.Path("c"), 12);
    // exec: the pane's process is the program itself.
    tmux.Start("cd " + test::Quote(dir.Path("c/PCB")) + " && exec env TERM=xterm-256color " +
               test::Quote(program) + " --drive C=" + test::Quote(dir.Path("c")) + " CNAMES.@@@");
    tmux.WaitFor({"Maximum Conferences to handle", "Conference     0"});
    pid = tmux.Cmd("display -p -t idle '#{pane_pid}'");
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r')) pid.pop_back();
  }
  static bool Runnable() {
    return test::HaveTmux() && access(program.c_str(), X_OK) == 0 &&
           std::filesystem::exists("/proc/self/task");
  }
  static inline const std::string program = std::string(KV_BUILD_DIR) + "/kedravon";
  test::TempDir dir;
  Tmux tmux;
  std::string pid;
};

TEST(AtTheFormEndToEnd, TheFormWakesAtMostTwiceInTwoIdleSeconds) {
  if (!AtTheForm::Runnable()) GTEST_SKIP() << "needs tmux, /proc and the built program";
  AtTheForm form;
  ASSERT_FALSE(form.pid.empty());
  // The form shows once its output is sent; let the pane take it in.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long before = VoluntarySwitches(form.pid);
  ASSERT_GE(before, 0) << "no /proc entry for " << form.pid;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long after = VoluntarySwitches(form.pid);
  EXPECT_LE(after - before, 2) << "woke " << (after - before) << " times in two idle seconds";
}

TEST(AtTheFormEndToEnd, AKeyAfterTwoIdleSecondsIsAnsweredWithoutMoreInput) {
  if (!AtTheForm::Runnable()) GTEST_SKIP() << "needs tmux, /proc and the built program";
  AtTheForm form;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto sent = std::chrono::steady_clock::now();
  form.tmux.Keys("PPage");  // the next conference
  form.tmux.WaitFor("Conference     1", 3000);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent)
          .count();
  EXPECT_LT(ms, 1000) << "the key took " << ms << " ms to be answered";
}

// The bytes the terminal gets for an action, caught by tmux as the program
// sends them, once the output has been still for a while.
size_t BytesOf(AtTheForm& form, const std::string& log, const std::string& keys,
               const std::string& shown) {
  auto size = [&] {
    std::error_code ec;
    auto n = std::filesystem::file_size(log, ec);
    return ec ? size_t(0) : size_t(n);
  };
  auto settle = [&] {
    size_t last = size();
    for (int still = 0; still < 400; still += 50) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (size() != last) {
        last = size();
        still = -50;
      }
    }
    return last;
  };
  const size_t before = settle();
  form.tmux.Keys(keys);
  form.tmux.WaitFor(shown, 3000);
  return settle() - before;
}

// Budgets: a letter is its cell and its colour (11 bytes); the next
// conference changes about 300 cells in 50 runs, which need about 460
// bytes at the least.
TEST(AtTheFormEndToEnd, ALetterAndTheNextConferenceStayWithinTheirByteBudgets) {
  if (!AtTheForm::Runnable()) GTEST_SKIP() << "needs tmux, /proc and the built program";
  AtTheForm form;
  const std::string log = form.dir.Path("pane.out");
  form.tmux.Cmd("pipe-pane -o -t idle " + test::Quote("cat >> " + test::Quote(log)));
  EXPECT_LE(BytesOf(form, log, "Q", "QAIN BOARD"), 12u);
  EXPECT_LE(BytesOf(form, log, "PPage", "Conference     1"), 560u);
}

}  // namespace
}  // namespace kv
