// Loading a conference file of any content: the header check, the count,
// the list, the record conversions and the text form of what was loaded.
// Every question is answered N, so a refused file ends the run.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "app/shell.h"
#include "conference/record.h"
#include "conference/work_file.h"
#include "platform/process.h"
#include "platform/virtual_console.h"
#include "toolkit/files.h"

namespace {

const std::string& WorkPath() {
  static const std::string path = [] {
    char templ[] = "/tmp/kv-fuzz-XXXXXX";
    const char* dir = mkdtemp(templ);
    return std::string(dir ? dir : "/tmp") + "/CNAMES.TMP";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kv::platform::VirtualConsole console;
  static kv::platform::ScopedConsole scoped(console);
  static kv::platform::ScopedThrowOnExit throw_on_exit;
  // Room for 2000 conferences: bigger files take the memory-limit path.
  kv::SetFreeMemoryOverride(16384 + 32 * 2000);

  {
    std::ofstream out(WorkPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  console.ClearKeys();
  for (int i = 0; i < 4; ++i) console.Key('N');

  kv::WorkFile work;
  try {
    kv::LoadConferences(WorkPath(), work);
  } catch (const kv::platform::ProgramExit&) {
    return 0;
  } catch (const kv::platform::ScriptExhausted&) {
    __builtin_trap();  // every refusal asks once, then ends
  }
  if (work.count < 1 || work.list.size() != work.count) __builtin_trap();
  for (int32_t i = 0; i < work.count; ++i) {
    kv::ConferenceRecord record;
    kv::FileSeek(work.handle, 2 + kv::kRecordSize * i);
    kv::FileReadVar(work.handle, record.bytes);
    if (kv::ErrorFlag()) __builtin_trap();  // loading read the same bytes
    if (work.list.Entry(i).size() != 32) __builtin_trap();
    kv::FieldText text(31);
    kv::ConferenceToForm(record, i, text);
    kv::ConferenceRecord back = record;
    kv::FormToConference(text, i, back);
    // A record through the form once is a fixed point.
    kv::FieldText again(31);
    kv::ConferenceToForm(back, i, again);
    kv::ConferenceRecord twice = back;
    kv::FormToConference(again, i, twice);
    if (twice.bytes != back.bytes) __builtin_trap();
    (void)kv::TextBlock(record, 31);
  }
  kv::FileClose(work.handle);
  return 0;
}
