/*
 * Turns a fixed list of form labels into the table in which the commands look up a field. The
 * first call of Fields or FieldByKey builds it in form order, with each key derived from the row's
 * label and each record slot from its form field number. FieldByKey builds an index over that
 * table on its own first call. The table is not changed afterwards, so the pointers and views into
 * it stay valid until static objects are destroyed.
 */
#include "commands/field_table.h"

#include <unordered_map>
#include <vector>

namespace kv::commands {

namespace {

struct Row {
  int form_field;
  std::string_view label;
  PathRole role;
};

using R = PathRole;

// The labels of the shipped form, fields 2..31.
constexpr Row kRows[] = {
    {2, "Conference Name", R::kNone},
    {3, "Public Conference", R::kNone},
    {4, "Req. Security to Join", R::kNone},
    {5, "Auto-Rejoin", R::kNone},
    {6, "Allow View Members", R::kNone},
    {7, "Message Index Blocks", R::kNone},
    {8, "All Uploads Private", R::kNone},
    {9, "All Messages Private", R::kNone},
    {10, "Echo Mail", R::kNone},
    {11, "Add Security on Join", R::kNone},
    {12, "Add Time on Join (min)", R::kNone},
    {13, "Message Base File", R::kFile},
    {14, "User Menu File", R::kFile},
    {15, "Sysop Menu File", R::kFile},
    {16, "News File", R::kFile},
    {17, "Public Upload Sort", R::kNone},
    {18, "Public Upload DIR File", R::kFile},
    {19, "Public Upload Path", R::kDirectory},
    {20, "Private Upload Sort", R::kNone},
    {21, "Private Upload DIR File", R::kFile},
    {22, "Private Upload Path", R::kDirectory},
    {23, "Doors Menu File", R::kFile},
    {24, "Doors List File", R::kFile},
    {25, "Bulletin Menu File", R::kFile},
    {26, "Bulletin List File", R::kFile},
    {27, "Script Menu File", R::kFile},
    {28, "Script List File", R::kFile},
    {29, "DIR Menu File", R::kFile},
    {30, "DIR List File", R::kFile},
    {31, "Download Paths List", R::kFile},
};

const std::vector<FieldInfo>& Table() {
  static const std::vector<FieldInfo> table = [] {
    std::vector<FieldInfo> t;
    for (const Row& r : kRows) {
      t.push_back(
          FieldInfo{KeyOfLabel(r.label), r.label, r.form_field, FieldOfForm(r.form_field), r.role});
    }
    return t;
  }();
  return table;
}

}  // namespace

// A separator only sets gap; the "_" is written when the next letter or digit arrives. In "Add
// Time on Join (min)" the blank and "(" before min give one "_" and the closing ")" gives none:
// add_time_on_join_min.
std::string KeyOfLabel(std::string_view label) {
  std::string key;
  bool gap = false;
  for (char c : label) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!word) {
      gap = !key.empty();
      continue;
    }
    if (gap) key += '_';
    gap = false;
    key += c;
  }
  return key;
}

std::span<const FieldInfo> Fields() {
  return Table();
}

const FieldInfo* FieldByKey(std::string_view key) {
  static const std::unordered_map<std::string_view, const FieldInfo*> by_key = [] {
    std::unordered_map<std::string_view, const FieldInfo*> m;
    // The index keys are views into the table's own strings. If two labels gave the same key,
    // emplace would keep the earlier field.
    for (const FieldInfo& f : Table()) m.emplace(f.key, &f);
    return m;
  }();
  auto it = by_key.find(key);
  return it == by_key.end() ? nullptr : it->second;
}

}  // namespace kv::commands
