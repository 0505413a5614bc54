// F3 with "Y" to ALL on a value field over 65,535 conferences, beside a
// plain loop that reads and writes each record once: the pass should cost
// little more than the record transfers it cannot avoid.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "conference/work_file.h"
#include "editor/conference_form.h"
#include "editor/global_update.h"
#include "editor/session.h"
#include "formedit/form_definition_writer.h"
#include "formedit/form_engine.h"
#include "platform/virtual_console.h"
#include "sample/sample.h"
#include "toolkit/files.h"
#include "toolkit/input.h"

namespace kv {
namespace {

constexpr int kConferences = 65535;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// One loaded session over a work file of kConferences sample conferences.
struct Bench {
  Bench() {
    std::string templ = std::filesystem::temp_directory_path().string() + "/kv-bench-XXXXXX";
    dir = mkdtemp(templ.data());
    WriteFile(dir + "/CNAMES.TMP", sample::MakeConferenceFile({.count = kConferences}));
    WriteFile(dir + "/KEDRAVON.FRM", EncodeFormDefinition(test::ConferenceFormDefs()));
    session.files = {dir + "/KEDRAVON.FRM", dir + "/NONE.BIN"};
    session.colours = &colours;
    LoadConferences(dir + "/CNAMES.TMP", session.work);
    StartSession(session);
  }
  ~Bench() {
    FileClose(session.work.handle);
    std::filesystem::remove_all(dir);
  }

  platform::VirtualConsole console;
  platform::ScopedConsole scoped{console};
  std::string dir;
  ColourSet colours;
  EditorSession session;
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

void BM_GlobalUpdateValueToAll(benchmark::State& state) {
  Bench& b = TheBench();
  int value = 0;
  for (auto _ : state) {
    b.session.state.field_no = 7;  // a number byte
    b.session.text.Value(7) = std::to_string(value++ % 200);
    b.session.state.key_code = key::kF3;
    b.console.Key('Y');
    GlobalUpdate(b.session);
  }
  state.SetItemsProcessed(state.iterations() * kConferences);
}
BENCHMARK(BM_GlobalUpdateValueToAll)->Unit(benchmark::kMillisecond);

void BM_PlainRecordLoop(benchmark::State& state) {
  Bench& b = TheBench();
  ConferenceRecord record;
  const int handle = b.session.work.handle;
  for (auto _ : state) {
    for (int32_t i = 0; i < kConferences; ++i) {
      const int32_t at = 2 + i * kRecordSize;
      FileSeek(handle, at);
      FileReadVar(handle, record.bytes);
      FileSeek(handle, at);
      FileWriteVar(handle, record.bytes);
    }
    benchmark::DoNotOptimize(record);
  }
  state.SetItemsProcessed(state.iterations() * kConferences);
}
BENCHMARK(BM_PlainRecordLoop)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kv

BENCHMARK_MAIN();
