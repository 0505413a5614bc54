// Feeds arbitrary bytes to the screen library reader as a whole library
// file: the directory search, the image decoder and the drawing into a
// buffer and onto the virtual screen must never read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/virtual_console.h"
#include "scrndisp/screen_library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kv::platform::VirtualConsole console(7);
  static kv::platform::ScopedConsole scoped(console);
  const std::span<const uint8_t> file(data, size);
  // The first byte picks the screen name and the display mode.
  const char* names[] = {"KEDRAVON", "VORNEX", "A", " a ", "LONGNAMES"};
  const int pick = size > 0 ? data[0] : 0;
  kv::ScreenEntry entry;
  std::vector<uint16_t> words;
  if (kv::FindScreen(file, names[pick % 5], entry, words) != kv::kScreenShown) return 0;
  kv::ScreenImage image;
  if (kv::DecodeImage(words, image)) {
    const size_t cells = size_t(image.rows()) * size_t(image.columns());
    if (image.cells.size() != cells) __builtin_trap();
  }
  std::vector<uint16_t> target(size_t(pick % 51) * 80);
  kv::ShowImageTo(words, target, pick % 6);
  kv::DisplayImage(words, 0, (pick >> 3) % 6, (entry.option & 0xFF) == 4 ? 4 : entry.option & 1);
  return 0;
}
