// check: every named conference's paths against the mapped tree.
#include <sys/stat.h>

#include <charconv>
#include <functional>
#include <vector>

#include "app/shell.h"
#include "commands/command_internal.h"
#include "commands/cp437_text.h"
#include "commands/output_sink.h"
#include "editor/session.h"
#include "platform/host_files.h"
#include "platform/host_fs.h"
#include "platform/name_resolver.h"
#include "toolkit/files.h"
#include "toolkit/text.h"

namespace kv::commands {

namespace {

enum class Kind { kMissing, kDirectory, kOther };

Kind KindOf(const std::string& host) {
  struct stat st;
  if (platform::Host().Stat(host.c_str(), &st) != 0) return Kind::kMissing;
  return S_ISDIR(st.st_mode) ? Kind::kDirectory : Kind::kOther;
}

std::string ParentOf(const std::string& host) {
  const size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

// A DOS path as compared, written into key: capitals, '/' as '\\'.
void DosKey(std::string_view path, std::string& key) {
  key.assign(path);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    if (c == '/') c = '\\';
  }
}

// The first conference naming each message base, by its DOS key and by
// its resolved path: 8 bytes an entry (39 bits of the key's hash, a bit
// for the kind of key, the conference's index plus one), at most two
// entries a conference, a table of 2.5 entries a conference. A hash found
// again is made sure of by reading the earlier conference again.
class SharedBases {
 public:
  explicit SharedBases(int64_t count) : slots_(size_t(count * 5 / 2 + 16), 0) {}

  // The earlier conference with the same key, or -1 (the key is then
  // remembered as conference n's); same(j) tells whether conference j's
  // base has the key.
  enum Kind { kDos = 0, kHost = 1 };
  template <typename Same>
  int64_t FirstOf(Kind kind, const std::string& key, int64_t n, Same same) {
    const uint64_t hash = ((std::hash<std::string>{}(key) >> 25) << 1) | uint64_t(kind);
    for (size_t at = size_t(hash % slots_.size());; at = (at + 1) % slots_.size()) {
      const uint64_t slot = slots_[at];
      if (slot == 0) {
        slots_[at] = (hash << 24) | uint64_t(n + 1);
        return -1;
      }
      const int64_t j = int64_t(slot & 0xFFFFFF) - 1;
      if ((slot >> 24) == hash && same(j)) return j;
    }
  }

 private:
  std::vector<uint64_t> slots_;
};

// Each problem is written as it is found; the conferences are read a piece
// at a time.
class CheckRun {
 public:
  CheckRun(const Options& o, OutputSink& sink, ConferenceStream& stream)
      : name_(o.files[0]), json_(o.json), sink_(sink), stream_(stream), bases_(stream.count()) {
    if (json_) piece_ = "[";
    for (const FieldInfo& f : Fields()) {
      if (f.role != PathRole::kNone) path_fields_.push_back(&f);
    }
  }

  void Conference(int64_t i, const ConferenceRecord& r) {
    const std::string_view name14(reinterpret_cast<const char*>(r.bytes.data()), 14);
    if (TrimmedView(name14).empty()) return;
    ++checked_;
    for (const FieldInfo* field : path_fields_) {
      const FieldInfo& f = *field;
      // The slot's text without the blanks and zero bytes around it.
      path_ = TrimmedView(std::string_view(
          reinterpret_cast<const char*>(r.bytes.data()) + f.slot.offset, size_t(f.slot.width)));
      if (path_.empty()) continue;
      const std::string_view path = path_;
      auto add = [&](std::string_view problem, bool error) {
        Tell(i, TrimmedView(name14.substr(0, 13)), f, path, problem, error);
      };
      if (!PathCheckPasses(path)) {
        add("not a valid file name", true);
        continue;
      }
      int condition = 0;
      mode_t mode = 0;
      if (!Resolve(f, path, host_, &condition, &mode)) {
        if (condition == 15 && path.size() >= 2 && path[1] == ':') {
          add(std::string("drive ") + char(path[0] & ~0x20) + ": is not mapped", true);
        } else {
          add(ErrorMessageText(ConditionToError(condition)), true);
        }
        if (f.form_field == 13) SharedBase(i, f, nullptr, add);
        continue;
      }
      const Kind kind = mode == 0 ? KindOf(host_) : S_ISDIR(mode) ? Kind::kDirectory : Kind::kOther;
      if (f.role == PathRole::kDirectory) {
        if (kind == Kind::kMissing) add("no such directory", true);
        if (kind == Kind::kOther) add("not a directory", true);
        continue;
      }
      if (kind == Kind::kDirectory) {
        add("a directory, not a file", true);
      } else if (kind == Kind::kMissing) {
        if (KindOf(ParentOf(host_)) != Kind::kDirectory) {
          add("no such directory", true);
        } else {
          add("no such file", false);
        }
      }
      if (f.form_field == 13) SharedBase(i, f, &host_, add);
    }
  }

  void Finish() {
    if (json_) {
      piece_ += told_ == 0 ? "]\n" : "\n]\n";
    } else {
      piece_ += Plural(checked_, "conference", "conferences") +
                " checked: " + Plural(errors_, "error", "errors") + ", " +
                Plural(warnings_, "warning", "warnings") + "\n";
    }
    sink_.Write(piece_);
    piece_.clear();
  }

  long errors() const { return errors_; }

 private:
  bool Resolve(const FieldInfo& f, std::string_view dos, std::string& host, int* condition,
               mode_t* mode) {
    if (f.role == PathRole::kDirectory && dos.size() > 1 && dos.back() == '\\') {
      dos.remove_suffix(1);
    }
    return resolver_.Resolve(dos, host, condition, mode);
  }

  // Two conferences share a message base when their DOS paths are the same
  // (mapped or not) or name the same host file: the first of either is told.
  // host is the resolved path, or null when it did not resolve.
  template <typename Add>
  void SharedBase(int64_t i, const FieldInfo& f, const std::string* host, Add& add) {
    DosKey(path_, dos_key_);
    int64_t first = bases_.FirstOf(SharedBases::kDos, dos_key_, i, [&](int64_t j) {
      if (!Earlier(j)) return false;
      DosKey(TrimmedView(SlotText(earlier_, f)), other_);
      return other_ == dos_key_;
    });
    if (host != nullptr) {
      const int64_t by_host = bases_.FirstOf(SharedBases::kHost, *host, i, [&](int64_t j) {
        if (!Earlier(j)) return false;
        // The same text names the same file in a tree that does not change.
        const std::string_view text = TrimmedView(SlotText(earlier_, f));
        if (text == path_) return true;
        int condition = 0;
        mode_t mode = 0;
        return Resolve(f, text, other_, &condition, &mode) && other_ == *host;
      });
      if (by_host >= 0 && (first < 0 || by_host < first)) first = by_host;
    }
    if (first >= 0 && Earlier(first)) {
      problem_.clear();
      AppendConferenceTitle(problem_, first, earlier_);
      problem_ += " has the same message base";
      add(problem_, false);
    }
  }

  // Conference j read again into earlier_ (kept for the next question).
  bool Earlier(int64_t j) {
    if (j == earlier_index_) return true;
    earlier_index_ = -1;
    if (!stream_.ReadRecord(j, earlier_)) return false;
    earlier_index_ = j;
    return true;
  }

  // One problem of conference `number` (its name and the path as bytes of
  // the record).
  void Tell(int64_t number, std::string_view name, const FieldInfo& f, std::string_view path,
            std::string_view problem, bool error) {
    (error ? errors_ : warnings_) += 1;
    const std::string conf_name = DecodeCp437(name);
    text_.clear();
    AppendDecoded(text_, path);
    char digits[24];
    const std::string_view number_text(digits,
                                       std::to_chars(digits, digits + sizeof digits, number).ptr);
    if (json_) {
      piece_ += told_ == 0 ? "\n  " : ",\n  ";
      piece_ += "{\"conference\": ";
      piece_ += number_text;
      piece_ += ", \"name\": ";
      AppendJsonString(piece_, conf_name);
      piece_ += ", \"field\": \"";
      piece_ += f.key;
      piece_ += "\", \"path\": ";
      AppendJsonString(piece_, text_);
      piece_ += ", \"problem\": ";
      AppendJsonString(piece_, problem);
      piece_ += ", \"severity\": \"";
      piece_ += error ? "error" : "warning";
      piece_ += "\"}";
    } else {
      piece_ += name_;
      piece_ += ": conference ";
      piece_ += number_text;
      piece_ += ' ';
      AppendQuoted(piece_, conf_name);
      piece_ += ": ";
      piece_ += f.label;
      piece_ += ' ';
      AppendBare(piece_, text_);
      piece_ += ": ";
      piece_ += problem;
      piece_ += error ? " (error)\n" : " (warning)\n";
    }
    ++told_;
    if (piece_.size() >= kCommandPiece) {
      sink_.Write(piece_);
      piece_.clear();
    }
  }

  const std::string& name_;
  bool json_;
  OutputSink& sink_;
  ConferenceStream& stream_;
  SharedBases bases_;
  std::vector<const FieldInfo*> path_fields_;  // the fields that hold paths, in record order
  // Directories resolved and read once for a stretch of the run.
  platform::NameResolver resolver_;
  std::string piece_;
  std::string_view path_;        // the path being checked, in the record
  std::string host_;             // its host path
  std::string dos_key_, other_;  // its DOS key, and another's key or host path
  std::string problem_, text_;   // a problem told, and a path decoded
  ConferenceRecord earlier_;
  int64_t earlier_index_ = -1;  // the conference in earlier_
  long checked_ = 0, errors_ = 0, warnings_ = 0, told_ = 0;
};

}  // namespace

int CheckCommand(const Options& o, const Output& output) {
  const std::string& name = o.files[0];
  OutputSink sink(output);
  if (!sink.Open({{name}, {}})) return 2;
  ConferenceStream stream;
  if (!OpenConferenceOrReport(name, stream, output)) return 2;
  CheckRun run(o, sink, stream);
  int64_t i = 0;
  for (const ConferenceRecord* r = stream.Next(); r != nullptr && !sink.failed();
       r = stream.Next(), ++i) {
    run.Conference(i, *r);
  }
  if (!StreamReadOrReport(name, stream, output)) return 2;
  run.Finish();
  if (!sink.Finish()) return 2;
  return run.errors() > 0 ? 1 : 0;
}

}  // namespace kv::commands
