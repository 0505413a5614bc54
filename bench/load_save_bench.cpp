// A whole run through loading and saving (work copy, list, one conference
// through the editor, the save copy and the text form) on the virtual
// console, whose pauses cost nothing, beside a plain baseline that does the
// same unavoidable I/O in the program's pieces, with its flushes and
// renames: the work copy, the save copy, and the text form. Ours and the
// baseline run side by side in every repetition; the wall and CPU ratios
// are printed, and the cost per conference (the 65,535-conference figures
// less the 1-conference ones, over 65,534), which leaves out fixed costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/shell.h"
#include "conference/record.h"
#include "formedit/form_engine.h"
#include "plain_io.h"
#include "platform/process.h"
#include "platform/virtual_console.h"
#include "sample/sample.h"
#include "toolkit/files.h"

namespace {

namespace fs = std::filesystem;

struct Place {
  std::string dir, conference, text;
};

Place MakePlace(int count) {
  char templ[] = "/tmp/kv-bench-XXXXXX";
  Place p;
  p.dir = mkdtemp(templ);
  p.conference = p.dir + "/CNAMES.@@@";
  p.text = p.dir + "/CNAMES";
  kv::sample::SampleOptions o;
  o.count = count;
  // The conference file is a cp copy of the sample, as a board's file is
  // copied, not the one large write of the sample; every run then replaces
  // it with a file written as the save writes it.
  const std::string sample = p.dir + "/SAMPLE.@@@";
  std::ofstream(sample, std::ios::binary) << kv::sample::MakeConferenceFile(o);
  if (!kv::bench::SystemCopy(sample, p.conference)) p.conference.clear();
  fs::remove(sample);
  return p;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The companion files lie at the top of the build tree, one level above
// the benchmark.
std::string ProgramNameBesideBuild() {
  fs::path exe = fs::read_symlink("/proc/self/exe");
  return (exe.parent_path().parent_path() / "KEDRAVON.EXE").string();
}

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

// The CPU time of this process so far, in milliseconds.
double CpuMs() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Cost {
  double ms = 0, cpu_ms = 0;
};

// One run of the program: load, Esc at the form, Y to stop, Y to save.
Cost OurRun(const Place& p, kv::platform::VirtualConsole& console, bool* ok) {
  const std::string line = "/C:" + p.conference;
  console.Keys({27, 'Y', 'Y'});
  const double cpu = CpuMs();
  const auto start = std::chrono::steady_clock::now();
  int status = kv::ModuleStart(line);
  const Cost cost{Ms(start), CpuMs() - cpu};
  *ok = *ok && status == 0 && console.ScriptEmpty();
  return cost;
}

// The same I/O done plainly, in the program's pieces, with its flushes and
// renames: the work copy put in place beside the conference file, the save
// copy put in place over it (the work file removed), the text form written
// 128 conferences at a time.
Cost PlainRun(const Place& p, bool* ok) {
  const std::string work = p.dir + "/CNAMES.TMP";
  const double cpu = CpuMs();
  const auto start = std::chrono::steady_clock::now();
  *ok = *ok && kv::bench::PlainReplace(p.conference, work, kv::kFileCopyBufferSize, false);
  *ok = *ok && kv::bench::PlainReplace(work, p.conference, kv::kFileCopyBufferSize, true);
  *ok = *ok && kv::bench::PlainTextForm(p.conference, p.text, 128);
  return Cost{Ms(start), CpuMs() - cpu};
}

// Whole runs at 65,535 conferences beside the plain I/O (targets: median
// wall ratio <= 1.2, median CPU ratio <= 1.5), and the cost per conference
// (the 65,535-conference run less the 1-conference one).
void BM_LoadAndSave(benchmark::State& state) {
  constexpr int kMany = 65535;
  Place one = MakePlace(1), many = MakePlace(kMany);
  kv::platform::VirtualConsole console;
  kv::platform::ScopedConsole scoped(console);
  kv::platform::ScopedThrowOnExit throw_on_exit;
  kv::SetOwnProgramNameOverride(ProgramNameBesideBuild());
  if (kv::CountFormFields(kv::CompanionName("FRM")) != 31) {
    state.SkipWithError("the companion files are not built");
    return;
  }
  bool ok = true;
  Cost ours_one, ours_many, plain_one, plain_many;
  // Each run starts with nothing of the others left to write back, so that
  // no flush waits for another run's pages.
  for (auto _ : state) {
    sync();
    ours_one = OurRun(one, console, &ok);
    sync();
    ours_many = OurRun(many, console, &ok);
    sync();
    plain_one = PlainRun(one, &ok);
    sync();
    plain_many = PlainRun(many, &ok);
  }
  if (!ok) state.SkipWithError("a run failed");
  state.counters["ours_ms"] = ours_many.ms;
  state.counters["plain_ms"] = plain_many.ms;
  state.counters["ours_cpu_ms"] = ours_many.cpu_ms;
  state.counters["plain_cpu_ms"] = plain_many.cpu_ms;
  state.counters["ratio_wall"] = ours_many.ms / plain_many.ms;
  state.counters["ratio_cpu"] = ours_many.cpu_ms / plain_many.cpu_ms;
  state.counters["ours_us_per_conf"] = (ours_many.ms - ours_one.ms) * 1000.0 / (kMany - 1);
  state.counters["plain_us_per_conf"] = (plain_many.ms - plain_one.ms) * 1000.0 / (kMany - 1);
  fs::remove_all(one.dir);
  fs::remove_all(many.dir);
}
BENCHMARK(BM_LoadAndSave)->Apply(kv::bench::Repeated<7>)->UseRealTime();

// The plain text form is the program's, byte for byte (checked once).
void BM_PlainTextFormIsTheProgramsText(benchmark::State& state) {
  Place p = MakePlace(300);
  for (auto _ : state) {
    if (!kv::bench::PlainTextForm(p.conference, p.text)) state.SkipWithError("failed");
  }
  std::string want;
  const std::string file = ReadAll(p.conference);
  for (int i = 0; i < 300; ++i) {
    kv::ConferenceRecord r;
    std::copy(file.begin() + 2 + i * 548, file.begin() + 2 + (i + 1) * 548, r.bytes.begin());
    want += kv::TextBlock(r, 31);
  }
  if (ReadAll(p.text) != want) state.SkipWithError("the plain text form differs");
  fs::remove_all(p.dir);
}
BENCHMARK(BM_PlainTextFormIsTheProgramsText)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
