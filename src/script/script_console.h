// The console of a headless run: the virtual console (in-memory screen,
// virtual clock, so waits cost no real time) fed from a parsed key script.
// Each key is handed over only when the program reads one; the checks and
// snapshots between two keys run at that moment, on the screen the program
// then shows. When the script runs out while the program waits for a key,
// or a check fails, the run ends as a hang-up does.
#ifndef KV_SCRIPT_SCRIPT_CONSOLE_H_
#define KV_SCRIPT_SCRIPT_CONSOLE_H_

#include <cstdio>
#include <string>
#include <vector>

#include "platform/virtual_console.h"
#include "script/key_script.h"

namespace kv::script {

class ScriptConsole : public platform::VirtualConsole {
 public:
  // name: the script as messages name it; dump: where @screen goes; err:
  // where a failed check writes the screen.
  ScriptConsole(std::string name, std::vector<ScriptStep> steps, std::FILE* dump, std::FILE* err);

  // The screen rows (code-page-437 bytes) of the page shown.
  std::vector<std::string> ScreenRows() const;

  // Keys and presses not handed over, checks and snapshots not made, and
  // the line of the first of them.
  struct Leftover {
    int inputs = 0;
    int checks = 0;
    int line = 0;
  };
  Leftover Left() const;
  // The line a run that ends now reports on standard error when steps are
  // left over (empty when none are).
  std::string LeftoverLine() const;

  // Empty polls in a row, once the script is used up, after which the
  // program counts as waiting for a key.
  static constexpr int kIdlePollLimit = 1000;

 protected:
  void CollectInput(int timeout_ms) override;
  void CollectTypeAhead() override {}
  void WaitInput() override;

 private:
  // Runs the snapshots and checks up to the next key or press; true when
  // one is there.
  bool RunDirectives();
  [[noreturn]] void ScriptEnded();
  [[noreturn]] void CheckFailed(const ScriptStep& step);

  std::string name_;
  std::vector<ScriptStep> steps_;
  size_t next_ = 0;
  std::FILE* dump_;
  std::FILE* err_;
  int idle_polls_ = 0;
};

}  // namespace kv::script

#endif  // KV_SCRIPT_SCRIPT_CONSOLE_H_
