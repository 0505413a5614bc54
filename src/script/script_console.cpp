/*
 * Feeds the parsed steps to the program through the console's input hooks, with next_ as the one
 * cursor over steps_. CollectInput and WaitInput both call RunDirectives first, which moves the
 * cursor past checks and snapshots and stops at an input; CollectInput then hands that over and
 * advances. A used-up script and a failed check end the process with codes 3 and 4. Left counts
 * from the same cursor without moving it.
 */
#include "script/script_console.h"

#include <algorithm>
#include <utility>

#include "platform/hang_up.h"
#include "platform/process.h"

namespace kv::script {

// The class never closes dump or err, so both must stay open while the console is in use.
ScriptConsole::ScriptConsole(std::string name, std::vector<ScriptStep> steps, std::FILE* dump,
                             std::FILE* err)
    : VirtualConsole(7, true),
      name_(std::move(name)),
      steps_(std::move(steps)),
      dump_(dump),
      err_(err) {}

std::vector<std::string> ScriptConsole::ScreenRows() const {
  std::vector<std::string> rows;
  for (int r = 1; r <= this->rows(); ++r) rows.push_back(RowText(r, active_page()));
  return rows;
}

ScriptConsole::Leftover ScriptConsole::Left() const {
  Leftover left;
  for (size_t i = next_; i < steps_.size(); ++i) {
    const ScriptStep& s = steps_[i];
    if (left.line == 0) left.line = s.line;
    if (s.kind == ScriptStep::kKey || s.kind == ScriptStep::kClick) {
      ++left.inputs;
    } else {
      ++left.checks;
    }
  }
  return left;
}

std::string ScriptConsole::LeftoverLine() const {
  const Leftover left = Left();
  if (left.inputs == 0 && left.checks == 0) return {};
  std::string line = "kedravon: " + name_ + ":" + std::to_string(left.line) + ": ";
  if (left.inputs > 0) line += std::to_string(left.inputs) + (left.inputs == 1 ? " key" : " keys");
  if (left.inputs > 0 && left.checks > 0) line += " and ";
  if (left.checks > 0) {
    line += std::to_string(left.checks) +
            (left.checks == 1 ? " check or snapshot" : " checks or snapshots");
  }
  line += " left over when the program ended, not used";
  return line;
}

bool ScriptConsole::RunDirectives() {
  while (next_ < steps_.size()) {
    const ScriptStep& s = steps_[next_];
    if (s.kind == ScriptStep::kKey || s.kind == ScriptStep::kClick) return true;
    // Advanced before the step runs, because CheckFailed does not return; Left then no longer
    // counts the failed check.
    ++next_;
    if (s.kind == ScriptStep::kScreen) {
      const std::string text = ScreenDumpText(ScreenRows());
      std::fwrite(text.data(), 1, text.size(), dump_);
      std::fflush(dump_);
    } else if (ScreenShows(ScreenRows(), s.text) != (s.kind == ScriptStep::kExpect)) {
      // Reached when an expected text is missing (false != true) or an unwanted one is present
      // (true != false).
      CheckFailed(s);
    }
  }
  return false;
}

void ScriptConsole::CollectInput(int timeout_ms) {
  // A signal (cron's SIGTERM) ends the run before the next key is handed
  // over, as a hang-up ends a session at the keyboard.
  platform::TakeHangUp();
  if (!RunDirectives()) {
    // At least 1 ms, so that polls with a timeout of 0 still move the virtual clock.
    Sleep(std::max(timeout_ms, 1) / 1000.0);
    // A program that keeps polling with the script used up waits for a key
    // that will never come.
    if (++idle_polls_ > kIdlePollLimit) ScriptEnded();
    return;
  }
  idle_polls_ = 0;
  const ScriptStep& s = steps_[next_];
  if (s.kind == ScriptStep::kKey) {
    // A full buffer keeps the key for the next read.
    if (!PushPressedKey(s.key)) return;
  } else {
    RecordMousePress(platform::MouseEvent{1, s.row, s.col});
  }
  ++next_;
  Sleep(0.001);
}

void ScriptConsole::WaitInput() {
  // No idle polls are allowed here, unlike in CollectInput: a blocking read with no input left
  // ends the run at once.
  if (!RunDirectives()) ScriptEnded();
  CollectInput(0);
}

void ScriptConsole::ScriptEnded() {
  // Names the last step used; a script without steps has none, and next_ - 1 would wrap around.
  const int line = next_ > 0 ? steps_[next_ - 1].line : 1;
  platform::RequestHangUp(3, "kedravon: " + name_ + ":" + std::to_string(line) +
                                 ": the key script ended while the program waited for a key");
  platform::TakeHangUp();
  // TakeHangUp ends the process; a test's exit handler throws from there.
  platform::ExitProcess(3);
}

void ScriptConsole::CheckFailed(const ScriptStep& step) {
  const std::string screen = ScreenDumpText(ScreenRows());
  std::fwrite(screen.data(), 1, screen.size(), err_);
  std::fflush(err_);
  const char* what = step.kind == ScriptStep::kExpect ? "expected" : "did not expect";
  platform::RequestHangUp(4, "kedravon: " + name_ + ":" + std::to_string(step.line) + ": " + what +
                                 " \"" + step.source + "\" on the screen");
  platform::TakeHangUp();
  platform::ExitProcess(4);
}

}  // namespace kv::script
