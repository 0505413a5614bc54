/*
 * Plays whole editing sessions from a script and checks what they leave behind. A test writes a
 * work file of conferences, queues keys on console_, ends the script with EndSession() and calls
 * Run(). The keys must be queued before the run, since a session that asks for more throws
 * ScriptExhausted; some tests use this to look at a screen that is still waiting. The outcome is
 * read from session_, from the records in the work file and from the screen cells. Tests that
 * inject a fault or expect the start to fail take the steps of loading, starting and running
 * themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/editor_fixture.h"
#include "toolkit/files.h"
#include "toolkit/screen.h"

namespace kv::test {
namespace {

using SessionTest = EditorTest;

// The text starts with a blank, and the status line test finds the same five characters on row 25
// from column 13.
TEST(VersionTextTest, BuiltFromTheStoredDigits) {
  EXPECT_EQ(VersionText(), " 1.20");
}

struct MoveCase {
  const char* name;
  int count;
  std::vector<int> keys;
  int32_t current;
  int64_t writes;  // the moves plus the write at the end
};

// googletest finds this function through the argument's namespace and prints a failing case with
// it, as a sentence with key names instead of raw bytes.
void PrintTo(const MoveCase& c, std::ostream* os) {
  *os << c.count << (c.count == 1 ? " conference," : " conferences,");
  for (int k : c.keys) *os << ' ' << KeyName(k);
  *os << ": on " << c.current << " after " << c.writes << " writes";
}

class NavigationTest : public EditorTest, public ::testing::WithParamInterface<MoveCase> {};

// A refused key must not write, so the count of writes tells a refusal from a move that came back
// to the same place. With one conference four keys are refused and the single write is the one at
// the end.
TEST_P(NavigationTest, MovesOnlyWhenItsConditionHolds) {
  const MoveCase& c = GetParam();
  WriteConferences(c.count);
  for (int k : c.keys) console_.Key(k);
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(session_.current, c.current);
  EXPECT_EQ(session_.records_written, c.writes);
}

// In the second case three conferences give 0 -> 1 -> 2, the third PgUp is refused on the last one
// and PgDn goes back to 1: three moves and the write at the end make 4.
INSTANTIATE_TEST_SUITE_P(
    Keys, NavigationTest,
    ::testing::Values(
        MoveCase{"OneConferenceNothingMoves",
                 1,
                 {key::kPgUp, key::kPgDn, key::kCtrlPgUp, key::kCtrlPgDn},
                 0,
                 1},
        MoveCase{"PgUpForwardPgDnBack", 3, {key::kPgUp, key::kPgUp, key::kPgUp, key::kPgDn}, 1, 4},
        // 41 conferences: 0 -> 20 -> 19; Ctrl-PgDn from 19 refused, from 20 to 0.
        MoveCase{"CtrlPgDnFrom19Refused", 41, {key::kCtrlPgUp, key::kPgDn, key::kCtrlPgDn}, 19, 3},
        MoveCase{"CtrlPgDnFrom20ToZero", 41, {key::kCtrlPgUp, key::kCtrlPgDn}, 0, 3},
        // From 19 twenty more follow (20..40): 19 -> 39; from 20 only 20 follow.
        MoveCase{"CtrlPgUpFrom19", 41, {key::kCtrlPgUp, key::kPgDn, key::kCtrlPgUp}, 39, 4},
        MoveCase{"CtrlPgUpFrom20Refused", 41, {key::kCtrlPgUp, key::kCtrlPgUp}, 20, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The cursor starts on field 2, the name, and the last field is 31. This test and the next one
// close that ring from both sides.
TEST_F(SessionTest, TabOnTheLastFieldWrapsToTheName) {
  WriteConferences(1);
  TabTo(31);
  console_.Key(key::kTab);
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(session_.state.field_no, 2);
}

TEST_F(SessionTest, ShiftTabOnTheNameWrapsToTheLastField) {
  WriteConferences(1);
  console_.Key(key::kShiftTab);
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(session_.state.field_no, 31);
}

// The backslash is dropped for the check and not for the record: the path passes without a report,
// the cursor goes on to field 19, and the stored text still ends in a backslash.
TEST_F(SessionTest, PathCheckDropsOneTrailingBackslash) {
  WriteConferences(1);
  TabTo(18);
  TypeField("C:\\PCB\\UPLOAD\\", 28);
  console_.Key(key::kTab);
  EndSession();
  ASSERT_TRUE(Run());
  // Tune 7 stands for a report here: it is not played for a path that passes and is played once
  // for the invalid path in the next test.
  EXPECT_EQ(TunesPlayed(7), 0) << console_.Dump();
  EXPECT_EQ(session_.state.field_no, 19);
  EXPECT_EQ(FieldValue(Record(0), 18), "C:\\PCB\\UPLOAD\\");
}

TEST_F(SessionTest, InvalidPathReportedAndCursorReturns) {
  WriteConferences(1);
  TabTo(18);
  TypeField("C:\\A B", 28);
  console_.Key(key::kTab);
  console_.Key('Y');  // the answer to the report is not used
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(TunesPlayed(7), 1);
  EXPECT_EQ(session_.state.field_no, 18);
  EXPECT_EQ(FieldValue(Record(0), 18), "C:\\A B");  // the text stays as typed
}

TEST_F(SessionTest, NumberFieldNeverChecked) {
  WriteConferences(2);
  console_.Key(key::kPgUp);  // the main board's field 11 is forced to 0
  TabTo(11);
  console_.Type("123");
  console_.Key(key::kTab);
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(TunesPlayed(7), 0);
  EXPECT_EQ(FieldValue(Record(1), 11), "123");
}

// PgUp is not swallowed by the help screen: it moves from conference 0 to 1, which costs one
// write, and the end of the session adds the second.
TEST_F(SessionTest, KeyOnTheHelpScreenActsAsInTheForm) {
  WriteConferences(3);
  console_.Keys({key::kF2, key::kPgUp});
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(session_.current, 1);
  EXPECT_EQ(session_.records_written, 2);
}

// Esc is used up by the help screen. If it also reached the form it would open the stop question,
// and the keys of EndSession() would then answer that instead.
TEST_F(SessionTest, EscClosesTheHelpScreenAndWritesNothing) {
  WriteConferences(3);
  console_.Keys({key::kF2, key::kEsc});
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(session_.current, 0);
  EXPECT_EQ(session_.records_written, 1);
  EXPECT_EQ(console_.Text(1, 1, 15), "KEDRAVON SCREEN");  // the form is back
}

// F2 needs the screen file, which does not exist under this name, and N declines the question that
// follows. That ends the session by itself, so no EndSession() is queued, Run() gives false and
// the typed ZZ never reaches the record.
TEST_F(SessionTest, MissingLibraryAtHelpDeclinedEndsWithoutWriteBack) {
  WriteConferences(2);
  files_.screen_file = dir_.Path("NONE.BIN");
  console_.Type("ZZ");
  console_.Keys({key::kF2, 'N'});
  EXPECT_FALSE(Run());
  EXPECT_EQ(session_.records_written, 0);
  EXPECT_EQ(FieldValue(Record(0), 2), "MAIN BOARD");
}

// The first N closes the question and the form goes on, or the second Esc could not open it again.
// The lower-case y is no answer, so the question still waits and takes the last N. The one write
// belongs to EndSession().
TEST_F(SessionTest, StopQuestionAnsweredNWritesNothing) {
  WriteConferences(2);
  console_.Keys({key::kEsc, 'N', key::kEsc, 'y', 'N'});  // Shift-y arrives as y: ignored
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(session_.records_written, 1);
  EXPECT_EQ(session_.current, 0);
  EXPECT_EQ(session_.state.field_no, 2);
}

TEST_F(SessionTest, StopQuestionWindow) {
  WriteConferences(1);
  console_.Key(key::kEsc);
  // The script stops at the question, and the exception leaves the window on the screen, where its
  // text and colours can be read.
  EXPECT_THROW(Run(), platform::ScriptExhausted);  // waiting for the answer
  EXPECT_EQ(console_.Text(13, 27, 54), "Do you want to STOP editing?");
  EXPECT_EQ(console_.Text(15, 31, 49), "(Y)es    or    (N)o");
  EXPECT_EQ(console_.AttrAt(13, 27), ColorAttr(15, 3));
}

TEST_F(SessionTest, HelpScreenShownOverTheForm) {
  WriteConferences(1);
  console_.Key(key::kF2);
  EXPECT_THROW(Run(), platform::ScriptExhausted);  // waiting on the help screen
  EXPECT_EQ(console_.Text(1, 1, 13), "VORNEX SCREEN");
}

// Typing replaces from the first character on, so MAIN BOARD becomes ZZIN BOARD. In the list entry
// the conference number before the name must stay as it was, and the name starts at the 16th
// character.
TEST_F(SessionTest, NameEditChangesOnlyTheListNameColumns) {
  WriteConferences(3);
  console_.Type("ZZ");
  console_.Key(key::kPgUp);
  EndSession();
  ASSERT_TRUE(Run());
  const std::string expected = "         0     ZZIN BOARD       ";
  EXPECT_EQ(session_.work.list.Entry(0), expected);
  EXPECT_EQ(FieldValue(Record(0), 2), "ZZIN BOARD");
}

// PgUp leaves conference 0 and PgDn leaves conference 1, so record 1 is written back although
// nothing was typed in it. The path in field 13 has to survive that, while byte 14 comes back in a
// decided form.
TEST_F(SessionTest, MoveWritesTheWholeRecordAndReadsTheNext) {
  std::vector<ConferenceRecord> records = {MakeConference("MAIN BOARD"),
                                           MakeConference("SYSOPS", "C:\\PCB\\SYSOPS\\MSGS")};
  records[1].bytes[14] = 2;  // an undecided yes/no byte, written back as 0
  WriteWorkFile(records);
  console_.Keys({key::kPgUp, key::kPgDn});
  EndSession();
  ASSERT_TRUE(Run());
  const ConferenceRecord r = Record(1);
  EXPECT_EQ(r.bytes[14], 0);
  EXPECT_EQ(FieldValue(r, 13), "C:\\PCB\\SYSOPS\\MSGS");
  // Conference 0 at the start, 1 after PgUp and 0 again after PgDn.
  EXPECT_EQ(session_.records_read, 3);
}

// Fields 4 and 17 narrower than the numbers conferences 1 and 2 hold
// there: 1000 shows as 100, 235 as 2.
class NarrowNumberTest : public SessionTest {
 protected:
  // Columns are inclusive: left + 2 leaves three columns for field 4, and right equal to left
  // leaves one for field 17. The form definition has to be on disk before the session starts,
  // because the session takes its fields from it. Conference 0 keeps its usual numbers.
  void WriteNumbersWiderThanTheirFields() {
    FieldDefs defs = ConferenceFormDefs();
    defs[4].right_col = int16_t(defs[4].left_col + 2);
    defs[17].right_col = defs[17].left_col;
    dir_.Write("KEDRAVON.FRM", EncodeFormDefinition(defs));
    std::vector<ConferenceRecord> records = {MakeConference("MAIN BOARD"), MakeConference("ONE"),
                                             MakeConference("TWO")};
    for (int i : {1, 2}) {
      SetField(records[size_t(i)], 4, "1000");
      SetField(records[size_t(i)], 17, "235");
    }
    WriteWorkFile(records);
  }
};

// Conference 1 is just passed through, yet the move writes it back, so 1000 and 235 must not
// shrink to the 100 and 2 on the screen. In conference 2 the typed 7 replaces the number in field
// 4, and field 17 keeps its 235.
TEST_F(NarrowNumberTest, NumberTooLongForItsFieldIsKeptUnlessTypedOver) {
  WriteNumbersWiderThanTheirFields();
  console_.Keys({key::kPgUp, key::kPgUp});
  TabTo(4);
  console_.Type("7");  // the first key clears the field
  console_.Keys({key::kTab, key::kPgDn});
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(FieldValue(Record(1), 4), "1000");
  EXPECT_EQ(FieldValue(Record(1), 17), "235");
  EXPECT_EQ(FieldValue(Record(2), 4), "7");
  EXPECT_EQ(FieldValue(Record(2), 17), "235");
}

// Typing in the field stores what it then holds, even the very digits it
// showed of a longer stored number; only a field not typed in keeps it.
TEST_F(NarrowNumberTest, NumberTypedOverWithTheDigitsShownIsStoredAsTyped) {
  WriteNumbersWiderThanTheirFields();
  console_.Key(key::kPgUp);
  TabTo(4);
  console_.Type("100");  // the field is full: the cursor goes on to field 5
  // Twelve Tabs, from field 5 to field 17.
  for (int i = 5; i < 17; ++i) console_.Key(key::kTab);
  console_.Type("2");        // full again: on to field 18
  console_.Key(key::kPgUp);  // conference 2, still on field 18
  // Fourteen steps back, from field 18 to field 4. The cursor passes field 17 on the way without
  // typing, which must not count as an edit.
  for (int i = 18; i > 4; --i) console_.Key(key::kShiftTab);
  console_.Keys({key::kDel, key::kTab});  // deleting is typing too: "00 "
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(FieldValue(Record(1), 4), "100");
  EXPECT_EQ(FieldValue(Record(1), 17), "2");
  // What Del left, "00 ", is read as the number 0. The hidden last digit of 1000 is not put back.
  EXPECT_EQ(FieldValue(Record(2), 4), "0");
  EXPECT_EQ(FieldValue(Record(2), 17), "235") << "not typed in: kept";
}

// A message box (F1's help, a range message) is removed before anything
// else is drawn where it stands: its saved cells never come back over
// another conference's values, and no part of it stays on the screen.
TEST_F(SessionTest, MessageBoxGoesBeforeTheFormChanges) {
  struct Case {
    const char* name;
    std::vector<int> keys;  // on field 12 (row 13): the box stands on rows 14 to 17
    int shown;              // the conference whose message base row 14 shows
  };
  const int kF1 = key::kF1, kTab = key::kTab, kPgUp = key::kPgUp;
  const Case cases[] = {
      {"help, next conference", {kF1, kPgUp, kTab}, 1},
      {"help, help screen, next conference", {kF1, key::kF2, kPgUp, kTab}, 1},
      {"range message, global update", {'9', '9', '9', '9', '9', key::kF3, 'Y'}, 0},
  };
  const std::string paths[] = {"C:\\PCB\\MAINBOARD\\MESSAGES\\BASE", "C:\\PCB\\ONE\\MSGS"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The form engine keeps its message box between calls and session_ lasts for the whole test,
    // so both are renewed, or one case could start with the box or the position of the one before.
    ResetFormEngine();
    session_ = EditorSession();
    WriteWorkFile({MakeConference("MAIN BOARD", paths[0]), MakeConference("ONE", paths[1])});
    TabTo(12);
    for (int k : c.keys) console_.Key(k);
    EndSession();
    ASSERT_TRUE(Run());
    // Columns 10 to 40 are 31 cells. The first path has 30 characters and the second 15, so the
    // blanks added here also prove that nothing of the longer path is left behind the shorter one.
    std::string expected = paths[c.shown];
    expected.resize(31, ' ');
    EXPECT_EQ(console_.Text(14, 10, 40), expected) << console_.Dump();
    for (int row = 14; row <= 17; ++row) {
      for (int col = 20; col <= 60; ++col) {
        const int ch = console_.CharAt(row, col);
        // These codes are the four corners and the two lines of a single frame in the PC character
        // set. None of them may be left on the rows where the box stood.
        EXPECT_TRUE(ch != 0xDA && ch != 0xBF && ch != 0xC0 && ch != 0xD9 && ch != 0xC4 &&
                    ch != 0xB3)
            << "a frame character at row " << row << ", column " << col;
      }
    }
  }
}

TEST_F(SessionTest, StatusLinesShowTheLimitAndVersion) {
  WriteConferences(1);
  EndSession();
  ASSERT_TRUE(Run());
  const std::string limit = "Maximum Conferences to handle :" + session_.work.max_text;
  // Both columns are included in Text(), so a text of n characters that starts at column 22 ends
  // at 21 + n.
  EXPECT_EQ(console_.Text(24, 22, 21 + int(limit.size())), limit);
  EXPECT_EQ(console_.AttrAt(24, 22), ColorAttr(14, 0));
  EXPECT_EQ(console_.Text(25, 13, 17), " 1.20");
  // Column 13 holds the leading blank of the version text, so the colour is taken from its first
  // digit in column 14.
  EXPECT_EQ(console_.AttrAt(25, 14), ColorAttr(15, 0));
}

// N at the read failure gives up the session: the program exits, the work file CNAMES.TMP is
// removed, and CNAMES.@@@ keeps its bytes. The copy is made from the work file before the run, so
// the comparison has real contents to hold on to.
TEST_F(SessionTest, ReadFailureAnsweredNRemovesTheWorkFile) {
  WriteConferences(3);
  dir_.Write("c/PCB/CNAMES.@@@", dir_.Read("c/PCB/CNAMES.TMP"));
  const std::string original = dir_.Read("c/PCB/CNAMES.@@@");
  console_.Key(key::kPgUp);
  console_.Key('N');  // to the read failure
  session_.files = files_;
  session_.colours = &colours_;
  LoadConferences(WorkPath(), session_.work);
  StartSession(session_);
  // Set after loading and starting, so that those reads succeed and the failing one is the read of
  // conference 1 that PgUp asks for.
  platform::InjectFault(platform::FaultOp::kRead, 1, EIO);
  EXPECT_THROW(RunSession(session_), platform::ProgramExit);
  EXPECT_FALSE(dir_.Exists("c/PCB/CNAMES.TMP"));
  EXPECT_EQ(dir_.Read("c/PCB/CNAMES.@@@"), original);
}

// PgUp writes conference 0 and that write fails. Y must repeat the same record and not go on to
// the next: the edited name is then in record 0, the report was made once, and the keys of
// EndSession() still end the session normally.
TEST_F(SessionTest, WriteFailureAnsweredYRetriesTheSameRecord) {
  WriteConferences(2);
  console_.Type("ZZ");
  console_.Key(key::kPgUp);
  console_.Key('Y');  // to the write failure
  EndSession();
  session_.files = files_;
  session_.colours = &colours_;
  LoadConferences(WorkPath(), session_.work);
  StartSession(session_);
  // Placed just before the session runs, so the first write it makes, the one for conference 0, is
  // the one that fails.
  platform::InjectFault(platform::FaultOp::kWrite, 1, EIO);
  ASSERT_TRUE(RunSession(session_));
  EXPECT_EQ(FieldValue(Record(0), 2), "ZZIN BOARD");
  EXPECT_EQ(TunesPlayed(7), 1);
}

TEST_F(SessionTest, RefusedFormDefinitionAbandonsTheSession) {
  // The length is given because the zero byte would otherwise end the first text after one
  // character. Read low byte first, the two counts are 5 and -2.
  const std::string definitions[] = {
      std::string("\x05\x00", 2),  // five fields, none there
      std::string("\xFE\xFF", 2),  // a count below zero
  };
  for (const std::string& definition : definitions) {
    SCOPED_TRACE(testing::PrintToString(definition));
    // Written anew in each pass, because the refusal removes the work file.
    WriteConferences(2);
    dir_.Write("KEDRAVON.FRM", definition);
    console_.Key('N');
    session_ = EditorSession();
    session_.files = files_;
    session_.colours = &colours_;
    LoadConferences(WorkPath(), session_.work);
    // The refusal comes while the session starts, before RunSession(); the queued N answers its
    // question, and the exit follows from there.
    EXPECT_THROW(StartSession(session_), platform::ProgramExit);
    EXPECT_FALSE(dir_.Exists("c/PCB/CNAMES.TMP"));
  }
}

}  // namespace
}  // namespace kv::test
