// A hang-up while an input window waits ends the run as it does in the form.
#include "platform/hang_up.h"

#include <gtest/gtest.h>

#include <csignal>

#include "navigate/navigate.h"
#include "support/app_run_fixture.h"

namespace kv::test {
namespace {

class NavigateRunTest : public AppRunTest {};

TEST_F(NavigateRunTest, AHangUpInTheGoToWindowKeepsTheEdit) {
  const std::string file = Sample(3);
  WriteConferences(file);
  console_.Type("XQZ");
  console_.Key(key::kF6);
  console_.Type("2");
  console_.HangUp(SIGHUP);
  const RunResult r = Run();
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), file);
  const std::string work = dir_.Read("PCB/CNAMES.TMP");
  EXPECT_NE(work.substr(2, 14).find("XQZ"), std::string::npos) << work.substr(2, 14);
  EXPECT_EQ(work.substr(2 + 548), file.substr(2 + 548));
}

}  // namespace
}  // namespace kv::test
