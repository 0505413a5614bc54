// Splitting a DOS path into drive, directory and file, so that the global
// update can replace one part and keep the others.
#ifndef KV_EDITOR_SPLIT_PATH_H_
#define KV_EDITOR_SPLIT_PATH_H_

#include <string>
#include <string_view>

namespace kv {

struct PathParts {
  std::string drive;      // "C:" or empty
  std::string directory;  // up to and including the last "\", or empty
  std::string file;       // the rest

  std::string Joined() const { return drive + directory + file; }
};

// The text is trimmed at both ends (blanks and 0 bytes); the parts then
// join to give it back exactly. The drive is there only when the text
// begins with a letter and a colon; the directory runs up to and including
// the last backslash. Examples: "C:\PCB\MAIN\MSGS" gives "C:", "\PCB\MAIN\"
// and "MSGS"; "PCB\MAIN\F" gives "PCB\MAIN\" and "F"; "\F" gives "\" and
// "F"; "C:F" gives "C:" and "F".
PathParts SplitPath(std::string_view path);

}  // namespace kv

#endif  // KV_EDITOR_SPLIT_PATH_H_
