/*
 * Checks how the text of a form field becomes bytes in the record image, and how the field is then
 * shown, for numbers, dates, masked types and plain text. Most tests go through OneField: Store()
 * puts a text into the field and runs StoreFieldValue(), after which Image() gives the stored
 * bytes and Value() the text shown. A refused value must leave the image as it was. The number
 * picture, number parser, date normaliser and range message are also called directly, with tables
 * of their edge cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "formedit/form_engine.h"
#include "toolkit/text.h"

namespace kv {
namespace {

// Both columns belong to the field, so a width of 6 gives columns 10 to 15. Offsets count from 1,
// which puts the field at the first byte of the image. With no limits given, both are 0.
FieldDef Field(int type, int width, int stored, double low = 0, double high = 0) {
  FieldDef f;
  f.field_type = int16_t(type);
  f.row = 5;
  f.left_col = 10;
  f.right_col = int16_t(10 + width - 1);
  f.stored_length = int16_t(stored);
  f.offset = 1;
  f.low_limit = low;
  f.high_limit = high;
  return f;
}

// One field in its own tables with a record image of blanks.
struct OneField {
  // Entry 0 describes the table and is no field: its offset holds the count of fields, 1, and its
  // row the length of the record. The image starts as blanks, so a refused store can be seen by
  // the blanks still being there.
  explicit OneField(const FieldDef& f) : defs(2), text(1) {
    defs[0].offset = 1;
    defs[0].row = f.stored_length;
    defs[1] = f;
    text.RecordImage() = std::string(size_t(f.stored_length), ' ');
  }
  // Stores value; true when accepted.
  bool Store(const std::string& value) {
    text.Value(1) = value;
    // out comes back true for a refused value, which is why the result is turned round. The text
    // of the field may be rewritten even then, as a refused date shows.
    bool out = false;
    StoreFieldValue(1, text, defs, out);
    return !out;
  }
  std::string Image() const { return text.RecordImage(); }
  const std::string& Value() const { return text.Value(1); }
  FieldDefs defs;
  FieldText text;
};

// Built character by character, so zero bytes count as contents and do not end the string.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += char(c);
  return s;
}

// A blank number is not stored as 0 but as a marker of its type, so the two can be told apart.
// Bytes are low first: 01 00 00 80 is 0x80000001, or -2147483647.
TEST(StoreFieldValueTest, BlankNumericFieldsStoreTheirMarkers) {
  struct Case {
    int type, stored;
    std::string marker;
  } cases[] = {
      {kInteger, 2, Bytes({0x01, 0x80})},  // -32767
      {kLongInteger, 4, Bytes({0x01, 0x00, 0x00, 0x80})},
      {kSingle, 4, Bytes({0xFD, 0xFF, 0x7F, 0xFF})},
      {kDouble, 8, Bytes({0xE2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xFF})},
      {kMoney, 8, Bytes({0xE2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xFF})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    OneField f(Field(c.type, 6, c.stored, 1, 100));  // limits do not apply to a blank
    // The zero byte in the text counts as a blank too. The length 6 is needed because the literal
    // would otherwise end after its first two characters.
    EXPECT_TRUE(f.Store(std::string("  \0   ", 6)));
    EXPECT_EQ(f.Image(), c.marker);
  }
}

// An accepted number is shown again right-aligned in its picture, while a refused one stays as
// typed so that it can be corrected. 99.6 is stored in an integer field as 100, and 1.5E2 is 150
// and too high.
TEST(StoreFieldValueTest, LimitsOneToHundred) {
  struct Case {
    int type;
    const char* value;
    bool accepted;
    const char* shown;
  } cases[] = {
      {kInteger, "0     ", false, "0     "},
      {kInteger, "101   ", false, "101   "},
      {kInteger, "100   ", true, "   100"},
      {kInteger, "99.6  ", true, "   100"},
      {kDouble, "1E2   ", true, "   100"},
      {kDouble, "1d2   ", true, "   100"},
      {kDouble, "1.5E2 ", false, "1.5E2 "},
      {kLongInteger, "abc   ", false, "abc   "},  // reads as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    OneField f(Field(c.type, 6, c.type == kDouble ? 8 : c.type == kInteger ? 2 : 4, 1, 100));
    EXPECT_EQ(f.Store(c.value), c.accepted);
    EXPECT_EQ(f.Value(), c.shown);
    if (!c.accepted) {
      // Still the blanks that OneField started with: the refusal came before any byte was stored.
      EXPECT_EQ(f.Image(), std::string(f.Image().size(), ' '));
    }
  }
  OneField d(Field(kDouble, 6, 8, 1, 100));
  ASSERT_TRUE(d.Store("1E2"));
  double stored;
  // Copied out because the bytes of a string need not be aligned for a double.
  std::memcpy(&stored, d.Image().data(), 8);
  EXPECT_EQ(stored, 100.0);
  OneField i(Field(kInteger, 6, 2, 1, 100));
  ASSERT_TRUE(i.Store("  42"));
  EXPECT_EQ(i.Image(), Bytes({42, 0}));
  // A half is stored as the picture shows it: away from zero.
  struct Half {
    int type, stored;
    const char* value;
    const char* shown;
    // Low byte first: -2.5 becomes -3, which is 0xFFFD and so stored as FD FF.
    std::string image;
  } halves[] = {
      {kInteger, 2, "2.5   ", "     3", Bytes({3, 0})},
      {kInteger, 2, "-2.5  ", "    -3", Bytes({0xFD, 0xFF})},
      {kLongInteger, 4, "4.5   ", "     5", Bytes({5, 0, 0, 0})},
  };
  for (const Half& h : halves) {
    SCOPED_TRACE(h.value);
    OneField f(Field(h.type, 6, h.stored, -100, 100));
    ASSERT_TRUE(f.Store(h.value));
    EXPECT_EQ(f.Value(), h.shown);
    EXPECT_EQ(f.Image(), h.image);
  }
}

TEST(StoreFieldValueTest, AValueThatDoesNotFitItsStoredTypeIsRefused) {
  // The limits are wider than the type, so it is the two-byte range that refuses 40000. The lowest
  // value, -32768, still fits and is stored as 00 80.
  OneField f(Field(kInteger, 6, 2, -100000, 100000));
  EXPECT_FALSE(f.Store("40000"));
  EXPECT_EQ(f.Image(), "  ");
  EXPECT_TRUE(f.Store("-32768"));
  EXPECT_EQ(f.Image(), Bytes({0x00, 0x80}));
  // 1E39 lies within these limits but above the largest single, about 3.4E38.
  OneField s(Field(kSingle, 8, 4, -1e300, 1e300));
  EXPECT_FALSE(s.Store("1E39"));
}

// With decimals at -1 the number shows the decimals it has, so 0.25 gives .25. A blank currency
// text means the dollar sign. DM 1,234.50 would need 11 places in a field of 10, so the currency
// gives way to the % mark; a plain number with decimals at -1 is cut instead, 12345 to 123.
TEST(StoreFieldValueTest, NumberPictures) {
  struct Case {
    int type, width, decimals;
    const char* currency;
    double value;
    const char* shown;
  } cases[] = {
      {kMoney, 10, 2, "        ", 1234.5, " $1,234.50"},
      {kMoney, 10, 2, "$       ", 1234.5, " $1,234.50"},
      {kMoney, 10, 2, "DM      ", 34.5, "  DM 34.50"},
      {kMoney, 10, 2, "\x9C       ", 34.5,
       "    \x9C"
       "34.50"},
      {kMoney, 10, 2, "DM      ", -34.5, " -DM 34.50"},   // the sign stays
      {kMoney, 10, 2, "DM      ", 1234.5, "% 1,234.50"},  // no room: overflow mark
      {kDouble, 10, 2, "", 1234.5, "  1,234.50"},
      {kInteger, 6, 0, "", 12, "    12"},
      {kDouble, 8, -1, "", 0.25, "     .25"},
      {kDouble, 3, -1, "", 12345, "123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    FieldDef f = Field(c.type, c.width, 8);
    f.decimals = int16_t(c.decimals);
    std::string cur = c.currency;
    // Padded to the eight characters that the copy puts into currency_text, so blanks and not
    // leftovers follow a short currency.
    cur.resize(8, ' ');
    std::copy(cur.begin(), cur.end(), f.currency_text.begin());
    std::string text(size_t(c.width), ' ');
    FormatNumberField(c.value, f, text);
    EXPECT_EQ(text, c.shown);
  }
}

// Dates are stored as a two-byte day number, low byte first. A two-digit year is taken into the
// 1900s, and the field then shows the full date.
TEST(StoreFieldValueTest, Dates) {
  OneField f(Field(kDate, 10, 2, -30000, 30000));
  EXPECT_TRUE(f.Store("1 -2 -95  "));
  EXPECT_EQ(f.Value(), "01-02-1995");
  // The bytes go through uint8_t first; a char above 127 could otherwise turn negative and spoil
  // the other half of the word.
  int16_t day = int16_t(uint8_t(f.Image()[0]) | (uint8_t(f.Image()[1]) << 8));
  EXPECT_EQ(day, DateToDays("01-02-1995"));

  // Reads as a date but prints back as another: refused, text normalised,
  // the record image keeps the earlier date.
  const std::string before = f.Image();
  EXPECT_FALSE(f.Store("2 -30-95  "));
  EXPECT_EQ(f.Value(), "02-30-1995");
  EXPECT_EQ(f.Image(), before);

  // Blank and unreadable dates are no error and store the no-date number.
  OneField b(Field(kDate, 10, 2, 1, 2));
  // The limits 1 to 2 do not apply to a blank date. Its number, stored as 00 80, is -32768.
  EXPECT_TRUE(b.Store("  -  -19  "));
  EXPECT_EQ(b.Image(), Bytes({0x00, 0x80}));

  // Limits of a date field are day numbers as well, so they are made with the same conversion as
  // the stored value.
  OneField limited(Field(kDate, 10, 2, DateToDays("01-01-1990"), DateToDays("12-31-1999")));
  EXPECT_FALSE(limited.Store("01-01-2000"));
  EXPECT_TRUE(limited.Store("06-15-1995"));

  OneField dmy(Field(kDateDayFirst, 10, 2, -30000, 30000));
  EXPECT_TRUE(dmy.Store("25-12-91  "));
  EXPECT_EQ(dmy.Value(), "25-12-1991");
  // 4377 is 17 * 256 + 25, so the bytes are 25 and 17. The range message test shows the same
  // number as 12-25-1991: the order of day and month changes the text and not the number.
  EXPECT_EQ(dmy.Image(), Bytes({4377 & 0xFF, 4377 >> 8}));
}

// Masked types store their digits without the punctuation: a phone number takes 14 columns on the
// screen and 10 bytes in the record. An empty zip code stores nine blanks. Upper-casing leaves the
// character 0x81 alone.
TEST(StoreFieldValueTest, MaskedAndTextTypes) {
  struct Case {
    int type, width, stored;
    const char* value;
    const char* image;
    const char* shown;
  } cases[] = {
      {kPhone, 14, 10, "(123) 456-7890", "1234567890", "(123) 456-7890"},
      {kSocialSecurity, 11, 9, "123-45-6789", "123456789", "123-45-6789"},
      {kZipCode, 10, 9, "12345-6789", "123456789", "12345-6789"},
      {kZipCode, 10, 9, "     -    ", "         ", "     -    "},
      {kUpperText, 6, 6, "ab c\x81z", "AB C\x81Z", "AB C\x81Z"},
      {kUpperText, 6, 6, "  ab c", "AB C  ", "AB C  "},  // left-aligned
      {kCapitalized, 9, 9, "main bo x", "Main Bo X", "Main Bo X"},
      {kText, 4, 4, "ab  ", "ab  ", "ab  "},
      {kText, 6, 3, "abcdef", "abc", "abcdef"},  // never beyond its stored length
      {21, 4, 4, "x1 y", "x1 y", "x1 y"},        // codes without rules are text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    OneField f(Field(c.type, c.width, c.stored));
    EXPECT_TRUE(f.Store(c.value));
    EXPECT_EQ(f.Image(), c.image);
    EXPECT_EQ(f.Value(), c.shown);
  }
  // An indirect field takes its real type from extra_word. Here that is an integer, so 10 is
  // refused by the limit 9, and 7 is stored as a two-byte number.
  FieldDef indirect = Field(kIndirect, 6, 2, 1, 9);
  indirect.extra_word = kInteger;
  OneField ind(indirect);
  EXPECT_FALSE(ind.Store("10"));
  EXPECT_TRUE(ind.Store("7"));
  EXPECT_EQ(ind.Image(), Bytes({7, 0}));
}

// Characters that are no part of a number are skipped, as in "1 000" and "$1,234.5", and a second
// point ends it. An E with no digit before it is skipped too, so E5 is 5. Results beyond the range
// of a double, at either end, set the error and give 0: 17.9E307 just fits, 1.8E308 does not.
TEST(ParseNumberTextTest, Table) {
  struct Case {
    const char* text;
    bool error;
    double value;
  } cases[] = {
      {"", false, 0},
      {"  12  ", false, 12},
      {"1.2.3", false, 1.2},
      {"-5", false, -5},
      {"1 000", false, 1000},
      {"E5", false, 5},
      {"$1,234.5", false, 1234.5},
      {"1E2", false, 100},
      {"2.5d1", false, 25},
      {"1E308", false, 1e308},
      {"2E308", true, 0},
      {"1.8E308", true, 0},
      {"17.9E307", false, 1.79e308},
      {"1E-400", true, 0},
      {"1E400", true, 0},
      {"+-+5", false, 0},
      {"abc", false, 0},
      {"-.5", false, -0.5},
      {"1e99999999999999999999", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both results start out wrong, the flag as the opposite of what is expected and the value as
    // -1, so a call that fails to set them cannot pass.
    bool error = !c.error;
    double value = -1;
    ParseNumberText(c.text, error, value);
    EXPECT_EQ(error, c.error);
    EXPECT_DOUBLE_EQ(value, c.value);
  }
  // 309 nines come close to 1E309, above the largest double of about 1.8E308, so the digits alone
  // can overflow without an exponent.
  std::string digits(309, '9');
  bool error = false;
  double value = 1;
  ParseNumberText(digits, error, value);
  EXPECT_TRUE(error);
  EXPECT_EQ(value, 0);
}

// Month, day and year have fixed places, and the third and sixth characters become dashes whatever
// was typed there. A year of two digits gets 19 in front, so a single 5 becomes "195 " with a
// blank left open. A blank date keeps the 19 ready for typing.
TEST(NormalizeDateTextTest, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"1 -2 -95  ", "01-02-1995"}, {" 1- 2-1995", "01-02-1995"}, {"12-25-1991", "12-25-1991"},
      {"  -  -19  ", "  -  -19  "}, {"  -  -20  ", "  -  -20  "}, {"1 /2 /5   ", "01-02-195 "},
      {"          ", "  -  -19  "},
  };
  for (const Case& c : cases) {
    std::string t = c.in;
    NormalizeDateText(t);
    EXPECT_EQ(t, c.out) << c.in;
  }
  std::string short_text = "1-2";
  NormalizeDateText(short_text);  // never writes past a short text
  // The third place belongs to a dash, so the 2 that stood there is replaced.
  EXPECT_EQ(short_text, "1--");
}

// The refused text stands in brackets as it was typed, and the carriage return puts the limits on
// a second line. A positive limit has a blank where the minus sign of -2.5 stands. In a date field
// the limits are turned from day numbers into dates, 1 into 01-01-1980, in the order of the
// field's type.
TEST(RangeMessageTest, ByteForByte) {
  FieldDef f = Field(kInteger, 6, 2, 1, 100);
  EXPECT_EQ(RangeMessage(f, "0     "), "Value out of range!  \xC4\xC4\xC4\x10(0     )\r 1 ..  100");
  FieldDef neg = Field(kDouble, 6, 8, -2.5, 1e20);
  EXPECT_EQ(RangeMessage(neg, "x"), "Value out of range!  \xC4\xC4\xC4\x10(x)\r-2.5 ..  1E+20");
  FieldDef date = Field(kDate, 10, 2, 1, 4377);
  EXPECT_EQ(RangeMessage(date, "01-01-2000"),
            "Value out of range!  \xC4\xC4\xC4\x10(01-01-2000)\r01-01-1980 .. 12-25-1991");
  date.field_type = kDateDayFirst;
  EXPECT_EQ(RangeMessage(date, "x"),
            "Value out of range!  \xC4\xC4\xC4\x10(x)\r01-01-1980 .. 25-12-1991");
}

}  // namespace
}  // namespace kv
