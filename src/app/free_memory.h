// The free memory figure and the figures it is made from.
#ifndef KV_APP_FREE_MEMORY_H_
#define KV_APP_FREE_MEMORY_H_

#include <cstdint>

namespace kv {

// What bounds the memory the program may still take, in bytes; -1 where a
// figure is unknown or there is no limit.
struct MemoryFigures {
  int64_t available = -1;      // the system's available memory (MemAvailable)
  int64_t address_limit = -1;  // RLIMIT_AS
  int64_t address_used = -1;   // the process's address space now (VmSize)
  int64_t data_limit = -1;     // RLIMIT_DATA
  int64_t data_used = -1;      // the process's data now (VmData)
  int64_t cgroup_room = -1;    // least of memory.max - memory.current up the cgroup tree
};

// The least of what each figure leaves (a limit less its use; none below
// 0), capped at kFreeMemoryCap. Without any figure the cap itself.
long FreeMemoryOf(const MemoryFigures& figures);

// The figures of this process now.
MemoryFigures MeasureMemory();

}  // namespace kv

#endif  // KV_APP_FREE_MEMORY_H_
