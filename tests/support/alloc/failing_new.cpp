/*
 * Replaces global operator new and delete with versions over malloc and free that can count
 * allocations and make a chosen one fail.
 */
#include "support/alloc/failing_new.h"

#include <cstdlib>
#include <new>

namespace {
long g_fail_at = 0;  // 0: none fails
long g_allocations = 0;
bool g_counting = false;
}  // namespace

namespace kv::test {

void FailAllocation(long nth) {
  g_fail_at = nth > 0 ? nth : 0;
}

long CountAllocations(bool on) {
  if (on) g_allocations = 0;
  g_counting = on;
  return g_allocations;
}

}  // namespace kv::test

void* operator new(size_t size) {
  if (g_counting) ++g_allocations;
  // With nth 3 the countdown goes 2, 1, 0 and the third call throws; resting at 0 means disarmed.
  if (g_fail_at > 0 && --g_fail_at == 0) throw std::bad_alloc();
  // malloc(0) may return null, which would pass for exhausted memory.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

// The memory of the operator new above comes from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop
