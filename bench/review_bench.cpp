// The changes list over 65,535 conferences with all 30 fields changed
// (1,966,050 lines) on the virtual console: the count pass beside a plain
// loop that reads both files in the same pieces and compares them, and
// scrolling a key at a time beside the tag menu scrolling its 65,535
// entries with the same keys. The list should scroll as fast as the menu.
// The same PgDn is also timed from outside: the real program in a pty, from
// the key sent to the last byte of the screen it writes for it.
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
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "conference/record.h"
#include "conference/work_file.h"
#include "editor/global_update.h"
#include "plain_io.h"
#include "platform/virtual_console.h"
#include "pty_drain.h"
#include "review/changes_list.h"
#include "review/changes_screen.h"
#include "sample/sample.h"
#include "toolkit/input.h"

namespace kv {
namespace {

constexpr int kConferences = 65535;
constexpr int kKeys = 2000;  // keys of one scroll

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

// The thread's own processor time in microseconds: on a shared machine the
// per-key figures of two loops compare better so than by the clock.
double CpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

struct Bench {
  Bench() {
    std::string templ = std::filesystem::temp_directory_path().string() + "/kv-bench-XXXXXX";
    dir = mkdtemp(templ.data());
    const std::string a = sample::MakeConferenceFile({.count = kConferences});
    std::string b = a;
    for (size_t i = 2; i < b.size(); ++i) b[i] = char(b[i] ^ 0x01);  // every field differs
    // Both files as the program makes its copies (the saved conference file
    // and the work file), from files written whole.
    bench::WriteWhole(dir + "/A", a);
    bench::WriteWhole(dir + "/B", b);
    made = bench::ProgramWorkCopy(dir + "/A", dir + "/CNAMES.@@@") &&
           bench::ProgramWorkCopy(dir + "/B", dir + "/CNAMES.TMP");
    for (int i = 0; i < kConferences; ++i) {
      char* entry = menu.AppendBlank();
      const std::string number = std::to_string(i);
      std::memcpy(entry + 10 - number.size(), number.data(), number.size());
    }
  }
  ~Bench() { std::filesystem::remove_all(dir); }

  platform::VirtualConsole console;
  platform::ScopedConsole scoped{console};
  std::string dir;
  bool made = false;  // the work files were made
  ConferenceList menu;
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

void ScriptScroll(platform::VirtualConsole& console, int code) {
  for (int k = 0; k < kKeys; ++k) console.Key(code);
  console.Key(key::kEsc);
}

// The count pass: both files read once, a record pair compared field by
// field.
double CountPass(Bench& b, review::ChangesList& list) {
  const auto start = std::chrono::steady_clock::now();
  if (!list.Open(b.dir + "/CNAMES.@@@", b.dir + "/CNAMES.TMP")) return -1;
  return Ms(start);
}

// Its I/O alone: the same pieces read from both files, compared whole.
double PlainPass(Bench& b) {
  const int fa = open((b.dir + "/CNAMES.@@@").c_str(), O_RDONLY);
  const int fb = open((b.dir + "/CNAMES.TMP").c_str(), O_RDONLY);
  std::vector<char> pa(128 * kRecordSize), pb(pa.size());
  int differing = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int first = 0; first < kConferences; first += 128) {
    const size_t n = size_t(std::min(128, kConferences - first)) * kRecordSize;
    const off_t at = 2 + off_t(first) * kRecordSize;
    if (pread(fa, pa.data(), n, at) != ssize_t(n) || pread(fb, pb.data(), n, at) != ssize_t(n))
      return -1;
    for (size_t r = 0; r < n; r += kRecordSize)
      differing += std::memcmp(pa.data() + r, pb.data() + r, kRecordSize) != 0;
  }
  const double ms = Ms(start);
  benchmark::DoNotOptimize(differing);
  close(fa);
  close(fb);
  return ms;
}

void BM_ChangesCountBesidePlainPass(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.made) {
    state.SkipWithError("the bench files were not made");
    return;
  }
  double ours = 0, plain = 0;
  for (auto _ : state) {
    review::ChangesList list;
    ours = CountPass(b, list);
    plain = PlainPass(b);
    if (list.size() != int64_t(kConferences) * 30) state.SkipWithError("wrong count");
  }
  state.counters["count_pass_ms"] = ours;
  state.counters["plain_pass_ms"] = plain;
  state.counters["ratio_to_plain"] = ours / plain;
}
BENCHMARK(BM_ChangesCountBesidePlainPass)->Apply(kv::bench::Repeated<5>);

// Microseconds of processor time a key: the list scrolled by kKeys keys,
// and the tag menu by the same keys; Down by Down and PgDn by PgDn.
void BM_ChangesScrollBesideTagMenu(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.made) {
    state.SkipWithError("the bench files were not made");
    return;
  }
  review::ChangesList list;
  if (CountPass(b, list) < 0) {
    state.SkipWithError("the files cannot be read");
    return;
  }
  auto list_scroll = [&](int code) {
    ScriptScroll(b.console, code);
    const double start = CpuUs();
    review::ShowChangesList(list, nullptr);
    return (CpuUs() - start) / (kKeys + 1);
  };
  auto menu_scroll = [&](int code) {
    ScriptScroll(b.console, code);
    int32_t tags = 0;
    const double start = CpuUs();
    TagMenu(b.menu, tags);
    return (CpuUs() - start) / (kKeys + 1);
  };
  double list_down = 0, list_page = 0, menu_down = 0, menu_page = 0;
  for (auto _ : state) {
    list_down = list_scroll(key::kDown);
    menu_down = menu_scroll(key::kDown);
    list_page = list_scroll(key::kPgDn);
    menu_page = menu_scroll(key::kPgDn);
  }
  state.counters["list_down_us"] = list_down;
  state.counters["menu_down_us"] = menu_down;
  state.counters["list_pgdn_us"] = list_page;
  state.counters["menu_pgdn_us"] = menu_page;
  state.counters["ratio_down"] = list_down / menu_down;
  state.counters["ratio_pgdn"] = list_page / menu_page;
}
BENCHMARK(BM_ChangesScrollBesideTagMenu)->Apply(kv::bench::Repeated<5>);

// The real program in a pty on a copy of the two files (the work file
// resumed), until the word `ready` shows; -1 when it never does.
pid_t StartInPty(const Bench& b, int& master, const std::string& ready) {
  namespace fs = std::filesystem;
  const std::string dir = b.dir + "/pty";
  fs::create_directories(dir);
  for (const char* name : {"CNAMES.@@@", "CNAMES.TMP"}) {
    fs::copy_file(b.dir + "/" + name, dir + "/" + name, fs::copy_options::overwrite_existing);
  }
  fs::remove(dir + "/.CNAMES.TMP.stamp");
  const std::string program =
      (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "kedravon").string();
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execl(program.c_str(), "kedravon", "--recover=resume", "CNAMES.@@@", nullptr);
    _exit(127);
  }
  std::string out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (out.find(ready) == std::string::npos && std::chrono::steady_clock::now() < end) {
    bench::Drain(master, 100, &out);
  }
  if (out.find(ready) != std::string::npos) return pid;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// Sends keys, then waits until the program has written `shown` (one word:
// the terminal skips blanks over blanks).
bool SendAndWait(int master, std::string_view keys, const std::string& shown) {
  if (write(master, keys.data(), keys.size()) != ssize_t(keys.size())) return false;
  std::string out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (out.find(shown) == std::string::npos && std::chrono::steady_clock::now() < end) {
    bench::Drain(master, 100, &out);
  }
  return out.find(shown) != std::string::npos;
}

struct Outside {
  double median_us = -1;  // key sent to the last byte written for it
  double bytes = 0;       // written a key
};

// kKeys / 10 PgDn keys one at a time; a key's output has ended when the pty
// stays quiet for 5 ms.
Outside PagesFromOutside(int master) {
  constexpr int kPages = kKeys / 10;
  std::vector<double> us;
  size_t bytes = 0;
  for (int k = 0; k < kPages; ++k) {
    const auto sent = std::chrono::steady_clock::now();
    if (write(master, "\x1b[6~", 4) != 4) return {};
    auto last = sent;
    for (;;) {
      struct pollfd p {
        master, POLLIN, 0
      };
      if (poll(&p, 1, 5) <= 0) break;
      char buf[8192];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      bytes += size_t(n);
      last = std::chrono::steady_clock::now();
    }
    us.push_back(std::chrono::duration<double, std::micro>(last - sent).count());
  }
  std::nth_element(us.begin(), us.begin() + kPages / 2, us.end());
  return {us[kPages / 2], double(bytes) / kPages};
}

// The program started anew, led by keys (each with the word it then
// shows) to a screen whose PgDn is timed; false when a word never showed.
bool PagesAfter(const Bench& b,
                std::initializer_list<std::pair<std::string_view, std::string>> steps,
                Outside& out) {
  int master = -1;
  const pid_t pid = StartInPty(b, master, "Maximum");
  if (pid < 0) return false;
  bool shown = true;
  for (const auto& [keys, word] : steps) shown = shown && SendAndWait(master, keys, word);
  if (shown) out = PagesFromOutside(master);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  return shown;
}

// One PgDn in the list beside one in the tag menu, each seen from outside.
void BM_ChangesPageFromOutsideBesideTagMenu(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.made) {
    state.SkipWithError("the bench files were not made");
    return;
  }
  Outside list, menu;
  for (auto _ : state) {
    if (!PagesAfter(b, {{"\x1b[20~", "65535 conferences"}}, list) ||
        !PagesAfter(b, {{"\t\t\x1bOR", "Updated?"}, {"n", "Continues,"}}, menu)) {
      state.SkipWithError("the list or the tag menu never showed");
      break;
    }
  }
  state.counters["list_pgdn_outside_us"] = list.median_us;
  state.counters["menu_pgdn_outside_us"] = menu.median_us;
  state.counters["list_pgdn_bytes"] = list.bytes;
  state.counters["menu_pgdn_bytes"] = menu.bytes;
  state.counters["ratio_pgdn_outside"] = list.median_us / menu.median_us;
}
BENCHMARK(BM_ChangesPageFromOutsideBesideTagMenu)->Apply(kv::bench::Repeated<3>);

}  // namespace
}  // namespace kv

BENCHMARK_MAIN();
