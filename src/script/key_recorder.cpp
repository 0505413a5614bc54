#include "script/key_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "script/key_names.h"

namespace kv::script {

KeyRecorder::~KeyRecorder() {
  if (fd_ >= 0) {
    if (!at_line_start_) Write("\n");
    close(fd_);
  }
}

bool KeyRecorder::Open(const std::string& path, std::string* error) {
  // Read access only to see how the file ends; a file that may only be
  // written is appended to all the same.
  fd_ = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0 && errno == EACCES) fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd_ < 0) {
    if (error) *error = "kedravon: cannot record to " + path + ": " + std::strerror(errno);
    return false;
  }
  // A file that does not end its last line (a session that was killed)
  // gets a line end first, so the tokens of two sessions never join.
  off_t end = lseek(fd_, 0, SEEK_END);
  if (end > 0) {
    char last = '\n';
    if (pread(fd_, &last, 1, end - 1) == 1 && last != '\n') Write("\n");
  }
  Write("# a session recorded by kedravon\n");
  return true;
}

void KeyRecorder::Write(const std::string& text) {
  if (fd_ < 0 || text.empty()) return;
  const char* p = text.data();
  size_t n = text.size();
  while (n > 0) {
    ssize_t w = write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // a full disk: the session goes on unrecorded
    p += w;
    n -= size_t(w);
  }
  at_line_start_ = text.back() == '\n';
}

void KeyRecorder::PressedKey(int code) {
  const std::string token = ScriptTokenOfKey(code);
  if (token.empty()) {
    // Not expected: the decoder gives only keys that have names.
    Write(std::string(at_line_start_ ? "" : "\n") + "# a key without a name (code " +
          std::to_string(code) + ")\n");
    return;
  }
  // Characters run on a line; a named key ends its line.
  const bool character = code > 32 && code <= 255 && code != 127;
  Write(character ? token + " " : token + "\n");
}

void KeyRecorder::PressedMouse(const platform::MouseEvent& e) {
  if (e.button != 1) return;  // the program acts on the left button only
  Write(std::string(at_line_start_ ? "" : "\n") + "@click " + std::to_string(e.row) + " " +
        std::to_string(e.col) + "\n");
}

}  // namespace kv::script
