// F3 with "Y" to ALL on a value field over 65,535 conferences, beside a
// plain loop that reads each record, changes the same field and writes it:
// the pass should cost at most 1.3 times the record transfers it cannot
// avoid (target: median ratio_to_pread_loop <= 1.3).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "conference/work_file.h"
#include "editor/conference_form.h"
#include "editor/global_update.h"
#include "editor/session.h"
#include "formedit/form_definition_writer.h"
#include "formedit/form_engine.h"
#include "plain_io.h"
#include "platform/virtual_console.h"
#include "sample/sample.h"
#include "toolkit/files.h"
#include "toolkit/input.h"

namespace kv {
namespace {

constexpr int kConferences = 65535;

// One loaded session over a work file of kConferences sample conferences.
struct Bench {
  Bench() {
    std::string templ = std::filesystem::temp_directory_path().string() + "/kv-bench-XXXXXX";
    dir = mkdtemp(templ.data());
    // The conference file as any program may have written it; the work file
    // made from it as the program makes its work copy, and the plain loops'
    // file by cp: neither is the one large write of the conference file.
    bench::WriteWhole(dir + "/CNAMES.@@@", sample::MakeConferenceFile({.count = kConferences}));
    made = bench::ProgramWorkCopy(dir + "/CNAMES.@@@", dir + "/CNAMES.TMP") &&
           bench::SystemCopy(dir + "/CNAMES.@@@", dir + "/PLAIN.@@@");
    bench::WriteWhole(dir + "/KEDRAVON.FRM", EncodeFormDefinition(test::ConferenceFormDefs()));
    session.files = {dir + "/KEDRAVON.FRM", dir + "/NONE.BIN"};
    session.colours = &colours;
    LoadConferences(dir + "/CNAMES.TMP", session.work);
    StartSession(session);
    plain_fd = open((dir + "/PLAIN.@@@").c_str(), O_RDWR);
  }
  ~Bench() {
    close(plain_fd);
    FileClose(session.work.handle);
    std::filesystem::remove_all(dir);
  }

  platform::VirtualConsole console;
  platform::ScopedConsole scoped{console};
  std::string dir;
  bool made = false;
  ColourSet colours;
  EditorSession session;
  int plain_fd = -1;  // the cp copy for the plain loops
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

int g_value = 0;

// One F3 to ALL on a number field: the pass reads, converts and writes
// every record at its position.
double UpdateAll(Bench& b) {
  b.session.state.field_no = 7;  // a number byte
  b.session.text.Value(7) = std::to_string(g_value++ % 200);
  b.session.state.key_code = key::kF3;
  b.console.Key('Y');
  const auto start = std::chrono::steady_clock::now();
  GlobalUpdate(b.session);
  return Ms(start);
}

// The records' transfers alone, on the cp copy: each record read whole at
// its position, the same byte field changed, and the record written back,
// one pread and one pwrite.
double PositionedLoop(Bench& b) {
  ConferenceRecord record;
  const int fd = b.plain_fd;
  const auto value = uint8_t(g_value % 200);
  const auto start = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < kConferences; ++i) {
    const off_t at = 2 + off_t(i) * kRecordSize;
    if (pread(fd, record.bytes.data(), kRecordSize, at) != kRecordSize) return -1;
    record.bytes[26] = value;  // the number byte of form field 7
    if (pwrite(fd, record.bytes.data(), kRecordSize, at) != kRecordSize) return -1;
  }
  benchmark::DoNotOptimize(record);
  return Ms(start);
}

// Ours and the loop side by side in every repetition, so that the ratio
// compares figures taken in the same run.
void BM_GlobalUpdateValueToAll(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.made) {
    state.SkipWithError("the bench files were not made");
    return;
  }
  // Which goes first changes from one repetition to the next, so that
  // neither always meets the other's pages on their way to the disk.
  static int repetition = 0;
  double ours = 0, positioned = 0;
  for (auto _ : state) {
    if (repetition++ % 2 == 0) {
      ours = UpdateAll(b);
      positioned = PositionedLoop(b);
    } else {
      positioned = PositionedLoop(b);
      ours = UpdateAll(b);
    }
  }
  state.counters["ours_ms"] = ours;
  state.counters["pread_pwrite_loop_ms"] = positioned;
  state.counters["ratio_to_pread_loop"] = ours / positioned;
}
BENCHMARK(BM_GlobalUpdateValueToAll)->Apply(kv::bench::Repeated<9>);

}  // namespace
}  // namespace kv

BENCHMARK_MAIN();
