// The drive map of any content ("C=/srv/bbs/c;D=/mnt/d", as the environment
// gives it) and DOS names resolved through a map of the harness's own. A
// map read back from its text is the same map, and a name on a mapped
// drive never resolves outside that drive's root.
#include <limits.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host_fs.h"
#include "support/fuzz_support.h"

namespace {

std::string Canonical(const std::string& dir) {
  char buf[PATH_MAX];
  return realpath(dir.c_str(), buf) ? std::string(buf) : dir;
}

void CheckMap(std::string_view text) {
  kv::platform::ClearDriveMap();
  if (!kv::platform::ParseDriveMap(text)) {
    if (!kv::platform::DriveMapText().empty()) __builtin_trap();  // nothing added
    return;
  }
  const std::string shown = kv::platform::DriveMapText();
  // Read back: lines become entries again (a directory holding a line
  // break cannot come back through a text of lines).
  std::string again;
  for (char c : shown) again += c == '\n' ? ';' : c;
  bool plain = true;
  for (char c : text) plain &= c != '\n';
  if (!plain) return;
  kv::platform::ClearDriveMap();
  if (!kv::platform::ParseDriveMap(again)) __builtin_trap();
  if (kv::platform::DriveMapText() != shown) __builtin_trap();
}

void CheckName(std::string_view name) {
  static const std::string root = Canonical(kv::fuzz::ScratchDir());
  kv::platform::ClearDriveMap();
  kv::platform::MapDrive('C', kv::fuzz::ScratchDir());
  kv::platform::MapDrive('D', kv::fuzz::ScratchPath("missing"));
  int condition = 0;
  const auto host = kv::platform::ResolveName(name, &condition);
  if (!host) {
    if (condition == 0) __builtin_trap();
    return;
  }
  if (condition != 0 || host->empty()) __builtin_trap();
  if (name.size() >= 2 && (name[0] == 'C' || name[0] == 'c') && name[1] == ':') {
    if (host->compare(0, root.size(), root) != 0 ||
        (host->size() > root.size() && (*host)[root.size()] != '/'))
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The map up to the first 0 byte, a name after it.
  const size_t cut = bytes.find('\0');
  CheckMap(bytes.substr(0, cut));
  if (cut != std::string_view::npos) CheckName(bytes.substr(cut + 1));
  kv::platform::ClearDriveMap();
  return 0;
}
