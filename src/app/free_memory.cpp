// The free memory figure: what the system still has available for the
// program's data (MemAvailable), within the program's data budget.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "app/shell.h"

namespace kv {

namespace {

long g_override = -1;

long MeasuredAvailable() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  long kib = 0;
  std::string unit;
  while (meminfo >> key >> kib) {
    std::getline(meminfo, unit);
    if (key == "MemAvailable:") return kib > kFreeMemoryCap / 1024 ? kFreeMemoryCap : kib * 1024;
  }
  long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0) return pages > kFreeMemoryCap / page ? kFreeMemoryCap : pages * page;
  return 0;
}

}  // namespace

long FreeMemory() {
  if (g_override >= 0) return g_override;
  long bytes = MeasuredAvailable();
  // An address-space limit set for the process bounds it as well.
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    bytes = std::min<long>(bytes, long(std::min<rlim_t>(limit.rlim_cur, rlim_t(kFreeMemoryCap))));
  }
  return std::min(bytes, kFreeMemoryCap);
}

void SetFreeMemoryOverride(long bytes) {
  g_override = bytes;
}

}  // namespace kv
