#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "conference/work_file.h"
#include "platform/virtual_console.h"
#include "recovery/questions.h"
#include "recovery/recovery.h"
#include "support/alloc/failing_new.h"
#include "support/app_run_fixture.h"
#include "support/faulty_files.h"

namespace kv::test {
namespace {

class SaveTest : public AppRunTest {
 protected:
  void SetUp() override {
    AppRunTest::SetUp();
    old_ = Sample(4);
    edited_ = Sample(6);
    edited_[2 + 548 * 2] = 'Z';  // a changed name
    WriteConferences(old_);
    dir_.Write("PCB/CNAMES.TMP", edited_);
  }
  // The work file with bytes, held as the run that made it holds it.
  void WriteHeldWork(const std::string& bytes) {
    EndOfProcess();
    dir_.Write("PCB/CNAMES.TMP", bytes);
    HoldWorkFile(kWork);
  }
  std::string old_, edited_;
};

TEST_F(SaveTest, YReplacesTheFileAndWritesTheTextForm) {
  chmod(dir_.Path("PCB/CNAMES.@@@").c_str(), 0640);
  console_.Key('Y');
  ASSERT_TRUE(SaveBoard());
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), edited_);
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
  const int fields = CountFormFields(CompanionName("FRM"));
  EXPECT_EQ(dir_.Read("PCB/CNAMES"), TextFormOf(edited_, fields));
  struct stat st;
  ASSERT_EQ(stat(dir_.Path("PCB/CNAMES.@@@").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the conference file keeps its permissions";
  EXPECT_EQ(console_.Text(13, 16, 41), "Updating Conference # :   ");
  EXPECT_EQ(console_.Text(13, 42, 43), " 5");
}

// The text form's progress line is drawn only when the console would send
// it (and for each piece's last conference): whatever is sent shows the
// conference just written, in order.
TEST_F(SaveTest, TheProgressLineSentIsTheLatestConference) {
  edited_ = Sample(300);
  dir_.Write("PCB/CNAMES.TMP", edited_);
  SendingConsole sending(13, 16, 71);
  sending.Key('Y');
  {
    platform::ScopedConsole scoped(sending);
    ASSERT_TRUE(SaveBoard());
  }
  platform::SetConsole(&console_);
  // Sent about every sixth conference, in every piece (of 128).
  ExpectSentInOrder(sending.sent, 300, 7, [&](int i) {
    std::string want = "Updating Conference # :    " + std::to_string(i) + "        " +
                       edited_.substr(2 + size_t(i) * 548, 13) + "     ";
    want.resize(56, ' ');
    return want;
  });
  EXPECT_GE(sending.sent.size(), 40u);
  EXPECT_EQ(sending.Text(13, 16, 45), "Updating Conference # :    299");
}

TEST_F(SaveTest, AnExistingTextFormIsReplaced) {
  dir_.Write("PCB/CNAMES", std::string(100000, 'x'));
  console_.Key('Y');
  ASSERT_TRUE(SaveBoard());
  EXPECT_EQ(dir_.Read("PCB/CNAMES"), TextFormOf(edited_, CountFormFields(CompanionName("FRM"))));
}

TEST_F(SaveTest, TheDiskFillsDuringTheCopy) {
  // Every write fails: the new file beside the conference file cannot be
  // filled. The conference file stays as it was, and the work file, the
  // only copy of the changes, stays too.
  platform::InjectFault(platform::FaultOp::kWrite, 1, ENOSPC, /*persistent=*/true);
  console_.Key('Y');
  try {
    SaveBoard();
    FAIL();
  } catch (const platform::ScriptExhausted&) {
  }
  EXPECT_TRUE(ScreenHas("61 - Disk is Full")) << console_.Dump();
  EXPECT_TRUE(ScreenHas("at routine Saving Changes to C:\\PCB\\CNAMES.@@@ File."));
  EXPECT_EQ(console_.Text(13, 22, 56), "Saving Changes to C:\\PCB\\CNAMES.@@@");

  console_.Keys({'Y', 'N'});
  EXPECT_FALSE(SaveBoard());
  EXPECT_TRUE(console_.ScriptEmpty());
  platform::ClearFaults();
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), old_);
  EXPECT_EQ(dir_.Read("PCB/CNAMES.TMP"), edited_);
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES"));
  std::vector<std::string> lines = TakeFarewellLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(dir_.Path("PCB/CNAMES.TMP")), std::string::npos) << lines[0];
  // Nothing else was left beside the conference file.
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@").size(), old_.size());
}

TEST_F(SaveTest, AFailedCopyAnsweredYIsRepeated) {
  platform::InjectFault(platform::FaultOp::kWrite, 1, ENOSPC);
  console_.Keys({'Y', 'Y'});
  ASSERT_TRUE(SaveBoard());
  EXPECT_TRUE(console_.ScriptEmpty());
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), edited_);
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
}

TEST_F(SaveTest, TextFormFailures) {
  struct Case {
    platform::FaultOp op;
    int nth;
    std::string stage;
  };
  // Writes: the copy of the work file is one write, then the text form's
  // one (its conferences are one piece).
  const std::vector<Case> cases = {
      {platform::FaultOp::kCreate, 2, "at routine CREATING C:\\PCB\\CNAMES FILE"},
      {platform::FaultOp::kWrite, 2, "at routine Writing CNAME File Info"},
      {platform::FaultOp::kRead, 6, "at routine Getting Conference Info"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    for (int answer : {'Y', 'N'}) {
      WriteConferences(old_);
      dir_.Write("PCB/CNAMES.TMP", edited_);
      platform::InjectFault(c.op, c.nth, EIO);
      console_.Keys({'Y'});
      try {
        SaveBoard();
        ADD_FAILURE() << "no question";
      } catch (const platform::ScriptExhausted&) {
      }
      EXPECT_TRUE(ScreenHas(c.stage)) << console_.Dump();

      WriteConferences(old_);
      dir_.Write("PCB/CNAMES.TMP", edited_);
      platform::InjectFault(c.op, c.nth, EIO);
      console_.Keys({'Y', answer});
      EXPECT_EQ(SaveBoard(), answer == 'Y');
      // Once the copy is done the conference file is saved, whatever the
      // text form's fate.
      EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), edited_);
      EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
      if (answer == 'Y') {
        EXPECT_EQ(dir_.Read("PCB/CNAMES"),
                  TextFormOf(edited_, CountFormFields(CompanionName("FRM"))));
      }
    }
  }
}

// Over several pieces of conferences, a failed read or write of any piece
// answered Y is done again from that piece's start: the text form comes out
// whole and exact whichever host call failed.
TEST_F(SaveTest, ARetriedPieceOfTheTextFormStartsAgainAtItsStart) {
  const std::string big = Sample(300);
  const std::string text = TextFormOf(big, CountFormFields(CompanionName("FRM")));
  for (platform::FaultOp op : {platform::FaultOp::kRead, platform::FaultOp::kWrite}) {
    // The first two reads are the form file's, before the question.
    for (int nth = op == platform::FaultOp::kRead ? 3 : 1; nth <= 50; ++nth) {
      SCOPED_TRACE(std::string(op == platform::FaultOp::kRead ? "read " : "write ") +
                   std::to_string(nth));
      WriteConferences(old_);
      dir_.Write("PCB/CNAMES.TMP", big);
      std::filesystem::remove(dir_.Path("PCB/CNAMES"));
      platform::InjectFault(op, nth, EIO);
      while (console_.ScriptLeft() < 2) console_.Key('Y');  // to save, and to retry
      try {
        ASSERT_TRUE(SaveBoard());
      } catch (const platform::ScriptExhausted& e) {
        FAIL() << e.what();
      }
      platform::ClearFaults();
      EXPECT_TRUE(dir_.Read("PCB/CNAMES.@@@") == big);
      EXPECT_TRUE(dir_.Read("PCB/CNAMES") == text);
    }
  }
}

// The saving window over the question and its second progress line, held on
// the screen by a text form that cannot be created.
TEST_F(SaveTest, SavingWindowAndTheTextFormLine) {
  platform::InjectFault(platform::FaultOp::kCreate, 2, EIO);
  console_.Key('Y');
  AtQuestion([&] { SaveBoard(); });
  EXPECT_EQ(console_.CharAt(10, 8), 0xC9);
  EXPECT_EQ(console_.CharAt(10, 72), 0xBB);
  EXPECT_EQ(console_.CharAt(13, 8), 0xBA);
  EXPECT_EQ(console_.AttrAt(10, 8), 0x2E);  // 14 on 2
  // The question's text is cleared away; "  Saving Changes to C:\PCB\CNAMES  "
  // (35 long) starts at column 39 - 17 and covers the first line (35 long).
  EXPECT_EQ(console_.Text(12, 9, 71), std::string(63, ' '));
  EXPECT_EQ(console_.Text(13, 9, 71),
            std::string(13, ' ') + "  Saving Changes to C:\\PCB\\CNAMES  " + std::string(15, ' '));
  EXPECT_EQ(console_.AttrAt(13, 22), 0x2E);
  EXPECT_EQ(console_.AttrAt(11, 6), 8) << "shadow";
}

TEST_F(SaveTest, NRemovesOnlyTheWorkFile) {
  dir_.Write("PCB/CNAMES", "text");
  console_.Keys({'x', 27, 'N'});
  ASSERT_TRUE(SaveBoard());
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), old_);
  EXPECT_EQ(dir_.Read("PCB/CNAMES"), "text");
  EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
}

// From conference 1000 on the progress line ("Updating Conference # :",
// the number, the name) is longer than the window is wide: it is cut inside
// the frame.
TEST_F(SaveTest, TheProgressLineStaysInsideTheFrame) {
  edited_ = Sample(1001);
  dir_.Write("PCB/CNAMES.TMP", edited_);
  console_.Key('Y');
  ASSERT_TRUE(SaveBoard());
  EXPECT_EQ(console_.Text(13, 16, 46), "Updating Conference # :    1000");
  EXPECT_EQ(console_.CharAt(13, 72), 0xBA) << console_.Dump();
  EXPECT_EQ(console_.AttrAt(13, 72), 0x2E);
}

// The saved file is a new one: another hard link to the old file keeps the
// old content, and one line after the run says so.
TEST_F(SaveTest, OtherHardLinksAreNamedAfterTheRun) {
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "linked" : "alone");
    WriteConferences(old_);
    dir_.Write("PCB/CNAMES.TMP", edited_);
    std::remove(dir_.Path("PCB/BACKUP.@@@").c_str());
    if (linked) {
      ASSERT_EQ(link(dir_.Path("PCB/CNAMES.@@@").c_str(), dir_.Path("PCB/BACKUP.@@@").c_str()), 0);
    }
    console_.Key('Y');
    ASSERT_TRUE(SaveBoard());
    EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), edited_);
    const std::vector<std::string> lines = TakeFarewellLines();
    const std::string closing = std::string("KEDRAVON: ") + kConf +
                                " saved, 6 conferences; the previous version is kept as " +
                                "C:\\PCB\\CNAMES.B0" + (linked ? "2" : "1");
    if (!linked) {
      EXPECT_EQ(lines, std::vector<std::string>{closing});
      continue;
    }
    EXPECT_EQ(dir_.Read("PCB/BACKUP.@@@"), old_);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "KEDRAVON: " + dir_.Path("PCB/CNAMES.@@@") +
                            " had 1 other hard link(s); they still hold the old conferences");
    EXPECT_EQ(lines[1], closing);
  }
}

// Names beside the conference file that a save may leave only for a moment.
bool HiddenCopyLeft(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().find(".kv") != std::string::npos) return true;
  }
  return false;
}

// A fault at each host call of a save, answered N wherever it is asked:
// the conference file and the text form each end old or new, never
// partial; no hidden copy is left; the work file stays while the
// conference file is old; and a run that ends early or leaves the old text
// form behind says so.
TEST_F(SaveTest, AFaultAtEveryCallOfTheSaveLeavesEachFileOldOrNew) {
  const std::string old_text = "old text\r\n";
  const std::string new_text = TextFormOf(edited_, CountFormFields(CompanionName("FRM")));
  const platform::FaultOp ops[] = {
      platform::FaultOp::kWrite,  platform::FaultOp::kRead,   platform::FaultOp::kOpen,
      platform::FaultOp::kCreate, platform::FaultOp::kRename, platform::FaultOp::kFsync,
      platform::FaultOp::kChmod,  platform::FaultOp::kLock,   platform::FaultOp::kDelete,
      platform::FaultOp::kClose,  platform::FaultOp::kTimes,  platform::FaultOp::kLink};
  auto reset = [&] {
    std::remove(dir_.Path("PCB/CNAMES.B01").c_str());
    WriteConferences(old_);
    dir_.Write("PCB/CNAMES.TMP", edited_);
    dir_.Write("PCB/CNAMES", old_text);
    TakeFarewellLines();
    platform::ClearFaults();
  };
  reset();
  console_.Key('Y');
  ASSERT_TRUE(SaveBoard());
  std::vector<int64_t> calls;
  for (platform::FaultOp op : ops) calls.push_back(platform::HostCalls(op));
  for (size_t o = 0; o < std::size(ops); ++o) {
    for (int nth = 1; nth <= calls[o]; ++nth) {
      SCOPED_TRACE("op " + std::to_string(o) + " call " + std::to_string(nth));
      reset();
      platform::InjectFault(ops[o], nth, EIO);
      platform::VirtualConsole answers;
      platform::ScopedConsole scoped(answers);
      answers.Keys({'Y', 'N', 'N'});
      const bool ended = !SaveBoard();
      platform::ClearFaults();
      const std::string conf = dir_.Read("PCB/CNAMES.@@@"), text = dir_.Read("PCB/CNAMES");
      const std::vector<std::string> lines = TakeFarewellLines();
      EXPECT_TRUE(conf == old_ || conf == edited_) << "conference file partial: " << conf.size();
      EXPECT_TRUE(text == old_text || text == new_text) << "text form partial: " << text.size();
      EXPECT_FALSE(HiddenCopyLeft(dir_.Path("PCB")));
      if (conf == old_) {
        EXPECT_TRUE(ended);
        EXPECT_EQ(dir_.Read("PCB/CNAMES.TMP"), edited_) << "the changes were lost";
        EXPECT_FALSE(dir_.Exists("PCB/CNAMES.B01")) << "a version of a file not replaced";
      } else {
        EXPECT_EQ(dir_.Read("PCB/CNAMES.B01"), old_) << "the version replaced was not kept";
      }
      if (ended || text == old_text) {
        EXPECT_FALSE(lines.empty()) << "a failure went untold";
      }
      if (!ended) {
        EXPECT_TRUE(conf == edited_ && text == new_text);
      }
    }
  }
}

// The text form replaced as the conference file is: its mode kept, a
// symbolic link kept with the file it names replaced.
TEST_F(SaveTest, TheTextFormKeepsItsModeAndItsLink) {
  namespace fs = std::filesystem;
  const std::string new_text = TextFormOf(edited_, CountFormFields(CompanionName("FRM")));
  dir_.MakeDir("texts");
  dir_.Write("texts/BOARD", "old text");
  chmod(dir_.Path("texts/BOARD").c_str(), 0640);
  fs::create_symlink(dir_.Path("texts/BOARD"), dir_.Path("PCB/CNAMES"));
  console_.Key('Y');
  ASSERT_TRUE(SaveBoard());
  EXPECT_TRUE(fs::is_symlink(dir_.Path("PCB/CNAMES")));
  EXPECT_EQ(dir_.Read("texts/BOARD"), new_text);
  struct stat st;
  ASSERT_EQ(stat(dir_.Path("texts/BOARD").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(HiddenCopyLeft(dir_.Path("texts")));
}

// A text form that is a symbolic link to a file not made yet (a relative
// one): the link stays and the text form is made where it leads; a hidden
// copy a killed run left there is removed at the next start.
TEST_F(SaveTest, ATextFormLinkToAFileNotYetMade) {
  namespace fs = std::filesystem;
  dir_.MakeDir("texts");
  fs::create_symlink("../texts/BOARD", dir_.Path("PCB/CNAMES"));
  console_.Key('Y');
  ASSERT_TRUE(SaveBoard());
  EXPECT_TRUE(fs::is_symlink(dir_.Path("PCB/CNAMES")));
  EXPECT_EQ(dir_.Read("texts/BOARD"), TextFormOf(edited_, CountFormFields(CompanionName("FRM"))));
  EXPECT_FALSE(HiddenCopyLeft(dir_.Path("texts")));

  fs::remove(dir_.Path("texts/BOARD"));
  dir_.Write("texts/.BOARD.kv2147483646-1", "half");
  RemoveStaleHiddenCopies(kConf, kWork, "C:\\PCB\\CNAMES");
  EXPECT_FALSE(HiddenCopyLeft(dir_.Path("texts")));
}

// Failures the save tells and what each leaves: the refused lock check
// asks the lock question, a directory flush answered N still rebuilds the
// text form, a failed close of the text form is its write step's error.
TEST_F(SaveTest, FailuresAroundTheReplace) {
  struct Case {
    const char* name;
    platform::FaultOp op;
    int nth;
    bool persistent;
    std::vector<int> keys;
    const char* shown;  // on the screen at the question
    bool conference_new, text_new;
    const char* line;  // in a farewell line
  };
  const Case cases[] = {
      {"lock check refused, N",
       platform::FaultOp::kLock,
       1,
       true,
       {'Y', 'N'},
       "The file system refuses file locks for",
       false,
       false,
       "your changes are in"},
      {"lock check refused, Y",
       platform::FaultOp::kLock,
       1,
       true,
       {'Y', 'Y'},
       "The file system refuses file locks for",
       true,
       true,
       ""},
      {"lock check's open refused, N",
       platform::FaultOp::kOpen,
       2,
       false,
       {'Y', 'N'},
       "The file system refuses file locks for",
       false,
       false,
       "your changes are in"},
      {"directory flush, N",
       platform::FaultOp::kFsync,
       2,
       false,
       {'Y', 'N'},
       "at routine Saving Changes to C:\\PCB\\CNAMES.@@@ File.",
       true,
       true,
       "its directory could not be flushed"},
      {"close of the text form, N",
       platform::FaultOp::kClose,
       4,
       false,
       {'Y', 'N'},
       "at routine Writing CNAME File Info",
       true,
       false,
       "was not written: 25 - Device Fault"},
  };
  const std::string new_text = TextFormOf(edited_, CountFormFields(CompanionName("FRM")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetGoOnWithoutLocks();
    WriteConferences(old_);
    dir_.Write("PCB/CNAMES.TMP", edited_);
    dir_.Write("PCB/CNAMES", "old text");
    TakeFarewellLines();
    platform::ClearFaults();
    platform::InjectFault(c.op, c.nth, EIO, c.persistent);
    console_.Keys({c.keys[0]});
    AtQuestion([&] { SaveBoard(); });
    EXPECT_TRUE(ScreenHas(c.shown)) << console_.Dump();

    WriteConferences(old_);
    dir_.Write("PCB/CNAMES.TMP", edited_);
    platform::ClearFaults();
    platform::InjectFault(c.op, c.nth, EIO, c.persistent);
    ForgetGoOnWithoutLocks();
    bool ended = false;
    {
      platform::VirtualConsole answers;
      platform::ScopedConsole scoped(answers);
      for (int k : c.keys) answers.Key(k);
      ended = !SaveBoard();
    }
    platform::SetConsole(&console_);
    platform::ClearFaults();
    EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@") == edited_, c.conference_new);
    EXPECT_EQ(dir_.Read("PCB/CNAMES") == new_text, c.text_new);
    EXPECT_EQ(ended, std::string_view(c.line) != "");
    const std::vector<std::string> lines = TakeFarewellLines();
    if (*c.line) {
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(c.line) != std::string::npos;
      })) << (lines.empty() ? "no line" : lines[0]);
    }
    // The work file goes once the conference file is safely in place.
    EXPECT_EQ(dir_.Exists("PCB/CNAMES.TMP"),
              !c.conference_new || c.op == platform::FaultOp::kFsync);
  }
}

// A SIGTERM (as SIGHUP, SIGINT, SIGQUIT) during the save: during the copy
// the save is abandoned, the conference file old and the work file kept
// and named; during the text form it is finished first and the line says
// the file was saved. Status 1 both.
TEST_F(SaveTest, AHangUpDuringTheSave) {
  const std::string new_text = TextFormOf(edited_, CountFormFields(CompanionName("FRM")));
  // Steps: the copy's write, its flush, the rename and the directory's
  // flush, then the text form's write.
  for (int at_step : {1, 2, 5}) {
    const bool in_copy = at_step < 5;
    SCOPED_TRACE(in_copy ? "during the copy" : "during the text form");
    WriteConferences(old_);
    WriteHeldWork(edited_);
    dir_.Write("PCB/CNAMES", "old text");
    TakeFarewellLines();
    platform::ResetHangUp();
    SetRunConferenceFile(kConf);
    console_.Key('Y');
    ColourSet colours;
    RunResult r;
    {
      FaultyFiles hooked(at_step, [] { platform::RequestHangUpFromSignal(SIGTERM); });
      try {
        SaveChanges(kWork, kConf, colours);
      } catch (const platform::ProgramExit& e) {
        r = RunResult{true, e.status};
      }
    }
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(HiddenCopyLeft(dir_.Path("PCB")));
    const std::vector<std::string> lines = TakeFarewellLines();
    ASSERT_EQ(lines.size(), 1u);
    if (in_copy) {
      EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), old_);
      EXPECT_EQ(dir_.Read("PCB/CNAMES"), "old text");
      EXPECT_EQ(dir_.Read("PCB/CNAMES.TMP"), edited_);
      EXPECT_NE(lines[0].find(dir_.Path("PCB/CNAMES.TMP")), std::string::npos) << lines[0];
    } else {
      EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), edited_);
      EXPECT_EQ(dir_.Read("PCB/CNAMES"), new_text);
      EXPECT_FALSE(dir_.Exists("PCB/CNAMES.TMP"));
      EXPECT_EQ(lines[0],
                "KEDRAVON: C:\\PCB\\CNAMES.@@@ was saved and its text form C:\\PCB\\CNAMES "
                "written; the session then ended on the hang-up");
    }
  }
}

// A hang-up at the question of a failed directory flush after the replace:
// the conference file is new, the work file is kept as an N keeps it, and
// the text form is still written before the run ends with status 1.
TEST_F(SaveTest, AHangUpAtTheDirectoryFlushQuestion) {
  const std::string new_text = TextFormOf(edited_, CountFormFields(CompanionName("FRM")));
  dir_.Write("PCB/CNAMES", "old text");
  TakeFarewellLines();
  platform::ResetHangUp();
  SetRunConferenceFile(kConf);
  platform::InjectFault(platform::FaultOp::kFsync, 2, EIO);  // the directory's flush
  console_.Key('Y');
  console_.HangUp(SIGHUP);
  ColourSet colours;
  RunResult r;
  try {
    SaveChanges(kWork, kConf, colours);
  } catch (const platform::ProgramExit& e) {
    r = RunResult{true, e.status};
  }
  platform::ClearFaults();
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), edited_);
  EXPECT_EQ(dir_.Read("PCB/CNAMES.TMP"), edited_);
  EXPECT_EQ(dir_.Read("PCB/CNAMES"), new_text);
  const std::vector<std::string> lines = TakeFarewellLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("could not be flushed"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(dir_.Path("PCB/CNAMES.TMP")), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("ended on the hang-up"), std::string::npos) << lines[1];
}

// kill -9 at points drawn over the whole save of a 65,535-conference board
// (the copy, its flush and rename, the text form's pieces, its flush and
// rename): each file is byte for byte the old or the new one, and the next
// start removes the hidden copies the killed run left.
TEST_F(SaveTest, AKillAtAnyPointOfTheSaveLeavesEachFileOldOrNew) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "forking a process under AddressSanitizer 24 times over files of 36 MB takes "
                  "minutes; what is checked here is the files on the disk";
#endif
  constexpr int kCount = 65535;
  old_ = Sample(kCount);
  edited_ = old_;
  for (size_t i = 0; i < size_t(kCount); i += 7) edited_[2 + i * 548 + 20] = 'K';
  const std::string old_text = "old text\r\n";
  const std::string new_text = TextFormOf(edited_, CountFormFields(CompanionName("FRM")));
  auto reset = [&] {
    WriteConferences(old_);
    dir_.Write("PCB/CNAMES.TMP", edited_);
    dir_.Write("PCB/CNAMES", old_text);
  };
  // The steps of a whole save.
  reset();
  console_.Key('Y');
  int steps = 0;
  {
    FaultyFiles counting(0, nullptr);
    ASSERT_TRUE(SaveBoard());
    steps = counting.steps();
  }
  ASSERT_EQ(dir_.Read("PCB/CNAMES"), new_text);
  std::mt19937 random(20);
  std::uniform_int_distribution<int> step_of(1, steps);
  int text_kills = 0;
  for (int run = 0; run < 24; ++run) {
    // The last four at the text form's last steps: its final piece, flush
    // and rename, and the directory flush after it.
    const int at = run < 20 ? step_of(random) : steps - 23 + run;
    SCOPED_TRACE("killed at step " + std::to_string(at) + " of " + std::to_string(steps));
    reset();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      console_.Key('Y');
      FaultyFiles killing(at, [] { raise(SIGKILL); });
      SaveBoard();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const std::string conf = dir_.Read("PCB/CNAMES.@@@"), text = dir_.Read("PCB/CNAMES");
    EXPECT_TRUE(conf == old_ || conf == edited_) << "conference file partial: " << conf.size();
    EXPECT_TRUE(text == old_text || text == new_text) << "text form partial: " << text.size();
    if (conf == old_) {
      EXPECT_EQ(dir_.Read("PCB/CNAMES.TMP"), edited_);
    }
    text_kills += conf == edited_;
    RemoveStaleHiddenCopies(kConf, kWork, "C:\\PCB\\CNAMES");
    EXPECT_FALSE(HiddenCopyLeft(dir_.Path("PCB")));
  }
  EXPECT_GE(text_kills, 8) << "too few kills while the text form was written";
}

// Each allocation of a save made to fail in turn, answered N wherever the
// program asks: no exception leaves the save, the conference file and the
// text form each end old or new, no hidden copy is left, the work file
// stays while the conference file is old, and a run that ends early says
// why.
TEST_F(SaveTest, AFailedAllocationAtAnyPointOfTheSave) {
  const std::string old_text = "old text\r\n";
  const std::string new_text = TextFormOf(edited_, CountFormFields(CompanionName("FRM")));
  auto reset = [&] {
    WriteConferences(old_);
    WriteHeldWork(edited_);
    dir_.Write("PCB/CNAMES", old_text);
    TakeFarewellLines();
  };
  SetRunConferenceFile(kConf);
  reset();
  long allocations = 0;
  {
    platform::VirtualConsole answers;
    platform::ScopedConsole scoped(answers);
    answers.Key('Y');
    CountAllocations(true);
    const bool saved = SaveBoard();
    allocations = CountAllocations(false);
    ASSERT_TRUE(saved);
  }
  platform::SetConsole(&console_);
  ASSERT_GT(allocations, 10);
  for (long nth = 1; nth <= allocations; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(allocations));
    reset();
    bool ended = false;
    {
      platform::VirtualConsole answers;
      platform::ScopedConsole scoped(answers);
      answers.Keys({'Y', 'N', 'N', 'N'});
      FailAllocation(nth);
      try {
        ended = !SaveBoard();
      } catch (const std::bad_alloc&) {
        ADD_FAILURE() << "std::bad_alloc left the save";
      } catch (const platform::ScriptExhausted& e) {
        ADD_FAILURE() << std::string(e.what()).substr(0, 200);
      }
      FailAllocation(0);
    }
    platform::SetConsole(&console_);
    const std::string conf = dir_.Read("PCB/CNAMES.@@@"), text = dir_.Read("PCB/CNAMES");
    const std::vector<std::string> lines = TakeFarewellLines();
    EXPECT_TRUE(conf == old_ || conf == edited_) << "conference file partial";
    EXPECT_TRUE(text == old_text || text == new_text) << "text form partial";
    EXPECT_FALSE(HiddenCopyLeft(dir_.Path("PCB")));
    if (conf == old_) {
      EXPECT_TRUE(ended);
      EXPECT_EQ(dir_.Read("PCB/CNAMES.TMP"), edited_) << "the changes were lost";
    }
    if (ended || text == old_text) {
      EXPECT_FALSE(lines.empty()) << "a failure went untold";
    }
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace kv::test
