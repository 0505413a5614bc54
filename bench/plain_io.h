// Plain baselines for the benchmarks of whole-file passes: a file copy in
// large pieces (with the flush and rename of a save when asked) and the
// text form of a conference file written from a hand-made table, read and
// written in large pieces. They do the I/O a pass cannot avoid and nothing
// else. Beside them, the min and max statistics every bench reports.
#ifndef KV_BENCH_PLAIN_IO_H_
#define KV_BENCH_PLAIN_IO_H_

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "toolkit/files.h"

extern char** environ;

namespace kv::bench {

// How a file is written decides how costly small writes into it are later
// (the page cache keeps a file written in one large write in large folios),
// so each bench makes the files it times the way the program or the system
// makes them, never by one large write of its own.

// A file as any program may have written it: one large write. The files a
// bench times are made from it by ProgramWorkCopy or SystemCopy.
inline void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The system's copy: cp, as a sysop copies a board.
inline bool SystemCopy(const std::string& source, const std::string& target) {
  const char* argv[] = {"cp", source.c_str(), target.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    return false;
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The work copy as the program makes it at start.
inline bool ProgramWorkCopy(const std::string& source, const std::string& target) {
  std::string buffer(kFileCopyBufferSize, '\0');
  int stage = 0;
  FileReplace(source, target, buffer, stage);
  return !ErrorFlag();
}

inline constexpr size_t kPiece = 1 << 20;

// The statistics reported beside each bench's mean over its repetitions.
inline double Min(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}
inline double Max(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}

// One iteration a repetition, in milliseconds, with the least and the most
// repetition beside the mean and the median: BENCHMARK(f)->Apply(Repeated<7>).
template <int kRepetitions>
void Repeated(benchmark::internal::Benchmark* b) {
  b->Iterations(1)
      ->Repetitions(kRepetitions)
      ->ComputeStatistics("min", Min)
      ->ComputeStatistics("max", Max)
      ->Unit(benchmark::kMillisecond);
}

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

inline void AppendTrimmed(std::string& out, const unsigned char* s, int n) {
  int a = 0, b = n;
  while (a < b && (s[a] == ' ' || s[a] == 0)) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == 0)) --b;
  out.append(reinterpret_cast<const char*>(s + a), size_t(b - a));
}

inline void PlainBlock(const unsigned char* r, std::string& out) {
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
        out.append(num, std::to_chars(num, num + sizeof num,
                                      int(int16_t(r[it.offset] | (r[it.offset + 1] << 8))))
                            .ptr);
        break;
      case 'b':
        out.append(num, std::to_chars(num, num + sizeof num, int(r[it.offset])).ptr);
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

// Copies source to target in large pieces; with replace, the copy is made
// beside target, flushed, and renamed over it (the directory flushed too),
// and source is removed. False on any failure.
inline bool PlainCopy(const std::string& source, const std::string& target, bool replace) {
  const std::string to = replace ? target + ".new" : target;
  int in = open(source.c_str(), O_RDONLY);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool ok = in >= 0 && out >= 0;
  std::vector<char> buf(kPiece);
  while (ok) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = write(out, buf.data(), size_t(n)) == n;
  }
  if (ok && replace) ok = fsync(out) == 0;
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  if (ok && replace) {
    ok = rename(to.c_str(), target.c_str()) == 0;
    const std::string dir = target.substr(0, target.rfind('/') + 1);
    int d = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (d >= 0) {
      ok = ok && fsync(d) == 0;
      close(d);
    }
    ok = ok && unlink(source.c_str()) == 0;
  }
  return ok;
}

// A file put in place as the program puts its work copy and its saved
// conference file in place, done plainly: copied in pieces of `piece`
// bytes to a new file beside target, the write-back started every 8 MiB,
// flushed, renamed over target and the directory flushed; with
// remove_source the source is removed after. False on any failure.
inline bool PlainReplace(const std::string& source, const std::string& target, size_t piece,
                         bool remove_source) {
  const std::string to = target + ".new";
  int in = open(source.c_str(), O_RDONLY);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool ok = in >= 0 && out >= 0;
  std::vector<char> buf(piece);
  off_t copied = 0, sent = 0;
  while (ok) {
    if (copied - sent >= (off_t(4) << 20)) {
      sync_file_range(out, sent, copied - sent, SYNC_FILE_RANGE_WRITE);
      sent = copied;
    }
    ssize_t n = read(in, buf.data(), buf.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = write(out, buf.data(), size_t(n)) == n;
    copied += n;
  }
  ok = ok && fsync(out) == 0;
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  ok = ok && rename(to.c_str(), target.c_str()) == 0;
  const std::string dir = target.substr(0, target.rfind('/') + 1);
  int d = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (d >= 0) {
    ok = ok && fsync(d) == 0;
    close(d);
  }
  if (remove_source) ok = ok && unlink(source.c_str()) == 0;
  return ok;
}

// What a whole process used: its wall time, its CPU time and its peak
// resident memory (which, for a child of a large process, is at least the
// parent's own peak: the kernel keeps the peak across exec).
struct ProcessRun {
  bool ok = false;
  int status = -1;
  double ms = 0, cpu_ms = 0;
  long peak_kib = 0;
};

// Runs argv (found on PATH when it has no slash) with standard output into
// the file out (or /dev/null) and standard error thrown away.
inline ProcessRun RunProcess(const std::vector<std::string>& argv, const std::string& out = {}) {
  ProcessRun run;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int e = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) return run;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  run.peak_kib = usage.ru_maxrss;
  run.ok = WIFEXITED(status);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The text form of conference file `conference` written to `text`, the
// records read and the text written in pieces of records_per_piece
// conferences (large pieces unless told).
inline bool PlainTextForm(const std::string& conference, const std::string& text,
                          size_t records_per_piece = 0) {
  int in = open(conference.c_str(), O_RDONLY);
  int out = open(text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool ok = in >= 0 && out >= 0;
  unsigned char header[2];
  ok = ok && read(in, header, 2) == 2;
  const int size = header[0] | (header[1] << 8);
  ok = ok && size >= 548;
  const size_t per_piece = !ok                      ? 0
                           : records_per_piece != 0 ? records_per_piece
                                                    : kPiece / size_t(size);
  std::vector<unsigned char> records(per_piece * size_t(ok ? size : 0));
  std::string block, pending;
  while (ok) {
    ssize_t n = read(in, records.data(), records.size());
    if (n < 0) ok = false;
    if (n <= 0) break;
    const size_t whole = size_t(n) / size_t(size);
    for (size_t i = 0; i < whole; ++i) {
      PlainBlock(records.data() + i * size_t(size), block);
      pending.append(block);
    }
    ok = write(out, pending.data(), pending.size()) == ssize_t(pending.size());
    pending.clear();
  }
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  return ok;
}

}  // namespace kv::bench

#endif  // KV_BENCH_PLAIN_IO_H_
