// The key-script language: key names both ways, texts, directives, the
// faults a script is refused for, and the screen as a dump shows it.
#include "script/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "script/key_names.h"
#include "toolkit/input.h"

namespace kv::script {
namespace {

// Collects the codes of the key steps and drops directive steps such as clicks and checks, so
// callers compare plain typing. A parse error is a non-fatal failure here: the test goes on with
// whatever steps the parser left.
std::vector<int> KeysOf(std::string_view source) {
  ParsedScript p = ParseKeyScript(source);
  EXPECT_TRUE(p.ok) << p.error;
  std::vector<int> keys;
  for (const ScriptStep& s : p.steps) {
    if (s.kind == ScriptStep::kKey) keys.push_back(s.key);
  }
  return keys;
}

// Looks names up one way only, name to code. Positive codes are characters and control characters,
// negative ones are keys that have no character, and 0 means the name is unknown.
TEST(KeyNamesTest, NamesPrefixesAndAliases) {
  struct Case {
    const char* name;
    int code;
  };
  // Key names and prefixes ignore case ("enter", "c-f5"), but a single character keeps its own:
  // "y" and "Y" differ. Ctrl with a letter gives its place in the alphabet, so C-a is 1 and C-Z is
  // 26. Shift is dropped where the key has no shifted code, as in S-Up. The last row is a raw byte
  // above 127, which must come back as 130 and not as the negative value a signed char would give,
  // since negative codes are other keys.
  const Case cases[] = {
      {"Enter", 13},
      {"Tab", 9},
      {"BTab", key::kShiftTab},
      {"S-Tab", key::kShiftTab},
      {"Escape", 27},
      {"Esc", 27},
      {"Space", 32},
      {"BSpace", 8},
      {"Up", key::kUp},
      {"Down", key::kDown},
      {"Left", key::kLeft},
      {"Right", key::kRight},
      {"Home", key::kHome},
      {"End", key::kEnd},
      {"PPage", key::kPgUp},
      {"PgUp", key::kPgUp},
      {"NPage", key::kPgDn},
      {"PgDn", key::kPgDn},
      {"IC", key::kIns},
      {"Ins", key::kIns},
      {"DC", key::kDel},
      {"Del", key::kDel},
      {"F1", key::kF1},
      {"F10", key::kF10},
      {"F11", -133},
      {"F12", -134},
      {"S-F3", key::kShiftF3},
      {"C-F5", key::kCtrlF5},
      {"M-F5", key::kAltF5},
      {"M-F4", key::kAltF4},
      {"C-S-F5", key::kCtrlF5},
      {"S-C-F5", key::kCtrlF5},  // Ctrl wins over Shift, any order
      {"C-PPage", key::kCtrlPgUp},
      {"C-PgDn", key::kCtrlPgDn},
      {"C-Left", key::kCtrlLeft},
      {"C-Home", key::kCtrlHome},
      {"S-Up", key::kUp},
      {"M-Up", -152},
      {"C-a", 1},
      {"C-Z", 26},
      {"M-x", -45},
      {"M-1", -120},
      {"S-a", 'A'},
      {"C-Enter", 10},
      {"M-Enter", -28},
      {"C-Space", -3},
      {"enter", 13},
      {"c-f5", key::kCtrlF5},
      {"y", 'y'},
      {"Y", 'Y'},
      {"-", '-'},
      {"M--", -130},
      {"\x82", 130},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyCodeOfName(c.name), c.code) << c.name;
  // A valid prefix is not enough: the key must also have a code with that modifier, so C-1 and S-1
  // are refused as firmly as a misspelt name.
  for (const char* bad : {"F13", "F0", "Entr", "X-Enter", "C-", "C-1", "S-1", "M-é", "", "ab"})
    EXPECT_EQ(KeyCodeOfName(bad), 0) << bad;
}

// What a recording writes reads back as the same key, for every code.
TEST(KeyNamesTest, EveryNamedCodeReadsBack) {
  // Counts the codes that were really compared. Codes without a token are skipped, so without the
  // final check an empty result for every code would pass.
  int named = 0;
  for (int code = -255; code <= 255; ++code) {
    const std::string token = ScriptTokenOfKey(code);
    if (token.empty()) continue;
    ++named;
    EXPECT_EQ(KeysOf(token), std::vector<int>{code}) << token;
  }
  EXPECT_GT(named, 300);
}

// Every key the terminal's decoder gives has a name, so a recording never
// loses a key the program acted on.
TEST(KeyNamesTest, EveryDecodedKeyHasAName) {
  std::vector<std::string> inputs;
  // Each 7-bit byte except NUL goes in alone and after ESC, which is how terminals commonly send
  // Alt with a key.
  for (int b = 1; b < 128; ++b) {
    inputs.push_back(std::string(1, char(b)));
    inputs.push_back("\x1b" + std::string(1, char(b)));
  }
  for (int b = 0xA0; b < 0x100; ++b) inputs.push_back(platform::Utf8(char32_t(b)));
  // The second parameter is 1 plus the modifier bits, Shift 1, Alt 2 and Ctrl 4. So 6 is
  // Ctrl-Shift and 1 to 8 covers every combination of the three.
  for (const char* final : {"A", "B", "C", "D", "H", "F", "P", "Q", "R", "S", "Z"}) {
    for (int m = 1; m <= 8; ++m) inputs.push_back("\x1b[1;" + std::to_string(m) + final);
  }
  for (int n : {1,  2,  3,  4,  5,  6,  11, 12, 13, 14, 15, 17, 18,
                19, 20, 21, 23, 24, 25, 26, 28, 29, 31, 32, 33, 34}) {
    for (int m = 1; m <= 8; ++m)
      inputs.push_back("\x1b[" + std::to_string(n) + ";" + std::to_string(m) + "~");
  }
  // The form that carries the character code itself, here for printable ASCII with the same eight
  // modifier values.
  for (int ch = 32; ch < 127; ++ch) {
    for (int m = 1; m <= 8; ++m)
      inputs.push_back("\x1b[" + std::to_string(ch) + ";" + std::to_string(m) + "u");
  }
  // The same after each control key (the decoder's modifier prefixes among
  // them) and after two.
  const size_t plain = inputs.size();
  for (const char* prefix : {"\x18", "\x0B", "\x15", "\x06", "\x18\x0B", "\x0B\x15"}) {
    // The bound is the size taken before the loop: the vector grows as it is filled, and testing
    // its current size would never end. The 1414 plain inputs and six prefixes make 9898 in all.
    for (size_t i = 0; i < plain; ++i) inputs.push_back(prefix + inputs[i]);
  }
  for (const std::string& in : inputs) {
    // One input can decode to several events, and each key among them needs a token. Mouse events
    // are passed over because they are not keys.
    for (const platform::InputEvent& e : platform::DecodeAll(in)) {
      if (e.is_mouse) continue;
      EXPECT_FALSE(ScriptTokenOfKey(e.key).empty()) << "code " << e.key;
    }
  }
}

TEST(KeyScriptTest, TextsDirectivesAndComments) {
  // After the C++ escapes are resolved, the quoted script text holds a doubled backslash, an
  // escaped quote, a typed é and two \x escapes.
  const std::string source =
      "# a comment line\n"
      "Tab \"C:\\\\PCB \\\"é\\x82\\xFF\"  # the rest is a comment: Enter\n"
      "@screen @click 6 30\n"
      "@expect \"╔══ KEDRAVON\" @expect-not \"Error\"\n"
      "  y\n";
  ParsedScript p = ParseKeyScript(source);
  ASSERT_TRUE(p.ok) << p.error;
  std::vector<int> keys;
  for (const ScriptStep& s : p.steps) {
    if (s.kind == ScriptStep::kKey) keys.push_back(s.key);
  }
  // Each character of a text becomes one key. The typed é and \x82 both give 130, its
  // code-page-437 byte.
  EXPECT_EQ(keys,
            (std::vector<int>{9, 'C', ':', '\\', 'P', 'C', 'B', ' ', '"', 130, 130, 255, 'y'}));
  // Tab and 11 text characters fill steps 0 to 11, four directives follow, and y is step 16. The
  // assertion stops the test before the indexing below could run past the end.
  ASSERT_EQ(p.steps.size(), 17u);
  EXPECT_EQ(p.steps[12].kind, ScriptStep::kScreen);
  EXPECT_EQ(p.steps[13].kind, ScriptStep::kClick);
  EXPECT_EQ(p.steps[13].row, 6);
  EXPECT_EQ(p.steps[13].col, 30);
  EXPECT_EQ(p.steps[14].kind, ScriptStep::kExpect);
  // The text to match is held in the screen's code-page-437 bytes, while the source keeps the
  // UTF-8 spelling from the script.
  EXPECT_EQ(p.steps[14].text, "\xC9\xCD\xCD KEDRAVON");
  EXPECT_EQ(p.steps[14].source, "╔══ KEDRAVON");
  EXPECT_EQ(p.steps[14].line, 4);
  EXPECT_EQ(p.steps[15].kind, ScriptStep::kExpectNot);
  EXPECT_EQ(p.steps[16].line, 5);
  // Columns count from 1, so y after two blanks is at 3.
  EXPECT_EQ(p.steps[16].column, 3);
}

// Columns count characters, not bytes: in "é ☃" the snowman is at 3 although é takes two bytes. An
// unterminated string is placed at its opening quote, a missing @click argument where it was
// expected.
TEST(KeyScriptTest, FaultsAreRefusedWithTheirPlace) {
  using namespace std::string_view_literals;
  struct Case {
    // A view with a length, because some scripts contain NUL bytes that would cut a C string
    // short.
    std::string_view script;
    const char* line;
  };
  const Case cases[] = {
      {"Enter F13", "kedravon: k:1:7: unknown key name \"F13\""},
      {"Tab\n  \"abc", "kedravon: k:2:3: unterminated string"},
      {"\"abc\ndef\"", "kedravon: k:1:1: unterminated string"},
      {"@screan", "kedravon: k:1:1: unknown directive \"@screan\""},
      {"\"a☃\"", "kedravon: k:1:3: no code-page-437 character for \"☃\""},
      {"é ☃", "kedravon: k:1:3: no code-page-437 character for \"☃\""},
      {"\"a\\q\"", "kedravon: k:1:3: unknown escape \"\\q\""},
      {"\"\\x4\"", "kedravon: k:1:2: \\x needs two hexadecimal digits"},
      // found by the fuzzer: a typed \x00 gave the key code 0, which is no key
      {"\"a\\x00\"", "kedravon: k:1:3: \\x00 is no key; type C-@"},
      {"\"ab\"c", "kedravon: k:1:5: a blank must follow the closing quote"},
      {"@click 5", "kedravon: k:1:9: @click needs a row and a column"},
      {"@click 0 5", "kedravon: k:1:8: @click row must be 1 to 50, not \"0\""},
      {"@click 5 81", "kedravon: k:1:10: @click column must be 1 to 80, not \"81\""},
      {"@expect Enter", "kedravon: k:1:1: @expect needs a \"text\""},
      {"@expect-not", "kedravon: k:1:1: @expect-not needs a \"text\""},
      {"Tab \xC3(", "kedravon: k:1:5: the script is not UTF-8 here"},
      {"Tab \xE0\x81\x81", "kedravon: k:1:5: the script is not UTF-8 here"},  // over-long "A"
      // A NUL byte is no blank, in a word, a text or a comment alike.
      {"y\0n"sv, "kedravon: k:1:2: a NUL byte"},
      {"Tab\n \0 Tab"sv, "kedravon: k:2:2: a NUL byte"},
      {"\"a\0\""sv, "kedravon: k:1:3: a NUL byte"},
      {"\"a\\\0\""sv, "kedravon: k:1:4: a NUL byte"},
      {"# a\0\nTab"sv, "kedravon: k:1:4: a NUL byte"},
      // The arguments of @click are on its line.
      {"@click\nEsc y", "kedravon: k:1:7: @click needs a row and a column"},
      {"@click 5\n6", "kedravon: k:1:9: @click needs a row and a column"},
      {"Tab @click 5 # 6\n", "kedravon: k:1:14: @click needs a row and a column"},
  };
  for (const Case& c : cases) {
    ParsedScript p = ParseKeyScript(c.script);
    EXPECT_FALSE(p.ok) << c.script;
    EXPECT_EQ(ParseErrorLine("k", p), c.line) << c.script;
  }
  EXPECT_TRUE(ParseKeyScript("").ok);
  EXPECT_TRUE(ParseKeyScript("# nothing but a comment").ok);
}

TEST(KeyScriptTest, DumpAndMatchShowTheGlyphs) {
  // Both rows are 80 bytes wide: five characters and 75 blanks, then a row of zero bytes.
  std::vector<std::string> rows = {std::string("\xC9\xCD ab") + std::string(75, ' '),
                                   std::string(80, '\0')};
  const std::string dump = ScreenDumpText(rows);
  // Trailing blanks are kept, each row ends in a newline, and a form feed line closes the dump.
  EXPECT_EQ(dump, "╔═ ab" + std::string(75, ' ') + "\n" + std::string(80, ' ') + "\n\f\n");
  EXPECT_TRUE(ScreenShows(rows, "\xC9\xCD ab"));
  EXPECT_TRUE(ScreenShows(rows, "    "));  // the 0 bytes show as blanks
  EXPECT_FALSE(ScreenShows(rows, "ab\xCD"));
  // A text copied from a dump reads back as the screen's bytes.
  ParsedScript p = ParseKeyScript("@expect \"╔═ ab\"");
  ASSERT_TRUE(p.ok);
  EXPECT_TRUE(ScreenShows(rows, p.steps[0].text));
}

}  // namespace
}  // namespace kv::script
