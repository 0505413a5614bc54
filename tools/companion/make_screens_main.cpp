// kv_make_screens OUTPUT SOURCE...: builds the screen library from the
// readable sources of its screens, in the order given.
#include <cstdio>
#include <string>
#include <vector>

#include "companion/build_file.h"
#include "companion/screen_source.h"
#include "scrndisp/screen_library_writer.h"

// Exit status is 2 for wrong usage and 1 for a failure. The first bad source ends the run, and
// nothing is written until all of them have parsed and the library is built.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT.BIN SOURCE...\n", argv[0]);
    return 2;
  }
  std::vector<kv::LibraryScreen> screens;
  std::string error;
  for (int k = 2; k < argc; ++k) {
    std::string text;
    kv::companion::ScreenSource source;
    if (!kv::companion::ReadSource(argv[k], text, error) ||
        !kv::companion::ParseScreenSource(text, source, error)) {
      std::fprintf(stderr, "%s: %s\n", argv[k], error.c_str());
      return 1;
    }
    // Moving is fine because source is a new object for each argument and is not used again.
    screens.push_back(std::move(source.screen));
  }
  std::vector<uint8_t> bytes;
  if (!kv::BuildLibrary(screens, bytes, error)) {
    // This step works on all screens together, so the message names the output instead of one
    // source.
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (!kv::companion::WriteBuilt(argv[1], std::string(bytes.begin(), bytes.end()), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
