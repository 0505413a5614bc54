/*
 * Loads a source whole and replaces a built file through a temporary neighbour, reporting failure
 * as false with a message that starts with the path concerned.
 */
#include "companion/build_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace kv::companion {

bool ReadSource(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

bool WriteBuilt(const std::string& path, const std::string& bytes, std::string& error) {
  const std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so a full disk may only show now; the stream is tested after it,
    // and the file is closed before the rename.
    out.close();
    if (!out) {
      std::remove(temp.c_str());
      error = temp + ": cannot be written";
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    error = path + ": cannot be replaced";
    return false;
  }
  return true;
}

}  // namespace kv::companion
