/*
 * Checks the list of differences between a conference file and its work file against what the diff
 * command prints for the same bytes. A case starts from two equal sets of records, alters one
 * side, writes both to a temporary directory and opens the list on the two paths. The expected
 * lines come from reading the files back through DiffLines, so the list and the command are
 * compared on identical input. The later tests cover lookup out of order, recounting after a
 * record is rewritten in place, files that fail to open, and a very long list.
 */
#include "review/changes_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "review/review_fixture.h"
#include "support/temp_dir.h"
#include "toolkit/files.h"

namespace kv::test {
namespace {

using review::ChangesList;

constexpr int kEchoMail = 10, kPublic = 3, kSecurity = 4, kMsgs = 13, kName = 2;

// The two files of a case: the conference file's conferences and tail, the
// work file's.
struct Files {
  // Both sides start equal, so a case states only its difference. Board(4) holds conferences 0 to
  // 3: a record pushed on becomes number 4, and pop_back removes number 3.
  std::vector<ConferenceRecord> a = Board(4), b = Board(4);
  std::string tail_a, tail_b;
};

struct ListCase {
  const char* name;
  std::function<void(Files&)> make;
  const char* summary;
  // Only a name right after "only in " is replaced by its path, so "CONF 1" stays as it is. The
  // empty text of "None" is never compared.
  const char* first_line;  // with CONF and WORK for the two names
};

const ListCase kCases[] = {
    {"None", [](Files&) {}, "0 changes in 0 conferences", ""},
    {"OneChange", [](Files& f) { SetField(f.b[1], kEchoMail, "Y"); }, "1 change in 1 conference",
     "conference 1 \"CONF 1\": echo_mail: N -> Y"},
    {"Many",
     [](Files& f) {
       SetField(f.b[1], kName, "RENAMED");
       SetField(f.b[1], kSecurity, "300");
       SetField(f.b[3], kMsgs, "D:\\MSGS");
     },
     "3 changes in 2 conferences",
     "conference 1 \"CONF 1\": conference_name: \"CONF 1\" -> \"RENAMED\""},
    {"MainBoardForced", [](Files& f) { SetField(f.a[0], kPublic, "N"); },
     "1 change in 1 conference", "conference 0 \"MAIN BOARD\": public_conference: N -> Y"},
    {"Added",
     [](Files& f) {
       f.b.push_back(MakeConference("NEW 4"));
       f.b.push_back(MakeConference("NEW 5"));
     },
     "2 changes in 2 conferences", "conference 4 \"NEW 4\": only in WORK"},
    {"Missing", [](Files& f) { f.b.pop_back(); }, "1 change in 1 conference",
     "conference 3 \"CONF 3\": only in CONF"},
    {"TrailingBytes", [](Files& f) { f.tail_b = "xy"; }, "1 change in 0 conferences",
     "trailing partial record: differs"},
    {"ValuesAsCodePage437",
     [](Files& f) { SetField(f.b[2], kName, "CAF\x82 \x01"); },  // é and a control byte
     "1 change in 1 conference",
     "conference 2 \"CONF 2\": conference_name: \"CONF 2\" -> \"CAF\x82 \\u0001\""},
};

// The TEST_F cases share this fixture but have no parameter, so they must not call GetParam.
class ChangesListTest : public ::testing::TestWithParam<ListCase> {
 protected:
  std::string Conf() const { return dir_.Path("CONF"); }
  std::string Work() const { return dir_.Path("WORK"); }
  void Write(const Files& f) {
    dir_.Write("CONF", FileBytes(f.a, f.tail_a));
    dir_.Write("WORK", FileBytes(f.b, f.tail_b));
  }
  std::vector<std::string> Lines(ChangesList& list) {
    std::vector<std::string> out;
    for (int64_t k = 0; k < list.size(); ++k) {
      const review::Change* c = list.Line(k);
      // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
      // value. A null line is left out, so the caller's comparison fails too instead of the test
      // crashing.
      EXPECT_NE(c, nullptr) << k;
      if (c != nullptr) out.push_back(commands::ChangeLine(*c));
    }
    return out;
  }
  TempDir dir_;
};

// The list gives the diff command's own lines (conference file first), in
// its order, and the screen shows them in code page 437.
TEST_P(ChangesListTest, GivesTheDiffCommandsLines) {
  const ListCase& c = GetParam();
  Files f;
  c.make(f);
  Write(f);
  ChangesList list;
  ASSERT_TRUE(list.Open(Conf(), Work())) << ErrorNumber();
  EXPECT_EQ(list.Summary(), c.summary);
  EXPECT_EQ(Lines(list), DiffLines(dir_.Read("CONF"), dir_.Read("WORK"), Conf(), Work()));
  if (list.size() == 0) return;
  std::string want = c.first_line;
  for (auto [name, path] : {std::pair{"CONF", Conf()}, std::pair{"WORK", Work()}}) {
    // "only in " is 8 characters and both names are 4. In the "Added" case the match is at 22, so
    // the 4 characters from 30 on, WORK, become the path.
    if (const size_t at = want.find(std::string("only in ") + name); at != std::string::npos)
      want.replace(at + 8, 4, path);
  }
  EXPECT_EQ(ChangesList::ScreenText(*list.Line(0)), want);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangesListTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lines asked for out of order, across conferences, are each the right one.
TEST_F(ChangesListTest, LinesComeInAnyOrder) {
  Files f;
  f.a = f.b = Board(300);
  // Conferences 1, 8, ... 295 change, 43 in all; the 22 odd ones change twice, which gives 65
  // lines.
  for (int i = 1; i < 300; i += 7) {
    SetField(f.b[size_t(i)], kEchoMail, "Y");
    if (i % 2 == 1) SetField(f.b[size_t(i)], kMsgs, "C:\\M" + std::to_string(i));
  }
  Write(f);
  ChangesList list;
  ASSERT_TRUE(list.Open(Conf(), Work()));
  const std::vector<std::string> want =
      DiffLines(dir_.Read("CONF"), dir_.Read("WORK"), Conf(), Work());
  ASSERT_EQ(list.size(), int64_t(want.size()));
  // Goes from the last line to the first, then takes 37 before 36, the two lines of conference
  // 169, and then 5, the single line of conference 22.
  for (int64_t k : {int64_t(want.size()) - 1, int64_t(0), int64_t(37), int64_t(36), int64_t(5)}) {
    EXPECT_EQ(commands::ChangeLine(*list.Line(k)), want[size_t(k)]) << k;
  }
  EXPECT_EQ(list.Line(list.size()), nullptr);
  EXPECT_EQ(list.Line(-1), nullptr);
}

// A conference written anew is counted again: its lines go, change in
// number, or come.
TEST_F(ChangesListTest, ARecountFollowsTheWorkFile) {
  Files f;
  SetField(f.b[1], kEchoMail, "Y");
  SetField(f.b[3], kEchoMail, "Y");
  Write(f);
  ChangesList list;
  ASSERT_TRUE(list.Open(Conf(), Work()));
  EXPECT_EQ(list.Summary(), "2 changes in 2 conferences");
  auto rewrite = [&](int i, const ConferenceRecord& r) {
    std::string bytes = dir_.Read("WORK");
    // Records follow the two length bytes that FileBytes puts first, so record i starts at 2 + i *
    // kRecordSize. The file keeps its size and the list stays open, which is why a Recount of that
    // conference follows each rewrite.
    std::copy(r.bytes.begin(), r.bytes.end(), bytes.begin() + 2 + i * kRecordSize);
    dir_.Write("WORK", bytes);
  };
  rewrite(1, f.a[1]);
  ASSERT_TRUE(list.Recount(1));
  EXPECT_EQ(list.Summary(), "1 change in 1 conference");
  SetField(f.b[2], kSecurity, "20");
  SetField(f.b[2], kName, "TWO");
  rewrite(2, f.b[2]);
  ASSERT_TRUE(list.Recount(2));
  EXPECT_EQ(list.Summary(), "3 changes in 2 conferences");
  EXPECT_EQ(commands::ChangeLine(*list.Line(2)), "conference 3 \"CONF 3\": echo_mail: N -> Y");
  EXPECT_EQ(Lines(list), DiffLines(dir_.Read("CONF"), dir_.Read("WORK"), Conf(), Work()));
}

// A file that cannot be read or is no conference file opens nothing.
TEST_F(ChangesListTest, AFileThatCannotBeReadIsAnError) {
  Files f;
  Write(f);
  ChangesList list;
  EXPECT_FALSE(list.Open(dir_.Path("GONE"), Work()));
  EXPECT_EQ(ErrorNumber(), 53);
  std::string bytes = dir_.Read("WORK");
  // Overwrites the record length at the start of the file, low byte first: 549 is stored as 37,
  // then 2.
  bytes[0] = char(549 & 0xFF);
  bytes[1] = char(549 >> 8);
  dir_.Write("WORK", bytes);
  EXPECT_FALSE(list.Open(Conf(), Work()));
  EXPECT_EQ(ErrorNumber(), 82);
  dir_.Write("WORK", "x");
  EXPECT_FALSE(list.Open(Conf(), Work()));
  EXPECT_NE(ErrorNumber(), 0);
}

// No limit on the length: 65,535 conferences with all 30 fields changed.
TEST_F(ChangesListTest, SixtyFiveThousandConferencesOfThirtyChangesEach) {
  constexpr int kCount = 65535;
  // With no records FileBytes gives just the length bytes; resize then fills every record with one
  // repeated byte, different in each file, so all fields differ.
  std::string a = FileBytes({}), b = FileBytes({});
  a.resize(2 + size_t(kCount) * kRecordSize, ' ');
  b.resize(a.size(), '\x01');
  dir_.Write("CONF", a);
  dir_.Write("WORK", b);
  ChangesList list;
  ASSERT_TRUE(list.Open(Conf(), Work()));
  // 65535 * 30 = 1966050.
  EXPECT_EQ(list.Summary(), "1966050 changes in 65535 conferences");
  EXPECT_EQ(
      commands::ChangeLine(*list.Line(list.size() - 1)),
      "conference 65534 \"\": download_paths_list: \"\" -> \"\\u0001" +
          [] {
            std::string s;
            // Adds 32 escapes to the one in the literal above, 33 in all.
            for (int i = 1; i < 33; ++i) s += "\\u0001";
            return s;
          }() +
          "\"");
}

}  // namespace
}  // namespace kv::test
