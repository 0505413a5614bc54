/*
 * Checks the string, search, number and date helpers, mostly from tables of input and expected
 * result. Positions in a text count from 1, so 0 is free to mean "not found". Failure is reported
 * in the result itself: an empty text for an unusable mask, -32768 for an unreadable date and ten
 * percent signs for a day out of range. NumberText and FormatNumber work as a pair, the first
 * producing the digits that the second lays out by a mask.
 */
#include "toolkit/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

TEST(TextTest, TrimsSpacesAndZeroBytes) {
  // The length is given because a plain C string would end at its first zero byte and leave
  // nothing to trim.
  std::string both("\0 \0  ", 5);
  EXPECT_EQ(TrimBoth(both), "");
  EXPECT_TRUE(IsBlank(both));
  EXPECT_TRUE(IsBlank(""));
  EXPECT_FALSE(IsBlank(" x "));
  EXPECT_EQ(TrimBoth(std::string(" \0AB C\0 ", 8)), "AB C");
  EXPECT_EQ(TrimRight(std::string(" A \0", 4)), " A");
}

TEST(TextTest, LeftAndMid) {
  EXPECT_EQ(LeftText("ABCDE", 2), "AB");
  EXPECT_EQ(LeftText("ABCDE", 0), "");
  // A negative length means the whole text here, and in MidText everything from the start position
  // on; 0 gives an empty text in both.
  EXPECT_EQ(LeftText("ABCDE", -1), "ABCDE");
  EXPECT_EQ(LeftText("ABCDE", 9), "ABCDE");
  // Start 0 is taken as 1, but a negative start gives an empty text.
  EXPECT_EQ(MidText("ABCDE", 0, 2), "AB");
  EXPECT_EQ(MidText("ABCDE", 6, 1), "");
  EXPECT_EQ(MidText("ABCDE", 5, 1), "E");
  EXPECT_EQ(MidText("ABCDE", 4, 10), "DE");
  EXPECT_EQ(MidText("ABCDE", -1, 2), "");
  EXPECT_EQ(MidText("ABCDE", 2, -1), "BCDE");
  EXPECT_EQ(MidText("ABCDE", 2, 0), "");
}

TEST(TextTest, FirstCharCodeIsUnsigned) {
  EXPECT_EQ(FirstCharCode(""), -1);
  EXPECT_EQ(FirstCharCode("A"), 65);
  // Where char is signed this byte would read as -5; -1 has to stay reserved for the empty text.
  EXPECT_EQ(FirstCharCode("\xFB"), 251);
}

TEST(TextTest, CapitalizeWords) {
  std::string s = "main board";
  CapitalizeWords(s);
  EXPECT_EQ(s, "Main Board");
  s = "a-b";
  CapitalizeWords(s);
  // Only a space begins a new word, so the letter after a hyphen stays small.
  EXPECT_EQ(s, "A-b");
  s = "  xY \x82z";
  CapitalizeWords(s);
  // The rest of a word is left alone, as the Y shows, and a byte above 127 at the start of a word
  // is not changed.
  EXPECT_EQ(s, "  XY \x82z");
}

// Matching ignores case, and "?" stands for any one character, so "d?t" finds DAT at 4. An empty
// pattern is found at the start position, provided that position lies in the text: 2 works in
// "ABC", but 4 does not.
TEST(TextTest, FindText) {
  struct Case {
    int start;
    const char* text;
    const char* pattern;
    int want;
  } cases[] = {
      {1, "C:\\DATA\\FILE", "\\", 3},
      {4, "C:\\DATA\\FILE", "\\", 8},
      {1, "C:\\DATA\\FILE", "d?t", 4},
      {1, "C:\\DATA\\FILE", "file", 9},
      {10, "C:\\DATA\\FILE", "file", 0},  // no longer fits
      {0, "ABC", "A", 0},
      {4, "ABC", "", 0},
      {2, "ABC", "", 2},
      {1, "", "", 0},
      {1, "AB", "ABC", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindText(c.start, c.text, c.pattern), c.want)
        << c.start << " " << c.text << " " << c.pattern;
  }
}

// Returns the last match that begins at or before start. A start of -1 means the end of the text,
// and one beyond the end is drawn back to it; 0 and -2 find nothing.
TEST(TextTest, FindTextBack) {
  struct Case {
    int start;
    const char* text;
    const char* pattern;
    int want;
  } cases[] = {
      {-1, "C:\\DATA\\FILE", "\\", 8},
      {7, "C:\\DATA\\FILE", "\\", 3},
      {8, "C:\\DATA\\FILE", "\\", 8},
      {99, "C:\\DATA\\FILE", "\\", 8},
      {-1, "C:\\DATA\\FILE", "?a", 6},
      {4, "ABAB", "AB", 3},  // may begin at start, running past it
      {2, "ABAB", "AB", 1},
      {0, "ABAB", "AB", 0},
      {-2, "ABAB", "AB", 0},
      {-1, "AB", "ABC", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindTextBack(c.start, c.text, c.pattern), c.want)
        << c.start << " " << c.text << " " << c.pattern;
  }
}

TEST(TextTest, LastFilledAndIntegers) {
  std::vector<std::string> v = {"a", "", " ", "", ""};
  // The result counts from 1, so 3 is the text " ", and 0 is left for a list with nothing filled.
  EXPECT_EQ(LastFilled(v), 3);  // a text of spaces counts as filled
  std::vector<std::string> empty(3);
  EXPECT_EQ(LastFilled(empty), 0);
  EXPECT_EQ(Clamp(30, 1, 25), 25);
  EXPECT_EQ(Clamp(-4, 1, 25), 1);
  EXPECT_EQ(Clamp(7, 1, 25), 7);
  EXPECT_EQ(MaxOf(-3, 2), 2);
  EXPECT_EQ(MinOf(-3, 2), -3);
}

// A number that is not negative gets a space where the minus would stand, and no zero is written
// before the point. At most 15 digits are kept: 123456789012345 is written out, while 1e15 would
// need 16 and takes an exponent.
TEST(TextTest, NumberText) {
  struct Case {
    double value;
    const char* want;
  } cases[] = {
      {1234, " 1234"},
      {-1234.5, "-1234.5"},
      {0, " 0"},
      {-0.0, " 0"},
      {0.5, " .5"},
      {-0.5, "-.5"},
      {1e20, " 1E+20"},
      {1.5e7, " 15000000"},
      {123456789012345.0, " 123456789012345"},
      {1e15, " 1E+15"},
      {0.1, " .1"},
      {1.0 / 3, " .333333333333333"},
      {0.00001, " .00001"},
      {1.25e-20, " 1.25E-20"},
      {9.996, " 9.996"},
      {32767, " 32767"},
      {-32768, "-32768"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberText(c.value), c.want) << c.value;
}

// The result is as wide as the mask. One comma in the mask groups the digits by threes, while the
// mask with two commas gives plain digits, though both commas still count as places. A number too
// wide keeps its rightmost characters with the first replaced by %: 123456 in "###" leaves 456 and
// becomes "%56".
TEST(TextTest, FormatNumberExamples) {
  struct Case {
    const char* number;
    const char* mask;
    const char* want;
  } cases[] = {
      {" 1234", "######", "  1234"},
      {" 1234567", "#########,", " 1,234,567"},
      {" 1234567", "#,###,###", "  1234567"},
      {"-1234.5", "$$#####,.##", " -$1,234.50"},
      {" 9.996", "##.##", "10.00"},
      {" .5", "#.##", "0.50"},
      {" .5", ".##", ".50"},
      {" .996", "#.##", "1.00"},
      {"-5", "**####", "****-5"},
      {" 1234", "**$###", "*$1234"},
      {" 1234", "+#####", " +1234"},
      {" 123456", "###", "%56"},
      {" 1.5E+07", "##########", "  15000000"},
      {" 12", "#X#", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatNumber(c.number, c.mask), c.want) << c.number << " by " << c.mask;
  }
}

// Rounding comes before the width check: .996 in ".##" becomes 1.00, which needs four places where
// there are three, so ".00" is kept and turns into "%00". The empty results are masks that cannot
// be used, such as one without a digit place, with a single $ or * in front, or with two points.
TEST(TextTest, FormatNumberMoreCases) {
  struct Case {
    const char* number;
    const char* mask;
    const char* want;
  } cases[] = {
      {" 0", "######", "     0"},
      {" 999.5", "#,###", "1,000"},  // the carry reaches a new group
      {" .996", ".##", "%00"},       // the carry needs an integer position
      {" 5", ".##", "%00"},
      {" 1.5D+02", "####", " 150"},
      {" 1.5E-02", "#.###", "0.015"},
      {" 12", "", ""},
      {" 12", "+", ""},
      {" 12", "$##", ""},
      {" 12", "*##", ""},
      {" 12", "##.#.#", ""},
      {" 12", "$$###", "  $12"},
      {"-12", "+###", " -12"},
      {" 1234", "**$#", "%234"},
      {" 1234", "#", "%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatNumber(c.number, c.mask), c.want) << c.number << " by " << c.mask;
  }
  EXPECT_EQ(FormatNumber(NumberText(-1234.5), "$$#####,.##"), " -$1,234.50");
}

// Day 1 is January 1, 1980, and earlier dates count down through 0. The day is checked against 31
// and not against the month, so 02/30/80 runs on to 61, which is March 1. The error value -32768
// lies below the earliest date, -29219, and so cannot be mistaken for a day.
TEST(TextTest, DateToDays) {
  struct Case {
    const char* date;
    int want;
  } cases[] = {
      {"02/29/80", 60},       {"02/30/80", 61},      {"13/01/80", -32768}, {"12-25-1991", 4377},
      {"07/04/2066", -32768}, {"01/01/80", 1},       {"12/31/79", 0},      {"01/01/1900", -29219},
      {"11/17/2065", 31368},  {"12/31/2065", 31412}, {"03/01/2000", 7366}, {"01/01/1899", -32768},
      {"00/01/80", -32768},   {"01/00/80", -32768},  {"01/32/80", -32768}, {"01/01/8", -32768},
      {"01/01/198", -32768},  {"", -32768},          {"010180", 1},        {"01-01-.80", 1},
      {"12251991", 4377},     {"03/01/76", -1400},
  };
  for (const Case& c : cases) EXPECT_EQ(DateToDays(c.date), c.want) << c.date;
}

// The range ends at 31368, before that of DateToDays, which still takes 12/31/2065 as 31412.
TEST(TextTest, DaysToDate) {
  struct Case {
    int day;
    const char* want;
  } cases[] = {
      {4377, "12-25-1991"}, {1, "01-01-1980"},      {7366, "03-01-2000"},
      {0, "12-31-1979"},    {-29219, "01-01-1900"}, {31368, "11-17-2065"},
      {60, "02-29-1980"},   {31369, "%%%%%%%%%%"},  {-29220, "%%%%%%%%%%"},
  };
  for (const Case& c : cases) EXPECT_EQ(DaysToDate(c.day), c.want) << c.day;
  // The two are inverses over the whole range.
  for (int day = -29219; day <= 31368; day += 7) {
    ASSERT_EQ(DateToDays(DaysToDate(day)), day) << day;
  }
}

// The same day numbers as above with day and month changed about, with or without separators. A
// text that is too long or too short gives the error value.
TEST(TextTest, DayFirstDates) {
  EXPECT_EQ(DateToDaysDMY("25-12-1991"), 4377);
  EXPECT_EQ(DateToDaysDMY("25121991"), 4377);
  EXPECT_EQ(DateToDaysDMY("29/02/80"), 60);
  EXPECT_EQ(DateToDaysDMY("25-12-1991X"), -32768);  // longer than 10
  EXPECT_EQ(DateToDaysDMY(""), -32768);
  EXPECT_EQ(DateToDaysDMY("2"), -32768);
  EXPECT_EQ(DaysToDateDMY(4377), "25-12-1991");
  EXPECT_EQ(DaysToDateDMY(31369), "%%%%%%%%%%");
}

}  // namespace
}  // namespace kv
