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
};
WorkFileSummary SummariseWorkFile(std::string_view work_file, std::string_view conference_file);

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
bool WriteStamp(std::string_view work_file, const FileStamp& stamp);
FileStamp ReadStamp(std::string_view work_file);
// The stamp this session's save compares against.
void SetSessionStamp(const FileStamp& stamp);
const FileStamp& SessionStamp();

// Kept copies of a discarded work file: its path with the last two
// characters replaced by 01 ... 99. The first free one (empty when all 99
// are taken).
std::string KeptCopyName(std::string_view work_file, int n);
std::string FirstFreeKeptCopy(std::string_view work_file);
// Renames the work file to kept (its stamp goes); false when the host
// refused.
bool MoveWorkFile(std::string_view work_file, std::string_view kept);

// Hidden copies beside the conference file (".NAME.kvPID-N", made by a
// replace or the work copy) whose process no longer runs are removed; the
// host paths of those removed.
std::vector<std::string> RemoveStaleHiddenCopies(std::string_view conference_file,
                                                 std::string_view work_file);
// "removed PATH, a copy left by a run that ended": what is said of each.
std::string RemovedCopyLine(std::string_view path);

}  // namespace kv

#endif  // KV_RECOVERY_RECOVERY_H_
