/*
 * Runs scripted editor sessions in which F3, F4 or F5, alone or with a modifier key, spreads one
 * field of the current conference to others, and checks the conference records left in the work
 * file. The first tests call the key, field and path rules directly, with no session. The others
 * write a work file, queue keys on console_ and only then call Run, which loads the file and plays
 * the script. Every question a session asks must have its key in the script: a missing key ends in
 * ScriptExhausted, and a key left over fails inside Run.
 */
#include "editor/global_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor/editor_fixture.h"

namespace kv::test {
namespace {

using GlobalUpdateTest = EditorTest;

// Each family appears with at least one modifier, and F2 shows the result for a key outside the
// families: kNone together with kPlain.
TEST(UpdateKeyTest, FamiliesAndModifiers) {
  struct Row {
    int code;
    UpdateFamily family;
    UpdateModifier modifier;
  };
  const Row rows[] = {
      {key::kF3, UpdateFamily::kF3, UpdateModifier::kPlain},
      {key::kShiftF4, UpdateFamily::kF4, UpdateModifier::kShift},
      {key::kCtrlF5, UpdateFamily::kF5, UpdateModifier::kCtrl},
      {key::kAltF5, UpdateFamily::kF5, UpdateModifier::kAlt},
      {key::kF2, UpdateFamily::kNone, UpdateModifier::kPlain},
  };
  for (const Row& r : rows) {
    const UpdateKey k = ClassifyUpdateKey(r.code);
    EXPECT_EQ(k.family, r.family) << r.code;
    EXPECT_EQ(k.modifier, r.modifier) << r.code;
  }
}

TEST(FieldClassTest, EveryFormField) {
  // One letter per field, and field f is at index f - 1. Field 19, for example, is the U at index
  // 18, and field 13 is the first P, at index 12.
  const std::string expected = "FFVVVVVVVVVVPPPPVPUVPUPPPPPPPPP";  // fields 1..31
  for (int f = 1; f <= 31; ++f) {
    // The numeric value of the class picks the letter, so the letters must stay in the order of
    // the enumerators. Reordering or inserting an enumerator changes this string too.
    const char c = "FVUPO"[int(ClassOfField(f))];
    EXPECT_EQ(c, expected[size_t(f - 1)]) << "field " << f;
  }
  // Field 32 is one past the last field of the form and must not fall into a class that can be
  // updated.
  EXPECT_EQ(ClassOfField(32), FieldClass::kOther);
}

// Plain takes the whole new path. Ctrl takes only its drive, Shift only its file name, and Alt its
// drive and directory; the remaining parts come from the old path. The session tests further down
// rely on this table for their expected paths.
TEST(CombinePathTest, ModifiersKeepTheOldParts) {
  const PathParts fresh = SplitPath("D:\\X\\Y.DAT");
  const PathParts old = SplitPath("C:\\PCB\\A.DAT");
  EXPECT_EQ(CombinePath(UpdateModifier::kPlain, fresh, old), "D:\\X\\Y.DAT");
  EXPECT_EQ(CombinePath(UpdateModifier::kCtrl, fresh, old), "D:\\PCB\\A.DAT");
  EXPECT_EQ(CombinePath(UpdateModifier::kShift, fresh, old), "C:\\PCB\\Y.DAT");
  EXPECT_EQ(CombinePath(UpdateModifier::kAlt, fresh, old), "D:\\X\\A.DAT");
}

// A session starts on field 2, the name, so no Tab is needed before typing. F3 on the name is
// refused with tune 7, yet the typed text is not thrown away: the records are still written, while
// CONF 1 keeps its name because nothing was spread.
TEST_F(GlobalUpdateTest, NameRefusedWithTheTuneButWrittenBack) {
  WriteConferences(2);
  console_.Type("ZZ");
  console_.Keys({key::kF3, 'X'});  // any key closes the refusal
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(TunesPlayed(7), 1);
  EXPECT_EQ(session_.records_written, 2);
  EXPECT_EQ(FieldValue(Record(1), 2), "CONF 1");
}

// A key and a field that do not go together, so that no question opens and nothing is spread.
struct IgnoredCase {
  int key_code;
  int field;
};

// GoogleTest finds this overload by argument lookup, which is why it is in the namespace of the
// type. Without it a failing case would be shown as raw bytes.
void PrintTo(const IgnoredCase& c, std::ostream* os) {
  *os << KeyName(c.key_code) << " on field " << c.field;
}

// WithParamInterface is used and not TestWithParam, because EditorTest already derives from
// testing::Test and a second copy of that base would be ambiguous. The other parameterised
// fixtures here do the same.
class IgnoredKeyTest : public EditorTest, public ::testing::WithParamInterface<IgnoredCase> {};

TEST_P(IgnoredKeyTest, OnlyTheWriteBackHappens) {
  WriteConferences(3);
  // If the key did open a question, the Esc from EndSession would go to that question, and the
  // session would run out of keys before it ended.
  TabTo(GetParam().field);
  console_.Key(GetParam().key_code);
  EndSession();  // no dialog takes these keys
  ASSERT_TRUE(Run());
  // The same count of two appears in the refused name test and in the test that leaves the ALL
  // question with Esc, so it is the count of a session in which no other conference is updated.
  EXPECT_EQ(session_.records_written, 2);
  EXPECT_EQ(TunesPlayed(7), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, IgnoredKeyTest,
                         ::testing::Values(IgnoredCase{key::kAltF3, 3},  // yes/no field
                                           IgnoredCase{key::kF5, 3},
                                           IgnoredCase{key::kCtrlF3, 7},  // number field
                                           IgnoredCase{key::kF4, 19}));   // unchecked path

// The typed text must be in the form FieldValue returns, plain decimal without padding, because
// the records are compared with it directly.
struct ValueCase {
  int field;
  const char* typed;
  const char* main_board;  // what conference 0 holds afterwards
};

void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << "field " << c.field << " set to " << c.typed << ", main board " << c.main_board;
}

class ValueToAllTest : public EditorTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueToAllTest, NamedConferencesGetTheValue) {
  const ValueCase& c = GetParam();
  // Conference 2 has a blank name, which marks an empty slot. Conference 3 comes after it to show
  // that the pass steps over the gap and does not stop there.
  WriteWorkFile({MakeConference("MAIN BOARD"), MakeConference("CONF 1"), MakeConference(""),
                 MakeConference("CONF 3")});
  TabTo(c.field);
  console_.Type(c.typed);
  console_.Keys({key::kF3, 'Y'});
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(FieldValue(Record(0), c.field), c.main_board);
  EXPECT_EQ(FieldValue(Record(1), c.field), c.typed);
  EXPECT_EQ(FieldValue(Record(2), c.field), "0");  // an empty slot is left as it is
  EXPECT_EQ(FieldValue(Record(3), c.field), c.typed);
}

// With field 4 the main board ends at 0 while CONF 1 gets 10. The pass therefore spreads the text
// on the form and not the value that conference 0 is forced to hold.
INSTANTIATE_TEST_SUITE_P(Fields, ValueToAllTest,
                         ::testing::Values(ValueCase{7, "42", "42"},
                                           // the main board's own values are forced
                                           ValueCase{4, "10", "0"}));

struct ComboCase {
  int key_code;
  const char* result;
};

void PrintTo(const ComboCase& c, std::ostream* os) {
  *os << KeyName(c.key_code);  // the result holds backslashes, awkward in test names
}

class PathComboTest : public EditorTest, public ::testing::WithParamInterface<ComboCase> {};

TEST_P(PathComboTest, OwnPartsKept) {
  // The main board holds the new path from the start, so nothing is typed. Its old and new paths
  // are then equal, and each modifier gives back D:\X\Y.DAT for it.
  WriteWorkFile(
      {MakeConference("MAIN BOARD", "D:\\X\\Y.DAT"), MakeConference("CONF 1", "C:\\PCB\\A.DAT")});
  TabTo(kMsgsField);
  console_.Keys({GetParam().key_code, 'Y'});
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(FieldValue(Record(1), kMsgsField), GetParam().result);
  EXPECT_EQ(FieldValue(Record(0), kMsgsField), "D:\\X\\Y.DAT");
}

INSTANTIATE_TEST_SUITE_P(Modifiers, PathComboTest,
                         ::testing::Values(ComboCase{key::kCtrlF3, "D:\\PCB\\A.DAT"},
                                           ComboCase{key::kShiftF3, "C:\\PCB\\Y.DAT"},
                                           ComboCase{key::kAltF3, "D:\\X\\A.DAT"}));

TEST_F(GlobalUpdateTest, CurrentConferenceKeepsItsOwnOldParts) {
  // The operator typed the new path over C:\OLD\A.DAT; Ctrl-F3 spreads the
  // drive, and the current conference gets it on its own old path too.
  WriteWorkFile(
      {MakeConference("MAIN BOARD", "C:\\OLD\\A.DAT"), MakeConference("CONF 1", "C:\\PCB\\B.DAT")});
  TabTo(kMsgsField);
  // The new path has 10 characters and the old one 12, so the Del keys that TypeField adds up to
  // width 31 matter: they clear what the typing did not cover.
  TypeField("D:\\X\\Y.DAT", 31);
  console_.Keys({key::kCtrlF3, 'Y'});
  EndSession();
  ASSERT_TRUE(Run());
  // The drive comes from the typed text and the rest from the path held before the typing. Taking
  // the old parts from the edited form would give D:\X\Y.DAT here.
  EXPECT_EQ(FieldValue(Record(0), kMsgsField), "D:\\OLD\\A.DAT");
  EXPECT_EQ(FieldValue(Record(1), kMsgsField), "D:\\PCB\\B.DAT");
}

// One yes covers the whole pass: tune 7 plays once although two more conferences are blanked. An
// invalid path, in contrast, is asked about for each conference.
TEST_F(GlobalUpdateTest, BlankPathWarnedOnceThenEveryoneBlank) {
  WriteWorkFile({MakeConference("MAIN BOARD"), MakeConference("CONF 1", "C:\\PCB\\ONE\\MSGS"),
                 MakeConference("CONF 2", "C:\\PCB\\TWO\\MSGS")});
  TabTo(kMsgsField);
  console_.Keys({key::kF3, 'Y', 'Y'});  // ALL, then yes to the blank warning
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(TunesPlayed(7), 1);
  EXPECT_EQ(FieldValue(Record(1), kMsgsField), "");
  EXPECT_EQ(FieldValue(Record(2), kMsgsField), "");
}

TEST_F(GlobalUpdateTest, BlankPathRefusedAbortsThePass) {
  WriteWorkFile({MakeConference("MAIN BOARD"), MakeConference("CONF 1", "C:\\PCB\\ONE\\MSGS")});
  TabTo(kMsgsField);
  console_.Keys({key::kF3, 'Y', 'N'});
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(FieldValue(Record(1), kMsgsField), "C:\\PCB\\ONE\\MSGS");
  // An aborted pass leaves the operator on the conference where the key was pressed.
  EXPECT_EQ(session_.current, 0);
}

// F3 without a modifier gives each conference the same text, and the blank inside C:\A B makes it
// invalid each time. Conference 0 asks and gets Y, conference 1 asks and gets N. That makes two
// tunes, and conference 2 is never reached, so it needs no key.
TEST_F(GlobalUpdateTest, InvalidPathAskedPerConferenceAndNAborts) {
  WriteWorkFile({MakeConference("MAIN BOARD", "C:\\A B"), MakeConference("CONF 1", "C:\\ONE"),
                 MakeConference("CONF 2", "C:\\TWO")});
  TabTo(kMsgsField);
  console_.Keys({key::kF3, 'Y', 'Y', 'N'});  // keep it for 0, abort at 1
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(TunesPlayed(7), 2);
  EXPECT_EQ(FieldValue(Record(0), kMsgsField), "C:\\A B");
  EXPECT_EQ(FieldValue(Record(1), kMsgsField), "C:\\ONE");
  EXPECT_EQ(FieldValue(Record(2), kMsgsField), "C:\\TWO");
}

// Field 19 has the unchecked path class. Its text has blanks in it, like the invalid path of the
// test before, but it is copied with no question, so the Y for ALL is the only answer in the
// script.
TEST_F(GlobalUpdateTest, UncheckedPathCopiedWithoutAMessage) {
  std::vector<ConferenceRecord> records = {MakeConference("MAIN BOARD"), MakeConference("CONF 1")};
  SetField(records[0], 19, "NOT A NAME");
  WriteWorkFile(records);
  TabTo(19);
  console_.Keys({key::kF3, 'Y'});
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(TunesPlayed(7), 0);
  EXPECT_EQ(FieldValue(Record(1), 19), "NOT A NAME");
}

TEST_F(GlobalUpdateTest, EscAtTheAllQuestionChangesNothing) {
  WriteConferences(2);
  TabTo(7);
  console_.Type("5");
  // This Esc closes only the ALL question. The session goes on, so EndSession still sends an Esc
  // of its own.
  console_.Keys({key::kF3, key::kEsc});
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(FieldValue(Record(0), 7), "5");  // written back at the start
  EXPECT_EQ(FieldValue(Record(1), 7), "0");
  EXPECT_EQ(session_.records_written, 2);
}

TEST_F(GlobalUpdateTest, TagsStayAfterEscAndTheClearQuestionCanKeepThem) {
  WriteConferences(3);
  TabTo(7);
  console_.Type("5");
  // N to the ALL question opens the tag menu with the highlight on conference 0, so one Down
  // reaches CONF 1. Esc leaves the menu without updating anything but keeps the tag.
  console_.Keys({key::kF3, 'N', key::kDown, key::kEnter, key::kEsc});  // tag CONF 1, abort
  console_.Keys({key::kF3, 'N', 'N', key::kF10});                      // keep the tags, continue
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(FieldValue(Record(1), 7), "5");
  EXPECT_EQ(FieldValue(Record(2), 7), "0");
  // The tag outlives the second pass as well. A finished update does not clear the tags; only a
  // yes to the clear question does.
  EXPECT_EQ(session_.tag_count, 1);
  EXPECT_TRUE(session_.work.list.Tagged(1));
}

TEST_F(GlobalUpdateTest, ClearedTagsOpenAnUntaggedMenu) {
  WriteConferences(3);
  TabTo(7);
  console_.Type("5");
  // Space tags the entry and moves down one, so two of them tag conferences 0 and 1.
  console_.Keys({key::kF3, 'N', key::kSpace, key::kSpace, key::kEsc});  // tag 0 and 1
  console_.Keys({key::kF3, 'N', 'Y', key::kF10});  // clear them, continue with none
  // This round has one answer less than the round before. If the clear question still came up, it
  // would take the F10 and the keys after it would go to the wrong places.
  console_.Keys({key::kF3, 'N', key::kF10});       // no clear question: nothing tagged
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(FieldValue(Record(1), 7), "0");
  EXPECT_EQ(session_.tag_count, 0);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(session_.work.list.Tagged(i)) << i;
}

TEST_F(GlobalUpdateTest, TagMenuLayout) {
  WriteConferences(25);
  TabTo(7);
  // No EndSession follows, on purpose: the script runs dry while the menu is open, and the
  // exception leaves the menu on the virtual screen to be examined.
  console_.Keys({key::kF3, 'N', key::kEnter});
  EXPECT_THROW(Run(), platform::ScriptExhausted);  // the menu waits for a key
  EXPECT_EQ(console_.Text(24, 6, 74),
            "ENTER Toggles,  SPACE Toggles & Moves 1,  F10 Continues,   ESC Aborts");
  // The 0xFB character is the tag mark set by Enter; the row of CONF 1 has a blank in that place.
  EXPECT_EQ(console_.Text(2, 6, 37), "  \xFB      0     MAIN BOARD       ");
  EXPECT_EQ(console_.Text(3, 6, 37), "         1     CONF 1           ");
  // The left column holds conferences 0 to 19 from row 2 down, so conference 20 starts the right
  // column on row 2 and conference 24 is on row 2 + 4 = 6.
  EXPECT_EQ(console_.Text(2, 43, 74), "        20     CONF 20          ");
  EXPECT_EQ(console_.Text(6, 43, 74), "        24     CONF 24          ");
  // Enter toggles without moving, so the highlight is still on the first entry.
  EXPECT_EQ(console_.AttrAt(2, 6), ColorAttr(11, 4));  // the highlight
  EXPECT_EQ(console_.AttrAt(3, 6), ColorAttr(11, 1));
  EXPECT_EQ(console_.AttrAt(1, 1), ColorAttr(15, 1));
  EXPECT_EQ(session_.tag_count, 1);
}

TEST_F(GlobalUpdateTest, MonochromeMenuColours) {
  // SetUp turns mono mode off before each test, so it has to be set here, before Run, and needs no
  // reset afterwards.
  SetMonoMode(true);
  WriteConferences(3);
  TabTo(7);
  console_.Keys({key::kF3, 'N'});
  EXPECT_THROW(Run(), platform::ScriptExhausted);
  EXPECT_EQ(console_.AttrAt(1, 1), ColorAttr(0, 7));
  // The highlight is the normal pair of colours swapped.
  EXPECT_EQ(console_.AttrAt(2, 6), ColorAttr(7, 0));  // the highlight
  EXPECT_EQ(console_.AttrAt(3, 6), ColorAttr(0, 7));
}

// A combined path longer than the field is reported as a name the path
// check rejects: Y keeps the cut text and copies the file to it, N ends the
// pass before that conference is written.
TEST_F(GlobalUpdateTest, CombinedPathLongerThanTheFieldIsReported) {
  // Alt joins the new drive and directory, 30 characters, to the conference's own LONGNAME.DAT, 12
  // characters. Of those 42 only 31 fit, which leaves the L as the whole file name.
  const std::string cut = "D:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\L";  // 31 characters
  // The value 0 sends no answer, so the run stops with the question on the screen. Y and N then
  // each play a session to its end.
  for (int answer : {0, int('Y'), int('N')}) {
    SCOPED_TRACE(answer == 0 ? "the question" : std::string(1, char(answer)));
    // The run before may have been left in the middle of a pass by the exception, so the form
    // engine and the session both start afresh.
    ResetFormEngine();
    session_ = EditorSession();
    // The Y run creates the file L here. It must be gone before the N run, which checks that no
    // such file is made.
    std::filesystem::remove_all(dir_.Path("d/AAAAAAAA"));
    dir_.Write("c/PCB/LONGNAME.DAT", "long");
    WriteWorkFile({MakeConference("MAIN BOARD", "D:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\X"),
                   MakeConference("CONF 1", "C:\\PCB\\LONGNAME.DAT")});
    TabTo(kMsgsField);
    console_.Keys({key::kAltF5, 'Y', 'N'});  // ALL, keep the old files
    if (answer == 0) {
      EXPECT_THROW(Run(), platform::ScriptExhausted);
      const std::string screen = console_.Dump();
      EXPECT_NE(screen.find("64 - "), std::string::npos) << screen;
      EXPECT_NE(screen.find(" Checking for VALID File name"), std::string::npos) << screen;
      continue;
    }
    console_.Key(answer);
    EndSession();
    ASSERT_TRUE(Run());
    if (answer == 'Y') {
      EXPECT_EQ(FieldValue(Record(1), kMsgsField), cut);
      EXPECT_EQ(dir_.Read("d/AAAAAAAA/BBBBBBBB/CCCCCCCC/L"), "long");
    } else {
      EXPECT_EQ(FieldValue(Record(1), kMsgsField), "C:\\PCB\\LONGNAME.DAT");
      EXPECT_FALSE(dir_.Exists("d/AAAAAAAA/BBBBBBBB/CCCCCCCC/L"));
    }
  }
}

struct PageCase {
  int downs;    // from entry 1
  int updated;  // the conference the Enter tags
};

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << "PgDn from entry " << c.downs + 1 << " tags conference " << c.updated;
}

class TagMenuPageTest : public EditorTest, public ::testing::WithParamInterface<PageCase> {};

// Entries count from 1 and conferences from 0. From entry 58 of 100 there are 42 entries after it,
// more than 41, so PgDn moves 40 on to entry 98, conference 97. From entry 59 there are only 41,
// so the highlight stays and Enter tags conference 58.
TEST_P(TagMenuPageTest, PgDnNeedsMoreThan41EntriesAfter) {
  WriteConferences(100);
  TabTo(7);
  console_.Type("9");
  console_.Keys({key::kF3, 'N'});
  for (int i = 0; i < GetParam().downs; ++i) console_.Key(key::kDown);
  console_.Keys({key::kPgDn, key::kEnter, key::kF10});
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(FieldValue(Record(GetParam().updated), 7), "9");
  EXPECT_EQ(session_.tag_count, 1);
}

INSTANTIATE_TEST_SUITE_P(Entries, TagMenuPageTest,
                         ::testing::Values(PageCase{57, 97},    // entry 58 -> 98
                                           PageCase{58, 58}));  // entry 59 stays

// End puts the highlight on the last entry, conference 9, and the PgUp after it must not move it.
// Enter then tags conference 9, and conference 8 keeps its 0.
TEST_F(GlobalUpdateTest, SmallMenuIsOneColumnAndPagesNever) {
  WriteConferences(10);
  TabTo(7);
  console_.Type("3");
  console_.Keys({key::kF3, 'N', key::kPgDn, key::kEnd, key::kPgUp, key::kEnter, key::kF10});
  EndSession();
  ASSERT_TRUE(Run());
  EXPECT_EQ(FieldValue(Record(9), 7), "3");
  EXPECT_EQ(FieldValue(Record(8), 7), "0");
}

// The pass stores only the field it updates; each updated record must come
// out as the whole write-back of the form would make it (ConferenceToForm,
// the new text, FormToConference), for every key family and modifier, over
// hand-made conferences and ones of random bytes.
constexpr int kPathField = 13;

// One key on one field; the value is stored in conference 0 before the session, so no text is
// typed.
struct PassCase {
  int key_code;
  int field;
  const char* value;  // conference 0's value of the field, spread by the key
};

void PrintTo(const PassCase& c, std::ostream* os) {
  *os << KeyName(c.key_code) << " on field " << c.field;
}

class PassBytesTest : public EditorTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassBytesTest, RecordsAsTheWholeWriteBackMakesThem) {
  const PassCase& c = GetParam();
  std::vector<ConferenceRecord> records = {MakeConference("MAIN BOARD"),
                                           MakeConference("CONF 1", "C:\\PCB\\ONE\\MSGS")};
  SetField(records[0], c.field, c.value);
  // A fixed seed gives the same records on each run, so a failure can be repeated.
  uint32_t seed = 777;
  for (int k = 2; k < 8; ++k) {
    ConferenceRecord r;
    for (uint8_t& b : r.bytes) {
      seed = seed * 1103515245u + 12345u;
      // The middle bits are taken because the low bits of such a generator repeat after short
      // periods. The unsigned arithmetic wraps, which is well defined.
      b = uint8_t(seed >> 16);
    }
    // Named and with valid paths in the updated fields, so that no check asks.
    SetField(r, 2, "R" + std::to_string(k));
    SetField(r, c.field == 19 ? 19 : kPathField, "C:\\R" + std::to_string(k) + "\\F.DAT");
    records.push_back(r);
  }
  WriteWorkFile(records);
  TabTo(c.field);
  const UpdateKey key = ClassifyUpdateKey(c.key_code);
  console_.Key(c.key_code);
  // F4 handles only the current conference and so has no ALL question, and F3 touches no files and
  // so has no question about old ones. F5 asks both, in this order.
  if (key.family != UpdateFamily::kF4) console_.Key('Y');  // ALL
  if (key.family != UpdateFamily::kF3) console_.Key('N');  // keep the old files
  EndSession();
  ASSERT_TRUE(Run());

  FieldText first(31);
  ConferenceToForm(records[0], 0, first);
  // The text to spread is read back through the form and not taken from the case, because the
  // form's own rendering of the record is what the pass works with.
  const std::string fresh_text = first.Value(c.field);
  const PathParts fresh = SplitPath(TrimBoth(fresh_text));
  const size_t updated = key.family == UpdateFamily::kF4 ? 1 : records.size();
  for (size_t i = 0; i < records.size(); ++i) {
    // Conference 0 is written back before the pass, then each one updated.
    ConferenceRecord want = records[i];
    // Conference 0 goes through the form twice, first unchanged and then with the update. Each
    // other conference within the updated count goes through once, and with F4 the rest go through
    // no steps and must keep their bytes.
    for (int step = 0; step < (i == 0 ? 2 : i < updated ? 1 : 0); ++step) {
      FieldText text(31);
      ConferenceToForm(want, int32_t(i), text);
      // The size of 32 lets field numbers 1 to 31 be used as indexes. The copy has to be taken
      // before the new text is set, since FormToConference is given both the changed form and the
      // texts as loaded.
      std::vector<std::string> loaded(32);
      for (int f = 1; f <= 31; ++f) loaded[size_t(f)] = text.Value(f);
      if (i > 0 || step == 1) {
        if (ClassOfField(c.field) == FieldClass::kValue) {
          text.Value(c.field) = TrimBoth(fresh_text);
        } else {
          // Conference 0 combines the new path with the text it was loaded with. Nothing was
          // typed, so both are the same text.
          const std::string& own = i == 0 ? fresh_text : loaded[size_t(c.field)];
          text.Value(c.field) = CombinePath(key.modifier, fresh, SplitPath(TrimBoth(own)));
        }
      }
      FormToConference(text, int32_t(i), want, loaded);
    }
    // All bytes are compared, so a change outside the updated field shows up too, and the random
    // records make such a change hard to miss.
    EXPECT_EQ(Record(int(i)).bytes, want.bytes) << "conference " << i;
  }
}

// The path field is named by kPathField because kMsgsField is a protected member of the fixture
// and cannot be reached from namespace scope.
INSTANTIATE_TEST_SUITE_P(
    Keys, PassBytesTest,
    ::testing::Values(PassCase{key::kF3, 3, "N"}, PassCase{key::kF3, 5, "Y"},
                      PassCase{key::kF3, 4, "-12"}, PassCase{key::kF3, 7, "200"},
                      PassCase{key::kF3, 17, "7"}, PassCase{key::kF3, 8, "N"},
                      PassCase{key::kF3, 11, "0"}, PassCase{key::kF3, 12, "32767"},
                      PassCase{key::kF3, 20, "0"}, PassCase{key::kF3, 19, "D:\\ANY"},
                      PassCase{key::kF3, kPathField, "D:\\NEW\\X.DAT"},
                      PassCase{key::kAltF3, kPathField, "D:\\NEW\\X.DAT"},
                      PassCase{key::kCtrlF3, kPathField, "D:\\NEW\\X.DAT"},
                      PassCase{key::kShiftF3, kPathField, "D:\\NEW\\X.DAT"},
                      PassCase{key::kF4, kPathField, "D:\\NEW\\X.DAT"},
                      PassCase{key::kAltF4, kPathField, "D:\\NEW\\X.DAT"},
                      PassCase{key::kCtrlF4, kPathField, "D:\\NEW\\X.DAT"},
                      PassCase{key::kShiftF4, kPathField, "D:\\NEW\\X.DAT"},
                      PassCase{key::kF5, kPathField, "D:\\NEW\\X.DAT"},
                      PassCase{key::kAltF5, kPathField, "D:\\NEW\\X.DAT"},
                      PassCase{key::kCtrlF5, kPathField, "D:\\NEW\\X.DAT"},
                      PassCase{key::kShiftF5, kPathField, "D:\\NEW\\X.DAT"}));

}  // namespace
}  // namespace kv::test
