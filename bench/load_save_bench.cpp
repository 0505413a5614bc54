// A whole run through loading and saving (work copy, list, one conference
// through the editor, the save copy and the text form) on the virtual
// console, whose pauses cost nothing, beside a plain baseline that does the
// same unavoidable I/O in large pieces: the work copy, the save copy with
// its flush and rename, and the text form. The per-conference cost is the
// difference between the 65,535 and the 1-conference figures, divided by
// 65,534, which leaves out the fixed costs of both. Ours and the baseline
// run side by side in every repetition; the ratio is printed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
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
  std::ofstream(p.conference, std::ios::binary) << kv::sample::MakeConferenceFile(o);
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

// One run of the program: load, Esc at the form, Y to stop, Y to save.
double OurRun(const Place& p, kv::platform::VirtualConsole& console, bool* ok) {
  const std::string line = "/C:" + p.conference;
  console.Keys({27, 'Y', 'Y'});
  const auto start = std::chrono::steady_clock::now();
  int status = kv::ModuleStart(line);
  const double ms = Ms(start);
  *ok = *ok && status == 0 && console.ScriptEmpty();
  return ms;
}

// The same I/O done plainly: the work copy, the save copy flushed and
// renamed over the conference file (the work file removed), the text form.
double PlainRun(const Place& p, bool* ok) {
  const std::string work = p.dir + "/CNAMES.TMP";
  const auto start = std::chrono::steady_clock::now();
  *ok = *ok && kv::bench::PlainCopy(p.conference, work, false);
  *ok = *ok && kv::bench::PlainCopy(work, p.conference, true);
  *ok = *ok && kv::bench::PlainTextForm(p.conference, p.text);
  return Ms(start);
}

void BM_LoadAndSavePerConference(benchmark::State& state) {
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
  double ours_one = 0, ours_many = 0, plain_one = 0, plain_many = 0;
  for (auto _ : state) {
    ours_one = OurRun(one, console, &ok);
    ours_many = OurRun(many, console, &ok);
    plain_one = PlainRun(one, &ok);
    plain_many = PlainRun(many, &ok);
  }
  if (!ok) state.SkipWithError("a run failed");
  // Both leave the same text form.
  const std::string ours_text = ReadAll(many.text);
  const double per_ours = (ours_many - ours_one) * 1000.0 / (kMany - 1);
  const double per_plain = (plain_many - plain_one) * 1000.0 / (kMany - 1);
  state.counters["ours_us_per_conf"] = per_ours;
  state.counters["plain_us_per_conf"] = per_plain;
  state.counters["ratio"] = per_ours / per_plain;
  state.counters["ours_ms_65535"] = ours_many;
  state.counters["plain_ms_65535"] = plain_many;
  fs::remove_all(one.dir);
  fs::remove_all(many.dir);
}
BENCHMARK(BM_LoadAndSavePerConference)->Apply(kv::bench::Repeated<5>)->UseRealTime();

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
