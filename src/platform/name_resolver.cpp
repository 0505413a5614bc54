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
  // The map's entries stay where they are while it grows.
  std::string host;
  size_t base = 0;
  struct stat st;
  bool found = false;
  for (bool check : {false, true}) {
    const std::optional<std::string>& resolved_dir = DirectoryOf(dir, check);
    if (!resolved_dir) return ResolveName(name, condition);
    const std::string& host_dir = *resolved_dir;
    if (check && host.compare(0, base, (host_dir == "/" ? "" : host_dir) + "/") == 0) {
      // Checked, the directory is the one taken: the look-up stands.
    } else {
      host = (host_dir == "/" ? "" : host_dir) + "/";
      base = host.size();
      host += last;
      found = Host().Lstat(host.c_str(), &st) == 0;
    }
    if (found) {
      if (!S_ISLNK(st.st_mode)) *mode = st.st_mode;
      break;
    }
    if (check) {
      const Listing& listing = ListingOf(host_dir);
      auto match = listing.find(Folded(last));
      if (match != listing.end()) host.replace(base, std::string::npos, match->second);
    }
  }
  if (host.size() >= PATH_MAX) {
    if (condition != nullptr) *condition = 19;
    return std::nullopt;
  }
  if (condition != nullptr) *condition = 0;
  return host;
}

}  // namespace kv::platform
