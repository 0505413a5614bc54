#include "platform/multiplexer.h"

#include <string_view>

namespace kv::platform {

namespace {

bool Set(const char* value) {
  return value != nullptr && *value != '\0';
}

}  // namespace

bool InsideGnuScreen(const char* term, const char* sty, const char* tmux) {
  const std::string_view t = term ? term : "";
  // Screen somewhere between the program and the terminal holds the Esc,
  // whether it is the innermost or runs the tmux the program is in (tmux
  // passes the mouse modes of its pane on to the terminal it runs in).
  if (Set(sty)) return true;
  if (t.rfind("tmux", 0) == 0) return false;
  return t.rfind("screen", 0) == 0 && !Set(tmux);
}

}  // namespace kv::platform
