/*
 * Tells GNU screen from tmux by the prefix of TERM and by whether STY and TMUX are set, empty
 * counting as unset.
 */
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
  if (t.rfind("tmux", 0) == 0) return false;
  if (Set(sty)) return true;
  return t.rfind("screen", 0) == 0 && !Set(tmux);
}

}  // namespace kv::platform
