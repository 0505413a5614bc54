// Sessions on the program's own form and screens (built beside the tests),
// so that the form's labels are on the screen, over a small board of named
// conferences.
#ifndef KV_TESTS_NAVIGATE_NAVIGATE_FIXTURE_H_
#define KV_TESTS_NAVIGATE_NAVIGATE_FIXTURE_H_

#include <string>
#include <vector>

#include "editor/editor_fixture.h"
#include "navigate/navigate.h"

namespace kv::test {

// Form fields of the program's form used here.
inline constexpr int kPublicField = 3;    // yes/no
inline constexpr int kSecurityField = 4;  // number
inline constexpr int kMsgsPathField = 13;

// Keeps the screen as it was when the program first looked for a key after
// the script ran out: what the operator sees while the program waits (a
// window that puts the screen back as the test ends is still on it).
class WatchingConsole : public platform::VirtualConsole {
 public:
  std::string waiting_screen;

 protected:
  void CollectInput(int timeout_ms) override {
    Watch();
    VirtualConsole::CollectInput(timeout_ms);
  }
  void WaitInput() override {
    Watch();
    VirtualConsole::WaitInput();
  }

 private:
  void Watch() {
    if (ScriptEmpty() && !KeyInBuffer() && waiting_screen.empty()) waiting_screen = Dump();
  }
};

// The tests script the keys on vc_.
class NavigateTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    files_.form_file = std::string(KV_BUILD_DIR) + "/KEDRAVON.FRM";
    files_.screen_file = std::string(KV_BUILD_DIR) + "/KEDRAVON.BIN";
  }

  // Ten conferences: 0 MAIN BOARD, 1 SYSOPS, 2 CAFÉ ÜNION, 3 FIDO NET,
  // 4..9 ECHO 4..9; message bases under C:\PCB\<name>\MSGS, those of 3 and
  // 6 under C:\PCB\FIDO\; conference 5 public, 8 with security 255.
  void WriteBoard() {
    std::vector<ConferenceRecord> records;
    const std::string cafe = "CAF\x90 \x9ANION";
    for (int i = 0; i < 10; ++i) {
      const std::string name = i == 0   ? "MAIN BOARD"
                               : i == 1 ? "SYSOPS"
                               : i == 2 ? cafe
                               : i == 3 ? "FIDO NET"
                                        : "ECHO " + std::to_string(i);
      const std::string dir = i == 3 || i == 6 ? "FIDO" : "C" + std::to_string(i);
      ConferenceRecord r = MakeConference(name, "C:\\PCB\\" + dir + "\\MSGS");
      SetField(r, kPublicField, i == 5 ? "Y" : "N");
      SetField(r, kSecurityField, i == 8 ? "255" : "10");
      records.push_back(r);
    }
    WriteWorkFile(records);
  }

  // F6 (or another key opening an input window), the text and Enter.
  void Ask(int key_code, std::string_view text) {
    vc_.Key(key_code);
    vc_.Type(text);
    vc_.Key(key::kEnter);
  }

  // Runs until the script is used up while the program waits for a key.
  void RunToTheEnd() { EXPECT_THROW(Run(), platform::ScriptExhausted); }

  // On the screen while the program waited at the end of the script.
  bool OnScreen(std::string_view text) const {
    return vc_.waiting_screen.find(text) != std::string::npos;
  }
  void TabTo(int f) {
    for (int i = 2; i < f; ++i) vc_.Key(key::kTab);
  }
  void EndSession() { vc_.Keys({key::kEsc, 'Y'}); }
  // A fresh session on the same board.
  void Again() {
    ResetFormEngine();
    session_ = EditorSession();
    vc_.waiting_screen.clear();
  }

  WatchingConsole vc_;
  platform::ScopedConsole scoped_vc_{vc_};
};

}  // namespace kv::test

#endif  // KV_TESTS_NAVIGATE_NAVIGATE_FIXTURE_H_
