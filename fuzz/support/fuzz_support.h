// What the harnesses share: a quiet console that answers questions from a
// short list and spends no time, and a scratch directory for the files an
// input is written to.
#ifndef KV_FUZZ_SUPPORT_FUZZ_SUPPORT_H_
#define KV_FUZZ_SUPPORT_FUZZ_SUPPORT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/memory_files.h"

namespace kv::fuzz {

// Thrown when the program waits for a key after the answers ran out.
struct NoMoreAnswers {};

// A console whose output stays in its cells (nothing is sent anywhere),
// whose waits and tunes take no time and leave no record, and whose keys
// are the answers given for the current input. Made once per harness:
// Reset() before each input costs nothing whatever the input did.
class QuietConsole : public platform::Console {
 public:
  explicit QuietConsole(int adapter = 7, bool mouse = false) : adapter_(adapter), mouse_(mouse) {}

  // The keys the program reads, one per wait or poll, in order; at most
  // kMaxAnswers (the rest are dropped).
  void Answers(std::initializer_list<int> codes);
  void Answer(int code);
  // A left press at a text position, taken in the answers' order.
  void Click(int row, int col);
  // Forgets answers, the keyboard buffer and the mouse presses.
  void Reset();
  size_t answers_left() const { return count_ - next_; }

  int AdapterCode() const override { return adapter_; }
  bool HasMouse() const override { return mouse_; }
  uint32_t Ticks() override { return ticks_; }
  void WaitTick() override { ++ticks_; }
  void Sleep(double) override {}
  void Tune(const std::vector<std::pair<int, int>>&) override {}

  static constexpr size_t kMaxAnswers = 64;
  // Polls that found no answer before the console gives up (a polling
  // loop with nothing left to read would never end).
  static constexpr int kIdlePolls = 64;

 protected:
  void CollectInput(int timeout_ms) override;
  void CollectTypeAhead() override {}
  void WaitInput() override;

 private:
  int adapter_;
  bool mouse_;
  uint32_t ticks_ = 0;
  std::array<int, kMaxAnswers> answers_{};
  size_t count_ = 0, next_ = 0;
  int idle_ = 0;
};

// The harness's one console, made the program's console on first call
// (each harness is a program of its own: the first call's mouse counts).
QuietConsole& HarnessConsole(bool mouse = false);

// Puts an in-memory file tree in place of the host's for the whole harness
// process: every file the program opens, creates, lists or looks up is in
// it, so an input costs no system call. Called before anything else; the
// scratch directory is then /scratch in that tree, and the program's own
// name is /KEDRAVON.EXE there (its companion files are looked up beside
// it).
platform::MemoryFiles& UseMemoryFiles();

// A directory of the harness's own, in /dev/shm when the host has it (so
// that an input written to a file never reaches a disk); made on first use.
const std::string& ScratchDir();
// ScratchDir() + "/" + name.
std::string ScratchPath(std::string_view name);
// Writes bytes as the whole file; false when it cannot.
bool WriteFile(const std::string& path, std::span<const uint8_t> bytes);
// The whole file; false when it cannot be read.
bool ReadFile(const std::string& path, std::string& bytes);

// A scratch file an input is written to again and again: the file stays
// open between inputs, so that each input costs a write and a size change
// instead of a name look-up, a create and a close. Opened again only when
// the program deleted it (a refusal may delete what it was given).
class ScratchFile {
 public:
  explicit ScratchFile(std::string name) : path_(ScratchPath(name)) {}
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();

  // Makes bytes the whole file; false when it cannot.
  bool Put(std::span<const uint8_t> bytes);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// True when the program has no file of its own open: in the in-memory tree
// no descriptor is open at all; on the host the first file handle (5) is
// free.
bool NoFileLeftOpen();
// Closes every file handle the program may have left open: a path that
// ends the program leaves its files to the process's end, which in a
// harness never comes.
void CloseAllFiles();

}  // namespace kv::fuzz

#endif  // KV_FUZZ_SUPPORT_FUZZ_SUPPORT_H_
