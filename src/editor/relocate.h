// Relocation of conference files: the file a path field names copied from
// the old path to the new one, with missing directories made level by
// level, and the old file deleted after a good copy when asked.
#ifndef KV_EDITOR_RELOCATE_H_
#define KV_EDITOR_RELOCATE_H_

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "conference/work_file.h"

namespace kv {

// "Do you want OLD files deleted after copy?": true for Y.
bool AskDeleteOld();

// One update's relocations. The files it has written are remembered, so
// that a second conference aimed at a file this pass already made does not
// overwrite it (nor lose its own old file).
class RelocationPass {
 public:
  RelocationPass(WorkFile& work, bool delete_old) : work_(work), delete_old_(delete_old) {}

  // Copies source to target (nothing when the source is no file, the target
  // no valid name, or both name the same file); see the failure table in
  // the .cpp. A refused delete abandons the session.
  void RelocateFile(std::string_view source, std::string_view target);

  bool delete_old() const { return delete_old_; }

 private:
  using FileId = std::pair<uint64_t, uint64_t>;  // device and inode
  WorkFile& work_;
  bool delete_old_;
  std::set<FileId> written_;
};

// Makes sure the target's directories exist. False (skip the copy) when the
// target's drive does not exist; that is reported with 77.
bool PrepareTarget(std::string_view target);

}  // namespace kv

#endif  // KV_EDITOR_RELOCATE_H_
