// The commands on a board of 65,535 conferences, each beside a plain loop
// in the same run: export and import in JSON beside a loop that reads and
// writes the same records one by one, check beside a loop that stats the
// same resolved paths. The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/field_table.h"
#include "conference/record.h"
#include "plain_io.h"
#include "platform/host_fs.h"
#include "sample/sample.h"
#include "toolkit/files.h"
#include "toolkit/text.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCount = 65535;

struct Board {
  std::string dir, conference, json_a, json_b;
  std::string tree, bare;  // drive C with every named file; with the directories only
};

std::string FormFile() {
  fs::path exe = fs::read_symlink("/proc/self/exe");
  return (exe.parent_path().parent_path() / "KEDRAVON.FRM").string();
}

int Run(std::vector<std::string> args) {
  std::string out, err;
  return kv::commands::RunCommand(args, kv::commands::Output{&out, &err}, FormFile());
}

// The board, its two JSON exports (conference 1's echo mail N and Y, so
// that each import changes one value and writes the file), and a tree of
// every file and directory the conferences name.
const Board& TheBoard() {
  static const Board board = [] {
    Board b;
    char templ[] = "/tmp/kv-bench-XXXXXX";
    b.dir = mkdtemp(templ);
    b.conference = b.dir + "/CNAMES.@@@";
    // The board's file is a cp copy of the sample, not a file taken in by
    // one large write.
    std::ofstream(b.dir + "/SAMPLE.@@@", std::ios::binary)
        << kv::sample::MakeConferenceFile({kCount, 0});
    kv::bench::SystemCopy(b.dir + "/SAMPLE.@@@", b.conference);
    fs::remove(b.dir + "/SAMPLE.@@@");
    // Every file the records name, as hard links of a few files: a whole
    // board's tree without a whole board's disk space (a file takes at
    // most 65,000 links on some file systems: a new one every 50,000).
    long links = 0;
    std::string one;
    for (int i = 0; i < kCount; ++i) {
      for (const char* sub : {"UP", "PRIV"})
        fs::create_directories(fs::path(b.dir) / "c/PCB" / kv::sample::ConferenceDir(i) / sub);
      for (const kv::sample::PathField& p : kv::sample::RecordPaths(i)) {
        if (p.path.size() < 3) continue;
        if (links++ % 50000 == 0) {
          one = b.dir + "/one" + std::to_string(links);
          std::ofstream(one) << "x";
        }
        std::string rel = p.path.substr(3);
        for (char& c : rel)
          if (c == '\\') c = '/';
        const std::string target = b.dir + "/c/" + rel;
        if (link(one.c_str(), target.c_str()) != 0 && errno == ENOENT) {
          std::error_code ec;
          fs::create_directories(fs::path(target).parent_path(), ec);
          (void)!link(one.c_str(), target.c_str());
        }
      }
    }
    // The same directories without a file: a board whose files are
    // mostly missing, where each missing name is matched by case.
    b.tree = b.dir + "/c";
    b.bare = b.dir + "/bare";
    for (int i = 0; i < kCount; ++i) {
      for (const char* sub : {"UP", "PRIV"})
        fs::create_directories(fs::path(b.bare) / "PCB" / kv::sample::ConferenceDir(i) / sub);
    }
    kv::platform::MapDrive('C', b.tree);
    b.json_a = b.dir + "/a.json";
    b.json_b = b.dir + "/b.json";
    Run({"export", "-o", b.json_a, b.conference});
    std::ifstream in(b.json_a, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    const size_t at = text.find("\"echo_mail\": ", text.find("\"number\": 1,"));
    const std::string now = text.substr(at + 13, 4) == "true" ? "true" : "false";
    text.replace(at + 13, now.size(), now == "true" ? "false" : "true ");
    std::ofstream(b.json_b, std::ios::binary) << text;
    return b;
  }();
  return board;
}

std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> s;
  return s;
}

// The mean time of an iteration since start, kept for the ratios.
void Note(benchmark::State& state, const char* name, std::chrono::steady_clock::time_point start) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["conferences"] = kCount;
  Seconds()[name] = seconds / double(state.iterations());
}

void BM_ExportJson(benchmark::State& state) {
  const Board& b = TheBoard();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (Run({"export", "-o", b.dir + "/out.json", b.conference}) != 0)
      state.SkipWithError("export failed");
  }
  Note(state, "export", start);
}

void BM_ImportJson(benchmark::State& state) {
  const Board& b = TheBoard();
  bool flip = false;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    flip = !flip;
    if (Run({"import", flip ? b.json_b : b.json_a, b.conference}) != 0)
      state.SkipWithError("import failed");
  }
  Note(state, "import", start);
}

// The floor under the import's former reader: nlohmann-json's event parser
// over the same export with a handler that does nothing.
struct NullSax : nlohmann::json_sax<nlohmann::json> {
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool key(string_t&) override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

void BM_JsonParseOnly(benchmark::State& state) {
  const Board& b = TheBoard();
  std::ifstream in(b.json_a, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    NullSax sax;
    if (!nlohmann::json::sax_parse(text, &sax)) state.SkipWithError("parse failed");
  }
  Note(state, "parse", start);
}

// The floor under the import's reader: simdjson's On-Demand parser over
// the same export, every value visited (strings decoded, numbers read).
void BM_SimdjsonParseOnly(benchmark::State& state) {
  const Board& b = TheBoard();
  std::ifstream in(b.json_a, std::ios::binary);
  const simdjson::padded_string text(std::string(std::istreambuf_iterator<char>(in), {}));
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    simdjson::ondemand::parser parser;
    auto doc = parser.iterate(text);
    size_t values = 0;
    bool ok = true;
    for (auto field : doc.get_object()) {
      std::string_view key;
      if (field.unescaped_key().get(key) != simdjson::SUCCESS) ok = false;
      if (key != "conferences") continue;
      for (auto entry : field.value().get_array()) {
        for (auto f : entry.get_object()) {
          auto v = f.value();
          std::string_view s;
          int64_t i;
          bool flag;
          switch (v.type().value_unsafe()) {
            case simdjson::ondemand::json_type::string:
              ok = ok && v.get_string().get(s) == simdjson::SUCCESS;
              break;
            case simdjson::ondemand::json_type::number:
              ok = ok && v.get_int64().get(i) == simdjson::SUCCESS;
              break;
            default:
              ok = ok && v.get_bool().get(flag) == simdjson::SUCCESS;
          }
          ++values;
        }
      }
    }
    if (!ok) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(values);
  }
  Note(state, "simdjson", start);
}

// The plain loop: every record read and written once, one at a time.
void BM_RecordLoop(benchmark::State& state) {
  const Board& b = TheBoard();
  const std::string copy = b.dir + "/copy.@@@";
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    kv::FileCreate(copy);
    const int out = kv::FileOpen(copy);
    const int in = kv::FileOpen(b.conference);
    uint8_t header[2];
    kv::FileReadMemory(in, header);
    kv::FileWriteVar(out, header);
    kv::ConferenceRecord r;
    for (int i = 0; i < kCount; ++i) {
      kv::FileReadVar(in, r.bytes);
      kv::FileWriteVar(out, r.bytes);
    }
    if (kv::ErrorFlag()) state.SkipWithError("the loop failed");
    kv::FileClose(in);
    kv::FileClose(out);
  }
  Note(state, "records", start);
}

void BM_Check(benchmark::State& state) {
  const Board& b = TheBoard();
  kv::platform::MapDrive('C', b.tree);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (Run({"check", b.conference}) != 0) state.SkipWithError("check found errors");
  }
  Note(state, "check", start);
}

// The plain loop: a stat of every path the check looks at, resolved
// beforehand (and of a missing file's directory).
std::vector<std::pair<std::string, bool>> ResolvedPaths() {
  std::vector<std::pair<std::string, bool>> p;
  const std::string file = kv::sample::MakeConferenceFile({kCount, 0});
  for (int i = 0; i < kCount; ++i) {
    kv::ConferenceRecord r;
    std::copy_n(file.begin() + 2 + long(i) * 548, 548, r.bytes.begin());
    for (const kv::commands::FieldInfo& f : kv::commands::Fields()) {
      if (f.role == kv::commands::PathRole::kNone) continue;
      std::string dos = kv::TrimBoth(std::string_view(
          reinterpret_cast<const char*>(r.bytes.data()) + f.slot.offset, size_t(f.slot.width)));
      if (dos.empty()) continue;
      if (dos.back() == '\\') dos.pop_back();
      auto host = kv::platform::ResolveName(dos, nullptr);
      if (host) p.emplace_back(*host, f.role == kv::commands::PathRole::kFile);
    }
  }
  return p;
}

void StatLoop(benchmark::State& state, const std::vector<std::pair<std::string, bool>>& paths,
              const char* name) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    long missing = 0;
    for (const auto& [path, file] : paths) {
      struct stat st;
      if (stat(path.c_str(), &st) != 0) {
        ++missing;
        if (file) stat(path.substr(0, path.find_last_of('/')).c_str(), &st);
      }
    }
    benchmark::DoNotOptimize(missing);
  }
  Note(state, name, start);
}

void BM_StatLoop(benchmark::State& state) {
  const Board& b = TheBoard();
  kv::platform::MapDrive('C', b.tree);
  static const auto paths = ResolvedPaths();
  StatLoop(state, paths, "stats");
}

// Check and its loop on the tree of directories only: most named files
// are missing (a warning each), the upload directories are there.
void BM_CheckMissing(benchmark::State& state) {
  const Board& b = TheBoard();
  kv::platform::MapDrive('C', b.bare);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (Run({"check", b.conference}) != 0) state.SkipWithError("check found errors");
  }
  Note(state, "check-m", start);
  kv::platform::MapDrive('C', b.tree);
}

void BM_StatLoopMissing(benchmark::State& state) {
  const Board& b = TheBoard();
  kv::platform::MapDrive('C', b.bare);
  static const auto paths = ResolvedPaths();
  StatLoop(state, paths, "stats-m");
  kv::platform::MapDrive('C', b.tree);
}

BENCHMARK(BM_ExportJson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportJson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JsonParseOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimdjsonParseOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StatLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Check)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StatLoopMissing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckMissing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  auto& s = Seconds();
  auto ratio = [&](const char* a, const char* b) {
    if (s.count(a) && s.count(b) && s[b] > 0)
      std::printf("%-7s / %-7s = %.2f (aim: at most 3)\n", a, b, s[a] / s[b]);
  };
  ratio("export", "records");
  ratio("import", "records");
  ratio("parse", "records");     // nlohmann-json's parser alone
  ratio("simdjson", "records");  // simdjson's, as the import reads
  ratio("check", "stats");
  ratio("check-m", "stats-m");  // most named files missing
  benchmark::Shutdown();
  if (!TheBoard().dir.empty()) fs::remove_all(TheBoard().dir);
  return 0;
}
