#include "commands/cp437_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kv::commands {
namespace {

TEST(Cp437TextTest, EncodesWhatTheCodePageHasAndNamesWhatItLacks) {
  struct Case {
    std::string utf8;
    bool ok;
    std::string bytes_or_bad;
  } cases[] = {
      {"MAIN BOARD", true, "MAIN BOARD"},
      {"caf\xC3\xA9 \xE2\x96\x91", true, "caf\x82 \xB0"},  // é and the light shade
      {"\xC2\xA0", true, "\xFF"},                          // no-break space
      {"1 \xE2\x82\xAC", false, "\xE2\x82\xAC"},           // the euro sign has no byte
      {"\xC0\x80", false, "invalid UTF-8"},                // over-long NUL
      {"\xED\xA0\x80", false, "invalid UTF-8"},            // a surrogate
      {"\xE2\x96", false, "invalid UTF-8"},                // cut off by the end
      {"\xF5\x80\x80\x80", false, "invalid UTF-8"},        // past U+10FFFF
      {"a\x80z", false, "invalid UTF-8"},                  // a lone continuation byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string out, bad;
    ASSERT_EQ(EncodeCp437(c.utf8, out, &bad), c.ok);
    EXPECT_EQ(c.ok ? out : bad, c.bytes_or_bad);
    if (c.ok) {
      EXPECT_EQ(DecodeCp437(out), c.utf8);
    }
  }
}

TEST(Cp437TextTest, PrintableTextKeepsUtf8AndShowsTheRestAsBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\PCB caf\xC3\xA9", "C:\\PCB caf\xC3\xA9"},  // backslashes and UTF-8 kept
      {"a\nb\tc\x7F", "a\\x0Ab\\x09c\\x7F"},           // control characters
      {"\xC2\x85", "\\xC2\\x85"},                      // a C1 control, as its bytes
      {"\xE0\x81\x81!", "\\xE0\\x81\\x81!"},           // an over-long "A"
      {"x\xFF", "x\\xFF"},                             // a stray byte
      {std::string("\0", 1), "\\x00"},
  };
  for (const auto& [in, shown] : cases) EXPECT_EQ(PrintableText(in), shown) << in;
}

}  // namespace
}  // namespace kv::commands
