// The screen library: ready-made screens stored by name in a library file,
// drawn with an opening effect, a monochrome mapping of the colours and a
// drop shadow.
//
// Library file: 7 head bytes (not read), then 16-bit little-endian words;
// word k lies at offset 7 + 2k. Word 0 is the screen count, word 1 the
// format marker 26, and the 14-byte directory entry of screen c (1-based)
// begins at offset 7 + 14c: image start (a word index), image length in
// words, option word (low byte the opening effect, high byte the rows the
// screen wants) and the 8-byte name (upper case, padded with 0 bytes).
//
// Screen image: top, left, bottom, right (1-based, inclusive) in its first
// four bytes, then the cells row by row (character low byte, attribute high
// byte), run-length coded: a cell whose character is 7 is a repeat mark,
// its attribute a count n, and the next word is a cell written n + 1 times.
//
// Nothing is drawn from a library or image that does not decode exactly
// onto its rectangle, or whose rectangle lies off the screen.
#ifndef KV_SCRNDISP_SCREEN_LIBRARY_H_
#define KV_SCRNDISP_SCREEN_LIBRARY_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// ShowScreen's status.
inline constexpr int kScreenShown = 0;
inline constexpr int kScreenLibraryBad = -1;  // missing, unreadable, no marker 26, corrupt
inline constexpr int kScreenNotFound = 1;
inline constexpr int kScreenTooTall = 2;  // needs more rows than the display gives

// ShowScreen's option in: -2 normal (what the program passes); -1 or -3
// switch the row count even if the display already has enough rows; -1 and
// every value above -2 also draw the shadow.
inline constexpr int kScreenOptionNormal = -2;

inline constexpr int kLibraryMarker = 26;
inline constexpr int kRepeatMark = 7;

// Shows the screen screen_name of the library library_name. A library name
// without a dot gets ".SLB" appended (the variable is changed). The screen
// name counts trimmed, in upper case and cut to 8 characters. mode is the
// display mode (MapAttribute). option: see above; out, when the screen was
// found, its option word from the library. status: one of the kScreen*
// values. A failed file operation also leaves its error number.
void ShowScreen(std::string& library_name, std::string_view screen_name, int mode, int& option,
                int& status);
// The same with the option -2 (or the one given), returning the status.
int ShowScreen(std::string_view library_name, std::string_view screen_name, int mode,
               int option = kScreenOptionNormal);

// The attribute that display mode gives for stored attribute a:
// 1 light on black, 2 black on light, 3 the monochrome mapping (1 when the
// foreground is not black, else 2), 4 (background cleared for a grey
// foreground, else 2); 0 and any other value keep a.
uint8_t MapAttribute(uint8_t attribute, int mode);

// A screen image decoded and checked: its rectangle and every cell, row by
// row.
struct ScreenImage {
  int top = 0, left = 0, bottom = 0, right = 0;
  std::vector<uint16_t> cells;  // (bottom - top + 1) * (right - left + 1)
  int rows() const { return bottom - top + 1; }
  int columns() const { return right - left + 1; }
};

// Decodes the image held in words (header and cells, nothing after them).
// False, with image untouched, when the rectangle is not within rows 1..50
// and columns 1..80 or the runs do not fill it exactly. With used, the words
// may go on after the image: decoding stops once the rectangle is full and
// *used tells how many words the image took.
bool DecodeImage(std::span<const uint16_t> words, ScreenImage& image, size_t* used = nullptr);

// Draws an image onto the active page, mouse pointer hidden meanwhile.
// False (nothing drawn) when it does not decode or falls below the display.
bool ShowImage(std::span<const uint16_t> words, int mode);
// The same into target, used as a screen of target.size() / 80 rows of 80
// cells.
bool ShowImageTo(std::span<const uint16_t> words, std::span<uint16_t> target, int mode);

// Draws the image that begins at element index of words (what follows the
// image is not read) with an opening effect: 0 straight over the screen, 4
// exploding from its centre, any other value after clearing the screen.
bool DisplayImage(std::span<const uint16_t> words, size_t index, int mode, int effect);

// The explode effect: the rectangle of buffer (rows of 80 cells, cell
// (r, c) at (r - 1) * 80 + c - 1 + base) grows on the screen from its
// centre.
void ExplodeImage(int top, int left, int bottom, int right, std::span<const uint16_t> buffer,
                  size_t base);

// The growth steps of the explode effect for a rectangle: the pause after
// each step (Delay units) and the rectangles shown one after the other,
// before the final whole one.
struct ExplodeStep {
  int top, left, bottom, right;
};
struct ExplodePlan {
  int pause = 0;
  std::vector<ExplodeStep> steps;
};
ExplodePlan PlanExplode(int top, int left, int bottom, int right);

// --- The library file, as bytes ---------------------------------------------

// One directory entry.
struct ScreenEntry {
  uint16_t start = 0;   // word index of the image
  uint16_t length = 0;  // image length in words, header included
  uint16_t option = 0;  // low byte effect, high byte wanted rows
  std::array<uint8_t, 8> name{};
};

// The 8-byte key of a screen name: trimmed, upper case, cut to 8, padded
// with 0 bytes.
std::array<uint8_t, 8> ScreenKey(std::string_view screen_name);

// Finds a screen in the bytes of a library file. Gives kScreenShown with the
// entry and its image words, kScreenNotFound, or kScreenLibraryBad when the
// file is too short for its head or directory, lacks the marker, or the
// entry's image lies outside the file.
int FindScreen(std::span<const uint8_t> file, std::string_view screen_name, ScreenEntry& entry,
               std::vector<uint16_t>& image);

// The library name rule: ".SLB" appended when the name has no dot.
std::string LibraryFileName(std::string_view name);

}  // namespace kv

#endif  // KV_SCRNDISP_SCREEN_LIBRARY_H_
