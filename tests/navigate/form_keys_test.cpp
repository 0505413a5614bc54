// F6 go to and F7 / Shift-F7 find in the form.
#include <gtest/gtest.h>

#include <cerrno>

#include "navigate/navigate_fixture.h"
#include "platform/host_fs.h"
#include "recovery/recovery.h"

namespace kv::test {
namespace {

// The test starts each input from conference 4, so a case expecting 4 says that F6 moved nowhere.
struct GoToCase {
  const char* name;
  std::string input;
  int32_t current;      // the conference in the form afterwards
  const char* message;  // shown until a key, or nullptr
};

void PrintTo(const GoToCase& c, std::ostream* os) {
  *os << c.name;
}

// Each case runs the script up to the point where the program waits. A case with a message runs it
// a second time with one more key, to see the message go.
class GoToTest : public NavigateTest, public ::testing::WithParamInterface<GoToCase> {};

// From conference 4; a message is closed by PgUp, which does nothing else.
TEST_P(GoToTest, GoesThereOrSays) {
  const GoToCase& c = GetParam();
  WriteBoard();
  // The board opens on conference 0 and each PgUp goes one conference up, so four of them reach 4.
  vc_.Keys({key::kPgUp, key::kPgUp, key::kPgUp, key::kPgUp});
  Ask(key::kF6, c.input);
  RunToTheEnd();
  if (c.message != nullptr) {
    // OnScreen reads the dump taken at the first wait after the script ran out, so the message
    // must still be up at that moment.
    EXPECT_TRUE(OnScreen(c.message)) << vc_.waiting_screen;
    // The dump is taken while waiting_screen is empty. Without Again the second run would be
    // judged by the first run's screen, and it would go on from the old session instead of
    // starting at 0.
    Again();
    vc_.Keys({key::kPgUp, key::kPgUp, key::kPgUp, key::kPgUp});
    Ask(key::kF6, c.input);
    // If this key also acted in the form, the conference would be 5 and the check of current below
    // would fail.
    vc_.Key(key::kPgUp);
    RunToTheEnd();
    EXPECT_FALSE(OnScreen(c.message));
  }
  EXPECT_FALSE(OnScreen("Go to conference"));
  EXPECT_EQ(session_.current, c.current);
}

// A text search starts after the current conference and goes round: from 4, "echo" skips ECHO 4
// and finds 5, while "sysops" passes 9 and reaches 1. Digits alone are read as a number. Of the
// forty zeros and the 7 the line keeps the first 33 characters, all zeros, so the result is 0 and
// not 7.
INSTANTIATE_TEST_SUITE_P(
    Inputs, GoToTest,
    ::testing::Values(
        GoToCase{"number", "7", 7, nullptr}, GoToCase{"leading zeros", "007", 7, nullptr},
        GoToCase{"the last", "9", 9, nullptr}, GoToCase{"the first", "0", 0, nullptr},
        GoToCase{"blanks around", " 2 ", 2, nullptr},
        GoToCase{"name in small letters, going round", "sysops", 1, nullptr},
        GoToCase{"the next one after the current", "echo", 5, nullptr},
        GoToCase{"accented small letters", "caf\x82 \x81n", 2, nullptr},
        GoToCase{"no match", "NOPE", 4, "No conference matches NOPE"},
        GoToCase{"a sign makes a text", "+5", 4, "No conference matches +5"},
        GoToCase{"out of range", "10", 4, "There is no conference 10 (0 to 9)"},
        GoToCase{"out of range, zeros dropped", "0012", 4, "There is no conference 12 (0 to 9)"},
        GoToCase{"empty acts as Esc", "", 4, nullptr},
        GoToCase{"the line holds 33 characters", std::string(40, '0') + "7", 0, nullptr},
        GoToCase{"blank acts as Esc", "   ", 4, nullptr}));

// Leaving a conference by F6 must save its edits just as PgUp does, and the edits made after the
// move must be saved at the end.
TEST_F(NavigateTest, GoToWritesTheConferenceLeftBackAsPgUpDoes) {
  WriteBoard();
  vc_.Type("Z");  // the name of conference 0
  Ask(key::kF6, "6");
  vc_.Type("Q");  // the name of conference 6
  EndSession();
  ASSERT_TRUE(Run());
  // Typing replaces the character under the cursor: Z over MAIN BOARD gives ZAIN BOARD, and Q over
  // ECHO 6 gives QCHO 6.
  EXPECT_EQ(FieldValue(Record(0), 2), "ZAIN BOARD");
  EXPECT_EQ(FieldValue(Record(6), 2), "QCHO 6");
  EXPECT_EQ(session_.records_written, 2);  // the move and the end
  EXPECT_EQ(session_.records_read, 2);
}

TEST_F(NavigateTest, GoToTheCurrentConferenceAndEscWriteNothing) {
  WriteBoard();
  // The number of the conference already in the form is accepted, but there is nothing to leave
  // and so nothing to write.
  Ask(key::kF6, "0");
  // The x is in the input line when Esc comes. It must be dropped, neither searched for nor passed
  // on to the form.
  vc_.Keys({key::kF6, 'x', key::kEsc});
  RunToTheEnd();
  EXPECT_EQ(session_.records_written, 0);
  EXPECT_EQ(session_.current, 0);
  EXPECT_FALSE(OnScreen("Go to conference"));
}

TEST_F(NavigateTest, TheWindowKeepsKeysTypedAhead) {
  WriteBoard();
  // In the buffer before the form reads F6: a question would throw the
  // rest away.
  vc_.TypeAhead({key::kF6, '8', key::kEnter});
  RunToTheEnd();
  // Reaching 8 needs both the digit and Enter, so neither was lost when the window opened.
  EXPECT_EQ(session_.current, 8);
}

TEST_F(NavigateTest, TheInputLineEdits) {
  WriteBoard();
  // "97", Home, Del gives "7"; Left and Backspace at the start do nothing.
  vc_.Key(key::kF6);
  vc_.Type("97");
  // Unedited, 97 lies past the last conference, 9, and the form would stay at 0. Arriving at 7
  // shows that Del took away the 9 under the cursor.
  vc_.Keys({key::kHome, key::kBackspace, key::kDel, key::kEnd, key::kEnter});
  RunToTheEnd();
  EXPECT_EQ(session_.current, 7);
}

TEST_F(NavigateTest, AClickInTheWindowIsNotKeptForTheForm) {
  WriteBoard();
  MouseReset();
  vc_.Key(key::kF6);
  vc_.Click(6, 30);  // the message base field, under the window's shadow
  vc_.Key(key::kEsc);
  RunToTheEnd();
  // A click kept for later would be read by the form once Esc had closed the window, and would
  // move the cursor out of the name field.
  EXPECT_EQ(session_.state.field_no, kNameField);
}

// The typed letters turn MAIN BOARD into XYZN BOARD, and PgUp goes on to conference 1. The search
// from there goes round past 9 to 0, and it matches there if the names searched include the edit.
TEST_F(NavigateTest, TheNameTypedButNotLeftIsFound) {
  WriteBoard();
  vc_.Type("XYZ");
  vc_.Keys({key::kPgUp});
  Ask(key::kF6, "xyz");
  RunToTheEnd();
  EXPECT_EQ(session_.current, 0);
}

// The search starts beside conference 4. A case sets wrapped when the match is reached by passing
// the end of the list, or its start when going back.
struct FindCase {
  const char* name;
  int field;
  int key_code;  // F7 or Shift-F7
  std::string text;
  int32_t found;
  bool wrapped;
};

void PrintTo(const FindCase& c, std::ostream* os) {
  *os << c.name;
}

class FindTest : public NavigateTest, public ::testing::WithParamInterface<FindCase> {};

// From conference 4.
TEST_P(FindTest, NextOrPreviousConferenceWithTheText) {
  const FindCase& c = GetParam();
  WriteBoard();
  // The field is chosen in conference 0. The PgUps and the find must both keep it, which the check
  // of field_no confirms.
  TabTo(c.field);
  vc_.Keys({key::kPgUp, key::kPgUp, key::kPgUp, key::kPgUp});
  Ask(c.key_code, c.text);
  RunToTheEnd();
  EXPECT_EQ(session_.current, c.found);
  EXPECT_EQ(session_.state.field_no, c.field);
  EXPECT_EQ(OnScreen("Search wrapped"), c.wrapped) << vc_.waiting_screen;
}

// FIDO is in the paths of 3 and 6, so from 4 the search finds 6 forward and 3 back. Going back for
// c9 passes 3 down to 0 and comes round to 9. The current conference is tried last: c4 is found in
// 4 itself after a full round, which counts as wrapped.
INSTANTIATE_TEST_SUITE_P(
    Fields, FindTest,
    ::testing::Values(FindCase{"path, forward", kMsgsPathField, key::kF7, "fido", 6, false},
                      FindCase{"path, back", kMsgsPathField, key::kShiftF7, "fido", 3, false},
                      FindCase{"path, going round", kMsgsPathField, key::kF7, "\\c1\\", 1, true},
                      FindCase{"path, back round", kMsgsPathField, key::kShiftF7, "c9", 9, true},
                      FindCase{"path, only the current", kMsgsPathField, key::kF7, "c4", 4, true},
                      FindCase{"name", kNameField, key::kF7, "echo", 5, false},
                      FindCase{"name, back round", kNameField, key::kShiftF7, "echo 9", 9, true},
                      FindCase{"yes/no", kPublicField, key::kF7, "y", 5, false},
                      FindCase{"number", kSecurityField, key::kF7, "255", 8, false},
                      FindCase{"number, back round", kSecurityField, key::kShiftF7, "255", 8,
                               true}));

TEST_F(NavigateTest, NoMatchNamesTheFieldAndTheNextKeyOnlyCloses) {
  WriteBoard();
  TabTo(kMsgsPathField);
  Ask(key::kF7, "zzz");
  RunToTheEnd();
  EXPECT_TRUE(OnScreen("Find in Message Base File:") || OnScreen("No conference has zzz"));
  EXPECT_TRUE(OnScreen("No conference has zzz in Message Base File")) << vc_.waiting_screen;
  // The form stays on conference 0 with nothing edited, so a failed search has no reason to write.
  EXPECT_EQ(session_.records_written, 0);
}

TEST_F(NavigateTest, SearchWrappedStaysUntilTheNextKeyWhichActs) {
  WriteBoard();
  TabTo(kMsgsPathField);
  vc_.Keys({key::kPgUp, key::kPgUp, key::kPgUp, key::kPgUp});
  Ask(key::kF7, "fido");              // 6
  vc_.Keys({key::kF7, key::kEnter});  // the text is filled in: 3, round the end
  vc_.Key(key::kPgUp);                // closes the notice and moves on
  RunToTheEnd();
  // The second find stops at 3, so 4 shows that PgUp did its own work besides closing the notice.
  EXPECT_EQ(session_.current, 4);
  EXPECT_FALSE(OnScreen("Search wrapped"));
  // The path is checked as well as the number, since the form must have been redrawn with the
  // record of conference 4.
  EXPECT_TRUE(OnScreen("C:\\PCB\\C4\\MSGS")) << vc_.waiting_screen;
}

TEST_F(NavigateTest, FindPromptNamesTheLabelAndHoldsTheLastText) {
  WriteBoard();
  TabTo(kSecurityField);
  Ask(key::kF7, "255");
  // No Enter follows, so the window is still open when the script runs out and its prompt can be
  // read from the dump.
  vc_.Key(key::kF7);
  RunToTheEnd();
  EXPECT_TRUE(OnScreen("Find in Req. Security to Join:")) << vc_.waiting_screen;
  EXPECT_TRUE(OnScreen("255 ")) << vc_.waiting_screen;
}

// No other conference has this path. The search goes through the list and comes back to 0, where
// it has to compare the text on the form, as the edit has not been saved by a move.
TEST_F(NavigateTest, FindSeesTheValueTypedButNotLeft) {
  WriteBoard();
  TabTo(kMsgsPathField);
  vc_.Type("D:\\NEW");
  Ask(key::kF7, "d:\\new");
  RunToTheEnd();
  EXPECT_EQ(session_.current, 0);
  EXPECT_TRUE(OnScreen("Search wrapped"));
}

// An empty text means that the key moves at once without opening a window, so neither text nor
// Enter is scripted.
struct ReadFailureCase {
  const char* name;
  int field;         // the field the key is pressed in
  int key_code;      // the move that reads another record
  std::string text;  // typed into its window, if any
};

void PrintTo(const ReadFailureCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadFailureTest : public NavigateTest,
                        public ::testing::WithParamInterface<ReadFailureCase> {};

// An edit on screen, then a move whose read fails, answered N: the session
// ends, and the edit is in the work file that is kept, whatever the move.
TEST_P(ReadFailureTest, AnsweredNKeepsTheEditOnScreen) {
  const ReadFailureCase& c = GetParam();
  WriteBoard();
  dir_.Write("c/PCB/CNAMES.@@@", dir_.Read("c/PCB/CNAMES.TMP"));
  // This setting outlives the session, so the test clears it again at its end.
  SetRunConferenceFile(dir_.Path("c/PCB/CNAMES.@@@"));
  vc_.Type("Z");  // over the name of conference 0
  TabTo(c.field);
  vc_.Key(c.key_code);
  if (!c.text.empty()) {
    vc_.Type(c.text);
    vc_.Key(key::kEnter);
  }
  vc_.Key('N');  // to the read failure
  // The session is started step by step so that the fault can be set last. Set earlier, it could
  // be used up by a read in LoadConferences or StartSession instead of by the move.
  session_.files = files_;
  session_.colours = &colours_;
  LoadConferences(WorkPath(), session_.work);
  StartSession(session_);
  platform::InjectFault(platform::FaultOp::kRead, 1, EIO);
  // The answer N has to end the program itself. A script that merely ran out would throw
  // ScriptExhausted and fail here.
  EXPECT_THROW(RunSession(session_), platform::ProgramExit);
  ASSERT_TRUE(dir_.Exists("c/PCB/CNAMES.TMP"));
  EXPECT_EQ(FieldValue(Record(0), 2), "ZAIN BOARD");
  SetRunConferenceFile("");
}

// From conference 0 the moves aim at 1, 6, 3 and 8 in turn, so each needs a record other than the
// one in the form.
INSTANTIATE_TEST_SUITE_P(
    Moves, ReadFailureTest,
    ::testing::Values(ReadFailureCase{"PgUp", kNameField, key::kPgUp, ""},
                      ReadFailureCase{"F6 by number", kNameField, key::kF6, "6"},
                      ReadFailureCase{"F7 in a path field", kMsgsPathField, key::kF7, "fido"},
                      ReadFailureCase{"Shift-F7 in a number field", kSecurityField, key::kShiftF7,
                                      "255"}));

}  // namespace
}  // namespace kv::test

namespace kv::test {
namespace {

TEST_F(NavigateTest, WindowColoursInBothVariants) {
  for (bool mono : {false, true}) {
    SCOPED_TRACE(mono ? "monochrome" : "colour");
    // The dump of the colour pass must be gone before the monochrome pass, and the form has to
    // start afresh in the new mode.
    Again();
    SetMonoMode(mono);
    WriteBoard();
    vc_.Key(key::kF6);
    // Without Enter the window stays open, and its colours are those on the screen at the end of
    // the script.
    vc_.Type("12");
    RunToTheEnd();
    EXPECT_EQ(vc_.WaitingAttr(9, 6), mono ? ColorAttr(0, 7) : ColorAttr(15, 3));   // the frame
    EXPECT_EQ(vc_.WaitingAttr(11, 9), mono ? ColorAttr(0, 7) : ColorAttr(15, 3));  // the prompt
    // In monochrome the line swaps the 0 and 7 of the frame, which keeps it visible without
    // colour. The shadow is the same in both modes.
    EXPECT_EQ(vc_.WaitingAttr(13, 9), mono ? ColorAttr(7, 0) : ColorAttr(0, 7));   // the line
    EXPECT_EQ(vc_.WaitingAttr(10, 4), ColorAttr(8, 0));                            // the shadow
    EXPECT_EQ(vc_.WaitingText(13, 9, 11), "12 ");
  }
}

}  // namespace
}  // namespace kv::test
