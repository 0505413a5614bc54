// Feeds arbitrary bytes to the form definition reader as a file, and runs a
// few editing steps over every form it accepts, so that hostile records
// (types, widths, limits, protection) reach the engine too. The keys and
// presses come from the input's last bytes; the console is the quiet one.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "app/colour_set.h"
#include "formedit/form_engine.h"
#include "support/fuzz_support.h"
#include "toolkit/files.h"
#include "toolkit/input.h"

namespace {

constexpr int kMaxFields = 512;
constexpr size_t kSteps = 16;

// Keys the engine reacts to, picked by the input's last bytes.
constexpr int kKeys[] = {'1', '5', ' ', 'a', 'Y', '-', '.', 'E', 9,    13,   8,  -15, -59,
                         -71, -72, -75, -77, -79, -80, -82, -83, -117, -119, 27, -73};

}  // namespace

// Every file of the harness is in memory: an input costs no system call.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kv::fuzz::UseMemoryFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::fuzz::QuietConsole& console = kv::fuzz::HarnessConsole(true);
  static kv::fuzz::ScratchFile file("FORM.FRM");
  if (!file.Put(std::span(data, size))) return 0;
  const std::string& path = file.path();
  console.Reset();
  kv::ResetFormEngine();

  const int count = std::clamp(kv::CountFormFields(path), 1, kMaxFields);
  kv::FieldDefs defs(size_t(count) + 1);
  kv::FieldText text(count);
  kv::ReadFormDefinition(path, 0, defs, text);
  if (!kv::fuzz::NoFileLeftOpen()) __builtin_trap();
  if (kv::ErrorNumber() != 0) return 0;

  kv::MouseReset();
  const size_t steps = std::min(size, kSteps);
  for (size_t i = 0; i < steps; ++i) {
    const uint8_t b = data[size - 1 - i];
    if (b % 7 == 0)
      console.Click(1 + b % 25, 1 + (b * 3) % 80);
    else
      console.Answer(kKeys[b % (sizeof kKeys / sizeof kKeys[0])]);
  }
  kv::FormState state;
  kv::ColourSet colours;
  int mode = kv::kCallSetUp;
  state.field_no = 1;
  try {
    for (size_t i = 0; i < steps; ++i) kv::FormEditStep(text, defs, state, colours, mode);
  } catch (const kv::fuzz::NoMoreAnswers&) {
    // A step that waits for a key (a list or a window) after the last one.
  }
  kv::ResetFormEngine();
  return 0;
}
