#include "support/tmux.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kv::test {

std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool HaveTmux() {
  return std::system("tmux -V >/dev/null 2>&1") == 0;
}

std::string BoardCommand(const std::string& program, const std::string& board_dir) {
  return "cd " + Quote(board_dir + "/c/PCB") + " && env TERM=xterm-256color " + Quote(program) +
         " --drive C=" + Quote(board_dir + "/c") + " CNAMES.@@@; echo EXITED $?; sleep 60";
}

Tmux::Tmux(const std::string& name)
    : socket_("kv-" + name + "-" + std::to_string(getpid())), session_(name) {}

Tmux::~Tmux() {
  Cmd("kill-server");
}

std::string Tmux::Cmd(const std::string& args) {
  return Shell("tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null");
}

void Tmux::Start(const std::string& command, int cols, int rows) {
  Cmd("new-session -d -s " + session_ + " -x " + std::to_string(cols) + " -y " +
      std::to_string(rows) + " " + Quote(command));
}

void Tmux::Keys(const std::string& keys) {
  Cmd("send-keys -t " + session_ + " " + keys);
}

std::string Tmux::Pane() {
  return Cmd("capture-pane -p -t " + session_);
}

bool Tmux::Shows(std::initializer_list<std::string> wants, int timeout_ms, std::string* pane) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string seen;
  for (;;) {
    seen = Pane();
    bool all = true;
    for (const std::string& w : wants) all = all && seen.find(w) != std::string::npos;
    if (all || std::chrono::steady_clock::now() >= end) {
      if (pane) *pane = seen;
      return all;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string Tmux::WaitFor(std::initializer_list<std::string> wants, int timeout_ms) {
  std::string pane;
  if (!Shows(wants, timeout_ms, &pane)) {
    std::string list;
    for (const std::string& w : wants) list += " \"" + w + "\"";
    ADD_FAILURE() << "pane never showed" << list << ":\n" << pane;
  }
  return pane;
}

}  // namespace kv::test
