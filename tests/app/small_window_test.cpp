// Whole runs in a window too small for the screen: whatever is typed or
// clicked meanwhile acts on nothing, and once the window is large enough
// the keys act again on the screen as it was.
#include <csignal>
#include <string>
#include <vector>

#include "platform/hang_up.h"
#include "support/app_run_fixture.h"
#include "toolkit/input.h"

namespace kv::test {
namespace {

constexpr int kClick = 0;  // in a list of inputs: a left press on the form

struct SmallCase {
  const char* name;
  std::vector<int> before;  // keys at the full screen first
  int rows, cols;           // the window made too small
  std::vector<int> small;   // typed (or clicked) meanwhile
};

class SmallWindowTest : public AppRunTest, public ::testing::WithParamInterface<SmallCase> {};

TEST_P(SmallWindowTest, InputActsOnNothingUntilTheWindowIsLargeEnough) {
  const SmallCase& c = GetParam();
  const std::string file = Sample(5);
  WriteConferences(file);
  for (int k : c.before) console_.Key(k);
  console_.Resize(c.rows, c.cols);
  for (int k : c.small) {
    if (k == kClick) {
      console_.Click(6, 30);
    } else {
      console_.Key(k);
    }
  }
  console_.Resize(25, 80);
  // Large enough: the keys act again, on the question or the form shown.
  if (!c.before.empty()) console_.Key('N');  // the stop question was up
  console_.Keys({key::kEsc, 'Y', 'N'});      // stop, and no save
  RunResult r = Run();
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(console_.ScriptEmpty()) << console_.ScriptLeft() << " inputs not read";
  ASSERT_EQ(console_.resize_screens().size(), 2u);
  EXPECT_EQ(console_.resize_screens()[0], console_.resize_screens()[1])
      << "the screen changed while the window was too small:\n"
      << console_.Dump();
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), file);
  EXPECT_TRUE(TakeFarewellLines().empty());
}

std::vector<int> Burst() {
  std::vector<int> keys;
  for (char ch : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd")) keys.push_back(ch);
  return keys;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmallWindowTest,
    ::testing::Values(
        // The issue's run: typed blind, this saved "ZZIN BOARD".
        SmallCase{"ZZ_Esc_Y_Y", {}, 20, 70, {'Z', 'Z', key::kEsc, 'Y', 'Y'}},
        SmallCase{"HelpAndKeyScreens", {}, 24, 80, {key::kF1, key::kF2}},
        SmallCase{"ClickAndNextConference", {}, 25, 79, {kClick, key::kPgUp}},
        SmallCase{"AnswersToTheStopQuestion", {key::kEsc}, 20, 70, {'Y', 'Y', key::kEnter}},
        SmallCase{"APasteBurst", {}, 20, 70, Burst()}),
    [](const ::testing::TestParamInfo<SmallCase>& info) { return std::string(info.param.name); });

class SmallWindowHangUpTest : public AppRunTest {
 protected:
  void SetUp() override {
    AppRunTest::SetUp();
    platform::ResetHangUp();
  }
  void TearDown() override {
    platform::ResetHangUp();
    AppRunTest::TearDown();
  }
};

TEST_F(SmallWindowHangUpTest, AHangUpIsStillTakenAndKeepsTheEditMadeBefore) {
  const std::string file = Sample(3);
  WriteConferences(file);
  console_.Type("XQ");
  console_.Resize(20, 70);
  console_.Type("ZZ");
  console_.HangUp(SIGHUP);
  const RunResult r = Run();
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), file);
  const std::string work = dir_.Read("PCB/CNAMES.TMP");
  EXPECT_EQ(work.substr(2, 4), "XQIN") << work.substr(2, 14);
}

}  // namespace
}  // namespace kv::test
