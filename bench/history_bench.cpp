// The cost of the conference file's history at 65,535 conferences on the
// virtual console: a save that keeps the version it replaces beside one
// that keeps none (the difference is what keeping costs), a save of an
// unchanged work file (the comparison that keeps no version), and the
// history command over ten versions.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/colour_set.h"
#include "app/shell.h"
#include "commands/commands.h"
#include "conference/work_file.h"
#include "elapsed.h"
#include "formedit/form_engine.h"
#include "history/history.h"
#include "plain_io.h"
#include "platform/process.h"
#include "platform/virtual_console.h"
#include "sample/sample.h"

namespace {

namespace fs = std::filesystem;

constexpr int kConferences = 65535;

using kv::bench::Ms;

// The temporary stream is flushed and closed when the statement ends, so the whole file is written
// before a caller starts its clock.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Owns a temporary directory, removed with the object. Both contents stay in memory, so an
// iteration can put its files back without building the sample again.
struct Board {
  std::string dir, conference, work;
  std::string file, edited;
  Board() {
    char templ[] = "/tmp/kv-history-XXXXXX";
    dir = mkdtemp(templ);
    conference = dir + "/CNAMES.@@@";
    work = dir + "/CNAMES.TMP";
    file = kv::sample::MakeConferenceFile({.count = kConferences});
    edited = file;
    // Past the 2-byte header and seven 548-byte records, offset 3838 is the first byte of the
    // record at index 7. One byte changes and the length stays the same.
    edited[2 + 548 * 7] = 'Q';
  }
  ~Board() { fs::remove_all(dir); }
  void RemoveVersions() const {
    for (const kv::history::Version& v : kv::history::ListVersions(conference))
      fs::remove(v.host_path);
  }
};

// A program at build/bench/x gives build/KEDRAVON.EXE as the name the companion files are looked
// up by. The count of 31 form fields tells whether the form file was found there.
bool UseCompanionFiles() {
  kv::SetOwnProgramNameOverride(
      (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "KEDRAVON.EXE").string());
  return kv::CountFormFields(kv::CompanionName("FRM")) == 31;
}

// range(0): versions kept (0 or 10); range(1): 1 when the work file holds a
// change.
void BM_Save(benchmark::State& state) {
  const Board board;
  kv::platform::VirtualConsole console;
  kv::platform::ScopedConsole scoped(console);
  kv::platform::ScopedThrowOnExit throw_on_exit;
  if (!UseCompanionFiles()) {
    state.SkipWithError("the companion files are not built");
    return;
  }
  kv::history::SetBackups(int(state.range(0)));
  kv::ColourSet colours;
  double ms = 0;
  for (auto _ : state) {
    // Each iteration starts with no versions and fresh files, since the save before it changed
    // them.
    board.RemoveVersions();
    WriteAll(board.conference, board.file);
    WriteAll(board.work, state.range(1) ? board.edited : board.file);
    // The answer is queued before the clock starts, ready for the save to read.
    console.Key('Y');
    const auto start = std::chrono::steady_clock::now();
    kv::SaveChanges(board.work, board.conference, colours);
    ms = Ms(start);
    kv::TakeFarewellLines();
  }
  const bool kept = !kv::history::ListVersions(board.conference).empty();
  // Only {10, 1} may leave a version; the other three pairs must leave none.
  if (kept != (state.range(0) > 0 && state.range(1) == 1))
    state.SkipWithError("the save kept the wrong versions");
  state.counters["save_ms"] = ms;
  // The number of backups outlives this run, so the default is put back.
  kv::history::SetBackups(kv::history::kDefaultBackups);
}
BENCHMARK(BM_Save)
    ->Args({0, 1})
    ->Args({10, 1})
    ->Args({0, 0})
    ->Args({10, 0})
    ->Apply(kv::bench::Repeated<5>)
    ->UseRealTime();

void BM_HistoryOfTenVersions(benchmark::State& state) {
  const Board board;
  WriteAll(board.conference, board.edited);
  for (int n = 1; n <= 10; ++n) WriteAll(kv::history::VersionName(board.conference, n), board.file);
  double ms = 0;
  std::string out, err;
  for (auto _ : state) {
    // Without this, a second iteration would bring the count below to 20 lines.
    out.clear();
    const auto start = std::chrono::steady_clock::now();
    kv::commands::RunCommand(std::vector<std::string>{"history", board.conference},
                             kv::commands::Output{&out, &err});
    ms = Ms(start);
  }
  if (std::count(out.begin(), out.end(), '\n') != 10) state.SkipWithError("not ten versions");
  state.counters["history_ms"] = ms;
}
BENCHMARK(BM_HistoryOfTenVersions)->Apply(kv::bench::Repeated<3>)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
