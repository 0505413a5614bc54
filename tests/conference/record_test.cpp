#include "conference/record.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kv {
namespace {

// A record written by hand at the layout's offsets, so that the table in
// the code is checked against an independent reading of the layout.
struct HandRecord {
  ConferenceRecord r;
  HandRecord() { r.bytes.fill(' '); }
  HandRecord& Text(int offset, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) r.bytes[size_t(offset) + i] = uint8_t(text[i]);
    return *this;
  }
  // text, blanks, and a 'Z' in the field's last byte.
  HandRecord& Full(int offset, int width, std::string_view text) {
    std::string t(text);
    t.resize(size_t(width) - 1, ' ');
    return Text(offset, t + "Z");
  }
  HandRecord& Byte(int offset, int v) {
    r.bytes[size_t(offset)] = uint8_t(v);
    return *this;
  }
  HandRecord& Word(int offset, int v) {
    r.bytes[size_t(offset)] = uint8_t(v & 0xFF);
    r.bytes[size_t(offset) + 1] = uint8_t((v >> 8) & 0xFF);
    return *this;
  }
};

// Conference "  Chat Room  " with every kind of field; the fixed texts
// fill their widths so the shown lengths are visible.
HandRecord Fixture() {
  HandRecord h;
  h.Text(0, "  Chat Room  X")  // 14 bytes; the form shows 13
      .Byte(14, 1)
      .Byte(15, 0)
      .Byte(16, 2)
      .Byte(17, 1)
      .Byte(18, 0)
      .Byte(19, 1)
      .Word(20, -5)
      .Word(22, 1000)
      .Word(24, 32767)
      .Byte(26, 255)
      .Full(27, 32, "C:\\PCB\\CHAT\\MSGS")  // shows 31
      .Text(59, " C:\\PCB\\CHAT\\USERS")
      .Byte(155, 7)
      .Full(156, 29, "C:\\PCB\\CHAT\\DIR")  // shows 28
      .Full(185, 26, "Chat upload area")    // shows 25
      .Byte(211, 0)
      .Full(296, 33, "C:\\PCB\\CHAT\\DLPATH.LST")   // shows 32
      .Full(358, 33, "C:\\PCB\\CHAT\\UPLOADS.LST")  // shows all 33
      .Full(515, 33, "C:\\PCB\\CHAT\\LAST.LST");
  // A 0-byte padded text: trimmed like spaces in the text form.
  for (int i = 420; i < 453; ++i) h.r.bytes[size_t(i)] = 0;
  h.Text(420, "D:\\ZERO");
  return h;
}

TEST(ConferenceToFormTest, ShowsEachFieldAsTheFormDoes) {
  FieldText text(31);
  ConferenceToForm(Fixture().r, 42, text);
  EXPECT_EQ(text.Value(1), "42");
  EXPECT_EQ(text.Value(2), "  Chat Room  ");  // 13 characters, blanks kept
  EXPECT_EQ(text.Value(3), "Y");
  EXPECT_EQ(text.Value(5), "N");
  EXPECT_EQ(text.Value(6), "*");  // a yes/no byte of 2
  EXPECT_EQ(text.Value(4), "-5");
  EXPECT_EQ(text.Value(11), "1000");
  EXPECT_EQ(text.Value(12), "32767");
  EXPECT_EQ(text.Value(7), "255");
  EXPECT_EQ(text.Value(13), "C:\\PCB\\CHAT\\MSGS               ");
  EXPECT_EQ(text.Value(13).size(), 31u);
  EXPECT_EQ(text.Value(18).size(), 28u);
  EXPECT_EQ(text.Value(19).size(), 25u);
  EXPECT_EQ(text.Value(24).size(), 32u);
  EXPECT_EQ(text.Value(26), "C:\\PCB\\CHAT\\UPLOADS.LST" + std::string(9, ' ') + "Z");
  EXPECT_EQ(text.Value(31).size(), 32u);
  EXPECT_EQ(text.Value(17), "7");
}

TEST(ConferenceToFormTest, AShortFormTakesOnlyItsFields) {
  FieldText text(5);
  ConferenceToForm(Fixture().r, 1, text);
  EXPECT_EQ(text.Value(5), "N");
  EXPECT_EQ(text.size(), 6);
}

TEST(FormToConferenceTest, WritesBackWholeRecordsWithTheFieldRules) {
  const HandRecord h = Fixture();
  FieldText text(31);
  ConferenceToForm(h.r, 42, text);
  ConferenceRecord back;
  back.bytes.fill(0xEE);
  FormToConference(text, 42, back);

  ConferenceRecord want = h.r;
  want.bytes[13] = ' ';  // the 14th byte of the name
  want.bytes[16] = 0;    // the undecided yes/no byte
  want.bytes[58] = ' ';  // last byte of each text shown one short
  want.bytes[184] = ' ';
  want.bytes[210] = ' ';
  want.bytes[328] = ' ';
  want.bytes[547] = ' ';
  // The zero bytes shown in the form stay, the last one becomes a space.
  want.bytes[452] = ' ';
  for (int end : {90, 122, 154, 240, 266, 295, 357, 419, 481, 514}) want.bytes[size_t(end)] = ' ';
  EXPECT_EQ(back.bytes, want.bytes);
  // Path358 keeps all 33 characters.
  EXPECT_EQ(back.bytes[390], 'Z');
}

// Fields still holding their loaded text are kept by bytes, not converted:
// the record must come out exactly as the full conversion makes it, for
// any bytes (undecided yes/no, zero bytes, numbers of every size), with
// one field edited or none.
// The hand-made record and random ones.
std::vector<ConferenceRecord> MixedRecords(int random) {
  std::vector<ConferenceRecord> records = {Fixture().r};
  uint32_t seed = 12345;
  for (int k = 0; k < random; ++k) {
    ConferenceRecord r;
    for (uint8_t& b : r.bytes) {
      seed = seed * 1103515245u + 12345u;
      b = uint8_t(seed >> 16);
    }
    records.push_back(r);
  }
  return records;
}

TEST(FormToConferenceTest, UnchangedFieldsKeptByBytesGiveWhatConvertingGives) {
  const std::vector<ConferenceRecord> records = MixedRecords(50);
  for (size_t k = 0; k < records.size(); ++k) {
    for (int number : {0, 42}) {
      for (int edited : {0, 2, 3, 4, 7, 13}) {
        SCOPED_TRACE("record " + std::to_string(k) + " number " + std::to_string(number) +
                     " edited " + std::to_string(edited));
        FieldText text(31);
        ConferenceToForm(records[k], number, text);
        std::vector<std::string> loaded(32);
        for (int f = 1; f <= 31; ++f) loaded[size_t(f)] = text.Value(f);
        if (edited != 0) text.Value(edited) = edited == 2 ? "NEW NAME" : "1";
        ConferenceRecord converted = records[k], kept = records[k];
        FormToConference(text, number, converted);
        FormToConference(text, number, kept, loaded);
        EXPECT_EQ(kept.bytes, converted.bytes);
      }
    }
  }
}

// One field stored by itself gives the bytes of the whole write-back of a
// form holding the record's own texts and that field's new text: for every
// field, texts of every kind (its own, yes/no, numbers in and out of range,
// blank, over-long) and the main board's number.
TEST(StoreOneFieldTest, GivesWhatTheWholeWriteBackGives) {
  const std::vector<ConferenceRecord> records = MixedRecords(20);
  const std::string texts[] = {"",
                               "Y",
                               "N",
                               "*",
                               "0",
                               "42",
                               "-7",
                               "1,000",
                               "254.5",
                               "99999",
                               "C:\\PCB\\NEW\\MSGS",
                               std::string(40, 'L'),
                               "  padded  "};
  for (size_t k = 0; k < records.size(); ++k) {
    for (int number : {0, 42}) {
      FieldText text(31);
      ConferenceToForm(records[k], number, text);
      std::vector<std::string> loaded(32);
      for (int f = 1; f <= 31; ++f) loaded[size_t(f)] = text.Value(f);
      for (int field = 2; field <= 31; ++field) {
        std::string own;
        FormValueOf(records[k].bytes, field, own);
        ASSERT_EQ(own, loaded[size_t(field)]) << "field " << field;
        std::vector<std::string> choices(std::begin(texts), std::end(texts));
        choices.push_back(own);
        for (const std::string& t : choices) {
          SCOPED_TRACE("record " + std::to_string(k) + " number " + std::to_string(number) +
                       " field " + std::to_string(field) + " text \"" + t + "\"");
          FieldText form = text;
          form.Value(field) = t;
          ConferenceRecord whole = records[k], one = records[k];
          FormToConference(form, number, whole, loaded);
          StoreOneField(one, number, field, t, own);
          EXPECT_EQ(one.bytes, whole.bytes);
          ConferenceRecord value = records[k];
          StoreOneValue(value, number, field, t);
          EXPECT_EQ(value.bytes, whole.bytes) << "stored without its own text";
        }
      }
    }
  }
}

TEST(FormToConferenceTest, NumbersRoundHalvesToEvenAndReadSeparators) {
  struct Case {
    std::string text;
    int word;
  };
  const std::vector<Case> cases = {
      {"2.5", 2}, {"3.5", 4}, {"-2.5", -2},       {"1,000", 1000},  {"  17 ", 17},
      {"", 0},    {"abc", 0}, {"-32768", -32768}, {"32767", 32767},
  };
  for (const Case& c : cases) {
    FieldText text(31);
    ConferenceToForm(Fixture().r, 3, text);
    text.Value(11) = c.text;
    ConferenceRecord r = Fixture().r;
    FormToConference(text, 3, r);
    EXPECT_EQ(int16_t(r.bytes[22] | (r.bytes[23] << 8)), c.word) << c.text;
  }
}

TEST(FormToConferenceTest, AnOutOfRangeNumberLeavesTheStoredValue) {
  FieldText text(31);
  ConferenceToForm(Fixture().r, 3, text);
  text.Value(11) = "40000";  // word
  text.Value(7) = "256";     // byte
  ConferenceRecord r = Fixture().r;
  FormToConference(text, 3, r);
  EXPECT_EQ(r.bytes[22] | (r.bytes[23] << 8), 1000);
  EXPECT_EQ(r.bytes[26], 255);
  text.Value(7) = "12";
  FormToConference(text, 3, r);
  EXPECT_EQ(r.bytes[26], 12);
}

TEST(FormToConferenceTest, YesNoIsOneOnlyForExactlyY) {
  for (auto [value, stored] : std::vector<std::pair<std::string, int>>{
           {"Y", 1}, {"N", 0}, {"*", 0}, {"", 0}, {"y", 0}, {"Y ", 0}}) {
    FieldText text(31);
    ConferenceToForm(Fixture().r, 3, text);
    text.Value(8) = value;
    ConferenceRecord r = Fixture().r;
    FormToConference(text, 3, r);
    EXPECT_EQ(r.bytes[17], stored) << "'" << value << "'";
  }
}

TEST(FormToConferenceTest, TheMainBoardKeepsItsFixedValues) {
  FieldText text(31);
  ConferenceToForm(Fixture().r, 0, text);
  text.Value(3) = "N";
  text.Value(4) = "5";
  text.Value(5) = "Y";
  text.Value(6) = "Y";
  text.Value(8) = "N";  // YesNo17 keeps what is typed
  text.Value(9) = "Y";  // YesNo18 too
  text.Value(10) = "Y";
  text.Value(11) = "9";
  text.Value(12) = "9";
  ConferenceRecord r;
  FormToConference(text, 0, r);
  EXPECT_EQ(r.bytes[14], 1);
  EXPECT_EQ(r.bytes[15], 0);
  EXPECT_EQ(r.bytes[16], 0);
  EXPECT_EQ(r.bytes[17], 0);
  EXPECT_EQ(r.bytes[18], 1);
  EXPECT_EQ(r.bytes[19], 0);
  for (int i = 20; i < 26; ++i) EXPECT_EQ(r.bytes[size_t(i)], 0) << i;
  // Another conference keeps all of them.
  FormToConference(text, 1, r);
  EXPECT_EQ(r.bytes[14], 0);
  EXPECT_EQ(r.bytes[20], 5);
}

TEST(FormToConferenceTest, NameIsCutOrFilledToFourteen) {
  FieldText text(31);
  ConferenceToForm(Fixture().r, 3, text);
  text.Value(2) = "A";
  ConferenceRecord r = Fixture().r;
  FormToConference(text, 3, r);
  EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.begin() + 15), "A             \x01");
  text.Value(2) = "ABCDEFGHIJKLMNOPQ";
  FormToConference(text, 3, r);
  EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.begin() + 14), "ABCDEFGHIJKLMN");
}

std::vector<std::string> Lines(const std::string& block) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = block.find("\r\n", start)) != std::string::npos; start = at + 2) {
    lines.push_back(block.substr(start, at - start));
  }
  EXPECT_EQ(start, block.size()) << "every line ends with CR LF";
  return lines;
}

TEST(TextBlockTest, ThirtyThreeLinesInItemOrder) {
  const std::vector<std::string> lines = Lines(TextBlock(Fixture().r, 31));
  const std::vector<std::string> want = {
      "Chat Room",                                               // 2 name, trimmed
      "0",                                                       // 3 YesNo15
      "0",                                                       // 4 YesNo16 = 2
      "-1",                                                      // 5 YesNo17
      "0",                                                       // 6 YesNo18
      "-1",                                                      // 7 YesNo19
      "1000",                                                    // 8 Number22
      "32767",                                                   // 9 Number24
      "255",                                                     // 10 Byte26
      "C:\\PCB\\CHAT\\MSGS",                                     // 11 Path27, the Z not shown
      "C:\\PCB\\CHAT\\USERS",                                    // 12 Path59, leading blank gone
      "",                                                        // 13 Path91
      "",                                                        // 14 Path123
      "7",                                                       // 15 Byte155
      "C:\\PCB\\CHAT\\DIR",                                      // 16 Path156
      "Chat upload area",                                        // 17 Text185
      "0",                                                       // 18 Byte211
      "",                                                        // 19 Path212
      "",                                                        // 20 Text241
      "-1",                                                      // 21 YesNo14
      "",                                                        // 22 Path267
      "C:\\PCB\\CHAT\\DLPATH.LST",                               // 23 Path296
      "-5",                                                      // 24 Number20
      "",                                                        // 25 Path329
      "C:\\PCB\\CHAT\\UPLOADS.LST" + std::string(9, ' ') + "Z",  // 26 Path358, whole
      "",                                                        // after 26
      "",                                                        // 27 Path391
      "D:\\ZERO",                                                // 28 Path420, zero bytes trimmed
      "",                                                        // after 28
      "",                                                        // 29 Path453
      "",                                                        // 30 Path482
      "",                                                        // after 30
      "C:\\PCB\\CHAT\\LAST.LST",                                 // 31 Path515
  };
  EXPECT_EQ(lines, want);
}

TEST(TextBlockTest, MainBoardRuleOnTheFirstTenLetters) {
  for (std::string name : {"main board", "Main BOARD xy", "MAIN BOARDS!!"}) {
    HandRecord h = Fixture();
    h.Text(0, "              ").Text(0, name);
    EXPECT_EQ(Lines(TextBlock(h.r, 31))[0], "Main Board") << name;
    EXPECT_EQ(TextItems(h.r)[2], "Main Board   ");
  }
  HandRecord h = Fixture();
  h.Text(0, " MAIN BOARD   ");
  EXPECT_EQ(Lines(TextBlock(h.r, 31))[0], "MAIN BOARD");
}

TEST(TextBlockTest, FieldCountSetsTheItems) {
  // Items above 31 are empty lines; a short form stops early.
  EXPECT_EQ(Lines(TextBlock(Fixture().r, 33)).size(), 35u);
  EXPECT_EQ(Lines(TextBlock(Fixture().r, 33)).back(), "");
  EXPECT_EQ(Lines(TextBlock(Fixture().r, 27)).size(), 27u);  // 26 items + the empty line
  EXPECT_EQ(TextBlock(Fixture().r, 1), "");
}

// The block appended in place after text already in the buffer is the
// block of the record's items, for the longest items any record can hold
// (full texts, "-32768", 255), empty ones and arbitrary bytes.
TEST(TextBlockTest, AppendedInPlaceMatchesTheItems) {
  std::vector<std::pair<std::string, ConferenceRecord>> records;
  ConferenceRecord longest;
  longest.bytes.fill('#');
  for (int word : {20, 22, 24})
    longest.bytes[size_t(word)] = 0, longest.bytes[size_t(word) + 1] = 0x80;
  for (int byte : {26, 155, 211}) longest.bytes[size_t(byte)] = 255;
  records.emplace_back("longest", longest);
  ConferenceRecord empty;
  empty.bytes.fill(0);
  records.emplace_back("empty", empty);
  ConferenceRecord noise;
  uint32_t seed = 12345;
  for (uint8_t& b : noise.bytes) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  records.emplace_back("noise", noise);
  records.emplace_back("hand", Fixture().r);
  for (const auto& [name, r] : records) {
    for (int count : {1, 2, 27, 31, 40}) {
      SCOPED_TRACE(name + " " + std::to_string(count));
      std::string block = "before";
      AppendTextBlock(r, count, block);
      EXPECT_EQ(block, "before" + TextBlock(TextItems(r), count));
    }
  }
}

TEST(FieldOfFormTest, LayoutHasNoGaps) {
  int covered = 0;
  for (int k = 2; k <= 31; ++k) covered += FieldOfForm(k).width;
  EXPECT_EQ(covered, kRecordSize);
  EXPECT_EQ(FieldOfForm(1).kind, RecordFieldKind::kNone);
  EXPECT_EQ(FieldOfForm(32).kind, RecordFieldKind::kNone);
  EXPECT_EQ(FieldOfForm(26).shown, 33);
}

}  // namespace
}  // namespace kv
