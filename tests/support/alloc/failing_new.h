// Allocations that fail on request, as when memory runs out at that point:
// the test executables that link this get an operator new that can be made
// to throw std::bad_alloc at the nth allocation.
#ifndef KV_TESTS_SUPPORT_ALLOC_FAILING_NEW_H_
#define KV_TESTS_SUPPORT_ALLOC_FAILING_NEW_H_

namespace kv::test {

// The nth allocation from now on throws std::bad_alloc (once); 0 disarms.
void FailAllocation(long nth);
// With on, starts counting allocations from 0; with off, stops and gives
// the count.
long CountAllocations(bool on);

}  // namespace kv::test

#endif  // KV_TESTS_SUPPORT_ALLOC_FAILING_NEW_H_
