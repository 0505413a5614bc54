// Ending the process. The program's fatal paths end the run at once; tests
// install a handler that throws ProgramExit instead, so that a whole run can
// be driven inside one test and its files and screen inspected afterwards.
#ifndef KV_PLATFORM_PROCESS_H_
#define KV_PLATFORM_PROCESS_H_

#include <functional>
#include <string>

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

// The new file a replace is writing beside its target, which a fatal
// signal removes (one at a time; an empty path forgets it). The name is
// kept in a fixed buffer, so that a signal handler can reach it.
void SetFileRemovedOnSignal(const std::string& path);
// The work file a command holds as the editor's lock while it replaces the
// conference file, which a fatal signal removes too (so that none is left
// that would pass for a session's unsaved changes); an empty path forgets
// it.
void SetWorkFileRemovedOnSignal(const std::string& path);
// Async-signal-safe: removes those files, if any.
void RemoveFileOnSignal();
// For runs that end at the first of SIGHUP, SIGTERM, SIGINT and SIGQUIT
// (the commands): the signal removes that file and then ends the process
// by its default action.
void RemoveFileOnEndSignals();

// Gives each standard handle the shell left closed (`<&-`) a stand-in, so
// that no file the run opens gets its number and /dev/stdin or /dev/stdout
// never names one of the run's own files: standard input becomes a pipe
// nothing writes to (read: at its end at once), standard output and error
// a handle on the root directory (written: refused, as a closed one is).
// Called first thing in main.
void TakeClosedStandardHandles();

// Tests: ExitProcess throws ProgramExit while an object of this type lives.
class ScopedThrowOnExit {
 public:
  ScopedThrowOnExit();
  ~ScopedThrowOnExit();
};

}  // namespace kv::platform

#endif  // KV_PLATFORM_PROCESS_H_
