/*
 * Turns a wake-up into a readable byte; until Open has made the pipe, Wake and Drain do nothing.
 */
#include "platform/wake_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kv::platform {

int WakePipe::Open() {
  if (fds[0] < 0) {
    int made[2];
    if (pipe(made) != 0) return -1;
    for (int fd : made) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    fds[0] = made[0];
    fds[1] = made[1];
  }
  return fds[0];
}

void WakePipe::Wake() const {
  if (fds[1] < 0) return;
  const int saved = errno;
  char b = 1;
  (void)!write(fds[1], &b, 1);
  errno = saved;
}

void WakePipe::Drain() const {
  if (fds[0] < 0) return;
  char buf[64];
  // The read end does not block, so read fails on an emptied pipe and ends the loop.
  while (read(fds[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace kv::platform
