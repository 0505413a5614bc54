// Writing form definition files: the 64-byte records byte by byte
// (little-endian words, IEEE doubles) and the text sections after them.
// The form builder and the tests make their files with these.
#ifndef KV_FORMEDIT_FORM_DEFINITION_WRITER_H_
#define KV_FORMEDIT_FORM_DEFINITION_WRITER_H_

#include <string>
#include <vector>

#include "formedit/form_tables.h"

namespace kv {

// The 64 bytes of one record. Reserved bytes are written as they stand.
std::string EncodeFieldDef(const FieldDef& def);

// One text section: its marker byte, then one line per field ended by CR LF.
struct FormTextSection {
  char marker = 'H';               // 'H' help texts; any other byte note texts
  std::vector<std::string> lines;  // lines[0] is field 1's
};

// A whole file: defs[0] is the page header (its field count is written as
// defs.size() - 1 unless set), then the fields, then the sections.
std::string EncodeFormDefinition(const FieldDefs& defs,
                                 const std::vector<FormTextSection>& sections = {});

// Convenience: one help section of the given lines.
std::string EncodeFormWithHelp(const FieldDefs& defs, const std::vector<std::string>& help);

}  // namespace kv

#endif  // KV_FORMEDIT_FORM_DEFINITION_WRITER_H_
