/*
 * Entries fill one block, each cut or blank-padded to kEntryWidth, so an index alone locates one.
 */
#include <algorithm>

#include "conference/work_file.h"

namespace kv {

void ConferenceList::Append(std::string_view entry) {
  size_t n = entry.size() < size_t(kEntryWidth) ? entry.size() : size_t(kEntryWidth);
  block_.append(entry.substr(0, n));
  block_.append(size_t(kEntryWidth) - n, ' ');
}

void ConferenceList::SetName(int32_t i, std::string_view name) {
  // Entry i must already exist; kNameColumn counts from 1.
  char* at = block_.data() + size_t(i) * kEntryWidth + (kNameColumn - 1);
  const size_t n = std::min(name.size(), size_t(13));
  std::copy_n(name.data(), n, at);
  // Blanks out the tail of a longer old name.
  std::fill(at + n, at + 13, ' ');
}

}  // namespace kv
