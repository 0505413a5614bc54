// An import file of any content, JSON or CSV by the input's first byte, run
// as `kedravon import` runs it on a small board (the readers the command
// uses, JSON read in place from the file's padded bytes). Checked: what it
// refuses leaves the board as it was, what it accepts it accepts again on
// its own result without a change or a word, and everything it writes is
// UTF-8 (see CheckImport).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/command_checks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kv::fuzz::UseCommandFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  kv::fuzz::CheckImport((data[0] & 1) != 0 ? "csv" : "json", input);
  return 0;
}
