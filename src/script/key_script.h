// The key-script language: a UTF-8 file of keys and checks that drives the
// whole program headless. Tokens are separated by blanks and line ends;
// "#" at the start of a token comments out the rest of the line.
//
//   Enter  C-F5  M-x  PgDn  y         one key each (see key_names.h)
//   "C:\\PCB\\"                        one key per character (\" \\ \xHH)
//   @screen                            the screen to the dump
//   @click ROW COL                     a left mouse press at a text position
//   @expect "text"  @expect-not "text" the screen must (not) show text
#ifndef KV_SCRIPT_KEY_SCRIPT_H_
#define KV_SCRIPT_KEY_SCRIPT_H_

#include <string>
#include <string_view>
#include <vector>

namespace kv::script {

struct ScriptStep {
  enum Kind { kKey, kClick, kScreen, kExpect, kExpectNot };
  Kind kind = kKey;
  int key = 0;           // kKey: the key code (character, or minus the scan code)
  int row = 0, col = 0;  // kClick: 1-based text position
  std::string text;      // kExpect*: code-page-437 bytes
  std::string source;    // kExpect*: the text as the script spells it
  int line = 1;          // where the step's token begins
  int column = 1;
};

struct ParsedScript {
  bool ok = true;
  std::vector<ScriptStep> steps;
  // When !ok: where the fault is (1-based, columns in characters) and what.
  int error_line = 0;
  int error_column = 0;
  std::string error;
};

ParsedScript ParseKeyScript(std::string_view source);

// "kedravon: NAME:LINE:COLUMN: message" for a script that did not parse.
std::string ParseErrorLine(std::string_view script_name, const ParsedScript& parsed);

// The screen as a dump holds it: each row's 80 characters as UTF-8 with
// the code-page-437 glyphs (trailing blanks kept), then a line holding
// only a form feed.
std::string ScreenDumpText(const std::vector<std::string>& rows);
// True when one of the rows (code-page-437 bytes) shows text; characters
// that look alike on the screen (a space, 0 and 255) match each other.
bool ScreenShows(const std::vector<std::string>& rows, std::string_view text);

}  // namespace kv::script

#endif  // KV_SCRIPT_KEY_SCRIPT_H_
