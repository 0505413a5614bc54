// Commands that run out of memory: an error of the command, and no work
// file left behind to pass for a session's unsaved changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "history/history.h"
#include "support/alloc/failing_new.h"

namespace kv::test {
namespace {

class CommandMemoryTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    history::SetBackups(history::kDefaultBackups);
    WriteSample(4);
    original_ = dir_.Read("CNAMES.@@@");
    version_ = original_;
    version_[2 + 548] = 'Q';
  }
  std::string original_, version_;
};

// Memory that runs out at any point of history or restore is an error
// (status 2), never "nothing to do" (1); a restore it stops leaves the
// conference file whole: the original or the version.
TEST_F(CommandMemoryTest, RunningOutIsAnErrorAndLeavesNoWorkFile) {
  dir_.Write("CNAMES.B01", version_);
  const std::string conf = Conf();
  const std::vector<std::vector<std::string>> runs = {
      {"history", "--json", conf}, {"restore", "--dry-run", "1", conf}, {"restore", "1", conf}};
  for (const auto& args : runs) {
    for (long nth = 1;; ++nth) {
      dir_.Write("CNAMES.@@@", original_);
      out_.clear();
      err_.clear();
      FailAllocation(nth);
      const int status =
          commands::RunCommand(args, commands::Output{&out_, &err_}, KV_BUILD_DIR "/KEDRAVON.FRM");
      const bool failed = err_.find("7 - Out of Memory") != std::string::npos;
      FailAllocation(0);
      if (!failed) {
        EXPECT_EQ(status, 0) << args[0] << " " << nth << ": " << err_;
        break;
      }
      EXPECT_EQ(status, 2) << args[0] << " " << nth << ": " << err_;
      const std::string now = dir_.Read("CNAMES.@@@");
      EXPECT_TRUE(now == original_ || now == version_) << nth;
      EXPECT_FALSE(dir_.Exists("CNAMES.TMP")) << nth << err_;
      ASSERT_LT(nth, 5000);
    }
  }
}

}  // namespace
}  // namespace kv::test
