// The changes list against hand-made conference and work files: the editor
// fixture's drive tree, with the conference file beside the work file and a
// console that keeps the screen as it was before each key it hands over.
#ifndef KV_TESTS_REVIEW_REVIEW_FIXTURE_H_
#define KV_TESTS_REVIEW_REVIEW_FIXTURE_H_

#include <string>
#include <string_view>
#include <vector>

#include "commands/command_internal.h"
#include "editor/editor_fixture.h"
#include "recovery/recovery.h"

namespace kv::test {

// The screen before each key (or mouse press) the script hands over.
class SeeingConsole : public platform::VirtualConsole {
 public:
  std::vector<std::string> seen;
  // The first screen seen from `from` on that shows text; -1 if none.
  int Find(std::string_view text, int from = 0) const {
    for (int i = from; i < int(seen.size()); ++i) {
      if (seen[size_t(i)].find(text) != std::string::npos) return i;
    }
    return -1;
  }

 protected:
  void CollectInput(int timeout_ms) override {
    if (!ScriptEmpty()) {
      seen.push_back(Dump());
      rows.push_back({});
      for (int r = 1; r <= 25; ++r) rows.back().push_back(RowText(r));
      attrs.push_back({});
      for (int r = 1; r <= 25; ++r) attrs.back().push_back(AttrAt(r, 1));
    }
    VirtualConsole::CollectInput(timeout_ms);
  }

 public:
  // Row by row (code page 437 bytes) and the attribute of column 1.
  std::vector<std::vector<std::string>> rows;
  std::vector<std::vector<int>> attrs;
};

inline std::string FileBytes(const std::vector<ConferenceRecord>& records,
                             std::string_view tail = {}) {
  std::string bytes = {char(kRecordSize & 0xFF), char(kRecordSize >> 8)};
  for (const ConferenceRecord& r : records) bytes.append(r.bytes.begin(), r.bytes.end());
  bytes += tail;
  return bytes;
}

// n conferences as the editor fixture makes them: 0 the main board (with
// its fixed values), then CONF 1, CONF 2, ...
inline std::vector<ConferenceRecord> Board(int n) {
  std::vector<ConferenceRecord> records;
  for (int i = 0; i < n; ++i) {
    records.push_back(MakeConference(i == 0 ? "MAIN BOARD" : "CONF " + std::to_string(i)));
  }
  records[0].bytes[14] = 1;  // public, as the form forces it
  return records;
}

// The diff command's lines of the two files, one string each.
inline std::vector<std::string> DiffLines(std::string_view conference_bytes,
                                          std::string_view work_bytes, std::string_view a_name,
                                          std::string_view b_name) {
  commands::ConferenceData a, b;
  std::string error;
  EXPECT_TRUE(commands::ParseConferenceData(conference_bytes, a, &error)) << error;
  EXPECT_TRUE(commands::ParseConferenceData(work_bytes, b, &error)) << error;
  std::vector<std::string> lines;
  const std::string text = commands::ChangeLines(commands::Differences(a, b, a_name, b_name));
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

class ReviewTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    SetRunConferenceFile(ConferencePath());
    SetOwnProgramNameOverride(dir_.Path("KEDRAVON.EXE"));  // the form beside it, for the save
  }
  void TearDown() override {
    SetOwnProgramNameOverride("");
    SetRunConferenceFile("");
    EditorTest::TearDown();
  }

  std::string ConferencePath() const { return dir_.Path("c/PCB/CNAMES.@@@"); }
  void WriteBoth(const std::vector<ConferenceRecord>& conference,
                 const std::vector<ConferenceRecord>& work) {
    dir_.Write("c/PCB/CNAMES.@@@", FileBytes(conference));
    WriteWorkFile(work);
  }
  // The session on the seeing console's script.
  void RunSeen() {
    session_.files = files_;
    session_.colours = &colours_;
    LoadConferences(WorkPath(), session_.work);
    StartSession(session_);
    RunSession(session_);
    EXPECT_TRUE(seen_.ScriptEmpty()) << seen_.ScriptLeft() << " keys were not read";
  }
  // The lines the diff command gives for the two files now.
  std::vector<std::string> PendingLines() const {
    return DiffLines(dir_.Read("c/PCB/CNAMES.@@@"), dir_.Read("c/PCB/CNAMES.TMP"), ConferencePath(),
                     WorkPath());
  }
  // Row r of the screen seen before key k, without its trailing blanks.
  std::string Row(int k, int r) const {
    return TrimRight(seen_.rows.at(size_t(k)).at(size_t(r - 1)));
  }

  SeeingConsole seen_;
  platform::ScopedConsole on_seen_{seen_};
};

}  // namespace kv::test

#endif  // KV_TESTS_REVIEW_REVIEW_FIXTURE_H_
