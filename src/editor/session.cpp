// Placeholder session until the editor lands: loads, then waits for Esc and
// Y as the stop question would, and closes the work file.
#include "conference/work_file.h"
#include "toolkit/files.h"
#include "toolkit/input.h"

namespace kv {

void EditConferences(std::string_view work_file, ColourSet&) {
  WorkFile work;
  LoadConferences(work_file, work);
  while (GetKey() != key::kEsc) {
  }
  int k;
  do {
    CapsLockOn();
    k = GetKey();
    CapsLockOff();
  } while (k != 'Y');
  FileClose(work.handle);
}

}  // namespace kv
