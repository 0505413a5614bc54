// Another run's session in a child process: it holds a file open for
// writing through FileOpen (as the editor holds its work file) until the
// object ends it.
#ifndef KV_TESTS_SUPPORT_OTHER_SESSION_H_
#define KV_TESTS_SUPPORT_OTHER_SESSION_H_

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "toolkit/files.h"

namespace kv::test {

class OtherSession {
 public:
  // Returns once the child has tried the open; holding() tells whether it
  // holds the file.
  explicit OtherSession(const std::string& name) {
    if (pipe(ready_) != 0 || pipe(done_) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      const int handle = FileOpen(name);
      char c = handle >= 0 ? 'y' : 'n';
      (void)!write(ready_[1], &c, 1);
      (void)!read(done_[0], &c, 1);
      _exit(0);
    }
    char c = 0;
    holding_ = child_ > 0 && read(ready_[0], &c, 1) == 1 && c == 'y';
  }
  ~OtherSession() { End(); }
  OtherSession(const OtherSession&) = delete;
  OtherSession& operator=(const OtherSession&) = delete;

  bool holding() const { return holding_; }
  // The session ends (its open closed with the process).
  void End() {
    if (child_ > 0) {
      (void)!write(done_[1], "x", 1);
      int status = 0;
      waitpid(child_, &status, 0);
      child_ = -1;
    }
    for (int* p : {ready_, done_}) {
      for (int k = 0; k < 2; ++k) {
        if (p[k] >= 0) close(p[k]);
        p[k] = -1;
      }
    }
    holding_ = false;
  }

 private:
  int ready_[2] = {-1, -1};
  int done_[2] = {-1, -1};
  pid_t child_ = -1;
  bool holding_ = false;
};

}  // namespace kv::test

#endif  // KV_TESTS_SUPPORT_OTHER_SESSION_H_
