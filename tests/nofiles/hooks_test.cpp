/*
 * Calls the hooks directly and checks what they hand back through their reference arguments. The
 * choice list hook answers at once as if Enter had been pressed, and the text window hook takes a
 * key if one is waiting. The note and field hooks leave the values they are given as they were.
 */
#include "nofiles/hooks.h"

#include <gtest/gtest.h>

#include "support/console_fixture.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"

namespace kv {
namespace {

class HooksTest : public ConsoleTest {};

TEST_F(HooksTest, ChoiceListHookClosesAtOnceWithoutAChoice) {
  std::vector<std::string> items = {"red", "green"};
  // The choice starts at 2 and the action at 1, so the 0 and 4 expected below can come only from
  // the hook.
  int chosen = 2, width = 6, zero = 0, action = 1;
  std::string key_text;
  ColourSet colours;
  const auto screen = console_.Snapshot();
  ChoiceListHook(items, chosen, width, zero, key_text, action, colours);
  EXPECT_EQ(key_text, "\r");
  EXPECT_EQ(action, 4);
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(width, 6);
  EXPECT_EQ(items.size(), 2u);
  EXPECT_EQ(console_.Snapshot(), screen);
}

TEST_F(HooksTest, TextWindowHookTakesOneWaitingKey) {
  std::vector<std::string> lines = {"", "text"};
  TextWindowRecord record{};
  record[text_window::kCurrentLine] = 5;
  // Old values in the key text and in the current line must be replaced, even when no key is
  // waiting.
  std::string key_text = "junk";
  int one = 1;
  CursorVisible(false);
  console_.Key(key::kF1);
  TextWindowHook(lines, key_text, one, record);
  // The length is given because the text starts with a zero byte, at which a plain literal would
  // end.
  EXPECT_EQ(key_text, std::string("\0;", 2));  // F1: scan code 59
  EXPECT_EQ(record[text_window::kCurrentLine], 1);
  EXPECT_TRUE(console_.cursor_visible());
  TextWindowHook(lines, key_text, one, record);
  EXPECT_EQ(key_text, "");  // no key waiting: no wait
  EXPECT_EQ(lines[1], "text");
}

TEST_F(HooksTest, NoteAndChangedHooksLeaveEverythingAlone) {
  FieldDefs defs(2);
  std::string note = "a note";
  FieldNoteHook(note, defs);
  EXPECT_EQ(note, "a note");
  FormState state;
  state.field_no = 1;
  FieldText text(1);
  text.Value(1) = "v";
  // The counter runs on across calls, so the test compares it with its value just before.
  const long calls = FieldChangedHookCalls();
  FieldChangedHook(state, 1, text, defs);
  EXPECT_EQ(FieldChangedHookCalls(), calls + 1);
  EXPECT_EQ(text.Value(1), "v");
  EXPECT_EQ(state.field_no, 1);
}

// A negative code becomes a zero byte and the scan code: -72 gives 0 and 72, which is H.
TEST(KeyTextTest, Codes) {
  EXPECT_EQ(KeyText(0), "");
  EXPECT_EQ(KeyText('a'), "a");
  EXPECT_EQ(KeyText(-72), std::string("\0H", 2));
  EXPECT_EQ(KeyText(254), "\xFE");
}

}  // namespace
}  // namespace kv
