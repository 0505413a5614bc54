#include "support/fuzz_support.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "app/shell.h"
#include "platform/host_files.h"
#include "toolkit/files.h"

// The sanitizers' options of every harness (ASAN_OPTIONS still overrides
// them). A smaller quarantine keeps a freed block poisoned for the next
// few inputs instead of the next few thousand, so a run touches far less
// fresh memory; eight frames of allocation stack still name the reader.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16:malloc_context_size=8";
}

namespace kv::fuzz {

QuietConsole& HarnessConsole(bool mouse) {
  static QuietConsole console(7, mouse);
  static const bool once = [] {
    platform::SetConsole(&console);
    return true;
  }();
  (void)once;
  return console;
}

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

namespace {

constexpr std::string_view kScratchPrefix = "kv-fuzz-";
constexpr std::string_view kMemoryScratch = "/scratch";

// The harness's in-memory tree once UseMemoryFiles made it.
platform::MemoryFiles* g_memory = nullptr;

// Scratch directories of harness processes that are gone (a run ended by
// its time limit or by a finding does not get to clean up after itself).
void RemoveStaleScratch(const std::string& base) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kScratchPrefix, 0) != 0) continue;
    const std::string digits = name.substr(kScratchPrefix.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = std::strtol(digits.c_str(), nullptr, 10);
    if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
      std::error_code ignored;
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }
}

}  // namespace

platform::MemoryFiles& UseMemoryFiles() {
  if (g_memory == nullptr) {
    // Never destroyed: the program may still look a file up at exit.
    g_memory = new platform::MemoryFiles;
    g_memory->MakeDirectories(std::string(kMemoryScratch));
    platform::SetHostFiles(g_memory);
    SetOwnProgramNameOverride("/KEDRAVON.EXE");
  }
  return *g_memory;
}

const std::string& ScratchDir() {
  if (g_memory != nullptr) {
    static const std::string dir(kMemoryScratch);
    return dir;
  }
  // Never destroyed: the clean-up at exit still needs the name.
  static const std::string* dir = [] {
    std::string base = "/tmp";
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) base = "/dev/shm";
    RemoveStaleScratch(base);
    // Named by the process, so that a later harness knows when it is stale.
    const std::string path = base + "/" + std::string(kScratchPrefix) + std::to_string(getpid());
    std::filesystem::remove_all(path, ec);
    if (!std::filesystem::create_directory(path, ec) || ec) return new std::string(base);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchDir(), ignored);
    });
    return new std::string(path);
  }();
  return *dir;
}

std::string ScratchPath(std::string_view name) {
  return ScratchDir() + "/" + std::string(name);
}

bool WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  if (g_memory != nullptr) return g_memory->PutFile(path, bytes);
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

bool ReadFile(const std::string& path, std::string& bytes) {
  if (g_memory != nullptr) return g_memory->GetFile(path, bytes);
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) close(fd_);
}

bool ScratchFile::Put(std::span<const uint8_t> bytes) {
  // In memory the file's bytes are replaced where they are (a deleted file
  // is simply made again).
  if (g_memory != nullptr) return g_memory->PutFile(path_, bytes);
  struct stat st;
  if (fd_ >= 0 && (fstat(fd_, &st) != 0 || st.st_nlink == 0)) {
    close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0) {
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
  }
  if (ftruncate(fd_, off_t(bytes.size())) != 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(done));
    if (w <= 0) return false;
    done += size_t(w);
  }
  return true;
}

bool NoFileLeftOpen() {
  // Every descriptor the program opens is in the tree (a handle's too).
  if (g_memory != nullptr) return g_memory->OpenDescriptors() == 0;
  // A seek on a free handle is refused without a host call; an open or a
  // close of a probe file would cost two name look-ups an input.
  FileSeek(5, 0);
  const bool free = ErrorFlag();
  SetErrorNumber(0);  // as the probe's close left it
  return free;
}

void CloseAllFiles() {
  for (int handle = 5; handle < 5 + 64; ++handle) FileClose(handle);
  SetErrorNumber(0);
}

}  // namespace kv::fuzz
