// File and DOS primitives: the program's only road to files, directories
// and disks. Every operation marked "clears" sets the error number to 0 on
// entry, returns a neutral value on failure (handle -1, size -1, 0, empty
// text) and leaves an error number behind; the caller tests ErrorFlag()
// right after the call. Nothing here throws.
//
// Names are DOS-style or host paths: '\' separates like '/', a leading
// drive letter goes through the drive map (platform/host_fs.h), and each
// component that does not exist with its exact case is matched
// case-insensitively.
#ifndef KV_TOOLKIT_FILES_H_
#define KV_TOOLKIT_FILES_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kv {

// Error state, one for the whole program.
bool ErrorFlag();  // true if the error number is not 0
int ErrorNumber();
void SetErrorNumber(int n);

// Translation of a condition code (0..33, higher counts as 33) into the
// program's error number.
int ConditionToError(int condition);
// The error number a failed read with host errno err leaves behind, the
// error state left as it is.
int ReadErrorNumber(int err);

// Handles: 0..4 are the standard devices and are never closed; files get
// numbers from 5 up. -1 means not open.
//
// FileOpen opens for reading and writing and locks the file against other
// processes (the compatibility sharing mode): while it is open, another
// KEDRAVON's FileOpen, FileCreate, FileCopy or FileReplace of it fails with
// 86 ("Sharing Conflict"). A second open by the same process does not
// conflict, and the lock lasts while either open lives. A file the host
// lets us only read is opened for reading (a shared lock); writes to it
// give 75.
int FileOpen(std::string_view name);          // clears; -1 on failure
void FileClose(int handle);                   // clears
void FileSeek(int handle, int32_t position);  // clears; absolute, from 0
// Reads buffer.size() bytes into buffer (clears). Fewer bytes: error 62,
// the bytes that arrived are in the buffer.
void FileReadString(int handle, std::string& buffer);
// Reads block.size() bytes (clears); FileReadVar is the same operation
// for a record.
void FileReadMemory(int handle, std::span<uint8_t> block);
void FileReadVar(int handle, std::span<uint8_t> block);
// Reads one CR LF line; buffer.size() is the longest line (clears).
std::string FileReadLine(int handle, std::string& buffer);
void FileWriteString(int handle, std::string_view text);        // clears
void FileWriteVar(int handle, std::span<const uint8_t> block);  // clears
// A seek to position and FileReadVar / FileWriteVar in one host call, with
// the same errors; the file position is left where it was.
void FileReadAt(int handle, int32_t position, std::span<uint8_t> block);
void FileWriteAt(int handle, int32_t position, std::span<const uint8_t> block);
// Creates or empties the file and closes it (clears); a read-only file
// gives 87 and is left alone.
void FileCreate(std::string_view name);
void FileDelete(std::string_view name);  // clears
// The buffer the whole-file copies of a run (the work copy at start, the
// save copy) go through: pieces large enough to keep the host calls few,
// small beside the memory the conference list may take.
inline constexpr size_t kFileCopyBufferSize = size_t(64) << 10;
// A buffer for those copies: kFileCopyBufferSize bytes when memory holds
// them, else the largest of its halves that fits (down to 1 KiB); empty
// when not even that fits. Never throws.
std::string FileCopyBuffer();
// Copies source to target through buffer (longer than 64 bytes), keeping
// the source's modification time. stage ends 0 (buffer too small), 1
// (source failed) or 2 (target failed, disk full with the partial target
// removed, or success). A target that is the source itself (also through
// case or the drive map) is refused with 58 at stage 2, before it is
// opened. Empties the keyboard type-ahead. Clears.
void FileCopy(std::string_view source, std::string_view target, std::string& buffer, int& stage);
void MakeDir(std::string_view path);                // clears
bool FileExists(std::string_view name_or_pattern);  // clears; * and ? in last part
int32_t FileSizeOf(std::string_view name);          // clears; -1 on failure; capped at 2^31-1
int DirCount(std::string_view pattern);             // clears
int32_t DiskFree(std::string_view drive);           // clears; "" = current directory; capped
bool DriveValid(std::string_view drive);            // clears
int DosVersion();                                   // clears; 500
std::string ProgramPath();                          // full path of the executable
bool ValidFileName(std::string_view name);          // syntax only; no error change

// Host additions beyond the DOS set.
// Opens for reading only, sharing the file with every other reader (two
// runs read the same companion files at once); conflicts only with a file
// another run holds open for writing. Clears; -1 on failure.
int FileOpenForReading(std::string_view name);
// What FileOpenInput found beside its handle.
struct InputNotes {
  int32_t size = 0;             // the bytes there are to read
  bool stream = false;          // a pipe, FIFO or device, read to its end into a scratch file
  bool no_writer = false;       // a FIFO no program had open for writing (62, nothing read)
  bool too_long = false;        // a stream past 2^31-1 bytes (62)
  bool scratch_failed = false;  // the scratch file could not be made or written
};
// Opens name for reading as FileOpenForReading does, never waiting for a
// FIFO's writer. A file gives its handle and size. A stream (a pipe, FIFO
// or device, which has no size and can be read only once) is read to its
// end into a scratch file of the run's own, removed when it is closed (and
// when the run is killed), and that file's handle is given: its bytes can
// be read again, and at any position. Clears; -1 on failure.
int FileOpenInput(std::string_view name, InputNotes& notes);
// A file of the run's own for bytes wanted again: made in $TMPDIR (an
// absolute path) or else /tmp, without a name where the file system
// allows, else removed right after it is made, so that nothing is left of
// it once it is closed or the run is killed. FileOpenInput keeps a stream
// in one. Gives a host descriptor (not a handle: the caller reads, writes
// and closes it with host calls of its own), or -1 with errno; no error
// change.
int OpenScratchFile();
// Replaces target by a copy of source without ever leaving target partial or
// missing: copies into a new file beside target, flushes it to disk, gives it
// target's permissions, then renames it over target. On failure target is
// as it was and the new file is removed. Stages and errors as FileCopy. A
// hang-up (platform/hang_up.h) pending once the copy is written fails it
// before the rename (127), so an ending session leaves target as it was.
void FileReplace(std::string_view source, std::string_view target, std::string& buffer, int& stage);
// The host file a replace of the host path writes: where path is a
// symbolic link, the file it leads to (also one not made yet), else path.
std::string ReplacedFileOf(const std::string& path);
// True when both names resolve to the same existing file (also through case
// or the drive map); no error change.
bool SameFile(std::string_view a, std::string_view b);

// Sharing locks the file system refuses for a cause other than a conflict
// (no lock support there) are not errors, since no other run could then be
// in conflict either; the last such refusal (or a failed open of a lock
// probe) is kept as its errno. TakeLockRefusal gives it (0: none) and
// forgets it; ProbeLocks tries a lock on name as an open would.
int TakeLockRefusal();
// True when another run holds name open (its open would give 86).
bool FileHeldByOther(std::string_view name);
void ProbeLocks(std::string_view name);
// Opens name as FileOpen does and holds it alone: also a file this run may
// only read (locked for sharing) gives 86 while another run has it open.
// Returns only once name still names the file it holds (a file renamed
// into its place meanwhile is opened instead). Clears; -1 on failure.
int FileOpenAlone(std::string_view name);
// True when this process has the file name now names open under its lock.
bool FileHeldHere(std::string_view name);

// What FileReplace noted beside its error state.
struct ReplaceNotes {
  bool owner_lost = false;  // the host refused the old owner: the file is the operator's now
  bool renamed = false;     // the new file is in place (a later step failed)
  int times_error = 0;      // the errno of a refused copy of the source's times (the copy stands)
  // Set by the caller: the new file stays open, under its lock from before
  // the rename on, and its handle is given in handle (-1 when it was not
  // put in place).
  bool keep_open = false;
  int handle = -1;
};
// FileReplace with its notes; a failed mode change or directory flush is an
// error like a failed write (stage 2; after the rename notes->renamed).
void FileReplace(std::string_view source, std::string_view target, std::string& buffer, int& stage,
                 ReplaceNotes* notes);
// FileReplace whose before_rename runs once the new file is complete and
// flushed, just before it is renamed over an existing target; its false
// (with the error state it left) fails the replace with target as it was.
void FileReplace(std::string_view source, std::string_view target, std::string& buffer, int& stage,
                 ReplaceNotes* notes, const std::function<bool()>& before_rename);
// Gives the existing file a second name (a hard link); name must be free
// (58 when it is taken). False with no error where the file system has no
// hard links for the file (the caller copies instead); false with the
// error state on another failure.
bool FileLink(std::string_view existing, std::string_view name);
// FileCopy with its notes (only times_error applies).
void FileCopy(std::string_view source, std::string_view target, std::string& buffer, int& stage,
              ReplaceNotes* notes);

// A file written whole before it takes target's place, as FileReplace puts
// its copy there; target is never left partial or missing.
// FileCreateBeside makes an empty new file under a hidden name beside
// target (beside the file a symbolic link names; target may not exist yet)
// and gives its handle for writing; it is refused as FileReplace's target
// would be (clears; -1 on failure). A signal that ends the process removes
// it. FilePutInPlace flushes it, gives it target's permissions and owner
// (where allowed; a new target: 0666 less the umask), closes it and renames
// it over target, then flushes the directory; the handle is gone either way
// (with notes->keep_open the file in place stays open, as FileReplace's),
// and on a failure before the rename (notes->renamed false) the new file is
// removed and target is as it was (clears). FileDiscard closes and removes
// the new file.
int FileCreateBeside(std::string_view target);
// A name beside the host path target that no other file has, the name of
// the new file FileCreateBeside and FileReplace make: ".BASE.kvPID-N",
// which a later run removes once the run that made it has ended.
std::string HiddenNameBeside(const std::string& target);
void FilePutInPlace(int handle, ReplaceNotes* notes);
void FileDiscard(int handle);

// Opens an existing file, device or FIFO for writing only, without
// emptying it (a regular file is locked as FileOpen locks it). Clears; -1
// on failure.
int FileOpenForWriting(std::string_view name);
// Commits what was written through handle to the device (clears): a file
// is flushed to disk; a standard stream, which stays open, gets the
// checks its close would make.
void FileCommit(int handle);

}  // namespace kv

#endif  // KV_TOOLKIT_FILES_H_
