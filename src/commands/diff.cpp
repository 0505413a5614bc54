// diff: two conference files compared conference by conference, field by
// field; the same lines show what an import would change.
#include <algorithm>

#include "app/shell.h"
#include "commands/command_internal.h"
#include "commands/cp437_text.h"
#include "commands/output_sink.h"
#include "toolkit/text.h"

namespace kv::commands {

namespace {

std::string NameJson(const ConferenceRecord& r) {
  std::string out;
  std::string_view name(reinterpret_cast<const char*>(r.bytes.data()), 13);
  AppendJsonString(out, DecodeCp437(TrimBoth(name)));
  return out;
}

bool SameSlot(const ConferenceRecord& a, const ConferenceRecord& b, const FieldInfo& f) {
  return std::equal(a.bytes.begin() + f.slot.offset, a.bytes.begin() + f.slot.offset + f.slot.width,
                    b.bytes.begin() + f.slot.offset);
}

}  // namespace

std::vector<Change> Differences(const ConferenceData& a, const ConferenceData& b,
                                std::string_view only_a, std::string_view only_b) {
  static const ConferenceRecord blank = BlankRecord();
  std::vector<Change> changes;
  const size_t na = a.records.size(), nb = b.records.size();
  for (size_t i = 0; i < std::max(na, nb); ++i) {
    const ConferenceRecord* ra = i < na ? &a.records[i] : nullptr;
    const ConferenceRecord* rb = i < nb ? &b.records[i] : nullptr;
    if (ra == nullptr || rb == nullptr) {
      Change c;
      c.number = int64_t(i);
      c.title = ConferenceTitle(c.number, ra ? *ra : *rb);
      c.a = ra;
      c.b = rb;
      c.only = std::string(ra ? only_a : only_b);
      changes.push_back(c);
      // What an import adds is shown against a blank record.
      if (c.only != "added") continue;
      ra = &blank;
    }
    if (std::equal(ra->bytes.begin(), ra->bytes.end(), rb->bytes.begin())) continue;
    const std::string title = ConferenceTitle(int64_t(i), *ra);
    for (const FieldInfo& f : Fields()) {
      if (SameSlot(*ra, *rb, f)) continue;
      Change c;
      c.number = int64_t(i);
      c.title = ra == &blank ? ConferenceTitle(c.number, *rb) : title;
      c.field = &f;
      c.a = ra;
      c.b = rb;
      changes.push_back(c);
    }
  }
  if (a.tail != b.tail) {
    Change c;
    c.tail = true;
    c.number = int64_t(std::min(na, nb));
    changes.push_back(c);
  }
  return changes;
}

std::string ChangeLines(const std::vector<Change>& changes) {
  std::string out;
  for (const Change& c : changes) {
    if (c.tail) {
      out += "trailing partial record: differs\n";
    } else if (c.field == nullptr) {
      out += c.title + ": " + (c.only == "added" ? "added" : "only in " + c.only) + "\n";
    } else {
      out += c.title + ": " + c.field->key + ": " + ShownValue(*c.a, *c.field) + " -> " +
             ShownValue(*c.b, *c.field) + "\n";
    }
  }
  return out;
}

std::string ChangeJson(const std::vector<Change>& changes) {
  std::string out = "[";
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    out += i == 0 ? "\n  " : ",\n  ";
    if (c.tail) {
      out += "{\"trailing_partial_record\": \"differs\"}";
      continue;
    }
    out += "{\"conference\": " + std::to_string(c.number) + ", \"name\": ";
    out += NameJson(c.a ? *c.a : *c.b);
    if (c.field == nullptr) {
      out += ", \"only_in\": ";
      AppendJsonString(out, c.only);
    } else {
      out += ", \"field\": \"" + c.field->key + "\", \"a\": ";
      AppendJsonValue(out, *c.a, *c.field);
      out += ", \"b\": ";
      AppendJsonValue(out, *c.b, *c.field);
    }
    out += "}";
  }
  out += changes.empty() ? "]\n" : "\n]\n";
  return out;
}

int DiffCommand(const Options& o, const Output& output) {
  OutputSink sink(output);
  if (!sink.Open({{o.files[0], o.files[1]}, {}})) return 2;
  ConferenceData a, b;
  if (!ReadConferenceOrReport(o.files[0], a, output) ||
      !ReadConferenceOrReport(o.files[1], b, output)) {
    return 2;
  }
  const std::vector<Change> changes = Differences(a, b, o.files[0], o.files[1]);
  sink.Write(o.json ? ChangeJson(changes) : ChangeLines(changes));
  if (!sink.Finish()) return 2;
  return changes.empty() ? 0 : 1;
}

}  // namespace kv::commands
