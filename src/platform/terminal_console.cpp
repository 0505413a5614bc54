#include "platform/terminal_console.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <string>
#include <utility>

#include "platform/cp437.h"
#include "platform/hang_up.h"
#include "platform/multiplexer.h"
#include "platform/process.h"
#include "platform/wake_pipe.h"

namespace kv::platform {

namespace {

// The terminal state a signal handler may need: only plain data.
volatile sig_atomic_t g_taken = 0;  // a terminal console has the terminal
volatile sig_atomic_t g_resized = 0;
// A resize writes a byte here, so that a console blocked waiting for input
// wakes at once, even when the signal came just before the wait began.
WakePipe g_winch_pipe;
bool g_have_termios = false;
struct termios g_saved_termios;
SCREEN* g_screen = nullptr;
volatile sig_atomic_t g_mouse_on = 0;
// The terminal's rmkx, for the restore a signal handler makes.
char g_keypad_off[64];
size_t g_keypad_off_len = 0;

constexpr const char kMouseOn[] = "\033[?1000h\033[?1006h";
constexpr const char kMouseOff[] = "\033[?1006l\033[?1000l";
// What an async-signal-safe restore sends: mouse off, attributes off,
// cursor on, main screen back.
constexpr const char kPlainAttributes[] = "\033[0m\033[?25h";
constexpr const char kResetTerminal[] = "\033[?1006l\033[?1000l\033[0m\033[?25h\033[?1049l\r\n";

void TerminalLost(const char* what, int err);
bool TerminalGoneErrno(int err);

// Async-signal-safe: raw writes; the errno of one that failed, else 0.
int WriteRaw(const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    if (w == 0) return 0;
    s += w;
    n -= size_t(w);
  }
  return 0;
}

void WriteAll(const char* s, size_t n) {
  const int e = WriteRaw(s, n);
  if (e != 0 && g_taken && TerminalGoneErrno(e)) TerminalLost("write", e);
}

// Async-signal-safe: raw writes and tcsetattr only.
void RestoreFromSignal() {
  if (!g_taken) return;
  g_taken = 0;
  WriteAll(g_keypad_off, g_keypad_off_len);
  WriteAll(kResetTerminal, sizeof kResetTerminal - 1);
  if (g_have_termios) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
}

// SIGHUP, SIGTERM, SIGINT and SIGQUIT end the session through the hang-up
// path: the handler only notes the request and the program takes it where
// it next waits for a key, so the work in progress is kept. A second
// SIGTERM, SIGINT or SIGQUIT while the first is still pending ends the
// process at once (a program that no longer reads keys can still be
// stopped), unless the program has begun to take the first: that runs to
// its end. A further SIGHUP is the same closing terminal and changes
// nothing.
constexpr int kHangUpSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
// Every other catchable signal whose default action ends the process: the
// terminal is restored first, then the signal ends the process as before.
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS,  SIGFPE,    SIGILL,   SIGTRAP,
                                 SIGSYS,  SIGUSR1, SIGUSR2, SIGALRM,   SIGXCPU,  SIGXFSZ,
                                 SIGPROF, SIGIO,   SIGPWR,  SIGVTALRM, SIGSTKFLT};
constexpr int kMaxSignal = 65;
struct sigaction g_old_actions[kMaxSignal];
bool g_saved_action[kMaxSignal];
struct sigaction g_old_winch;

void OnFatalSignal(int sig) {
  RestoreFromSignal();
  RemoveFileOnSignal();
  // SA_RESETHAND put the default action back: raising the signal again
  // ends the process the way it would have ended (a crash still dumps).
  raise(sig);
}

// The terminal is given back before a second hang-up signal ends the
// process.
void OnTerminalHangUpSignal(int sig) {
  if (HangUpSignalEndsAtOnce(sig)) RestoreFromSignal();
  OnHangUpSignal(sig);
}

void OnWinch(int) {
  g_resized = 1;
  g_winch_pipe.Wake();
}

// A stop from outside (SIGTSTP): the terminal library's handler gives the
// terminal back, stops the process and takes the terminal again once it is
// continued. The mouse reporting is the console's own, unknown to the
// library: off for the shell before, on again after.
void OnStop(int sig) {
  const int saved_errno = errno;
  const bool mouse = g_mouse_on;
  // Raw writes: the terminal may be gone, which is not for a handler to take.
  if (mouse) WriteRaw(kMouseOff, sizeof kMouseOff - 1);
  g_old_actions[SIGTSTP].sa_handler(sig);
  if (mouse) WriteRaw(kMouseOn, sizeof kMouseOn - 1);
  errno = saved_errno;
}

void Install(int sig, void (*handler)(int), int flags) {
  if (sig <= 0 || sig >= kMaxSignal) return;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  g_saved_action[sig] = sigaction(sig, &sa, &g_old_actions[sig]) == 0;
}

void InstallSignals() {
  HangUpWakeFd();  // the pipe a signal wakes the input wait through
  for (int sig : kHangUpSignals) Install(sig, OnTerminalHangUpSignal, SA_RESTART);
  for (int sig : kFatalSignals) Install(sig, OnFatalSignal, SA_RESETHAND);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) Install(sig, OnFatalSignal, SA_RESETHAND);
  // A write to a closed pipe or socket fails with EPIPE instead.
  Install(SIGPIPE, SIG_IGN, 0);
  // Continued after a stop from outside (the terminal library gave the
  // terminal back for it and took it again): the screen and the keypad's
  // transmit mode are sent again, as after a resize.
  Install(SIGCONT, OnWinch, SA_RESTART);
  struct sigaction winch;
  std::memset(&winch, 0, sizeof winch);
  winch.sa_handler = OnWinch;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &g_old_winch);
}

// Wraps the library's own stop handler (where it set one up).
void InstallStop() {
  struct sigaction library;
  if (sigaction(SIGTSTP, nullptr, &library) != 0 || (library.sa_flags & SA_SIGINFO) ||
      library.sa_handler == SIG_DFL || library.sa_handler == SIG_IGN) {
    return;
  }
  Install(SIGTSTP, OnStop, SA_RESTART);
}

void RemoveSignals() {
  for (int sig = 1; sig < kMaxSignal; ++sig) {
    if (g_saved_action[sig]) sigaction(sig, &g_old_actions[sig], nullptr);
    g_saved_action[sig] = false;
  }
  sigaction(SIGWINCH, &g_old_winch, nullptr);
}

// The terminal failed under a read or a write (EIO once it is gone): no
// operator is left, so the session ends through the hang-up path.
void TerminalLost(const char* what, int err) {
  RequestHangUp(
      1, std::string("kedravon: the terminal was lost (") + what + ": " + std::strerror(err) + ")");
}

bool TerminalGoneErrno(int err) {
  return err == EIO || err == ENXIO || err == EPIPE || err == EBADF || err == ENOTTY;
}

// The colour pair of a PC foreground (0..fgs-1) on a background (0..7).
short PairOf(int fg, int bg, int fgs) {
  int p = bg * fgs + fg;
  if (p == 7) return 0;  // light grey on black: the default pair
  if (p == 0) return 7;  // black on black takes the free number
  return short(p);
}

bool TerminalHasMouse() {
  const char* term = std::getenv("TERM");
  if (term && std::strncmp(term, "linux", 5) == 0) return false;
  // Screen would hold every lone Esc back until the next key.
  if (InsideGnuScreen(term, std::getenv("STY"), std::getenv("TMUX"))) return false;
  char name[] = "kmous";
  const char* kmous = tigetstr(name);
  if (kmous == nullptr || kmous == reinterpret_cast<const char*>(-1)) {
    // xterm-compatible terminals report the mouse even when the entry
    // does not say so.
    return term &&
           (std::strstr(term, "xterm") || std::strstr(term, "screen") ||
            std::strstr(term, "tmux") || std::strstr(term, "rxvt") || std::strstr(term, "vte"));
  }
  return true;
}

bool CanPlaceCursor() {
  char name[] = "cup";
  const char* cup = tigetstr(name);
  return cup != nullptr && cup != reinterpret_cast<const char*>(-1);
}

// A code page 437 byte as the terminal's locale spells its glyph.
std::string GlyphBytes(uint8_t byte) {
  char32_t u = Cp437ToUnicode(byte);
  char buf[MB_LEN_MAX];
  std::mbstate_t state{};
  size_t n = std::wcrtomb(buf, wchar_t(u), &state);
  if (n == size_t(-1)) return byte >= 0x20 && byte < 0x7F ? std::string(1, char(byte)) : "?";
  return std::string(buf, n);
}

void UseUtf8Locale() {
  std::setlocale(LC_ALL, "");
  const char* cs = nl_langinfo(CODESET);
  if (cs && std::strcmp(cs, "UTF-8") == 0) return;
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "en_US.UTF-8");
}

}  // namespace

void RestoreTerminal() {
  if (!g_taken) return;
  // The screen was sent past the library: put the attributes and the
  // cursor back itself before the library ends.
  WriteAll(kPlainAttributes, sizeof kPlainAttributes - 1);
  WriteAll(g_keypad_off, g_keypad_off_len);
  if (g_mouse_on) {
    WriteAll(kMouseOff, sizeof kMouseOff - 1);
    g_mouse_on = 0;
  }
  endwin();
  g_taken = 0;
  if (g_have_termios) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
}

TerminalConsole::TerminalConsole() : start_(std::chrono::steady_clock::now()) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
  if (tcgetattr(STDIN_FILENO, &g_saved_termios) == 0) g_have_termios = true;
  UseUtf8Locale();
  g_winch_pipe.Open();
  HangUpWakeFd();    // made now, so that a request from a signal can wake us
  InstallSignals();  // before ncurses, so that it keeps ours for SIGWINCH
  g_screen = newterm(nullptr, stdout, stdin);
  const char* term = std::getenv("TERM");
  if (g_screen == nullptr) {
    refusal_ = term == nullptr || *term == '\0'
                   ? "TERM is not set"
                   : std::string("TERM '") + term + "' has no terminfo entry here";
    RemoveSignals();
    return;
  }
  set_term(g_screen);
  if (!CanPlaceCursor()) {
    // A terminal that cannot move its cursor (TERM=dumb) would show nothing
    // of the screens while the program runs blind.
    refusal_ = std::string("TERM '") + (term ? term : "") + "' cannot place the cursor";
    endwin();
    delscreen(g_screen);
    g_screen = nullptr;
    if (g_have_termios) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
    RemoveSignals();
    return;
  }
  g_taken = 1;
  ok_ = true;
  InstallStop();
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  typeahead(-1);  // never cut an update short because input is waiting
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  if (has_colors()) {
    start_color();
    // Pair 0 is fixed: make it the PC's light grey on black and give its
    // number's usual owner (black on black) the free slot 7.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    adapter_ = 7;
    bright_colours_ = COLORS >= 16 && COLOR_PAIRS >= 128;
    colour_pairs_ = COLOR_PAIRS >= 64;
    int fgs = bright_colours_ ? 16 : 8;
    if (colour_pairs_) {
      for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < fgs; ++fg) {
          short pair = PairOf(fg, bg, fgs);
          if (pair != 0) init_pair(pair, short(AnsiColour(fg) + (fg & 8)), short(AnsiColour(bg)));
        }
      }
    }
  } else {
    adapter_ = 6;
  }
  mouse_ = TerminalHasMouse();
  output_.Init(adapter_ == 7 && colour_pairs_);
  output_.Keypad(false);
  const std::string keypad_off = output_.Take();
  g_keypad_off_len = std::min(keypad_off.size(), sizeof g_keypad_off);
  std::memcpy(g_keypad_off, keypad_off.data(), g_keypad_off_len);
  char kcbt[] = "kcbt";
  const char* back_tab = tigetstr(kcbt);
  decoder_.set_esc_tab_is_back_tab(back_tab != nullptr &&
                                   back_tab != reinterpret_cast<const char*>(-1) &&
                                   std::strcmp(back_tab, "\033\t") == 0);
  decoder_.set_csi_p_is_pause(term != nullptr && std::strncmp(term, "linux", 5) == 0);
  for (int b = 0; b < 256; ++b) glyphs_[size_t(b)] = GlyphBytes(uint8_t(b));
  AddExitCleanup(RestoreTerminal);
  g_resized = 1;
  CheckResize();  // the window's size is known before any key is read
  clear();
  refresh();
  SendKeypadTransmit();
  if (mouse_) {
    WriteAll(kMouseOn, sizeof kMouseOn - 1);
    g_mouse_on = 1;
  }
}

TerminalConsole::~TerminalConsole() {
  if (!ok_) return;
  RestoreTerminal();
  RemoveExitCleanup(RestoreTerminal);
  RemoveSignals();
  if (g_screen) {
    delscreen(g_screen);
    g_screen = nullptr;
  }
}

double TerminalConsole::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

uint32_t TerminalConsole::Ticks() {
  return uint32_t(Seconds() * kTicksPerSecond);
}

void TerminalConsole::WaitTick() {
  Flush();
  uint32_t t = Ticks();
  for (;;) {
    double left = (t + 1) / kTicksPerSecond - Seconds();
    if (left <= 0 || Ticks() != t) break;
    ReadInput(std::max(1, int(std::ceil(left * 1000))));
  }
}

void TerminalConsole::WaitTicks(int n) {
  if (n <= 0) return;
  Flush();
  // The boundary n ticks on: one wait, woken early only by input (which is
  // taken in) or a resize.
  const uint32_t target = Ticks() + uint32_t(n);
  for (;;) {
    double left = target / kTicksPerSecond - Seconds();
    if (left <= 0 || Ticks() >= target) break;
    ReadInput(std::max(1, int(std::ceil(left * 1000))));
  }
}

void TerminalConsole::Sleep(double seconds) {
  Flush();
  double end = Seconds() + seconds;
  for (;;) {
    double left = end - Seconds();
    if (left <= 0) break;
    if (left >= 0.002) {
      ReadInput(int(left * 1000));
    } else {
      struct timespec ts {
        0, long(left * 1e9)
      };
      nanosleep(&ts, nullptr);
    }
  }
}

void TerminalConsole::Tune(const std::vector<std::pair<int, int>>& notes) {
  Flush();
  if (ok_) WriteAll("\a", 1);
  int ticks = 0;
  for (const auto& n : notes) ticks += std::max(n.second, 0);
  WaitTicks(ticks);
}

void TerminalConsole::CollectInput(int timeout_ms) {
  ReadInput(timeout_ms);
}

void TerminalConsole::ReadInput(int timeout_ms) {
  reading_ = true;
  read_dropped_ = false;
  std::vector<InputEvent> events;
  bool got_bytes = false;
  int timeout = timeout_ms;        // negative: until something happens
  if (DrainQueued()) timeout = 0;  // a waiting key came in: no need to wait
  // The terminal, and beside it the resize and hang-up pipes, so that a
  // signal ends the wait at once (a descriptor of -1 is left out).
  struct pollfd p[3] = {
      {STDIN_FILENO, POLLIN, 0}, {g_winch_pipe.fds[0], POLLIN, 0}, {HangUpWakeFd(), POLLIN, 0}};
  for (;;) {
    if (HangUpPending()) {
      // Taken at the next key wait; a timed wait (a pause) still lasts.
      NoteHangUpTaken();
      if (timeout > 0) poll(nullptr, 0, timeout);
      break;
    }
    int r = poll(p, 3, timeout);
    if (r < 0) {
      if (errno == EINTR && g_resized) {
        g_winch_pipe.Drain();
        Flush();
      }
      break;
    }
    if (r == 0) {
      if (decoder_.Pending() && timeout > 0) decoder_.Timeout(events);
      if (!decoder_.Pending()) break;
      timeout = KeyDecoder::kEscapeMs;  // a sequence began: wait for the rest
      continue;
    }
    const bool input = p[0].revents & (POLLIN | POLLHUP | POLLERR);
    bool resized = false;
    if (p[1].revents & POLLIN) {
      g_winch_pipe.Drain();
      if (g_resized) Flush();
      resized = true;
      if (read_dropped_) break;
    }
    if (p[2].revents & POLLIN) {
      DrainHangUpWake();
      if (HangUpPending()) {
        NoteHangUpTaken();
        break;
      }
    }
    if (!input) {
      if (resized && !decoder_.Pending()) break;
      continue;
    }
    char buf[4096];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
    if (n <= 0) {
      // End of input or a read error: the terminal is gone and nothing
      // more will come.
      TerminalLost("read", n == 0 ? EIO : errno);
      break;
    }
    got_bytes = true;
    decoder_.Feed(std::string_view(buf, size_t(n)), events);
    if (!decoder_.Pending()) break;
    timeout = KeyDecoder::kEscapeMs;
  }
  reading_ = false;
  // Keys and presses made while only the size request shows answer
  // nothing the operator sees: they are thrown away, and so is the rest of
  // a burst begun then that comes on once the window is large enough.
  if (got_bytes || !events.empty()) {
    const double now = Seconds();
    if (too_small_ || read_dropped_ ||
        (blind_input_at_ >= 0 && now - blind_input_at_ < kBlindBurstMs / 1000.0)) {
      blind_input_at_ = now;
      events.clear();
      decoder_.Reset();  // a prefix or half a sequence of the burst
    } else {
      blind_input_at_ = -1;
    }
  }
  Deliver(events);
}

void TerminalConsole::WaitForInput() {
  if (KeyInBuffer() || std::exchange(flush_read_input_, false)) return;
  ReadInput(-1);
}

void TerminalConsole::Deliver(const std::vector<InputEvent>& events) {
  if (!events.empty()) flush_read_input_ = true;
  queued_.insert(queued_.end(), events.begin(), events.end());
  DrainQueued();
}

bool TerminalConsole::DrainQueued() {
  bool moved = false;
  while (!queued_.empty()) {
    const InputEvent& e = queued_.front();
    if (e.is_mouse) {
      if (e.mouse.row >= 1 && e.mouse.row <= rows() && e.mouse.col >= 1 &&
          e.mouse.col <= kColumns) {
        RecordMousePress(e.mouse);
      }
    } else {
      if (!PushPressedKey(e.key)) break;  // buffer full
      moved = true;
    }
    queued_.pop_front();
    if (stale_ > 0) --stale_;
  }
  return moved;
}

void TerminalConsole::CheckResize() {
  bool changed = false;
  if (g_resized) {
    g_resized = 0;
    struct winsize ws;
    // A resize after the first size: a terminal (or a multiplexer moving
    // the window) may have reset its modes with its size.
    if (term_rows_ != 0) SendKeypadTransmit();
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      term_rows_ = ws.ws_row;
      term_cols_ = ws.ws_col;
      resizeterm(term_rows_, term_cols_);
    } else {
      term_rows_ = LINES;
      term_cols_ = COLS;
    }
    changed = true;
  }
  if (shown_rows_ != rows()) changed = true;
  if (!changed) return;
  SetWindowSize(term_rows_, term_cols_);
  if (window_too_small() != too_small_) DropInput();
  too_small_ = window_too_small();
  shown_rows_ = rows();
  shown_.assign(size_t(rows()) * kColumns, 0);  // nothing valid is shown
  shown_cursor_ = -1;
  output_.SetSize(term_rows_, term_cols_);
  shown_small_ = false;
  if (!too_small_) {
    output_.Forget();
    output_.Clear();
  }
}

void TerminalConsole::DropInput() {
  // Typed while the window was too small, or before the operator saw it
  // turn so (keys pressed since then answer nothing he sees).
  int unread = 0;
  if (ioctl(STDIN_FILENO, FIONREAD, &unread) == 0 && unread > 0) blind_input_at_ = Seconds();
  tcflush(STDIN_FILENO, TCIFLUSH);
  decoder_.Reset();
  queued_.clear();
  stale_ = 0;
  if (reading_) read_dropped_ = true;
}

void TerminalConsole::SendKeypadTransmit() {
  output_.Keypad(true);
  const std::string bytes = output_.Take();
  WriteAll(bytes.data(), bytes.size());
}

std::vector<std::string> SizeRequestLines(int rows, int width) {
  const std::string msg =
      "Please make the window at least 80 columns by " + std::to_string(rows) + " rows";
  width = std::max(width, 1);
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < msg.size()) {
    size_t end = msg.find(' ', at);
    if (end == std::string::npos) end = msg.size();
    std::string word = msg.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.size() + 1 + word.size() <= size_t(width)) {
      line += ' ' + word;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    while (word.size() > size_t(width)) {
      lines.push_back(word.substr(0, size_t(width)));
      word.erase(0, size_t(width));
    }
    line = word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void TerminalConsole::DrawTooSmall() {
  // Sent past the terminal library, as the screen is: the library's idea of
  // where the cursor stands is stale, and a terminal that clears only with
  // spaces (no background colour erase) would keep what lies before it.
  output_.Forget();
  output_.Clear();
  const std::vector<std::string> lines = SizeRequestLines(rows(), term_cols_);
  const int shown = std::min(int(lines.size()), std::max(term_rows_, 1));
  const int top = std::max((term_rows_ - shown + 1) / 2, 0);
  for (int l = 0; l < shown; ++l) {
    const std::string& text = lines[size_t(l)];
    const int col = std::max((term_cols_ - int(text.size())) / 2, 0);
    for (size_t i = 0; i < text.size(); ++i) {
      output_.Put(top + l, col + int(i), CellLook{}, std::string_view(text).substr(i, 1));
    }
  }
  output_.Cursor(false);
  const std::string bytes = output_.Take();
  WriteAll(bytes.data(), bytes.size());
}

CellLook TerminalConsole::LookOf(uint8_t attr, uint8_t& ch) const {
  CellLook look;
  if (adapter_ == 7) {
    int fg = attr & 15, bg = (attr >> 4) & 7;
    look = output_.PcLook(fg, bg);
  } else {
    // A monochrome display: reverse for dark on light, underline for
    // foreground 1, bold for the intense bit, black on black blank.
    int fg = attr & 7, bg = (attr >> 4) & 7;
    if (bg != 0 && fg == 0) look.reverse = true;
    if (fg == 1 && bg == 0) look.underline = true;
    if (attr & 8) look.bold = true;
    if (fg == 0 && bg == 0 && (attr & 8) == 0) ch = ' ';
  }
  if (attr & 0x80) look.blink = true;
  return look;
}

void TerminalConsole::Draw() {
  CheckResize();
  if (too_small_) {
    if (!shown_small_) {
      DrawTooSmall();
      output_.Forget();
      shown_small_ = true;
    }
    return;
  }
  shown_small_ = false;
  const Cell* page = Page(active_page());
  bool changed = false;
  for (int r = 0; r < rows(); ++r) {
    for (int c = 0; c < kColumns; ++c) {
      size_t i = size_t(r) * kColumns + c;
      uint32_t key = uint32_t(page[i]) | (1u << 16);
      if (shown_[i] == key) continue;
      shown_[i] = key;
      changed = true;
      uint8_t ch = CellChar(page[i]);
      const CellLook look = LookOf(CellAttr(page[i]), ch);
      output_.Put(r, c, look, glyphs_[ch]);
    }
  }
  // An idle flush (nothing drawn, cursor unchanged) costs no terminal call.
  int cursor = cursor_visible() ? (cursor_row() - 1) * kColumns + cursor_col() : 0;
  if (!changed && cursor == shown_cursor_) return;
  shown_cursor_ = cursor;
  output_.Cursor(cursor != 0, cursor_row() - 1, cursor_col() - 1);
  const std::string bytes = output_.Take();
  WriteAll(bytes.data(), bytes.size());  // a lost terminal is told there
}

void TerminalConsole::Flush() {
  if (!ok_) return;
  // What was typed before this screen shows is taken in first: GetKey
  // drops it as typed ahead, while what comes after it stays in the
  // terminal as an answer to what the operator now sees.
  flush_read_input_ = false;
  if (!reading_) ReadInput(0);
  Draw();
  stale_ = queued_.size();
  unsent_since_ = -1;
}

bool TerminalConsole::ScreenSent() const {
  if (too_small_ || shown_rows_ != rows()) return false;
  const Cell* page = Page(active_page());
  for (size_t i = 0; i < shown_.size(); ++i) {
    if (shown_[i] != (uint32_t(page[i]) | (1u << 16))) return false;
  }
  return true;
}

void TerminalConsole::CollectTypeAhead() {
  // Input still in the terminal arrived after the last flush. When the
  // screen has not changed since, it was typed in answer to this screen and
  // is kept; otherwise the operator has not seen what it would answer.
  if (!ScreenSent()) {
    ReadInput(0);
    queued_.clear();
  } else {
    queued_.erase(queued_.begin(), queued_.begin() + std::ptrdiff_t(stale_));
  }
  stale_ = 0;
}

void TerminalConsole::MaybeFlush() {
  if (!ok_) return;
  // The screen changed (a primitive drew): it goes out once it has waited
  // the interval, so that one update is sent whole rather than in pieces.
  const double now = Seconds();
  if (unsent_since_ < 0) {
    unsent_since_ = now;
  } else if (now - unsent_since_ >= kFlushIntervalMs / 1000.0) {
    Flush();
  }
}

bool TerminalConsole::DrawDue() {
  if (!ok_) return false;
  const double now = Seconds();
  if (unsent_since_ < 0) {
    unsent_since_ = now;
    return false;
  }
  return now - unsent_since_ >= kFlushIntervalMs / 1000.0;
}

bool TerminalConsole::OutputDue() {
  return ok_ && unsent_since_ >= 0 && Seconds() - unsent_since_ >= kFlushIntervalMs / 1000.0;
}

}  // namespace kv::platform
