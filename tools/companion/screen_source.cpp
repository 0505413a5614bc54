/*
 * Turns the line-based source of a screen into an image of 16-bit cells, and such an image back
 * into rows of text and legend characters. Parsing is one forward pass: a single line index runs
 * through header, text layer and colour layer, each stage starting where the last one stopped.
 * Cells are stored row by row, and the functions for the way back depend on that order.
 */
#include "companion/screen_source.h"

#include "companion/source_text.h"

namespace kv::companion {
namespace {

std::string At(size_t line, const std::string& message) {
  return "line " + std::to_string(line) + ": " + message;
}

}  // namespace

// The result is built in a local and moved to out at the very end, so a failed parse sets error
// and leaves out as it was.
bool ParseScreenSource(std::string_view text, ScreenSource& out, std::string& error) {
  const std::vector<std::string_view> lines = SplitLines(text);
  ScreenSource src;
  src.screen.image = ScreenImage{1, 1, 25, 80, {}};
  int effect = 0, rows = 25;
  bool have_fill = false;
  char fill = ' ';
  size_t i = 0;
  // Header lines up to "text".
  for (; i < lines.size(); ++i) {
    std::string_view line = Trim(lines[i]);
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string_view> w = SplitWords(line);
    // Trim and SplitWords treat the same two characters as blanks, so a line that is not empty
    // here has at least one word.
    const std::string_view key = w[0];
    if (key == "text") break;
    if (key == "screen" && w.size() == 2) {
      src.screen.name = std::string(w[1]);
    } else if ((key == "effect" || key == "rows") && w.size() == 2 && ParseInteger(w[1]) &&
               *ParseInteger(w[1]) >= 0 && *ParseInteger(w[1]) <= 255) {
      (key == "effect" ? effect : rows) = int(*ParseInteger(w[1]));
    } else if (key == "area" && w.size() == 5) {
      int v[4];
      for (int k = 0; k < 4; ++k) {
        auto n = ParseInteger(w[size_t(k) + 1]);
        if (!n || *n < 1 || *n > 255) {
          error = At(i + 1, "area wants four numbers");
          return false;
        }
        v[k] = int(*n);
      }
      src.screen.image = ScreenImage{v[0], v[1], v[2], v[3], {}};
    } else if (key == "colour" && w.size() >= 3 && w[1].size() == 1 && ParseHex(w[2]) &&
               *ParseHex(w[2]) <= 0xFF) {
      if (!src.legend.emplace(w[1][0], uint8_t(*ParseHex(w[2]))).second) {
        error = At(i + 1, "colour " + std::string(w[1]) + " given twice");
        return false;
      }
    } else if (key == "fill" && w.size() == 2 && w[1].size() == 1) {
      have_fill = true;
      fill = w[1][0];
    } else {
      error = At(i + 1, "not understood: " + std::string(line));
      return false;
    }
  }
  if (src.screen.name.empty()) {
    error = "no screen name";
    return false;
  }
  ScreenImage& image = src.screen.image;
  if (image.top > image.bottom || image.left > image.right || image.bottom > 50 ||
      image.right > 80) {
    error = "the area does not lie on an 80-column screen of at most 50 rows";
    return false;
  }
  // Checked only after the whole header, so a fill line may stand above the colour line it refers
  // to.
  if (have_fill && !src.legend.count(fill)) {
    error = "the fill colour is not in the legend";
    return false;
  }
  // Both values were held to 0 to 255 and cannot overlap: effect 2 with rows 25 gives 0x1902.
  src.screen.option = uint16_t(effect | (rows << 8));
  const size_t height = size_t(image.rows()), width = size_t(image.columns());

  // The text layer.
  if (i == lines.size()) {
    error = "no text layer";
    return false;
  }
  std::vector<std::string> chars;
  // The first ++i steps over the "text" line. Rows are taken raw from here, so a blank line or one
  // starting with '#' counts as a row.
  for (++i; chars.size() < height; ++i) {
    if (i >= lines.size()) {
      error = "the text layer has fewer than " + std::to_string(height) + " lines";
      return false;
    }
    std::string row;
    size_t bad = 0;
    if (!Utf8ToCp437(lines[i], row, bad)) {
      error = At(i + 1, "character " + std::to_string(bad) + " has no code page 437 byte");
      return false;
    }
    if (row.size() > width) {
      error = At(i + 1, "text longer than " + std::to_string(width) + " characters");
      return false;
    }
    row.resize(width, ' ');
    chars.push_back(row);
  }

  // The colour layer.
  while (i < lines.size() && Trim(lines[i]).empty()) ++i;
  if (i == lines.size() || Trim(lines[i]) != "colours") {
    error = At(i + 1, "\"colours\" expected after the text layer");
    return false;
  }
  for (size_t r = 0; r < height; ++r) {
    ++i;
    if (i >= lines.size()) {
      error = "the colour layer has fewer than " + std::to_string(height) + " lines";
      return false;
    }
    std::string_view row = lines[i];
    // Legend keys come from blank-separated words, so a space is never a key: one typed within the
    // width fails the lookup below and does not take the fill colour.
    if (row.size() > width || (row.size() < width && !have_fill)) {
      error = At(i + 1, "a colour line must be " + std::to_string(width) + " characters long");
      return false;
    }
    for (size_t c = 0; c < width; ++c) {
      const char key = c < row.size() ? row[c] : fill;
      auto it = src.legend.find(key);
      if (it == src.legend.end()) {
        error = At(i + 1, "colour '" + std::string(1, key) + "' in column " +
                              std::to_string(c + 1) + " is not in the legend");
        return false;
      }
      // 'A' (0x41) with attribute 0x1B gives 0x1B41. Where char is signed, byte 0xDB would without
      // the uint8_t cast widen to a negative number and set all the attribute bits.
      image.cells.push_back(uint16_t(uint8_t(chars[r][c]) | (it->second << 8)));
    }
  }
  // An "end" line is optional and does not stop the scan, so stray text below it is still an
  // error.
  for (++i; i < lines.size(); ++i) {
    std::string_view line = Trim(lines[i]);
    if (line.empty() || line[0] == '#' || line == "end") continue;
    error = At(i + 1, "text after the colour layer");
    return false;
  }
  out = std::move(src);
  return true;
}

std::vector<std::string> TextLayer(const ScreenImage& image) {
  std::vector<std::string> rows;
  const size_t width = size_t(image.columns());
  // Needs a width of at least 1, as at advances by it. Cells left over after the last full row are
  // not shown.
  for (size_t at = 0; at + width <= image.cells.size(); at += width) {
    std::string row;
    for (size_t c = 0; c < width; ++c) row += char(image.cells[at + c] & 0xFF);
    rows.push_back(Cp437ToUtf8(row));
  }
  return rows;
}

std::vector<std::string> ColourLayer(const ScreenImage& image,
                                     const std::map<char, uint8_t>& legend) {
  std::vector<std::string> rows;
  const size_t width = size_t(image.columns());
  for (size_t at = 0; at + width <= image.cells.size(); at += width) {
    std::string row;
    for (size_t c = 0; c < width; ++c) {
      char key = '?';
      // The map is walked in key order, so when 'A' and 'F' share an attribute both come out as
      // 'A': the letters may differ from the source, the colours do not.
      for (const auto& [k, attr] : legend) {
        if (attr == (image.cells[at + c] >> 8)) {
          key = k;
          break;
        }
      }
      row += key;
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace kv::companion
