// A temporary board for the commands: a conference file written from the
// sample (or from given bytes), the built form definition, and the
// command's two output streams collected.
#ifndef KV_TESTS_COMMANDS_COMMAND_FIXTURE_H_
#define KV_TESTS_COMMANDS_COMMAND_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commands.h"
#include "platform/host_fs.h"
#include "sample/sample.h"
#include "support/temp_dir.h"

namespace kv::test {

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ClearDriveMap(); }
  void TearDown() override { platform::ClearDriveMap(); }

  int Run(std::vector<std::string> args) {
    out_.clear();
    err_.clear();
    return commands::RunCommand(args, commands::Output{&out_, &err_}, KV_BUILD_DIR "/KEDRAVON.FRM");
  }
  std::string Conf() const { return dir_.Path("CNAMES.@@@"); }
  void WriteSample(int count, int partial = 0) {
    dir_.Write("CNAMES.@@@", sample::MakeConferenceFile({count, partial}));
  }
  // Record i's bytes of the conference file.
  std::string Record(int i) const {
    return dir_.Read("CNAMES.@@@").substr(2 + size_t(i) * 548, 548);
  }

  TempDir dir_;
  std::string out_, err_;
};

}  // namespace kv::test

#endif  // KV_TESTS_COMMANDS_COMMAND_FIXTURE_H_
