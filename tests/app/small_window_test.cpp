// Whole runs in a window too small for the screen: whatever is typed or
// clicked meanwhile acts on nothing, and once the window is large enough
// the keys act again on the screen as it was.
#include <csignal>
#include <string>
#include <vector>

#include "navigate/navigate.h"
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
  // Once large enough: what closes the screen shown (then stop, and no
  // save, from the form), or the answer that ends the run.
  std::vector<int> after = {};
  bool after_ends = false;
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
  for (int k : c.after) console_.Key(k);
  if (!c.after_ends) console_.Keys({key::kEsc, 'Y', 'N'});  // stop, and no save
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
        SmallCase{"AnswersToTheStopQuestion", {key::kEsc}, 20, 70, {'Y', 'Y', key::kEnter}, {'N'}},
        SmallCase{"APasteBurst", {}, 20, 70, Burst()},
        // Every other screen that waits for an answer, made too small while
        // it is up; its answers typed blind; once large, closed as usual.
        SmallCase{"AtTheKeyScreen", {key::kF2}, 24, 80, {'Y', key::kEsc, 'Y'}, {key::kEnter}},
        SmallCase{"AtTheHelpBox", {key::kF1}, 24, 80, {key::kEsc, 'Y', 'Y'}, {key::kTab}},
        SmallCase{"AtTheAllQuestion",
                  {key::kTab, key::kF3},
                  20,
                  70,
                  {'Y', 'N', key::kEnter},
                  {key::kEsc}},
        SmallCase{"AtTheTagMenu",
                  {key::kTab, key::kF3, 'N'},
                  20,
                  70,
                  {' ', ' ', key::kF10, key::kEnter},
                  {key::kEsc}},
        SmallCase{"AtTheGoToLine", {key::kF6}, 20, 70, {'3', key::kEnter}, {key::kEsc}},
        SmallCase{"AtTheFindLine", {key::kF7}, 20, 70, {'M', key::kEnter}, {key::kEsc}},
        SmallCase{"AtTheReviewList", {key::kF9}, 20, 70, {key::kEnter, 'Y'}, {key::kEsc}},
        SmallCase{
            "AtTheSaveQuestion", {key::kEsc, 'Y'}, 20, 70, {'Y', key::kF9, 'Y'}, {'N'}, true}),
    [](const ::testing::TestParamInfo<SmallCase>& info) { return std::string(info.param.name); });

class SmallWindowHangUpTest : public AppRunTest {};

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
