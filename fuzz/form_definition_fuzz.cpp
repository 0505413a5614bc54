// Feeds arbitrary bytes to the form definition reader as a file, and runs a
// few editing steps over every form it accepts, so that hostile records
// (types, widths, limits, protection) reach the engine too.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/colour_set.h"
#include "formedit/form_engine.h"
#include "platform/virtual_console.h"
#include "toolkit/files.h"
#include "toolkit/input.h"

namespace {

const std::string& FilePath() {
  static const std::string path = "/tmp/kv_form_fuzz_" + std::to_string(getpid()) + ".FRM";
  return path;
}

constexpr int kMaxFields = 512;

// Keys the engine reacts to, picked by the input's last bytes.
constexpr int kKeys[] = {'1', '5', ' ', 'a', 'Y', '-', '.', 'E', 9,    13,   8,  -15, -59,
                         -71, -72, -75, -77, -79, -80, -82, -83, -117, -119, 27, -73};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(FilePath().c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);

  kv::platform::VirtualConsole console;
  kv::platform::ScopedConsole scoped(console);
  console.set_idle_poll_limit(1 << 30);
  kv::ResetFormEngine();

  const int count = std::clamp(kv::CountFormFields(FilePath()), 1, kMaxFields);
  kv::FieldDefs defs(size_t(count) + 1);
  kv::FieldText text(count);
  kv::ReadFormDefinition(FilePath(), 0, defs, text);
  if (kv::ErrorNumber() != 0) return 0;

  kv::MouseReset();
  kv::FormState state;
  kv::ColourSet colours;
  int mode = kv::kCallSetUp;
  state.field_no = 1;
  const size_t steps = std::min<size_t>(size, 48);
  for (size_t i = 0; i < steps; ++i) {
    const uint8_t b = data[size - 1 - i];
    if (b % 7 == 0)
      console.Click(1 + b % 25, 1 + (b * 3) % 80);
    else
      console.Key(kKeys[b % (sizeof kKeys / sizeof kKeys[0])]);
    kv::FormEditStep(text, defs, state, colours, mode);
  }
  kv::ResetFormEngine();
  return 0;
}
