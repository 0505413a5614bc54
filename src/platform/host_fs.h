// The host side of the file primitives: the drive map, name resolution,
// the host calls the toolkit makes and a fault-injection seam for tests.
#ifndef KV_PLATFORM_HOST_FS_H_
#define KV_PLATFORM_HOST_FS_H_

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kv::platform {

// Drive map: letter (A..Z, any case) to a host directory. A drive is valid
// while its directory exists.
void MapDrive(char letter, std::string host_dir);
void ClearDriveMap();
// Adds the entries of a "C=/srv/bbs/c;D=/mnt/d" text; false when malformed
// (then nothing is added).
bool ParseDriveMap(std::string_view text);
// Reads KEDRAVON_DRIVES from the environment (if set); false when malformed.
bool LoadDriveMapFromEnv();
// The mapped host directory of a drive, if any.
std::optional<std::string> MappedDrive(char letter);
// Text of the map for --help: "C=/srv/bbs/c" lines.
std::string DriveMapText();
// The mapped drive whose root holds the current directory (the longest
// root if maps nest), or 0 when none does.
char CurrentDrive();

// Resolves a DOS-style or host name to a host path. '\' separates like '/'.
// "C:..." goes through the drive map; a name starting with '\' is relative
// to the current drive's root (the host root when there is none); one
// starting with '/' is a host path; any other is relative to the current
// directory. Each component that does not exist with its exact case is
// matched case-insensitively; one that matches nothing is kept as given.
// Fails (nullopt) with the condition code in *condition for an empty name
// or one too long for the host (19), an unmapped drive (15) or a DOS name
// whose ".." would leave its drive's root (3).
std::optional<std::string> ResolveName(std::string_view name, int* condition);

// Fault injection. The nth (1-based, counted from this call) host call of
// the kind fails with the given errno; with persistent set, every call of
// that kind from the nth on fails until ClearFaults. 0 disarms the kind.
// kFsync counts the flush of a file and of a directory alike; kLock every
// lock call (set, test and release); kClose the close of a file the
// primitives opened; kTimes the setting of a file's times.
enum class FaultOp {
  kWrite,
  kRead,
  kOpen,
  kCreate,
  kRename,
  kFsync,
  kChmod,
  kChown,
  kLock,
  kDelete,
  kClose,
  kTimes,
  kLink
};
inline constexpr size_t kFaultOps = 13;
void InjectFault(FaultOp op, int nth, int error_number, bool persistent = false);
void ClearFaults();
// Host calls of the kind made since ClearFaults (a whole run's file steps).
int64_t HostCalls(FaultOp op);
// Free-space override for DiskFree (negative disarms).
void SetDiskFreeOverride(int64_t bytes);
std::optional<int64_t> DiskFreeOverride();

// Host calls of the toolkit, each honouring the seam above. They behave as
// the POSIX calls: -1 with errno set on failure. HostOpen counts as kCreate
// when flags hold O_CREAT, else as kOpen. HostRead and HostWrite move all
// n bytes unless end of file or an error stops them (partial counts are
// returned as such).
int HostOpen(const std::string& path, int flags, mode_t mode = 0666);
ssize_t HostRead(int fd, void* buffer, size_t n);
ssize_t HostWrite(int fd, const void* buffer, size_t n);
// The same at a position, leaving the file offset alone (pread/pwrite);
// they count as kRead and kWrite.
ssize_t HostReadAt(int fd, void* buffer, size_t n, off_t position);
ssize_t HostWriteAt(int fd, const void* buffer, size_t n, off_t position);
int HostRename(const std::string& from, const std::string& to);
// HostRename that never replaces an existing to (EEXIST); counts as kRename.
int HostRenameNoReplace(const std::string& from, const std::string& to);
int HostFsync(int fd);
int HostFchmod(int fd, mode_t mode);
int HostUnlink(const std::string& path);
int HostLink(const std::string& existing, const std::string& name);
int HostFchown(int fd, uid_t owner, gid_t group);
// fcntl(fd, command, lock) for the record-lock commands.
int HostLock(int fd, int command, struct flock* lock);
// close(fd): the descriptor is gone even when the close reports a failure
// (a write-back error of a written file).
int HostClose(int fd);
// futimens(fd, times).
int HostSetTimes(int fd, const struct timespec times[2]);

}  // namespace kv::platform

#endif  // KV_PLATFORM_HOST_FS_H_
