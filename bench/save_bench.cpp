// The save of 65,535 conferences on the virtual console, whose pauses cost
// nothing (so the figure is the save less its fixed pauses): the work file
// copied beside the conference file, flushed and renamed over it, the work
// file removed, and the text form written. Beside it, in every repetition,
// a plain baseline that does the same copy, flush and text-form bytes in
// large pieces; the ratio is printed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/colour_set.h"
#include "app/shell.h"
#include "conference/work_file.h"
#include "elapsed.h"
#include "formedit/form_engine.h"
#include "plain_io.h"
#include "platform/process.h"
#include "platform/virtual_console.h"
#include "sample/sample.h"

namespace {

namespace fs = std::filesystem;

constexpr int kConferences = 65535;

using kv::bench::Ms;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void BM_SaveBesideItsBaseline(benchmark::State& state) {
  char templ[] = "/tmp/kv-save-XXXXXX";
  const std::string dir = mkdtemp(templ);
  const std::string conference = dir + "/CNAMES.@@@", work = dir + "/CNAMES.TMP",
                    text = dir + "/CNAMES";
  const std::string file = kv::sample::MakeConferenceFile({.count = kConferences});
  kv::platform::VirtualConsole console;
  kv::platform::ScopedConsole scoped(console);
  kv::platform::ScopedThrowOnExit throw_on_exit;
  kv::SetOwnProgramNameOverride(
      (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "KEDRAVON.EXE").string());
  if (kv::CountFormFields(kv::CompanionName("FRM")) != 31) {
    state.SkipWithError("the companion files are not built");
    return;
  }
  kv::ColourSet colours;
  double ours = 0, plain = 0;
  bool same = true;
  // The conference file and the work file are cp copies of the sample,
  // not files taken in by one large write.
  const std::string sample = dir + "/SAMPLE.@@@";
  WriteAll(sample, file);
  for (auto _ : state) {
    if (!kv::bench::SystemCopy(sample, conference) || !kv::bench::SystemCopy(sample, work)) {
      state.SkipWithError("the copies were not made");
      break;
    }
    console.Key('Y');
    auto start = std::chrono::steady_clock::now();
    kv::SaveChanges(work, conference, colours);
    ours = Ms(start);
    const std::string our_text = ReadAll(text);

    WriteAll(conference, file);
    WriteAll(work, file);
    start = std::chrono::steady_clock::now();
    bool ok = kv::bench::PlainCopy(work, conference, true);
    ok = ok && kv::bench::PlainTextForm(conference, text);
    plain = Ms(start);
    if (!ok) state.SkipWithError("the baseline failed");
    same = same && our_text == ReadAll(text) && ReadAll(conference) == file;
  }
  if (!same) state.SkipWithError("the save and the baseline wrote different files");
  state.counters["ours_ms"] = ours;
  state.counters["plain_ms"] = plain;
  state.counters["ratio"] = ours / plain;
  fs::remove_all(dir);
}
BENCHMARK(BM_SaveBesideItsBaseline)->Apply(kv::bench::Repeated<7>)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
