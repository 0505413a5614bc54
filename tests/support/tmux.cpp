/*
 * Drives a program in a terminal by running the tmux client through the shell, once for each step.
 * Start, Keys and Pane build their commands on Cmd, which fixes the server by its socket, and
 * Shows polls Pane until the wanted texts are there. Stop ends the server, waits for the processes
 * of its panes and removes the socket's folder; the destructor calls it.
 */
#include "support/tmux.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace kv::test {

std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  // This is a wait status, not the bare exit code: on Linux, exit 3 arrives as 768. If popen
  // fails, *status is left as it was.
  if (status) *status = rc;
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped quote
  // and opens it again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool HaveTmux() {
  return std::system("tmux -V >/dev/null 2>&1") == 0;
}

std::string BoardCommand(const std::string& program, const std::string& board_dir) {
  // If the cd fails, the program is not run and the status printed is that of cd.
  return "cd " + Quote(board_dir + "/c/PCB") + " && env TERM=xterm-256color " + Quote(program) +
         " --drive C=" + Quote(board_dir + "/c") + " CNAMES.@@@; echo EXITED $?; sleep 60";
}

Tmux::Tmux(const std::string& name) : session_(name) {
  // The socket lies in a folder of its own, removed with it.
  const char* base = std::getenv("TMPDIR");
  std::string dir = std::string(base && *base ? base : "/tmp") + "/kv-tmux-XXXXXX";
  if (mkdtemp(dir.data()) != nullptr) {
    dir_ = dir;
    socket_ = dir + "/" + name;
  } else {
    ADD_FAILURE() << "no folder for the tmux socket";
    // A path that cannot be created keeps later commands from reaching some other server; they
    // just fail.
    socket_ = "/nonexistent/" + name;
  }
}

Tmux::~Tmux() {
  Stop();
}

void Tmux::Stop() {
  if (stopped_) return;
  stopped_ = true;
  // Each pane's process leads a session of its own; what it started is in
  // that session (a program started in the background of a pane too).
  std::vector<pid_t> sessions;
  // The pane processes must be listed before kill-server, as no server is left to ask afterwards.
  std::istringstream pids(Cmd("list-panes -a -F '#{pane_pid}'"));
  for (long pid; pids >> pid;) sessions.push_back(pid_t(pid));
  Cmd("kill-server");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    bool alive = false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      // The session is the sixth field of /proc/PID/stat, after the name
      // in parentheses.
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // The name may itself hold spaces or parentheses, so the fields are counted from the last
      // one. In "12 (a) b) S 1 12 12" what follows it is state S, parent 1, group 12 and session
      // 12.
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(line.substr(close + 1));
      std::string state;
      long ppid = 0, pgrp = 0, session = 0;
      fields >> state >> ppid >> pgrp >> session;
      if (state == "Z") continue;  // ended, only its status left
      for (pid_t s : sessions) alive = alive || session == long(s);
    }
    // After 30 seconds the wait is given up with a test failure, so a stuck process cannot hang
    // the run.
    if (!alive || std::chrono::steady_clock::now() >= end) {
      if (alive) ADD_FAILURE() << "a process of tmux " << socket_ << " did not end";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The server leaves its socket behind.
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::string Tmux::Cmd(const std::string& args) {
  // The empty configuration keeps the user's own tmux settings out. Error output is dropped, so a
  // failed command looks like one that printed nothing. The shell parses args, so callers quote
  // what needs it.
  return Shell("tmux -S " + Quote(socket_) + " -f /dev/null " + args + " 2>/dev/null");
}

void Tmux::Start(const std::string& command, int cols, int rows) {
  Cmd("new-session -d -s " + session_ + " -x " + std::to_string(cols) + " -y " +
      std::to_string(rows) + " " + Quote(command));
}

void Tmux::Keys(const std::string& keys) {
  // The shell splits keys into words: "Down Enter" sends two keys, while text with spaces has to
  // come quoted.
  Cmd("send-keys -t " + session_ + " " + keys);
}

std::string Tmux::Pane() {
  return Cmd("capture-pane -p -t " + session_);
}

bool Tmux::Shows(std::initializer_list<std::string> wants, int timeout_ms, std::string* pane) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string seen;
  for (;;) {
    // The pane is read before the clock is looked at, so even a timeout of 0 gets one look. All
    // the texts must be in the same capture; one that has scrolled away no longer counts.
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
    // This failure does not end the test; the caller goes on with the last pane read.
    ADD_FAILURE() << "pane never showed" << list << ":\n" << pane;
  }
  return pane;
}

}  // namespace kv::test
