#include "platform/name_resolver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host_fs.h"
#include "support/temp_dir.h"

namespace kv::platform {
namespace {

// The resolver of a run gives ResolveName's answer for every kind of name,
// asked twice (the second time from what it keeps), from inside the drive
// (where "C:X" and "C:\X" differ) and from outside it.
TEST(NameResolverTest, AnswersAsResolveName) {
  test::TempDir dir;
  dir.Write("bbs/Pcb/Main/Msgs", "x");
  dir.Write("bbs/Pcb/Main/NEWS", "x");
  dir.Write("bbs/Pcb/Main/news", "x");  // two case matches: the first in name order
  dir.Write("bbs/Pcb/Msgs", "x");       // also in the current directory
  dir.Write("bbs/Msgs", "x");
  dir.MakeDir("bbs/Pcb/Main/Up");
  dir.MakeDir("bbs/Pcb/Empty");
  ASSERT_EQ(symlink("Msgs", dir.Path("bbs/Pcb/Main/Link").c_str()), 0);
  ASSERT_EQ(symlink("Gone", dir.Path("bbs/Pcb/Main/Dangling").c_str()), 0);
  // Directories below directories, one of them a link, one named twice by case.
  dir.Write("bbs/Pcb/Main/Up/Deep/File", "x");
  dir.MakeDir("bbs/Pcb/Main/UP");
  dir.Write("bbs/Pcb/Main/UP/Other", "x");
  ASSERT_EQ(symlink("Up", dir.Path("bbs/Pcb/Main/DirLink").c_str()), 0);
  dir.Write("bbs/Pcb/Main/Plain", "x");
  char buf[4096];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  const std::string old_cwd = buf;
  ClearDriveMap();
  MapDrive('C', dir.Path("bbs"));
  const char* names[] = {
      "C:\\PCB\\MAIN\\MSGS",
      "C:\\pcb\\main\\msgs",
      "C:\\PCB\\MAIN\\Msgs",
      "C:\\PCB\\MAIN\\news",
      "C:\\PCB\\MAIN\\NeWs",
      "C:\\PCB\\MAIN\\GONE",
      "C:\\PCB\\MAIN\\UP",
      "C:\\PCB\\MAIN\\UP\\",
      "C:\\PCB\\MAIN\\UP\\DEEP\\FILE",
      "C:\\PCB\\MAIN\\Up\\Deep\\File",
      "C:\\PCB\\MAIN\\UP\\OTHER",
      "C:\\PCB\\MAIN\\Up\\OTHER",
      "C:\\PCB\\MAIN\\DIRLINK\\DEEP\\FILE",
      "C:\\PCB\\MAIN\\PLAIN\\X",
      "C:\\PCB\\MAIN\\NOPE\\DEEP\\X",
      "C:\\PCB\\MAIN\\..\\MAIN\\MSGS",
      "C:\\PCB\\MAIN\\LINK",
      "C:\\PCB\\MAIN\\DANGLING",
      "C:\\PCB\\NONE\\MSGS",
      "C:\\PCB\\EMPTY\\X",
      "C:\\MSGS",
      "C:MSGS",
      "C:\\PCB\\MSGS",
      "C:\\",
      "C:",
      "C:\\PCB\\MAIN\\..",
      "C:\\PCB\\MAIN\\.",
      "C:\\..\\X",
      "C:..\\..\\X",
      "C:\\PCB\\.\\MAIN\\MSGS",
      "C:\\PCB\\\\MAIN\\MSGS",
      "C:/PCB/MAIN/MSGS",
      "D:\\PCB\\MSGS",
      "\\PCB\\MAIN\\MSGS",
      "\\MSGS",
      "MAIN\\MSGS",
      "MSGS",
      "main\\gone",
      "",
  };
  for (const char* cwd : {"bbs/Pcb", "other", ""}) {
    dir.MakeDir("other");
    ASSERT_EQ(chdir(dir.Path(cwd).c_str()), 0) << cwd;
    NameResolver resolver;
    for (int pass = 0; pass < 2; ++pass) {
      for (const char* name : names) {
        int want_condition = -1, got_condition = -1;
        mode_t mode = 1;
        const auto want = ResolveName(name, &want_condition);
        const auto got = resolver.Resolve(name, &got_condition, &mode);
        EXPECT_EQ(got.value_or("<fail>"), want.value_or("<fail>")) << cwd << " " << name;
        EXPECT_EQ(got_condition, want_condition) << cwd << " " << name;
        struct stat st;
        if (mode != 0) {
          ASSERT_TRUE(got);
          ASSERT_EQ(lstat(got->c_str(), &st), 0) << name;
          EXPECT_EQ(mode, st.st_mode) << name;
        }
      }
    }
  }
  ASSERT_EQ(chdir(old_cwd.c_str()), 0);
  ClearDriveMap();
}

// Runs of names in one directory and then another, the directories named
// in another case than on the host (some of them), over more directories than the resolver
// keeps (so that it forgets them on the way): each answer is ResolveName's,
// in the order of a run and backwards.
TEST(NameResolverTest, RunsOfNamesOverManyDirectories) {
  test::TempDir dir;
  constexpr int kDirs = 1100;  // two look-ups each: more than it keeps
  for (int d = 0; d < kDirs; ++d) {
    // Every 50th directory in another case (each costs ResolveName a listing).
    const std::string name =
        std::string(d % 50 == 0 ? "bbs/Pcb/Conf" : "bbs/Pcb/CONF") + std::to_string(d);
    dir.Write(name + "/MSGS", "x");
    dir.Write(name + "/News", "x");
  }
  ClearDriveMap();
  MapDrive('C', dir.Path("bbs"));
  std::vector<std::string> names;
  for (int d = 0; d < kDirs; ++d) {
    for (const char* last : {"MSGS", "NEWS", "news", "GONE"}) {
      names.push_back("C:\\PCB\\CONF" + std::to_string(d) + "\\" + last);
    }
  }
  NameResolver resolver;
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& name : names) {
      int want_condition = -1, got_condition = -1;
      mode_t mode = 1;
      std::string host;
      const auto want = ResolveName(name, &want_condition);
      ASSERT_EQ(resolver.Resolve(name, host, &got_condition, &mode), want.has_value()) << name;
      EXPECT_EQ(host, want.value_or("")) << name;
      EXPECT_EQ(got_condition, want_condition) << name;
    }
    std::reverse(names.begin(), names.end());
  }
  ClearDriveMap();
}

}  // namespace
}  // namespace kv::platform
