// Shared pieces of the file primitives' units: the error convention's
// setters, name resolution with its error, the handle table and the
// sharing locks. Not for use outside the file primitives.
#ifndef KV_TOOLKIT_FILES_INTERNAL_H_
#define KV_TOOLKIT_FILES_INTERNAL_H_

#include <optional>
#include <string>
#include <string_view>

namespace kv::files_internal {

// What a failed host call was doing; device faults differ for reads and
// writes (read fault 57, write fault 25).
enum class Io { kOther, kRead, kWrite };

// Sets the error number from a condition code.
void FailCondition(int condition);
// Sets the error number for a failed host call. ENOENT becomes "path not
// found" when the parent directory of path is missing.
void FailErrno(int err, Io io, const std::string& path);
// As FailErrno, with access denied refined as after a failed create:
// the name missing gives "directory full", a read-only name "read-only
// conflict".
void FailCreate(int err, const std::string& path);
// Read-only as the attribute means it: no write permission for anyone.
bool ReadOnlyMode(unsigned mode);

// Resolves a name; on failure sets the error number and gives nullopt.
std::optional<std::string> Resolve(std::string_view name);

// Sharing locks standing for the compatibility sharing mode. Locks belong
// to one open of a file; a file this process already has open is not in
// conflict with itself. Lock() gives false on a conflict with another
// process (the caller sets condition 31). Unlock() before closing fd.
enum class Share { kRead, kWrite };
bool Lock(int fd, Share share);
void Unlock(int fd);
// True when another process holds a lock that a writer would conflict with.
bool LockedByOther(const std::string& path);

// Opens (creating when missing) a file for writing and empties it, as a
// create does: refuses a read-only file (32) and a file another process
// has open (31). The fd is locked for writing; -1 on failure with the error
// number set.
int CreateForWriting(const std::string& path);
// Opens an existing name as HostOpen does, never waiting on the way: a
// FIFO that no program has open for writing is opened at once (O_NONBLOCK
// for the open only; the descriptor then blocks as any other). -1 with
// errno on failure.
int OpenNoWait(const std::string& path, int flags);
// Unlocks and closes; the close's own failure is returned as errno or 0.
int CloseFd(int fd);
// A handle for an open fd of the primitives' own; ReleaseHandle frees the
// handle and gives its fd back (-1 for a handle without one).
int AdoptHandle(int fd);
int ReleaseHandle(int handle);

}  // namespace kv::files_internal

#endif  // KV_TOOLKIT_FILES_INTERNAL_H_
