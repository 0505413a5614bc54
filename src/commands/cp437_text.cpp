#include "commands/cp437_text.h"

#include <array>
#include <cstdint>

#include "platform/cp437.h"

namespace kv::commands {

namespace {

const std::array<std::string, 256>& Table() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int b = 0; b < 256; ++b) {
      char32_t ch = b < 0x80    ? char32_t(b)
                    : b == 0xFF ? 0x00A0
                                : platform::Cp437ToUnicode(uint8_t(b));
      t[size_t(b)] = platform::Utf8(ch);
    }
    return t;
  }();
  return table;
}

}  // namespace

// The bytes below 0x80 are their own UTF-8 and go out as runs.
void AppendDecoded(std::string& out, std::string_view bytes) {
  const auto& table = Table();
  size_t run = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = uint8_t(bytes[i]);
    if (b < 0x80) continue;
    out.append(bytes.substr(run, i - run));
    out += table[b];
    run = i + 1;
  }
  out.append(bytes.substr(run));
}

std::string DecodeCp437(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendDecoded(out, bytes);
  return out;
}

bool EncodeCp437(std::string_view utf8, std::string& out, std::string* bad) {
  // Code points below 0x80 are their own bytes: a text of those is itself.
  size_t i = 0;
  while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80) ++i;
  out.assign(utf8.substr(0, i));
  while (i < utf8.size()) {
    char32_t ch = 0;
    const size_t at = i;
    if (!platform::DecodeUtf8(utf8, i, ch)) {
      if (bad) *bad = "invalid UTF-8";
      return false;
    }
    if (ch < 0x80) {
      out += char(ch);
      continue;
    }
    const int b = platform::UnicodeToCp437(ch);
    if (b < 0) {
      if (bad) *bad = std::string(utf8.substr(at, i - at));
      return false;
    }
    out += char(b);
  }
  return true;
}

}  // namespace kv::commands
