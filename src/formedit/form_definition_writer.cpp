// Writing form definition files byte by byte.
#include "formedit/form_definition_writer.h"

#include <cstring>

namespace kv {
namespace {

// The cast to an unsigned type makes the shift bring in zero bits for negative values: -2 is
// 0xFFFE and goes out as FE, then FF.
void PutWord(std::string& out, int16_t value) {
  const uint16_t v = uint16_t(value);
  out += char(v & 0xFF);
  out += char(v >> 8);
}

void PutReal(std::string& out, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) out += char((bits >> (8 * i)) & 0xFF);
}

}  // namespace

std::string EncodeFieldDef(const FieldDef& def) {
  std::string out;
  out.reserve(kFieldDefSize);
  PutWord(out, def.offset);
  PutWord(out, def.row);
  PutWord(out, def.left_col);
  PutWord(out, def.right_col);
  PutWord(out, def.stored_length);
  PutWord(out, def.field_type);
  for (char c : def.logic_chars) out += c;
  for (uint8_t b : def.reserved20) out += char(b);
  PutWord(out, def.decimals);
  PutWord(out, def.reserved34);
  PutWord(out, def.protect);
  PutWord(out, def.extra_word);
  PutReal(out, def.low_limit);
  PutReal(out, def.high_limit);
  for (char c : def.currency_text) out += c;
  return out;
}

std::string EncodeFormDefinition(const FieldDefs& defs,
                                 const std::vector<FormTextSection>& sections) {
  std::string out;
  for (size_t i = 0; i < defs.size(); ++i) {
    // Works on a copy, so the caller's table keeps its own type and offset for record 0.
    FieldDef def = defs[i];
    if (i == 0) {
      def.field_type = kPageHeader;
      // The count leaves out the header itself: a header and five fields give 5. An offset that is
      // not zero is written as the caller set it.
      if (def.offset == 0) def.offset = int16_t(defs.size() - 1);
    }
    out += EncodeFieldDef(def);
  }
  // Neither a length nor an end mark is written for a section; the next marker byte follows
  // directly after the last CR LF. A section without lines is just its marker.
  for (const FormTextSection& section : sections) {
    out += section.marker;
    for (const std::string& line : section.lines) out += line + "\r\n";
  }
  return out;
}

std::string EncodeFormWithHelp(const FieldDefs& defs, const std::vector<std::string>& help) {
  return EncodeFormDefinition(defs, {FormTextSection{'H', help}});
}

}  // namespace kv
