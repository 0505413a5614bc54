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

// Compares the raw bytes over the slot's whole width, before any trimming or decoding.
bool SameSlot(const ConferenceRecord& a, const ConferenceRecord& b, const FieldInfo& f) {
  return std::equal(a.bytes.begin() + f.slot.offset, a.bytes.begin() + f.slot.offset + f.slot.width,
                    b.bytes.begin() + f.slot.offset);
}

}  // namespace

// Equal records return at once without a walk over the fields. A difference in bytes that no field
// covers would count as 0.
int ChangedFieldCount(const ConferenceRecord& a, const ConferenceRecord& b) {
  if (std::equal(a.bytes.begin(), a.bytes.end(), b.bytes.begin())) return 0;
  int n = 0;
  for (const FieldInfo& f : Fields()) n += SameSlot(a, b, f) ? 0 : 1;
  return n;
}

// At least one of ra and rb must be non-null. The changes keep these pointers and do not copy the
// records, so both records must stay in place until the changes have been written or dropped.
void AppendConferenceChanges(int64_t number, const ConferenceRecord* ra, const ConferenceRecord* rb,
                             std::string_view only_a, std::string_view only_b,
                             std::vector<Change>& changes) {
  // Static because the changes of an added conference point to it after this function returns.
  static const ConferenceRecord blank = BlankRecord();
  if (ra == nullptr || rb == nullptr) {
    Change c;
    c.number = number;
    c.title = ConferenceTitle(c.number, ra ? *ra : *rb);
    c.a = ra;
    c.b = rb;
    c.only = std::string(ra ? only_a : only_b);
    // Worked out before the push, which moves c and its text away.
    const bool added = c.only == "added";
    changes.push_back(std::move(c));
    // What an import adds is shown against a blank record.
    if (!added) return;
    // An added conference thus gives one change without a field, then one for each field that
    // differs from the blank record.
    ra = &blank;
  }
  if (std::equal(ra->bytes.begin(), ra->bytes.end(), rb->bytes.begin())) return;
  // The blank record has no name, so an added conference is titled from rb. Otherwise the title
  // comes from ra, and a renamed conference is listed under its old name.
  const std::string title = ConferenceTitle(number, ra == &blank ? *rb : *ra);
  for (const FieldInfo& f : Fields()) {
    if (SameSlot(*ra, *rb, f)) continue;
    Change c;
    c.number = number;
    c.title = title;
    c.field = &f;
    c.a = ra;
    c.b = rb;
    changes.push_back(std::move(c));
  }
}

void ConferenceChanges(int64_t number, const ConferenceRecord* ra, const ConferenceRecord* rb,
                       std::string_view only_a, std::string_view only_b, ChangeWriter& writer) {
  // The writer's vector is reused from one conference to the next to save allocations. Its entries
  // are written before this returns, while the records they point to are still valid.
  std::vector<Change>& changes = writer.conference_;
  changes.clear();
  AppendConferenceChanges(number, ra, rb, only_a, only_b, changes);
  for (const Change& c : changes) writer.Add(c);
}

// Conferences are paired by their index, not by name, so one inserted in the middle shows up as
// changes in those after it. The result points into a and b, which must outlive it unchanged.
std::vector<Change> Differences(const ConferenceData& a, const ConferenceData& b,
                                std::string_view only_a, std::string_view only_b) {
  std::vector<Change> changes;
  const size_t na = a.records.size(), nb = b.records.size();
  for (size_t i = 0; i < std::max(na, nb); ++i) {
    AppendConferenceChanges(int64_t(i), i < na ? &a.records[i] : nullptr,
                            i < nb ? &b.records[i] : nullptr, only_a, only_b, changes);
  }
  if (a.tail != b.tail) {
    Change c;
    c.tail = true;
    // With 5 and 3 records this is 3. Neither ChangeLine nor ChangeWriter::Add writes the number
    // of a tail change.
    c.number = int64_t(std::min(na, nb));
    changes.push_back(std::move(c));
  }
  return changes;
}

std::string ChangeLine(const Change& c) {
  // A tail change has neither title, field nor records, so it has to be handled before those are
  // used.
  if (c.tail) return "trailing partial record: differs";
  // Appended in place: a long list makes its lines a page at a time.
  std::string out;
  out.reserve(c.title.size() + 96);
  out += c.title;
  out += ": ";
  if (c.field == nullptr) {
    out += c.only == "added" ? std::string_view("added") : std::string_view("only in ");
    if (c.only != "added") out += c.only;
    return out;
  }
  out += c.field->key;
  out += ": ";
  // A change with a field has both records set, the blank one standing in for an added conference,
  // so both can be dereferenced.
  out += ShownValue(*c.a, *c.field);
  out += " -> ";
  out += ShownValue(*c.b, *c.field);
  return out;
}

std::string ChangeLines(const std::vector<Change>& changes) {
  std::string out;
  for (const Change& c : changes) out += ChangeLine(c) + "\n";
  return out;
}

void ChangeWriter::Add(const Change& c) {
  if (json_) {
    // The comma goes before each entry but the first, so no entry needs to know whether another
    // follows.
    piece_ += count_ == 0 ? "\n  " : ",\n  ";
    if (c.tail) {
      piece_ += "{\"trailing_partial_record\": \"differs\"}";
    } else {
      piece_ += "{\"conference\": " + std::to_string(c.number) + ", \"name\": ";
      piece_ += NameJson(c.a ? *c.a : *c.b);
      if (c.field == nullptr) {
        piece_ += ", \"only_in\": ";
        // This text can be a file name from the command line, so it is escaped. The field key
        // below is written as it is.
        AppendJsonString(piece_, c.only);
      } else {
        piece_ += ", \"field\": \"" + c.field->key + "\", \"a\": ";
        AppendJsonValue(piece_, *c.a, *c.field);
        piece_ += ", \"b\": ";
        AppendJsonValue(piece_, *c.b, *c.field);
      }
      piece_ += "}";
    }
  } else {
    piece_ += ChangeLine(c);
    piece_ += '\n';
  }
  ++count_;
  // Text gathers until it reaches the piece size, which bounds the memory used however long the
  // list is. The remainder waits for Finish.
  if (piece_.size() >= kCommandPiece) {
    sink_.Write(piece_);
    piece_.clear();
  }
}

// Must be called once, after the last Add, or the last piece is lost and the JSON list stays open.
// With no changes the bracket closes on the same line.
void ChangeWriter::Finish() {
  if (json_) piece_ += count_ == 0 ? "]\n" : "\n]\n";
  sink_.Write(piece_);
  piece_.clear();
}

// Both streams must stand at their first record, since i is taken as the index of what Next gives.
// With 5 and 3 records, the visitor gets a null rb for 3 and 4.
bool ForEachConferencePair(ConferenceStream& a, ConferenceStream& b, const PairVisitor& visit) {
  const int64_t na = a.count(), nb = b.count();
  for (int64_t i = 0; i < std::max(na, nb); ++i) {
    const ConferenceRecord* ra = i < na ? a.Next() : nullptr;
    const ConferenceRecord* rb = i < nb ? b.Next() : nullptr;
    // A null below a file's count means a failed read, not its end. A visitor that stops the loop
    // still gives true.
    if ((i < na && ra == nullptr) || (i < nb && rb == nullptr)) return false;
    if (!visit(i, ra, rb)) break;
  }
  return true;
}

void TailChange(const ConferenceStream& a, const ConferenceStream& b, ChangeWriter& writer) {
  if (a.tail() == b.tail()) return;
  Change c;
  c.tail = true;
  c.number = std::min(a.count(), b.count());
  writer.Add(c);
}

// Both files are read side by side a piece at a time; each difference is
// written as it is found.
int DiffCommand(const Options& o, const Output& output) {
  OutputSink sink(output);
  if (!sink.Open({{o.files[0], o.files[1]}, {}})) return 2;
  ConferenceStream a, b;
  if (!OpenConferenceOrReport(o.files[0], a, output) ||
      !OpenConferenceOrReport(o.files[1], b, output)) {
    return 2;
  }
  ChangeWriter writer(o.json, sink);
  ForEachConferencePair(a, b,
                        [&](int64_t i, const ConferenceRecord* ra, const ConferenceRecord* rb) {
                          ConferenceChanges(i, ra, rb, o.files[0], o.files[1], writer);
                          // Stops reading once the output has failed, as the rest could not be
                          // written.
                          return !sink.failed();
                        });
  // The loop's result is not needed, because a failed read stays recorded in its stream. Checking
  // before the tail and Finish keeps a cut-off comparison from ending like a complete one.
  if (!StreamReadOrReport(o.files[0], a, output) || !StreamReadOrReport(o.files[1], b, output)) {
    return 2;
  }
  TailChange(a, b, writer);
  writer.Finish();
  // A failed write gives 2 even when differences were found. Otherwise the status is 1 for at
  // least one change, a differing tail included, and 0 for none.
  if (!sink.Finish()) return 2;
  return writer.count() == 0 ? 0 : 1;
}

}  // namespace kv::commands
