// The terminal console in a pseudo-terminal: what it sends, how it reads
// keys, and that it gives the terminal back on every way out.
#include "platform/terminal_console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/cp437.h"
#include "platform/hang_up.h"
#include "platform/process.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"

namespace kv::platform {
namespace {

using kv::AdapterType;
using kv::CapsLockOff;
using kv::CapsLockOn;
using kv::GetKey;
using kv::MousePress;
using kv::MousePresses;
using kv::MouseReset;
using kv::PrintAt;
using Clock = std::chrono::steady_clock;

// A child process on a fresh pty running body(report): report is a pipe
// back to the test. The child ends with _exit(0) after body returns.
struct PtyChild {
  pid_t pid = -1;
  int master = -1;
  int report = -1;
  std::string output;  // everything the child sent to the terminal

  PtyChild(std::function<void(int)> body, int rows = 25, int cols = 80) {
    int fds[2];
    if (pipe(fds) != 0) return;
    struct winsize ws {};
    ws.ws_row = uint16_t(rows);
    ws.ws_col = uint16_t(cols);
    pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      close(fds[0]);
      setenv("TERM", "xterm-256color", 1);
      body(fds[1]);
      _exit(0);
    }
    close(fds[1]);
    report = fds[0];
  }
  ~PtyChild() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (report >= 0) close(report);
  }
  // Reads terminal output until `want` appears in it or the time is up.
  bool ReadUntil(const std::string& want, int timeout_ms = 5000) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (output.find(want) == std::string::npos) {
      int left =
          int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0) return false;
      struct pollfd p {
        master, POLLIN, 0
      };
      if (poll(&p, 1, left) <= 0) return false;
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return false;
      output.append(buf, size_t(n));
    }
    return true;
  }
  // A line the child wrote to the report pipe.
  std::string Report(int timeout_ms = 5000) {
    std::string line;
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      ReadUntil("\x01never", 0);  // keep the pty drained
      int left =
          int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0) return line + "<timeout>";
      struct pollfd p[2] = {{report, POLLIN, 0}, {master, POLLIN, 0}};
      if (poll(p, 2, left) <= 0) return line + "<timeout>";
      if (p[1].revents & POLLIN) {
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) output.append(buf, size_t(n));
      }
      if (p[0].revents & (POLLIN | POLLHUP)) {
        char ch;
        if (read(report, &ch, 1) != 1) return line + "<eof>";
        if (ch == '\n') return line;
        line += ch;
      }
    }
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Waits for the child's end, draining its output; gives the wait status.
  int Wait() {
    auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
      int status = 0;
      ReadUntil("\x01never", 10);
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        ReadUntil("\x01never", 50);
        return status;
      }
      usleep(2000);
    }
    return -1;
  }
};

void Say(int fd, const std::string& s) {
  std::string line = s + "\n";
  (void)!write(fd, line.data(), line.size());
}

// Removes escape sequences, leaving the bytes that would be shown.
std::string Shown(const std::string& out) {
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = out[i];
    if (c != 0x1B) {
      text += char(c);
      continue;
    }
    if (i + 1 >= out.size()) break;
    unsigned char k = out[++i];
    if (k == '[') {
      while (i + 1 < out.size() && !(out[i + 1] >= 0x40 && out[i + 1] <= 0x7E)) ++i;
      ++i;
    } else if (k == ']') {
      while (i + 1 < out.size() && out[i + 1] != 0x07 && out[i + 1] != 0x1B) ++i;
      ++i;
    } else if (k == '(' || k == ')') {
      ++i;
    }
  }
  return text;
}

// True when the shown text holds a control byte other than the cursor
// movements a terminal library uses.
bool HasRawControl(const std::string& shown) {
  for (unsigned char c : shown) {
    // Cursor movements and the character-set shifts of a vt100 are the
    // terminal library's own; anything else would be a cell's byte.
    bool library = c == '\r' || c == '\n' || c == '\b' || c == '\t' || c == 0x0E || c == 0x0F;
    if ((c < 0x20 && !library) || c == 0x7F) return true;
  }
  return false;
}

bool TerminalIsCooked(int master) {
  struct termios t;
  if (tcgetattr(master, &t) != 0) return false;
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
}

// Installs the console for the child's body.
struct Installed {
  explicit Installed(Console& c) { SetConsole(&c); }
  ~Installed() { SetConsole(nullptr); }
};

TEST(TerminalConsole, DrawsEveryByteAsAGlyphInPcColoursAndRestoresAtTheEnd) {
  PtyChild child([](int report) {
    {
      TerminalConsole console;
      if (!console.ok()) return Say(report, "not ok");
      Installed in(console);
      for (int b = 0; b < 256; ++b) console.Page(0)[b] = MakeCell(uint8_t(b), 0x1E);
      PrintAt("MARK", 6, 1, 0x07);
      Say(report, "adapter " + std::to_string(AdapterType()));
      Say(report, std::to_string(GetKey()));
    }
    Say(report, "done");
  });
  ASSERT_EQ(child.Report(), "adapter 7");
  ASSERT_TRUE(child.ReadUntil("MARK"));
  std::string shown = Shown(child.output);
  EXPECT_FALSE(HasRawControl(shown));
  for (char32_t glyph : {U'\u263A', U'\u263B', U'\u2665', U'\u2190', U'\u25BC', U'\u2302',
                         U'\u2554', U'\u00C7', U'\u25A0'}) {
    EXPECT_NE(shown.find(Utf8(glyph)), std::string::npos) << uint32_t(glyph);
  }
  // Yellow (PC 14: bright brown) on blue (PC 1): terminal colour 11 on 4.
  EXPECT_NE(child.output.find("93"), std::string::npos);
  EXPECT_NE(child.output.find("44"), std::string::npos);
  child.Send("x");
  EXPECT_EQ(child.Report(), "120");
  EXPECT_EQ(child.Report(), "done");
  int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(child.output.find("\033[?1000l"), std::string::npos);  // mouse off
  EXPECT_NE(child.output.find("\033[?1049l"), std::string::npos);  // main screen
  EXPECT_TRUE(TerminalIsCooked(child.master));
}

TEST(TerminalConsole, ReadsKeysMouseAndCapsLock) {
  PtyChild child([](int report) {
    TerminalConsole console;
    Installed in(console);
    Say(report, MouseReset() ? "mouse" : "nomouse");
    for (int i = 0; i < 5; ++i) {
      if (i == 1) CapsLockOn();
      if (i == 3) CapsLockOff();
      // Polled rather than GetKey: bytes that arrive before the child is
      // back at its read would be typed ahead, and GetKey drops those.
      int key;
      while ((key = PollKey()) == 0) {
      }
      MousePress p = MousePresses(1);
      Say(report, std::to_string(key) + " " + std::to_string(p.count) + " " + std::to_string(p.x) +
                      " " + std::to_string(p.y));
    }
  });
  ASSERT_EQ(child.Report(), "mouse");
  child.Send("y");
  EXPECT_EQ(child.Report(), "121 0 0 0");
  child.Send("y");  // Caps Lock held on: the letter arrives as Y
  EXPECT_EQ(child.Report(), "89 0 0 0");
  child.Send("\033[<0;10;5M\033[<0;10;5mY");
  EXPECT_EQ(child.Report(), "121 1 72 32");
  child.Send("\033[1;5R");
  EXPECT_EQ(child.Report(), "-96 0 72 32");  // the last press stays
  auto start = Clock::now();
  child.Send("\033");
  EXPECT_EQ(child.Report(), "27 0 72 32");
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_LT(ms, 250) << "a lone Esc took " << ms << " ms";  // ~25 ms; slack for loaded hosts
}

TEST(TerminalConsole, GetKeyKeepsWhatWasTypedAfterTheScreenShowed) {
  PtyChild child([](int report) {
    TerminalConsole console;
    Installed in(console);
    PrintAt("ONE", 1, 1, 7);
    console.Flush();
    Say(report, "one");
    usleep(300 * 1000);  // the operator answers what is shown before the read
    Say(report, std::to_string(GetKey()));
    console.Flush();
    PrintAt("TWO", 1, 1, 7);  // within the flush interval: not sent yet
    Say(report, "two");
    usleep(300 * 1000);
    Say(report, std::to_string(GetKey()));
  });
  ASSERT_EQ(child.Report(), "one");
  ASSERT_TRUE(child.ReadUntil("ONE"));
  child.Send("a");
  EXPECT_EQ(child.Report(), "97");
  ASSERT_EQ(child.Report(), "two");
  child.Send("b");  // typed ahead of a screen the operator has not seen
  ASSERT_TRUE(child.ReadUntil("TWO"));
  child.Send("c");
  EXPECT_EQ(child.Report(), "99");
}

TEST(TerminalConsole, ABurstLongerThanTheKeyBufferLosesNoKey) {
  const std::string burst = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";  // 40 keys
  PtyChild child([&burst](int report) {
    TerminalConsole console;
    Installed in(console);
    console.Flush();
    Say(report, "ready");
    usleep(300 * 1000);  // the whole paste is waiting in the terminal
    std::string got;
    while (got.size() < burst.size()) {
      int key = PollKey();
      if (key > 0) got += char(key);
    }
    Say(report, got);
  });
  ASSERT_EQ(child.Report(), "ready");
  child.Send(burst);
  EXPECT_EQ(child.Report(), burst);
}

TEST(TerminalConsole, OutputWaitsForTheProgramToWait) {
  PtyChild child([](int report) {
    TerminalConsole console;
    Installed in(console);
    console.Flush();
    PrintAt("EARLY", 3, 3, 7);  // within the flush interval: held back
    Say(report, "printed");
    usleep(300 * 1000);
    Say(report, "waiting");
    GetKey();
  });
  ASSERT_EQ(child.Report(), "printed");
  EXPECT_FALSE(child.ReadUntil("EARLY", 150));
  ASSERT_EQ(child.Report(), "waiting");
  EXPECT_TRUE(child.ReadUntil("EARLY"));
  child.Send("q");
}

TEST(TerminalConsole, SmallWindowShowsANoticeUntilItFits) {
  PtyChild child(
      [](int report) {
        TerminalConsole console;
        Installed in(console);
        PrintAt("MARK", 1, 1, 7);
        Say(report, "drawn");
        GetKey();
      },
      20, 60);
  ASSERT_EQ(child.Report(), "drawn");
  ASSERT_TRUE(child.ReadUntil("Please make the window"));
  EXPECT_EQ(child.output.find("MARK"), std::string::npos);
  struct winsize ws {};
  ws.ws_row = 30;
  ws.ws_col = 100;
  ioctl(child.master, TIOCSWINSZ, &ws);
  kill(child.pid, SIGWINCH);
  EXPECT_TRUE(child.ReadUntil("MARK"));
  child.Send("q");
}

TEST(TerminalConsole, TheSizeRequestBreaksBetweenWordsInANarrowWindow) {
  using Lines = std::vector<std::string>;
  struct Case {
    int rows, width;
    Lines lines;
  } cases[] = {
      {25, 80, {"Please make the window at least 80 columns by 25 rows"}},
      {25, 53, {"Please make the window at least 80 columns by 25 rows"}},
      {25, 52, {"Please make the window at least 80 columns by 25", "rows"}},
      {43, 30, {"Please make the window at", "least 80 columns by 43 rows"}},
      {25, 12, {"Please make", "the window", "at least 80", "columns by", "25 rows"}},
      {25,
       5,
       {"Pleas", "e", "make", "the", "windo", "w at", "least", "80", "colum", "ns by", "25",
        "rows"}},
      {25, 0, {"P", "l", "e", "a", "s", "e", "m", "a", "k", "e", "t", "h", "e", "w", "i",
               "n", "d", "o", "w", "a", "t", "l", "e", "a", "s", "t", "8", "0", "c", "o",
               "l", "u", "m", "n", "s", "b", "y", "2", "5", "r", "o", "w", "s"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SizeRequestLines(c.rows, c.width), c.lines) << c.rows << " rows, " << c.width;
  }
}

// A terminal without background colour erase (screen's entry) clears with
// spaces from where the terminal library believes the cursor is; the
// cursor stands elsewhere (the screen is sent past the library), so the
// notice clears from the terminal's home, whatever the library believes.
TEST(TerminalConsole, TheSizeRequestClearsTheWholeWindowFromItsHome) {
  PtyChild child([](int report) {
    setenv("TERM", "screen", 1);
    TerminalConsole console;
    Installed in(console);
    PrintAt("MARK", 1, 1, 0x1F);
    TheConsole().SetCursor(2, 41);
    console.Flush();
    Say(report, "drawn");
    GetKey();
  });
  ASSERT_EQ(child.Report(), "drawn");
  ASSERT_TRUE(child.ReadUntil("MARK"));
  child.output.clear();
  struct winsize ws {};
  ws.ws_row = 20;
  ws.ws_col = 70;
  ioctl(child.master, TIOCSWINSZ, &ws);
  kill(child.pid, SIGWINCH);
  ASSERT_TRUE(child.ReadUntil("Please make the window at least 80 columns by 25 rows"));
  // screen's clear, in its own colours, before the notice.
  const size_t clear = child.output.find("\033[m\017\033[H\033[J");
  EXPECT_LT(clear, child.output.find("Please")) << child.output;
  child.Send("q");
}

TEST(TerminalConsole, InputWhileTheWindowIsTooSmallIsThrownAway) {
  PtyChild child(
      [](int report) {
        TerminalConsole console;
        Installed in(console);
        MouseReset();
        PrintAt("MARK", 1, 1, 7);
        Say(report, "drawn");
        const int key = GetKey();
        Say(report, std::to_string(key) + " " + std::to_string(MousePresses(1).count));
      },
      20, 70);
  ASSERT_EQ(child.Report(), "drawn");
  ASSERT_TRUE(child.ReadUntil("Please make the window"));
  // Typed blind: letters, a prefix (Ctrl-X: Alt), a click, and a lone Esc
  // still waiting for its interval when the window grows, in the same
  // read as the resize or before it.
  child.Send("ZZ\x18\033[<0;10;5M\033[<0;10;5m\033");
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ioctl(child.master, TIOCSWINSZ, &ws);
  kill(child.pid, SIGWINCH);
  ASSERT_TRUE(child.ReadUntil("MARK"));
  // After a pause (sooner, it would be the rest of the blind burst).
  usleep((TerminalConsole::kBlindBurstMs + 100) * 1000);
  child.Send("\033OR");  // F3, armed by no prefix
  EXPECT_EQ(child.Report(), "-61 0");
}

// A paste (here a held key) begun while the window is too small goes on
// without a pause after it is made large enough: the rest of it is typed
// blind too; the first key after a pause is taken.
TEST(TerminalConsole, TheRestOfABurstTypedBlindIsThrownAwayOnceTheWindowFits) {
  PtyChild child(
      [](int report) {
        TerminalConsole console;
        Installed in(console);
        PrintAt("MARK", 1, 1, 7);
        Say(report, "drawn");
        Say(report, std::to_string(GetKey()));
      },
      20, 70);
  ASSERT_EQ(child.Report(), "drawn");
  ASSERT_TRUE(child.ReadUntil("Please make the window"));
  auto burst = [&child](int ms) {
    for (int i = 0; i < ms / 5; ++i) {
      child.Send("Z");
      child.ReadUntil("\x01never", 5);
    }
  };
  burst(50);
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ioctl(child.master, TIOCSWINSZ, &ws);
  kill(child.pid, SIGWINCH);
  for (int i = 0; child.output.find("MARK") == std::string::npos; ++i) {
    ASSERT_LT(i, 2000) << "the screen never came back";
    child.Send("Z");
    child.ReadUntil("\x01never", 5);
  }
  burst(60);  // the burst goes on after the screen came back
  usleep((TerminalConsole::kBlindBurstMs + 200) * 1000);
  child.Send("q");
  EXPECT_EQ(child.Report(), "113");
}

// The keypad is put in transmit mode (xterm-256color's smkx) when the
// terminal is taken and again after each resize, after whatever the
// terminal library sends of its own; rmkx gives it back at the end.
TEST(TerminalConsole, TheKeypadTransmitsWhileTheTerminalIsTaken) {
  const std::string smkx = "\033[?1h\033=", rmkx = "\033[?1l\033>";
  PtyChild child([](int report) {
    {
      TerminalConsole console;
      Installed in(console);
      PrintAt("MARK", 1, 1, 7);
      Say(report, "drawn");
      while (GetKey() != 'q') PrintAt("AGAIN", 1, 1, 7);
      Say(report, "end");
    }
    Say(report, "given back");
  });
  ASSERT_EQ(child.Report(), "drawn");
  ASSERT_TRUE(child.ReadUntil("MARK"));
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = child.output.find(what); at != std::string::npos;
         at = child.output.find(what, at + 1)) {
      ++n;
    }
    return n;
  };
  ASSERT_EQ(count(smkx), 1u);
  // Sent after anything of the library's that turned it off.
  EXPECT_TRUE(child.output.rfind(rmkx) == std::string::npos ||
              child.output.rfind(rmkx) < child.output.find(smkx));
  EXPECT_LT(child.output.find(smkx), child.output.find("MARK"));
  struct winsize ws {};
  ws.ws_row = 30;
  ws.ws_col = 100;
  ioctl(child.master, TIOCSWINSZ, &ws);
  kill(child.pid, SIGWINCH);
  child.Send("x");
  ASSERT_TRUE(child.ReadUntil("AGAIN"));
  EXPECT_EQ(count(smkx), 2u);
  child.Send("q");
  ASSERT_EQ(child.Report(), "end");
  ASSERT_EQ(child.Report(), "given back");
  child.Wait();
  ASSERT_NE(child.output.rfind(rmkx), std::string::npos);
  EXPECT_GT(child.output.rfind(rmkx), child.output.rfind(smkx));
}

// A child that draws MARK, says "drawn" and reads keys until q.
void DrawMarkUntilQ(int report) {
  TerminalConsole console;
  Installed in(console);
  PrintAt("MARK", 1, 1, 7);
  Say(report, "drawn");
  while (kv::WaitKey() != 'q') {
  }
}

// A stop from outside gives the shell a terminal without the mouse
// reporting (the console's own, which the terminal library does not know
// of); the continue turns it on again.
TEST(TerminalConsole, AStopFromOutsideTurnsTheMouseOffUntilTheContinue) {
  const std::string on = "\033[?1000h", off = "\033[?1000l", main_screen = "\033[?1049l";
  PtyChild child(DrawMarkUntilQ);
  ASSERT_EQ(child.Report(), "drawn");
  ASSERT_TRUE(child.ReadUntil("MARK"));
  child.output.clear();
  kill(child.pid, SIGTSTP);
  ASSERT_TRUE(child.ReadUntil(main_screen));  // the terminal given back for the stop
  EXPECT_NE(child.output.find(off), std::string::npos);
  EXPECT_LT(child.output.find(off), child.output.find(main_screen));
  // The child is a session leader, so its stop is not carried out and the
  // handler returns at once, turning the mouse on again. The continue is
  // sent after that: one sent while the handler still runs can be thrown
  // away by the kernel with the stop the library raises.
  ASSERT_TRUE(child.ReadUntil(on));
  EXPECT_GT(child.output.rfind(on), child.output.find(main_screen));
  kill(child.pid, SIGCONT);
  ASSERT_TRUE(child.ReadUntil("MARK"));
  child.Send("q");
  EXPECT_EQ(child.Wait(), 0);
}

// A stop from outside and the continue after it (the terminal given back
// and taken again): the keypad transmits again and the whole screen is
// sent again.
TEST(TerminalConsole, AfterAStopAndContinueTheKeypadTransmitsAndTheScreenIsSentAgain) {
  const std::string smkx = "\033[?1h\033=";
  const std::vector<int> ways[] = {{SIGCONT}, {SIGTSTP, SIGCONT}};
  for (const std::vector<int>& signals : ways) {
    SCOPED_TRACE(signals.size());
    PtyChild child(DrawMarkUntilQ);
    ASSERT_EQ(child.Report(), "drawn");
    ASSERT_TRUE(child.ReadUntil("MARK"));
    child.output.clear();
    // A session leader's stop is not carried out (its group has no shell
    // to give the terminal to); the continue comes either way, once the
    // stop handler has returned (it turns the mouse on again last): one
    // sent while it runs can be thrown away with the stop it raises.
    for (int sig : signals) {
      kill(child.pid, sig);
      if (sig == SIGTSTP) {
        ASSERT_TRUE(child.ReadUntil("\033[?1000h"));
      }
    }
    ASSERT_TRUE(child.ReadUntil("MARK"));
    EXPECT_NE(child.output.find(smkx), std::string::npos);
    const size_t rmkx = child.output.rfind("\033[?1l\033>");
    if (rmkx != std::string::npos) {
      EXPECT_GT(child.output.rfind(smkx), rmkx);
    }
    child.Send("q");
    EXPECT_EQ(child.Wait(), 0);
  }
}

// Esc and Tab sent together are Shift-Tab where the entry's kcbt says so
// (the Linux console's), Esc and Tab elsewhere; CSI P is Del but on the
// Linux console (its Pause).
TEST(TerminalConsole, TheEntrysShiftTabIsShiftTab) {
  const struct {
    const char* term;
    const char* keys;
  } terms[] = {{"linux", "-15 113"}, {"xterm-256color", "27 9 -83 113"}};
  for (const auto& t : terms) {
    SCOPED_TRACE(t.term);
    PtyChild child([&](int report) {
      setenv("TERM", t.term, 1);
      TerminalConsole console;
      Installed in(console);
      PrintAt("MARK", 1, 1, 7);
      Say(report, "drawn");
      std::string keys;
      for (int key = 0; key != 'q';) {
        key = kv::WaitKey();
        keys += (keys.empty() ? "" : " ") + std::to_string(key);
      }
      Say(report, keys);
    });
    ASSERT_EQ(child.Report(), "drawn");
    ASSERT_TRUE(child.ReadUntil("MARK"));
    child.Send("\033\t\033[Pq");  // and CSI P: st's Del, the Linux console's Pause
    EXPECT_EQ(child.Report(), t.keys);
  }
}

// A console waiting for input sleeps until something comes: a hang-up
// request wakes it at once. The request comes from another thread, so no
// signal interrupts the wait: only the request's wake-up pipe can end it.
TEST(TerminalConsole, AWaitingConsoleWakesAtOnceForAHangUpRequest) {
  PtyChild child([](int report) {
    TerminalConsole console;
    Installed in(console);
    PrintAt("READY", 1, 1, 7);
    console.Flush();
    std::atomic<int64_t> requested{0};
    std::thread requester([&] {
      usleep(300 * 1000);  // the console is asleep in its wait by now
      requested = Clock::now().time_since_epoch().count();
      RequestHangUpFromSignal(SIGTERM);
    });
    // The poll that wakes takes the request: its handler tells the test.
    SetHangUpHandler([&] {
      const auto woke = Clock::now();
      requester.join();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          woke - Clock::time_point(Clock::duration(requested.load())))
                          .count();
      Say(report, ms < 250 ? "woken" : "late: " + std::to_string(ms) + " ms");
      _exit(0);
    });
    for (;;) PollKey();
  });
  EXPECT_EQ(child.Report(), "woken");
}

TEST(TerminalConsole, AdapterFollowsTheTerminalsColours) {
  struct Term {
    const char* term;
    const char* adapter;
    const char* bright;  // how a bright foreground is sent
    bool bright_bold = true;
  };
  const Term terms[] = {{"xterm-256color", "adapter 7", "\033[1m\033[97m"},
                        {"xterm-256color", "adapter 7", "\033[97m", false},  // the mono colours
                        {"xterm", "adapter 7", "\033[1mBRIGHT"},
                        {"xterm", "adapter 7", "\033[1mBRIGHT", false},
                        {"vt100", "adapter 6", "1m"}};
  for (const Term& t : terms) {
    SCOPED_TRACE(std::string(t.term) + (t.bright_bold ? "" : " mono"));
    PtyChild child([&](int report) {
      setenv("TERM", t.term, 1);
      TerminalConsole console;
      console.set_bright_bold(t.bright_bold);
      Installed in(console);
      PrintAt("BRIGHT", 2, 2, 0x0F);
      PrintAt("BLUE", 3, 2, 0x17);
      Say(report, "adapter " + std::to_string(AdapterType()));
      GetKey();
    });
    EXPECT_EQ(child.Report(), t.adapter);
    EXPECT_TRUE(child.ReadUntil("BLUE"));
    EXPECT_NE(child.output.find(t.bright), std::string::npos);
    if (!t.bright_bold && std::string(t.term) == "xterm-256color") {
      EXPECT_EQ(child.output.find("\033[1m"), std::string::npos);
    }
    if (std::string(t.adapter) == "adapter 7") {
      EXPECT_NE(child.output.find("44m"), std::string::npos);  // PC blue is ANSI 4
    }
    EXPECT_FALSE(HasRawControl(Shown(child.output)));
    child.Send("q");
  }
}

// A terminal the console cannot draw on is refused, with the reason.
TEST(TerminalConsole, ATerminalThatCannotPlaceTheCursorIsRefused) {
  const struct {
    const char* term;  // nullptr: unset
    const char* said;
  } terms[] = {{"dumb", "refused: TERM 'dumb' cannot place the cursor"},
               {"unknown-xyz", "refused: TERM 'unknown-xyz' has no terminfo entry here"},
               {nullptr, "refused: TERM is not set"}};
  for (const auto& t : terms) {
    SCOPED_TRACE(t.term ? t.term : "unset");
    PtyChild child([&](int report) {
      if (t.term) {
        setenv("TERM", t.term, 1);
      } else {
        unsetenv("TERM");
      }
      TerminalConsole console;
      Say(report, console.ok() ? "ok" : "refused: " + console.refusal());
    });
    EXPECT_EQ(child.Report(), t.said);
    child.Wait();
    EXPECT_TRUE(TerminalIsCooked(child.master));
  }
}

// How the child leaves: through ExitProcess, a hang-up signal taken at the
// key wait (the process then ends with status 1, a handler's work done), or
// a signal whose default action ends the process (it still does so).
struct WayOut {
  const char* name;
  int signal;  // 0: ExitProcess(4)
  bool hang_up;
};

TEST(TerminalConsole, RestoresTheTerminalOnEveryWayOut) {
  const WayOut ways[] = {
      {"ExitProcess", 0, false},   {"SIGINT", SIGINT, true},    {"SIGTERM", SIGTERM, true},
      {"SIGHUP", SIGHUP, true},    {"SIGQUIT", SIGQUIT, true},  {"SIGSEGV", SIGSEGV, false},
      {"SIGABRT", SIGABRT, false}, {"SIGUSR1", SIGUSR1, false}, {"SIGUSR2", SIGUSR2, false},
      {"SIGALRM", SIGALRM, false}, {"SIGXFSZ", SIGXFSZ, false}};
  for (const WayOut& way : ways) {
    SCOPED_TRACE(way.name);
    PtyChild child([&](int report) {
      struct rlimit no_core {
        0, 0
      };
      setrlimit(RLIMIT_CORE, &no_core);
      TerminalConsole console;
      Installed in(console);
      SetHangUpHandler([report] { Say(report, "handler"); });
      PrintAt("MARK", 1, 1, 7);
      console.Flush();
      Say(report, "ready");
      char go;
      (void)!read(STDIN_FILENO, &go, 1);  // the test has seen the raw mode
      if (way.signal == 0) ExitProcess(4);
      if (way.signal == SIGSEGV || way.signal == SIGABRT) raise(way.signal);
      for (;;) GetKey();
    });
    ASSERT_EQ(child.Report(), "ready");
    ASSERT_TRUE(child.ReadUntil("MARK"));
    EXPECT_FALSE(TerminalIsCooked(child.master));
    child.Send("g");
    if (way.signal != 0 && way.signal != SIGSEGV && way.signal != SIGABRT) {
      kill(child.pid, way.signal);
    }
    if (way.hang_up) {
      EXPECT_EQ(child.Report(), "handler");
    }
    int status = child.Wait();
    if (way.signal == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status;
    } else if (way.hang_up) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == way.signal) << status;
    }
    EXPECT_NE(child.output.find("\033[?1049l"), std::string::npos);
    EXPECT_TRUE(TerminalIsCooked(child.master));
    // The keypad left transmit mode too (xterm-256color's rmkx after its smkx).
    const size_t smkx = child.output.rfind("\033[?1h\033="),
                 rmkx = child.output.rfind("\033[?1l\033>");
    ASSERT_NE(smkx, std::string::npos);
    ASSERT_NE(rmkx, std::string::npos);
    EXPECT_GT(rmkx, smkx);
  }
}

TEST(TerminalConsole, APipeSignalLeavesTheSessionRunning) {
  PtyChild child([](int report) {
    TerminalConsole console;
    Installed in(console);
    PrintAt("MARK", 1, 1, 7);
    console.Flush();
    Say(report, "ready");
    const int k = GetKey();
    Say(report, "key " + std::to_string(k));
  });
  ASSERT_EQ(child.Report(), "ready");
  kill(child.pid, SIGPIPE);
  child.Send("x");
  EXPECT_EQ(child.Report(), "key 120");
  int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(TerminalConsole, AClosedTerminalEndsTheSessionThroughTheHangUpPath) {
  PtyChild child([](int report) {
    TerminalConsole console;
    Installed in(console);
    SetHangUpHandler([report] { Say(report, "handler " + HangUpLine()); });
    // The SIGHUP of the closing is the signal's road; without it the read
    // error (EIO) alone must end the session.
    signal(SIGHUP, SIG_IGN);
    Say(report, "ready");
    for (;;) GetKey();
  });
  ASSERT_EQ(child.Report(), "ready");
  close(child.master);
  child.master = -1;
  const std::string said = child.Report();
  EXPECT_EQ(said.rfind("handler kedravon: the terminal was lost", 0), 0u) << said;
  int status = 0;
  waitpid(child.pid, &status, 0);
  child.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

TEST(TerminalConsole, ASecondHangUpSignalEndsAProgramThatReadsNoKey) {
  PtyChild child([](int report) {
    TerminalConsole console;
    Installed in(console);
    // SIGTERM is let in only inside sigsuspend, so that one sent before the
    // wait began is not missed.
    sigset_t term, others;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &others);
    Say(report, "ready");
    for (bool said = false;;) {
      sigsuspend(&others);
      if (HangUpPending() && !said) {
        Say(report, "noted");
        said = true;
      }
    }
  });
  ASSERT_EQ(child.Report(), "ready");
  kill(child.pid, SIGTERM);
  ASSERT_EQ(child.Report(), "noted");
  kill(child.pid, SIGTERM);
  int status = child.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(TerminalIsCooked(child.master));
}

// A closing terminal sends SIGHUP more than once, the second often before
// the program has reached its key wait: that one changes nothing, and the
// hang-up is taken there as usual.
TEST(TerminalConsole, ASecondSighupBeforeTheFirstIsTakenChangesNothing) {
  PtyChild child([](int report) {
    TerminalConsole console;
    Installed in(console);
    SetHangUpHandler([report] {
      Say(report, "handler");
      ExitProcess(1);
    });
    sigset_t hup, others;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    sigprocmask(SIG_BLOCK, &hup, &others);
    Say(report, "ready");
    for (int seen = 0; seen < 2;) {
      sigsuspend(&others);
      if (HangUpPending()) Say(report, "noted " + std::to_string(++seen));
    }
    sigprocmask(SIG_SETMASK, &others, nullptr);
    GetKey();
  });
  ASSERT_EQ(child.Report(), "ready");
  kill(child.pid, SIGHUP);
  ASSERT_EQ(child.Report(), "noted 1");
  kill(child.pid, SIGHUP);
  ASSERT_EQ(child.Report(), "noted 2");
  EXPECT_EQ(child.Report(), "handler");
  int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_TRUE(TerminalIsCooked(child.master));
}

// The hang-up path once begun runs to its end: further hang-up signals
// (a closing terminal sends SIGHUP twice) change nothing.
TEST(TerminalConsole, HangUpSignalsWhileTheFirstIsTakenChangeNothing) {
  PtyChild child([](int report) {
    TerminalConsole console;
    Installed in(console);
    SetHangUpHandler([report] {
      Say(report, "handler");
      char go;
      (void)!read(STDIN_FILENO, &go, 1);  // the further signals come meanwhile
      Say(report, "to its end");
      ExitProcess(1);
    });
    Say(report, "ready");
    for (;;) GetKey();
  });
  ASSERT_EQ(child.Report(), "ready");
  kill(child.pid, SIGHUP);
  ASSERT_EQ(child.Report(), "handler");
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) kill(child.pid, sig);
  child.Send("g");
  EXPECT_EQ(child.Report(), "to its end");
  int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_TRUE(TerminalIsCooked(child.master));
}

TEST(TerminalConsole, AFatalSignalRemovesTheHalfWrittenFile) {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/kv-half-XXXXXX";
  char* path = templ.data();
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  PtyChild child([&](int report) {
    TerminalConsole console;
    Installed in(console);
    SetFileRemovedOnSignal(path);
    Say(report, "ready");
    for (;;) pause();
  });
  ASSERT_EQ(child.Report(), "ready");
  kill(child.pid, SIGUSR1);
  int status = child.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1) << status;
  EXPECT_NE(access(path, F_OK), 0) << path << " is still there";
  unlink(path);
}

}  // namespace
}  // namespace kv::platform
