// A headless key-script run of the whole program doing F3 with "Y" to ALL
// on a value field (Message Index Blocks) over 65,535 conferences, beside a
// plain loop that reads and writes the same records with pread/pwrite, in
// one run. BM_ScriptNoUpdate is the same run without the update (start,
// work copy, loading, the stop question), so the pass's own cost is the
// difference. The ratio of the script run to the plain loop is printed at
// the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/shell.h"
#include "formedit/form_engine.h"
#include "plain_io.h"
#include "platform/process.h"
#include "sample/sample.h"
#include "script/headless_run.h"

namespace {

namespace fs = std::filesystem;
constexpr int kConferences = 65535;

// The fastest seconds per iteration of each benchmark over its
// repetitions, for the ratio.
std::map<std::string, double>& Timings() {
  static std::map<std::string, double> t;
  return t;
}

void Note(const std::string& name, double seconds) {
  auto [it, fresh] = Timings().emplace(name, seconds);
  if (!fresh && seconds < it->second) it->second = seconds;
}

struct Board {
  Board() {
    char templ[] = "/tmp/kv-bench-XXXXXX";
    dir = mkdtemp(templ);
    conference = dir + "/CNAMES.@@@";
    kv::sample::SampleOptions o;
    o.count = kConferences;
    // A cp copy of the sample, as a sysop copies a board: the plain loop
    // writes into it, and a file taken in by one large write would make
    // its small writes dearer (the program works on its own work copy).
    const std::string sample = dir + "/SAMPLE.@@@";
    std::ofstream(sample, std::ios::binary) << kv::sample::MakeConferenceFile(o);
    if (!kv::bench::SystemCopy(sample, conference)) conference.clear();
    fs::remove(sample);
  }
  ~Board() { fs::remove_all(dir); }
  std::string dir, conference;
};

std::string ProgramNameBesideBuild() {
  fs::path exe = fs::read_symlink("/proc/self/exe");
  return (exe.parent_path().parent_path() / "KEDRAVON.EXE").string();
}

void RunScript(benchmark::State& state, const char* name, const char* source) {
  Board board;
  kv::platform::ScopedThrowOnExit throw_on_exit;
  kv::SetOwnProgramNameOverride(ProgramNameBesideBuild());
  if (kv::CountFormFields(kv::CompanionName("FRM")) != 31) {
    state.SkipWithError("the companion files are not built");
    return;
  }
  std::FILE* null = std::fopen("/dev/null", "w");
  kv::script::HeadlessRun run;
  run.script_name = name;
  run.script = kv::script::ParseKeyScript(source);
  run.dos_line = "/C:" + board.conference;
  run.dump = null;
  run.err = null;
  double seconds = 0;
  for (auto _ : state) {
    kv::ResetFormEngine();
    const auto start = std::chrono::steady_clock::now();
    const int status = kv::script::RunHeadless(run);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) state.SkipWithError("the script run did not end normally");
  }
  std::fclose(null);
  Note(name, seconds / double(state.iterations()));
  state.counters["conferences"] = kConferences;
}

void BM_ScriptF3ToAll(benchmark::State& state) {
  RunScript(state, "f3",
            "Tab Tab Tab Tab Tab \"12\" F3\n"
            "@expect \"Do you want ALL Conferences Updated?\" y\n"
            "@expect \"Message Index Blocks   12\"\n"
            "Esc y n\n");
}
BENCHMARK(BM_ScriptF3ToAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScriptNoUpdate(benchmark::State& state) {
  RunScript(state, "none", "Esc y n\n");
}
BENCHMARK(BM_ScriptNoUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same record transfers without the program: each record read, its
// index-blocks byte set, and written back in place.
void BM_PlainReadWriteLoop(benchmark::State& state) {
  Board board;
  const int fd = open(board.conference.c_str(), O_RDWR);
  unsigned char record[548];
  double seconds = 0;
  int value = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kConferences; ++i) {
      const off_t at = 2 + off_t(i) * 548;
      if (pread(fd, record, sizeof record, at) != ssize_t(sizeof record)) {
        state.SkipWithError("short read");
      }
      record[26] = static_cast<unsigned char>(value);
      if (pwrite(fd, record, sizeof record, at) != ssize_t(sizeof record)) {
        state.SkipWithError("short write");
      }
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    value = (value + 1) % 200;
  }
  close(fd);
  Note("plain", seconds / double(state.iterations()));
  state.counters["conferences"] = kConferences;
}
BENCHMARK(BM_PlainReadWriteLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& t = Timings();
  if (t.count("f3") && t.count("plain") && t["plain"] > 0) {
    std::printf("script run F3 to ALL / plain read-write loop (fastest of each): %.2f\n",
                t["f3"] / t["plain"]);
    if (t.count("none")) {
      std::printf("F3 pass alone (run minus run without update) / plain loop: %.2f\n",
                  (t["f3"] - t["none"]) / t["plain"]);
    }
  }
  return 0;
}
