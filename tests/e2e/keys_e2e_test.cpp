// The terminal console end to end: the key probe runs inside a private tmux
// server, tmux types keys and a mouse click into it, and the decoded codes
// are read back from the pane.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/tmux.h"

namespace {

using kv::test::HaveTmux;
using kv::test::Tmux;

// The text after "#NNN " on the pane's line for event n.
std::string Event(Tmux& tmux, int n) {
  char head[16];
  std::snprintf(head, sizeof head, "#%03d ", n);
  std::string pane = tmux.WaitFor(head);
  size_t at = pane.find(head);
  if (at == std::string::npos) return "<none>";
  size_t end = pane.find('\n', at);
  std::string line = pane.substr(at + 5, end == std::string::npos ? end : end - at - 5);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

TEST(KeysEndToEnd, ProbeInTmuxDecodesKeysAndMouse) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  std::string probe = std::string(KV_BUILD_DIR) + "/keyprobe";
  if (access(probe.c_str(), X_OK) != 0) GTEST_SKIP() << "no key probe at " << probe;
  Tmux tmux("probe");
  tmux.Start("env TERM=xterm-256color " + probe, 100, 30);
  std::string pane = tmux.WaitFor("keyprobe READY");
  EXPECT_NE(pane.find("adapter 7 mouse"), std::string::npos) << pane;

  struct Step {
    const char* keys;  // tmux key names
    const char* want;
  };
  const Step steps[] = {
      {"F3", "K -61"},
      {"S-F3", "K -86"},
      {"C-F3", "K -96"},
      {"M-F3", "K -106"},
      {"F5", "K -63"},
      {"S-F5", "K -88"},
      {"C-F5", "K -98"},
      {"M-F5", "K -108"},
      {"C-PPage", "K -132"},
      {"C-NPage", "K -118"},
      {"BTab", "K -15"},
      {"Escape", "K 27"},
      {"Home", "K -71"},
      {"Up", "K -72"},
      {"a", "K 97"},
      // The modifier prefixes: Ctrl-X Alt, Ctrl-K Ctrl, Ctrl-U Shift.
      {"C-x F4", "K -107"},
      {"C-x F3", "K -106"},
      {"C-k PPage", "K -132"},
      {"C-k NPage", "K -118"},
      {"C-u F5", "K -88"},
      {"C-k F4", "K -97"},
      {"C-u Tab", "K -15"},
      {"C-x C-x", "K 24"},
      // Ctrl-F and the digit row: function keys.
      {"C-f 1", "K -59"},
      {"C-f 0", "K -68"},
      {"C-x C-f 4", "K -107"},
      // Esc then F4 typed apart: Esc, then a plain F4 (not Alt-F4).
      {"Escape", "K 27"},
      {"F4", "K -62"},
  };
  int n = 0;
  for (const Step& s : steps) {
    tmux.Cmd(std::string("send-keys -t probe ") + s.keys);
    EXPECT_EQ(Event(tmux, ++n), s.want) << "after " << s.keys;
  }
  // A left click at row 5, column 10 as the terminal reports it (SGR).
  std::string hex;
  for (unsigned char c : std::string("\033[<0;10;5M\033[<0;10;5m")) {
    char h[4];
    std::snprintf(h, sizeof h, " %02x", c);
    hex += h;
  }
  tmux.Cmd("send-keys -t probe -H" + hex);
  EXPECT_EQ(Event(tmux, ++n), "M 1 5 10");
  tmux.Cmd("send-keys -t probe Q");
}

// A stop from outside, in a shell with job control: while the program is
// stopped the shell has the terminal with its modes as they were (tmux's own
// record of them: cursor keys, keypad, mouse reporting), and fg gives the
// program its modes again.
TEST(KeysEndToEnd, AStopFromOutsideGivesTheShellItsModesUntilFg) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  std::string probe = std::string(KV_BUILD_DIR) + "/keyprobe";
  if (access(probe.c_str(), X_OK) != 0) GTEST_SKIP() << "no key probe at " << probe;
  Tmux tmux("stop");
  tmux.Start("exec env TERM=xterm-256color PS1='$ ' bash --norc --noprofile -i", 80, 25);
  tmux.WaitFor("$");
  const std::string modes = "#{keypad_cursor_flag}#{keypad_flag}#{mouse_any_flag}";
  tmux.Keys(kv::test::Quote(probe) + " Enter");
  tmux.WaitFor("keyprobe READY");
  EXPECT_EQ(tmux.Cmd("display -p -t stop '" + modes + "'"), "111\n");
  const std::string shell = tmux.Cmd("display -p -t stop '#{pane_pid}'");
  const long pid = std::atol(kv::test::Shell("pgrep -P " + shell).c_str());
  ASSERT_GT(pid, 1);
  kill(pid_t(pid), SIGTSTP);
  tmux.WaitFor("Stopped");
  // Asked from the shell, so that the answer is the shell's own.
  tmux.Keys("\"echo MODES \\$(tmux display -p '" + modes + "')\" Enter");
  tmux.WaitFor("MODES 000");
  tmux.Keys("fg Enter");
  tmux.WaitFor("keyprobe READY");
  EXPECT_EQ(tmux.Cmd("display -p -t stop '" + modes + "'"), "111\n");
  tmux.Keys("Q");
}

}  // namespace
