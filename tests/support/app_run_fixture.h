// Whole runs of the program on the virtual console: a temporary tree mapped
// as drive C:, a sample conference file in C:\PCB, the companion files, and
// every program-wide setting a run touches put back afterwards.
#ifndef KV_TESTS_SUPPORT_APP_RUN_FIXTURE_H_
#define KV_TESTS_SUPPORT_APP_RUN_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell.h"
#include "conference/record.h"
#include "conference/work_file.h"
#include "formedit/form_engine.h"
#include "platform/hang_up.h"
#include "platform/host_fs.h"
#include "recovery/questions.h"
#include "recovery/recovery.h"
#include "sample/sample.h"
#include "support/console_fixture.h"
#include "support/temp_dir.h"
#include "toolkit/files.h"
#include "toolkit/screen.h"

namespace kv::test {

// How a run ended: returned from module start, or through ExitProcess.
struct RunResult {
  bool exited = false;
  int status = 0;
};

class AppRunTest : public ConsoleTest {
 protected:
  static constexpr const char* kLine = "/C:C:\\PCB\\CNAMES.@@@";

  void SetUp() override {
    platform::ResetHangUp();  // a hang-up an earlier test left pending
    platform::ClearDriveMap();
    platform::ClearFaults();
    platform::SetDiskFreeOverride(-1);
    SetFreeMemoryOverride(-1);
    TakeFarewellLines();
    ResetFormEngine();
    platform::MapDrive('C', dir_.path());
    dir_.MakeDir("PCB");
    dir_.MakeDir("prog");
    UseCompanionFiles();
  }

  void TearDown() override {
    platform::ClearDriveMap();
    platform::ClearFaults();
    platform::SetDiskFreeOverride(-1);
    SetFreeMemoryOverride(-1);
    SetOwnProgramNameOverride("");
    SetMonoMode(false);
    SetFormMonoSwitch(false);
    TakeFarewellLines();
    ResetFormEngine();
    SetErrorNumber(0);
    SetRecoverMode(RecoverMode::kAsk);
    SetRunConferenceFile("");
    SetSessionStamp(FileStamp{});
    EndOfProcess();
    ForgetGoOnWithoutLocks();
    platform::ResetHangUp();
  }

  // The companion files the build made when they are there (the editor
  // needs the real form), else stand-ins with the form's field count.
  void UseCompanionFiles() {
    namespace fs = std::filesystem;
    const std::string built = std::string(KV_BUILD_DIR) + "/KEDRAVON";
    if (fs::exists(built + ".FRM") && fs::exists(built + ".BIN")) {
      fs::copy_file(built + ".FRM", dir_.Path("prog/KEDRAVON.FRM"),
                    fs::copy_options::overwrite_existing);
      fs::copy_file(built + ".BIN", dir_.Path("prog/KEDRAVON.BIN"),
                    fs::copy_options::overwrite_existing);
    } else {
      dir_.Write("prog/KEDRAVON.FRM", std::string("\x1F\x00", 2));
      dir_.Write("prog/KEDRAVON.BIN", "");
    }
    SetOwnProgramNameOverride(dir_.Path("prog/KEDRAVON.EXE"));
  }

  // The board's work file and conference file as a run names them.
  static constexpr const char* kWork = "C:\\PCB\\CNAMES.TMP";
  static constexpr const char* kConf = "C:\\PCB\\CNAMES.@@@";
  // The save step of a run on the board; false when the program ended
  // inside it.
  static bool SaveBoard() {
    ColourSet colours;
    try {
      SaveChanges(kWork, kConf, colours);
    } catch (const platform::ProgramExit&) {
      return false;
    }
    return true;
  }

  // The conference file C:\PCB\CNAMES.@@@ (bytes as given).
  void WriteConferences(const std::string& bytes) { dir_.Write("PCB/CNAMES.@@@", bytes); }
  std::string Sample(int count, int partial = 0) {
    sample::SampleOptions o;
    o.count = count;
    o.partial = partial;
    return sample::MakeConferenceFile(o);
  }

  RunResult Run(std::string_view line = kLine, std::string_view plain = {}) {
    RunResult r;
    try {
      r.status = ModuleStart(line, plain);
    } catch (const platform::ProgramExit& e) {
      r.exited = true;
      r.status = e.status;
    }
    EndOfProcess();
    return r;
  }

  // What the end of the process does for a run that ended in the test: the
  // locks it held on its work file are released.
  static void EndOfProcess() { ReleaseWorkFileHolds(); }

  // Runs f until the program waits for a key the script does not hold, and
  // gives the screen as it then stands (the question still up).
  template <class F>
  std::string AtQuestion(F&& f) {
    try {
      f();
      ADD_FAILURE() << "the program asked nothing";
    } catch (const platform::ScriptExhausted&) {
    } catch (const platform::ProgramExit&) {
      ADD_FAILURE() << "the program ended without asking";
    }
    EndOfProcess();
    return console_.Dump();
  }

  // True when some row of the screen holds text.
  bool ScreenHas(std::string_view text) const {
    return console_.Dump().find(text) != std::string::npos;
  }

  TempDir dir_;
};

// Record i (0-based) of a conference file's bytes.
inline ConferenceRecord RecordOf(const std::string& file, int i) {
  ConferenceRecord r;
  for (int k = 0; k < kRecordSize; ++k)
    r.bytes[size_t(k)] = uint8_t(file[2 + size_t(i) * kRecordSize + size_t(k)]);
  return r;
}

// The record as a session that showed it and wrote it back leaves it.
inline ConferenceRecord ThroughForm(const ConferenceRecord& r, int number) {
  FieldText text(31);
  ConferenceToForm(r, number, text);
  ConferenceRecord out = r;
  FormToConference(text, number, out);
  return out;
}

// The saved file holds the loaded conferences: byte for byte, except that
// conference 0, the one an editor session shows and writes back on leaving,
// may have passed through the form. The bytes of a trailing partial record
// are no conference: they travel with the file copies unchanged.
inline void ExpectSavedFrom(const std::string& original, const std::string& saved) {
  ASSERT_EQ(saved.size(), original.size());
  EXPECT_EQ(saved.substr(0, 2), original.substr(0, 2));
  EXPECT_EQ(saved.substr(2 + kRecordSize), original.substr(2 + kRecordSize));
  const ConferenceRecord first = RecordOf(saved, 0);
  if (first.bytes != RecordOf(original, 0).bytes) {
    EXPECT_EQ(first.bytes, ThroughForm(RecordOf(original, 0), 0).bytes);
  }
}

// The text form built from a conference file's records, as the save writes it.
inline std::string TextFormOf(const std::string& file, int field_count = 31) {
  std::string out;
  const size_t count = (file.size() - 2) / kRecordSize;
  for (size_t i = 0; i < count; ++i) out += TextBlock(RecordOf(file, int(i)), field_count);
  return out;
}

}  // namespace kv::test

#endif  // KV_TESTS_SUPPORT_APP_RUN_FIXTURE_H_
