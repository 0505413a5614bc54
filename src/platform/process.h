// Ending the process. The program's fatal paths end the run at once; tests
// install a handler that throws ProgramExit instead, so that a whole run can
// be driven inside one test and its files and screen inspected afterwards.
#ifndef KV_PLATFORM_PROCESS_H_
#define KV_PLATFORM_PROCESS_H_

#include <functional>

namespace kv::platform {

struct ProgramExit {
  int status = 0;
};

// Runs the registered clean-ups (terminal restore), then calls the exit
// handler if one is set (tests: it throws ProgramExit), else std::exit.
[[noreturn]] void ExitProcess(int status);

// Handler called by ExitProcess; it must not return (throw or exit).
void SetExitHandler(std::function<void(int)> handler);

// Clean-up run by ExitProcess and at normal exit, at most once per
// registration (the terminal console restores the terminal here).
void AddExitCleanup(void (*cleanup)());
void RemoveExitCleanup(void (*cleanup)());

// Tests: ExitProcess throws ProgramExit while an object of this type lives.
class ScopedThrowOnExit {
 public:
  ScopedThrowOnExit();
  ~ScopedThrowOnExit();
};

}  // namespace kv::platform

#endif  // KV_PLATFORM_PROCESS_H_
