#include "platform/name_resolver.h"

#include <limits.h>
#include <sys/stat.h>

#include <cstring>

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

// A directory below one already resolved is first taken to be its exact
// name there: a name found below it proves it (every part of the way
// exists). Only when a look-up below it fails is it checked, level by
// level: its exact name a directory (not a link) below its checked parent,
// or else what the whole way finds.
const std::optional<std::string>& NameResolver::DirectoryOf(const std::string& dir, bool check) {
  auto it = dirs_.find(dir);
  if (it != dirs_.end() && (it->second.checked || !check)) return it->second.host;
  std::optional<std::string> host;
  const size_t cut = dir.find_last_of("\\/:");
  const std::string_view last =
      cut == std::string::npos ? std::string_view() : std::string_view(dir).substr(cut + 1);
  if (cut != std::string::npos && !last.empty() && last != "." && last != ".." && dir[cut] != ':') {
    std::string parent = dir.substr(0, cut);
    if (parent.empty() || parent.back() == ':') parent = dir.substr(0, cut + 1);
    if (parent != dir) {
      if (const std::optional<std::string>& up = DirectoryOf(parent, check)) {
        std::string candidate = (*up == "/" ? "" : *up) + "/" + std::string(last);
        struct stat st;
        if (candidate.size() < PATH_MAX &&
            (!check || (Host().Lstat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))) {
          host = std::move(candidate);
        }
      }
    }
  }
  if (!host) {
    host = ResolveName(dir, nullptr);
    check = true;  // the whole way's answer needs no check
  }
  Dir& entry = dirs_[dir];
  entry = Dir{std::move(host), check};
  return entry.host;
}

std::optional<std::string> NameResolver::Resolve(std::string_view name, int* condition,
                                                 mode_t* mode) {
  std::string host;
  if (!Resolve(name, host, condition, mode)) return std::nullopt;
  return host;
}

bool NameResolver::Resolve(std::string_view name, std::string& host, int* condition, mode_t* mode) {
  *mode = 0;
  const auto whole_way = [&] {
    std::optional<std::string> resolved = ResolveName(name, condition);
    if (resolved) host = std::move(*resolved);
    return resolved.has_value();
  };
  // The directories a run has seen are forgotten now and then, so that a
  // run over many thousands of them holds only the latest.
  if (dirs_.size() + listings_.size() > kRemembered) {
    dirs_.clear();
    listings_.clear();
    last_dir_.clear();
  }
  // The last part below its directory part; a name whose last part is
  // "." or "..", or that has no directory part, takes the whole way.
  size_t cut = name.size();
  while (cut > 0 && name[cut - 1] != '\\' && name[cut - 1] != '/' && name[cut - 1] != ':') --cut;
  cut = cut == 0 ? std::string_view::npos : cut - 1;
  const bool zero = std::memchr(name.data(), 0, name.size()) != nullptr;
  const std::string_view last =
      cut == std::string_view::npos ? std::string_view() : name.substr(cut + 1);
  if (cut == std::string_view::npos || last.empty() || last == "." || last == ".." ||
      name[cut] == ':' || name.size() >= PATH_MAX || zero)
    return whole_way();
  // "C:\X" and "\X" stand below "C:\" and "\", not "C:" and "".
  std::string_view dir = name.substr(0, cut);
  if (dir.empty() || dir.back() == ':') dir = name.substr(0, cut + 1);
  const auto prefix_of = [](const std::string& host_dir) {
    return host_dir == "/" ? std::string("/") : host_dir + "/";
  };
  // First the directory as taken so far, then, when the name is not found
  // below it, checked.
  if (last_dir_.empty() || dir != last_dir_) {
    const std::optional<std::string>& taken = DirectoryOf(std::string(dir), false);
    if (!taken) {
      last_dir_.clear();
      return whole_way();
    }
    last_dir_ = dir;
    last_prefix_ = prefix_of(*taken);
  }
  // Put together in place: host keeps its room from one call to the next.
  host.resize(last_prefix_.size() + last.size());
  std::memcpy(host.data(), last_prefix_.data(), last_prefix_.size());
  std::memcpy(host.data() + last_prefix_.size(), last.data(), last.size());
  struct stat st;
  bool found = Host().Lstat(host.c_str(), &st) == 0;
  if (!found) {
    // The check may change what dirs_ holds for this directory.
    last_dir_.clear();
    const std::optional<std::string>& checked = DirectoryOf(std::string(dir), true);
    if (!checked) return whole_way();
    const std::string prefix = prefix_of(*checked);
    if (host.compare(0, host.size() - last.size(), prefix) != 0) {
      // Checked, the directory is another: the name is looked up below it.
      host.assign(prefix).append(last);
      found = Host().Lstat(host.c_str(), &st) == 0;
    }
    if (!found) {
      const Listing& listing = ListingOf(*checked);
      auto match = listing.find(Folded(last));
      if (match != listing.end()) host.replace(prefix.size(), std::string::npos, match->second);
    }
  }
  if (found && !S_ISLNK(st.st_mode)) *mode = st.st_mode;
  if (host.size() >= PATH_MAX) {
    if (condition != nullptr) *condition = 19;
    return false;
  }
  if (condition != nullptr) *condition = 0;
  return true;
}

}  // namespace kv::platform
