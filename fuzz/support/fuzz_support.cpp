#include "support/fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "toolkit/files.h"

namespace kv::fuzz {

void QuietConsole::Answers(std::initializer_list<int> codes) {
  for (int c : codes) Answer(c);
}

void QuietConsole::Answer(int code) {
  if (count_ < kMaxAnswers) answers_[count_++] = code;
}

namespace {
// Answers above every key code are presses: kClick | row << 8 | col.
constexpr int kClick = 1 << 20;
}  // namespace

void QuietConsole::Click(int row, int col) {
  Answer(kClick | (row & 0xFF) << 8 | (col & 0xFF));
}

void QuietConsole::Reset() {
  count_ = next_ = 0;
  idle_ = 0;
  ClearKeys();
  for (int& n : mouse_presses) n = 0;
  mouse_hide_count = 1;
  keyboard_flags() = 0;
}

void QuietConsole::CollectInput(int) {
  if (next_ < count_) {
    idle_ = 0;
    const int a = answers_[next_++];
    if (a & kClick) {
      RecordMousePress(platform::MouseEvent{1, (a >> 8) & 0xFF, a & 0xFF});
    } else {
      PushKeyCode(a);
    }
    return;
  }
  if (++idle_ > kIdlePolls) {
    idle_ = 0;
    throw NoMoreAnswers{};
  }
}

void QuietConsole::WaitInput() {
  if (next_ >= count_) throw NoMoreAnswers{};
  CollectInput(0);
}

const std::string& ScratchDir() {
  // Never destroyed: the clean-up at exit still needs the name.
  static const std::string* dir = [] {
    std::string base = "/tmp";
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) base = "/dev/shm";
    std::string templ = base + "/kv-fuzz-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) return new std::string(base);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchDir(), ignored);
    });
    return new std::string(templ);
  }();
  return *dir;
}

std::string ScratchPath(std::string_view name) {
  return ScratchDir() + "/" + std::string(name);
}

bool WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w <= 0) break;
    done += size_t(w);
  }
  close(fd);
  return done == bytes.size();
}

bool NoFileLeftOpen() {
  static const std::string probe = [] {
    const std::string path = ScratchPath("PROBE");
    WriteFile(path, {});
    return path;
  }();
  const int handle = FileOpenForReading(probe);
  if (handle < 0) return true;  // nothing to probe with
  FileClose(handle);
  return handle == 5;
}

void CloseAllFiles() {
  for (int handle = 5; handle < 5 + 64; ++handle) FileClose(handle);
  SetErrorNumber(0);
}

}  // namespace kv::fuzz
