// Reading and drawing the screen library. A screen is taken from the file
// whole, decoded into cells and checked before anything is drawn, so a
// damaged library leaves the screen as it was.
#include "scrndisp/screen_library.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/console.h"
#include "platform/host_files.h"
#include "platform/host_fs.h"
#include "toolkit/files.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"

namespace kv {
namespace {

constexpr int kColumns = 80;
constexpr int kMaxRows = 50;
constexpr size_t kHeadBytes = 7;
constexpr size_t kEntryBytes = 14;
// The farthest byte a directory entry can address: start and length are
// 16-bit word counts.
constexpr size_t kMaxLibraryBytes = kHeadBytes + 2 * (size_t(0xFFFF) + 0xFFFF);

uint16_t WordAt(std::span<const uint8_t> bytes, size_t offset) {
  return uint16_t(bytes[offset] | (bytes[offset + 1] << 8));
}

int ToUpper(int c) {
  return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

// The library is read only: it is read whole, without opening it for
// writing, so an installed read-only library is found all the same.
bool ReadLibrary(const std::string& name, std::vector<uint8_t>& bytes) {
  SetErrorNumber(0);
  int condition = 0;
  std::optional<std::string> host = platform::ResolveName(name, &condition);
  if (!host) {
    SetErrorNumber(ConditionToError(condition));
    return false;
  }
  const int fd = platform::HostOpen(*host, O_RDONLY);
  if (fd < 0) {
    const int e = errno;
    SetErrorNumber(ConditionToError(e == EACCES || e == EPERM ? 5 : e == ENOTDIR ? 3 : 2));
    return false;
  }
  // As much as the file holds, up to the farthest byte an entry can address
  // (a file that cannot tell its size is read up to that bound).
  struct stat st;
  const bool sized = platform::Host().Fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  bytes.resize(sized ? std::min(size_t(st.st_size), kMaxLibraryBytes) : kMaxLibraryBytes);
  const ssize_t got = platform::HostRead(fd, bytes.data(), bytes.size());
  platform::Host().Close(fd);
  if (got < 0) {
    SetErrorNumber(ConditionToError(33));  // a device failure
    return false;
  }
  bytes.resize(size_t(got));
  return true;
}

// Rows the display can give a screen that wants `wanted` rows.
int RowsAvailable(int adapter, int wanted) {
  if (adapter == 6 || adapter == 7 || adapter == 11) return std::min(wanted, 50);
  if (adapter == 4 || adapter == 5) return std::min(wanted, 43);
  return 25;
}

// The console switches between 25, 43 and 50 rows; a count in between takes
// the next larger one.
int SupportedRows(int rows) {
  if (rows <= 25) return 25;
  if (rows <= 43) return 43;
  return 50;
}

void ApplyMode(ScreenImage& image, int mode) {
  for (uint16_t& cell : image.cells) {
    cell = uint16_t((cell & 0xFF) | (MapAttribute(uint8_t(cell >> 8), mode) << 8));
  }
}

// Writes the decoded image into a screen of `rows` rows of 80 cells.
void Compose(const ScreenImage& image, std::span<uint16_t> screen) {
  const size_t width = size_t(image.columns());
  for (int r = 0; r < image.rows(); ++r) {
    const size_t from = size_t(r) * width;
    const size_t to = size_t(image.top - 1 + r) * kColumns + size_t(image.left - 1);
    std::copy_n(image.cells.begin() + std::ptrdiff_t(from), width,
                screen.begin() + std::ptrdiff_t(to));
  }
}

int DisplayRows() {
  return VideoState().rows;
}

// Draws a decoded, mapped image on the active page.
void DrawImage(const ScreenImage& image) {
  MouseHide();
  RestoreRectActive(image.top, image.left, image.bottom, image.right, image.cells);
  MouseShow();
}

bool DisplayDecoded(ScreenImage image, int mode, int effect) {
  if (image.bottom > DisplayRows()) return false;
  ApplyMode(image, mode);
  if (effect == 0) {
    DrawImage(image);
  } else if (effect == 4) {
    // The buffer holds the screen as it will look; the explode copies it
    // out piece by piece.
    std::vector<uint16_t> buffer(size_t(image.bottom) * kColumns);
    SaveRectActive(1, 1, image.bottom, kColumns, buffer);
    Compose(image, buffer);
    ExplodeImage(image.top, image.left, image.bottom, image.right, buffer, 0);
  } else {
    MouseHide();
    ClearRect(1, 1, DisplayRows(), kColumns, 0x07);
    RestoreRectActive(image.top, image.left, image.bottom, image.right, image.cells);
    MouseShow();
  }
  return true;
}

}  // namespace

uint8_t MapAttribute(uint8_t a, int mode) {
  const auto light_on_black = [](uint8_t v) { return uint8_t((v & 0x8F) | 0x07); };
  const auto black_on_light = [](uint8_t v) { return uint8_t((v | 0x70) & 0xF8); };
  switch (mode) {
    case 1:
      return light_on_black(a);
    case 2:
      return black_on_light(a);
    case 3:
      return (a & 0x07) != 0 ? light_on_black(a) : uint8_t(a | 0x70);
    case 4:
      return (a & 0x07) == 0x07 ? uint8_t(a & 0x8F) : black_on_light(a);
    default:
      return a;
  }
}

std::string LibraryFileName(std::string_view name) {
  std::string result(name);
  if (result.find('.') == std::string::npos) result += ".SLB";
  return result;
}

std::array<uint8_t, 8> ScreenKey(std::string_view screen_name) {
  size_t first = screen_name.find_first_not_of(' ');
  size_t last = screen_name.find_last_not_of(' ');
  std::string_view trimmed = first == std::string_view::npos
                                 ? std::string_view()
                                 : screen_name.substr(first, last - first + 1);
  std::array<uint8_t, 8> key{};
  for (size_t i = 0; i < key.size() && i < trimmed.size(); ++i) {
    key[i] = uint8_t(ToUpper(uint8_t(trimmed[i])));
  }
  return key;
}

int FindScreen(std::span<const uint8_t> file, std::string_view screen_name, ScreenEntry& entry,
               std::vector<uint16_t>& image) {
  // Head, word 0 (count) and word 1 (marker).
  if (file.size() < kHeadBytes + 4) return kScreenLibraryBad;
  const int count = int16_t(WordAt(file, kHeadBytes));
  if (WordAt(file, kHeadBytes + 2) != kLibraryMarker) return kScreenLibraryBad;
  if (count > 0 && file.size() < kHeadBytes + kEntryBytes * (size_t(count) + 1)) {
    return kScreenLibraryBad;  // the directory is cut off
  }
  const std::array<uint8_t, 8> key = ScreenKey(screen_name);
  for (int c = 1; c <= count; ++c) {
    const size_t at = kHeadBytes + kEntryBytes * size_t(c);
    if (!std::equal(key.begin(), key.end(), file.begin() + std::ptrdiff_t(at + 6))) continue;
    ScreenEntry found;
    found.start = WordAt(file, at);
    found.length = WordAt(file, at + 2);
    found.option = WordAt(file, at + 4);
    std::copy_n(file.begin() + std::ptrdiff_t(at + 6), 8, found.name.begin());
    const size_t begin = kHeadBytes + 2 * size_t(found.start);
    const size_t end = begin + 2 * size_t(found.length);
    if (end > file.size()) return kScreenLibraryBad;  // the image lies outside the file
    std::vector<uint16_t> words(found.length);
    for (size_t i = 0; i < words.size(); ++i) words[i] = WordAt(file, begin + 2 * i);
    entry = found;
    image = std::move(words);
    return kScreenShown;
  }
  return kScreenNotFound;
}

bool DecodeImage(std::span<const uint16_t> words, ScreenImage& image, size_t* used) {
  if (words.size() < 2) return false;
  ScreenImage out;
  out.top = words[0] & 0xFF;
  out.left = words[0] >> 8;
  out.bottom = words[1] & 0xFF;
  out.right = words[1] >> 8;
  if (out.top < 1 || out.top > out.bottom || out.bottom > kMaxRows || out.left < 1 ||
      out.left > out.right || out.right > kColumns) {
    return false;
  }
  const size_t cells = size_t(out.rows()) * size_t(out.columns());
  out.cells.reserve(cells);
  size_t i = 2;
  while (i < words.size() && !(used != nullptr && out.cells.size() == cells)) {
    uint16_t w = words[i++];
    size_t repeat = 1;
    if ((w & 0xFF) == kRepeatMark) {
      if (i == words.size()) return false;  // a mark without its cell
      repeat = size_t(w >> 8) + 1;
      w = words[i++];
    }
    if (out.cells.size() + repeat > cells) return false;  // runs past the rectangle
    out.cells.insert(out.cells.end(), repeat, w);
  }
  if (out.cells.size() != cells) return false;  // short of the rectangle
  image = std::move(out);
  if (used != nullptr) *used = i;
  return true;
}

bool ShowImage(std::span<const uint16_t> words, int mode) {
  ScreenImage image;
  if (!DecodeImage(words, image) || image.bottom > DisplayRows()) return false;
  ApplyMode(image, mode);
  DrawImage(image);
  return true;
}

bool ShowImageTo(std::span<const uint16_t> words, std::span<uint16_t> target, int mode) {
  ScreenImage image;
  if (!DecodeImage(words, image)) return false;
  if (size_t(image.bottom) * kColumns > target.size()) return false;
  ApplyMode(image, mode);
  Compose(image, target);
  return true;
}

bool DisplayImage(std::span<const uint16_t> words, size_t index, int mode, int effect) {
  if (index > words.size()) return false;
  ScreenImage image;
  size_t used = 0;
  if (!DecodeImage(words.subspan(index), image, &used)) return false;
  return DisplayDecoded(std::move(image), mode, effect);
}

ExplodePlan PlanExplode(int top, int left, int bottom, int right) {
  ExplodePlan plan;
  if (top < 1 || left < 1 || top > bottom || left > right) return plan;
  const int centre_row = top + (bottom - top) / 2;
  const int centre_col = left + (right - left) / 2;
  plan.pause = std::min(150 / centre_row, 480 / centre_col);
  for (int c = centre_col; c >= left; c -= 2) {
    const int r = std::max(c * centre_row / centre_col, top);
    plan.steps.push_back({r, c, 2 * centre_row - r, 2 * centre_col - c});
  }
  return plan;
}

void ExplodeImage(int top, int left, int bottom, int right, std::span<const uint16_t> buffer,
                  size_t base) {
  if (top < 1 || left < 1 || top > bottom || left > right || right > kColumns ||
      base + size_t(bottom) * kColumns > buffer.size()) {
    return;
  }
  const auto cell = [&](int r, int c) { return size_t(r - 1) * kColumns + size_t(c - 1) + base; };
  const int32_t speed = LoopsPerTick();
  const ExplodePlan plan = PlanExplode(top, left, bottom, right);
  MouseHide();
  for (const ExplodeStep& s : plan.steps) {
    RestoreRectStride(s.top, s.left, s.bottom, s.right, kColumns, buffer, cell(s.top, s.left));
    Delay(plan.pause, speed);
  }
  RestoreRectStride(top, left, bottom, right, kColumns, buffer, cell(top, left));
  MouseShow();
}

void ShowScreen(std::string& library_name, std::string_view screen_name, int mode, int& option,
                int& status) {
  status = kScreenLibraryBad;
  const int option_in = option;
  library_name = LibraryFileName(library_name);
  if (!FileExists(library_name)) return;
  std::vector<uint8_t> file;
  if (!ReadLibrary(library_name, file)) return;

  ScreenEntry entry;
  std::vector<uint16_t> words;
  const int found = FindScreen(file, screen_name, entry, words);
  if (found != kScreenShown) {
    status = found;
    return;
  }
  option = entry.option;
  ScreenImage image;
  if (!DecodeImage(words, image)) return;

  const int rows = RowsAvailable(AdapterType(), entry.option >> 8);
  if (rows < image.bottom) {
    status = kScreenTooTall;
    return;
  }
  if (DisplayRows() < rows || option_in == -1 || option_in == -3) {
    const int switched = SupportedRows(rows);
    MouseHide();
    platform::TheConsole().SetRows(switched);
    MouseLimits(1, 1, switched, kColumns);
    MouseShow();
  }
  // The shadow is bounded by the rows the display has now, after any switch:
  // the count from before a switch from 50 to 25 rows would put it below
  // the screen.
  const int display_rows = DisplayRows();
  if (!DisplayDecoded(image, mode, entry.option & 0xFF)) return;

  if (option_in > -2) {
    // Attributes only, so the text under the shadow stays readable.
    if (image.right < 79) {
      PaintRectActive(image.top + 1, image.right + 1, std::min(image.bottom + 1, display_rows),
                      image.right + 2, 0x08);
    }
    if (display_rows > image.bottom) {
      PaintRectActive(image.bottom + 1, image.left + 2, image.bottom + 1, image.right, 0x08);
    }
  }
  status = kScreenShown;
}

int ShowScreen(std::string_view library_name, std::string_view screen_name, int mode, int option) {
  std::string name(library_name);
  int status = kScreenLibraryBad;
  ShowScreen(name, screen_name, mode, option, status);
  return status;
}

}  // namespace kv
