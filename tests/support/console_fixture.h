// A test fixture with a fresh virtual console installed and ExitProcess
// turned into a ProgramExit exception for the test's lifetime.
#ifndef KV_TESTS_SUPPORT_CONSOLE_FIXTURE_H_
#define KV_TESTS_SUPPORT_CONSOLE_FIXTURE_H_

#include <gtest/gtest.h>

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

// A console that would send the screen at every fifth chance it is asked
// about, keeping one stretch of a row (a progress line) as it is each time
// it sends.
class SendingConsole : public platform::VirtualConsole {
 public:
  SendingConsole(int row, int from_col, int to_col) : row_(row), from_(from_col), to_(to_col) {}
  bool OutputDue() override {
    due_ = ++asked_ % 5 == 0;
    return due_;
  }
  void MaybeFlush() override {
    if (due_) sent.push_back(Text(row_, from_, to_));
    due_ = false;
  }
  std::vector<std::string> sent;

 private:
  int row_, from_, to_;
  int asked_ = 0;
  bool due_ = false;
};

}  // namespace kv

#endif  // KV_TESTS_SUPPORT_CONSOLE_FIXTURE_H_
