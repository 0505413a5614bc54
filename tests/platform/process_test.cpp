/*
 * Checks that ExitProcess throws ProgramExit while a ScopedThrowOnExit lives and otherwise ends
 * the process, and that registered cleanups run once, at a plain std::exit too.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace kv::platform {
namespace {

int g_cleanups = 0;
void CountCleanup() {
  ++g_cleanups;
}

TEST(Process, ExitThrowsInTestsAndRunsCleanupsOnce) {
  g_cleanups = 0;
  AddExitCleanup(CountCleanup);
  AddExitCleanup(CountCleanup);  // registered once
  ScopedThrowOnExit throw_on_exit;
  try {
    ExitProcess(3);
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status, 3);
  }
  EXPECT_EQ(g_cleanups, 1);
  // The first exit used up the registration, so the count stays 1.
  EXPECT_THROW(ExitProcess(0), ProgramExit);
  EXPECT_EQ(g_cleanups, 1);
  AddExitCleanup(CountCleanup);
  RemoveExitCleanup(CountCleanup);
  EXPECT_THROW(ExitProcess(1), ProgramExit);
  EXPECT_EQ(g_cleanups, 1);
}

TEST(Process, ScopedThrowOnExitNests) {
  ScopedThrowOnExit outer;
  { ScopedThrowOnExit inner; }
  // The inner scope's end must leave the outer one's throwing in force.
  EXPECT_THROW(ExitProcess(2), ProgramExit);
}

TEST(ProcessDeathTest, ExitProcessEndsTheProcessWithoutAHandler) {
  EXPECT_EXIT(ExitProcess(7), ::testing::ExitedWithCode(7), "");
}

void SayBye() {
  std::fputs("bye\n", stderr);
}

TEST(ProcessDeathTest, CleanupsRunAtNormalExit) {
  // The statement runs in a child process, so SayBye is never registered in the test runner
  // itself.
  EXPECT_EXIT(
      {
        AddExitCleanup(SayBye);
        std::exit(5);
      },
      ::testing::ExitedWithCode(5), "bye");
}

}  // namespace
}  // namespace kv::platform
