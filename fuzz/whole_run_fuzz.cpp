// A whole run on a conference file of any content: start-up with the
// built companion files, the work copy, loading, a few keys in the editor,
// the stop question and saving with its text form. The keys come from the
// trailing bytes of a record cut short (which loading leaves out), then
// Esc and Y answer the stop and save questions. This target is the slow
// one: it reaches what only a whole run reaches. Checked: a run that went
// to its end left no work file; a conference file that changed is a
// conference file of PCBoard 14.5 whose text form beside it is the blocks
// of its records.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "app/shell.h"
#include "conference/record.h"
#include "conference/work_file.h"
#include "formedit/form_engine.h"
#include "platform/process.h"
#include "support/fuzz_support.h"
#include "toolkit/files.h"

namespace {

// Keys of the editor and its dialogs, picked by the trailing bytes.
constexpr int kKeys[] = {13,  9,   -15, -72, -80, -73, -81, -118, -132, -60,  -61, -62,
                         -63, -86, -87, -88, -96, -97, -98, -106, -107, -108, -68, 27,
                         'Y', 'N', ' ', 'A', '1', -71, -79, -83,  8,    -82,  -77, -75};
constexpr size_t kMaxKeys = 24;

kv::fuzz::QuietConsole& Console() {
  kv::fuzz::QuietConsole& console = kv::fuzz::HarnessConsole(true);
  static kv::platform::ScopedThrowOnExit throw_on_exit;
  static const bool once = [] {
    kv::SetWindowGrowth(false);
    kv::SetFreeMemoryOverride(16384 + 32 * 64);
    kv::SetOwnProgramNameOverride(KV_FUZZ_BUILD_DIR "/KEDRAVON.EXE");
    return true;
  }();
  (void)once;
  return console;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::fuzz::QuietConsole& console = Console();
  static const std::string conference = kv::fuzz::ScratchPath("CNAMES.@@@");
  static const std::string work = kv::fuzz::ScratchPath("CNAMES.TMP");
  static const std::string text_form = kv::fuzz::ScratchPath("CNAMES");
  if (!kv::fuzz::WriteFile(conference, std::span(data, size))) return 0;
  console.Reset();
  const size_t partial = size >= 2 ? (size - 2) % 548 : 0;
  for (size_t i = 0; i < partial && i < kMaxKeys; ++i)
    console.Answer(kKeys[data[size - partial + i] % (sizeof kKeys / sizeof kKeys[0])]);
  for (int i = 0; i < 3; ++i) console.Answers({27, 'Y', 'Y'});

  int status = -1;
  try {
    status = kv::ModuleStart("", conference);
  } catch (const kv::platform::ProgramExit&) {
  } catch (const kv::fuzz::NoMoreAnswers&) {
    // Still in a dialog when the answers ran out.
  }
  // A run that went through to the end saved or dropped the work file.
  if (status == 0 && Exists(work)) __builtin_trap();
  std::string after;
  if (!kv::fuzz::ReadFile(conference, after)) __builtin_trap();  // never left missing
  if (after != std::string_view(reinterpret_cast<const char*>(data), size)) {
    if (after.size() < 2 || after[0] != '\x24' || after[1] != '\x02') __builtin_trap();
    std::string text, expected;
    for (size_t at = 2; at + kv::kRecordSize <= after.size(); at += kv::kRecordSize) {
      kv::ConferenceRecord record;
      std::copy_n(after.data() + at, kv::kRecordSize, record.bytes.begin());
      expected += kv::TextBlock(record, 31);
    }
    if (status == 0 && (!kv::fuzz::ReadFile(text_form, text) || text != expected)) __builtin_trap();
  }
  kv::fuzz::CloseAllFiles();
  kv::TakeFarewellLines();
  kv::ResetFormEngine();
  kv::SetMonoMode(false);
  kv::SetFormMonoSwitch(false);
  kv::FileDelete(work);
  kv::FileDelete(text_form);
  return 0;
}
