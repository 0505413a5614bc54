// The texts searched for in this run: the last one per form field (F7
// fills its window with it) and the last name search (F6 by name, or F7 in
// the name field, in the form or in the tag menu), which + and - use.
#ifndef KV_NAVIGATE_SEARCHES_H_
#define KV_NAVIGATE_SEARCHES_H_

#include <map>
#include <optional>
#include <string>

namespace kv {

struct SearchMemory {
  std::map<int, std::string> by_field;
  std::optional<std::string> last_name;

  // A search of text by name (F6 by name, F7 in the name field).
  void NameSearched(const std::string& text);
  std::string LastIn(int form_field) const;
};

SearchMemory& Searches();

}  // namespace kv

#endif  // KV_NAVIGATE_SEARCHES_H_
