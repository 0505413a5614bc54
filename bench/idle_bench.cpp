// What the form engine's polling loop costs while the operator thinks: a
// loop of PollKey and MousePresses on a terminal console in a pty, against
// an idle sleep of the same length. Reports CPU time as a percentage of
// one core.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/terminal_console.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"

namespace {

double CpuSeconds() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Result {
  double cpu = -1;   // CPU seconds of the measured stretch
  double polls = 0;  // PollKey calls made
};

// Runs the idle stretch in a child on a fresh pty; the parent drains the
// terminal output until the child reports.
Result Measure(bool polling, double seconds) {
  int fds[2];
  Result r;
  if (pipe(fds) != 0) return r;
  int master = -1;
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    close(fds[0]);
    setenv("TERM", "xterm-256color", 1);
    Result out;
    {
      kv::platform::TerminalConsole console;
      kv::platform::SetConsole(&console);
      kv::MouseReset();
      kv::PrintAt("idle", 1, 1, 7);
      auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
      double start = CpuSeconds();
      if (polling) {
        while (std::chrono::steady_clock::now() < end) {
          if (kv::PollKey() == 0) kv::MousePresses(1);
          out.polls++;
        }
      } else {
        usleep(useconds_t(seconds * 1e6));
      }
      out.cpu = CpuSeconds() - start;
      kv::platform::SetConsole(nullptr);
    }
    (void)!write(fds[1], &out, sizeof out);
    _exit(0);
  }
  close(fds[1]);
  for (;;) {
    struct pollfd p[2] = {{fds[0], POLLIN, 0}, {master, POLLIN, 0}};
    if (poll(p, 2, 30000) <= 0) break;
    if (p[1].revents & POLLIN) {
      char buf[4096];
      if (read(master, buf, sizeof buf) <= 0) p[1].fd = -1;
    }
    if (p[0].revents & (POLLIN | POLLHUP)) {
      if (read(fds[0], &r, sizeof r) != ssize_t(sizeof r)) r.cpu = -1;
      break;
    }
  }
  waitpid(pid, nullptr, 0);
  close(fds[0]);
  close(master);
  return r;
}

void BM_IdlePolling(benchmark::State& state) {
  double seconds = double(state.range(0));
  Result poll_loop, sleeping;
  for (auto _ : state) {
    poll_loop = Measure(true, seconds);
    sleeping = Measure(false, seconds);
  }
  state.counters["poll_cpu_pct"] = 100.0 * poll_loop.cpu / seconds;
  state.counters["sleep_cpu_pct"] = 100.0 * sleeping.cpu / seconds;
  state.counters["polls_per_s"] = poll_loop.polls / seconds;
}
BENCHMARK(BM_IdlePolling)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
