// The program's arguments of any content (split at 0 bytes): the host
// options, the DOS-style line, the conference and work file names formed
// from it and the help text. A run always names a work file that is not
// the conference file, and an error always has its line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/shell.h"
#include "toolkit/text.h"

namespace {

void CheckPaths(const kv::RunPaths& paths) {
  if (!paths.valid) return;
  if (paths.work_file.empty() ||
      kv::UpperCase(paths.work_file) == kv::UpperCase(paths.conference_file))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  size_t start = 0;
  while (start <= bytes.size() && args.size() < 64) {
    size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) end = bytes.size();
    args.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  const kv::Invocation inv = kv::ParseArguments(args);
  if (inv.action == kv::Invocation::kError) {
    if (inv.error.rfind("kedravon: ", 0) != 0) __builtin_trap();
    return 0;
  }
  for (const auto& [letter, dir] : inv.drives) {
    if (letter < 'A' || letter > 'Z' || dir.empty()) __builtin_trap();
  }
  CheckPaths(kv::PathsFromCommandLine(kv::UpperCase(inv.dos_line)));
  if (!inv.conference_file.empty()) CheckPaths(kv::PathsForConferenceFile(inv.conference_file));
  std::string map;
  for (const auto& [letter, dir] : inv.drives) map += std::string(1, letter) + "=" + dir + "\n";
  const std::string usage = kv::UsageText(map);
  if (usage.empty() || usage.back() != '\n') __builtin_trap();
  return 0;
}
