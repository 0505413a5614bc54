// Go to, find, range tagging and tagging by name in the tag menu.
#include <gtest/gtest.h>

#include <set>

#include "navigate/navigate_fixture.h"

namespace kv::test {
namespace {

// The helpers script keys for the tag menu and read the outcome from two sides: the tags from the
// session's list, the highlight from the screen.
class TagKeysTest : public NavigateTest {
 protected:
  // Conference 1 in the form, the security field set to 77, F3 and N: the
  // menu opens on the ten conferences.
  void OpenMenu() {
    WriteBoard();
    vc_.Key(key::kPgUp);
    TabTo(kSecurityField);
    vc_.Type("77");
    vc_.Keys({key::kF3, 'N'});
  }
  std::set<int> Tagged() const {
    std::set<int> tagged;
    for (int32_t i = 0; i < session_.work.list.size(); ++i) {
      if (session_.work.list.Tagged(i)) tagged.insert(i);
    }
    return tagged;
  }
  // The highlighted entry's number, as the menu shows it.
  int Highlighted() const {
    // The menu has two columns of entries, starting at screen columns 6 and 43. The highlight is
    // known by its colour alone, and the number stands five columns into the entry. The result is
    // -1 if no entry has that colour.
    for (int row = 2; row <= 21; ++row) {
      for (int col : {6, 43}) {
        if (vc_.AttrAt(row, col) == ColorAttr(11, 4)) {
          return std::stoi(vc_.Text(row, col + 5, col + 9));
        }
      }
    }
    return -1;
  }
  // The second text is for the window that opens after the first is accepted. If the first is
  // refused or empty, the second text and its Enter go to whatever is waiting then.
  void Range(int key_code, std::string_view from, std::string_view to) {
    Ask(key_code, from);
    vc_.Type(to);
    vc_.Key(key::kEnter);
  }
};

struct RangeCase {
  const char* name;
  std::string from, to;
  std::set<int> tagged;
};

void PrintTo(const RangeCase& c, std::ostream* os) {
  *os << c.name;
}

class TagRangeTest : public TagKeysTest, public ::testing::WithParamInterface<RangeCase> {};

// The session keeps the count apart from the tags themselves, so both are compared.
TEST_P(TagRangeTest, TagsTheRangeAndCountsIt) {
  const RangeCase& c = GetParam();
  OpenMenu();
  Range(key::kF8, c.from, c.to);
  RunToTheEnd();
  EXPECT_EQ(Tagged(), c.tagged);
  EXPECT_EQ(session_.tag_count, int32_t(c.tagged.size()));
}

// For "a name" the second text is empty and leaves a lone Enter. It must not get through to the
// menu, where it would tag the highlighted entry.
INSTANTIATE_TEST_SUITE_P(
    Ranges, TagRangeTest,
    ::testing::Values(RangeCase{"the first", "0", "0", {0}}, RangeCase{"the last", "9", "9", {9}},
                      RangeCase{"all", "0", "9", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                      RangeCase{"swapped", "5", "3", {3, 4, 5}},
                      RangeCase{"zeros", "002", "03", {2, 3}},
                      RangeCase{"out of range", "3", "10", {}},  // Enter closes the message
                      RangeCase{"a name", "ECHO", "", {}}));

TEST_F(TagKeysTest, OutOfRangeIsSaidAndEmptyIsEsc) {
  OpenMenu();
  Range(key::kF8, "3", "10");
  RunToTheEnd();
  EXPECT_TRUE(OnScreen("There is no conference 10 (0 to 9)")) << vc_.waiting_screen;
  EXPECT_TRUE(OnScreen("Tag range"));

  Again();
  OpenMenu();
  Range(key::kF8, "", "");  // the second Enter toggles the highlighted entry
  RunToTheEnd();
  // The menu opens with the highlight on entry 0, although conference 1 is in the form, so the
  // toggle tags 0.
  EXPECT_EQ(Tagged(), (std::set<int>{0}));
  EXPECT_FALSE(OnScreen("To conference:"));
}

// Ten tags less 7 to 9 leave seven, and less 0 and 1 leave five. Repeating the last range must not
// lower the count again, which would give 3.
TEST_F(TagKeysTest, UntagRangeAtBothEndsKeepsTheCount) {
  OpenMenu();
  Range(key::kF8, "0", "9");
  Range(key::kShiftF8, "9", "7");
  Range(key::kShiftF8, "0", "1");
  Range(key::kShiftF8, "0", "1");  // untagged already: no change
  RunToTheEnd();
  EXPECT_EQ(Tagged(), (std::set<int>{2, 3, 4, 5, 6}));
  EXPECT_EQ(session_.tag_count, 5);
}

TEST_F(TagKeysTest, UpdateAfterARangeReachesExactlyThoseAndTheCurrent) {
  OpenMenu();
  Range(key::kF8, "4", "6");
  vc_.Key(key::kF10);
  EndSession();
  // The script leaves the session by Esc and Y, so Run returns, and the records can be read back
  // from the file.
  ASSERT_TRUE(Run());
  for (int i = 0; i < 10; ++i) {
    const bool updated = i == 1 || (i >= 4 && i <= 6);
    const char* kept = i == 0 ? "0" : i == 8 ? "255" : "10";  // the main board keeps 0
    EXPECT_EQ(FieldValue(Record(i), kSecurityField), updated ? "77" : kept) << "conference " << i;
  }
}

TEST_F(TagKeysTest, GoToMovesTheHighlight) {
  OpenMenu();
  Ask(key::kF6, "7");
  RunToTheEnd();
  EXPECT_EQ(Highlighted(), 7);

  Again();
  OpenMenu();
  Ask(key::kF6, "fido");
  // Enter toggles the highlighted entry, so a tag on 3 shows that the highlight really went to
  // FIDO NET.
  vc_.Key(key::kEnter);  // toggles the entry found
  RunToTheEnd();
  EXPECT_EQ(Tagged(), (std::set<int>{3}));
  EXPECT_EQ(session_.tag_count, 1);

  Again();
  OpenMenu();
  Ask(key::kF6, "12");
  RunToTheEnd();
  EXPECT_TRUE(OnScreen("There is no conference 12 (0 to 9)"));
}

TEST_F(TagKeysTest, FindNextAndPreviousNameGoingRound) {
  OpenMenu();
  Ask(key::kF7, "echo");              // 4
  vc_.Keys({key::kF7, key::kEnter});  // the last text: 5
  RunToTheEnd();
  EXPECT_EQ(Highlighted(), 5);
  EXPECT_FALSE(OnScreen("Search wrapped"));

  Again();
  OpenMenu();
  Ask(key::kShiftF7, "echo");  // from 0 back: 9, round the start
  RunToTheEnd();
  EXPECT_EQ(Highlighted(), 9);
  EXPECT_TRUE(OnScreen("Search wrapped")) << vc_.waiting_screen;
  // The notice must leave the menu's line of key help readable.
  EXPECT_TRUE(OnScreen("ENTER Toggles"));

  Again();
  OpenMenu();
  Ask(key::kF7, "nothing");
  RunToTheEnd();
  EXPECT_TRUE(OnScreen("No conference has nothing in Conference Name"));
}

// A name search by F6 or F7 leaves its text behind, and plus and minus apply it to all names that
// match without asking again.
TEST_F(TagKeysTest, PlusAndMinusUseTheLastNameSearch) {
  OpenMenu();
  Ask(key::kF6, "echo");
  vc_.Key('+');  // 4 to 9
  RunToTheEnd();
  EXPECT_EQ(Tagged(), (std::set<int>{4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(session_.tag_count, 6);

  Again();
  OpenMenu();
  // Six entries are tagged here. Minus matches 4 to 9 but finds only 4 and 5 tagged, so the count
  // falls by two to 4 and not by six.
  Range(key::kF8, "0", "5");
  Ask(key::kF7, "echo");
  vc_.Key('-');  // 4 and 5 go
  RunToTheEnd();
  EXPECT_EQ(Tagged(), (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(session_.tag_count, 4);
}

TEST_F(TagKeysTest, NameSearchOfTheFormCountsAndPlusAsksWithoutOne) {
  // F6 by name in the form is the last name search.
  WriteBoard();
  Ask(key::kF6, "sysops");
  TabTo(kSecurityField);
  vc_.Keys({key::kF3, 'N', '+'});
  RunToTheEnd();
  EXPECT_EQ(Tagged(), (std::set<int>{1}));

  // A fresh session has no last search. Otherwise plus would tag SYSOPS again instead of opening
  // the window.
  Again();
  OpenMenu();
  vc_.Key('+');
  RunToTheEnd();
  EXPECT_TRUE(OnScreen("Find in Conference Name:"));

  Again();
  OpenMenu();
  // The text given to the window that plus opens is used for tagging straight away, with no second
  // plus.
  Ask('+', "caf\x82");
  RunToTheEnd();
  EXPECT_EQ(Tagged(), (std::set<int>{2}));
  EXPECT_EQ(session_.tag_count, 1);
}

TEST_F(TagKeysTest, TheClearQuestionAndEscWorkAsBefore) {
  OpenMenu();
  Range(key::kF8, "2", "3");
  vc_.Key(key::kEsc);
  // Esc has closed the menu but kept both tags, so after the N a further question about clearing
  // them appears. The script ends there, with the question unanswered and the count still 2.
  vc_.Keys({key::kF3, 'N'});
  RunToTheEnd();
  EXPECT_TRUE(OnScreen("Do you want to CLEAR ALL Previous TAGS?"));
  EXPECT_EQ(session_.tag_count, 2);
}

}  // namespace
}  // namespace kv::test
