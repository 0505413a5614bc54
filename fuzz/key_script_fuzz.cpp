// Arbitrary bytes through the key-script parser: it must give either steps
// or one fault with its place, never crash or hang. Every key it gives has
// a name a recording would write, which reads back as the same key, and
// the keys and presses of the script, recorded as a session records them,
// read back as the same keys and presses.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "script/key_names.h"
#include "script/key_recorder.h"
#include "script/key_script.h"
#include "support/fuzz_support.h"

namespace {

using kv::script::ScriptStep;

bool Pressed(const ScriptStep& s) {
  return s.kind == ScriptStep::kKey || s.kind == ScriptStep::kClick;
}

bool SamePress(const ScriptStep& a, const ScriptStep& b) {
  return a.kind == b.kind &&
         (a.kind == ScriptStep::kKey ? a.key == b.key : a.row == b.row && a.col == b.col);
}

// The presses of steps recorded to a file and read back.
void CheckRecording(const std::vector<ScriptStep>& steps) {
  static const std::string path = kv::fuzz::ScratchPath("session.keys");
  if (truncate(path.c_str(), 0) != 0 && unlink(path.c_str()) != 0 && errno != ENOENT) return;
  {
    kv::script::KeyRecorder recorder;
    if (!recorder.Open(path, nullptr)) return;
    for (const ScriptStep& s : steps) {
      if (s.kind == ScriptStep::kKey) recorder.PressedKey(s.key);
      if (s.kind == ScriptStep::kClick) recorder.PressedMouse({1, s.row, s.col});
    }
  }
  std::string text;
  if (!kv::fuzz::ReadFile(path, text)) return;
  const kv::script::ParsedScript back = kv::script::ParseKeyScript(text);
  if (!back.ok) std::abort();
  size_t i = 0;
  for (const ScriptStep& s : back.steps) {
    if (!Pressed(s)) std::abort();  // a recording holds presses only
    while (i < steps.size() && !Pressed(steps[i])) ++i;
    if (i == steps.size() || !SamePress(steps[i], s)) std::abort();
    ++i;
  }
  while (i < steps.size() && !Pressed(steps[i])) ++i;
  if (i != steps.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  const kv::script::ParsedScript p = kv::script::ParseKeyScript(source);
  if (!p.ok) {
    if (p.error.empty() || p.error_line < 1 || p.error_column < 1) std::abort();
    if (kv::script::ParseErrorLine("f", p).empty()) std::abort();
    return 0;
  }
  for (const ScriptStep& s : p.steps) {
    switch (s.kind) {
      case ScriptStep::kKey: {
        if (s.key == 0 || s.key > 255 || s.key < -255) std::abort();
        const std::string token = kv::script::ScriptTokenOfKey(s.key);
        const kv::script::ParsedScript back = kv::script::ParseKeyScript(token);
        if (!back.ok || back.steps.size() != 1 || back.steps[0].key != s.key) std::abort();
        break;
      }
      case ScriptStep::kClick:
        if (s.row < 1 || s.row > 50 || s.col < 1 || s.col > 80) std::abort();
        break;
      default:
        break;
    }
  }
  CheckRecording(p.steps);
  return 0;
}
