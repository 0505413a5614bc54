// history: the kept versions of the conference file, oldest first, each
// with how many conferences the next newer one changed.
#include <algorithm>
#include <ctime>
#include <memory>

#include "commands/command_internal.h"
#include "commands/cp437_text.h"
#include "commands/output_sink.h"
#include "history/history.h"
#include "platform/cp437.h"

namespace kv::commands {

namespace {

// A file's name as JSON text: kept when it is UTF-8, else taken as the
// code page 437 bytes of a DOS name.
std::string NameText(std::string_view name) {
  size_t i = 0;
  char32_t ch = 0;
  while (i < name.size() && platform::DecodeUtf8(name, i, ch)) {
  }
  return i == name.size() ? std::string(name) : DecodeCp437(name);
}

std::string BaseName(const std::string& name) {
  const size_t at = name.find_last_of("/\\");
  return at == std::string::npos ? name : name.substr(at + 1);
}

// "12-20-2026" and "14:03" of a time, local.
void DateAndTime(const timespec& when, std::string& date, std::string& time) {
  std::tm tm{};
  const std::time_t t = when.tv_sec;
  localtime_r(&t, &tm);
  char d[16], h[8];
  std::strftime(d, sizeof d, "%m-%d-%Y", &tm);
  std::strftime(h, sizeof h, "%H:%M", &tm);
  date = d;
  time = h;
}

struct Row {
  std::string name, date, time, error;
  int number = 0;
  long conferences = 0, changed = 0;
};

}  // namespace

int HistoryCommand(const Options& o, const Output& output) {
  const std::string& conference = o.files[0];
  OutputSink sink(output);
  if (!sink.Open({{conference}, {}})) return 2;
  // Each file is read a piece at a time, side by side with the next newer.
  auto newer = std::make_unique<ConferenceStream>();
  if (!OpenConferenceOrReport(conference, *newer, output)) return 2;
  std::string newer_name = conference;
  // Through a link, the versions are those beside the file it names and
  // those a session started through the link kept beside the link.
  const std::string file = ConferenceFileOf(conference);
  const std::vector<history::Version> versions =
      file == conference ? history::ListVersions(conference)
                         : history::ListVersionsOfBoth(file, conference);
  if (versions.empty()) {
    // The conference file is read through all the same: a failure is told.
    ConferenceStream none;
    ForEachConferencePair(*newer, none, [](int64_t, auto, auto) { return true; });
    if (!StreamReadOrReport(conference, *newer, output)) return 2;
  }
  // From the newest back: each version against the next newer one that
  // could be read (the newest against the conference file). A conference
  // present in only one of them counts as changed.
  std::vector<Row> rows(versions.size());
  for (size_t k = versions.size(); k-- > 0;) {
    const history::Version& v = versions[k];
    Row& row = rows[k];
    row.name = BaseName(v.name);
    row.number = v.number;
    DateAndTime(v.modified, row.date, row.time);
    auto older = std::make_unique<ConferenceStream>();
    if (!older->Open(v.host_path, &row.error)) continue;
    newer->Rewind();
    long changed =
        long(std::max(older->count(), newer->count()) - std::min(older->count(), newer->count()));
    ForEachConferencePair(
        *older, *newer, [&changed](int64_t, const ConferenceRecord* a, const ConferenceRecord* b) {
          if (a != nullptr && b != nullptr && a->bytes != b->bytes) ++changed;
          return true;
        });
    if (older->failed()) {
      row.error = older->error();
      continue;
    }
    if (!StreamReadOrReport(newer_name, *newer, output)) return 2;
    row.conferences = long(older->count());
    row.changed = changed;
    newer = std::move(older);
    newer_name = v.name;
  }
  std::string out;
  if (o.json) {
    out = "[";
    for (size_t k = 0; k < rows.size(); ++k) {
      const Row& r = rows[k];
      out += k == 0 ? "\n  " : ",\n  ";
      out += "{\"name\": ";
      AppendJsonString(out, NameText(r.name));
      out += ", \"number\": " + std::to_string(r.number) + ", \"date\": \"" + r.date +
             "\", \"time\": \"" + r.time + "\", ";
      if (r.error.empty()) {
        out += "\"conferences\": " + std::to_string(r.conferences) +
               ", \"changed\": " + std::to_string(r.changed) + "}";
      } else {
        out += "\"error\": ";
        AppendJsonString(out, NameText(r.error));
        out += "}";
      }
    }
    out += rows.empty() ? "]\n" : "\n]\n";
  } else {
    for (const Row& r : rows) {
      out += r.name + "  " + r.date + " " + r.time + "  ";
      out += r.error.empty() ? Plural(r.conferences, "conference", "conferences") + "  " +
                                   std::to_string(r.changed) + " changed"
                             : r.error;
      out += "\n";
    }
    if (rows.empty()) output.Err("kedravon: no versions of " + conference + " are kept");
  }
  sink.Write(out);
  return sink.Finish() ? 0 : 2;
}

}  // namespace kv::commands
