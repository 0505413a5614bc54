/*
 * Checks FreeMemoryOf on hand-made figures, so the results do not depend on the memory of the
 * machine running the test.
 */
#include "app/free_memory.h"

#include <gtest/gtest.h>

#include "app/shell.h"

namespace kv {
namespace {

// The free memory is the least room any figure leaves, within the cap.
TEST(FreeMemoryTest, LeastRoomOfEveryLimit) {
  struct Case {
    const char* name;
    MemoryFigures figures;
    long free;
  };
  // The 64-bit type matters: 8000 * kMiB is 8,388,608,000, more than a 32-bit int holds.
  constexpr int64_t kMiB = 1 << 20;
  // A figure left out of the braces keeps its default and sets no bound. With limits of 900 and 5
  // MiB and uses of 10 and 1, the rooms are 890 and 4, so 4 MiB is free. A use above its limit
  // gives 0, not a negative number.
  const Case cases[] = {
      {"no figures", {}, kFreeMemoryCap},
      {"available memory", {.available = 9 * kMiB}, 9 * kMiB},
      {"available beyond the cap", {.available = 8000 * kMiB}, kFreeMemoryCap},
      {"address space less its use",
       {.available = 900 * kMiB, .address_limit = 9 * kMiB, .address_used = 6 * kMiB},
       3 * kMiB},
      {"data limit less its use",
       {.available = 900 * kMiB, .data_limit = 20 * kMiB, .data_used = 4 * kMiB},
       16 * kMiB},
      {"the data limit is the least",
       {.address_limit = 900 * kMiB,
        .address_used = 10 * kMiB,
        .data_limit = 5 * kMiB,
        .data_used = 1 * kMiB},
       4 * kMiB},
      {"a limit already used up", {.address_limit = 4 * kMiB, .address_used = 6 * kMiB}, 0},
      {"a limit with its use unknown", {.data_limit = 7 * kMiB}, 7 * kMiB},
      {"cgroup room", {.available = 900 * kMiB, .cgroup_room = 2 * kMiB}, 2 * kMiB},
      {"huge limits",
       {.address_limit = int64_t(1) << 50, .address_used = int64_t(1) << 40},
       kFreeMemoryCap},
  };
  for (const Case& c : cases) EXPECT_EQ(FreeMemoryOf(c.figures), c.free) << c.name;
}

}  // namespace
}  // namespace kv
