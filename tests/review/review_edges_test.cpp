// The changes list at its edges: lines that cannot be taken back or gone
// to, the last change taken back, lines scrolled to their end and back,
// the keys at both ends of a short list, and the save question's answers
// after the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/dialogs.h"
#include "platform/cp437.h"
#include "review/changes_screen.h"
#include "review/review.h"
#include "review/review_fixture.h"

namespace kv::test {
namespace {

constexpr int kEchoMail = 10, kMsgs = 13;

int Highlight() {
  return PickAttr(ColorAttr(11, 4), ColorAttr(7, 0));
}

// A conference the work file lacks and differing trailing bytes: Del on
// either says so and changes nothing, Enter leaves the list open.
TEST_F(ReviewTest, AMissingConferenceAndTrailingBytesStay) {
  std::vector<ConferenceRecord> work = Board(3);
  SetField(work[1], kEchoMail, "Y");
  dir_.Write("c/PCB/CNAMES.@@@", FileBytes(Board(4), "xy"));
  WriteWorkFile(work);
  const std::vector<std::string> before = PendingLines();
  ASSERT_EQ(before.size(), 3u);
  seen_.Keys({key::kF9, key::kDown, key::kDel, 'x', key::kEnter, key::kDown, key::kDel, 'x',
              key::kEnter, key::kEsc, key::kEsc, 'Y'});
  RunSeen();
  EXPECT_EQ(Row(1, 1), " 3 changes in 2 conferences");
  EXPECT_EQ(Row(1, 3), "conference 3 \"CONF 3\": only in " + ConferencePath());
  EXPECT_EQ(Row(1, 4), "trailing partial record: differs");
  for (int k : {3, 7}) {
    EXPECT_NE(seen_.seen[size_t(k)].find(review::kLineStays), std::string::npos) << k;
  }
  EXPECT_EQ(seen_.rows[5], seen_.rows[4]) << "Enter on the missing conference stays in the list";
  EXPECT_EQ(seen_.rows[9], seen_.rows[8]) << "and on the trailing bytes";
  EXPECT_EQ(PendingLines(), before);
  EXPECT_EQ(session_.current, 0);
}

// The last change taken back leaves an empty list counting nothing; Enter
// and Del do nothing there and Esc gives the form back.
TEST_F(ReviewTest, TheLastChangeTakenBackLeavesAnEmptyList) {
  std::vector<ConferenceRecord> work = Board(3);
  SetField(work[2], kMsgs, "D:\\MSGS");
  WriteBoth(Board(3), work);
  seen_.Keys({key::kF9, key::kDel, key::kEnter, key::kDel, key::kEsc, key::kEsc, 'Y'});
  RunSeen();
  EXPECT_EQ(Row(2, 1), " 0 changes in 0 conferences");
  for (int r = review::kFirstLineRow; r <= review::kLastLineRow; ++r) {
    EXPECT_EQ(Row(2, r), "") << r;
    EXPECT_NE(seen_.attrs[2][size_t(r - 1)], Highlight()) << r;
  }
  EXPECT_EQ(seen_.rows[4], seen_.rows[2]);
  EXPECT_EQ(seen_.seen[5], seen_.seen[0]) << "the form as it was";
  EXPECT_EQ(session_.current, 0);
  EXPECT_TRUE(PendingLines().empty());
}

// A line longer than the screen (control bytes as escapes, a quote, code
// page 437 letters) scrolls ten columns a key until its last columns show,
// no further, and back to its start.
TEST_F(ReviewTest, ALongLineScrollsToItsEndAndBack) {
  std::vector<ConferenceRecord> conference = Board(2), work = Board(2);
  const std::string name = "\"Q\x01\x1b\x82\x99\xff\x7f";
  std::copy(name.begin(), name.end(), conference[1].bytes.begin());
  std::string path;
  for (int i = 0; i < 32; ++i) path += char(i % 2 == 0 ? 0x02 + i / 2 : 0xB0 + i / 2);
  SetField(work[1], kMsgs, path);
  std::copy(name.begin(), name.end(), work[1].bytes.begin());
  WriteBoth(conference, work);
  const std::vector<std::string> want = PendingLines();
  ASSERT_EQ(want.size(), 1u);
  const std::string text = platform::Utf8ToCp437(want[0]);
  const int steps = (int(text.size()) - 1) / review::kSideStep;  // the last that shows a column
  ASSERT_GT(steps, 8);
  seen_.Key(key::kF9);
  for (int i = 0; i < steps + 2; ++i) seen_.Key(key::kRight);
  for (int i = 0; i < steps + 2; ++i) seen_.Key(key::kLeft);
  seen_.Keys({key::kEsc, key::kEsc, 'Y'});
  RunSeen();
  auto shown = [&](int shift) { return TrimRight(text.substr(size_t(shift), 80)); };
  for (int i = 0; i <= steps + 2; ++i) {
    const int shift = std::min(i, steps) * review::kSideStep;
    EXPECT_EQ(Row(1 + i, 2), shown(shift)) << "after " << i << " Right";
  }
  EXPECT_NE(Row(1 + steps, 2), "");
  EXPECT_EQ(Row(1 + steps + 2 + 2, 2), shown((steps - 2) * review::kSideStep));
  EXPECT_EQ(Row(1 + 2 * (steps + 2), 2), shown(0));
}

// The keys at both ends of a list shorter than a page keep the highlight
// on its lines and the list where it is.
TEST_F(ReviewTest, TheKeysAtBothEndsOfAShortList) {
  std::vector<ConferenceRecord> work = Board(4);
  for (int i = 1; i < 4; ++i) SetField(work[size_t(i)], kEchoMail, "Y");
  WriteBoth(Board(4), work);
  const int keys[] = {key::kUp,   key::kPgUp, key::kHome, key::kPgDn, key::kDown, key::kEnd,
                      key::kPgDn, key::kDown, key::kPgUp, key::kEnd,  key::kHome, key::kUp};
  const int current[] = {0, 0, 0, 0, 2, 2, 2, 2, 2, 0, 2, 0, 0};  // before each key, then after
  seen_.Key(key::kF9);
  for (int k : keys) seen_.Key(k);
  seen_.Keys({key::kEsc, key::kEsc, 'Y'});
  RunSeen();
  const std::vector<std::string> want = PendingLines();
  for (size_t i = 0; i < std::size(current); ++i) {
    for (int line = 0; line < 3; ++line) {
      EXPECT_EQ(Row(int(i) + 1, 2 + line), want[size_t(line)]) << "before key " << i;
      EXPECT_EQ(seen_.attrs[i + 1][size_t(1 + line)] == Highlight(), line == current[i])
          << "before key " << i << ", line " << line;
    }
  }
}

// F9 at the save question, then Esc and N: the question takes N as asked,
// so nothing is saved and no text form is written.
TEST_F(ReviewTest, AfterTheListTheSaveQuestionTakesN) {
  std::vector<ConferenceRecord> work = Board(3);
  SetField(work[2], kEchoMail, "Y");
  WriteBoth(Board(3), work);
  const std::string conference = dir_.Read("c/PCB/CNAMES.@@@");
  seen_.Keys({key::kF9, key::kEsc, key::kF9, key::kEsc, 'N'});
  ColourSet colours;
  SaveChanges("C:\\PCB\\CNAMES.TMP", "C:\\PCB\\CNAMES.@@@", colours);
  EXPECT_EQ(Row(3, 1), " 1 change in 1 conference");
  EXPECT_EQ(seen_.seen[4], seen_.seen[0]);
  EXPECT_EQ(dir_.Read("c/PCB/CNAMES.@@@"), conference);
  EXPECT_FALSE(dir_.Exists("c/PCB/CNAMES"));
}

}  // namespace
}  // namespace kv::test
