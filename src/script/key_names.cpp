#include "script/key_names.h"

#include <array>
#include <cctype>
#include <map>

#include "platform/cp437.h"
#include "platform/key_decoder.h"

namespace kv::script {

namespace {

constexpr int kShift = 1, kCtrl = 2, kAlt = 4;

// Plain keys: characters as their code, the others as minus the PC scan
// code of the unshifted key.
constexpr KeyNameRow kPlain[] = {
    {"Tab", 9},    {"BTab", -15},  {"Enter", 13}, {"Escape", 27}, {"Esc", 27},    {"Space", 32},
    {"BSpace", 8}, {"Up", -72},    {"Down", -80}, {"Left", -75},  {"Right", -77}, {"Home", -71},
    {"End", -79},  {"PPage", -73}, {"PgUp", -73}, {"NPage", -81}, {"PgDn", -81},  {"IC", -82},
    {"Ins", -82},  {"DC", -83},    {"Del", -83},  {"F1", -59},    {"F2", -60},    {"F3", -61},
    {"F4", -62},   {"F5", -63},    {"F6", -64},   {"F7", -65},    {"F8", -66},    {"F9", -67},
    {"F10", -68},  {"F11", -133},  {"F12", -134},
};

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// A function key (scan 59..68, 133, 134) with modifiers: Alt before Ctrl
// before Shift, as the PC keyboard gives one code only.
int FunctionKey(int scan, int mods) {
  if (scan >= 59 && scan <= 68) {
    const int n = scan - 59;
    if (mods & kAlt) return -(104 + n);
    if (mods & kCtrl) return -(94 + n);
    if (mods & kShift) return -(84 + n);
    return -scan;
  }
  const int n = scan - 133;
  if (mods & kAlt) return -(139 + n);
  if (mods & kCtrl) return -(137 + n);
  if (mods & kShift) return -(135 + n);
  return -scan;
}

// A cursor-block key with modifiers (Shift gives the plain key).
int NavKey(int scan, int mods) {
  struct Nav {
    int base, ctrl, alt;
  };
  static constexpr Nav kNav[] = {
      {71, 119, 151}, {72, 141, 152}, {73, 132, 153}, {75, 115, 155}, {77, 116, 157},
      {79, 117, 159}, {80, 145, 160}, {81, 118, 161}, {82, 146, 162}, {83, 147, 163},
  };
  for (const Nav& n : kNav) {
    if (n.base != scan) continue;
    if (mods & kAlt) return -n.alt;
    if (mods & kCtrl) return -n.ctrl;
    return -n.base;
  }
  return 0;
}

// A named character key (Enter, Tab, Escape, Space, BSpace) with modifiers.
int NamedCharKey(int ch, int mods) {
  if (mods == 0 || mods == kShift) return ch == 9 && mods ? -15 : ch;
  const bool alt = mods & kAlt;
  switch (ch) {
    case 13:
      return alt ? -28 : 10;
    case 9:
      return alt ? -165 : -148;
    case 27:
      return alt ? -1 : 0;
    case 32:
      return alt ? 0 : -3;
    case 8:
      return alt ? -14 : 127;
    default:
      return 0;
  }
}

// A character key (one code-page-437 byte) with modifiers.
int CharKey(int ch, int mods) {
  if (mods & kAlt) {
    // The decoder's table: a key with no Alt variant on the PC has no name.
    const int code = platform::WithModifiers(ch, platform::kModAlt);
    return code < 0 ? code : 0;
  }
  const bool letter = ch < 128 && std::isalpha(ch);
  if (mods & kCtrl) {
    if (letter) return std::toupper(ch) - '@';
    switch (ch) {
      case '@':
        return -3;
      case '[':
        return 27;
      case '\\':
        return 28;
      case ']':
        return 29;
      case '^':
        return 30;
      case '_':
        return 31;
      case '?':
        return 127;
      default:
        return 0;
    }
  }
  if (mods & kShift) return letter ? std::toupper(ch) : 0;
  return ch;
}

// What a recording writes for each key code: the first spelling found in
// the order plain, S-, C-, M- of each canonical name, then the characters.
const std::map<int, std::string>& TokenTable() {
  static const std::map<int, std::string> table = [] {
    std::map<int, std::string> t;
    auto add = [&t](const std::string& token) {
      const int code = KeyCodeOfName(token);
      if (code != 0) t.emplace(code, token);
    };
    static constexpr const char* kCanonical[] = {
        "Tab",  "BTab", "Enter", "Escape", "Space", "BSpace", "Up",  "Down", "Left", "Right",
        "Home", "End",  "PPage", "NPage",  "IC",    "DC",     "F1",  "F2",   "F3",   "F4",
        "F5",   "F6",   "F7",    "F8",     "F9",    "F10",    "F11", "F12"};
    for (const char* prefix : {"", "S-", "C-", "M-"}) {
      for (const char* name : kCanonical) add(std::string(prefix) + name);
    }
    for (int ch = 'a'; ch <= 'z'; ++ch) add("C-" + std::string(1, char(ch)));
    for (const char* s : {"C-@", "C-\\", "C-]", "C-^", "C-_"}) add(s);
    for (int ch = 33; ch < 127; ++ch) add("M-" + std::string(1, char(ch)));
    return t;
  }();
  return table;
}

}  // namespace

const KeyNameRow* PlainKeyNames(int& count) {
  count = int(std::size(kPlain));
  return kPlain;
}

int KeyCodeOfName(std::string_view name) {
  int mods = 0;
  while (name.size() >= 3 && name[1] == '-') {
    const char m = char(std::toupper(static_cast<unsigned char>(name[0])));
    if (m == 'C') {
      mods |= kCtrl;
    } else if (m == 'M') {
      mods |= kAlt;
    } else if (m == 'S') {
      mods |= kShift;
    } else {
      break;
    }
    name.remove_prefix(2);
  }
  if (name.size() == 1) {
    const int ch = static_cast<unsigned char>(name[0]);
    if (ch <= 32 || ch == 127 || ch == 255) return 0;  // not a printable character
    return CharKey(ch, mods);
  }
  for (const KeyNameRow& row : kPlain) {
    if (!SameName(name, row.name)) continue;
    if (row.code > 0) return NamedCharKey(row.code, mods);
    const int scan = -row.code;
    if (scan == 15) return -15;  // Shift-Tab whatever else is held
    if ((scan >= 59 && scan <= 68) || scan == 133 || scan == 134) return FunctionKey(scan, mods);
    return NavKey(scan, mods);
  }
  return 0;
}

std::string ScriptTokenOfKey(int code) {
  if (code > 32 && code < 127) {
    if (code == '"') return "\"\\\"\"";
    if (code == '#' || code == '@') return "\"" + std::string(1, char(code)) + "\"";
    return std::string(1, char(code));
  }
  if (code >= 128 && code <= 255) {
    const char32_t glyph = platform::Cp437ToUnicode(uint8_t(code));
    if (platform::UnicodeToCp437(glyph) == code) return "\"" + platform::Utf8(glyph) + "\"";
    static constexpr char kHex[] = "0123456789ABCDEF";
    return std::string("\"\\x") + kHex[code >> 4] + kHex[code & 15] + "\"";
  }
  const auto& table = TokenTable();
  auto it = table.find(code);
  return it == table.end() ? std::string() : it->second;
}

}  // namespace kv::script
