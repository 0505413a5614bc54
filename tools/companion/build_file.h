// Reading a source file and writing a built file for the companion builders.
#ifndef KV_TOOLS_COMPANION_BUILD_FILE_H_
#define KV_TOOLS_COMPANION_BUILD_FILE_H_

#include <string>

namespace kv::companion {

bool ReadSource(const std::string& path, std::string& text, std::string& error);
// Writes beside the target and renames over it, so a failed build never
// leaves a half-written companion file behind.
bool WriteBuilt(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace kv::companion

#endif  // KV_TOOLS_COMPANION_BUILD_FILE_H_
