// The new keys in key scripts, in recordings and from the terminal.
#include "script/key_names.h"

#include <gtest/gtest.h>

#include <string>

#include "navigate/navigate.h"
#include "platform/key_decoder.h"

namespace kv::test {
namespace {

// Names and codes are checked in both directions, so a recorded key can be played back from a
// script under the same name.
TEST(NavigateKeyNamesTest, ScriptNamesAndRecordedTokens) {
  struct Row {
    const char* name;
    int code;
  };
  const Row rows[] = {{"F6", key::kF6}, {"F7", key::kF7},        {"S-F7", key::kShiftF7},
                      {"F8", key::kF8}, {"S-F8", key::kShiftF8}, {"+", '+'},
                      {"-", '-'}};
  for (const Row& r : rows) {
    EXPECT_EQ(script::KeyCodeOfName(r.name), r.code) << r.name;
    EXPECT_EQ(script::ScriptTokenOfKey(r.code), r.name) << r.code;
  }
}

TEST(NavigateKeyNamesTest, TypedWithAndWithoutFunctionKeys) {
  struct Row {
    std::string bytes;
    int code;
  };
  // A function key may come as its escape sequence or as byte 06 and a digit, and byte 15 in front
  // makes it the shifted key. The digits are separate literals because a hex escape takes in every
  // hex digit after it: "\x066" would be one escape.
  const Row rows[] = {
      {"\x1b[17~", key::kF6},
      {"\x1b[18~", key::kF7},
      {"\x1b[18;2~", key::kShiftF7},
      {"\x1b[19~", key::kF8},
      {"\x1b[19;2~", key::kShiftF8},
      {"\x06"
       "6",
       key::kF6},
      {"\x06"
       "7",
       key::kF7},
      {"\x15\x06"
       "7",
       key::kShiftF7},
      {"\x06"
       "8",
       key::kF8},
      {"\x15\x06"
       "8",
       key::kShiftF8},
      {"\x15\x1b[19~", key::kShiftF8},
      {"+", '+'},
      {"-", '-'},
  };
  for (const Row& r : rows) {
    const std::vector<platform::InputEvent> events = platform::DecodeAll(r.bytes);
    // The prefix bytes must not give events of their own. This has to stop the test on failure,
    // since events[0] is read next.
    ASSERT_EQ(events.size(), 1u) << r.code;
    EXPECT_EQ(events[0].key, r.code);
  }
}

}  // namespace
}  // namespace kv::test
