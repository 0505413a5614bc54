/*
 * Checks that a path text splits into drive, directory and file, and that the parts join again to
 * the text without its outer blanks.
 */
#include "editor/split_path.h"

#include <gtest/gtest.h>

#include "toolkit/text.h"

namespace kv {
namespace {

// The directory is expected with its closing backslash, and the drive with its colon, so joining
// needs no separator: "D:", "\" and "MSGS" give D:\MSGS again. A missing part is an empty text.
struct SplitCase {
  const char* text;
  const char* drive;
  const char* directory;
  const char* file;
};

TEST(SplitPathTest, PartsJoinToTheTrimmedText) {
  const SplitCase cases[] = {
      {"C:\\PCB\\MAIN\\MSGS", "C:", "\\PCB\\MAIN\\", "MSGS"},
      {"D:\\MSGS", "D:", "\\", "MSGS"},
      {"C:\\PCB\\UPLOAD\\", "C:", "\\PCB\\UPLOAD\\", ""},
      {"PCB\\MAIN\\F", "", "PCB\\MAIN\\", "F"},  // no drive: PCB is kept
      {"\\F", "", "\\", "F"},
      {"F", "", "", "F"},
      {"C:F", "C:", "", "F"},
      {"C:", "C:", "", ""},
      {"1:\\X", "", "1:\\", "X"},  // a digit is no drive letter
      {"  c:\\a b\\x.dat  ", "c:", "\\a b\\", "x.dat"},
      {"", "", "", ""},
      {"   ", "", "", ""},
  };
  for (const SplitCase& c : cases) {
    const PathParts p = SplitPath(c.text);
    EXPECT_EQ(p.drive, c.drive) << c.text;
    EXPECT_EQ(p.directory, c.directory) << c.text;
    EXPECT_EQ(p.file, c.file) << c.text;
    EXPECT_EQ(p.Joined(), TrimBoth(c.text)) << c.text;
  }
}

}  // namespace
}  // namespace kv
