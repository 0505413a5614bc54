// The commands' targets at 65,535 conferences, each a whole run of the
// program beside its baseline in the same repetition (min, median and max
// of 7): export --format text and --format json against cat of their output
// into a new file (median ratio <= 3 and <= 5), diff of two boards against
// cmp -l of them (<= 1.5), check with a drive map against a loop calling
// stat on the same paths, as a process of its own (<= 1.3), and the peak
// resident memory of every command (<= 16 MiB, 16,384 KiB; a run above it
// fails the benchmark), import among them with as many problems as
// conferences, and imports whose input comes through a pipe.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/field_table.h"
#include "conference/record.h"
#include "plain_io.h"
#include "platform/host_fs.h"
#include "sample/sample.h"
#include "toolkit/text.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCount = 65535;

std::string Program() {
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "kedravon").string();
}

struct Board {
  std::string dir, conference, other, tree, paths;
  bool made = false;
};

// The board as a sysop's copy of it (cp of the sample), a second one with
// every hundredth conference renamed (a cp copy changed in place), the
// tree of every file the conferences name, and the host paths check looks
// at, for the stat loop.
const Board& TheBoard() {
  static const Board board = [] {
    Board b;
    char templ[] = "/tmp/kv-bench-XXXXXX";
    b.dir = mkdtemp(templ);
    b.conference = b.dir + "/c/PCB/CNAMES.@@@";
    b.other = b.dir + "/OTHER.@@@";
    b.tree = b.dir + "/c";
    b.paths = b.dir + "/paths";
    if (!kv::sample::MakeTree(b.tree, kCount)) return b;
    const std::string sample = b.dir + "/SAMPLE.@@@";
    std::ofstream(sample, std::ios::binary) << kv::sample::MakeConferenceFile({kCount, 0});
    if (!kv::bench::SystemCopy(sample, b.conference) || !kv::bench::SystemCopy(sample, b.other))
      return b;
    fs::remove(sample);
    const int fd = open(b.other.c_str(), O_WRONLY);
    for (int i = 0; i < kCount; i += 100) {
      if (pwrite(fd, "RENAMED", 7, 2 + off_t(i) * kv::kRecordSize) != 7) return b;
    }
    close(fd);
    kv::platform::MapDrive('C', b.tree);
    std::ofstream paths(b.paths);
    const std::string file = kv::sample::MakeConferenceFile({kCount, 0});
    for (int i = 0; i < kCount; ++i) {
      const std::string_view r(file.data() + 2 + size_t(i) * kv::kRecordSize, kv::kRecordSize);
      if (kv::TrimBoth(r.substr(0, 14)).empty()) continue;
      for (const kv::commands::FieldInfo& f : kv::commands::Fields()) {
        if (f.role == kv::commands::PathRole::kNone) continue;
        std::string dos = kv::TrimBoth(r.substr(size_t(f.slot.offset), size_t(f.slot.width)));
        if (dos.empty()) continue;
        if (f.role == kv::commands::PathRole::kDirectory && dos.back() == '\\') dos.pop_back();
        if (auto host = kv::platform::ResolveName(dos, nullptr)) paths << *host << '\n';
      }
    }
    b.made = true;
    return b;
  }();
  return board;
}

// The baseline of check, as a process: every path stat'ed, and a missing
// one's directory. It does the work check cannot avoid, no less: the list
// holds the host path of every non-blank path field of every named
// conference (15 files and 2 upload directories a conference, 1,114,094 at
// 65,535), as check resolves them, and check makes one lstat of each (all
// are there with their exact case, so neither makes more): the same paths
// and the same count of stats (strace -c: 1,114,094 of the paths in each,
// besides a few at the start of each process).
int StatLoop(const char* list) {
  std::ifstream in(list);
  std::string path;
  long missing = 0;
  struct stat st;
  while (std::getline(in, path)) {
    if (stat(path.c_str(), &st) != 0) {
      ++missing;
      stat(path.substr(0, path.find_last_of('/')).c_str(), &st);
    }
  }
  return missing > 0 ? 1 : 0;
}

void Side(benchmark::State& state, const std::vector<std::string>& ours,
          const std::vector<std::string>& base, const std::string& ours_out = {},
          const std::string& base_out = {}) {
  if (!TheBoard().made) {
    state.SkipWithError("the board was not made");
    return;
  }
  kv::bench::ProcessRun a, b;
  for (auto _ : state) {
    a = kv::bench::RunProcess(ours, ours_out);
    b = kv::bench::RunProcess(base, base_out);
  }
  if (!a.ok || !b.ok) state.SkipWithError("a run failed");
  state.counters["ours_ms"] = a.ms;
  state.counters["base_ms"] = b.ms;
  state.counters["ratio"] = a.ms / b.ms;
}

// Both write standard output into a new file.
void BM_ExportTextVsCat(benchmark::State& state) {
  const Board& b = TheBoard();
  Side(state, {Program(), "export", "--format", "text", b.conference}, {"cat", b.dir + "/out.txt"},
       b.dir + "/out.txt", b.dir + "/cat.txt");
}

void BM_ExportJsonVsCat(benchmark::State& state) {
  const Board& b = TheBoard();
  Side(state, {Program(), "export", b.conference}, {"cat", b.dir + "/out.json"},
       b.dir + "/out.json", b.dir + "/cat.json");
}

void BM_DiffVsCmp(benchmark::State& state) {
  const Board& b = TheBoard();
  Side(state, {Program(), "diff", b.conference, b.other}, {"cmp", "-l", b.conference, b.other},
       b.dir + "/diff.out", b.dir + "/cmp.out");
}

void BM_CheckVsStatLoop(benchmark::State& state) {
  const Board& b = TheBoard();
  Side(state, {Program(), "check", "--drive", "C=" + b.tree, b.conference},
       {fs::read_symlink("/proc/self/exe").string(), "--stat-loop", b.paths}, b.dir + "/check.out");
}

// The CSV export with a value no yes/no field takes in every conference
// (its second cell, right after the name), for an import that finds as
// many problems as there are conferences.
void WriteProblemInput(const std::string& from, const std::string& to) {
  std::ifstream in(from);
  std::ofstream out(to);
  std::string line;
  for (bool header = true; std::getline(in, line); header = false) {
    const size_t name_end = line.find("\",");
    if (!header && name_end != std::string::npos) line.insert(name_end + 2, "BAD");
    out << line << '\n';
  }
}

// Peak resident memory of every command, whatever it finds (check without
// a drive map reports about 1.1 million errors).
void BM_PeakMemory(benchmark::State& state) {
  const Board& b = TheBoard();
  if (!b.made) {
    state.SkipWithError("the board was not made");
    return;
  }
  const std::string p = Program(), d = b.dir;
  const std::vector<std::pair<const char*, std::vector<std::string>>> runs = {
      {"export_json", {p, "export", "-o", d + "/m.json", b.conference}},
      {"export_csv", {p, "export", "--format", "csv", "-o", d + "/m.csv", b.conference}},
      {"export_text", {p, "export", "--format", "text", "-o", d + "/m.txt", b.conference}},
      {"import_json_dry", {p, "import", "--dry-run", d + "/m.json", b.other}},
      {"import_csv_dry", {p, "import", "--dry-run", "--format", "csv", d + "/m.csv", b.other}},
      {"import_text_dry", {p, "import", "--dry-run", "--format", "text", d + "/m.txt", b.other}},
      {"import_json", {p, "import", d + "/m.json", b.other}},
      {"import_csv", {p, "import", "--format", "csv", d + "/m.csv", b.other}},
      {"import_text", {p, "import", "--format", "text", d + "/m.txt", b.conference}},
      {"import_problems", {p, "import", "--format", "csv", d + "/bad.csv", b.other}},
      // Through a pipe: the input is read to its end into a scratch file.
      {"import_text_pipe",
       {"/bin/sh", "-c",
        "cat '" + d + "/m.txt' | '" + p + "' import --dry-run --format text /dev/stdin '" +
            b.other + "'"}},
      {"import_json_pipe",
       {"/bin/sh", "-c",
        "cat '" + d + "/m.json' | '" + p + "' import /dev/stdin '" + b.other + "'"}},
      {"diff", {p, "diff", b.conference, b.dir + "/c/PCB/CNAMES.@@@"}},
      {"check_map", {p, "check", "--drive", "C=" + b.tree, b.conference}},
      {"check_nomap", {p, "check", b.conference}},
      // The json import above kept OTHER.B01, the renamed conferences.
      {"restore_dry", {p, "restore", "--dry-run", "1", b.other}},
      {"restore", {p, "restore", "1", b.other}},
      {"restore_pipe",
       {"/bin/sh", "-c",
        "cat '" + d + "/OTHER.B02' | '" + p + "' restore /dev/stdin '" + b.other + "'"}},
      {"history", {p, "history", b.other}},
      {"history_json", {p, "history", "--json", b.other}},
  };
  // A child started from this process would be charged this process's own
  // peak (the kernel keeps the peak across exec): each command runs under
  // /usr/bin/time, whose own child starts small, and its figure is read.
  long most = 0;
  const std::string figure = d + "/peak";
  for (auto _ : state) {
    for (const auto& [name, command] : runs) {
      if (std::string_view(name) == "import_problems")
        WriteProblemInput(d + "/m.csv", d + "/bad.csv");
      std::vector<std::string> argv = {"/usr/bin/time", "-q", "-f", "%M", "-o", figure};
      argv.insert(argv.end(), command.begin(), command.end());
      const kv::bench::ProcessRun run = kv::bench::RunProcess(argv);
      long kib = 0;
      std::ifstream(figure) >> kib;
      if (!run.ok || run.status == 2 || kib == 0) state.SkipWithError(name);
      if (kib > 16384) state.SkipWithError((std::string(name) + " peaks above 16 MiB").c_str());
      state.counters[std::string(name) + "_kib"] = double(kib);
      most = std::max(most, kib);
    }
  }
  state.counters["most_kib"] = double(most);
}

BENCHMARK(BM_ExportTextVsCat)->Apply(kv::bench::Repeated<7>)->UseRealTime();
BENCHMARK(BM_ExportJsonVsCat)->Apply(kv::bench::Repeated<7>)->UseRealTime();
BENCHMARK(BM_DiffVsCmp)->Apply(kv::bench::Repeated<7>)->UseRealTime();
BENCHMARK(BM_CheckVsStatLoop)->Apply(kv::bench::Repeated<7>)->UseRealTime();
BENCHMARK(BM_PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--stat-loop") return StatLoop(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!TheBoard().dir.empty()) fs::remove_all(TheBoard().dir);
  return 0;
}
