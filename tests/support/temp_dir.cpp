/*
 * Makes a uniquely named directory on the host for a test and deletes the whole tree when the
 * object goes. The constructor fixes path_ once, and the other methods reach their files through
 * Path, which only joins strings and does not check that the name stays inside.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kv::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // TMPDIR unset or empty falls back to /tmp. mkdtemp writes the chosen name over the X's, so it
  // needs this writable string.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/kv-test-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = fs::canonical(templ).string();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only files and directories behind.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The owner's rights are added before the iterator steps into a directory; without them its
    // entries could be neither listed nor removed.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::Path(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  fs::path p = Path(name);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // A failed open leaves the stream failed too, so it also throws here.
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string TempDir::Read(std::string_view name) const {
  std::ifstream in(Path(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::Exists(std::string_view name) const {
  std::error_code ec;
  return fs::exists(Path(name), ec);
}

void TempDir::MakeDir(std::string_view name) const {
  fs::create_directories(Path(name));
}

}  // namespace kv::test
