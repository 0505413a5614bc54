// A whole run through loading and saving (work copy, list, one conference
// through the editor, the save copy and the text form) on the virtual
// console, whose pauses cost nothing, beside a plain loop that reads the
// same records one by one and writes the same text form. The per-conference
// cost is the difference between the 65,535 and the 1-conference figures,
// divided by 65,534, which leaves out the fixed costs of both. BM_FileCopies
// measures the run's two whole-file copies on their own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/shell.h"
#include "conference/record.h"
#include "formedit/form_engine.h"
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

void BM_WholeRun(benchmark::State& state) {
  const int count = int(state.range(0));
  Place p = MakePlace(count);
  kv::platform::VirtualConsole console;
  kv::platform::ScopedConsole scoped(console);
  kv::platform::ScopedThrowOnExit throw_on_exit;
  kv::SetOwnProgramNameOverride(ProgramNameBesideBuild());
  if (kv::CountFormFields(kv::CompanionName("FRM")) != 31) {
    state.SkipWithError("the companion files are not built");
    return;
  }
  const std::string line = "/C:" + p.conference;
  for (auto _ : state) {
    console.Keys({27, 'Y', 'Y'});
    int status = kv::ModuleStart(line);
    if (status != 0 || !console.ScriptEmpty()) state.SkipWithError("the run did not save");
  }
  state.counters["conferences"] = count;
  fs::remove_all(p.dir);
}
BENCHMARK(BM_WholeRun)->Arg(1)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two whole-file copies of a run (the work copy at start, and the save
// that writes a new file beside the conference file, flushes it and renames
// it over), to tell their share of a run from the per-record work.
void BM_FileCopies(benchmark::State& state) {
  const int count = int(state.range(0));
  Place p = MakePlace(count);
  const std::string work = p.dir + "/CNAMES.TMP";
  std::string buffer(8192, '\0');
  for (auto _ : state) {
    int stage = 0;
    kv::FileCopy(p.conference, work, buffer, stage);
    kv::FileReplace(work, p.conference, buffer, stage);
    kv::FileDelete(work);
    if (kv::ErrorFlag()) state.SkipWithError("a copy failed");
  }
  state.counters["conferences"] = count;
  fs::remove_all(p.dir);
}
BENCHMARK(BM_FileCopies)->Arg(1)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime();

// The loop's own text form: items in text form order, by kind and place.
struct Item {
  char kind;  // 'n' name, 'y' yes/no, 'w' word, 'b' byte, 't' text
  int offset, shown;
};
constexpr Item kItems[] = {
    {'n', 0, 13},   {'y', 15, 1},   {'y', 16, 1},   {'y', 17, 1},   {'y', 18, 1},   {'y', 19, 1},
    {'w', 22, 2},   {'w', 24, 2},   {'b', 26, 1},   {'t', 27, 31},  {'t', 59, 31},  {'t', 91, 31},
    {'t', 123, 31}, {'b', 155, 1},  {'t', 156, 28}, {'t', 185, 25}, {'b', 211, 1},  {'t', 212, 28},
    {'t', 241, 25}, {'y', 14, 1},   {'t', 267, 28}, {'t', 296, 32}, {'w', 20, 2},   {'t', 329, 28},
    {'t', 358, 33}, {'t', 391, 28}, {'t', 420, 32}, {'t', 453, 28}, {'t', 482, 32}, {'t', 515, 32},
};

void AppendTrimmed(std::string& out, const unsigned char* s, int n) {
  int a = 0, b = n;
  while (a < b && (s[a] == ' ' || s[a] == 0)) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == 0)) --b;
  out.append(reinterpret_cast<const char*>(s + a), size_t(b - a));
}

void PlainBlock(const unsigned char* r, std::string& out) {
  out.clear();
  for (int k = 0; k < 30; ++k) {
    const Item& it = kItems[k];
    char num[16];
    switch (it.kind) {
      case 'n': {
        bool main = true;
        for (int i = 0; i < 10; ++i) {
          char c = char(r[i]);
          if (c >= 'a' && c <= 'z') c = char(c - 32);
          main = main && c == "MAIN BOARD"[i];
        }
        if (main) {
          out += "Main Board";
        } else {
          AppendTrimmed(out, r, 13);
        }
        break;
      }
      case 'y':
        out += r[it.offset] == 1 ? "-1" : "0";
        break;
      case 'w':
        out.append(num,
                   size_t(std::snprintf(num, sizeof num, "%d",
                                        int(int16_t(r[it.offset] | (r[it.offset + 1] << 8))))));
        break;
      case 'b':
        out.append(num, size_t(std::snprintf(num, sizeof num, "%d", int(r[it.offset]))));
        break;
      default:
        AppendTrimmed(out, r + it.offset, it.shown);
        break;
    }
    out += "\r\n";
    const int item = k + 2;
    if (item == 26 || item == 28 || item == 30) out += "\r\n";
  }
}

void BM_PlainLoop(benchmark::State& state) {
  const int count = int(state.range(0));
  Place p = MakePlace(count);
  std::string block;
  for (auto _ : state) {
    int in = open(p.conference.c_str(), O_RDONLY);
    int out = open(p.text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    unsigned char header[2], record[548];
    if (read(in, header, 2) != 2) state.SkipWithError("short file");
    const int size = header[0] | (header[1] << 8);
    const off_t length = lseek(in, 0, SEEK_END);
    const long records = (long(length) - 2) / size;
    lseek(in, 2, SEEK_SET);
    for (long i = 0; i < records; ++i) {
      if (read(in, record, 548) != 548) state.SkipWithError("short record");
      PlainBlock(record, block);
      if (write(out, block.data(), block.size()) != ssize_t(block.size())) {
        state.SkipWithError("short write");
      }
    }
    close(in);
    close(out);
  }
  // The loop's text form is the program's, byte for byte.
  std::string want;
  const std::string file = ReadAll(p.conference);
  for (int i = 0; i < count; ++i) {
    kv::ConferenceRecord r;
    std::copy(file.begin() + 2 + i * 548, file.begin() + 2 + (i + 1) * 548, r.bytes.begin());
    want += kv::TextBlock(r, 31);
  }
  if (ReadAll(p.text) != want) state.SkipWithError("the loop's text form differs");
  state.counters["conferences"] = count;
  fs::remove_all(p.dir);
}
BENCHMARK(BM_PlainLoop)->Arg(1)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
