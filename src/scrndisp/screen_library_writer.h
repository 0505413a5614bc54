// Writing the screen library: the exact inverse of the reader in
// screen_library.h, used by the build's library builder.
#ifndef KV_SCRNDISP_SCREEN_LIBRARY_WRITER_H_
#define KV_SCRNDISP_SCREEN_LIBRARY_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "scrndisp/screen_library.h"

namespace kv {

// The stored words of an image: the rectangle, then the cells with every
// run of two or more equal cells (and every cell whose character is 7) as
// repeat marks of at most 256 cells.
std::vector<uint16_t> EncodeImage(const ScreenImage& image);

struct LibraryScreen {
  std::string name;     // at most 8 characters; stored in upper case
  uint16_t option = 0;  // low byte effect, high byte wanted rows
  ScreenImage image;
};

// The bytes of a library holding the screens in the given order. False when
// a name is empty, longer than 8 or duplicated, an image is not consistent
// with its rectangle, or the library would not fit the 16-bit word indexes.
bool BuildLibrary(const std::vector<LibraryScreen>& screens, std::vector<uint8_t>& file,
                  std::string& error);

}  // namespace kv

#endif  // KV_SCRNDISP_SCREEN_LIBRARY_WRITER_H_
