// Bytes the program sends to the terminal per action, against the fewest
// the changed cells need. The real program runs in tmux (with the TERM tmux
// sets); pipe-pane gives the bytes of each action, capture-pane the cells
// before and after it. The minimum is worked out from the two screens and
// the terminal's terminfo entry: the changed cells' glyphs in UTF-8, one
// cursor movement (the shortest the entry offers) per run of changed cells
// and to the cursor's new place, and one colour sequence per change of
// colour along the output. Each repetition starts the program afresh.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "plain_io.h"
#include "platform/terminal_output.h"
#include "sample/sample.h"
// The terminfo set-up of the bench process (after the project's headers:
// it defines many short macros).
#include <curses.h>
#include <term.h>

namespace {

namespace fs = std::filesystem;
using kv::platform::CellLook;

std::string Run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Cell {
  std::string glyph;
  CellLook look;
  bool operator==(const Cell&) const = default;
};

struct Screen {
  std::vector<Cell> cells;  // 25 x 80
  int row = 0, col = 0;     // cursor
};

// One SGR sequence's parameters applied to look.
void ApplySgr(const std::string& params, CellLook& look) {
  std::vector<int> p;
  size_t at = 0;
  while (at <= params.size()) {
    size_t end = params.find(';', at);
    if (end == std::string::npos) end = params.size();
    p.push_back(end > at ? std::stoi(params.substr(at, end - at)) : 0);
    at = end + 1;
  }
  for (size_t i = 0; i < p.size(); ++i) {
    int v = p[i];
    if (v == 0) {
      look = CellLook{};
    } else if (v == 1) {
      look.bold = true;
    } else if (v == 4) {
      look.underline = true;
    } else if (v == 5) {
      look.blink = true;
    } else if (v == 7) {
      look.reverse = true;
    } else if (v == 22) {
      look.bold = false;
    } else if (v == 24) {
      look.underline = false;
    } else if (v == 25) {
      look.blink = false;
    } else if (v == 27) {
      look.reverse = false;
    } else if (v >= 30 && v <= 37) {
      look.fg = v - 30;
    } else if (v >= 90 && v <= 97) {
      look.fg = v - 90 + 8;
    } else if (v == 39) {
      look.fg = -1;
    } else if (v >= 40 && v <= 47) {
      look.bg = v - 40;
    } else if (v >= 100 && v <= 107) {
      look.bg = v - 100 + 8;
    } else if (v == 49) {
      look.bg = -1;
    } else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      (v == 38 ? look.fg : look.bg) = p[i + 2];
      i += 2;
    }
  }
}

class Session {
 public:
  Session(const std::string& dir, const std::string& program) {
    socket_ = "kv-out-" + std::to_string(getpid());
    log_ = dir + "/pane.out";
    Tmux("-f /dev/null new-session -d -s o -x 80 -y 25 " +
         Quote("cd " + Quote(dir + "/c/PCB") + " && exec " + Quote(program) +
               " --drive C=" + Quote(dir + "/c") + " CNAMES.@@@"));
    term_ = Tmux("show -gv default-terminal");
    while (!term_.empty() && term_.back() == '\n') term_.pop_back();
  }
  ~Session() { Tmux("kill-server"); }
  std::string Tmux(const std::string& args) {
    return Run("tmux -L " + socket_ + " " + args + " 2>/dev/null");
  }
  const std::string& term() const { return term_; }
  bool WaitFor(const std::string& text, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
      if (Tmux("capture-pane -p -t o").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void StartLog() { Tmux("pipe-pane -o -t o " + Quote("cat >> " + Quote(log_))); }
  size_t Logged() {
    std::error_code ec;
    auto n = fs::file_size(log_, ec);
    return ec ? 0 : size_t(n);
  }
  // Waits until the pane's output has been still for 400 ms.
  size_t Settle() {
    size_t last = Logged();
    for (int still = 0; still < 400; still += 50) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      size_t now = Logged();
      if (now != last) {
        last = now;
        still = -50;
      }
    }
    return last;
  }
  Screen Capture() {
    Screen s;
    const std::string text = Tmux("capture-pane -p -e -N -t o");
    CellLook look;
    for (size_t i = 0; i < text.size();) {
      unsigned char c = text[i];
      if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
        size_t end = text.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
        if (end == std::string::npos) break;
        if (text[end] == 'm') ApplySgr(text.substr(i + 2, end - i - 2), look);
        i = end + 1;
        continue;
      }
      if (c == '\n') {
        ++i;
        continue;
      }
      size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      s.cells.push_back(Cell{text.substr(i, len), look});
      i += len;
    }
    s.cells.resize(25 * 80);
    std::string pos = Tmux("display -p -t o '#{cursor_y} #{cursor_x}'");
    std::sscanf(pos.c_str(), "%d %d", &s.row, &s.col);
    return s;
  }

 private:
  std::string socket_, log_, term_;
};

// The fewest bytes that turn screen a into screen b.
size_t MinimumBytes(const Screen& a, const Screen& b, kv::platform::TerminalOutput& out) {
  size_t bytes = 0;
  int row = a.row, col = a.col;
  CellLook colour{-2, -2};  // unknown at the start
  for (int i = 0; i < 25 * 80; ++i) {
    if (a.cells[size_t(i)] == b.cells[size_t(i)]) continue;
    const int r = i / 80, c = i % 80;
    bytes += out.MoveCost(row, col, r, c);
    const CellLook& look = b.cells[size_t(i)].look;
    if (look.fg != colour.fg || look.bg != colour.bg) {
      bytes += out.ColourCost(colour, look);
      colour = look;
    }
    bytes += b.cells[size_t(i)].glyph.size();
    row = r;
    col = c + 1;
  }
  bytes += out.MoveCost(row, col, b.row, b.col);
  return bytes;
}

struct Action {
  const char* name;
  const char* keys;    // tmux key names
  const char* expect;  // shown once the action is done
};

constexpr Action kActions[] = {
    {"letter", "Q", "QAIN BOARD"},
    {"tab", "Tab", "QAIN BOARD"},
    {"pgup", "PPage", "Conference     1"},
    {"f2", "F2", "KEDRAVON  Keys"},
    {"f2_back", "Escape", "Conference     1"},
    {"esc_question", "Escape", ""},
};

void BM_BytesPerAction(benchmark::State& state) {
  if (Run("command -v tmux").empty()) {
    state.SkipWithError("tmux is not installed");
    return;
  }
  char templ[] = "/tmp/kv-out-XXXXXX";
  const std::string dir = mkdtemp(templ);
  fs::create_directories(dir + "/c/PCB");
  std::ofstream(dir + "/c/PCB/CNAMES.@@@", std::ios::binary)
      << kv::sample::MakeConferenceFile({.count = 40});
  kv::sample::MakeTree(dir + "/c", 40);
  const std::string program =
      (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "kedravon").string();
  std::vector<size_t> sent(std::size(kActions)), least(std::size(kActions));
  std::string term;
  for (auto _ : state) {
    fs::remove(dir + "/pane.out");
    Session s(dir, program);
    term = s.term();
    if (!s.WaitFor("Maximum Conferences to handle", 20000)) {
      state.SkipWithError("the form never showed");
      break;
    }
    int err = 0;
    setupterm(term.c_str(), 1, &err);
    kv::platform::TerminalOutput out;
    out.Init(true);
    s.StartLog();
    s.Settle();
    for (size_t k = 0; k < std::size(kActions); ++k) {
      const Screen before = s.Capture();
      const size_t start = s.Logged();
      s.Tmux(std::string("send-keys -t o ") + kActions[k].keys);
      if (*kActions[k].expect) s.WaitFor(kActions[k].expect, 3000);
      sent[k] = s.Settle() - start;
      least[k] = MinimumBytes(before, s.Capture(), out);
    }
  }
  for (size_t k = 0; k < std::size(kActions); ++k) {
    const std::string name = kActions[k].name;
    state.counters[name + "_bytes"] = double(sent[k]);
    state.counters[name + "_min"] = double(least[k]);
    state.counters[name + "_ratio"] = least[k] ? double(sent[k]) / double(least[k]) : 0;
  }
  state.SetLabel("TERM=" + term);
  fs::remove_all(dir);
}
BENCHMARK(BM_BytesPerAction)->Apply(kv::bench::Repeated<3>)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
