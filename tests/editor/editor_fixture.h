// Scripted editor sessions on the virtual console: a temporary drive tree
// mapped as C: and D:, a work file of conferences made in the test, and a
// small conference form and screen library built in the test.
#ifndef KV_TESTS_EDITOR_EDITOR_FIXTURE_H_
#define KV_TESTS_EDITOR_EDITOR_FIXTURE_H_

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/colour_set.h"
#include "app/shell.h"
#include "conference/record.h"
#include "editor/conference_form.h"
#include "editor/session.h"
#include "formedit/form_definition_writer.h"
#include "formedit/form_engine.h"
#include "platform/host_fs.h"
#include "scrndisp/screen_library_writer.h"
#include "support/console_fixture.h"
#include "support/temp_dir.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace kv::test {

// Sets one record field by its form field, from the text the form shows.
inline void SetField(ConferenceRecord& r, int field, std::string_view text) {
  const RecordField f = FieldOfForm(field);
  const size_t at = size_t(f.offset);
  switch (f.kind) {
    case RecordFieldKind::kName:
    case RecordFieldKind::kFixedText:
      for (int i = 0; i < f.width; ++i) {
        r.bytes[at + size_t(i)] = size_t(i) < text.size() ? uint8_t(text[size_t(i)]) : ' ';
      }
      break;
    case RecordFieldKind::kYesNo:
      r.bytes[at] = text == "Y" ? 1 : 0;
      break;
    case RecordFieldKind::kWord: {
      const int v = std::stoi(std::string(text));
      r.bytes[at] = uint8_t(v & 0xFF);
      r.bytes[at + 1] = uint8_t((v >> 8) & 0xFF);
      break;
    }
    case RecordFieldKind::kByte:
      r.bytes[at] = uint8_t(std::stoi(std::string(text)));
      break;
    case RecordFieldKind::kNone:
      break;
  }
}

// The record field as text: fixed texts trimmed, numbers in decimal, Y/N.
inline std::string FieldValue(const ConferenceRecord& r, int field) {
  const RecordField f = FieldOfForm(field);
  const size_t at = size_t(f.offset);
  switch (f.kind) {
    case RecordFieldKind::kName:
    case RecordFieldKind::kFixedText:
      return TrimBoth(std::string(reinterpret_cast<const char*>(&r.bytes[at]), size_t(f.width)));
    case RecordFieldKind::kYesNo:
      return r.bytes[at] == 1 ? "Y" : "N";
    case RecordFieldKind::kWord:
      return std::to_string(int16_t(r.bytes[at] | (r.bytes[at + 1] << 8)));
    case RecordFieldKind::kByte:
      return std::to_string(int(r.bytes[at]));
    case RecordFieldKind::kNone:
      break;
  }
  return {};
}

// A conference with a name and its message base at C:\PCB\<name>\MSGS.
inline ConferenceRecord MakeConference(std::string_view name, std::string_view msgs = "") {
  ConferenceRecord r;
  r.bytes.fill(' ');
  for (int k = 3; k <= 31; ++k) {
    const RecordFieldKind kind = FieldOfForm(k).kind;
    if (kind == RecordFieldKind::kYesNo || kind == RecordFieldKind::kWord ||
        kind == RecordFieldKind::kByte) {
      SetField(r, k, "0");
    }
  }
  SetField(r, 2, name);
  SetField(r, 13, msgs);
  return r;
}

// The name of a key the tests script, for readable test parameters.
inline std::string KeyName(int code) {
  struct Named {
    int code;
    const char* name;
  };
  static constexpr Named kNames[] = {
      {key::kPgUp, "PgUp"},
      {key::kPgDn, "PgDn"},
      {key::kCtrlPgUp, "Ctrl-PgUp"},
      {key::kCtrlPgDn, "Ctrl-PgDn"},
      {key::kF3, "F3"},
      {key::kF4, "F4"},
      {key::kF5, "F5"},
      {key::kAltF3, "Alt-F3"},
      {key::kAltF4, "Alt-F4"},
      {key::kAltF5, "Alt-F5"},
      {key::kCtrlF3, "Ctrl-F3"},
      {key::kCtrlF4, "Ctrl-F4"},
      {key::kCtrlF5, "Ctrl-F5"},
      {key::kShiftF3, "Shift-F3"},
      {key::kShiftF4, "Shift-F4"},
      {key::kShiftF5, "Shift-F5"},
  };
  for (const Named& n : kNames) {
    if (n.code == code) return n.name;
  }
  return "key " + std::to_string(code);
}

class EditorTest : public ConsoleTest {
 protected:
  static constexpr int kMsgsField = 13;  // a path field: the message base

  void SetUp() override {
    dir_.MakeDir("c");
    dir_.MakeDir("d");
    platform::ClearDriveMap();
    platform::ClearFaults();
    platform::MapDrive('C', dir_.Path("c"));
    platform::MapDrive('D', dir_.Path("d"));
    SetMonoMode(false);
    ResetFormEngine();
    dir_.Write("KEDRAVON.FRM", EncodeFormDefinition(ConferenceFormDefs()));
    WriteScreenLibrary();
    files_.form_file = dir_.Path("KEDRAVON.FRM");
    files_.screen_file = dir_.Path("KEDRAVON.BIN");
  }
  void TearDown() override {
    platform::ClearFaults();
    platform::ClearDriveMap();
  }

  // The background and the help screen: one full screen each, the help
  // screen marked on its first row.
  void WriteScreenLibrary() {
    std::vector<LibraryScreen> screens;
    for (const char* name : {"KEDRAVON", "VORNEX"}) {
      LibraryScreen s;
      s.name = name;
      s.option = 25 << 8;  // 25 rows, drawn straight
      s.image.top = 1;
      s.image.left = 1;
      s.image.bottom = 25;
      s.image.right = 80;
      s.image.cells.assign(25 * 80, uint16_t(' ' | (0x1F << 8)));
      const std::string mark = std::string(name) + " SCREEN";
      for (size_t i = 0; i < mark.size(); ++i) {
        s.image.cells[i] = uint16_t(uint8_t(mark[i]) | (0x1F << 8));
      }
      screens.push_back(s);
    }
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(BuildLibrary(screens, file, error)) << error;
    dir_.Write("KEDRAVON.BIN", std::string(file.begin(), file.end()));
  }

  // The work file of the session (a host path), with these conferences.
  void WriteWorkFile(const std::vector<ConferenceRecord>& records) {
    std::string bytes = {char(kRecordSize & 0xFF), char(kRecordSize >> 8)};
    for (const ConferenceRecord& r : records) bytes.append(r.bytes.begin(), r.bytes.end());
    dir_.Write("c/PCB/CNAMES.TMP", bytes);
  }
  // n conferences: 0 the main board, then CONF 1, CONF 2, ...
  void WriteConferences(int n) {
    std::vector<ConferenceRecord> records;
    for (int i = 0; i < n; ++i) {
      records.push_back(MakeConference(i == 0 ? "MAIN BOARD" : "CONF " + std::to_string(i)));
    }
    WriteWorkFile(records);
  }
  std::string WorkPath() const { return dir_.Path("c/PCB/CNAMES.TMP"); }
  ConferenceRecord Record(int i) const {
    const std::string bytes = dir_.Read("c/PCB/CNAMES.TMP");
    ConferenceRecord r;
    const size_t at = 2 + size_t(i) * kRecordSize;
    EXPECT_GE(bytes.size(), at + kRecordSize) << "conference " << i;
    if (bytes.size() >= at + kRecordSize)
      std::copy_n(bytes.begin() + long(at), kRecordSize, r.bytes.begin());
    return r;
  }

  // Loads the work file and runs the session on the scripted keys; the
  // session stays for inspection.
  bool Run() {
    session_.files = files_;
    session_.colours = &colours_;
    LoadConferences(WorkPath(), session_.work);
    StartSession(session_);
    const bool ended = RunSession(session_);
    EXPECT_TRUE(console_.ScriptEmpty()) << console_.ScriptLeft() << " keys were not read";
    return ended;
  }

  // Keys that move from field 2 to field f.
  void TabTo(int f) {
    for (int i = 2; i < f; ++i) console_.Key(key::kTab);
  }
  // Types text over a field of the given width and clears the rest.
  void TypeField(std::string_view text, int width) {
    console_.Type(text);
    for (int i = int(text.size()); i < width; ++i) console_.Key(key::kDel);
  }
  void EndSession() { console_.Keys({key::kEsc, 'Y'}); }

  int TunesPlayed(int n) const {
    int count = 0;
    for (int t : console_.tune_numbers()) count += t == n ? 1 : 0;
    return count;
  }

  TempDir dir_;
  EditorFiles files_;
  ColourSet colours_;
  EditorSession session_;
};

}  // namespace kv::test

#endif  // KV_TESTS_EDITOR_EDITOR_FIXTURE_H_
