#include "conference/work_file.h"

namespace kv {

void ConferenceList::Append(std::string_view entry) {
  size_t n = entry.size() < size_t(kEntryWidth) ? entry.size() : size_t(kEntryWidth);
  block_.append(entry.substr(0, n));
  block_.append(size_t(kEntryWidth) - n, ' ');
}

void ConferenceList::SetName(int32_t i, std::string_view name) {
  char* at = block_.data() + size_t(i) * kEntryWidth + (kNameColumn - 1);
  for (size_t k = 0; k < 13; ++k) at[k] = k < name.size() ? name[k] : ' ';
}

}  // namespace kv
