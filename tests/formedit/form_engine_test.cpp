/*
 * Drives the form engine one step at a time against a virtual console and checks the field values,
 * the screen and the reported state. A typical test lays out fields with Form, fills in values,
 * and then calls Start, which runs the set-up step. After that Press queues one key and runs one
 * step to consume it. The field tables, the texts, the form state and the call mode are passed to
 * the engine again at each step, so a test can inspect or alter them in between. Some effects,
 * such as leaving a protected field or placing the cursor, show only after one more step without a
 * key.
 */
#include "formedit/form_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/colour_set.h"
#include "nofiles/hooks.h"
#include "support/console_fixture.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"

namespace kv {
namespace {

// Both columns are inclusive, hence the minus 1: left 10 and width 6 give columns 10 to 15. The
// stored length is what the field occupies in the record and may differ from its width; left out,
// it equals the width. The wide limits keep range checks out of tests that do not set their own.
FieldDef F(int type, int row, int left, int width, int stored = -1) {
  FieldDef f;
  f.field_type = int16_t(type);
  f.row = int16_t(row);
  f.left_col = int16_t(left);
  f.right_col = int16_t(left + width - 1);
  f.stored_length = int16_t(stored < 0 ? width : stored);
  f.low_limit = -1e9;
  f.high_limit = 1e9;
  return f;
}

// Takes the definition by value and returns the copy, so it can wrap F inside a field list.
FieldDef Limits(FieldDef f, double low, double high) {
  f.low_limit = low;
  f.high_limit = high;
  return f;
}

// The sign of p matters: in the tests below a click can select a field protected with 1, while one
// with -1 is treated as not being there.
FieldDef Protect(FieldDef f, int p) {
  f.protect = int16_t(p);
  return f;
}

// Holds what a caller of the engine would keep between steps. The engine also has state of its own
// outside these members, which is why it is reset both before and after a test.
class FormEngineTest : public ConsoleTest {
 protected:
  FormEngineTest() {
    ResetFormEngine();
    MouseReset();
  }
  ~FormEngineTest() override {
    // One test registers a choice table that is local to its body and already gone when this
    // destructor runs, so the registration must not outlive the test.
    SetChoiceTable(nullptr);
    ResetFormEngine();
  }

  // The tables of one page, with the offsets the reader computes.
  void Form(const std::vector<FieldDef>& fields) {
    defs_.assign(1, FieldDef{});
    defs_[0].offset = int16_t(fields.size());
    int offset = 1;
    for (FieldDef f : fields) {
      f.offset = int16_t(offset);
      offset += f.stored_length;
      defs_.push_back(f);
    }
    defs_[0].row = int16_t(offset - 1);
    text_ = FieldText(int(fields.size()));
  }
  std::string& Value(int k) { return text_.Value(k); }

  // Set-up mode has to be set again here because the engine switches call_mode_ to running during
  // the step.
  void Start(int field) {
    state_.field_no = field;
    call_mode_ = kCallSetUp;
    Step();
  }
  void Step() { FormEditStep(text_, defs_, state_, colours_, call_mode_); }
  void Press(int key) {
    console_.Key(key);
    Step();
  }
  // Runs one step per key, so a key takes effect before the next one is queued.
  void Press(std::initializer_list<int> keys) {
    for (int k : keys) Press(k);
  }
  void Type(std::string_view s) {
    // The cast keeps characters above 127 from turning into negative key codes where char is
    // signed.
    for (char c : s) Press(uint8_t(c));
  }
  // The cursor column the next step places the cursor in.
  int CursorColumn() {
    Step();
    return console_.cursor_col();
  }

  FieldDefs defs_;
  FieldText text_;
  FormState state_;
  ColourSet colours_;
  int call_mode_ = kCallSetUp;
};

// The integer is right-aligned in its 6 columns but stored as 2 bytes. Empty date and phone fields
// get their fixed characters, and the text is cut to its width of 4. None of this counts as a
// change.
TEST_F(FormEngineTest, SetUpNormalisesAndShowsTheValues) {
  Form({F(kInteger, 3, 10, 6, 2), F(kDate, 4, 10, 10, 2), F(kPhone, 5, 10, 14, 10),
        F(kText, 6, 10, 4)});
  Value(1) = "12";
  Value(4) = "abcdefg";
  Start(1);
  EXPECT_EQ(call_mode_, kCallRunning);
  EXPECT_EQ(Value(1), "    12");
  EXPECT_EQ(Value(2), "  -  -19  ");
  EXPECT_EQ(Value(3), "(   )    -    ");
  EXPECT_EQ(Value(4), "abcd");
  EXPECT_EQ(console_.Text(3, 10, 15), "    12");
  EXPECT_EQ(console_.Text(5, 10, 23), "(   )    -    ");
  // The number 12 is stored low byte first. The explicit length is needed because the literal
  // contains a zero byte, at which the string would otherwise end.
  EXPECT_EQ(text_.RecordImage().substr(0, 2), std::string("\x0C\x00", 2));
  EXPECT_EQ(text_.RecordImage().size(), 2u + 2 + 10 + 4);
  EXPECT_EQ(state_.changed, 0);
}

TEST_F(FormEngineTest, FirstKeyClearsANumericField) {
  Form({F(kInteger, 3, 10, 6, 2), F(kText, 4, 10, 5)});
  Value(1) = "12";
  Start(1);
  Press('5');
  EXPECT_EQ(Value(1), "5     ");
  EXPECT_EQ(console_.Text(3, 10, 15), "5     ");
  // Column 11 is position 2: the digit went into position 1 and the cursor moved on.
  EXPECT_EQ(CursorColumn(), 11);
  Press('3');  // the second key types on
  EXPECT_EQ(Value(1), "53    ");
}

TEST_F(FormEngineTest, TypingIntoTheLastColumnMovesOnInTheSameStep) {
  Form({F(kText, 3, 10, 3), F(kText, 4, 10, 5)});
  Start(1);
  Type("ab");
  EXPECT_EQ(state_.field_no, 1);
  Press('c');
  EXPECT_EQ(state_.field_no, 2);
  EXPECT_EQ(Value(1), "abc");
  EXPECT_EQ(state_.changed, -1);
}

// Positions 1, 5, 6 and 10 hold the fixed characters, so digits shift only within their own group.
// Inserting 9 at position 7 turns 456 into 945 and drops the 6; the four digits after the dash
// stay put.
TEST_F(FormEngineTest, InsertModeInAPhoneFieldStopsAtTheFixedDash) {
  Form({F(kPhone, 3, 10, 14, 10), F(kText, 4, 10, 5)});
  Value(1) = "(123) 456-7890";
  Start(1);
  EXPECT_EQ(CursorColumn(), 11);  // starts on position 2
  Press({key::kRight, key::kRight, key::kRight});
  EXPECT_EQ(CursorColumn(), 16);  // position 7: ")" and " " stepped over
  Press(key::kIns);
  EXPECT_EQ(state_.insert_mode, -1);
  Press('9');
  EXPECT_EQ(Value(1), "(123) 945-7890");
  Press(key::kDel);  // deleting at 8 closes up to the dash
  EXPECT_EQ(Value(1), "(123) 95 -7890");
  Press(key::kHome);  // the first input position, not the "("
  EXPECT_EQ(state_.field_no, 1);
  EXPECT_EQ(CursorColumn(), 11);
  Press(key::kTab);
  // The record holds the 10 characters without the punctuation. The gap left by the deletion is
  // kept as a blank, so the last group does not slide forward.
  EXPECT_EQ(text_.RecordImage().substr(0, 10), "12395 7890");
}

// Positions 3 and 6 are dashes and 7 and 8 the century. Moving right jumps from 5 to 9, but moving
// left does pass through 8 and 7, so the century can still be reached and changed.
TEST_F(FormEngineTest, DatePositionsStepOverTheFixedCharactersAndTheCentury) {
  Form({F(kDate, 3, 10, 10, 2), F(kText, 4, 10, 5)});
  Value(1) = "01-02-1995";
  Start(1);
  struct Move {
    int key;
    int column;
  } moves[] = {
      {key::kRight, 11}, {key::kRight, 13}, {key::kRight, 14}, {key::kRight, 18}, {key::kLeft, 17},
      {key::kLeft, 16},  {key::kLeft, 14},  {key::kLeft, 13},  {key::kLeft, 11},
  };
  for (const Move& m : moves) {
    Press(m.key);
    EXPECT_EQ(CursorColumn(), m.column) << m.key;
  }
  Press({key::kRight, key::kRight, '7'});  // a digit typed at 5 lands on 9
  EXPECT_EQ(Value(1), "01-07-1995");
  EXPECT_EQ(CursorColumn(), 18);
}

TEST_F(FormEngineTest, ATypedShortDateIsNormalisedWhenTheFieldIsLeft) {
  Form({F(kDate, 3, 10, 10, 2), F(kText, 4, 10, 5)});
  Start(1);
  // Blanks count as typed characters here: 1 and a blank fill the month, 2 and a blank the day,
  // and 9 lands on position 9, behind the preset 19.
  Type("1 2 9");
  EXPECT_EQ(Value(1), "1 -2 -199 ");
  Press('5');  // the last column: the field is left and checked
  EXPECT_EQ(state_.field_no, 2);
  EXPECT_EQ(Value(1), "01-02-1995");
  EXPECT_EQ(console_.Text(3, 10, 19), "01-02-1995");
}

TEST_F(FormEngineTest, InsToggles) {
  Form({F(kText, 3, 10, 4), F(kText, 4, 10, 4)});
  state_.insert_mode = 1;  // any non-zero word is insert mode
  Start(1);
  EXPECT_EQ(console_.cursor_start(), 3);
  Press(key::kIns);
  EXPECT_EQ(state_.insert_mode, 0);
  Press(key::kIns);
  EXPECT_EQ(state_.insert_mode, -1);
}

// The three fields are a partly filled, a full and an empty one. AB puts the cursor on position 3,
// column 12; the full field stops at its last position, column 15; the empty one stays at column
// 10.
TEST_F(FormEngineTest, EndGoesAfterTheLastNonBlankButNotBeyondTheField) {
  Form({F(kText, 3, 10, 6), F(kText, 4, 10, 6), F(kText, 5, 10, 6)});
  Value(1) = "AB";
  Value(2) = "ABCDEF";
  Start(1);
  Press(key::kEnd);
  EXPECT_EQ(CursorColumn(), 12);
  Press(key::kTab);
  Press(key::kEnd);
  EXPECT_EQ(CursorColumn(), 15);
  Press(key::kTab);
  Press(key::kEnd);
  EXPECT_EQ(CursorColumn(), 10);
}

TEST_F(FormEngineTest, BackspaceAtPositionOneMovesBackWithoutAChange) {
  Form({F(kText, 3, 10, 6), F(kText, 4, 10, 6)});
  Value(2) = "xyz";
  Start(2);
  // The hook counter is read first and compared as a difference, so calls made by earlier tests do
  // not matter.
  const long hooks = FieldChangedHookCalls();
  Press(key::kBackspace);
  EXPECT_EQ(state_.field_no, 1);
  EXPECT_EQ(Value(2), "xyz   ");
  EXPECT_EQ(state_.changed, 0);
  EXPECT_EQ(FieldChangedHookCalls(), hooks);
}

// The cursor starts at position 4. In overwrite mode the c at position 3 becomes a blank and the
// cursor stands on it; in insert mode the b before it is removed and the rest moves left.
TEST_F(FormEngineTest, BackspaceDeletesByMode) {
  Form({F(kText, 3, 10, 6), F(kText, 4, 10, 6)});
  Value(1) = "abcdef";
  Start(1);
  Press({key::kRight, key::kRight, key::kRight, key::kBackspace});
  EXPECT_EQ(Value(1), "ab def");  // overwrite: a blank
  Press(key::kIns);
  Press(key::kBackspace);
  EXPECT_EQ(Value(1), "a def ");  // insert: closes up
  EXPECT_EQ(console_.Text(3, 10, 15), "a def ");
}

// The target is the nearest row with a field that can be entered. On it the highest-numbered field
// starting at or left of the cursor column wins, and if there is none, the lowest-numbered one.
// Field numbers do not follow the columns here: on row 10, field 4 stands to the right of field 6.
TEST_F(FormEngineTest, UpAndDownChooseByRowAndColumn) {
  Form({F(kText, 8, 5, 10), F(kText, 8, 30, 10), F(kText, 8, 50, 10), F(kText, 10, 40, 10),
        Protect(F(kText, 9, 1, 70), -1), F(kText, 10, 3, 5), F(kText, 12, 1, 5)});
  Start(4);
  Press(key::kUp);
  EXPECT_EQ(state_.field_no, 2);  // the last on row 8 starting at or left of column 40
  Press(key::kDown);
  EXPECT_EQ(state_.field_no, 6);  // row 10 (9 is out of moves): the last left of 30
  Press(key::kUp);
  EXPECT_EQ(state_.field_no, 1);  // cursor column 3: no field starts that far left
  Press(key::kDown);
  EXPECT_EQ(state_.field_no, 6);
  Press(key::kDown);
  EXPECT_EQ(state_.field_no, 7);
  Press(key::kDown);  // on the last field: stays there
  EXPECT_EQ(state_.field_no, 7);
  Press(key::kUp);
  EXPECT_EQ(state_.field_no, 4);  // column 1 lies left of row 10's fields: the first
  Press(key::kCtrlHome);
  // Completes the entry into field 1 before the next key is pressed.
  Step();
  Press(key::kUp);  // on the first field: stays there
  EXPECT_EQ(state_.field_no, 1);
}

// A click only sets field_no; the skipping happens on the next step. Its direction depends on the
// field left: going from 1 to 2 ends on 3, going from 3 to 2 ends on 1.
TEST_F(FormEngineTest, ClicksOnProtectedFields) {
  Form({F(kText, 2, 10, 6), Protect(F(kText, 3, 10, 6), 1), F(kText, 4, 10, 6),
        Protect(F(kText, 5, 10, 6), -1), F(kText, 6, 10, 6)});
  Start(1);
  console_.Click(3, 12);
  Step();
  EXPECT_EQ(state_.field_no, 2);  // a click on Protected 1 selects it
  EXPECT_EQ(state_.mouse_clicks, 1);
  EXPECT_EQ(state_.mouse_row, 3);
  EXPECT_EQ(state_.mouse_col, 12);
  Step();
  EXPECT_EQ(state_.field_no, 3);  // and the entry moves on in the direction of the move
  console_.Click(3, 12);
  Step();
  Step();
  EXPECT_EQ(state_.field_no, 1);  // moving back, it skips backward
  console_.Click(5, 12);
  Step();
  EXPECT_EQ(state_.field_no, 1);  // Protected -1 counts as outside every field
  console_.Click(2, 14);
  Step();
  EXPECT_EQ(CursorColumn(), 14);  // on the current field: the position
}

// With the cursor on row 5 the frame starts on row 6, the text stands on row 7 and the shadow
// reaches row 9. The 13 characters are centred in 80 columns, at 34 to 46.
TEST_F(FormEngineTest, HelpBoxWithAndWithoutHelp) {
  Form({F(kText, 5, 10, 6), F(kText, 6, 10, 6)});
  text_.Help(1) = "Type the name";
  Start(1);
  const auto before = console_.Snapshot();
  Press(key::kF1);
  EXPECT_EQ(state_.key_code, key::kF1);
  // Under the cursor row, centred, with a frame and a shadow.
  EXPECT_EQ(console_.Text(7, 34, 46), "Type the name");
  EXPECT_EQ(console_.CharAt(6, 33), 0xDA);
  EXPECT_EQ(console_.AttrAt(6, 33), 0x31);
  EXPECT_EQ(console_.AttrAt(7, 34), 0x30);
  EXPECT_EQ(console_.AttrAt(7, 48), 8);
  EXPECT_EQ(console_.AttrAt(9, 35), 8);
  const auto shown = console_.Snapshot();
  Press(key::kF1);
  EXPECT_EQ(console_.Snapshot(), shown);  // a second F1 does nothing
  Type("x");
  EXPECT_EQ(console_.Text(7, 34, 46), "Type the name");  // typing keeps the box
  Press(key::kTab);
  EXPECT_EQ(console_.Text(7, 34, 46), std::string(13, ' '));
  (void)before;
  // Tab has moved to the field on row 6, so this box stands one row lower and its text is on row
  // 8.
  Press(key::kF1);
  EXPECT_NE(console_.RowText(8).find("No help for this field."), std::string::npos);
}

// A failed check keeps the field, marks it changed, plays one tune and does not call the hook. The
// hook is called only once a later value passes the check.
TEST_F(FormEngineTest, ARejectedValueKeepsTheCursorWithTheRangeMessage) {
  Form({Limits(F(kInteger, 5, 10, 6, 2), 1, 100), F(kText, 6, 10, 6)});
  Value(1) = "50";
  Start(1);
  const long hooks = FieldChangedHookCalls();
  Type("0");
  Press(key::kTab);
  EXPECT_EQ(state_.key_code, key::kTab);  // the key is still reported
  EXPECT_EQ(state_.field_no, 1);
  EXPECT_EQ(state_.changed, -1);
  EXPECT_EQ(FieldChangedHookCalls(), hooks);
  EXPECT_EQ(console_.tunes().size(), 1u);
  // The message quotes the value as typed, still left-aligned, because a rejected value is not
  // normalised.
  EXPECT_NE(console_.RowText(7).find("Value out of range!  \xC4\xC4\xC4\x10(0     )"),
            std::string::npos);
  EXPECT_NE(console_.RowText(8).find(" 1 ..  100"), std::string::npos);
  EXPECT_EQ(CursorColumn(), 10);
  Press(key::kPgDn);  // not checked, the caller acts on it
  EXPECT_EQ(state_.key_code, key::kPgDn);
  EXPECT_EQ(console_.tunes().size(), 1u);
  Type("100");  // first key clears again
  Press(key::kTab);
  EXPECT_EQ(state_.field_no, 2);
  EXPECT_EQ(Value(1), "   100");
  EXPECT_EQ(FieldChangedHookCalls(), hooks + 1);
  EXPECT_EQ(console_.RowText(7).find("Value"), std::string::npos);
  Press(key::kShiftTab);  // left without a change: no hook
  Press(key::kShiftTab);
  EXPECT_EQ(FieldChangedHookCalls(), hooks + 1);
}

// F2 leaves the field number alone but checks the field and calls the hook, so that a caller can
// act on finished data. The change then counts as reported, and the following Tab adds no second
// call.
TEST_F(FormEngineTest, ALeaveRequestChecksOnceAndReportsTheKey) {
  Form({F(kText, 5, 10, 6), F(kText, 6, 10, 6)});
  Start(1);
  const long hooks = FieldChangedHookCalls();
  Type("ab");
  Press(key::kF2);
  EXPECT_EQ(state_.key_code, key::kF2);
  EXPECT_EQ(state_.field_no, 1);
  EXPECT_EQ(FieldChangedHookCalls(), hooks + 1);
  Press(key::kTab);  // the same change is not reported twice
  EXPECT_EQ(FieldChangedHookCalls(), hooks + 1);
  Press(key::kEsc);
  EXPECT_EQ(state_.key_code, key::kEsc);
}

TEST_F(FormEngineTest, TwoStateToggles) {
  FieldDef yn = F(kTwoState, 5, 10, 1);
  // Slots 0 and 2 hold the two values and slot 1 the separator between them.
  yn.logic_chars = {'Y', '/', 'N', ' ', ' ', ' ', ' ', ' '};
  Form({yn, yn, F(kText, 7, 10, 3)});
  Value(1) = "Y";
  Start(1);
  const long hooks = FieldChangedHookCalls();
  Press(' ');
  EXPECT_EQ(Value(1), "N");
  EXPECT_EQ(state_.field_no, 1);
  EXPECT_EQ(FieldChangedHookCalls(), hooks + 1);
  Press(' ');
  EXPECT_EQ(Value(1), "Y");
  Press('x');  // not one of the two: rejected, reported
  EXPECT_EQ(state_.key_code, 'x');
  EXPECT_EQ(Value(1), "Y");
  // A letter is matched without regard to case and stored as defined. Unlike the blank, which
  // toggles in place, it also moves on to the next field.
  Press('n');
  EXPECT_EQ(Value(1), "N");
  EXPECT_EQ(state_.field_no, 2);
  Press(' ');  // a blank field becomes the second value
  EXPECT_EQ(Value(2), "N");
  // Both fields were given the same screen position, and the click is resolved to the first. This
  // first click therefore only changes the field; the second one finds it current and toggles N to
  // Y.
  console_.Click(5, 10);  // a click on the current TwoState field is a blank
  Step();
  EXPECT_EQ(state_.field_no, 1);
  console_.Click(5, 10);
  Step();
  EXPECT_EQ(Value(1), "Y");
}

// A refused key is dropped without moving the cursor, so 1a2 becomes 12. Numbers are reformatted
// only when the field is left: 1e2 turns into 100, and $1,234.5 gets its second decimal and is
// right-aligned.
TEST_F(FormEngineTest, KeyFiltersByEditClass) {
  FieldDef money = F(kMoney, 7, 10, 10, 8);
  money.decimals = 2;
  Form({F(kInteger, 3, 10, 6, 2), F(kDouble, 4, 10, 8, 8), F(kUpperText, 5, 10, 4),
        F(kCapitalized, 6, 10, 8), money});
  Start(1);
  Type("1a2");
  EXPECT_EQ(Value(1), "12    ");
  EXPECT_EQ(state_.key_code, '2');
  Press(key::kTab);
  Type("1e2x");
  EXPECT_EQ(Value(2), "1e2     ");
  Press(key::kTab);
  EXPECT_EQ(Value(2), "     100");
  Type("ab");
  EXPECT_EQ(Value(3), "AB  ");
  Press(key::kTab);
  Type("ab cd");
  EXPECT_EQ(Value(4), "Ab Cd   ");
  Press(key::kTab);
  Type("$1,234.5q");
  EXPECT_EQ(Value(5), "$1,234.5  ");
  Press(key::kShiftTab);
  EXPECT_EQ(Value(5), " $1,234.50");
}

// A key may leave field_no on a protected field for one step, which gives the caller its chance to
// turn the page. If the caller does nothing, the next step moves to a field that can be entered.
TEST_F(FormEngineTest, TabAndShiftTabStayOnThePageWithProtectedEnds) {
  Form({Protect(F(kText, 3, 10, 4), 1), F(kText, 4, 10, 4), F(kText, 5, 10, 4)});
  Start(1);
  EXPECT_EQ(state_.field_no, 2);  // the entry skips the protected first field
  Press(key::kShiftTab);
  EXPECT_EQ(state_.field_no, 1);  // the caller may wrap now
  Step();
  EXPECT_EQ(state_.field_no, 2);
  Press(key::kCtrlEnd);
  EXPECT_EQ(state_.field_no, 3);
  Step();
  Press(key::kRight);
  Press(key::kTab);
  EXPECT_EQ(state_.field_no, 3);  // the last field, entered afresh
  EXPECT_EQ(CursorColumn(), 10);
  Press(key::kCtrlHome);
  Step();
  EXPECT_EQ(state_.field_no, 2);
}

// Start and end are scan lines: the overwrite cursor covers 5 to 7, the insert cursor the taller 3
// to 7. The monochrome test at the end expects 10 to 12 and 6 to 12 instead.
TEST_F(FormEngineTest, CursorShapes) {
  Form({F(kText, 3, 10, 4), F(kText, 4, 10, 4)});
  Start(1);
  EXPECT_EQ(console_.cursor_start(), 5);
  EXPECT_EQ(console_.cursor_end(), 7);
  Press(key::kIns);
  EXPECT_EQ(console_.cursor_start(), 3);
  EXPECT_EQ(console_.cursor_end(), 7);
}

TEST_F(FormEngineTest, TextWindowIsLeftByItsClosingKeys) {
  // A stored length of 0 keeps the window out of the record, so the field after it gets the same
  // offset.
  FieldDef window = F(kTextWindow, 5, 10, 20, 0);
  window.extra_word = 7;
  Form({F(kText, 3, 10, 4), window, F(kText, 9, 10, 4)});
  Value(2) = "hidden text";
  Start(2);
  EXPECT_EQ(console_.Text(5, 10, 20), std::string(11, ' '));  // the hook draws nothing
  Press('a');
  // Inside a text window key_code lags one step behind: a shows up only after b has been pressed.
  // Neither letter alters the value.
  EXPECT_EQ(state_.key_code, 0);  // the caller sees the previous step's key
  EXPECT_EQ(state_.field_no, 2);
  Press('b');
  EXPECT_EQ(state_.key_code, 'a');
  Press(key::kTab);
  EXPECT_EQ(state_.field_no, 3);
  EXPECT_EQ(Value(2), "hidden text");
  Press(key::kShiftTab);
  // Shift-Tab only selected the window; this step enters it, so that Up is then handled as one of
  // its closing keys.
  Step();
  Press(key::kUp);
  EXPECT_EQ(state_.field_no, 1);
}

TEST_F(FormEngineTest, ChoiceFieldWithoutAListMovesOnAsByTab) {
  Form({F(kChoice, 3, 10, 6), F(kText, 4, 10, 6), F(kChoice, 5, 10, 6), F(kText, 6, 10, 4)});
  Value(1) = "one";
  Start(1);
  Press(key::kEnter);
  EXPECT_EQ(state_.field_no, 2);
  Press(key::kShiftTab);
  Step();
  // The letter does not get into the choice field: it still holds its old value, padded to the
  // width of 6.
  Type("x");
  EXPECT_EQ(state_.field_no, 2);
  EXPECT_EQ(Value(1), "one   ");

  // With a table, the inert list hook closes at once without a choice.
  ChoiceTable table = {{"9,3", "red", "green"}};
  SetChoiceTable(&table);
  Press(key::kTab);
  Step();
  Press(key::kEnter);
  // Here the move takes two steps: the step that closes the list reports key 0 and stays on field
  // 3, and the next one goes on to field 4.
  EXPECT_EQ(state_.key_code, 0);
  EXPECT_EQ(state_.field_no, 3);
  Step();
  EXPECT_EQ(state_.field_no, 4);
  EXPECT_EQ(Value(3), "      ");
}

// Runs without the fixture, so it builds the tables by hand and resets the engine itself at both
// ends. The scoped console replaces the active one until the test ends.
TEST(MonoFormEngine, CursorShapesAndBoxColours) {
  platform::VirtualConsole console(6);
  platform::ScopedConsole scoped(console);
  ResetFormEngine();
  FieldDefs defs(2);
  // The header entry again: one field on the page. The field's own offset below is also 1, the
  // start of the record.
  defs[0].offset = 1;
  defs[1] = F(kText, 24, 10, 4);
  defs[1].offset = 1;
  FieldText text(1);
  text.Help(1) = "mono help";
  FormState state;
  ColourSet colours;
  int mode = kCallSetUp;
  FormEditStep(text, defs, state, colours, mode);
  EXPECT_EQ(console.cursor_start(), 10);
  EXPECT_EQ(console.cursor_end(), 12);
  console.Key(key::kIns);
  FormEditStep(text, defs, state, colours, mode);
  EXPECT_EQ(console.cursor_start(), 6);
  EXPECT_EQ(console.cursor_end(), 12);
  console.Key(key::kF1);
  FormEditStep(text, defs, state, colours, mode);
  // Row 24 leaves no room below: the box stands above the cursor row.
  EXPECT_EQ(console.Text(21, 36, 44), "mono help");
  EXPECT_EQ(console.AttrAt(21, 36), 0x70);
  EXPECT_EQ(console.AttrAt(20, 35), 0x70);
  ResetFormEngine();
}

}  // namespace
}  // namespace kv
