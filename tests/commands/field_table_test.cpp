/*
 * Checks that field keys derive from form labels and that the field table accounts for the whole
 * 548-byte record.
 */
#include "commands/field_table.h"

#include <gtest/gtest.h>

#include <set>

namespace kv::commands {
namespace {

// Letters become lower case, each run of other characters becomes one underscore, and none is kept
// at either end.
TEST(FieldTableTest, KeysFollowTheLabels) {
  struct Case {
    const char* label;
    const char* key;
  } cases[] = {
      {"Conference Name", "conference_name"},
      {"Req. Security to Join", "req_security_to_join"},
      {"Add Time on Join (min)", "add_time_on_join_min"},
      {"Auto-Rejoin", "auto_rejoin"},
      {"  --Odd__label..", "odd_label"},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyOfLabel(c.label), c.key) << c.label;
}

TEST(FieldTableTest, EveryRecordByteBelongsToOneField) {
  std::set<std::string> keys;
  // Counts the fields claiming each byte: 0 would show a gap, 2 an overlap.
  int covered[548] = {};
  ASSERT_EQ(Fields().size(), 30u);
  for (const FieldInfo& f : Fields()) {
    EXPECT_TRUE(keys.insert(f.key).second) << f.key;
    // The lookup must return the table's own element, not a copy.
    EXPECT_EQ(FieldByKey(f.key), &f);
    ASSERT_NE(f.slot.kind, RecordFieldKind::kNone) << f.key;
    for (int i = 0; i < f.slot.width; ++i) ++covered[f.slot.offset + i];
  }
  for (int i = 0; i < 548; ++i) EXPECT_EQ(covered[i], 1) << "byte " << i;
  EXPECT_EQ(FieldByKey("number"), nullptr);
  EXPECT_EQ(FieldByKey("public_upload_path")->role, PathRole::kDirectory);
  EXPECT_EQ(FieldByKey("message_base_file")->role, PathRole::kFile);
}

}  // namespace
}  // namespace kv::commands
