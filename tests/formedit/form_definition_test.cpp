/*
 * Checks the reading of form definition files into the field table and the help and note texts.
 * EncodeFormDefinition() builds the bytes, Read() puts them into a temporary file and reads them
 * into new tables, and the tests look at ErrorNumber(), defs_ and text_. A file is a row of
 * 64-byte records, the first holding the count of fields, with optional text sections after them.
 * Several tests change single bytes of a good file to see that it is refused.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "formedit/form_definition_writer.h"
#include "formedit/form_engine.h"
#include "platform/host_fs.h"
#include "support/temp_dir.h"
#include "toolkit/files.h"

namespace kv {
namespace {

FieldDef Field(int type, int row, int left, int right, int stored) {
  FieldDef f;
  f.field_type = int16_t(type);
  f.row = int16_t(row);
  f.left_col = int16_t(left);
  f.right_col = int16_t(right);
  f.stored_length = int16_t(stored);
  return f;
}

// The stored lengths 2, 13 and 4 lead to the offsets 1, 3 and 16 and the record length 19 that
// later tests expect.
FieldDefs ThreeFields() {
  // Entry 0 is no field. It stays empty here, because EncodeFormDefinition() works out the count
  // itself.
  FieldDefs defs(4);
  defs[1] = Field(kInteger, 3, 10, 15, 2);
  defs[2] = Field(kText, 4, 10, 22, 13);
  defs[3] = Field(kSingle, 5, 10, 17, 4);
  return defs;
}

class FormDefinitionTest : public ::testing::Test {
 protected:
  // Reads bytes as a form definition file into tables for fields fields.
  void Read(const std::string& bytes, int fields = 3) {
    dir_.Write("FORM.FRM", bytes);
    // One entry more than there are fields, for the count in entry 0. New tables in each call keep
    // the values of an earlier read out of the checks.
    defs_ = FieldDefs(size_t(fields) + 1);
    text_ = FieldText(fields);
    ReadFormDefinition(dir_.Path("FORM.FRM"), 0, defs_, text_);
  }

  test::TempDir dir_;
  FieldDefs defs_;
  FieldText text_;
};

// A host read error anywhere in the file, the help and note texts too, is
// given back as the host's error (reading again may mend it), never as
// success or as a fault of the file (82); the end of the file and an
// over-long line still end the texts quietly.
TEST_F(FormDefinitionTest, AHostReadErrorAnywhereIsReported) {
  const std::string bytes = EncodeFormDefinition(
      ThreeFields(), {{'H', {"help one", "help two", "help three"}}, {'N', {"n1", "n2", "n3"}}});
  platform::ClearFaults();
  Read(bytes);
  ASSERT_EQ(ErrorNumber(), 0);
  // The first run, without a fault, counts the host reads; the loop then lets each of them fail in
  // turn.
  const int64_t reads = platform::HostCalls(platform::FaultOp::kRead);
  // Without this the loop could run zero times and pass while checking nothing.
  ASSERT_GT(reads, 4);
  for (int64_t nth = 1; nth <= reads; ++nth) {
    SCOPED_TRACE(nth);
    platform::ClearFaults();
    platform::InjectFault(platform::FaultOp::kRead, int(nth), EIO);
    Read(bytes);
    EXPECT_EQ(ErrorNumber(), 57);
  }
  platform::ClearFaults();
  dir_.Write("FORM.FRM", bytes);
  platform::InjectFault(platform::FaultOp::kRead, 1, EIO);
  EXPECT_EQ(CountFormFields(dir_.Path("FORM.FRM")), 0);
  // A count of 0 is also the answer for an unusable file, so the error number is needed to tell a
  // failed read from that.
  EXPECT_EQ(ErrorNumber(), 57);
  platform::ClearFaults();
}

// Words are stored low byte first: row 7 is 07 00 at byte 2, and 300, which is 0x012C, is 2C 01 at
// byte 38. The expected strings carry their length because they contain zero bytes.
TEST_F(FormDefinitionTest, RecordRoundTripsByteByByte) {
  FieldDef f = Field(kMoney, 7, 3, 12, 8);
  f.logic_chars = {'Y', '/', 'N', ' ', ' ', ' ', ' ', ' '};
  f.decimals = -1;
  f.protect = -1;
  f.extra_word = 300;
  f.low_limit = -1.5;
  f.high_limit = 1e300;
  f.currency_text = {'D', 'M', ' ', ' ', ' ', ' ', ' ', ' '};
  std::string bytes = EncodeFieldDef(f);
  ASSERT_EQ(bytes.size(), 64u);
  EXPECT_EQ(bytes.substr(2, 2), std::string("\x07\x00", 2));
  EXPECT_EQ(bytes.substr(36, 2), std::string("\xFF\xFF", 2));
  EXPECT_EQ(bytes.substr(38, 2), std::string("\x2C\x01", 2));
  // -1.5 as an IEEE double, little-endian.
  EXPECT_EQ(bytes.substr(40, 8), std::string("\x00\x00\x00\x00\x00\x00\xF8\xBF", 8));
  FieldDef back = DecodeFieldDef(
      std::span<const uint8_t, 64>(reinterpret_cast<const uint8_t*>(bytes.data()), 64));
  // Encoding the decoded record again compares all 64 bytes at once, including fields that are not
  // checked by name.
  EXPECT_EQ(EncodeFieldDef(back), bytes);
  EXPECT_EQ(back.low_limit, -1.5);
  EXPECT_EQ(back.extra_word, 300);
}

// Each field starts where the one before it ends: 1, then 1 + 2 = 3, then 3 + 13 = 16. The last
// one adds four bytes, so the record is 19 long.
TEST_F(FormDefinitionTest, OffsetsAndRecordLengthAreComputed) {
  FieldDefs defs = ThreeFields();
  defs[1].offset = 99;  // the file's values are overwritten
  defs[0].row = 77;
  Read(EncodeFormDefinition(defs));
  EXPECT_EQ(ErrorNumber(), 0);
  EXPECT_EQ(defs_[0].field_count(), 3);
  EXPECT_EQ(defs_[1].offset, 1);
  EXPECT_EQ(defs_[2].offset, 3);
  EXPECT_EQ(defs_[3].offset, 16);
  EXPECT_EQ(defs_[0].record_length(), 19);
  EXPECT_EQ(defs_[2].right_col, 22);
  EXPECT_EQ(LastFieldIndex(defs_), 3);
}

// The texts are optional: a file that ends right after its four records is complete.
TEST_F(FormDefinitionTest, RecordsOnlyGiveEmptyTextsAndNoError) {
  std::string bytes = EncodeFormDefinition(ThreeFields());
  ASSERT_EQ(bytes.size(), 64u * 4);
  Read(bytes);
  EXPECT_EQ(ErrorNumber(), 0);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(text_.Help(k), "");
    EXPECT_EQ(text_.Note(k), "");
  }
}

// Each line after the section letter belongs to the next field, and an empty line still takes its
// turn. The second H section replaces the texts of fields 1 and 2 and leaves the third from the
// first section.
TEST_F(FormDefinitionTest, SectionsFillHelpThenNotesAndASecondHOverwrites) {
  std::string bytes =
      EncodeFormDefinition(ThreeFields(), {{'H', {"help one", "", "help three"}},
                                           {'N', {"note one", "note two", "note three"}},
                                           {'H', {"again one", "again two"}}});
  Read(bytes);
  EXPECT_EQ(ErrorNumber(), 0);
  EXPECT_EQ(text_.Help(1), "again one");
  EXPECT_EQ(text_.Help(2), "again two");
  EXPECT_EQ(text_.Help(3), "help three");  // the short third section ends the file
  EXPECT_EQ(text_.Note(1), "note one");
  EXPECT_EQ(text_.Note(3), "note three");
}

TEST_F(FormDefinitionTest, LineLimitsCtrlZAndTheLastLineWithoutCrLf) {
  // 193 characters is the longest text that is taken, not counting the section letter in front of
  // it; the next test shows that 194 is too many.
  const std::string longest(193, 'x');
  std::string bytes =
      EncodeFormDefinition(ThreeFields()) + "H" + longest + "\r\n" + "second\x1A\r\n" + "third";
  Read(bytes);
  EXPECT_EQ(ErrorNumber(), 0);
  EXPECT_EQ(text_.Help(1), longest);
  EXPECT_EQ(text_.Help(2), "second");
  EXPECT_EQ(text_.Help(3), "third");
}

// Reading stops at the long line, so field 2 gets no part of it and the third line and the notes
// are not reached. This is no error, and the text read before it stays.
TEST_F(FormDefinitionTest, ALineTooLongForTheBufferEndsTheReading) {
  std::string bytes = EncodeFormDefinition(ThreeFields()) + "Hfirst\r\n" + std::string(194, 'y') +
                      "\r\nthird\r\nN1\r\n2\r\n3\r\n";
  Read(bytes);
  EXPECT_EQ(ErrorNumber(), 0);
  EXPECT_EQ(text_.Help(1), "first");
  EXPECT_EQ(text_.Help(2), "");
  EXPECT_EQ(text_.Help(3), "");
  EXPECT_EQ(text_.Note(1), "");
}

// A name without a dot gets the extension .Frm, and a dot anywhere in the path switches that off.
TEST_F(FormDefinitionTest, CountFormFieldsAndTheNameRule) {
  dir_.Write("FORM.Frm", EncodeFormDefinition(ThreeFields()));
  dir_.Write("PLAIN", EncodeFormDefinition(FieldDefs(3, Field(kText, 1, 1, 5, 5))));
  char old_dir[4096];
  ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
  // The rule is about bare names, so the test has to work in the directory itself. Up to the
  // change back the checks are EXPECT and not ASSERT: a failed one must not leave the process in a
  // directory that is about to be removed.
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  EXPECT_EQ(CountFormFields("FORM"), 3);      // FORM.Frm
  EXPECT_EQ(CountFormFields("FORM.FRM"), 3);  // an extension: unchanged
  EXPECT_EQ(CountFormFields(".\\PLAIN"), 2);  // the dot of the path counts
  EXPECT_EQ(CountFormFields("PLAIN"), 0);     // PLAIN.Frm does not exist
  EXPECT_EQ(CountFormFields("MISSING.FRM"), 0);
  FieldDefs defs(4);
  FieldText text(3);
  ReadFormDefinition("FORM", 0, defs, text);
  EXPECT_EQ(ErrorNumber(), 0);
  EXPECT_EQ(defs[3].offset, 16);
  ReadFormDefinition("NONE", 0, defs, text);
  EXPECT_NE(ErrorNumber(), 0);
  ASSERT_EQ(chdir(old_dir), 0);
}

// Files that are no form definition these tables can take: nothing is read
// and the error is "Invalid Parameter".
TEST_F(FormDefinitionTest, HostileFilesAreRefusedCleanly) {
  const std::string good = EncodeFormDefinition(ThreeFields());
  // Changes one word of the good file. The cast to uint16_t lets a negative value split into
  // bytes, low first: -5 is 0xFFFB and becomes FB FF. Byte 64 is the start of the first field's
  // record, with its row at 2, its right column at 6 and its stored length at 8.
  auto with_word = [&](size_t at, int16_t v) {
    std::string b = good;
    b[at] = char(uint16_t(v) & 0xFF);
    b[at + 1] = char(uint16_t(v) >> 8);
    return b;
  };
  // count: what CountFormFields gives for the file (0: no tables to size).
  struct Case {
    const char* what;
    std::string bytes;
    int fields;
    int count;
  } cases[] = {
      {"empty file", "", 3, 0},
      {"one byte", "\x03", 3, 0},
      {"count 0", with_word(0, 0), 3, 0},
      {"negative count", with_word(0, -5), 3, 0},
      {"count beyond the file", with_word(0, 3).substr(0, 64 * 3 + 10), 3, 0},
      {"one byte short", good.substr(0, 64 * 4 - 1), 3, 0},
      {"count of a word", with_word(0, 32767), 3, 0},
      {"count beyond the tables", with_word(0, 3), 2, 3},
      {"row 0", with_word(64 + 2, 0), 3, 3},
      {"row 51", with_word(64 + 2, 51), 3, 3},
      {"right column 81", with_word(64 + 6, 81), 3, 3},
      {"right before left", with_word(64 + 6, 9), 3, 3},
      {"negative stored length", with_word(64 + 8, -2), 3, 3},
      {"record longer than a word", with_word(64 + 8, 32767), 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Read(c.bytes, c.fields);
    EXPECT_EQ(ErrorNumber(), 82);
    // CountFormFields() holds the count against the size of the file but does not look into the
    // fields, so a bad row still gives 3 where ReadFormDefinition() refuses. A stored length of
    // 32767 is refused for the sum: with 13 and 4 more the record would pass 32767.
    EXPECT_EQ(CountFormFields(dir_.Path("FORM.FRM")), c.count);
    // A refusal must come before anything is stored: the tables are still as Read() made them,
    // even where just one field is bad.
    for (const FieldDef& d : defs_) EXPECT_EQ(d.stored_length, 0);
    EXPECT_EQ(defs_[0].offset, 0);
  }
  FieldDefs window = ThreeFields();
  window[2].field_type = kTextWindow;
  // Field 2 stands on row 4, so for a text window a bottom row of 3 cannot be.
  window[2].extra_word = 3;  // bottom above the top row
  Read(EncodeFormDefinition(window));
  EXPECT_EQ(ErrorNumber(), 82);
}

// Entry 0 counts two fields, so entry 3 is the head of a further page; its count of 3 leads to 3 +
// 3 = 6. A count of 0 there means no further page, and the last field is 2.
TEST_F(FormDefinitionTest, LastFieldIndexFollowsFurtherPages) {
  FieldDefs defs(7);
  defs[0].offset = 2;
  defs[1].offset = 1;
  defs[2].offset = 3;
  defs[3].offset = 3;  // a second page of three fields
  EXPECT_EQ(LastFieldIndex(defs), 6);
  defs[3].offset = 0;
  EXPECT_EQ(LastFieldIndex(defs), 2);
  defs[0].offset = 40;  // a count beyond the table stops inside it
  EXPECT_EQ(LastFieldIndex(defs), 6);
}

// The second page has its own head in entry 4, and its fields go on in the same record: the first
// page ends with four bytes at 16, so the next offsets are 20 and 24. The total of 27 is kept in
// entry 0 and not in the head of the page.
TEST_F(FormDefinitionTest, ASecondPageContinuesTheRecordImage) {
  dir_.Write("PAGE2.FRM", EncodeFormDefinition(FieldDefs(3, Field(kText, 9, 1, 4, 4))));
  FieldDefs defs = ThreeFields();
  defs.resize(7);
  // Entries 0 to 3 are filled by hand as reading the first page would leave them, because the
  // second page takes its first offset from them.
  defs[0].offset = 3;
  defs[1].offset = 1;
  defs[2].offset = 3;
  defs[3].offset = 16;
  FieldText text(6);
  ReadFormDefinition(dir_.Path("PAGE2.FRM"), 4, defs, text);
  EXPECT_EQ(ErrorNumber(), 0);
  EXPECT_EQ(defs[4].field_count(), 2);
  EXPECT_EQ(defs[5].offset, 20);
  EXPECT_EQ(defs[6].offset, 24);
  EXPECT_EQ(defs[0].record_length(), 27);
  EXPECT_EQ(LastFieldIndex(defs), 6);
}

}  // namespace
}  // namespace kv
