/*
 * Splits source text into lines and words, reads numbers from single words and converts between
 * UTF-8 and code page 437. The splitting functions return views into the caller's text, which must
 * outlive them. The number readers accept a word only if it is used up to its last character, and
 * otherwise return nullopt.
 */
#include "companion/source_text.h"

#include <charconv>
#include <cstdlib>

#include "platform/cp437.h"

namespace kv::companion {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final newline adds no empty line: "a\n" gives one line, "a\n\nb" gives three, and an empty
  // text none.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

std::string_view Trim(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::optional<long long> ParseInteger(std::string_view word) {
  long long value = 0;
  const char* end = word.data() + word.size();
  auto [p, ec] = std::from_chars(word.data(), end, value);
  // Overflow is reported through ec, and trailing characters through p: "12x" stops at the x.
  if (ec != std::errc() || p != end || word.empty()) return std::nullopt;
  return value;
}

std::optional<long long> ParseHex(std::string_view word) {
  // from_chars does not take a 0x prefix itself. A bare "0x" is left whole and fails at the x.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
    word.remove_prefix(2);
  long long value = 0;
  const char* end = word.data() + word.size();
  auto [p, ec] = std::from_chars(word.data(), end, value, 16);
  if (ec != std::errc() || p != end || word.empty()) return std::nullopt;
  return value;
}

std::optional<double> ParseReal(std::string_view word) {
  std::string s(word);
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  // strtod needs a terminated string, which a view does not promise, hence the copy.
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

bool Utf8ToCp437(std::string_view utf8, std::string& out, size_t& bad_column) {
  out.clear();
  size_t column = 0;
  for (size_t i = 0; i < utf8.size();) {
    ++column;
    const unsigned char b = uint8_t(utf8[i]);
    int extra = b < 0x80             ? 0
                : (b & 0xE0) == 0xC0 ? 1
                : (b & 0xF0) == 0xE0 ? 2
                : (b & 0xF8) == 0xF0 ? 3
                                     : -1;
    // i + extra is the index of the sequence's last byte, so a character cut off by the end of the
    // text is refused before it is read.
    if (extra < 0 || (extra > 0 && i + size_t(extra) >= utf8.size())) {
      bad_column = column;
      return false;
    }
    // The shifted mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three
    // following bytes. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t ch = extra == 0 ? b : char32_t(b & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) {
      const unsigned char c = uint8_t(utf8[i + size_t(k)]);
      if ((c & 0xC0) != 0x80) {
        bad_column = column;
        return false;
      }
      ch = (ch << 6) | (c & 0x3F);
    }
    i += size_t(extra) + 1;
    const int byte = platform::UnicodeToCp437(ch);
    if (byte < 0) {
      bad_column = column;
      return false;
    }
    out += char(byte);
  }
  return true;
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  for (char c : cp437) out += platform::Utf8(platform::Cp437ToUnicode(uint8_t(c)));
  return out;
}

}  // namespace kv::companion
