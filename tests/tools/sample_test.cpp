/*
 * Checks the generated sample data at three levels: the whole conference file, single records and
 * the directory tree on disk. The file is a two-byte header holding the record length, 548, then
 * the records and, if asked for, a partial tail. MakeRecord gives the same bytes as the record at
 * that zero-based position in the file, so odd values can be tested on records alone.
 */
#include "sample/sample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/temp_dir.h"

namespace kv::sample {
namespace {

// Low byte first. The uint8_t casts stop a byte above 0x7F from spreading its sign into the other
// half; FF FF gives 0xFFFF, which reads as -1.
int Word(const std::string& b, size_t at) {
  return int16_t(uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8));
}

TEST(SampleTest, FileHasTheHeaderAndWholeRecords) {
  SampleOptions options;
  options.count = 40;
  options.partial = 100;
  std::string file = MakeConferenceFile(options);
  ASSERT_EQ(file.size(), 2u + 40u * 548u + 100u);
  EXPECT_EQ(Word(file, 0), 548);
  EXPECT_EQ(file, MakeConferenceFile(options));  // deterministic
  EXPECT_EQ(file.substr(2, 14), "MAIN BOARD    ");
  EXPECT_EQ(file.substr(2 + 27, 32), "C:\\PCB\\MAIN\\MSGS                ");
  std::string rec42 = MakeRecord(39);
  EXPECT_EQ(rec42.substr(0, 14), "CONF 0039     ");
  // Record 39 is the last of the 40 and starts at 2 + 39 * 548 = 21374.
  EXPECT_EQ(file.substr(2 + 39 * 548, 548), rec42);
  options.partial = 0;
  EXPECT_EQ(MakeConferenceFile(options).size(), 2u + 40u * 548u);
}

TEST(SampleTest, RecordsCarryTheOddValues) {
  EXPECT_EQ(MakeRecord(3)[16], 2);                              // yes/no byte of 2
  // The name field is 14 bytes and "HAM RADIO" fills nine, so bytes 9 to 13 are the padding.
  EXPECT_EQ(MakeRecord(5).substr(9, 5), std::string(5, '\0'));  // "HAM RADIO" padded with 0
  EXPECT_EQ(Word(MakeRecord(7), 24), -1);
  EXPECT_EQ(uint8_t(MakeRecord(4)[155]), 255);
  EXPECT_EQ(MakeRecord(2).substr(453, 29), std::string(29, ' '));
  EXPECT_EQ(MakeRecord(9).substr(0, 14), "MUSIC & LYRICS");
  for (int i = 0; i < 50; ++i) {
    std::string rec = MakeRecord(i);
    ASSERT_EQ(rec.size(), 548u);
    for (const PathField& p : RecordPaths(i)) {
      // Every path shows whole in its form field (one character narrower).
      EXPECT_LT(p.path.size(), size_t(p.width)) << p.path;
      EXPECT_EQ(rec.substr(size_t(p.offset), p.path.size()), p.path);
    }
  }
}

TEST(SampleTest, TreeHoldsTheNamedFiles) {
  test::TempDir dir;
  ASSERT_TRUE(MakeTree(dir.path(), 3));
  EXPECT_TRUE(dir.Exists("PCB/MAIN/MSGS"));
  EXPECT_TRUE(dir.Exists("PCB/SYSOPS/DLPATH.LST"));
  EXPECT_TRUE(dir.Exists("PCB/SYSOPS/UP"));     // the upload paths are directories
  EXPECT_FALSE(dir.Exists("PCB/GENERAL/DIR"));  // its field is empty
  EXPECT_NE(dir.Read("PCB/MAIN/MSGS").find("C:\\PCB\\MAIN\\MSGS"), std::string::npos);
}

}  // namespace
}  // namespace kv::sample
