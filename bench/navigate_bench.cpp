// Find and go to over 65,535 conferences. A find that matches nothing
// reads the whole work file: beside it, a plain read of the same file in
// large pieces with a substring search over its bytes, in the same run (the
// target: at most 1.5 times that). Going to a conference beside the move
// PgUp makes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "conference/work_file.h"
#include "editor/conference_form.h"
#include "editor/session.h"
#include "formedit/form_definition_writer.h"
#include "formedit/form_engine.h"
#include "navigate/find.h"
#include "navigate/navigate.h"
#include "plain_io.h"
#include "platform/virtual_console.h"
#include "sample/sample.h"
#include "toolkit/files.h"
#include "toolkit/input.h"

namespace kv {
namespace {

constexpr int kConferences = 65535;
constexpr int kPathField = 13;                // the message base
constexpr std::string_view kNeedle = "QZXJ";  // in no conference
constexpr std::string_view kFolded = "QZXJ";

struct Bench {
  Bench() {
    std::string templ = std::filesystem::temp_directory_path().string() + "/kv-bench-XXXXXX";
    dir = mkdtemp(templ.data());
    // The work file as the program makes its work copy, from a conference
    // file written whole.
    bench::WriteWhole(dir + "/CNAMES.@@@", sample::MakeConferenceFile({.count = kConferences}));
    made = bench::ProgramWorkCopy(dir + "/CNAMES.@@@", dir + "/CNAMES.TMP");
    bench::WriteWhole(dir + "/KEDRAVON.FRM", EncodeFormDefinition(test::ConferenceFormDefs()));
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
  bool made = false;  // the work files were made
  ColourSet colours;
  EditorSession session;
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

// Ours: the search F7 runs in the message base field, matching nothing.
double FindNothing(Bench& b) {
  EditorSession& s = b.session;
  const FieldSearch search{kPathField, s.defs[kPathField].width(), s.current,
                           s.text.Value(kPathField)};
  bool wrapped = false;
  const auto start = std::chrono::steady_clock::now();
  const int32_t found = FindInField(s.work, search, s.current, +1, kFolded, wrapped);
  const double ms = Ms(start);
  return found < 0 ? ms : -1;
}

// The plain pass: the work file read in pieces of 1 MB and each piece
// searched for the text (memmem); with search false the reads alone.
double PlainReadAndSearch(Bench& b, bool search = true) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = open((b.dir + "/CNAMES.TMP").c_str(), O_RDONLY);
  std::vector<char> piece(bench::kPiece);
  size_t hits = 0;
  for (;;) {
    const ssize_t n = read(fd, piece.data(), piece.size());
    if (n <= 0) break;
    if (search) hits += memmem(piece.data(), size_t(n), kNeedle.data(), kNeedle.size()) != nullptr;
  }
  close(fd);
  benchmark::DoNotOptimize(hits);
  return Ms(start);
}

void BM_FindMatchingNothing(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.made) {
    state.SkipWithError("the bench files were not made");
    return;
  }
  double ours = 0, plain = 0, read_only = 0;
  for (auto _ : state) {
    plain = PlainReadAndSearch(b);
    read_only = PlainReadAndSearch(b, false);
    ours = FindNothing(b);
  }
  state.counters["ours_ms"] = ours;
  state.counters["plain_read_search_ms"] = plain;
  state.counters["plain_read_only_ms"] = read_only;
  state.counters["ratio"] = ours / plain;  // target: 1.5 at most
}
BENCHMARK(BM_FindMatchingNothing)->Apply(bench::Repeated<9>);

// A name search matching nothing: the conference list alone, beside a
// substring search over the list's block.
void BM_FindNameMatchingNothing(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.made) {
    state.SkipWithError("the bench files were not made");
    return;
  }
  double ours = 0, plain = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const std::string& block = b.session.work.list.block();
    benchmark::DoNotOptimize(memmem(block.data(), block.size(), kNeedle.data(), kNeedle.size()));
    plain = Ms(start);
    bool wrapped = false;
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(FindName(b.session.work.list, 0, +1, kFolded, wrapped));
    ours = Ms(start);
  }
  state.counters["ours_ms"] = ours;
  state.counters["plain_search_ms"] = plain;
}
BENCHMARK(BM_FindNameMatchingNothing)->Apply(bench::Repeated<9>);

// F6 with a number, through the input window, beside the move PgUp makes.
void BM_GoToBesidePgUp(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.made) {
    state.SkipWithError("the bench files were not made");
    return;
  }
  EditorSession& s = b.session;
  double go_to = 0, pg_up = 0;
  int64_t go_to_transfers = 0, pg_up_transfers = 0;
  int32_t target = 40000;
  for (auto _ : state) {
    s.state.key_code = key::kF6;
    b.console.Type(std::to_string(target));
    b.console.Key(key::kEnter);
    int64_t transfers = s.records_read + s.records_written;
    auto start = std::chrono::steady_clock::now();
    NavigateFormKey(s);
    go_to = Ms(start);
    go_to_transfers = s.records_read + s.records_written - transfers;
    transfers = s.records_read + s.records_written;
    start = std::chrono::steady_clock::now();
    MoveToConference(s, s.current + 1);
    pg_up = Ms(start);
    pg_up_transfers = s.records_read + s.records_written - transfers;
    target = target == 40000 ? 20000 : 40000;
  }
  state.counters["go_to_ms"] = go_to;
  state.counters["pg_up_ms"] = pg_up;
  state.counters["go_to_records"] = double(go_to_transfers);  // one written, one read
  state.counters["pg_up_records"] = double(pg_up_transfers);
}
BENCHMARK(BM_GoToBesidePgUp)->Apply(bench::Repeated<9>);

}  // namespace
}  // namespace kv

BENCHMARK_MAIN();
