// The searches: case folding, the number test, and field searches over a
// work file read in pieces.
#include "navigate/find.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "editor/editor_fixture.h"
#include "platform/host_fs.h"
#include "toolkit/files.h"

namespace kv::test {
namespace {

TEST(FoldTest, LettersAndTheAccentedPairs) {
  EXPECT_EQ(FoldText("abz AZ 09 {}"), "ABZ AZ 09 {}");
  // ç ü é ä å æ ö ñ and their capitals.
  EXPECT_EQ(FoldText("\x87\x81\x82\x84\x86\x91\x94\xA4"), "\x80\x9A\x90\x8E\x8F\x92\x99\xA5");
  EXPECT_EQ(FoldText("\x80\x9A\x90\x8E\x8F\x92\x99\xA5"), "\x80\x9A\x90\x8E\x8F\x92\x99\xA5");
  EXPECT_EQ(FoldText("\x83\xA0\xE1"), "\x83\xA0\xE1");  // â á ß have no capital here
}

TEST(FoldTest, ContainsFolded) {
  struct Row {
    const char* text;
    const char* folded;
    bool contains;
  };
  const Row rows[] = {
      {"C:\\PCB\\fido\\MSGS", "FIDO", true},
      {"C:\\PCB\\FIDO", "\\FIDO", true},
      {"FID", "FIDO", false},
      {"", "", true},
      {"caf\x82", "CAF\x90", true},
      {"abc", "", true},
      {"aaab", "AAB", true},
      {"ab", "B", true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ContainsFolded(r.text, r.folded), r.contains) << r.text << " / " << r.folded;
  }
}

TEST(PlainNumberTest, DigitsOnly) {
  struct Row {
    const char* input;
    bool number;
    int32_t value;
    const char* digits;
  };
  const Row rows[] = {
      {"7", true, 7, "7"},
      {"007", true, 7, "7"},
      {"0", true, 0, "0"},
      {"000", true, 0, "0"},
      {" 12 ", true, 12, "12"},
      {"65535", true, 65535, "65535"},
      {"99999999999999", true, INT32_MAX, "99999999999999"},
      {"+5", false, 0, ""},
      {"-1", false, 0, ""},
      {"5a", false, 0, ""},
      {"1 2", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const Row& r : rows) {
    int32_t value = 0;
    std::string digits;
    EXPECT_EQ(PlainNumber(r.input, value, digits), r.number) << r.input;
    if (!r.number) continue;
    EXPECT_EQ(value, r.value) << r.input;
    EXPECT_EQ(digits, r.digits) << r.input;
  }
  EXPECT_EQ(NoConferenceText("12", 10), "There is no conference 12 (0 to 9)");
}

class FieldSearchTest : public EditorTest {
 protected:
  static constexpr int kCount = 5000;  // more than two pieces
  void SetUp() override {
    EditorTest::SetUp();
    std::vector<ConferenceRecord> records;
    for (int i = 0; i < kCount; ++i) {
      const bool fido = i == 2050 || i == 4097;
      records.push_back(
          MakeConference("CONF " + std::to_string(i), fido ? "C:\\PCB\\FIDO\\MSGS" : "C:\\X"));
    }
    WriteWorkFile(records);
    LoadConferences(WorkPath(), work_);
  }
  void TearDown() override {
    FileClose(work_.handle);
    EditorTest::TearDown();
  }
  int32_t Find(int32_t from, int step, bool& wrapped) {
    const FieldSearch search{kMsgsField, 31, -1, ""};
    return FindInField(work_, search, from, step, "FIDO", wrapped);
  }
  WorkFile work_;
};

TEST_F(FieldSearchTest, ForwardAndBackAcrossPiecesAndRound) {
  struct Row {
    int32_t from;
    int step;
    int32_t found;
    bool wrapped;
  };
  const Row rows[] = {{0, +1, 2050, false},    {2050, +1, 4097, false}, {4097, +1, 2050, true},
                      {0, -1, 4097, true},     {4097, -1, 2050, false}, {4999, +1, 2050, true},
                      {2049, +1, 2050, false}, {2051, -1, 2050, false}};
  for (const Row& r : rows) {
    bool wrapped = false;
    EXPECT_EQ(Find(r.from, r.step, wrapped), r.found) << r.from << " " << r.step;
    EXPECT_EQ(wrapped, r.wrapped) << r.from << " " << r.step;
  }
}

TEST_F(FieldSearchTest, TheCurrentConferenceIsTakenFromTheForm) {
  bool wrapped = false;
  const FieldSearch search{kMsgsField, 31, 10, "D:\\FIDO"};
  EXPECT_EQ(FindInField(work_, search, 0, +1, "FIDO", wrapped), 10);
  const FieldSearch moved{kMsgsField, 31, 2050, "C:\\X"};
  EXPECT_EQ(FindInField(work_, moved, 0, +1, "FIDO", wrapped), 4097);
  // Cut to the width the form shows.
  const FieldSearch narrow{kMsgsField, 7, -1, ""};
  EXPECT_EQ(FindInField(work_, narrow, 0, +1, "FIDO", wrapped), -1);
  EXPECT_EQ(FindInField(work_, narrow, 0, +1, "PCB", wrapped), 2050);
}

TEST_F(FieldSearchTest, AFailedReadIsReportedAndYReadsAgain) {
  platform::InjectFault(platform::FaultOp::kRead, 1, EIO);
  console_.Key('Y');
  bool wrapped = false;
  EXPECT_EQ(Find(0, +1, wrapped), 2050);
  EXPECT_TRUE(console_.ScriptEmpty());
}

TEST_F(FieldSearchTest, AFailedReadAnsweredNAbandonsTheSession) {
  platform::InjectFault(platform::FaultOp::kRead, 1, EIO);
  console_.Key('N');
  bool wrapped = false;
  EXPECT_THROW(Find(0, +1, wrapped), platform::ProgramExit);
}

// Under an address-space limit that leaves less than one whole piece, set
// in a child process just above what it uses, the search reads smaller
// pieces and finds as before, instead of running out of memory.
TEST_F(FieldSearchTest, ShortOfMemoryTheSearchReadsSmallerPieces) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory at start, so the process "
                  "cannot run under an address-space limit";
#endif
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 0: found both, 1: a wrong result, 2: out of memory, 9: no limit set.
    malloc_trim(0);  // what the set-up freed is given back, not left to reuse
    std::ifstream status("/proc/self/status");
    long used = -1;
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmSize:")) used = std::stol(line.substr(7)) * 1024;
    }
    struct rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t(used + 256 * 1024);  // a whole piece is 1,122,304 bytes
    if (used < 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(9);
    int code = 0;
    try {
      bool wrapped = false;
      if (Find(0, +1, wrapped) != 2050 || Find(2050, +1, wrapped) != 4097) code = 1;
    } catch (const std::bad_alloc&) {
      code = 2;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kv::test
