#include "platform/hang_up.h"

#include <csignal>
#include <utility>

#include "platform/process.h"
#include "platform/wake_pipe.h"

namespace kv::platform {
namespace {

volatile std::sig_atomic_t g_signal = 0;
// Set once the program has begun to act on a request: from then on a
// further hang-up signal changes nothing.
volatile std::sig_atomic_t g_handling = 0;
bool g_pending = false;
int g_status = 1;
std::string g_line;
std::function<void()> g_handler;
WakePipe g_wake;

}  // namespace

void RequestHangUp(int status, std::string line) {
  if (g_pending || g_signal) return;
  g_pending = true;
  g_status = status;
  g_line = std::move(line);
  g_wake.Wake();
}

void RequestHangUpFromSignal(int signo) {
  if (g_signal == 0) g_signal = signo;
  g_wake.Wake();
}

int HangUpWakeFd() {
  return g_wake.Open();
}

void DrainHangUpWake() {
  g_wake.Drain();
}

bool HangUpPending() {
  return g_pending || g_signal != 0;
}

int HangUpSignal() {
  return g_pending ? 0 : int(g_signal);
}

int HangUpStatus() {
  return g_pending ? g_status : 1;
}

const std::string& HangUpLine() {
  static const std::string kNone;
  return g_pending ? g_line : kNone;
}

void SetHangUpHandler(std::function<void()> handler) {
  g_handler = std::move(handler);
}

void NoteHangUpTaken() {
  if (HangUpPending()) g_handling = 1;
}

bool HangUpBeingHandled() {
  return g_handling != 0;
}

void TakeHangUp() {
  if (!HangUpPending()) return;
  g_handling = 1;
  if (g_handler) {
    std::function<void()> handler = std::move(g_handler);
    g_handler = nullptr;
    handler();
  }
  ExitProcess(HangUpStatus());
}

bool HangUpSignalEndsAtOnce(int sig) {
  // The hang-up path runs to its end: the work file kept or deleted with
  // its stamp, the line printed. A closing terminal sends SIGHUP more than
  // once (the kernel, the shell, the terminal program), so a further
  // SIGHUP is the same hang-up, never a demand to stop at once.
  return g_handling == 0 && HangUpPending() && sig != SIGHUP;
}

void OnHangUpSignal(int sig) {
  if (HangUpSignalEndsAtOnce(sig)) {
    RemoveFileOnSignal();
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  if (g_handling == 0) RequestHangUpFromSignal(sig);
}

void CatchHangUpSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnHangUpSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void ResetHangUp() {
  g_signal = 0;
  g_handling = 0;
  g_pending = false;
  g_status = 1;
  g_line.clear();
  g_handler = nullptr;
  DrainHangUpWake();
}

}  // namespace kv::platform
