// Writing the screen library, the inverse of the reader: runs of equal cells
// become repeat marks, a cell whose character is the mark itself is always
// behind a mark, and the directory points at the images that follow it.
#include "scrndisp/screen_library_writer.h"

#include <set>

namespace kv {
namespace {

constexpr size_t kMaxRun = 256;  // a count byte of 255 writes 256 cells
constexpr char kHead[7] = {'K', 'V', 'S', 'C', 'R', 'N', '\x1A'};

void PutWord(std::vector<uint8_t>& out, uint16_t w) {
  out.push_back(uint8_t(w & 0xFF));
  out.push_back(uint8_t(w >> 8));
}

int ToUpper(int c) {
  return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

}  // namespace

std::vector<uint16_t> EncodeImage(const ScreenImage& image) {
  std::vector<uint16_t> words;
  words.push_back(uint16_t(image.top | (image.left << 8)));
  words.push_back(uint16_t(image.bottom | (image.right << 8)));
  const std::vector<uint16_t>& cells = image.cells;
  size_t i = 0;
  while (i < cells.size()) {
    size_t run = 1;
    while (i + run < cells.size() && run < kMaxRun && cells[i + run] == cells[i]) ++run;
    if (run > 1 || (cells[i] & 0xFF) == kRepeatMark) {
      words.push_back(uint16_t(kRepeatMark | ((run - 1) << 8)));
    }
    words.push_back(cells[i]);
    i += run;
  }
  return words;
}

bool BuildLibrary(const std::vector<LibraryScreen>& screens, std::vector<uint8_t>& file,
                  std::string& error) {
  std::set<std::string> names;
  std::vector<std::vector<uint16_t>> images;
  for (const LibraryScreen& s : screens) {
    std::string upper;
    for (char c : s.name) upper += char(ToUpper(uint8_t(c)));
    if (upper.empty() || upper.size() > 8 || upper.find(' ') != std::string::npos) {
      error = "screen name \"" + s.name + "\" must be 1 to 8 characters without blanks";
      return false;
    }
    if (!names.insert(upper).second) {
      error = "screen name \"" + upper + "\" given twice";
      return false;
    }
    std::vector<uint16_t> words = EncodeImage(s.image);
    ScreenImage check;
    if (!DecodeImage(words, check) || check.cells != s.image.cells) {
      error = "screen \"" + upper + "\" does not fill its rectangle on an 80-column screen";
      return false;
    }
    images.push_back(std::move(words));
  }
  if (screens.size() > 0x7FFF) {
    error = "too many screens";
    return false;
  }
  // Words 0 to 6, then 7 words per entry; the images follow the directory.
  size_t start = 7 * (screens.size() + 1);
  std::vector<uint8_t> out(kHead, kHead + sizeof kHead);
  PutWord(out, uint16_t(screens.size()));
  PutWord(out, kLibraryMarker);
  for (int k = 2; k <= 6; ++k) PutWord(out, 0);
  for (size_t c = 0; c < screens.size(); ++c) {
    if (start > 0xFFFF || images[c].size() > 0xFFFF) {
      error = "the library is too large for its 16-bit word indexes";
      return false;
    }
    PutWord(out, uint16_t(start));
    PutWord(out, uint16_t(images[c].size()));
    PutWord(out, screens[c].option);
    const std::string& name = screens[c].name;
    for (size_t k = 0; k < 8; ++k)
      out.push_back(k < name.size() ? uint8_t(ToUpper(uint8_t(name[k]))) : 0);
    start += images[c].size();
  }
  for (const std::vector<uint16_t>& words : images) {
    for (uint16_t w : words) PutWord(out, w);
  }
  file = std::move(out);
  return true;
}

}  // namespace kv
