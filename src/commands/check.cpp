// check: every named conference's paths against the mapped tree.
#include <sys/stat.h>

#include <optional>
#include <unordered_map>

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

struct Finding {
  int64_t number;
  std::string name;  // UTF-8, trimmed
  const FieldInfo* field;
  std::string path;  // UTF-8, as stored (trimmed)
  std::string problem;
  bool error;
};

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

// A DOS path as compared: capitals, '/' as '\\'.
std::string DosKey(std::string_view path) {
  std::string key = UpperCase(path);
  for (char& c : key) {
    if (c == '/') c = '\\';
  }
  return "dos:" + key;
}

// The first conference of the message base known by its DOS key and, when
// it resolves, its host path; number when it is the first.
int64_t FirstWithBase(std::unordered_map<std::string, int64_t>& bases, const std::string& dos_key,
                      const std::optional<std::string>& host, int64_t number) {
  int64_t first = number;
  for (const std::string* key : {&dos_key, host ? &*host : nullptr}) {
    if (key == nullptr) continue;
    auto [at, fresh] = bases.emplace(*key, number);
    if (!fresh && at->second < first) first = at->second;
  }
  return first;
}

}  // namespace

int CheckCommand(const Options& o, const Output& output) {
  const std::string& name = o.files[0];
  OutputSink sink(output);
  if (!sink.Open({{name}, {}})) return 2;
  ConferenceData data;
  if (!ReadConferenceOrReport(name, data, output)) return 2;
  std::vector<Finding> findings;
  // The first conference naming each message base.
  std::unordered_map<std::string, int64_t> bases;
  long checked = 0, errors = 0, warnings = 0;
  // Each directory resolved and read once for the whole run.
  platform::NameResolver resolver;
  for (size_t i = 0; i < data.records.size(); ++i) {
    const ConferenceRecord& r = data.records[i];
    const std::string_view name14(reinterpret_cast<const char*>(r.bytes.data()), 14);
    if (TrimBoth(name14).empty()) continue;
    ++checked;
    const std::string conf_name = DecodeCp437(TrimBoth(name14.substr(0, 13)));
    for (const FieldInfo& f : Fields()) {
      if (f.role == PathRole::kNone) continue;
      std::string path = TrimBoth(SlotText(r, f));
      if (path.empty()) continue;
      auto add = [&](std::string problem, bool error) {
        findings.push_back(
            {int64_t(i), conf_name, &f, DecodeCp437(path), std::move(problem), error});
        (error ? errors : warnings) += 1;
      };
      if (!PathCheckPasses(path)) {
        add("not a valid file name", true);
        continue;
      }
      std::string dos = path;
      if (f.role == PathRole::kDirectory && dos.size() > 1 && dos.back() == '\\') dos.pop_back();
      int condition = 0;
      mode_t mode = 0;
      const auto host = resolver.Resolve(dos, &condition, &mode);
      // Two conferences share a message base when their DOS paths are the
      // same (mapped or not) or name the same host file.
      auto shared_base = [&] {
        if (f.form_field != 13) return;
        const int64_t first = FirstWithBase(bases, DosKey(path), host, int64_t(i));
        if (first != int64_t(i)) {
          add(ConferenceTitle(first, data.records[size_t(first)]) + " has the same message base",
              false);
        }
      };
      if (!host) {
        if (condition == 15 && dos.size() >= 2 && dos[1] == ':') {
          add(std::string("drive ") + char(dos[0] & ~0x20) + ": is not mapped", true);
        } else {
          add(ErrorMessageText(ConditionToError(condition)), true);
        }
        shared_base();
        continue;
      }
      const Kind kind = mode == 0 ? KindOf(*host) : S_ISDIR(mode) ? Kind::kDirectory : Kind::kOther;
      if (f.role == PathRole::kDirectory) {
        if (kind == Kind::kMissing) add("no such directory", true);
        if (kind == Kind::kOther) add("not a directory", true);
        continue;
      }
      if (kind == Kind::kDirectory) {
        add("a directory, not a file", true);
      } else if (kind == Kind::kMissing) {
        if (KindOf(ParentOf(*host)) != Kind::kDirectory) {
          add("no such directory", true);
        } else {
          add("no such file", false);
        }
      }
      shared_base();
    }
  }
  if (o.json) {
    std::string out = "[";
    for (size_t k = 0; k < findings.size(); ++k) {
      const Finding& f = findings[k];
      out += k == 0 ? "\n  " : ",\n  ";
      out += "{\"conference\": " + std::to_string(f.number) + ", \"name\": ";
      AppendJsonString(out, f.name);
      out += ", \"field\": \"" + f.field->key + "\", \"path\": ";
      AppendJsonString(out, f.path);
      out += ", \"problem\": ";
      AppendJsonString(out, f.problem);
      out += std::string(", \"severity\": \"") + (f.error ? "error" : "warning") + "\"}";
    }
    out += findings.empty() ? "]\n" : "\n]\n";
    sink.Write(out);
  } else {
    std::string out;
    for (const Finding& f : findings) {
      out += name + ": conference " + std::to_string(f.number) + " ";
      AppendQuoted(out, f.name);
      out += ": " + std::string(f.field->label) + " " + f.path + ": " + f.problem +
             (f.error ? " (error)\n" : " (warning)\n");
    }
    out += Plural(checked, "conference", "conferences") +
           " checked: " + Plural(errors, "error", "errors") + ", " +
           Plural(warnings, "warning", "warnings") + "\n";
    sink.Write(out);
  }
  if (!sink.Finish()) return 2;
  return errors > 0 ? 1 : 0;
}

}  // namespace kv::commands
