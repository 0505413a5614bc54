// A self-pipe: a signal handler (or the main line) writes a byte to it so
// that a wait polling its read end wakes at once, even when the event came
// just before the wait began.
#ifndef KV_PLATFORM_WAKE_PIPE_H_
#define KV_PLATFORM_WAKE_PIPE_H_

namespace kv::platform {

struct WakePipe {
  int fds[2] = {-1, -1};

  // Makes the pipe (non-blocking, closed on exec) unless it is made;
  // returns the read end, -1 when no pipe could be made.
  int Open();
  // Async-signal-safe; keeps errno. A full pipe already wakes the reader.
  void Wake() const;
  // Reads away every byte written so far.
  void Drain() const;
};

}  // namespace kv::platform

#endif  // KV_PLATFORM_WAKE_PIPE_H_
