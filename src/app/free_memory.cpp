// The free memory figure: the least of what the system still has available
// (MemAvailable), what the address-space and data limits leave the process
// beside what it already uses, and what a memory cgroup leaves, within the
// program's data budget.
#include "app/free_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "app/shell.h"

namespace kv {

namespace {

long g_override = -1;

// The value of a "Key:  123 kB" line of a /proc file, in bytes; -1 if none.
int64_t ProcField(const char* file, std::string_view key) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(key)) continue;
    const char* at = line.c_str() + key.size();
    while (*at == ' ' || *at == '\t') ++at;
    int64_t kib = 0;
    const auto [end, error] = std::from_chars(at, line.c_str() + line.size(), kib);
    if (error != std::errc() || end == at || kib < 0) return -1;
    return kib * 1024;
  }
  return -1;
}

// A file holding one number ("max" or a missing file: -1).
int64_t NumberFile(const std::string& path) {
  std::ifstream in(path);
  int64_t value = -1;
  if (!(in >> value) || value < 0) return -1;
  return value;
}

int64_t Limit(int resource) {
  struct rlimit limit;
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return limit.rlim_cur > rlim_t(INT64_MAX) ? -1 : int64_t(limit.rlim_cur);
}

// The least room a memory cgroup leaves, from the process's own group up to
// the root: memory.max less memory.current (or the older
// memory.limit_in_bytes less memory.usage_in_bytes).
int64_t CgroupRoom() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  int64_t room = -1;
  auto consider = [&room](const std::string& dir, const char* max_file, const char* used_file) {
    for (std::string d = dir;;) {
      const int64_t max = NumberFile(d + "/" + max_file);
      const int64_t used = NumberFile(d + "/" + used_file);
      if (max >= 0 && used >= 0) {
        const int64_t left = std::max<int64_t>(0, max - used);
        room = room < 0 ? left : std::min(room, left);
      }
      const size_t slash = d.find_last_of('/');
      if (slash == std::string::npos || d.size() <= sizeof "/sys/fs/cgroup") break;
      d.resize(slash);
    }
  };
  while (std::getline(in, line)) {
    // "0::/path" (unified) or "4:memory:/path".
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (controllers.empty()) {
      consider("/sys/fs/cgroup" + path, "memory.max", "memory.current");
    } else if (controllers.find("memory") != std::string::npos) {
      consider("/sys/fs/cgroup/memory" + path, "memory.limit_in_bytes", "memory.usage_in_bytes");
    }
  }
  return room;
}

}  // namespace

long FreeMemoryOf(const MemoryFigures& f) {
  int64_t bytes = kFreeMemoryCap;
  auto bound = [&bytes](int64_t room) {
    if (room >= 0) bytes = std::min(bytes, room);
  };
  auto left = [](int64_t limit, int64_t used) {
    return limit < 0 ? -1 : std::max<int64_t>(0, limit - std::max<int64_t>(0, used));
  };
  bound(f.available);
  bound(left(f.address_limit, f.address_used));
  bound(left(f.data_limit, f.data_used));
  bound(f.cgroup_room);
  return long(bytes);
}

MemoryFigures MeasureMemory() {
  MemoryFigures f;
  f.available = ProcField("/proc/meminfo", "MemAvailable:");
  if (f.available < 0) {
    const long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) f.available = int64_t(pages) * page;
  }
  f.address_limit = Limit(RLIMIT_AS);
  if (f.address_limit >= 0) f.address_used = ProcField("/proc/self/status", "VmSize:");
  f.data_limit = Limit(RLIMIT_DATA);
  if (f.data_limit >= 0) f.data_used = ProcField("/proc/self/status", "VmData:");
  f.cgroup_room = CgroupRoom();
  return f;
}

long FreeMemory() {
  if (g_override >= 0) return g_override;
  return FreeMemoryOf(MeasureMemory());
}

void SetFreeMemoryOverride(long bytes) {
  g_override = bytes;
}

}  // namespace kv
