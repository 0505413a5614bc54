// A test fixture with a fresh virtual console installed and ExitProcess
// turned into a ProgramExit exception for the test's lifetime.
#ifndef KV_TESTS_SUPPORT_CONSOLE_FIXTURE_H_
#define KV_TESTS_SUPPORT_CONSOLE_FIXTURE_H_

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/virtual_console.h"

namespace kv {

class ConsoleTest : public ::testing::Test {
 protected:
  platform::VirtualConsole console_;
  platform::ScopedConsole scoped_{console_};
  platform::ScopedThrowOnExit throw_on_exit_;
};

// A console that sends the screen as the terminal does, its clock one tick
// a question (OutputDue or DrawDue): a drawing starts the wait when
// nothing waits, and the screen goes out at a drawing once it has waited
// five ticks. Each time it sends it keeps one stretch of a row (a progress
// line) as it is.
class SendingConsole : public platform::VirtualConsole {
 public:
  SendingConsole(int row, int from_col, int to_col) : row_(row), from_(from_col), to_(to_col) {}
  bool OutputDue() override {
    ++now_;
    return since_ >= 0 && now_ - since_ >= kWait;
  }
  bool DrawDue() override {
    ++now_;
    if (since_ < 0) {
      since_ = now_;
      return false;
    }
    return now_ - since_ >= kWait;
  }
  void MaybeFlush() override {
    if (since_ < 0) {
      since_ = now_;
    } else if (now_ - since_ >= kWait) {
      sent.push_back(Text(row_, from_, to_));
      since_ = -1;
    }
  }
  std::vector<std::string> sent;

 private:
  static constexpr int kWait = 5;
  int row_, from_, to_;
  int now_ = 0, since_ = -1;
};

// Checks the lines a SendingConsole sent during a pass over `count`
// conferences: each is line(i) of a conference i after the one before,
// and the screen went out at least every `most` conferences.
void ExpectSentInOrder(const std::vector<std::string>& sent, int count, int most,
                       const std::function<std::string(int)>& line);

}  // namespace kv

#endif  // KV_TESTS_SUPPORT_CONSOLE_FIXTURE_H_
