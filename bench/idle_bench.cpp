// What the program costs at the form while the operator thinks: the real
// program on a sample board in a pty, left alone, beside two processes
// that do nothing as cheaply as a process can: an idle `sleep` and a
// process blocked in poll with no timeout. Each is watched from outside
// through /proc over the same stretch: time on a CPU (schedstat, in ns) and
// wake-ups (voluntary context switches). Repetitions give min / median /
// max.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plain_io.h"
#include "pty_drain.h"
#include "sample/sample.h"

namespace {

namespace fs = std::filesystem;
using kv::bench::Drain;
using Clock = std::chrono::steady_clock;

constexpr double kSeconds = 2.0;

struct Usage {
  double cpu_ns = 0;
  double wakeups = 0;
};

// Summed over the process's threads.
Usage UsageOf(pid_t pid) {
  Usage u;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream sched(task.path() / "schedstat");
    double on_cpu = 0;
    if (sched >> on_cpu) u.cpu_ns += on_cpu;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        u.wakeups += std::stod(line.substr(line.find(':') + 1));
      }
    }
  }
  return u;
}

// The usage of pid over kSeconds, the pty (if any) drained meanwhile.
Usage Watch(pid_t pid, int master) {
  Usage a = UsageOf(pid);
  if (master >= 0) {
    Drain(master, int(kSeconds * 1000));
  } else {
    usleep(useconds_t(kSeconds * 1e6));
  }
  Usage b = UsageOf(pid);
  return Usage{b.cpu_ns - a.cpu_ns, b.wakeups - a.wakeups};
}

void End(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

struct Board {
  Board() {
    char templ[] = "/tmp/kv-idle-XXXXXX";
    dir = mkdtemp(templ);
    fs::create_directories(dir + "/c/PCB");
    std::ofstream(dir + "/c/PCB/CNAMES.@@@", std::ios::binary)
        << kv::sample::MakeConferenceFile({.count = 40});
    kv::sample::MakeTree(dir + "/c", 40);
  }
  ~Board() { fs::remove_all(dir); }
  std::string dir;
};

// The program at its form.
Usage Program(const Board& board, bool* ok) {
  const std::string program =
      (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "kedravon").string();
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    if (chdir((board.dir + "/c/PCB").c_str()) != 0) _exit(127);
    const std::string drive = "C=" + board.dir + "/c";
    execl(program.c_str(), "kedravon", "--drive", drive.c_str(), "CNAMES.@@@", nullptr);
    _exit(127);
  }
  std::string out;
  auto end = Clock::now() + std::chrono::seconds(20);
  while (out.find("Maximum Conferences to handle") == std::string::npos && Clock::now() < end) {
    Drain(master, 100, &out);
  }
  *ok = out.find("Maximum Conferences to handle") != std::string::npos;
  Drain(master, 300);  // the rest of the form
  Usage u = Watch(pid, master);
  End(pid);
  close(master);
  return u;
}

Usage Sleeper() {
  pid_t pid = fork();
  if (pid == 0) {
    execlp("sleep", "sleep", "1000", nullptr);
    _exit(127);
  }
  usleep(100 * 1000);
  Usage u = Watch(pid, -1);
  End(pid);
  return u;
}

Usage BlockedInPoll() {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[1]);
    struct pollfd p {
      fds[0], POLLIN, 0
    };
    poll(&p, 1, -1);
    _exit(0);
  }
  close(fds[0]);
  usleep(100 * 1000);
  Usage u = Watch(pid, -1);
  End(pid);
  close(fds[1]);
  return u;
}

double Pct(const Usage& u) {
  return 100.0 * u.cpu_ns / 1e9 / kSeconds;
}

void BM_IdleAtTheForm(benchmark::State& state) {
  Board board;
  Usage prog, sleeper, poller;
  for (auto _ : state) {
    bool ok = false;
    prog = Program(board, &ok);
    if (!ok) state.SkipWithError("the form never showed");
    sleeper = Sleeper();
    poller = BlockedInPoll();
  }
  state.counters["prog_cpu_pct"] = Pct(prog);
  state.counters["sleep_cpu_pct"] = Pct(sleeper);
  state.counters["poll_cpu_pct"] = Pct(poller);
  state.counters["prog_wakeups_per_s"] = prog.wakeups / kSeconds;
  state.counters["sleep_wakeups_per_s"] = sleeper.wakeups / kSeconds;
  state.counters["poll_wakeups_per_s"] = poller.wakeups / kSeconds;
  // Against the cheaper baseline; 1 ns and one wake-up added to both
  // sides, so that a baseline of nothing gives a finite ratio.
  const Usage& base = Pct(sleeper) <= Pct(poller) ? sleeper : poller;
  state.counters["cpu_ratio"] = (prog.cpu_ns + 1) / (base.cpu_ns + 1);
  state.counters["wakeup_ratio"] = (prog.wakeups + 1) / (base.wakeups + 1);
}
BENCHMARK(BM_IdleAtTheForm)->Apply(kv::bench::Repeated<5>);

}  // namespace

BENCHMARK_MAIN();
