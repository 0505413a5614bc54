// The key screen's second page.
#include <gtest/gtest.h>

#include "navigate/navigate_fixture.h"

namespace kv::test {
namespace {

using KeyScreenTest = NavigateTest;

TEST_F(KeyScreenTest, PgDnShowsTheSecondPageAndPgUpTheFirst) {
  WriteBoard();
  vc_.Keys({key::kF2, key::kPgDn});
  RunToTheEnd();
  EXPECT_TRUE(OnScreen("KEDRAVON  More keys")) << vc_.waiting_screen;
  EXPECT_TRUE(OnScreen("F8  Shift-F8"));
  EXPECT_FALSE(OnScreen("KEDRAVON  Keys"));
  EXPECT_EQ(session_.current, 0);  // PgDn on the key screen pages, it does not move

  Again();
  vc_.Keys({key::kF2, key::kPgDn, key::kPgDn, key::kPgUp});
  RunToTheEnd();
  EXPECT_TRUE(OnScreen("KEDRAVON  Keys"));
  EXPECT_FALSE(OnScreen("More keys"));
}

TEST_F(KeyScreenTest, OtherKeysOnTheSecondPageActAsOnTheFirst) {
  WriteBoard();
  vc_.Keys({key::kF2, key::kPgDn, key::kPgUp, key::kPgDn, key::kF6});  // F6 acts in the form
  vc_.Type("5");
  vc_.Key(key::kEnter);
  vc_.Keys({key::kF2, key::kPgDn, key::kEsc});  // Esc only closes
  RunToTheEnd();
  EXPECT_EQ(session_.current, 5);
  EXPECT_TRUE(OnScreen("Maximum Conferences to handle"));
  EXPECT_FALSE(OnScreen("More keys"));
}

// With the screen library gone, the first page is the screen F2 left as
// it was; PgUp on the second page puts that back.
TEST_F(KeyScreenTest, PgUpWithoutTheLibraryShowsWhatTheFirstPageShowed) {
  WriteBoard();
  files_.screen_file = dir_.Path("NONE.BIN");
  vc_.Keys({key::kF2, 'Y', key::kPgDn, key::kPgUp});  // Y: go on without it
  RunToTheEnd();
  EXPECT_FALSE(OnScreen("More keys")) << vc_.waiting_screen;
  EXPECT_TRUE(OnScreen("MAIN BOARD"));
  EXPECT_EQ(session_.current, 0);
}

TEST_F(KeyScreenTest, MonochromeSecondPage) {
  SetMonoMode(true);
  WriteBoard();
  vc_.Keys({key::kF2, key::kPgDn});
  RunToTheEnd();
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const int a = vc_.WaitingAttr(row, col);
      EXPECT_TRUE(a == MapAttribute(uint8_t(a), 3)) << row << "," << col << " " << a;
    }
  }
}

}  // namespace
}  // namespace kv::test
