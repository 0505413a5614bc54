/*
 * Ends the process along two separate paths. The ordinary one runs a list of clean-ups, then a
 * replaceable handler or std::exit. The signal one reads only fixed buffers and flags, filled
 * beforehand by normal code, and unlinks the files named there. Apart from both, closed standard
 * descriptors can be filled at start.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace kv::platform {

namespace {

// Never destroyed: the clean-ups run from atexit, after static objects
// made later than the registration are gone.
std::function<void(int)>& Handler() {
  static auto* handler = new std::function<void(int)>;
  return *handler;
}

std::vector<void (*)()>& Cleanups() {
  static auto* cleanups = new std::vector<void (*)()>;
  return *cleanups;
}

// Latest registration first; each one runs once and is gone.
void RunCleanups() {
  auto& list = Cleanups();
  while (!list.empty()) {
    void (*f)() = list.back();
    // Taken off before the call, so a clean-up that itself ends the process is not entered again.
    list.pop_back();
    f();
  }
}

}  // namespace

[[noreturn]] void ExitProcess(int status) {
  RunCleanups();
  if (Handler()) {
    // A copy is called, so a handler that replaces the stored one does not destroy the function
    // being run.
    auto handler = Handler();
    handler(status);
  }
  std::exit(status);
}

void SetExitHandler(std::function<void(int)> handler) {
  Handler() = std::move(handler);
}

void AddExitCleanup(void (*cleanup)()) {
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    at_exit_registered = true;
    std::atexit(RunCleanups);
  }
  auto& list = Cleanups();
  // A repeated registration keeps its first place in the order.
  if (std::find(list.begin(), list.end(), cleanup) == list.end()) list.push_back(cleanup);
}

void RemoveExitCleanup(void (*cleanup)()) {
  auto& list = Cleanups();
  list.erase(std::remove(list.begin(), list.end(), cleanup), list.end());
}

namespace {
char g_removed_on_signal[4096];
volatile std::sig_atomic_t g_remove_on_signal = 0;

// The work file a command holds, removed as that file is.
char g_work_removed_on_signal[4096];
volatile std::sig_atomic_t g_remove_work_on_signal = 0;

void SetRemovedOnSignal(const std::string& path, char (&name)[4096],
                        volatile std::sig_atomic_t& armed) {
  // Disarmed while the buffer changes, so a signal in between never unlinks a half-written name. A
  // path of 4096 bytes or more stays disarmed, as its closing zero would not fit.
  armed = 0;
  if (path.empty() || path.size() >= sizeof name) return;
  std::memcpy(name, path.c_str(), path.size() + 1);
  armed = 1;
}
}  // namespace

void SetFileRemovedOnSignal(const std::string& path) {
  SetRemovedOnSignal(path, g_removed_on_signal, g_remove_on_signal);
}

void SetWorkFileRemovedOnSignal(const std::string& path) {
  SetRemovedOnSignal(path, g_work_removed_on_signal, g_remove_work_on_signal);
}

void RemoveFileOnSignal() {
  if (g_remove_on_signal) {
    g_remove_on_signal = 0;
    unlink(g_removed_on_signal);
  }
  if (g_remove_work_on_signal) {
    g_remove_work_on_signal = 0;
    unlink(g_work_removed_on_signal);
  }
}

namespace {
void RemoveFileAndEnd(int sig) {
  RemoveFileOnSignal();
  // With the default action back, the raised signal ends the process, and its parent sees death by
  // that signal.
  signal(sig, SIG_DFL);
  raise(sig);
}
}  // namespace

void RemoveFileOnEndSignals() {
  struct sigaction sa {};
  sa.sa_handler = RemoveFileAndEnd;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaction(sig, &sa, nullptr);
}

namespace {
std::vector<std::function<void(int)>>& SavedHandlers() {
  static auto* saved = new std::vector<std::function<void(int)>>;
  return *saved;
}
}  // namespace

ScopedThrowOnExit::ScopedThrowOnExit() {
  // Saved as a stack, so nested objects must end in reverse order; each puts back the handler it
  // found.
  SavedHandlers().push_back(Handler());
  SetExitHandler([](int status) { throw ProgramExit{status}; });
}

ScopedThrowOnExit::~ScopedThrowOnExit() {
  auto& saved = SavedHandlers();
  SetExitHandler(saved.empty() ? nullptr : saved.back());
  if (!saved.empty()) saved.pop_back();
}

void TakeClosedStandardHandles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is fd itself: every lower one is open.
    int got = -1;
    if (fd == 0) {
      int ends[2];
      if (pipe(ends) == 0) {
        got = ends[0];
        // If 0 and 1 were both closed, the pipe took both; this frees 1 again for the next pass.
        close(ends[1]);
      }
    } else {
      got = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (got != fd && got >= 0) close(got);
  }
}

}  // namespace kv::platform
