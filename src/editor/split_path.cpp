/*
 * Cuts the trimmed path from left to right with one running start, rest: a drive moves it to 2,
 * the last backslash moves it past itself, and what remains is the file, possibly empty.
 */
#include "editor/split_path.h"

#include "toolkit/text.h"

namespace kv {

namespace {

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

PathParts SplitPath(std::string_view path) {
  const std::string text = TrimBoth(path);
  PathParts parts;
  size_t rest = 0;
  if (text.size() >= 2 && IsLetter(text[0]) && text[1] == ':') {
    parts.drive = text.substr(0, 2);
    rest = 2;
  }
  const size_t last = text.rfind('\\');
  if (last != std::string::npos && last >= rest) {
    parts.directory = text.substr(rest, last + 1 - rest);
    rest = last + 1;
  }
  parts.file = text.substr(rest);
  return parts;
}

}  // namespace kv
