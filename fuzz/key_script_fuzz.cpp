// Feeds arbitrary bytes to the key-script parser: it must give either steps
// or one fault with its place, never crash or hang; every key it gives has
// a name a recording would write, which reads back as the same key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "script/key_names.h"
#include "script/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  const kv::script::ParsedScript p = kv::script::ParseKeyScript(source);
  if (!p.ok) {
    if (p.error.empty() || p.error_line < 1 || p.error_column < 1) std::abort();
    if (kv::script::ParseErrorLine("f", p).empty()) std::abort();
    return 0;
  }
  for (const kv::script::ScriptStep& s : p.steps) {
    switch (s.kind) {
      case kv::script::ScriptStep::kKey: {
        if (s.key == 0 || s.key > 255 || s.key < -255) std::abort();
        const std::string token = kv::script::ScriptTokenOfKey(s.key);
        const kv::script::ParsedScript back = kv::script::ParseKeyScript(token);
        if (!back.ok || back.steps.size() != 1 || back.steps[0].key != s.key) std::abort();
        break;
      }
      case kv::script::ScriptStep::kClick:
        if (s.row < 1 || s.row > 50 || s.col < 1 || s.col > 80) std::abort();
        break;
      default:
        break;
    }
  }
  return 0;
}
