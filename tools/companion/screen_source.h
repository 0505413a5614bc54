// The readable source of one library screen: its text as UTF-8 (mapped to
// code page 437) and a colour layer of one legend character per cell.
//
//   # comment (outside the layers)
//   screen KEDRAVON          name, 1 to 8 characters
//   effect 0                 opening effect (low byte of the option word)
//   rows 25                  rows the screen wants (high byte)
//   area 1 1 25 80           top left bottom right; the whole screen if left out
//   colour F 1B frame        legend: character, attribute in hex, a note
//   fill F                   colour for the cells after a short colour line
//   text                     then one line per row of the area
//   colours                  then one line per row of the area
//   end
//
// A text line shorter than the area is filled with blanks.
#ifndef KV_TOOLS_COMPANION_SCREEN_SOURCE_H_
#define KV_TOOLS_COMPANION_SCREEN_SOURCE_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "scrndisp/screen_library_writer.h"

namespace kv::companion {

struct ScreenSource {
  LibraryScreen screen;
  std::map<char, uint8_t> legend;
};

// False with error ("line n: ...") when the source is malformed.
bool ParseScreenSource(std::string_view text, ScreenSource& out, std::string& error);

// The layers of a decoded image, one string per row: the text as UTF-8 and
// the colours through the legend ('?' for an attribute the legend lacks).
std::vector<std::string> TextLayer(const ScreenImage& image);
std::vector<std::string> ColourLayer(const ScreenImage& image,
                                     const std::map<char, uint8_t>& legend);

}  // namespace kv::companion

#endif  // KV_TOOLS_COMPANION_SCREEN_SOURCE_H_
