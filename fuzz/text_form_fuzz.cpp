// The text form rebuilt from a conference file of any content, as the
// last step of saving reads it: the header, the count, the records and
// their blocks of text. A file of 548-byte records must give exactly the
// blocks of its records; every failed step asks once and N ends the run.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "app/shell.h"
#include "conference/record.h"
#include "conference/work_file.h"
#include "platform/process.h"
#include "support/fuzz_support.h"

namespace {

kv::fuzz::QuietConsole& Console() {
  kv::fuzz::QuietConsole& console = kv::fuzz::HarnessConsole();
  static kv::platform::ScopedThrowOnExit throw_on_exit;
  static const bool once = [] {
    kv::SetWindowGrowth(false);
    return true;
  }();
  (void)once;
  return console;
}

std::string Expected(const uint8_t* data, size_t size) {
  std::string text;
  for (size_t at = 2; at + kv::kRecordSize <= size; at += kv::kRecordSize) {
    kv::ConferenceRecord record;
    std::copy_n(data + at, kv::kRecordSize, record.bytes.begin());
    text += kv::TextBlock(record, 31);
  }
  return text;
}

}  // namespace

// Every record is read and written by the same code; a small header size
// would make a short file thousands of overlapping records (as the rebuild
// takes the header it finds), so files of more records are left out.
constexpr int32_t kMaxRecords = 64;

// Every file of the harness is in memory: an input costs no system call.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kv::fuzz::UseMemoryFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 2) {
    const int record_size = int16_t(uint16_t(data[0] | data[1] << 8));
    if (record_size > 0 && int64_t(size - 2) / record_size > kMaxRecords) return 0;
  }
  kv::fuzz::QuietConsole& console = Console();
  static kv::fuzz::ScratchFile file("CNAMES.@@@");
  const std::string& conference = file.path();
  static const std::string text_path = kv::fuzz::ScratchPath("CNAMES");
  if (!file.Put(std::span(data, size))) return 0;
  console.Reset();
  kv::TakeFarewellLines();  // what a run before this one left for its end
  console.Answers({'N', 'N', 'N', 'N'});
  try {
    kv::RebuildTextForm(conference, text_path, 31);
  } catch (const kv::platform::ProgramExit&) {
    // Giving a step up ends the program, which leaves its files open.
    kv::fuzz::CloseAllFiles();
    return 0;
  } catch (const kv::fuzz::NoMoreAnswers&) {
    __builtin_trap();  // every failed step asks once, then ends
  }
  if (!kv::fuzz::NoFileLeftOpen()) __builtin_trap();
  if (size >= 2 && data[0] == 0x24 && data[1] == 0x02) {
    std::string text;
    if (!kv::fuzz::ReadFile(text_path, text) || text != Expected(data, size)) __builtin_trap();
  }
  return 0;
}
