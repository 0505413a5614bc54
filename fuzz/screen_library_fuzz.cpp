// Feeds arbitrary bytes to the screen library reader as a whole library
// file: read by name as the program shows a screen, then the directory
// search, the image decoder and the drawing into a buffer and onto the
// quiet console, which must never read or write out of bounds. The head
// bytes, which the reader skips, pick the screen name, the display mode,
// the option and the opening effect, and which other way in (decoding
// alone, drawing into a buffer, displaying) the image goes through.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "scrndisp/screen_library.h"
#include "support/fuzz_support.h"

// Every file of the harness is in memory: an input costs no system call.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kv::fuzz::UseMemoryFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::fuzz::QuietConsole& console = kv::fuzz::HarnessConsole(true);
  static kv::fuzz::ScratchFile library("SCREENS.BIN");
  if (!library.Put(std::span(data, size))) return 0;
  const std::string& path = library.path();
  console.Reset();
  if (console.rows() != 25) console.SetRows(25);

  const char* names[] = {"KEDRAVON", "VORNEX", "A", " a ", "LONGNAMES"};
  const int pick = size > 0 ? data[0] : 0;
  const int second = size > 1 ? data[1] : 0;
  const int options[] = {kv::kScreenOptionNormal, -1, -3, 0};
  const int status = kv::ShowScreen(path, names[pick % 5], (pick >> 3) % 6, options[second % 4]);
  if (status < kv::kScreenLibraryBad || status > kv::kScreenTooTall) __builtin_trap();

  const std::span<const uint8_t> file(data, size);
  kv::ScreenEntry entry;
  std::vector<uint16_t> words;
  if (kv::FindScreen(file, names[pick % 5], entry, words) != kv::kScreenShown) return 0;
  // ShowScreen has decoded and drawn the image once already; each input
  // takes it through one more of the other ways in (picked by the second
  // head byte), so that no input decodes the same words four times.
  switch ((second >> 2) % 3) {
    case 0: {
      kv::ScreenImage image;
      if (kv::DecodeImage(words, image)) {
        const size_t cells = size_t(image.rows()) * size_t(image.columns());
        if (image.cells.size() != cells) __builtin_trap();
      }
      break;
    }
    case 1: {
      std::vector<uint16_t> target(size_t(pick % 51) * 80);
      kv::ShowImageTo(words, target, pick % 6);
      break;
    }
    default:
      kv::DisplayImage(words, size_t(second % 4), (pick >> 3) % 6,
                       (entry.option & 0xFF) == 4 ? 4 : entry.option & 1);
      break;
  }
  return 0;
}
