// Reading what a program run in a pty writes, for the benches that watch
// the real program from outside.
#ifndef KV_BENCH_PTY_DRAIN_H_
#define KV_BENCH_PTY_DRAIN_H_

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace kv::bench {

// Reads what the pty has for up to ms; the text read is appended to *out.
inline void Drain(int master, int ms, std::string* out = nullptr) {
  using Clock = std::chrono::steady_clock;
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int left =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (left <= 0) return;
    struct pollfd p {
      master, POLLIN, 0
    };
    if (poll(&p, 1, left) <= 0) return;
    char buf[8192];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return;
    if (out) out->append(buf, size_t(n));
  }
}

}  // namespace kv::bench

#endif  // KV_BENCH_PTY_DRAIN_H_
