// keyprobe: shows the key codes and mouse presses the terminal console
// decodes, one numbered line per event ("#003 K -61", "#004 M 1 5 10":
// button, row, column). Q ends it. The end-to-end key tests drive it.
// With --log FILE it also appends to FILE a line "READY" once it reads
// keys and then one line per key, as a key script names it ("F3", "C-PPage",
// "M-F4"; the code where a key has no name), each flushed at once so that
// a test can poll the file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/terminal_console.h"
#include "script/key_names.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"

namespace {

int g_events = 0;
std::FILE* g_log = nullptr;

void LogLine(const std::string& line) {
  if (g_log == nullptr) return;
  std::fprintf(g_log, "%s\n", line.c_str());
  std::fflush(g_log);
}

void Log(const std::string& text) {
  ++g_events;
  char head[16];
  std::snprintf(head, sizeof head, "#%03d ", g_events % 1000);
  int row = 3 + (g_events - 1) % 20;
  kv::ClearRect(row, 1, row, 80, 7);
  kv::PrintAt(head + text, row, 1, 7);
  int next = 3 + g_events % 20;
  kv::ClearRect(next, 1, next, 80, 7);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--log") == 0) {
    g_log = std::fopen(argv[2], "a");
    if (g_log == nullptr) {
      std::fprintf(stderr, "keyprobe: cannot open %s: %s\n", argv[2], std::strerror(errno));
      return 1;
    }
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: keyprobe [--log FILE]\n");
    return 2;
  }
  kv::platform::TerminalConsole console;
  if (!console.ok()) {
    std::fprintf(stderr, "keyprobe: standard input and output must be a terminal\n");
    return 1;
  }
  kv::platform::SetConsole(&console);
  bool mouse = kv::MouseReset();
  kv::ClearRect(1, 1, 25, 80, 7);
  kv::PrintAt("keyprobe READY adapter " + std::to_string(kv::AdapterType()) +
                  (mouse ? " mouse" : " nomouse") + "  (Q ends)",
              1, 1, 0x1F);
  kv::CursorVisible(false);
  LogLine("READY");
  for (;;) {
    int key = kv::PollKey();
    if (key == 'Q') break;
    if (key != 0) {
      Log("K " + std::to_string(key));
      const std::string name = kv::script::ScriptTokenOfKey(key);
      LogLine(name.empty() ? std::to_string(key) : name);
    }
    for (int button = 1; button <= 2; ++button) {
      kv::MousePress p = kv::MousePresses(button);
      for (int i = 0; i < p.count; ++i) {
        Log("M " + std::to_string(button) + " " + std::to_string(p.y / 8 + 1) + " " +
            std::to_string(p.x / 8 + 1));
      }
    }
  }
  kv::platform::SetConsole(nullptr);
  if (g_log != nullptr) std::fclose(g_log);
  return 0;
}
