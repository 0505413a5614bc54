// The JSON string of a text: every byte at every place of texts of every
// length around the eight-byte steps the test of a text takes.
#include "commands/conference_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kv::commands {
namespace {

std::string Escaped(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", b);
      out += code;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

TEST(JsonStringTest, EveryByteAtEveryPlace) {
  for (size_t length = 1; length <= 17; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (int b = 0; b < 256; ++b) {
        std::string text(length, 'x');
        text[at] = char(b);
        std::string out = "<";
        AppendJsonString(out, text);
        ASSERT_EQ(out, "<" + Escaped(text)) << "length " << length << " at " << at << " byte " << b;
      }
    }
  }
  std::string out;
  AppendJsonString(out, "");
  EXPECT_EQ(out, "\"\"");
}

}  // namespace
}  // namespace kv::commands
