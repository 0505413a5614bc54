// Loading a conference file of any content: the header check, the count
// and its memory limit, the list, the record conversions to and from the
// form and the text form of what was loaded. The screen work around it is
// the quiet console's and windows appear without their growth; every
// question is answered N, so a refused file ends the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "app/shell.h"
#include "conference/record.h"
#include "conference/work_file.h"
#include "platform/process.h"
#include "support/fuzz_support.h"
#include "toolkit/files.h"

namespace {

// Room for 16 conferences: a bigger file takes the memory-limit path.
constexpr int kRoom = 16;

kv::fuzz::QuietConsole& Console() {
  kv::fuzz::QuietConsole& console = kv::fuzz::HarnessConsole();
  static kv::platform::ScopedThrowOnExit throw_on_exit;
  static const bool once = [] {
    kv::SetWindowGrowth(false);
    kv::SetFreeMemoryOverride(16384 + 32 * kRoom);
    return true;
  }();
  (void)once;
  return console;
}

// Every record is read by the same code, so the last one is checked (in a
// one-record file the main board, whose fixed values the form forces): a
// long file costs no more than a short one.
// The record's bytes are taken from the input itself (the file holds just
// these), which spares a seek and a read of the file an input.
void CheckRecord(kv::WorkFile& work, int32_t i, std::span<const uint8_t> file) {
  kv::ConferenceRecord record;
  const size_t at = 2 + size_t(kv::kRecordSize) * size_t(i);
  if (at + record.bytes.size() > file.size()) __builtin_trap();  // loading read the same bytes
  std::copy_n(file.data() + at, record.bytes.size(), record.bytes.begin());
  const std::string_view entry = work.list.Entry(i);
  if (entry.size() != kv::ConferenceList::kEntryWidth) __builtin_trap();
  for (int k = 0; k < 13; ++k) {
    if (uint8_t(entry[size_t(kv::ConferenceList::kNameColumn - 1 + k)]) != record.bytes[size_t(k)])
      __builtin_trap();
  }
  // Every field's text is written by the conversion: the texts of one input
  // keep their room for the next.
  static kv::FieldText text(31), again(31);
  kv::ConferenceToForm(record, i, text);
  kv::ConferenceRecord back = record;
  kv::FormToConference(text, i, back);
  // A record through the form once is a fixed point.
  kv::ConferenceToForm(back, i, again);
  kv::ConferenceRecord twice = back;
  kv::FormToConference(again, i, twice);
  if (twice.bytes != back.bytes) __builtin_trap();
}

}  // namespace

// Every file of the harness is in memory: an input costs no system call.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kv::fuzz::UseMemoryFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::fuzz::QuietConsole& console = Console();
  static kv::fuzz::ScratchFile file("CNAMES.TMP");
  if (!file.Put(std::span(data, size))) return 0;
  const std::string& path = file.path();
  console.Reset();
  kv::TakeFarewellLines();  // what a run before this one left for its end
  console.Answers({'N', 'N', 'N', 'N'});

  kv::WorkFile work;
  try {
    kv::LoadConferences(path, work);
  } catch (const kv::platform::ProgramExit&) {
    // A refusal closes the work file (and deletes it).
    if (!kv::fuzz::NoFileLeftOpen()) __builtin_trap();
    return 0;
  } catch (const kv::fuzz::NoMoreAnswers&) {
    __builtin_trap();  // every refusal asks once, then ends
  }
  if (work.count < 1 || work.count > kRoom || work.list.size() != work.count) __builtin_trap();
  CheckRecord(work, work.count - 1, std::span(data, size));
  kv::FileClose(work.handle);
  return 0;
}
