// The time since a start, for the benchmarks that time their own steps.
#ifndef KV_BENCH_ELAPSED_H_
#define KV_BENCH_ELAPSED_H_

#include <chrono>

namespace kv::bench {

// Milliseconds from since to now, on the steady clock.
inline double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

}  // namespace kv::bench

#endif  // KV_BENCH_ELAPSED_H_
