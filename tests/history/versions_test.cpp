/*
 * Checks the rules that turn a conference file's name into a kept version's name, recognise such a
 * name, pick the next number and parse how many to keep. The cases use literal strings and
 * hand-built lists, so no files are set up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/history.h"

namespace kv::history {
namespace {

TEST(VersionsTest, Names) {
  EXPECT_EQ(VersionName("CNAMES.@@@", 1), "CNAMES.B01");
  EXPECT_EQ(VersionName("C:\\PCB\\CNAMES.@@@", 42), "C:\\PCB\\CNAMES.B42");
  // The last three characters are replaced, dot or no dot: "conf" loses "onf" and becomes "cB99".
  EXPECT_EQ(VersionName("/srv/bbs/conf", 99), "/srv/bbs/cB99");
  EXPECT_EQ(VersionName("ab", 1), "");  // too short to form one from
  // The file's own name is what is too short, not its path: a version is
  // never formed in another directory.
  EXPECT_EQ(VersionName("/srv/bbs/AB", 1), "");
  EXPECT_EQ(VersionName("C:\\PCB\\AB", 1), "");
  EXPECT_EQ(VersionName("C:AB", 1), "");
  // Three characters are just enough: all of "ABC" is replaced, leaving "B07".
  EXPECT_EQ(VersionName("/srv/bbs/ABC", 7), "/srv/bbs/B07");
  EXPECT_EQ(VersionName("CNAMES.@@@", 0), "");
  EXPECT_EQ(VersionName("CNAMES.@@@", 100), "");
}

TEST(VersionsTest, WhatIsAVersion) {
  // A version's name ends in a dot, a B of either case and two digits. B00 passes here, though
  // VersionName refuses to form number 0.
  const struct {
    const char* name;
    bool version;
  } cases[] = {{"CNAMES.B01", true},  {"cnames.b99", true},  {"/x/y/A.B00", true},
               {"CNAMES.@@@", false}, {"CNAMES.B1", false},  {"CNAMES.BX1", false},
               {"CNAMESB01", false},  {"CNAMES.T01", false}, {".B0", false}};
  for (const auto& c : cases) EXPECT_EQ(IsVersionName(c.name), c.version) << c.name;
  EXPECT_EQ(RefuseVersionLine("CNAMES.B03"),
            "kedravon: CNAMES.B03 is a kept version, not a conference file to change; put it "
            "back with: kedravon restore CNAMES.B03 CONFERENCE-FILE");
}

TEST(VersionsTest, TheNextNumber) {
  auto with = [](std::vector<int> numbers) {
    std::vector<Version> v;
    for (int n : numbers) v.push_back(Version{n, "", "", {}, {}});
    return NextVersionNumber(v);
  };
  EXPECT_EQ(with({}), 1);
  EXPECT_EQ(with({1, 2}), 3);
  EXPECT_EQ(with({5}), 6);      // after the highest, not the lowest free
  EXPECT_EQ(with({3, 99}), 1);  // past 99: round to the lowest free
  // 99 is taken, so the search restarts at 1 and passes 1 and 2.
  EXPECT_EQ(with({1, 2, 99}), 3);
  std::vector<int> all;
  for (int n = 1; n <= 99; ++n) all.push_back(n);
  // 0 says that no number is free; VersionName gives an empty name for it.
  EXPECT_EQ(with(all), 0);
}

TEST(VersionsTest, TheCountKept) {
  const struct {
    const char* text;
    bool ok;
    int n;
  } cases[] = {{"0", true, 0},  {"10", true, 10},  {"99", true, 99},
               {"07", true, 7}, {"100", false, 0}, {"-1", false, 0},
               {"", false, 0},  {"2x", false, 0},  {" 2", false, 0}};
  for (const auto& c : cases) {
    // No accepted row expects -1, so a success that stores nothing fails even for "0".
    int n = -1;
    EXPECT_EQ(ParseBackups(c.text, n), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(n, c.n) << c.text;
    }
  }
  EXPECT_EQ(BadBackupsLine("--backups", "x"),
            "kedravon: --backups takes a number from 0 to 99, not 'x'");
}

}  // namespace
}  // namespace kv::history
