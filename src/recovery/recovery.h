// The work file as a recovery file: what a session that ended without a
// save leaves behind, how the next run finds it, and the stamp that tells
// whether the conference file changed under a session.
#ifndef KV_RECOVERY_RECOVERY_H_
#define KV_RECOVERY_RECOVERY_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The conference file of this run, set by the main flow before the work
// copy; empty outside a run (a session alone then deletes its work file as
// it ends, having nothing to compare it with).
void SetRunConferenceFile(std::string conference_file);
const std::string& RunConferenceFile();

// The host path of a name as the file primitives resolve it (the name
// itself when it cannot be resolved): what the operator's lines show.
std::string HostPathOf(std::string_view name);

// How the work file stands to the conference file.
enum class WorkFileState {
  kMissing,     // no work file
  kEqual,       // byte for byte the conference file
  kBroken,      // not a conference file: header other than 548, or a byte
                // prefix of the conference file (a killed work copy)
  kDiffers,     // a conference file with content of its own
  kUnreadable,  // a read failed: treated as work to keep
};
struct WorkFileSummary {
  WorkFileState state = WorkFileState::kMissing;
  int32_t count = 0;      // conferences in the work file
  int32_t differing = 0;  // of them, how many differ (or are missing there)
  std::time_t modified = 0;
  int error = 0;  // kUnreadable: the errno of the failed open or read
  // kUnreadable because it is no plain file (a pipe, a device): nothing is
  // read from it.
  bool not_plain = false;
  // kUnreadable because the conference file could not be read (the work
  // file itself may be whole).
  bool conference_failed = false;
  bool operator==(const WorkFileSummary&) const = default;
};
WorkFileSummary SummariseWorkFile(std::string_view work_file, std::string_view conference_file);
// Why a kUnreadable work file cannot be read, for the operator.
std::string UnreadableReason(const WorkFileSummary& summary);
// Opens a host path for reading or writing (flags as for open; with
// O_NOFOLLOW a link in its place is refused) only when it is a plain file,
// never waiting on a pipe or a device; -1 with errno otherwise (*not_plain
// set when it is some other kind of file).
int OpenPlainFile(const std::string& path, int flags, bool* not_plain = nullptr);

// The run's hold on its work file: the sharing lock a session holds on it,
// taken before the recovery window and kept until the run ends (the
// session's own opens of the work file share it). No run deletes, renames
// or writes a work file, or its stamp, that it does not hold.
enum class Hold {
  kHeld,         // held by this run
  kMissing,      // no work file
  kHeldByOther,  // another run holds it (its open would give 86)
  kCannotOpen,   // it cannot be opened, and no other process holds a lock on it
};
struct HoldResult {
  Hold hold = Hold::kMissing;
  int error = 0;  // kCannotOpen: the error number of the failed open
};
HoldResult HoldWorkFile(std::string_view work_file);
// A new work copy, put in place open under its lock, becomes the hold.
void AdoptWorkFileHold(int handle);
// True when this run holds the file work_file now names.
bool HoldsWorkFile(std::string_view work_file);
// Closes every hold (a new run in the same process starts without one).
void ReleaseWorkFileHolds();
// The host's list of locks (/proc/locks) for a file that cannot be opened:
// true when it shows a lock on that device and inode, or cannot be read
// (nothing is renamed on a doubt).
bool LockListedFor(uint64_t device, uint64_t inode);

// A session ends without the operator's N to the save question: the work
// file is deleted when it equals the conference file (or is no conference
// file at all), else kept and named by one farewell line. The stamp goes
// with a deleted work file.
void KeepOrDeleteWorkFile(std::string_view work_file);
// "KEDRAVON: <conference> was not changed; your changes are in <work>".
std::string KeptWorkLine(std::string_view conference_file, std::string_view work_file);
// The work file and its stamp removed (the operator discarded the changes).
void DeleteWorkFile(std::string_view work_file);

// The conference file's identity and content stamp.
struct FileStamp {
  bool present = false;
  uint64_t device = 0, inode = 0;
  int64_t size = 0, seconds = 0, nanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(std::string_view name);
// The stamp is kept in a small hidden file beside the work file, so that a
// resumed session compares against the session that made the work file.
std::string StampFilePath(std::string_view work_file);
// Writes the stamp; a failure is told by a farewell line (the session's
// own save still has it in memory) and gives false.
bool WriteStamp(std::string_view work_file, const FileStamp& stamp);
// The stamp; not present when it is missing or cannot be read, with the
// errno in *error (ENOENT missing, EINVAL a file that holds no stamp).
FileStamp ReadStamp(std::string_view work_file, int* error = nullptr);
// Removes the stamp; a failure other than its absence is told by a line.
void RemoveStamp(std::string_view work_file);
// The stamp this session's save compares against, and what proves the
// session's origin: a resumed session without a stamp has no proof.
void SetSessionStamp(const FileStamp& stamp);
void SetSessionOriginUnproven();
const FileStamp& SessionStamp();
// True when the save must ask before it replaces conference_file: it is
// not the file the session's stamp proves it started from, or nothing
// proves that.
bool ConferenceFileChangedUnderSession(std::string_view conference_file);

// Kept copies of a discarded work file: its path with the last two
// characters replaced by 01 ... 99. The first free one (empty when all 99
// are taken).
std::string KeptCopyName(std::string_view work_file, int n);
std::string FirstFreeKeptCopy(std::string_view work_file);
// Renames the work file to kept (its stamp goes), never over a file of
// that name; false, with errno, when the host refused. The caller holds the work file, or the
// host's list of locks shows none on it.
bool MoveWorkFile(std::string_view work_file, std::string_view kept);

// Hidden copies (".NAME.kvPID-N", made by a replace, the work copy or the
// text form) beside the conference file, the work file and the text form
// (when named), whose process no longer runs, are removed; the host paths
// of those removed.
std::vector<std::string> RemoveStaleHiddenCopies(std::string_view conference_file,
                                                 std::string_view work_file,
                                                 std::string_view text_form = {});
// "removed PATH, a copy left by a run that ended": what is said of each.
std::string RemovedCopyLine(std::string_view path);

}  // namespace kv

#endif  // KV_RECOVERY_RECOVERY_H_
