// kv_make_form OUTPUT SOURCE: builds the form definition file from its
// readable source.
#include <cstdio>
#include <string>

#include "companion/build_file.h"
#include "companion/form_source.h"

// Exit status 2 means wrong usage, 1 a failed build and 0 success.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT.FRM SOURCE\n", argv[0]);
    return 2;
  }
  std::string text, error;
  kv::companion::FormSource form;
  // The || stops at the first failure, so parsing starts only on text that was read, and error
  // belongs to the step that failed.
  if (!kv::companion::ReadSource(argv[2], text, error) ||
      !kv::companion::ParseFormSource(text, form, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
    return 1;
  }
  if (!kv::companion::WriteBuilt(argv[1], kv::companion::EncodeForm(form), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
