// Arbitrary terminal input through the key decoder. The first byte picks
// the way the bytes are split into reads and the terminal's own readings. With no escape interval
// between the reads, the keys and presses must be those of the whole input decoded at once,
// whatever the split; with the interval after every read, the decoder need only survive. Every
// event is a known key code or an on-screen press, and every key's name in a key script reads back
// as the same key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/key_decoder.h"
#include "script/key_names.h"
#include "script/key_script.h"

namespace {

bool Same(const kv::platform::InputEvent& a, const kv::platform::InputEvent& b) {
  if (a.is_mouse != b.is_mouse) return false;
  if (!a.is_mouse) return a.key == b.key;
  return a.mouse.button == b.mouse.button && a.mouse.row == b.mouse.row &&
         a.mouse.col == b.mouse.col;
}

// The key's token read back as a script: one step, the same key.
bool NameReadsBack(int key) {
  const std::string token = kv::script::ScriptTokenOfKey(key);
  if (token.empty()) return false;
  const kv::script::ParsedScript back = kv::script::ParseKeyScript(token);
  return back.ok && back.steps.size() == 1 && back.steps[0].kind == kv::script::ScriptStep::kKey &&
         back.steps[0].key == key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool interval = (data[0] & 0x80) != 0;
  // The terminal's own readings: Esc Tab as Shift-Tab, CSI P as Pause.
  auto set_up = [&](kv::platform::KeyDecoder& d) {
    d.set_esc_tab_is_back_tab((data[0] & 0x40) != 0);
    d.set_csi_p_is_pause((data[0] & 0x20) != 0);
  };
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Read lengths of 1 to 8 bytes, from a sequence the first byte seeds.
  uint32_t state = data[0] * 2654435761u + 1;
  kv::platform::KeyDecoder decoder;
  set_up(decoder);
  std::vector<kv::platform::InputEvent> events;
  for (size_t at = 0; at < bytes.size();) {
    state = state * 1103515245u + 12345u;
    const size_t n = 1 + (state >> 16) % 8;
    decoder.Feed(bytes.substr(at, n), events);
    if (interval) decoder.Timeout(events);
    at += n;
  }
  decoder.Timeout(events);
  if (decoder.Pending()) std::abort();
  if (!interval) {
    kv::platform::KeyDecoder at_once;
    set_up(at_once);
    std::vector<kv::platform::InputEvent> whole;
    at_once.Feed(bytes, whole);
    at_once.Timeout(whole);
    if (whole.size() != events.size()) std::abort();
    for (size_t i = 0; i < whole.size(); ++i) {
      if (!Same(whole[i], events[i])) std::abort();
    }
  }
  for (const auto& e : events) {
    if (e.is_mouse) {
      if (e.mouse.row < 1 || e.mouse.col < 1) std::abort();
    } else if (e.key == 0 || e.key > 255 || e.key < -255 || !NameReadsBack(e.key)) {
      std::abort();
    }
  }
  return 0;
}
