// A test fixture with a fresh virtual console installed and ExitProcess
// turned into a ProgramExit exception for the test's lifetime.
#ifndef KV_TESTS_SUPPORT_CONSOLE_FIXTURE_H_
#define KV_TESTS_SUPPORT_CONSOLE_FIXTURE_H_

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/virtual_console.h"

namespace kv {

class ConsoleTest : public ::testing::Test {
 protected:
  platform::VirtualConsole console_;
  platform::ScopedConsole scoped_{console_};
  platform::ScopedThrowOnExit throw_on_exit_;
};

}  // namespace kv

#endif  // KV_TESTS_SUPPORT_CONSOLE_FIXTURE_H_
