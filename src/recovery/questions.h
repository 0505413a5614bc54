// The operator's questions of recovery.
#ifndef KV_RECOVERY_QUESTIONS_H_
#define KV_RECOVERY_QUESTIONS_H_

#include <string_view>

#include "recovery/recovery.h"

namespace kv {

// A work file with changes of its own was found at start: "(R)esume,
// (D)iscard or (ESC) End", naming it, its date and time, its conferences and
// how many of them differ from the conference file, and saying so when its
// stamp is missing (stamp_error ENOENT) or cannot be read (another errno).
// One that cannot be read (summary state kUnreadable) is named with the
// reason, and only "(D)iscard or (ESC) End" is offered.
enum class RecoveryChoice { kResume, kDiscard, kEnd };
RecoveryChoice AskRecovery(std::string_view work_file, const WorkFileSummary& summary,
                           int stamp_error = 0);

// The file system refuses locks: true when the operator goes on (Y). A Y
// holds for the rest of the run (asked once); ForgetGoOnWithoutLocks makes
// a new run ask again.
bool AskGoOnWithoutLocks(std::string_view conference_file);
// A lock refusal noted by the file primitives since the last look
// (TakeLockRefusal) is told with the question above: true when the run
// goes on (nothing refused, a Y before, or Y).
bool GoOnDespiteLockRefusal(std::string_view conference_file);
// A new run asks again (a refusal noted before it is forgotten).
void ForgetGoOnWithoutLocks();

// The conference file changed under the session: true for (R)eplace, false
// for (K)eep.
bool AskReplaceChanged(std::string_view conference_file);

}  // namespace kv

#endif  // KV_RECOVERY_QUESTIONS_H_
