// A temporary directory for one test, removed with everything in it when
// the object goes. Names given to Write/Read/Path are relative to it.
#ifndef KV_TESTS_SUPPORT_TEMP_DIR_H_
#define KV_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>
#include <string_view>

namespace kv::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute host path (no trailing slash).
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string Path(std::string_view name) const;
  // Writes bytes to name, making missing parent directories.
  void Write(std::string_view name, std::string_view bytes) const;
  // The bytes of name; empty when it cannot be read.
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  void MakeDir(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace kv::test

#endif  // KV_TESTS_SUPPORT_TEMP_DIR_H_
