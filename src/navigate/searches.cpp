/*
 * Keeps one memory of searched texts for the whole run; a name search updates both its records
 * together, and after ForgetSearches + and - ask for a name again.
 */
#include "navigate/searches.h"

#include "editor/session.h"
#include "navigate/navigate.h"

namespace kv {

namespace {
SearchMemory g_searches;
}  // namespace

void SearchMemory::NameSearched(const std::string& text) {
  last_name = text;
  by_field[kNameField] = text;
}

std::string SearchMemory::LastIn(int form_field) const {
  const auto it = by_field.find(form_field);
  return it == by_field.end() ? std::string() : it->second;
}

SearchMemory& Searches() {
  return g_searches;
}

void ForgetSearches() {
  g_searches = SearchMemory{};
}

}  // namespace kv
