#include "platform/key_decoder.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/cp437.h"

namespace kv::platform {

namespace {

constexpr unsigned char kEsc = 0x1B;

// Modifier bits as xterm reports them (parameter - 1).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

// Keys without a character, by their plain PC scan code.
enum Base {
  kNone = 0,
  kF1 = 59,
  kF11 = 133,
  kF12 = 134,
  kHome = 71,
  kUp = 72,
  kPgUp = 73,
  kLeft = 75,
  kRight = 77,
  kEnd = 79,
  kDown = 80,
  kPgDn = 81,
  kIns = 82,
  kDel = 83,
  kBackTab = 15,
};

// F1..F10 as a base with the number (1..10).
int FKey(int n) {
  return n <= 10 ? kF1 + n - 1 : n == 11 ? kF11 : kF12;
}

// The scan code of a base key with modifiers, as the PC keyboard gives it.
int ScanOf(int base, int mods) {
  bool alt = mods & (kAlt | kMeta), ctrl = mods & kCtrl, shift = mods & kShift;
  if (base >= kF1 && base <= kF1 + 9) {
    int n = base - kF1;
    if (alt) return 104 + n;
    if (ctrl) return 94 + n;
    if (shift) return 84 + n;
    return base;
  }
  if (base == kF11 || base == kF12) {
    int n = base - kF11;
    if (alt) return 139 + n;
    if (ctrl) return 137 + n;
    if (shift) return 135 + n;
    return base;
  }
  struct Nav {
    int base, ctrl, alt;
  };
  static constexpr Nav kNav[] = {
      {kHome, 119, 151},  {kUp, 141, 152},  {kPgUp, 132, 153}, {kLeft, 115, 155},
      {kRight, 116, 157}, {kEnd, 117, 159}, {kDown, 145, 160}, {kPgDn, 118, 161},
      {kIns, 146, 162},   {kDel, 147, 163},
  };
  for (const Nav& n : kNav) {
    if (n.base != base) continue;
    if (alt) return n.alt;
    if (ctrl) return n.ctrl;
    return n.base;
  }
  return base;  // Shift-Tab and anything else: as it is
}

// The PC scan code of Alt with a character key, 0 if the PC has none.
int AltScan(unsigned char ch) {
  static constexpr char kRows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
  int lower = std::tolower(ch);
  if (lower >= 'a' && lower <= 'z') {
    for (int i = 0; i < int(sizeof kRows) - 1; ++i) {
      if (kRows[i] == lower) return 16 + i;
    }
  }
  if (ch >= '1' && ch <= '9') return 120 + (ch - '1');
  if (ch == '0') return 129;
  static constexpr struct {
    char ch;
    int scan;
  } kPunct[] = {{'[', 26},  {']', 27}, {';', 39}, {'\'', 40}, {'`', 41},
                {'\\', 43}, {',', 51}, {'.', 52}, {'/', 53}};
  for (const auto& p : kPunct) {
    if (p.ch == char(ch)) return p.scan;
  }
  if (ch == '-') return 130;
  if (ch == '=') return 131;
  if (ch == 0x7F || ch == 0x08) return 14;  // Alt-Backspace
  if (ch == '\r') return 28;                // Alt-Enter
  return 0;
}

InputEvent Key(int code) {
  InputEvent e;
  e.key = code;
  return e;
}

// The key code of a plain byte outside any sequence.
int ByteKey(unsigned char b) {
  if (b == 0) return -3;    // Ctrl-@ / Ctrl-Space
  if (b == 0x7F) return 8;  // the Backspace key of most terminals
  return b;
}

// The base key of a CSI "number ~" sequence (with the shift the number
// itself implies on the Linux console and rxvt for their Shift-F keys).
int TildeKey(int n, int& mods) {
  switch (n) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kIns;
    case 3:
      return kDel;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPgUp;
    case 6:
      return kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FKey(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FKey(n - 11);
    case 23:
      return kF11;
    case 24:
      return kF12;
    case 25:
    case 26:
      mods |= kShift;
      return FKey(n - 22);
    case 28:
    case 29:
      mods |= kShift;
      return FKey(n - 23);
    case 31:
    case 32:
    case 33:
    case 34:
      mods |= kShift;
      return FKey(n - 24);
    default:
      return kNone;
  }
}

// The base key of a CSI or SS3 sequence ending in a letter.
int LetterKey(unsigned char final) {
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
      return FKey(1);
    case 'Q':
      return FKey(2);
    case 'R':
      return FKey(3);
    case 'S':
      return FKey(4);
    case 'Z':
      return kBackTab;
    default:
      return kNone;
  }
}

// The keys st sends outside keypad-transmit mode, which are the VT100
// editing commands of their names (CSI with no parameter or one): Del "CSI
// P", Shift-Del "CSI 2 K", Ins "CSI 4 h", Shift-Ins "CSI 4 l", Ctrl-Ins
// "CSI L", Ctrl-End "CSI J", Shift-End "CSI K", Shift-Home "CSI 2 J". The PC
// has no Shift variant of these keys: those come as the plain key. Kept
// apart from the modified forms (CSI 1 ; 2 P is Shift-F1). st's Ctrl-Del
// there is "CSI M", the X10 mouse report's start: it stays a report, and in
// keypad-transmit mode st sends CSI 3 ; 5 ~ instead.
int EditingKey(std::string_view body, unsigned char final, int& mods) {
  if (body.empty()) {
    switch (final) {
      case 'P':
        return kDel;
      case 'L':
        mods |= kCtrl;
        return kIns;
      case 'J':
        mods |= kCtrl;
        return kEnd;
      case 'K':
        return kEnd;
      default:
        return kNone;
    }
  }
  if (body == "4" && (final == 'h' || final == 'l')) return kIns;
  if (body == "2" && final == 'K') return kDel;
  if (body == "2" && final == 'J') return kHome;
  return kNone;
}

// The keypad in application mode (ESC O p .. ESC O y, ESC O n): st and rxvt
// send these for the keypad's keys with Num Lock off (with it on they send
// the digits as characters), so they are the keys the PC's keypad gives
// without Num Lock: 0 Ins, 1 End, 2 Down, 3 PgDn, 4 Left, 6 Right, 7 Home,
// 8 Up, 9 PgUp, . Del; 5 gives nothing.
int KeypadKey(unsigned char final) {
  static constexpr int kDigits[] = {kIns,  kEnd,   kDown, kPgDn, kLeft,
                                    kNone, kRight, kHome, kUp,   kPgUp};
  if (final >= 'p' && final <= 'y') return kDigits[final - 'p'];
  if (final == 'n') return kDel;
  return kNone;
}

std::vector<int> Params(std::string_view s) {
  std::vector<int> out;
  int value = -1;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 100000) value = 100000;
    } else {  // ';' or ':'
      out.push_back(value);
      value = -1;
    }
  }
  out.push_back(value);
  return out;
}

int Mods(const std::vector<int>& p, size_t index) {
  if (index >= p.size() || p[index] < 1) return 0;
  return p[index] - 1;
}

void MousePress(int b, int x, int y, bool press, std::vector<InputEvent>& out) {
  if (!press || (b & (32 | 64 | 128))) return;  // motion, wheel, extra buttons
  if (x < 1 || y < 1) return;                   // a malformed report names no cell
  int button = b & 3;
  if (button != 0 && button != 2) return;
  InputEvent e;
  e.is_mouse = true;
  e.mouse = MouseEvent{button == 0 ? 1 : 2, y, x};
  out.push_back(e);
}

// Emits the key for a base key with modifiers (Alt from an ESC prefix adds).
void EmitBase(int base, int mods, std::vector<InputEvent>& out) {
  if (base == kNone) return;
  out.push_back(Key(-ScanOf(base, mods)));
}

// A character reported with modifiers (CSI code;mods u, CSI 27;mods;code ~).
void EmitChar(int code, int mods, std::vector<InputEvent>& out) {
  if (code <= 0 || code > 0x10FFFF) return;
  if (mods & (kAlt | kMeta)) {
    if (code < 128 && AltScan(uint8_t(code))) out.push_back(Key(-AltScan(uint8_t(code))));
    return;
  }
  if (code < 128) {
    if ((mods & kCtrl) && std::isalpha(code)) code = std::toupper(code) - '@';
    out.push_back(Key(ByteKey(uint8_t(code))));
    return;
  }
  int b = UnicodeToCp437(char32_t(code));
  if (b >= 0) out.push_back(Key(b));
}

// A scan code split back into its base key and modifiers; false for codes
// that are no modified form of a base key (Alt with a letter, for one).
bool SplitScan(int scan, int& base, int& mods) {
  mods = 0;
  if (scan >= kF1 && scan <= kF1 + 9) {
    base = scan;
  } else if (scan >= 84 && scan <= 113) {
    base = kF1 + (scan - 84) % 10;
    mods = scan < 94 ? kShift : scan < 104 ? kCtrl : kAlt;
  } else if (scan == kF11 || scan == kF12) {
    base = scan;
  } else if (scan >= 135 && scan <= 140) {
    base = kF11 + (scan - 135) % 2;
    mods = scan < 137 ? kShift : scan < 139 ? kCtrl : kAlt;
  } else {
    static constexpr int kNavBase[] = {kHome, kUp,   kPgUp, kLeft, kRight,
                                       kEnd,  kDown, kPgDn, kIns,  kDel};
    for (int b : kNavBase) {
      int ctrl = ScanOf(b, kCtrl), alt = ScanOf(b, kAlt);
      if (scan == b || scan == ctrl || scan == alt) {
        base = b;
        mods = scan == ctrl ? kCtrl : scan == alt ? kAlt : 0;
        return true;
      }
    }
    return false;
  }
  return true;
}

}  // namespace

int WithModifiers(int key, int mods) {
  bool alt = mods & kAlt, ctrl = mods & kCtrl;
  if (mods == 0) return key;
  if (key == 9 || key == -kBackTab) {  // Tab: the PC's Alt-, Ctrl- and Shift-Tab
    if (alt) return -165;
    if (ctrl) return -148;
    return -kBackTab;
  }
  if (key == 13) return alt ? -28 : ctrl ? 10 : key;
  if (key == 8) return alt ? -14 : ctrl ? 127 : key;
  if (key > 0 && key < 128) {
    bool letter = std::isalpha(key);
    if (alt) return AltScan(uint8_t(key)) ? -AltScan(uint8_t(key)) : key;
    if (ctrl) return letter ? std::toupper(key) - '@' : key;
    return letter ? std::toupper(key) : key;
  }
  if (key < 0) {
    int base = 0, had = 0;
    if (SplitScan(-key, base, had)) return -ScanOf(base, had | mods);
  }
  return key;
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<InputEvent>& out) {
  size_t from = out.size();
  FeedRaw(bytes, out);
  ApplyPrefixes(out, from);
}

void KeyDecoder::FeedRaw(std::string_view bytes, std::vector<InputEvent>& out) {
  for (unsigned char b : bytes) Byte(b, out);
}

void KeyDecoder::ApplyPrefixes(std::vector<InputEvent>& out, size_t from) {
  constexpr int kFunction = 16;  // the function-key prefix, beside the modifiers
  size_t to = from;
  for (size_t i = from; i < out.size(); ++i) {
    InputEvent e = out[i];
    if (!e.is_mouse) {
      int mod = e.key == kAltPrefixKey        ? kAlt
                : e.key == kCtrlPrefixKey     ? kCtrl
                : e.key == kShiftPrefixKey    ? kShift
                : e.key == kFunctionPrefixKey ? kFunction
                                              : 0;
      if (mod != 0 && !(prefix_mods_ & mod)) {
        prefix_mods_ |= mod;
        continue;  // waits for its key
      }
      if (mod != 0) {
        prefix_mods_ = 0;  // pressed twice: its own key
      } else if (prefix_mods_ != 0) {
        int mods = prefix_mods_;
        prefix_mods_ = 0;
        if (e.key == 27) continue;  // Esc cancels the prefix
        if (mods & kFunction) {
          // The digit row: 1 .. 9 are F1 .. F9, 0 F10, - F11, = F12.
          if (e.key >= '1' && e.key <= '9') e.key = -FKey(e.key - '0');
          if (e.key == '0') e.key = -FKey(10);
          if (e.key == '-') e.key = -FKey(11);
          if (e.key == '=') e.key = -FKey(12);
        }
        e.key = WithModifiers(e.key, mods & ~kFunction);
      }
    } else {
      prefix_mods_ = 0;  // a click after a prefix: the prefix is dropped
    }
    out[to++] = e;
  }
  out.resize(to);
}

void KeyDecoder::Byte(unsigned char b, std::vector<InputEvent>& out) {
  if (skipping_) {
    if (b >= 0x20 && b <= 0x3F) return;
    skipping_ = false;
    if (b >= 0x40 && b <= 0x7E) return;  // its final byte
  }
  if (buf_.empty()) {
    if (b == kEsc) {
      buf_.push_back(char(b));
    } else if (b >= 0x80) {
      Utf8Byte(b, out);
    } else {
      out.push_back(Key(ByteKey(b)));
    }
    return;
  }
  if (static_cast<unsigned char>(buf_[0]) != kEsc) {
    Utf8Byte(b, out);
    return;
  }
  buf_.push_back(char(b));
  TryEscape(out);
}

void KeyDecoder::Utf8Byte(unsigned char b, std::vector<InputEvent>& out) {
  // The same rule as every UTF-8 text of the program: an over-long form, a
  // surrogate or a value past U+10FFFF breaks off at its second byte.
  if (buf_.empty()) {
    if (Utf8SequenceLength(b) >= 2) buf_.push_back(char(b));  // else a stray byte: dropped
    return;
  }
  const unsigned char lead = buf_[0];
  if (!Utf8Continues(lead, buf_.size(), b)) {  // the character broke off: drop it, start anew
    buf_.clear();
    Byte(b, out);
    return;
  }
  buf_.push_back(char(b));
  if (buf_.size() < Utf8SequenceLength(lead)) return;
  size_t at = 0;
  char32_t ch = 0;
  const bool whole = DecodeUtf8(buf_, at, ch);
  buf_.clear();
  const int cp = whole ? UnicodeToCp437(ch) : -1;
  if (cp >= 0) out.push_back(Key(cp));
}

bool KeyDecoder::TryEscape(std::vector<InputEvent>& out) {
  const std::string& s = buf_;
  // Finishes the sequence: the first n bytes are used up, the rest is
  // decoded again from the start.
  auto finish = [&](size_t n) {
    std::string rest = s.substr(n);
    buf_.clear();
    FeedRaw(rest, out);
    return true;
  };
  size_t i = 1;
  int alt = 0;
  if (s.size() < 2) return false;
  if (static_cast<unsigned char>(s[1]) == kEsc) {
    // ESC ESC: Alt with a sequence (some terminals), else a lone Esc first.
    if (s.size() < 3) return false;
    if (s[2] != '[' && s[2] != 'O') {
      out.push_back(Key(27));
      return finish(1);
    }
    alt = kAlt;
    i = 2;
  }
  unsigned char intro = s[i];
  if (intro == '[') {
    size_t j = i + 1;
    if (j >= s.size()) return false;
    if (s[j] == '[') {  // Linux console F1..F5: ESC [ [ A..E
      if (j + 1 >= s.size()) return false;
      unsigned char f = s[j + 1];
      if (f >= 'A' && f <= 'E') EmitBase(FKey(f - 'A' + 1), alt, out);
      return finish(j + 2);
    }
    if (s[j] == 'M') {  // X10 mouse report: three raw bytes follow
      if (j + 3 >= s.size()) return false;
      MousePress(uint8_t(s[j + 1]) - 32, uint8_t(s[j + 2]) - 32, uint8_t(s[j + 3]) - 32,
                 (uint8_t(s[j + 1] - 32) & 3) != 3, out);
      return finish(j + 4);
    }
    size_t k = j;
    while (k < s.size()) {
      unsigned char c = s[k];
      if (c >= 0x40 && c <= 0x7E) break;  // final byte
      // rxvt's Shift forms end in "$" (CSI 3 $ is Shift-Del), which is an
      // intermediate byte elsewhere: after a key's number alone it is final.
      if (c == '$' && k > j &&
          std::all_of(s.begin() + std::ptrdiff_t(j), s.begin() + std::ptrdiff_t(k),
                      [](char d) { return d >= '0' && d <= '9'; })) {
        break;
      }
      if (c < 0x20 || c > 0x7E) {  // not part of a sequence: drop what came
        return finish(k);
      }
      ++k;
    }
    if (k >= s.size()) {
      if (s.size() > 64) {  // runaway: drop it and the rest of it
        buf_.clear();
        skipping_ = true;
        return true;
      }
      return false;
    }
    unsigned char final = s[k];
    std::string_view body(s.data() + j, k - j);
    bool has_intermediate = false;
    for (char c : body) has_intermediate |= (c >= 0x20 && c <= 0x2F);
    if (!has_intermediate) {
      if (!body.empty() && body[0] == '<') {
        if (final == 'M' || final == 'm') {
          std::vector<int> p = Params(body.substr(1));
          if (p.size() >= 3 && p[0] >= 0 && p[1] > 0 && p[2] > 0) {
            MousePress(p[0], p[1], p[2], final == 'M', out);
          }
        }
      } else if (body.empty() || (body[0] >= '0' && body[0] <= ';')) {
        std::vector<int> p = Params(body);
        if (final == '~' || final == '^' || final == '$' || final == '@') {
          int mods = Mods(p, 1) | alt;
          if (final == '^') mods |= kCtrl;
          if (final == '$') mods |= kShift;
          if (final == '@') mods |= kCtrl | kShift;
          if (p[0] == 27 && p.size() >= 3) {
            EmitChar(p[2], mods, out);  // xterm's other-keys report
          } else {
            int base = TildeKey(p[0], mods);
            EmitBase(base, mods, out);
          }
        } else if (final == 'u') {
          EmitChar(p[0], Mods(p, 1) | alt, out);
        } else if (final >= 'a' && final <= 'd') {  // rxvt Shift-arrows
          EmitBase(LetterKey(uint8_t(final - 'a' + 'A')), alt, out);
        } else if (int editing_mods = alt; int editing = EditingKey(body, final, editing_mods)) {
          EmitBase(editing, editing_mods, out);
        } else {
          // xterm: ESC [ 1 ; mods X. Old style: ESC [ mods X.
          int mods = (p.size() >= 2 ? Mods(p, 1) : (p[0] > 1 ? Mods(p, 0) : 0)) | alt;
          EmitBase(LetterKey(final), mods, out);
        }
      }
    }
    return finish(k + 1);
  }
  if (intro == 'O') {
    size_t k = i + 1;
    while (k < s.size() && ((s[k] >= '0' && s[k] <= '9') || s[k] == ';')) ++k;
    if (k >= s.size()) return false;
    unsigned char final = s[k];
    std::vector<int> p = Params(std::string_view(s.data() + i + 1, k - i - 1));
    int mods = (p.back() > 1 ? p.back() - 1 : 0) | alt;
    static constexpr char kOperators[] = "*+,-./";  // ESC O j .. ESC O o
    if (final == 'M') {
      out.push_back(Key(13));
    } else if (final == 'X') {
      out.push_back(Key('='));
    } else if (final == 'n' || (final >= 'p' && final <= 'y')) {
      EmitBase(KeypadKey(final), mods, out);
    } else if (final >= 'j' && final <= 'o') {
      out.push_back(Key(kOperators[final - 'j']));
    } else if (final >= 'a' && final <= 'd') {  // rxvt Ctrl-arrows
      EmitBase(LetterKey(uint8_t(final - 'a' + 'A')), mods | kCtrl, out);
    } else if (final >= 0x40 && final <= 0x7E) {
      EmitBase(LetterKey(final), mods, out);
    } else {
      return finish(k);  // not a sequence after all
    }
    return finish(k + 1);
  }
  // ESC and one more byte: Alt with a key.
  if (int scan = AltScan(intro)) {
    out.push_back(Key(-scan));
    return finish(i + 1);
  }
  if (intro == '\t' && esc_tab_is_back_tab_) {  // the Linux console's Shift-Tab
    EmitBase(kBackTab, 0, out);
    return finish(i + 1);
  }
  if (intro < 0x20) {  // Esc, then another control key typed quickly
    out.push_back(Key(27));
    return finish(i);
  }
  return finish(i + 1);  // Alt with a key the PC has no code for: dropped
}

void KeyDecoder::Timeout(std::vector<InputEvent>& out) {
  if (buf_.empty()) return;
  size_t from = out.size();
  TimeoutRaw(out);
  ApplyPrefixes(out, from);
}

void KeyDecoder::TimeoutRaw(std::vector<InputEvent>& out) {
  std::string s;
  s.swap(buf_);
  if (static_cast<unsigned char>(s[0]) != kEsc) return;  // a broken character
  if (s == "\x1b") {
    out.push_back(Key(27));
  } else if (s == "\x1b\x1b") {
    out.push_back(Key(27));
    out.push_back(Key(27));
  } else if (s == "\x1b[" || s == "\x1bO") {
    out.push_back(Key(-AltScan(s[1] == 'O' ? 'o' : '[')));
  }
  // Anything else is a sequence that broke off: dropped whole.
}

std::vector<InputEvent> DecodeAll(std::string_view bytes, bool esc_tab_is_back_tab) {
  std::vector<InputEvent> out;
  KeyDecoder d;
  d.set_esc_tab_is_back_tab(esc_tab_is_back_tab);
  d.Feed(bytes, out);
  d.Timeout(out);
  return out;
}

}  // namespace kv::platform
