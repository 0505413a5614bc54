// The one table of the conference record's fields as the commands name
// them: each field's key (the form's label in lower case, every run of
// other characters one "_"), its label and its record slot.
#ifndef KV_COMMANDS_FIELD_TABLE_H_
#define KV_COMMANDS_FIELD_TABLE_H_

#include <span>
#include <string>
#include <string_view>

#include "conference/record.h"

namespace kv::commands {

// What the check command makes of a field: an upload directory, a file
// whose directory must exist, or a value.
enum class PathRole { kNone, kDirectory, kFile };

struct FieldInfo {
  std::string key;
  std::string_view label;
  int form_field = 0;
  RecordField slot;
  PathRole role = PathRole::kNone;
};

// The conference number's key; it is not a record field.
inline constexpr std::string_view kNumberKey = "number";

// Fields 2..31 of the form, in form order.
std::span<const FieldInfo> Fields();
// The field of a key, or nullptr.
const FieldInfo* FieldByKey(std::string_view key);
// The key rule: lower case, each run of characters other than a..z and
// 0..9 one "_", none at either end.
std::string KeyOfLabel(std::string_view label);

}  // namespace kv::commands

#endif  // KV_COMMANDS_FIELD_TABLE_H_
