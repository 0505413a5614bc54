// Feeds arbitrary terminal input to the key decoder in random slices: every
// event must be a known key code or an on-screen press, and nothing may hang
// or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the slice length, so sequences split at every
  // place between two reads.
  size_t slice = (data[0] % 7) + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  kv::platform::KeyDecoder decoder;
  std::vector<kv::platform::InputEvent> events;
  for (size_t at = 0; at < bytes.size(); at += slice) {
    decoder.Feed(bytes.substr(at, slice), events);
    if (data[0] & 0x80) decoder.Timeout(events);
  }
  decoder.Timeout(events);
  if (decoder.Pending()) std::abort();
  for (const auto& e : events) {
    if (e.is_mouse) {
      if (e.mouse.row < 1 || e.mouse.col < 1) std::abort();
    } else if (e.key == 0 || e.key > 255 || e.key < -255) {
      std::abort();
    }
  }
  return 0;
}
