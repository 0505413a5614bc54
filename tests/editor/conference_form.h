// The conference form of the editor's tests and benchmark, built in the
// test: 31 fields in the order the editor requires.
#ifndef KV_TESTS_EDITOR_CONFERENCE_FORM_H_
#define KV_TESTS_EDITOR_CONFERENCE_FORM_H_

#include "conference/record.h"
#include "formedit/form_tables.h"

namespace kv::test {

// The conference form: field k on row k + 1 (fields 1..16, column 10) or
// row k - 15 (fields 17..31, column 46), as wide as the record shows it.
inline FieldDefs ConferenceFormDefs() {
  FieldDefs defs(32);
  defs[0].offset = 31;
  for (int k = 1; k <= 31; ++k) {
    FieldDef& d = defs[size_t(k)];
    const RecordField rf = FieldOfForm(k);
    d.row = int16_t(k <= 16 ? k + 1 : k - 15);
    d.left_col = int16_t(k <= 16 ? 10 : 46);
    int width = k == 1 ? 5 : rf.shown;
    switch (rf.kind) {
      case RecordFieldKind::kYesNo:
        d.field_type = kTwoState;
        d.logic_chars = {'Y', '/', 'N', ' ', ' ', ' ', ' ', ' '};
        width = 1;
        d.stored_length = 1;
        break;
      case RecordFieldKind::kWord:
      case RecordFieldKind::kByte:
        d.field_type = kInteger;
        width = 6;
        d.stored_length = 2;
        d.low_limit = rf.kind == RecordFieldKind::kByte ? 0 : -32768;
        d.high_limit = rf.kind == RecordFieldKind::kByte ? 255 : 32767;
        break;
      default:
        d.field_type = kText;
        d.stored_length = int16_t(width);
        break;
    }
    if (k == 1) {
      d.field_type = kInteger;
      d.protect = -1;
      d.stored_length = 2;
      d.low_limit = 0;
      d.high_limit = 65535;
    }
    d.right_col = int16_t(d.left_col + width - 1);
  }
  return defs;
}

}  // namespace kv::test

#endif  // KV_TESTS_EDITOR_CONFERENCE_FORM_H_
