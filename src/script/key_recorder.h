// A recording of an interactive session as a key script: every key the
// program takes, as the operator pressed it, and every left mouse press,
// appended to a file and written through at once (a session that is
// killed still leaves every key it took).
#ifndef KV_SCRIPT_KEY_RECORDER_H_
#define KV_SCRIPT_KEY_RECORDER_H_

#include <string>

#include "platform/console.h"

namespace kv::script {

class KeyRecorder : public platform::InputRecorder {
 public:
  KeyRecorder() = default;
  ~KeyRecorder() override;
  KeyRecorder(const KeyRecorder&) = delete;
  KeyRecorder& operator=(const KeyRecorder&) = delete;

  // Opens path for appending (created when missing); false with a message
  // in *error when it cannot be.
  bool Open(const std::string& path, std::string* error);

  void PressedKey(int code) override;
  void PressedMouse(const platform::MouseEvent& e) override;

 private:
  void Write(const std::string& text);
  int fd_ = -1;
  bool at_line_start_ = true;
};

}  // namespace kv::script

#endif  // KV_SCRIPT_KEY_RECORDER_H_
