/*
 * Turns key-script text into a list of steps, and renders or searches screen rows as code-page-437
 * glyphs. ParseKeyScript runs a one-use Parser, whose loop looks at a token's first character and
 * skips a comment, reads a quoted text or hands the token to Word. The parsing methods share one
 * cursor (offset, line, column) and one result. A fault goes into that result and ends the loop,
 * so steps read before it stay in the list and a caller has to look at ok first.
 */
#include "script/key_script.h"

#include <cstdint>

#include "platform/cp437.h"
#include "script/key_names.h"

namespace kv::script {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The byte a screen cell shows for a character: the typed characters, and
// for texts matched against the screen also the graphic characters of the
// control codes.
int Cp437Of(char32_t ch, bool screen_glyphs) {
  // The plain lookup goes first, so a character with an ordinary code keeps it. The loop then
  // catches pictures such as U+2665, the heart, which is byte 3.
  const int b = platform::UnicodeToCp437(ch);
  if (b >= 0 || !screen_glyphs) return b;
  for (int c = 1; c < 32; ++c) {
    if (platform::Cp437ToUnicode(uint8_t(c)) == ch) return c;
  }
  if (platform::Cp437ToUnicode(127) == ch) return 127;
  return -1;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The methods return early once a fault is recorded; after a call that may fail, test its result
// or ok() before using what it gave.
class Parser {
 public:
  explicit Parser(std::string_view src) : src_(src) {}

  ParsedScript Run() {
    while (ok() && SkipBlanks()) {
      const char c = src_[pos_];
      if (c == '#') {
        while (pos_ < src_.size() && src_[pos_] != '\n') Advance();
      } else if (c == '"') {
        // Taken before String moves the cursor, so all keys of one text report the opening quote:
        // "ab" at 3:5 gives keys 97 and 98, both at 3:5. An empty text adds no step.
        ScriptStep at = Here();
        std::string text, spelling;
        if (!String(text, spelling, false)) break;
        // Unsigned, because bytes from 128 up must stay positive: negative key codes mean scan
        // codes.
        for (unsigned char b : text) {
          ScriptStep s = at;
          s.key = b;
          out_.steps.push_back(s);
        }
      } else {
        Word();
      }
    }
    return std::move(out_);
  }

 private:
  bool ok() const { return out_.ok; }

  ScriptStep Here() const {
    ScriptStep s;
    s.line = line_;
    s.column = column_;
    return s;
  }

  void Fail(int line, int column, std::string message) {
    // The first fault wins; a caller that fails again on the way out cannot overwrite the more
    // exact position.
    if (!out_.ok) return;
    out_.ok = false;
    out_.error_line = line;
    out_.error_column = column;
    out_.error = std::move(message);
  }

  // Moves past one character (a whole UTF-8 sequence counts one column).
  // A NUL byte is no character of a script, wherever it stands.
  void Advance() {
    if (src_[pos_] == '\0') Fail(line_, column_, "a NUL byte");
    if (src_[pos_] == '\n') {
      ++line_;
      column_ = 1;
      ++pos_;
      return;
    }
    // Moves at least one byte even after a fault, so loops built on this call always come to an
    // end.
    pos_ += CharLength(pos_);
    ++column_;
  }

  size_t CharLength(size_t at) const {
    const auto lead = static_cast<unsigned char>(src_[at]);
    const size_t n = platform::Utf8SequenceLength(lead);
    // A byte that cannot start a sequence counts as one, and a sequence cut off by the end of the
    // script is clipped: a three-byte lead with two bytes left gives 2. This keeps pos_ within
    // src_.
    return std::min(n == 0 ? 1 : n, src_.size() - at);
  }

  // Decodes the UTF-8 character at pos_; -1 (and a failure) when it is
  // not one.
  int32_t Decode() {
    // Works on a copy of the offset; the caller still has to call Advance to move on.
    size_t at = pos_;
    char32_t ch = 0;
    if (!platform::DecodeUtf8(src_, at, ch)) {
      Fail(line_, column_, "the script is not UTF-8 here");
      return -1;
    }
    if (ch == 0) {
      Fail(line_, column_, "a NUL byte");
      return -1;
    }
    return int32_t(ch);
  }

  // Skips blanks; false at the end of the script (or of the line, for
  // within_line).
  bool SkipBlanks(bool within_line = false) {
    // With within_line the line end is left unread, so @click cannot take its numbers from the
    // next line.
    while (pos_ < src_.size() && IsBlank(src_[pos_]) && !(within_line && src_[pos_] == '\n'))
      Advance();
    return pos_ < src_.size() && !(within_line && src_[pos_] == '\n');
  }

  // The run of non-blank characters at pos_ (validated as UTF-8).
  std::string_view TakeWord() {
    const size_t start = pos_;
    while (pos_ < src_.size() && !IsBlank(src_[pos_])) {
      if (Decode() < 0) return {};
      Advance();
    }
    return src_.substr(start, pos_ - start);
  }

  // A quoted text at pos_: its code-page-437 bytes and its spelling
  // between the quotes. screen_glyphs: a text to find on the screen.
  bool String(std::string& text, std::string& spelling, bool screen_glyphs) {
    const int line = line_, column = column_;
    Advance();  // the opening quote
    const size_t start = pos_;
    for (;;) {
      if (pos_ >= src_.size() || src_[pos_] == '\n') {
        Fail(line, column, "unterminated string");
        return false;
      }
      const char c = src_[pos_];
      if (c == '"') break;
      if (c == '\\') {
        const int el = line_, ec = column_;
        Advance();
        // '\0' also stands for the end of the script here; the test of pos_ below tells that from
        // a real NUL byte.
        const char e = pos_ < src_.size() ? src_[pos_] : '\0';
        if (e == '"' || e == '\\') {
          text.push_back(e);
          Advance();
          continue;
        }
        if (e == 'x' && pos_ + 2 < src_.size() && HexDigit(src_[pos_ + 1]) >= 0 &&
            HexDigit(src_[pos_ + 2]) >= 0) {
          // For example \x4B gives 4 * 16 + 11 = 75, the letter K.
          const int byte = HexDigit(src_[pos_ + 1]) * 16 + HexDigit(src_[pos_ + 2]);
          // Byte 0 is a screen cell, but no key: the keyboard gives it as
          // Ctrl-@, whose key code is the scan code's.
          if (byte == 0 && !screen_glyphs) {
            Fail(el, ec, "\\x00 is no key; type C-@");
            return false;
          }
          text.push_back(char(byte));
          Advance();
          Advance();
          Advance();
          continue;
        }
        if (e == '\0' && pos_ < src_.size()) {
          Fail(line_, column_, "a NUL byte");
        } else if (e == '\n' || e == '\0') {
          Fail(line, column, "unterminated string");
        } else if (e == 'x') {
          Fail(el, ec, "\\x needs two hexadecimal digits");
        } else {
          const int32_t ch = Decode();
          if (ch < 0) return false;
          Fail(el, ec,
               "unknown escape \"\\" + std::string(src_.substr(pos_, CharLength(pos_))) + "\"");
        }
        return false;
      }
      const int32_t ch = Decode();
      if (ch < 0) return false;
      // A raw tab is refused in both kinds of text. Other codes below 32 pass only for screen
      // texts, so a heart is accepted after @expect but not as a key.
      const int b = ch == '\t' ? -1 : Cp437Of(char32_t(ch), screen_glyphs);
      if (b < 0 || (b < 32 && !screen_glyphs)) {
        Fail(line_, column_,
             "no code-page-437 character for \"" +
                 std::string(src_.substr(pos_, CharLength(pos_))) + "\"");
        return false;
      }
      text.push_back(char(b));
      Advance();
    }
    // Copied from the source with its escapes undecoded, before the closing quote is passed.
    spelling = std::string(src_.substr(start, pos_ - start));
    Advance();  // the closing quote
    if (pos_ < src_.size() && !IsBlank(src_[pos_])) {
      Fail(line_, column_, "a blank must follow the closing quote");
      return false;
    }
    return true;
  }

  // A number token for @click on its own line: a decimal in 1..max.
  bool Number(const char* what, int max, int& value) {
    if (!SkipBlanks(true) || src_[pos_] == '#' || src_[pos_] == '"' || src_[pos_] == '@') {
      Fail(line_, column_, "@click needs a row and a column");
      return false;
    }
    const int line = line_, column = column_;
    std::string_view w = TakeWord();
    if (!ok()) return false;
    value = 0;
    // At most three digits, so the sum below cannot overflow; "007" is accepted as 7, "0012" is
    // refused.
    bool digits = !w.empty() && w.size() <= 3;
    for (char c : w) {
      if (c < '0' || c > '9') digits = false;
    }
    if (digits) {
      for (char c : w) value = value * 10 + (c - '0');
    }
    if (!digits || value < 1 || value > max) {
      Fail(line, column,
           std::string("@click ") + what + " must be 1 to " + std::to_string(max) + ", not \"" +
               std::string(w) + "\"");
      return false;
    }
    return true;
  }

  void Word() {
    ScriptStep step = Here();
    // A lone @ followed by a blank or the end of the script is no directive; it falls through and
    // is typed as the @ key.
    if (src_[pos_] == '@' && pos_ + 1 < src_.size() && !IsBlank(src_[pos_ + 1])) {
      std::string_view name = TakeWord();
      if (!ok()) return;
      if (name == "@screen") {
        step.kind = ScriptStep::kScreen;
      } else if (name == "@click") {
        step.kind = ScriptStep::kClick;
        if (!Number("row", 50, step.row) || !Number("column", 80, step.col)) return;
      } else if (name == "@expect" || name == "@expect-not") {
        step.kind = name == "@expect" ? ScriptStep::kExpect : ScriptStep::kExpectNot;
        // Unlike the numbers of @click, the text may stand on a later line, but a comment in
        // between is a fault.
        if (!SkipBlanks() || src_[pos_] != '"') {
          Fail(step.line, step.column, std::string(name) + " needs a \"text\"");
          return;
        }
        if (!String(step.text, step.source, true)) return;
      } else {
        Fail(step.line, step.column, "unknown directive \"" + std::string(name) + "\"");
        return;
      }
      out_.steps.push_back(std::move(step));
      return;
    }
    const size_t start = pos_;
    std::string_view word = TakeWord();
    if (!ok()) return;
    std::string name(word);
    // A single character stands for its own key: its code-page-437 byte.
    if (word.size() > 1 && CharLength(start) == word.size()) {
      // Decode reads at pos_, so the cursor goes back to the word's start and is then restored.
      // TakeWord has already validated the bytes. For example, é is two bytes in the script and
      // becomes the single byte 130.
      const size_t end = pos_;
      pos_ = start;
      const int32_t ch = Decode();
      pos_ = end;
      const int b = platform::UnicodeToCp437(char32_t(ch));
      if (b < 0) {
        Fail(step.line, step.column, "no code-page-437 character for \"" + name + "\"");
        return;
      }
      name = std::string(1, char(b));
    }
    // "C-F5" gives -98: F5 is scan code 63, the fifth function key, and Ctrl makes it -(94 + 4).
    step.key = KeyCodeOfName(name);
    if (step.key == 0) {
      Fail(step.line, step.column, "unknown key name \"" + std::string(word) + "\"");
      return;
    }
    out_.steps.push_back(std::move(step));
  }

  // A view, not a copy: the script text must outlive the parser. The result holds strings of its
  // own.
  std::string_view src_;
  size_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
  ParsedScript out_;
};

}  // namespace

ParsedScript ParseKeyScript(std::string_view source) {
  return Parser(source).Run();
}

std::string ParseErrorLine(std::string_view script_name, const ParsedScript& parsed) {
  // Meaningful only after a failed parse; otherwise the position is 0:0 and the message empty.
  return "kedravon: " + std::string(script_name) + ":" + std::to_string(parsed.error_line) + ":" +
         std::to_string(parsed.error_column) + ": " + parsed.error;
}

std::string ScreenDumpText(const std::vector<std::string>& rows) {
  std::string out;
  // Rows are written at the length they come in, neither padded nor cut.
  for (const std::string& row : rows) {
    for (unsigned char b : row) out += platform::Utf8(platform::Cp437ToUnicode(b));
    out += '\n';
  }
  out += "\f\n";
  return out;
}

bool ScreenShows(const std::vector<std::string>& rows, std::string_view text) {
  // Compared as the glyphs the screen shows.
  std::u32string want;
  for (unsigned char b : text) want.push_back(platform::Cp437ToUnicode(b));
  // Each row is searched by itself, so a text that wraps onto the next row is not found. An empty
  // text matches any row, but no rows at all give false.
  for (const std::string& row : rows) {
    std::u32string shown;
    for (unsigned char b : row) shown.push_back(platform::Cp437ToUnicode(b));
    if (shown.find(want) != std::u32string::npos) return true;
  }
  return false;
}

}  // namespace kv::script
