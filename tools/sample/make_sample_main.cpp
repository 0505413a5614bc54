// make_sample [--count N] [--tree DIR] [--partial K] OUTPUT
// Writes a sample conference file (and, with --tree, the files its paths
// name, with DIR standing for drive C:).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sample/sample.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: make_sample [--count N] [--tree DIR] [--partial K] OUTPUT\n");
  return 2;
}

// Leaves out alone unless the whole argument is a number from low to high. A number too large for
// long is clamped by strtol and then fails the range check.
bool ParseInt(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  out = int(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  kv::sample::SampleOptions options;
  std::string tree;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option given last, without its value, matches none of the option branches and ends in the
    // usage message, because of its leading '-'.
    bool has_value = i + 1 < argc;
    if (arg == "--count" && has_value) {
      if (!ParseInt(argv[++i], 1, 65535, options.count)) return Usage();
    } else if (arg == "--partial" && has_value) {
      if (!ParseInt(argv[++i], 0, kv::sample::kRecordSize - 1, options.partial)) return Usage();
    } else if (arg == "--tree" && has_value) {
      tree = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && output.empty()) {
      output = arg;
    } else {
      return Usage();
    }
  }
  if (output.empty()) return Usage();
  // The tree is written first, so if it fails OUTPUT is not touched.
  if (!tree.empty() && !kv::sample::MakeTree(tree, options.count)) {
    std::fprintf(stderr, "make_sample: cannot write the tree under %s\n", tree.c_str());
    return 1;
  }
  std::error_code ec;
  std::filesystem::path out_path(output);
  // The error code is not looked at: a directory that could not be made shows up when the file
  // below fails to open.
  if (out_path.has_parent_path()) std::filesystem::create_directories(out_path.parent_path(), ec);
  std::string bytes = kv::sample::MakeConferenceFile(options);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // Closing flushes the buffer, so a write error that appears only then is still caught by the
  // test that follows.
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_sample: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
