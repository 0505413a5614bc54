// keyprobe: shows the key codes and mouse presses the terminal console
// decodes, one numbered line per event ("#003 K -61", "#004 M 1 5 10":
// button, row, column). Q ends it. The end-to-end key test drives it.
#include <cstdio>
#include <string>

#include "platform/terminal_console.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"

namespace {

int g_events = 0;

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

int main() {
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
  for (;;) {
    int key = kv::PollKey();
    if (key == 'Q') break;
    if (key != 0) Log("K " + std::to_string(key));
    for (int button = 1; button <= 2; ++button) {
      kv::MousePress p = kv::MousePresses(button);
      for (int i = 0; i < p.count; ++i) {
        Log("M " + std::to_string(button) + " " + std::to_string(p.y / 8 + 1) + " " +
            std::to_string(p.x / 8 + 1));
      }
    }
  }
  kv::platform::SetConsole(nullptr);
  return 0;
}
