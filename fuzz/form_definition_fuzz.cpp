// Feeds arbitrary bytes to the form definition reader as a file. A form it
// accepts, written again by the form writer, reads back as the same tables
// (records, help and note texts). Then a few editing steps run over it, so
// that hostile records (types, widths, limits, protection) reach the engine
// too. The keys and presses come from the input's last bytes; the console is
// the quiet one.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "app/colour_set.h"
#include "formedit/form_definition_writer.h"
#include "formedit/form_engine.h"
#include "support/fuzz_support.h"
#include "toolkit/files.h"
#include "toolkit/input.h"

namespace {

constexpr int kMaxFields = 512;
constexpr size_t kSteps = 16;

// Keys the engine reacts to, picked by the input's last bytes.
constexpr int kKeys[] = {'1', '5', ' ', 'a', 'Y', '-', '.', 'E', 9,    13,   8,  -15, -59,
                         -71, -72, -75, -77, -79, -80, -82, -83, -117, -119, 27, -73};

// The form's tables written as a file and read again must be the tables.
void CheckWrittenForm(const kv::FieldDefs& defs, const kv::FieldText& text, int count) {
  // A line read drops one DOS end-of-file mark (^Z) at its end, so a text
  // that still ends in one cannot be written as a line.
  for (int k = 1; k <= count; ++k) {
    for (const std::string* t : {&text.Help(k), &text.Note(k)}) {
      if (!t->empty() && t->back() == '\x1a') return;
    }
  }
  std::vector<kv::FormTextSection> sections(2);
  sections[1].marker = 'N';
  for (int k = 1; k <= count; ++k) {
    sections[0].lines.push_back(text.Help(k));
    sections[1].lines.push_back(text.Note(k));
  }
  static kv::fuzz::ScratchFile again("AGAIN.FRM");
  const std::string bytes = kv::EncodeFormDefinition(defs, sections);
  if (!again.Put(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))) return;
  kv::FieldDefs defs2(defs.size());
  kv::FieldText text2(count);
  kv::ReadFormDefinition(again.path(), 0, defs2, text2);
  if (kv::ErrorNumber() != 0) {
    std::fprintf(stderr, "the written form is refused: %d\n", kv::ErrorNumber());
    __builtin_trap();
  }
  for (size_t i = 0; i < defs.size(); ++i) {
    kv::FieldDef def = defs[i];
    if (i == 0) def.field_type = defs2[0].field_type;  // the writer marks its page header
    if (kv::EncodeFieldDef(def) != kv::EncodeFieldDef(defs2[i])) {
      std::fprintf(stderr, "record %zu reads back otherwise\n", i);
      __builtin_trap();
    }
  }
  for (int k = 1; k <= count; ++k) {
    if (text.Help(k) != text2.Help(k) || text.Note(k) != text2.Note(k)) {
      std::fprintf(stderr, "the texts of field %d read back otherwise\n", k);
      __builtin_trap();
    }
  }
}

}  // namespace

// Every file of the harness is in memory: an input costs no system call.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kv::fuzz::UseMemoryFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::fuzz::QuietConsole& console = kv::fuzz::HarnessConsole(true);
  static kv::fuzz::ScratchFile file("FORM.FRM");
  if (!file.Put(std::span(data, size))) return 0;
  const std::string& path = file.path();
  console.Reset();
  kv::ResetFormEngine();

  const int count = std::clamp(kv::CountFormFields(path), 1, kMaxFields);
  kv::FieldDefs defs(size_t(count) + 1);
  kv::FieldText text(count);
  kv::ReadFormDefinition(path, 0, defs, text);
  if (!kv::fuzz::NoFileLeftOpen()) __builtin_trap();
  if (kv::ErrorNumber() != 0) return 0;
  CheckWrittenForm(defs, text, count);

  kv::MouseReset();
  const size_t steps = std::min(size, kSteps);
  for (size_t i = 0; i < steps; ++i) {
    const uint8_t b = data[size - 1 - i];
    if (b % 7 == 0)
      console.Click(1 + b % 25, 1 + (b * 3) % 80);
    else
      console.Answer(kKeys[b % (sizeof kKeys / sizeof kKeys[0])]);
  }
  kv::FormState state;
  kv::ColourSet colours;
  int mode = kv::kCallSetUp;
  state.field_no = 1;
  try {
    for (size_t i = 0; i < steps; ++i) kv::FormEditStep(text, defs, state, colours, mode);
  } catch (const kv::fuzz::NoMoreAnswers&) {
    // A step that waits for a key (a list or a window) after the last one.
  }
  kv::ResetFormEngine();
  return 0;
}
