// Driving a real program in a real terminal: a tmux server on a private
// socket, keys sent with send-keys and the screen read with capture-pane.
#ifndef KV_TESTS_SUPPORT_TMUX_H_
#define KV_TESTS_SUPPORT_TMUX_H_

#include <initializer_list>
#include <string>

namespace kv::test {

// Runs a shell command and gives its standard output; the exit status as
// pclose reports it in *status.
std::string Shell(const std::string& command, int* status = nullptr);
// The text as one single-quoted shell word.
std::string Quote(const std::string& s);
bool HaveTmux();
// The shell command that runs program in a colour terminal on the board in
// board_dir: CNAMES.@@@ in its c/PCB, drive C: mapped to its c; then it
// prints "EXITED <status>" and waits a minute so the pane can be read.
std::string BoardCommand(const std::string& program, const std::string& board_dir);

class Tmux {
 public:
  // A server of its own (its socket in a new folder under $TMPDIR) with one
  // session <name>.
  explicit Tmux(const std::string& name);
  // Stop().
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // The server's socket (for a client started elsewhere: tmux -S socket).
  const std::string& socket() const { return socket_; }
  // Any tmux command on this server; gives its output.
  std::string Cmd(const std::string& args);
  // Starts the session running command (through sh) in a cols x rows window.
  void Start(const std::string& command, int cols = 80, int rows = 25);
  // send-keys to the session: tmux key names or text.
  void Keys(const std::string& keys);
  std::string Pane();
  // Polls until the pane shows every one of wants, or timeout_ms passed;
  // true when it did. The last pane read is in *pane.
  bool Shows(std::initializer_list<std::string> wants, int timeout_ms = 15000,
             std::string* pane = nullptr);
  // Shows, with a test failure naming the texts and the pane on time-out;
  // gives the pane.
  std::string WaitFor(std::initializer_list<std::string> wants, int timeout_ms = 15000);
  std::string WaitFor(const std::string& want, int timeout_ms = 15000) {
    return WaitFor({want}, timeout_ms);
  }
  // Ends the server and waits until every process its panes started has
  // ended (a program taking its hang-up still writes beside its files), so
  // that the folder they work in can go. Later calls do nothing.
  void Stop();

 private:
  std::string dir_;
  std::string socket_;
  std::string session_;
  bool stopped_ = false;
};

}  // namespace kv::test

#endif  // KV_TESTS_SUPPORT_TMUX_H_
