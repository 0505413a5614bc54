#include "platform/name_resolver.h"

#include <limits.h>
#include <sys/stat.h>

#include "platform/host_files.h"
#include "platform/host_fs.h"

namespace kv::platform {

namespace {

std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  }
  return out;
}

}  // namespace

const NameResolver::Listing& NameResolver::ListingOf(const std::string& dir) {
  auto [it, fresh] = listings_.try_emplace(dir);
  if (!fresh) return it->second;
  std::vector<std::string> entries;
  if (Host().ListDirectory(dir.c_str(), entries) != 0) return it->second;
  for (const std::string& entry : entries) {
    auto [at, added] = it->second.try_emplace(Folded(entry), entry);
    if (!added && entry < at->second) at->second = entry;
  }
  return it->second;
}

std::optional<std::string> NameResolver::Resolve(std::string_view name, int* condition,
                                                 mode_t* mode) {
  *mode = 0;
  // The directories a run has seen are forgotten now and then, so that a
  // run over many thousands of them holds only the latest.
  if (dirs_.size() + listings_.size() > kRemembered) {
    dirs_.clear();
    listings_.clear();
  }
  // The last part below its directory part; a name whose last part is
  // "." or "..", or that has no directory part, takes the whole way.
  const size_t cut = name.find_last_of("\\/:");
  const std::string_view last =
      cut == std::string_view::npos ? std::string_view() : name.substr(cut + 1);
  if (cut == std::string_view::npos || last.empty() || last == "." || last == ".." ||
      name[cut] == ':' || name.size() >= PATH_MAX || name.find('\0') != std::string_view::npos)
    return ResolveName(name, condition);
  // "C:\X" and "\X" stand below "C:\" and "\", not "C:" and "".
  std::string dir(name.substr(0, cut));
  if (dir.empty() || dir.back() == ':') dir = name.substr(0, cut + 1);
  auto [it, fresh] = dirs_.try_emplace(dir);
  if (fresh) it->second = ResolveName(dir, nullptr);
  if (!it->second) return ResolveName(name, condition);
  const std::string& host_dir = *it->second;
  std::string host = (host_dir == "/" ? "" : host_dir) + "/";
  const size_t base = host.size();
  host += last;
  struct stat st;
  if (Host().Lstat(host.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) *mode = st.st_mode;
  } else {
    const Listing& listing = ListingOf(host_dir);
    auto match = listing.find(Folded(last));
    if (match != listing.end()) host.replace(base, std::string::npos, match->second);
  }
  if (host.size() >= PATH_MAX) {
    if (condition != nullptr) *condition = 19;
    return std::nullopt;
  }
  if (condition != nullptr) *condition = 0;
  return host;
}

}  // namespace kv::platform
