// The history of the conference file: each replace of it by a save, an
// import or a restore keeps the version it replaces beside it, as
// CNAMES.B01, CNAMES.B02, ... (the conference file's path with its last
// three characters replaced by "B" and two digits), and the newest of them
// are kept.
#ifndef KV_HISTORY_HISTORY_H_
#define KV_HISTORY_HISTORY_H_

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/files.h"

namespace kv::history {

// How many versions are kept: 0 to 99, 10 unless --backups or
// KEDRAVON_BACKUPS says otherwise. 0 keeps no new version and deletes none.
inline constexpr int kDefaultBackups = 10;
inline constexpr int kMaxBackups = 99;
void SetBackups(int n);
int Backups();
// A count as --backups and KEDRAVON_BACKUPS give it: 0 to 99 in decimal.
bool ParseBackups(std::string_view text, int& n);
// "kedravon: --backups takes a number from 0 to 99, not 'x'" (source names
// the option or the variable).
std::string BadBackupsLine(std::string_view source, std::string_view value);
// Takes KEDRAVON_BACKUPS when it is set; false with its line in *line when
// the value is bad.
bool LoadBackupsFromEnv(std::string* line);

// A version's name: conference_file with its last three characters
// replaced by "B" and number in two digits; empty when the file's own name
// (after its directory) has fewer than three characters.
std::string VersionName(std::string_view conference_file, int number);
// True for a name ending in ".B" and two digits (any case): a version.
bool IsVersionName(std::string_view name);
// The line that refuses a version as the conference file of a run.
std::string RefuseVersionLine(std::string_view name);

struct Version {
  int number = 0;
  std::string name;       // formed from the conference file's name as given
  std::string host_path;  // the file itself
  timespec made{};        // when the version was made (its status change)
  timespec modified{};    // when its content was written
};
// The versions kept beside the conference file, oldest first by when each
// was made (the number decides between equal times). The numbers whose
// names are held by what is no version (a directory, a link to nothing)
// go to *held.
std::vector<Version> ListVersions(std::string_view conference_file,
                                  std::vector<int>* held = nullptr);
// The versions beside file and beside link (a symbolic link to file, where
// a session started through the link keeps them), one list oldest first.
std::vector<Version> ListVersionsOfBoth(std::string_view file, std::string_view link);
// The number a new version takes: the next after the highest in use,
// going round past 99 to the lowest free; 0 when all 99 are taken (by
// versions or by the names held).
int NextVersionNumber(const std::vector<Version>& versions, const std::vector<int>& held = {});
// Versions that are other names of the conference file itself (a run
// killed between its link and its rename leaves one).
int VersionLinksOf(std::string_view conference_file);

// The stage text of a failure to keep the previous version.
inline constexpr std::string_view kKeepingStage = " Keeping the previous version";

// Keeps the previous version across one replace of the conference file by
// source. A file system with hard links keeps it as a second name of the
// old file, made just before the new file is renamed over it; one without
// keeps a copy, made before the replace. Nothing is kept when the count is
// 0, the conference file is missing, or source is byte for byte the
// conference file.
class VersionKeeper {
 public:
  VersionKeeper(std::string_view conference_file, std::string_view source);

  // FileReplace(source, conference file) keeping the version. On failure
  // the error state is set; failed_keeping() tells a failure to keep the
  // version from one of the replace itself.
  void Replace(std::string& buffer, int& stage, ReplaceNotes* notes);
  bool failed_keeping() const { return failed_keeping_; }
  // The replace was given up: a version made for it goes (unless the new
  // file is already in place).
  void Abandon(const ReplaceNotes& notes);
  // After the good replace: the versions older than the newest Backups()
  // are deleted. Lines for the operator about it (none when all went well).
  std::vector<std::string> Prune();

  // The version kept (its name as formed from the conference file's),
  // empty when none; a line saying why none could be kept, or empty.
  const std::string& kept() const { return kept_ ? name_ : kNone; }
  const std::string& note() const { return note_; }

 private:
  enum class Way { kNone, kLink, kCopy };
  // With all 99 names taken, the oldest version goes as the new one comes.
  bool MakeRoom();
  std::string conference_, source_;
  std::string name_, host_;  // the version's name and its host path
  Way way_ = Way::kNone;
  bool linked_ = false, copied_ = false, failed_keeping_ = false;
  // Every name is held and no version can give way: none can be kept.
  bool no_name_ = false;
  std::string reuse_;  // that oldest version's file, until it is gone
  // Set once the version is kept; nothing is allocated from the replace on,
  // so that memory running out cannot hide a replace that happened.
  bool kept_ = false;
  std::string note_;
  static inline const std::string kNone;
};

// "; the previous version is kept as CNAMES.B03", or empty when none.
std::string KeptClause(const std::string& kept);

}  // namespace kv::history

#endif  // KV_HISTORY_HISTORY_H_
