// Name resolution for a run of many look-ups in a tree that does not change
// meanwhile (the check of every conference's paths): each directory part of
// the names is resolved once, and each directory's entries are read once
// for the case-insensitive matches of the last parts. The answers are
// ResolveName's.
#ifndef KV_PLATFORM_NAME_RESOLVER_H_
#define KV_PLATFORM_NAME_RESOLVER_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kv::platform {

class NameResolver {
 public:
  // As ResolveName. *mode is the lstat mode of the answer when the look-up
  // found it with its exact case and it is not a symbolic link, else 0.
  std::optional<std::string> Resolve(std::string_view name, int* condition, mode_t* mode);
  // The same answer written into host (whose room is kept from one call to
  // the next); false where the other gives nullopt.
  bool Resolve(std::string_view name, std::string& host, int* condition, mode_t* mode);

 private:
  // Folded name (a-z as A-Z) to the first entry of that name in name order.
  using Listing = std::unordered_map<std::string, std::string>;
  static constexpr size_t kRemembered = 2048;  // directories and listings kept at most
  const Listing& ListingOf(const std::string& dir);
  // The host directory of a DOS directory name, kept for the run; checked
  // when asked (see the .cpp).
  const std::optional<std::string>& DirectoryOf(const std::string& dir, bool check);
  struct Dir {
    std::optional<std::string> host;
    bool checked = false;
  };

  std::unordered_map<std::string, Dir> dirs_;
  std::unordered_map<std::string, Listing> listings_;
  // The DOS directory of the last look-up and its unchecked host directory
  // with a '/' after it, as DirectoryOf(dir, false) gives it while dirs_ is
  // unchanged: most look-ups of a run follow one in the same directory.
  // Empty when not known.
  std::string last_dir_, last_prefix_;
};

}  // namespace kv::platform

#endif  // KV_PLATFORM_NAME_RESOLVER_H_
