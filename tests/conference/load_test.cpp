#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "conference/work_file.h"
#include "platform/virtual_console.h"
#include "support/app_run_fixture.h"
#include "toolkit/files.h"
#include "toolkit/input.h"

namespace kv::test {
namespace {

class LoadTest : public AppRunTest {
 protected:
  // Loads the work file; true when loading came back (false: the program
  // ended on the way).
  bool Load(const std::string& bytes) {
    if (work_.handle >= 0) FileClose(work_.handle);
    work_.handle = -1;
    dir_.Write("PCB/CNAMES.TMP", bytes);
    try {
      LoadConferences(kWork, work_);
    } catch (const platform::ProgramExit&) {
      return false;
    }
    return true;
  }
  void TearDown() override {
    if (work_.handle >= 0) FileClose(work_.handle);
    AppRunTest::TearDown();
  }
  WorkFile work_;
};

TEST(ConferenceListTest, EntryColumns) {
  ConferenceList list;
  list.Append("     " + std::string("    7") + "     " + "SYSOPS       " + "    ");
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list.Entry(0), "         7     SYSOPS           ");
  list.SetTag(0, true);
  EXPECT_TRUE(list.Tagged(0));
  EXPECT_EQ(uint8_t(list.Entry(0)[2]), 251);
  list.SetName(0, "GENERAL CHAT AREA");
  EXPECT_EQ(list.Entry(0).substr(15, 13), "GENERAL CHAT ");
  list.SetName(0, "X");
  EXPECT_EQ(list.Entry(0).substr(15, 17), "X                ");
  list.Append("short");
  EXPECT_EQ(list.Entry(1), "short                           ");
}

TEST_F(LoadTest, BuildsTheListAndLeavesThePartialRecordAlone) {
  const std::string file = Sample(12, 300);
  // Reads: the header and the 12 records in one piece; a third read would
  // fail and ask.
  platform::InjectFault(platform::FaultOp::kRead, 3, EIO);
  ASSERT_TRUE(Load(file));
  platform::ClearFaults();
  EXPECT_EQ(work_.record_size, 548);
  EXPECT_EQ(work_.count, 12);
  ASSERT_EQ(work_.list.size(), 12);
  // Entry 7: five spaces, the number in five, five spaces, 13 name bytes,
  // four spaces.
  std::string name7 = file.substr(2 + 7 * 548, 13);
  EXPECT_EQ(work_.list.Entry(7), "         7     " + name7 + "    ");
  EXPECT_EQ(work_.list.Entry(0).substr(0, 28), "         0     MAIN BOARD   ");
  EXPECT_GE(work_.handle, 0);
  // The progress window and its last line.
  EXPECT_EQ(console_.Text(10, 12, 32), "\xB5Getting Conferences\xC6");
  EXPECT_EQ(console_.Text(14, 19, 80).substr(0, 30 + 13),
            "Checking Conference # :  11      " + file.substr(2 + 11 * 548, 10));
  EXPECT_EQ(console_.AttrAt(14, 19), 0x3E);  // 14 on 3
  // Nothing past the last whole record was read into the list, nor changed.
  EXPECT_EQ(dir_.Read("PCB/CNAMES.TMP"), file);
}

// The progress line is drawn only when the console would send it (and for
// each piece's last conference): whatever is sent shows the conference
// just read, in order.
TEST_F(LoadTest, TheProgressLineSentIsTheLatestConference) {
  const std::string file = Sample(300);
  SendingConsole sending(14, 19, 64);
  {
    platform::ScopedConsole scoped(sending);
    ASSERT_TRUE(Load(file));
  }
  platform::SetConsole(&console_);
  // Sent about every sixth conference, in every piece (of 128).
  ExpectSentInOrder(sending.sent, 300, 7, [&](int i) {
    std::string want = "Checking Conference # :  " + std::to_string(i) + "      " +
                       file.substr(2 + size_t(i) * 548, 13);
    want.resize(46, ' ');
    return want;
  });
  EXPECT_GE(sending.sent.size(), 40u);
  EXPECT_EQ(sending.Text(14, 19, 80).substr(0, 30), "Checking Conference # :  299  ");
}

TEST_F(LoadTest, MaximumFromFreeMemory) {
  SetFreeMemoryOverride(352160);
  ASSERT_TRUE(Load(Sample(3)));
  EXPECT_EQ(work_.max_conferences, 10493);
  EXPECT_EQ(work_.max_text, " 10493");
}

TEST_F(LoadTest, MemoryLimitAtTheCountAndOneBelow) {
  SetFreeMemoryOverride(16384 + 32 * 5);  // room for 5 conferences
  ASSERT_TRUE(Load(Sample(5)));
  EXPECT_EQ(work_.count, 5);
  FileClose(work_.handle);
  work_.handle = -1;

  SetFreeMemoryOverride(16384 + 32 * 5 - 1);  // room for 4
  const std::string screen = AtQuestion([&] { Load(Sample(5)); });
  EXPECT_NE(screen.find("7 - Out of Memory"), std::string::npos) << screen;
  EXPECT_NE(screen.find("at routine Not enough memory for conferences"), std::string::npos);
  for (int answer : {'Y', 'N'}) {  // either answer ends the program
    console_.Key(answer);
    EXPECT_FALSE(Load(Sample(5)));
    EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
  }
}

TEST_F(LoadTest, VersionErrorForAnyOtherHeader) {
  for (int header : {549, 0, 9218, -1}) {
    SCOPED_TRACE(header);
    std::string file = Sample(3);
    file[0] = char(header & 0xFF);
    file[1] = char((header >> 8) & 0xFF);
    const double before = console_.now();
    EXPECT_FALSE(Load(file));
    EXPECT_TRUE(ScreenHas("The CNAMES file found is not for PCBoard 14.5."));
    EXPECT_EQ(console_.Text(15, 17, 60), "This program will work on PCBoard 14.5 ONLY!");
    EXPECT_EQ(console_.Text(10, 12, 26), "\xB5Version Error\xC6");
    EXPECT_EQ(console_.AttrAt(13, 17), 0x5B);  // 11 on 5
    EXPECT_EQ(console_.AttrAt(12, 12), 0x4B);  // window 11 on 4
    EXPECT_EQ(console_.AttrAt(19, 9), 0x03);   // shadow attribute 3
    EXPECT_GE(console_.now() - before, 60 / 18.2065);
    EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
    work_.handle = -1;
  }
}

TEST_F(LoadTest, HeaderOnlyIsRefusedLikeAShortFile) {
  const std::string header_only("\x24\x02", 2);
  const std::string screen = AtQuestion([&] { Load(header_only); });
  EXPECT_NE(screen.find("62 - Input Past End of File"), std::string::npos) << screen;
  EXPECT_NE(screen.find("at routine Getting Conference Name"), std::string::npos);
  console_.Key('Y');
  EXPECT_FALSE(Load(header_only));
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
}

TEST_F(LoadTest, ShortHeaderRetriedThenAbandoned) {
  const std::string screen = AtQuestion([&] { Load(std::string("\x24", 1)); });
  EXPECT_NE(screen.find("62 - Input Past End of File"), std::string::npos) << screen;
  EXPECT_NE(screen.find("at routine Getting CNAME Header"), std::string::npos);
  console_.Keys({'Y', 'N'});
  EXPECT_FALSE(Load(std::string("\x24", 1)));
  EXPECT_TRUE(console_.ScriptEmpty());
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
}

TEST_F(LoadTest, ReadErrorOnAPieceAnsweredYReadsItAgain) {
  const std::string file = Sample(8);
  // Reads: the header, then one per piece of conferences: the second reads
  // conferences 0 to 7 and is repeated whole.
  platform::InjectFault(platform::FaultOp::kRead, 2, EIO);
  console_.Key('Y');
  ASSERT_TRUE(Load(file));
  EXPECT_TRUE(console_.ScriptEmpty()) << "the question was asked";
  ASSERT_EQ(work_.list.size(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(work_.list.Entry(i).substr(15, 13), file.substr(2 + size_t(i) * 548, 13)) << i;
  }
}

// Over several pieces, a failed read of any of them answered Y is done
// again from that piece's start: the list comes out whole.
TEST_F(LoadTest, ARetriedPieceOfManyStartsAgainAtItsStart) {
  const std::string file = Sample(300);
  for (int nth = 2; nth <= 4; ++nth) {  // the three pieces (the header is read 1)
    SCOPED_TRACE(nth);
    platform::InjectFault(platform::FaultOp::kRead, nth, EIO);
    console_.Key('Y');
    ASSERT_TRUE(Load(file));
    EXPECT_TRUE(console_.ScriptEmpty()) << "the question was asked";
    platform::ClearFaults();
    ASSERT_EQ(work_.list.size(), 300);
    for (int i = 0; i < 300; ++i) {
      ASSERT_EQ(work_.list.Entry(i).substr(15, 13), file.substr(2 + size_t(i) * 548, 13)) << i;
    }
    EXPECT_EQ(console_.Text(14, 19, 80).substr(0, 30), "Checking Conference # :  299  ");
  }
}

TEST_F(LoadTest, ReadErrorAnsweredNAbandons) {
  platform::InjectFault(platform::FaultOp::kRead, 2, EIO);
  const std::string screen = AtQuestion([&] { Load(Sample(8)); });
  EXPECT_NE(screen.find("57 - Device I/O Error"), std::string::npos) << screen;
  EXPECT_NE(screen.find("at routine Getting Conference Name"), std::string::npos);
  platform::InjectFault(platform::FaultOp::kRead, 2, EIO);
  console_.Key('N');
  EXPECT_FALSE(Load(Sample(8)));
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
}

TEST_F(LoadTest, OpenFailureRetriedThenAbandoned) {
  platform::InjectFault(platform::FaultOp::kOpen, 1, EACCES, /*persistent=*/true);
  console_.Key('Y');
  const std::string screen = AtQuestion([&] { Load(Sample(2)); });
  EXPECT_NE(screen.find("at routine OPEN WORK FILE"), std::string::npos) << screen;
  console_.Keys({'Y', 'N'});
  EXPECT_FALSE(Load(Sample(2)));
  EXPECT_TRUE(console_.ScriptEmpty());
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
}

}  // namespace
}  // namespace kv::test
