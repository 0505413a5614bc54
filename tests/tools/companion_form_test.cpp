// The form-definition builder: source in, FieldDef records and help section
// out, read back by the form engine's own reader.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "companion/form_source.h"
#include "formedit/form_engine.h"
#include "support/temp_dir.h"
#include "toolkit/files.h"

namespace kv::companion {
namespace {

// Binary mode keeps the bytes as they are, which matters because form records are compared byte
// for byte. A file that cannot be opened reads as an empty text.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kSource = std::string(KV_SOURCE_DIR) + "/assets/KEDRAVON.form";

// Returns through references because ASSERT_ macros need a void function. A failed ASSERT leaves
// only this helper, not the test that called it, so the caller has to check the result before
// using it.
void ReadBack(const std::string& path, FieldDefs& defs, FieldText& text) {
  const int n = CountFormFields(path);
  ASSERT_GT(n, 0);
  // Element 0 takes the page header and fields 1 to n follow, hence one more than the count.
  defs.assign(size_t(n) + 1, FieldDef{});
  text = FieldText(n);
  ReadFormDefinition(path, 0, defs, text);
  // The reader returns no status here; a failure shows only in ErrorNumber().
  ASSERT_EQ(ErrorNumber(), 0);
}

TEST(CompanionForm, SourceRoundTripsThroughTheFormReader) {
  FormSource form;
  std::string error;
  ASSERT_TRUE(ParseFormSource(ReadAll(kSource), form, error)) << error;
  test::TempDir dir;
  dir.Write("K.FRM", EncodeForm(form));

  FieldDefs defs;
  FieldText text;
  ReadBack(dir.Path("K.FRM"), defs, text);
  // Stops the test if ReadBack gave up early or the counts differ, since the loop below indexes
  // both lists with the same k.
  ASSERT_EQ(defs.size(), form.defs.size());
  EXPECT_EQ(defs[0].field_count(), 31);
  EXPECT_EQ(defs[0].field_type, kPageHeader);
  EXPECT_EQ(defs[0].record_length(), form.defs[0].record_length());
  for (size_t k = 1; k < defs.size(); ++k) {
    SCOPED_TRACE("field " + std::to_string(k));
    const FieldDef& a = defs[k];
    const FieldDef& b = form.defs[k];
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.row, b.row);
    EXPECT_EQ(a.left_col, b.left_col);
    EXPECT_EQ(a.right_col, b.right_col);
    EXPECT_EQ(a.stored_length, b.stored_length);
    EXPECT_EQ(a.field_type, b.field_type);
    EXPECT_EQ(a.logic_chars, b.logic_chars);
    EXPECT_EQ(a.decimals, b.decimals);
    EXPECT_EQ(a.protect, b.protect);
    EXPECT_EQ(a.extra_word, b.extra_word);
    EXPECT_EQ(a.low_limit, b.low_limit);
    EXPECT_EQ(a.high_limit, b.high_limit);
    // Help() counts fields from 1 like defs, while form.help is a plain list from 0.
    EXPECT_EQ(text.Help(int(k)), form.help[k - 1]);
  }
  // The build compiles the same source.
  EXPECT_EQ(ReadAll(std::string(KV_BUILD_DIR) + "/KEDRAVON.FRM"), EncodeForm(form));
}

// Covers what the builder works out when a setting is left out, and the forms a setting may take:
// a type by name or by number, and help spread over several lines.
TEST(CompanionForm, FieldsAndTheirDefaults) {
  const std::string source =
      "# a comment\n"
      "field 1 Number\n  at 2 10 14\n  type Integer\n  decimals -1\n  limits -5 5.5\n"
      "  protected -1\n  help Some\n  help words.\n"
      "field 2 Flag\n  at 3 10 10\n  type 14\n  logic Y/N\n  help Yes or no.\n"
      "field 3 Name\n  at 3 12 24\n  type UpperText\n  stored 20\n  help A name.\n";
  FormSource form;
  std::string error;
  ASSERT_TRUE(ParseFormSource(source, form, error)) << error;
  ASSERT_EQ(form.defs.size(), 4u);
  EXPECT_EQ(form.defs[0].field_count(), 3);
  // The Integer is stored in 2 bytes although it is 5 columns wide, the flag in 1, and the name in
  // the 20 it asks for instead of its 13 columns.
  EXPECT_EQ(form.defs[0].record_length(), 2 + 1 + 20);
  EXPECT_EQ(form.defs[1].stored_length, 2);
  EXPECT_EQ(form.defs[1].low_limit, -5);
  EXPECT_EQ(form.defs[1].high_limit, 5.5);
  EXPECT_EQ(form.defs[1].protect, -1);
  EXPECT_EQ(form.defs[2].field_type, kTwoState);
  EXPECT_EQ(form.defs[2].logic_chars[0], 'Y');
  EXPECT_EQ(form.defs[2].logic_chars[2], 'N');
  // Offsets count from 1: the Integer takes bytes 1 and 2, the flag byte 3, and the name begins at
  // 4.
  EXPECT_EQ(form.defs[2].offset, 3);
  EXPECT_EQ(form.defs[3].offset, 4);
  // Help lines are joined with one space.
  EXPECT_EQ(form.help[0], "Some words.");
  EXPECT_EQ(form.labels[2], "Name");
}

TEST(CompanionForm, HelpBoxLinesBreakAsTheEngineDoes) {
  EXPECT_EQ(HelpBoxLines("short"), std::vector<std::string>{"short"});
  const std::string a(64, 'a');
  // A blank exactly 64 places after the start still ends the first line.
  EXPECT_EQ(HelpBoxLines(a + " b"), (std::vector<std::string>{a, "b"}));
  // The whole text is 66 characters, so the line breaks at the last blank that fits, right after
  // the x.
  EXPECT_EQ(HelpBoxLines("x " + a), (std::vector<std::string>{"x", a}));
  // With 65 letters and no blank to break at, the text cannot be laid out, and an empty list says
  // so.
  EXPECT_TRUE(HelpBoxLines(a + "a b").empty());  // a word longer than a line
  // A carriage return ends a line at once, however short it is.
  EXPECT_EQ(HelpBoxLines("one\rtwo"), (std::vector<std::string>{"one", "two"}));
}

// Each source breaks one rule and is otherwise complete, so a refusal can be put down to that
// rule.
TEST(CompanionForm, FormsTheEngineCannotShowAreRefused) {
  // The two settings that most cases need but do not test; without them a source would be refused
  // for a missing type or help instead.
  const std::string ok = "  type Text\n  help Help.\n";
  // Six words of 31 and one letter: 193 characters in four box lines.
  std::string help193 = "  help";
  // Six words and five blanks make 191 characters, and " h" makes 193. Two words fill 63 places of
  // a 64-place line, so the six take three lines and the last letter a fourth.
  for (int k = 0; k < 6; ++k) help193 += " " + std::string(31, 'h');
  help193 += " h\n";
  std::string five_lines = "  help";
  // Two such words need 67 places, so each gets its own line. The text is only 169 characters
  // long, so it is the fifth line and not the length that gets it refused.
  for (int k = 0; k < 5; ++k) five_lines += " " + std::string(33, 'w');  // one a line
  struct Case {
    const char* what;
    std::string source;
  } cases[] = {
      {"no fields", "# nothing\n"},
      {"setting before a field", "at 1 1 1\n"},
      {"numbers out of order", "field 2 X\n  at 1 1 1\n" + ok},
      {"no position", "field 1 X\n" + ok},
      {"no type", "field 1 X\n  at 1 1 5\n  help Help.\n"},
      {"unknown type", "field 1 X\n  at 1 1 5\n  type Fancy\n  help Help.\n"},
      {"unknown setting", "field 1 X\n  at 1 1 5\n  colour 3\n" + ok},
      {"row 26", "field 1 X\n  at 26 1 5\n" + ok},
      {"column 81", "field 1 X\n  at 2 70 81\n" + ok},
      {"right before left", "field 1 X\n  at 2 10 9\n" + ok},
      {"overlap", "field 1 X\n  at 2 10 20\n" + ok + "field 2 Y\n  at 2 20 25\n" + ok},
      {"two-state of two columns",
       "field 1 X\n  at 2 10 11\n  type TwoState\n  logic Y/N\n  help H.\n"},
      {"two-state without its pair", "field 1 X\n  at 2 10 10\n  type TwoState\n  help H.\n"},
      {"date of nine columns", "field 1 X\n  at 2 10 18\n  type Date\n  help H.\n"},
      {"number without limits", "field 1 X\n  at 2 10 12\n  type Integer\n  help H.\n"},
      {"Integer limits too wide",
       "field 1 X\n  at 2 10 15\n  type Integer\n  limits 0 40000\n  help H.\n"},
      {"low above high", "field 1 X\n  at 2 10 12\n  type Integer\n  limits 5 1\n  help H.\n"},
      {"no help", "field 1 X\n  at 2 10 12\n  type Text\n"},
      {"help of 194 characters", "field 1 X\n  at 2 10 12\n  type Text\n" + help193 + "  help h\n"},
      {"help of five box lines", "field 1 X\n  at 2 10 12\n  type Text\n" + five_lines + "\n"},
  };
  for (const Case& c : cases) {
    // A fresh form and error for each case, so that a message left by the one before cannot
    // satisfy the check.
    FormSource form;
    std::string error;
    EXPECT_FALSE(ParseFormSource(c.source, form, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // 193 characters fit a help line.
  FormSource form;
  std::string error;
  // The counterpart to the long-help case above: the same text without the extra help line is
  // accepted, which pins the limit from below.
  ASSERT_TRUE(ParseFormSource("field 1 X\n  at 2 10 12\n  type Text\n" + help193, form, error))
      << error;
  EXPECT_EQ(form.help[0].size(), 193u);
}

}  // namespace
}  // namespace kv::companion
