// The host side of the file primitives: the drive map, name resolution and
// a fault-injection seam for tests.
#ifndef KV_PLATFORM_HOST_FS_H_
#define KV_PLATFORM_HOST_FS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::platform {

// Drive map: letter (A..Z, any case) to an existing host directory.
void MapDrive(char letter, std::string host_dir);
void ClearDriveMap();
// Adds the entries of a "C=/srv/bbs/c;D=/mnt/d" text; false when malformed.
bool ParseDriveMap(std::string_view text);
// Reads KEDRAVON_DRIVES from the environment (if set).
void LoadDriveMapFromEnv();
// The mapped host directory of a drive, if any.
std::optional<std::string> MappedDrive(char letter);
// Text of the map for --help: "C=/srv/bbs/c" lines.
std::string DriveMapText();

// Resolves a DOS-style or host name to a host path. Fails (nullopt) with
// the condition code in *condition for an empty name (19), an unmapped drive
// (15) or a name that would leave its drive's root (3).
std::optional<std::string> ResolveName(std::string_view name, int* condition);

// Fault injection: the nth (1-based, counted from the call) host write or
// read fails with the given errno; 0 disarms. Free-space override for
// DiskFree (negative disarms).
enum class FaultOp { kWrite, kRead, kOpen, kCreate, kRename, kFsync };
void InjectFault(FaultOp op, int nth, int error_number);
void ClearFaults();
void SetDiskFreeOverride(int64_t bytes);

}  // namespace kv::platform

#endif  // KV_PLATFORM_HOST_FS_H_
