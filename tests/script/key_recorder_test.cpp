// The recording of a session: keys as pressed, only those the program took.
#include "script/key_recorder.h"

#include <gtest/gtest.h>

#include "platform/virtual_console.h"
#include "script/key_script.h"
#include "support/temp_dir.h"
#include "toolkit/input.h"

namespace kv::script {
namespace {

TEST(KeyRecorderTest, KeysAsPressedAndTakenAndLeftPresses) {
  test::TempDir dir;
  const std::string path = dir.Path("rec.keys");
  dir.Write("rec.keys", "Esc");  // an earlier session that was killed mid-line
  platform::VirtualConsole console;
  {
    KeyRecorder recorder;
    ASSERT_TRUE(recorder.Open(path, nullptr));
    console.set_recorder(&recorder);

    // Caps Lock on: the buffer holds the swapped letter, the recording
    // the key pressed.
    console.keyboard_flags() |= 0x40;
    ASSERT_TRUE(console.PushPressedKey('y'));
    EXPECT_EQ(console.PopKey(), 'Y');
    console.keyboard_flags() &= ~0x40;
    // Typed ahead and thrown away: not recorded.
    console.PushPressedKey('q');
    console.PushPressedKey(-61);
    console.DiscardTypeAhead();
    // Keys the program puts into the buffer itself: not recorded.
    console.PushKeyCode(13);
    console.PopKey();
    console.PushPressedKey(key::kCtrlF5);
    console.PushPressedKey('#');
    console.PopKey();
    console.PopKey();
    console.RecordMousePress(platform::MouseEvent{1, 6, 30});
    console.RecordMousePress(platform::MouseEvent{2, 6, 30});  // the right button: unused
    console.PushPressedKey(130);
    console.PopKey();
    console.set_recorder(nullptr);
  }
  const std::string text = dir.Read("rec.keys");
  EXPECT_EQ(text, "Esc\n# a session recorded by kedravon\ny C-F5\n\"#\" \n@click 6 30\n\"é\" \n");
  ParsedScript p = ParseKeyScript(text);
  ASSERT_TRUE(p.ok) << p.error;
  std::vector<int> keys;
  for (const ScriptStep& s : p.steps) keys.push_back(s.kind == ScriptStep::kClick ? 0 : s.key);
  EXPECT_EQ(keys, (std::vector<int>{27, 'y', key::kCtrlF5, '#', 0, 130}));
}

TEST(KeyRecorderTest, KeysAndPressesWhileTheWindowIsTooSmallAreNotRecorded) {
  test::TempDir dir;
  const std::string path = dir.Path("rec.keys");
  platform::VirtualConsole console;
  {
    KeyRecorder recorder;
    ASSERT_TRUE(recorder.Open(path, nullptr));
    console.set_recorder(&recorder);
    console.SetWindowSize(20, 70);
    console.PushPressedKey('Z');
    console.PushPressedKey(27);
    console.RecordMousePress(platform::MouseEvent{1, 6, 30});
    EXPECT_FALSE(console.KeyInBuffer());
    console.PopKey();
    console.SetWindowSize(25, 80);
    console.PushPressedKey('y');
    console.PopKey();
    console.set_recorder(nullptr);
  }
  EXPECT_EQ(dir.Read("rec.keys"), "# a session recorded by kedravon\ny \n");
}

TEST(KeyRecorderTest, AFileThatCannotBeOpenedIsSaid) {
  KeyRecorder recorder;
  std::string error;
  EXPECT_FALSE(recorder.Open("/nonexistent-dir/rec.keys", &error));
  EXPECT_EQ(error,
            "kedravon: cannot record to /nonexistent-dir/rec.keys: No such file or directory");
}

}  // namespace
}  // namespace kv::script
