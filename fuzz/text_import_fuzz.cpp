// A text form of any content imported (`kedravon import --format text`) on
// a small board, with the checks of CheckImport: a refusal changes nothing,
// an accepted import is accepted again on its own result without a change
// or a word, and everything written is UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/command_checks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kv::fuzz::UseCommandFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::fuzz::CheckImport("text", std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
