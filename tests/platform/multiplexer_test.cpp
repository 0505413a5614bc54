// The rule that leaves the mouse off under GNU screen.
#include "platform/multiplexer.h"

#include <gtest/gtest.h>

namespace kv::platform {
namespace {

TEST(Multiplexer, InsideGnuScreenFromTermStyAndTmux) {
  struct Case {
    const char* term;
    const char* sty;
    const char* tmux;
    bool screen;
  };
  const char* kSty = "1234.pts-0.host";
  const char* kTmux = "/tmp/tmux-0/default,99,0";
  const Case cases[] = {
      {"screen", kSty, nullptr, true},                 // a window of screen
      {"screen.xterm-256color", kSty, nullptr, true},  // screen with 256 colours
      {"xterm-256color", kSty, nullptr, true},         // screen with a TERM of the operator's
      {"screen", kSty, kTmux, true},                   // screen started inside tmux
      {"screen", nullptr, nullptr, true},              // screen through ssh: no STY
      {"screen-256color", nullptr, kTmux, false},      // tmux with TERM "screen..."
      {"tmux-256color", nullptr, kTmux, false},        // tmux
      {"tmux-256color", kSty, kTmux, false},           // tmux started inside screen
      {"tmux", nullptr, nullptr, false},               // tmux through ssh
      {"xterm-256color", nullptr, nullptr, false},     // no multiplexer
      {"xterm-256color", nullptr, kTmux, false},       // tmux with a TERM of the operator's
      {"xterm", "", "", false},                        // empty variables count as unset
      {"screen", "", "", true},
      {nullptr, nullptr, nullptr, false},  // no TERM at all
      {nullptr, kSty, nullptr, true},
      {"linux", nullptr, nullptr, false},
      {"screenish-but-not", nullptr, kTmux, false},  // only TERM's start counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InsideGnuScreen(c.term, c.sty, c.tmux), c.screen)
        << "TERM=" << (c.term ? c.term : "(unset)") << " STY=" << (c.sty ? c.sty : "(unset)")
        << " TMUX=" << (c.tmux ? c.tmux : "(unset)");
  }
}

}  // namespace
}  // namespace kv::platform
