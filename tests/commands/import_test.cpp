// Import and export through the command entry: every field kind in each
// format both ways, byte-identical round trips, refusals, the lock.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <utility>

#include "commands/command_fixture.h"
#include "commands/field_table.h"
#include "platform/host_fs.h"
#include "platform/process.h"
#include "support/faulty_files.h"
#include "support/other_session.h"
#include "toolkit/files.h"
#include "toolkit/text.h"

namespace kv::test {
namespace {

const char kJsonHead[] = R"({"format": "kedravon-conferences", "version": 1, "conferences": [)";

// Closes what kJsonHead opened. An empty argument gives a well-formed import with no conferences
// at all, which the create test relies on.
std::string JsonImport(const std::string& entries) {
  return std::string(kJsonHead) + entries + "]}";
}

// Splits only at the CR LF pair, so a lone CR or LF inside a value stays in its line. Every line
// of the text, the last one too, must end in CR LF, because the loop moves on by stepping over the
// pair it found.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The inverse of SplitLines: it puts CR LF back after each line, so replacing one element between
// the two calls changes just that line of the form.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// The line of text item w of conference n in the text form (0-based).
size_t TextLine(int n, int item) {
  size_t line = size_t(n) * 33 + size_t(item - 2);
  for (int extra : {26, 28, 30})
    if (item > extra) ++line;
  return line;
}

// Gives the item number that TextLine takes for a field key. Only the fields these tests edit in
// the text form are listed. An unlisted key gives 0, which is no item (TextLine counts from 2), so
// a new case in the text form needs its key added here first.
int TextItemOf(const std::string& key) {
  static const std::pair<const char*, int> items[] = {
      {"conference_name", 2},       {"public_conference", 21},   {"auto_rejoin", 3},
      {"req_security_to_join", 24}, {"add_security_on_join", 8}, {"message_index_blocks", 10},
      {"message_base_file", 11},    {"download_paths_list", 31}, {"bulletin_list_file", 26},
      {"public_upload_path", 17},
  };
  for (auto& [k, item] : items)
    if (key == k) return item;
  return 0;
}

// One field with one value, written the way each format writes it, plus the bytes the import must
// leave in the record. The same three spellings are looked for in the export afterwards, so they
// must be the form the export prints, not merely one the import accepts.
struct KindCase {
  const char* key;
  const char* json;  // the JSON value
  const char* csv;   // the CSV cell
  const char* text;  // the text form line
  // Exactly as long as the field's slot, as the test compares it with the whole slot. It is a
  // std::string, not a pointer, because numeric slots can hold 0 bytes.
  std::string slot;  // the slot's bytes afterwards
};

// Fills a text with blanks up to its slot's width. A text longer than the width would be cut by
// resize, so callers pass one that fits.
std::string Padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// Tests go through Run, which takes the command line as a list, returns the exit status and leaves
// what was printed in out_ and err_. The usual path is to write a sample board, write an input
// file beside it, run the import, then compare the bytes on disk, the messages and the files left
// behind.
class ImportTest : public CommandTest {
 protected:
  // The line of an import of three conferences that kept the first version.
  std::string KeptLine() {
    // Holds only for the first import of a board of three conferences, since both the count and
    // the backup name B01 are fixed in the text.
    return "kedravon: " + Conf() + " imported, 3 conferences; the previous version is kept as " +
           dir_.Path("CNAMES.B01") + "\n";
  }
};

// Runs ten fields through three formats. Each pass imports one value into conference 1, checks the
// raw slot, then exports and looks for the same spelling, so a wrong conversion in one direction
// cannot be hidden by the matching mistake in the other.
TEST_F(ImportTest, EveryFieldKindInEveryFormatBothWays) {
  const std::string path32 = "C:\\PCB\\ABCDEFGH\\IJKLMNOP\\QRS.LST";   // 32: the form shows 32
  const std::string path33 = "C:\\PCB\\ABCDEFGH\\IJKLMNOP\\QRST.LST";  // 33: shown whole
  ASSERT_EQ(path32.size(), 32u);
  ASSERT_EQ(path33.size(), 33u);
  // Doubles each backslash, as a JSON string needs; CSV and the text form take the path as it is.
  auto esc = [](std::string s) {
    std::string o;
    for (char c : s) o += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return o;
  };
  // These strings must stay alive as long as the cases, which keep pointers into them through
  // c_str().
  const std::string q32 = "\"" + esc(path32) + "\"", q33 = "\"" + esc(path33) + "\"";
  const std::string c32 = "\"" + path32 + "\"", c33 = "\"" + path33 + "\"";
  // Numbers are stored low byte first: 255 in two bytes is FF 00, and -7 is FFF9, so F9 FF. The
  // 200 fits its one byte as C8, which shows that slot is read as unsigned. The 33-byte path fills
  // its slot, so it has no padding. Literals with a 0 byte are given their length, since a plain
  // literal would end at it.
  const KindCase cases[] = {
      {"conference_name", "\"NEW NAME\"", "\"NEW NAME\"", "NEW NAME", Padded("NEW NAME", 14)},
      {"public_conference", "false", "N", "0", std::string(1, '\0')},
      {"auto_rejoin", "true", "Y", "-1", "\x01"},
      {"req_security_to_join", "255", "255", "255", std::string("\xff\x00", 2)},
      {"add_security_on_join", "-7", "-7", "-7", "\xf9\xff"},
      {"message_index_blocks", "200", "200", "200", "\xc8"},
      {"message_base_file", "\"C:\\\\PCB\\\\NEW\\\\MSGS\"", "\"C:\\PCB\\NEW\\MSGS\"",
       "C:\\PCB\\NEW\\MSGS", Padded("C:\\PCB\\NEW\\MSGS", 32)},
      {"download_paths_list", q32.c_str(), c32.c_str(), path32.c_str(), Padded(path32, 33)},
      {"bulletin_list_file", q33.c_str(), c33.c_str(), path33.c_str(), path33},
      {"public_upload_path", "\"C:\\\\PCB\\\\UP2\\\\\"", "\"C:\\PCB\\UP2\\\"", "C:\\PCB\\UP2\\",
       Padded("C:\\PCB\\UP2\\", 26)},
  };
  for (const char* format : {"json", "csv", "text"}) {
    for (const KindCase& c : cases) {
      SCOPED_TRACE(std::string(format) + " " + c.key);
      // A new board for each pass, so a value imported by the pass before cannot make this one
      // succeed.
      WriteSample(4);
      const commands::FieldInfo* f = commands::FieldByKey(c.key);
      ASSERT_NE(f, nullptr);
      std::string input;
      if (std::string(format) == "json") {
        input = JsonImport("{\"number\": 1, \"" + std::string(c.key) + "\": " + c.json + "}");
      } else if (std::string(format) == "csv") {
        input = "number," + std::string(c.key) + "\r\n1," + c.csv + "\r\n";
      } else {
        // JSON and CSV can name a single field, but the text form has no keys and must hold whole
        // blocks. So the input is a full export with one line replaced.
        ASSERT_EQ(Run({"export", "--format", "text", Conf()}), 0);
        std::vector<std::string> lines = SplitLines(out_);
        lines[TextLine(1, TextItemOf(c.key))] = c.text;
        input = JoinLines(lines);
      }
      dir_.Write("in", input);
      ASSERT_EQ(Run({"import", "--format", format, dir_.Path("in"), Conf()}), 0) << err_;
      // Reads the record itself at the offset and width the field table gives, so the check does
      // not depend on the export code.
      EXPECT_EQ(Record(1).substr(size_t(f->slot.offset), size_t(f->slot.width)), c.slot);
      // And back out: the export shows the value as it was given.
      ASSERT_EQ(Run({"export", "--format", format, Conf()}), 0);
      if (std::string(format) == "json") {
        EXPECT_NE(out_.find("\"" + std::string(c.key) + "\": " + c.json), std::string::npos);
      } else if (std::string(format) == "csv") {
        EXPECT_NE(SplitLines(out_)[2].find(std::string(",") + c.csv), std::string::npos);
      } else {
        EXPECT_EQ(SplitLines(out_)[TextLine(1, TextItemOf(c.key))], c.text);
      }
    }
  }
}

// A sample with bytes the form could not produce: a yes/no byte of 2, full
// 33-byte paths, control bytes and code page 437 letters in a name, a name
// padded with 0 bytes, and a trailing partial record.
// The text form has lines: a name holding a line end cannot go through it.
std::string OddSample(bool line_end_in_name = true) {
  // Ten conferences followed by 100 bytes, which are less than a record and so form the partial
  // one at the end.
  std::string file = sample::MakeConferenceFile({10, 100});
  auto put = [&](int conf, int offset, std::string_view bytes) {
    // Overwrites bytes in place, so the file keeps its length and no later record moves. The
    // address is the 2-byte header, then 548 bytes for each conference before it, then the offset:
    // conference 7 at 296 is 2 + 3836 + 296 = 4134.
    file.replace(2 + size_t(conf) * 548 + size_t(offset), bytes.size(), bytes);
  };
  // The name is given as ten bytes with an explicit length. It mixes what each format must escape
  // or convert: control bytes, a quote, a backslash, and bytes above 0x7F. The last letters of the
  // sample's own name stay behind it.
  put(6, 0, std::string("A\x01\n\"\x7f\xff\xe1\\B\x1b", 10));
  // Offset 2 is where the line end stands in the name above. It is replaced by another control
  // byte, so the text form is still tested with a byte that is hard to carry.
  if (!line_end_in_name) put(6, 2, "\x02");
  put(7, 296, "C:\\PCB\\SCIENCE\\ABCDEFGH\\DOORS.LST");  // 33 bytes
  put(7, 358, "C:\\PCB\\SCIENCE\\ABCDEFGH\\BULLS.LST");
  put(8, 17, "\x07");
  return file;
}

TEST_F(ImportTest, UnchangedExportRoundTripsByteForByte) {
  for (const char* format : {"json", "csv", "text"}) {
    SCOPED_TRACE(format);
    // Only the text form gets the sample without a line end; JSON and CSV must carry it.
    const std::string original = OddSample(std::string(format) != "text");
    dir_.Write("CNAMES.@@@", original);
    ASSERT_EQ(Run({"export", "--format", format, "-o", dir_.Path("out"), Conf()}), 0) << err_;
    ASSERT_EQ(Run({"import", "--format", format, dir_.Path("out"), Conf()}), 0) << err_;
    // Compares the whole file, so header, padding, odd bytes and the partial record at the end
    // must all come back. A conversion that tidied a single value on the way would show here.
    EXPECT_EQ(dir_.Read("CNAMES.@@@"), original);
    EXPECT_FALSE(dir_.Exists("CNAMES.TMP"));
  }
  // The text form is the one the save writes.
  const std::string original = OddSample();
  dir_.Write("CNAMES.@@@", original);
  ASSERT_EQ(Run({"export", "--format", "text", Conf()}), 0);
  const std::string text = out_;
  dir_.Write("in.json", JsonImport(R"({"number": 1, "echo_mail": true})"));
  ASSERT_EQ(Run({"import", dir_.Path("in.json"), Conf()}), 0) << err_;
  ASSERT_EQ(Run({"export", "--format", "text", Conf()}), 0);
  // The import has rebuilt CNAMES beside the board. It must equal a fresh text export of the
  // changed board, and the next line makes sure that this text really differs from the one before
  // the change.
  EXPECT_EQ(dir_.Read("CNAMES"), out_);
  EXPECT_NE(text, out_);
  // The change touched one byte; the odd ones and the tail survived it.
  const std::string now = dir_.Read("CNAMES.@@@");
  ASSERT_EQ(now.size(), original.size());
  size_t differing = 0;
  // Each comparison adds 0 or 1. The one expected difference is the echo_mail byte of conference
  // 1, going from 0 to 1.
  for (size_t i = 0; i < now.size(); ++i) differing += now[i] != original[i];
  EXPECT_EQ(differing, 1u);
}

// The sample holds conferences 0 to 2, so 3 and 4 follow on without a gap. Conference 3 gets only
// a name and conference 4 only a flag, which lets the test see what the fields not given are
// filled with.
TEST_F(ImportTest, AddsConferencesAfterTheLastAndCreatesAFile) {
  WriteSample(3);
  // The dry run reports the two additions differently: the entry with only a name is "added",
  // while the one with no name is listed by the field that differs from a blank conference.
  dir_.Write("in.json", JsonImport(R"({"number": 3, "conference_name": "NEW ONE"},
                                      {"number": 4, "echo_mail": true})"));
  ASSERT_EQ(Run({"import", "--dry-run", dir_.Path("in.json"), Conf()}), 0) << err_;
  EXPECT_NE(out_.find("conference 3 \"NEW ONE\": added\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("conference 4 \"\": echo_mail: N -> Y\n"), std::string::npos) << out_;
  EXPECT_EQ(dir_.Read("CNAMES.@@@").size(), 2u + 3 * 548);  // a dry run touches nothing
  ASSERT_EQ(Run({"import", dir_.Path("in.json"), Conf()}), 0) << err_;
  // Two records more: 2 + 5 * 548 = 2742 bytes, against 1646 before.
  ASSERT_EQ(dir_.Read("CNAMES.@@@").size(), 2u + 5 * 548);
  EXPECT_EQ(Record(3).substr(0, 14), "NEW ONE       ");
  // A changed name's trailing 0 bytes are padding, as blanks are.
  dir_.Write("pad.json", JsonImport(R"({"number": 1, "conference_name": "SYS\u0000\u0000"})"));
  ASSERT_EQ(Run({"import", dir_.Path("pad.json"), Conf()}), 0) << err_;
  EXPECT_EQ(Record(1).substr(0, 14), "SYS           ");
  EXPECT_EQ(Record(3)[20], '\0');  // numbers 0
  EXPECT_EQ(Record(4)[27], ' ');   // texts blank
  EXPECT_EQ(Record(4)[19], '\x01');

  const std::string fresh = dir_.Path("NEW.@@@");
  // Without --create a missing board is an error with status 2, so a mistyped name does not start
  // a new file.
  EXPECT_EQ(Run({"import", dir_.Path("in.json"), fresh}), 2);
  EXPECT_NE(err_.find("NEW.@@@: 53 - File Not Found"), std::string::npos) << err_;
  dir_.Write("zero.json", JsonImport(R"({"number": 0, "conference_name": "MAIN BOARD"})"));
  ASSERT_EQ(Run({"import", "--create", dir_.Path("zero.json"), fresh}), 0) << err_;
  const std::string made = dir_.Read("NEW.@@@");
  ASSERT_EQ(made.size(), 2u + 548);
  // The header is the record size, low byte first: 24 02 is 0x0224, which is 548.
  EXPECT_EQ(made.substr(0, 2), std::string("\x24\x02", 2));
  EXPECT_TRUE(dir_.Exists("NEW"));  // its text form
}

// One bad input and a part of the message it must give. The message is searched for anywhere in
// the error output, so it may leave out the path in front and the words after it.
struct Refusal {
  const char* format;
  std::string input;
  const char* message;
};

// No case here may succeed. Each starts from the same board of four conferences, and the last
// checks need the directory free of a text form, which a successful import would leave there for
// the cases after it.
TEST_F(ImportTest, RefusalsNameEveryProblemAndLeaveTheFileUntouched) {
  // The limits come from the field, not from its slot. FOURTEEN CHARS has 14 characters and would
  // fill the 14-byte name slot, but the field takes 13; req_security_to_join has two bytes yet
  // ends at 255. The sample has conferences 0 to 3, so 9 would leave 4 to 8 missing.
  const Refusal cases[] = {
      {"json", JsonImport(R"({"number": 1, "req_security_to_join": 300})"),
       "in:1: conference 1 \"SYSOPS\", req_security_to_join: value out of range 0 .. 255 (300)"},
      {"json", JsonImport(R"({"number": 1, "add_time_on_join_min": 40000})"),
       "add_time_on_join_min: value out of range -32768 .. 32767 (40000)"},
      {"json", JsonImport(R"({"number": 1, "req_security_to_join": "10"})"),
       "req_security_to_join: wrong type: a whole number is needed, not \"10\""},
      {"json", JsonImport(R"({"number": 1, "req_security_to_join": 2.5})"),
       "req_security_to_join: wrong type"},
      {"json", JsonImport(R"({"number": 1, "conference_name": 5})"),
       "conference_name: wrong type: a text is needed, not 5"},
      {"json", JsonImport(R"({"number": 1, "echo_mail": 2})"), "echo_mail: wrong type: a yes/no"},
      {"json", JsonImport(R"({"number": 1, "message_base_file": "C:\\A B"})"),
       "message_base_file: not a valid file name (C:\\A B)"},
      {"json", JsonImport(R"({"number": 1, "conference_name": "FOURTEEN CHARS"})"),
       "conference_name: too long: at most 13 characters (14)"},
      {"json", JsonImport(R"({"number": 1, "conference_name": "A\u0001B"})"),
       "conference_name: character not accepted by the field: 0x01"},
      {"json", JsonImport(R"({"number": 1, "conference_name": "\u65e5"})"),
       "character not in code page 437"},
      {"json", JsonImport(R"({"number": 0, "public_conference": false})"),
       "conference 0 \"MAIN BOARD\", public_conference: fixed for the main board"},
      {"json", JsonImport(R"({"number": 9})"), "conference 9: gap in numbers"},
      {"json", JsonImport(R"({"number": 1, "bogus": 1})"), "unknown field \"bogus\""},
      {"json", JsonImport(R"({"echo_mail": true})"), "entry without a conference number"},
      {"json", JsonImport(R"({"number": 1}, {"number": 1})"), "conference 1: given twice"},
      {"json", "{\"format\": \"kedravon-conferences\",\n \"conferences\": [",
       "in:2: malformed JSON"},
      {"json", R"({"format": "other", "conferences": []})", "format: not \"kedravon-conferences\""},
      {"json", "[1, 2]", "not a conference export"},
      {"csv", "number,echo_mail\r\n1,\"Y\r\n", "malformed CSV"},
      {"csv", "number,bogus\r\n1,2\r\n", "in:1: unknown column \"bogus\""},
      // The input quoted in a message stays one line of UTF-8.
      {"csv", "number,b\x1b[2Jg\xff\r\n1,2\r\n", "in:1: unknown column \"b\\u001b[2Jg\\xFF\"\n"},
      {"csv", "number,echo_mail\r\n1,Y,N\r\n", "in:2: row of 3 cells; the header has 2"},
      {"csv", "number,req_security_to_join\r\n1,\r\n", "a whole number is needed"},
      {"csv", "number,req_security_to_join\r\n1,2.5\r\n",
       "character not accepted by the field: '.'"},
      {"csv", "echo_mail\r\nY\r\n", "no \"number\" column"},
      {"text", "Main Board\r\n0\r\n", "ends inside a block"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.input);
    WriteSample(4);
    const std::string before = dir_.Read("CNAMES.@@@");
    dir_.Write("in", c.input);
    // Status 1 is for an input that was read and refused; mistakes in the command line and files
    // that cannot be opened give 2.
    EXPECT_EQ(Run({"import", "--format", c.format, dir_.Path("in"), Conf()}), 1);
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    // The refusal has to come before anything is written: the board keeps its bytes, the work file
    // is gone, and no text form has appeared.
    EXPECT_EQ(dir_.Read("CNAMES.@@@"), before);
    EXPECT_FALSE(dir_.Exists("CNAMES.TMP"));
    EXPECT_FALSE(dir_.Exists("CNAMES"));
  }
}

// Each problem is one line of its own, in the program's words, and a
// refused import changes nothing, dry run or not.
TEST_F(ImportTest, ReaderProblemsAreOneLineEach) {
  const struct {
    const char* format;
    std::string input;
    std::vector<std::string> lines;  // after "in:"
  } cases[] = {
      {"csv", "number,number\r\n1,2\r\n", {"1: column \"number\" given twice"}},
      {"csv", "number,echo_mail,echo_mail\r\n1,Y,N\r\n", {"1: column \"echo_mail\" given twice"}},
      {"json",
       JsonImport(R"({"number":5,"number":6,"req_security_to_join":1})"),
       {"1: key \"number\" given twice in one entry (first on line 1)"}},
      {"json",
       JsonImport("{\"number\": 1,\n\"echo_mail\": true,\n\"echo_mail\": false}"),
       {"3: key \"echo_mail\" given twice in one entry (first on line 2)"}},
      {"json",
       JsonImport(R"({"number": "5", "echo_mail": true})"),
       {"1: number: not a conference number (\"5\")"}},
      {"json", JsonImport(R"({"number": 1.5})"), {"1: number: not a conference number (1.5)"}},
      {"json", JsonImport(R"({"number": -3})"), {"1: conference -3: not a conference number"}},
      {"json",
       std::string(kJsonHead) + "],\n\"conferences\": []}",
       {"2: key \"conferences\" given twice (first on line 1)"}},
      {"csv",
       "number,echo_mail\r\n1,\"Y\"x\r\n",
       {"2: malformed CSV at column 6: more after the closing quote of a cell (a quote inside a "
        "quoted cell is written twice)"}},
      {"csv",
       "number,conference_name\r\n1,\"\u00c9\"x\r\n",
       {"2: malformed CSV at column 6: more after the closing quote of a cell (a quote inside a "
        "quoted cell is written twice)"}},
      {"csv",
       "number,echo_mail\r\n1,Y\"\r\n",
       {"2: malformed CSV at column 4: a quote inside a cell that does not begin with one (quote "
        "the cell and write each quote in it twice)"}},
      {"csv",
       "number,echo_mail\r\n1,Y\r\n2,\"Y\r\n",
       {"3: malformed CSV: the file ends inside a quoted cell of the row that begins on this "
        "line"}},
      {"csv",
       "number,echo_mail\r\n1,YY\r\n",
       {"2: conference 1 \"SYSOPS\", echo_mail: too long: at most 1 character (2)"}},
      // What was given is shown on the problem's one line.
      {"csv", "number,\"echo\nmail\"\r\n1,Y\r\n", {"1: unknown column \"echo\\u000amail\""}},
      {"csv",
       "number,echo_mail\r\n\"1\n2\",Y\r\n",
       {"2: number: not a conference number (1\\u000a2)"}},
      {"json",
       JsonImport(R"({"number": 1, "bad\nkey": 1})"),
       {"1: unknown field \"bad\\u000akey\""}},
      {"json",
       JsonImport(R"({"number": 1, "req_security_to_join": "1\n2"})"),
       {"1: conference 1 \"SYSOPS\", req_security_to_join: wrong type: a whole number is needed, "
        "not \"1\\u000a2\""}},
      // A line ends at LF, CR LF or a CR alone, mixed as they come.
      {"csv",
       "number,echo_mail\r1,Y\r2,Y\r3,\"Y\"x\r",
       {"4: malformed CSV at column 6: more after the closing quote of a cell (a quote inside a "
        "quoted cell is written twice)"}},
      {"csv",
       "number,echo_mail\n1,Y\r\n2,Y\r3,YY\n",
       {"4: conference 3 \"PROGRAMMING\", echo_mail: too long: at most 1 character (2)"}},
      {"csv",
       "number,conference_name\r1,\"A\rB\"\r2,\"x\"y\r",
       {"2: conference 1 \"SYSOPS\", conference_name: character not accepted by the field: 0x0D",
        "4: malformed CSV at column 6: more after the closing quote of a cell (a quote inside a "
        "quoted cell is written twice)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    WriteSample(4);
    const std::string before = dir_.Read("CNAMES.@@@");
    dir_.Write("in", c.input);
    // Builds the entire error output, one line for each problem and then the summary with its
    // count, "1 problem" or "2 problems". The comparison is for equality, so an extra or repeated
    // message fails the test.
    std::string expected;
    for (const std::string& line : c.lines) expected += dir_.Path("in") + ":" + line + "\n";
    expected += "kedravon: " + Conf() + ": not changed: " +
                (c.lines.size() == 1 ? std::string("1 problem")
                                     : std::to_string(c.lines.size()) + " problems") +
                " in " + dir_.Path("in") + "\n";
    for (bool dry : {false, true}) {
      std::vector<std::string> args = {"import", "--format", c.format, dir_.Path("in"), Conf()};
      // Goes in right after the command's name, ahead of the other arguments.
      if (dry) args.insert(args.begin() + 1, "--dry-run");
      EXPECT_EQ(Run(args), 1);
      EXPECT_EQ(err_, expected);
      EXPECT_EQ(out_, "");
    }
    EXPECT_EQ(dir_.Read("CNAMES.@@@"), before);
  }
}

TEST_F(ImportTest, CreateMakesAMainBoardAsTheFormFixesIt) {
  const std::string fresh = dir_.Path("NEW.@@@");
  // An import without entries is well formed but gives nothing to make a board from. It ends with
  // status 1 and must not leave an empty file behind.
  dir_.Write("none.json", JsonImport(""));
  EXPECT_EQ(Run({"import", "--create", dir_.Path("none.json"), fresh}), 1);
  EXPECT_EQ(err_, "kedravon: " + fresh + ": no conferences to create\n");
  EXPECT_FALSE(dir_.Exists("NEW.@@@"));
  // The fixed values are there without being given, and given they are
  // accepted; another value for one of them is not.
  dir_.Write("bad.json", JsonImport(R"({"number": 0, "public_conference": false})"));
  EXPECT_EQ(Run({"import", "--create", dir_.Path("bad.json"), fresh}), 1);
  EXPECT_NE(err_.find("public_conference: fixed for the main board"), std::string::npos) << err_;
  // The first entry leaves out the values fixed for the main board and the second gives them as
  // they are fixed. Both must make the same kind of board: one record, with the public byte at
  // offset 14 set to 1.
  for (const char* entry :
       {R"({"number": 0, "conference_name": "MAIN BOARD"})",
        R"({"number": 0, "public_conference": true, "auto_rejoin": false, "echo_mail": false})"}) {
    dir_.Write("zero.json", JsonImport(entry));
    ASSERT_EQ(Run({"import", "--create", dir_.Path("zero.json"), fresh}), 0) << err_;
    const std::string made = dir_.Read("NEW.@@@");
    ASSERT_EQ(made.size(), 2u + 548);
    EXPECT_EQ(made[2 + 14], '\x01');  // public
    // Removes the board so that the next --create really makes one, not an import into the file of
    // the pass before.
    unlink(fresh.c_str());
  }
  // What the import made, the editor's form takes as it is: an export
  // imported again changes nothing.
  dir_.Write("zero.json", JsonImport(R"({"number": 0, "conference_name": "MAIN BOARD"})"));
  ASSERT_EQ(Run({"import", "--create", dir_.Path("zero.json"), fresh}), 0) << err_;
  // With no --format the export writes JSON, which is also what the import below reads by default.
  ASSERT_EQ(Run({"export", fresh}), 0);
  dir_.Write("again.json", out_);
  EXPECT_EQ(Run({"import", "--dry-run", dir_.Path("again.json"), fresh}), 0) << err_;
  // A dry run prints one line for each change, so an empty output means that no field differs.
  EXPECT_EQ(out_, "");
  // A directory is named as one, not created over.
  dir_.MakeDir("DIR.@@@");
  EXPECT_EQ(Run({"import", "--create", dir_.Path("zero.json"), dir_.Path("DIR.@@@")}), 2);
  EXPECT_EQ(err_, "kedravon: " + dir_.Path("DIR.@@@") + " is a directory\n");
}

TEST_F(ImportTest, HardLinksAreToldOfAsTheSaveTellsOfThem) {
  WriteSample(3);
  // New files that ended runs left beside the board and its text form go.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string left[] = {".CNAMES.@@@.kv" + std::to_string(ended) + "-1",
                              ".CNAMES.kv" + std::to_string(ended) + "-2"};
  // The content is cut short on purpose: these files are removed, not read or taken over.
  for (const std::string& name : left) dir_.Write(name, "cut");
  // A second name for the same file. The import puts a new file in place of the old one, so this
  // name keeps the old content, and the user has to be told.
  ASSERT_EQ(link(Conf().c_str(), dir_.Path("BACKUP.@@@").c_str()), 0);
  dir_.Write("in.json", JsonImport(R"({"number": 1, "echo_mail": true})"));
  ASSERT_EQ(Run({"import", dir_.Path("in.json"), Conf()}), 0) << err_;
  // The order is part of the check: the leftover of the board, then that of its text form, then
  // the note on links, and last the line that says the import is done.
  EXPECT_EQ(err_, "kedravon: removed " + dir_.Path(left[0]) +
                      ", a copy left by a run that ended\n"
                      "kedravon: removed " +
                      dir_.Path(left[1]) +
                      ", a copy left by a run that ended\n"
                      "kedravon: " +
                      Conf() + " had 1 other hard link(s); they still hold the old conferences\n" +
                      KeptLine());
  for (const std::string& name : left) EXPECT_FALSE(dir_.Exists(name));
  EXPECT_NE(dir_.Read("BACKUP.@@@"), dir_.Read("CNAMES.@@@"));
}

// The import's own scratch file goes where a stream's goes: into $TMPDIR
// (a roomy place a sysop names when /tmp is small); one that cannot be
// made there leaves the conference file as it was.
TEST_F(ImportTest, TheImportsScratchFileIsMadeInTheScratchDirectory) {
  dir_.MakeDir("tmp");
  // The first case names a directory that exists and the second one that does not, so the scratch
  // file cannot be made there. The second must end with status 2 and an unchanged board.
  const struct {
    std::string tmpdir;
    int status;
    std::string said;
  } cases[] = {
      {dir_.Path("tmp"), 0, KeptLine()},
      {dir_.Path("none"), 2,
       "kedravon: " + Conf() + ": not changed: the import's scratch file could not be written\n"},
  };
  dir_.Write("in.json", JsonImport(R"({"number": 1, "echo_mail": true})"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpdir);
    WriteSample(3);
    const std::string before = dir_.Read("CNAMES.@@@");
    setenv("TMPDIR", c.tmpdir.c_str(), 1);
    const int status = Run({"import", "--backups=1", dir_.Path("in.json"), Conf()});
    // Run works inside the test's own process, so the variable is cleared before any check;
    // otherwise it would reach the tests that follow.
    unsetenv("TMPDIR");
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err_, c.said);
    // One check for both cases: the board is unchanged exactly when the status is not 0.
    EXPECT_EQ(dir_.Read("CNAMES.@@@") == before, c.status != 0);
    // The directory is empty after a successful import as well, so the scratch file has been
    // removed again.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("tmp")));
  }
}

// A hang-up while the import holds the work file (the editor's lock)
// ends it with nothing of it left: no work file that would pass for a
// session's unsaved changes and refuse every later import.
TEST_F(ImportTest, AHangUpLeavesNoWorkFileBehind) {
  WriteSample(3);
  const std::string before = dir_.Read("CNAMES.@@@");
  dir_.Write("in.json", JsonImport(R"({"number": 1, "echo_mail": true})"));
  // The signal has to end a process, so the import runs in a child. The hook raises it just before
  // a rename, when the work file is held and the new board is not yet in place.
  const pid_t child = fork();
  if (child == 0) {
    platform::RemoveFileOnEndSignals();
    test::FaultyFiles files;
    files.before_rename = [] { raise(SIGHUP); };
    Run({"import", dir_.Path("in.json"), Conf()});
    // Reached only if the signal did not end the child. The normal exit then makes the WIFSIGNALED
    // check in the parent fail, and _exit keeps the child from running on into the rest of the
    // tests.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The child must end by SIGHUP itself and not by an exit of its own after cleaning up, so that
  // whoever waits for it sees the true cause.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
  EXPECT_EQ(dir_.Read("CNAMES.@@@"), before);
  EXPECT_FALSE(dir_.Exists("CNAMES.TMP"));
  // Shows that nothing left behind stands in the way: the same import now goes through.
  EXPECT_EQ(Run({"import", dir_.Path("in.json"), Conf()}), 0) << err_;
}

TEST_F(ImportTest, ATextFormIsNeverWrittenOverAConferenceFile) {
  // A copy kept as CNAMES.@@@.BAK has CNAMES.@@@ as its text form's name.
  WriteSample(3);
  const std::string live = dir_.Read("CNAMES.@@@");
  const std::string bak = dir_.Path("CNAMES.@@@.BAK");
  dir_.Write("CNAMES.@@@.BAK", live);
  dir_.Write("in.json", JsonImport(R"({"number": 1, "echo_mail": true})"));
  // The text form's name is the board's name without its last extension. For CNAMES.@@@.BAK that
  // is CNAMES.@@@, the live board, so the import succeeds but leaves the text form out and says
  // why. The backup takes B01 in place of the same extension.
  EXPECT_EQ(Run({"import", dir_.Path("in.json"), bak}), 0) << err_;
  EXPECT_EQ(err_, "kedravon: no text form written for " + bak + ": its name " + Conf() +
                      " is a conference file\nkedravon: " + bak +
                      " imported, 3 conferences; the previous version is kept as " +
                      dir_.Path("CNAMES.@@@.B01") + "\n");
  EXPECT_EQ(dir_.Read("CNAMES.@@@"), live);
  // Conference 1 starts at 2 + 548 and echo_mail is at offset 19 of it, so the byte that changed
  // is at 569.
  EXPECT_EQ(dir_.Read("CNAMES.@@@.BAK").substr(2 + 548 + 19, 1), "\x01");
}

TEST_F(ImportTest, ATextFormThatCannotBeWrittenIsLeftAsItWas) {
  WriteSample(3);
  dir_.Write("CNAMES", "old text form");
  dir_.Write("in.json", JsonImport(R"({"number": 1, "echo_mail": true})"));
  // The third write is the text form's: the work file and the new
  // conference file come first.
  platform::InjectFault(platform::FaultOp::kWrite, 3, ENOSPC, true);
  EXPECT_EQ(Run({"import", dir_.Path("in.json"), Conf()}), 1);
  // Cleared before the checks, so that the reads and writes after this are not affected.
  platform::ClearFaults();
  // The board is already saved when the text form fails. The message says so, the backup is still
  // named, and the status is 1, not 0, because part of the work was not done.
  EXPECT_EQ(err_, "kedravon: " + Conf() + " was saved; its text form " + dir_.Path("CNAMES") +
                      " was not written: 61 - Disk is Full\n" + KeptLine());
  EXPECT_EQ(Record(1)[19], '\x01');
  EXPECT_EQ(dir_.Read("CNAMES"), "old text form");
}

TEST_F(ImportTest, ATextFormCannotCarryALineEnd) {
  std::string file = sample::MakeConferenceFile({3, 0});
  // Offset 3 is the O of SYSOPS, so the name becomes SYS, a line end, PS. The message base starts
  // at offset 27, and its sixth byte is the one replaced below.
  file[2 + 548 + 3] = '\n';           // conference 1's name
  file[2 + 2 * 548 + 27 + 5] = '\r';  // conference 2's message base
  dir_.Write("CNAMES.@@@", file);
  // The export still succeeds and only warns, once for each value that holds a line end.
  ASSERT_EQ(Run({"export", "--format", "text", Conf()}), 0);
  EXPECT_EQ(err_,
            "kedravon: warning: conference 1 \"SYS\\u000aPS\", conference_name: holds a line end "
            "(CR or LF), which the text form cannot carry\n"
            "kedravon: warning: conference 2 \"GENERAL\", message_base_file: holds a line end (CR "
            "or LF), which the text form cannot carry\n");
  dir_.Write("in.txt", out_);
  // Three conferences make 99 lines. The line ends inside the values add to that, the count is no
  // longer a multiple of 33, and the import refuses the file before it could put lines into the
  // wrong fields.
  EXPECT_EQ(Run({"import", "--format", "text", dir_.Path("in.txt"), Conf()}), 1);
  EXPECT_NE(err_.find("ends inside a block of 33 lines (perhaps a text that holds a line end (CR "
                      "or LF), which the text form cannot carry, and moves the lines after it)"),
            std::string::npos)
      << err_;
  // JSON carries them.
  ASSERT_EQ(Run({"export", Conf()}), 0);
  EXPECT_EQ(err_, "");
}

TEST_F(ImportTest, ATextFormCannotBeginWithAByteOrderMark) {
  std::string file = sample::MakeConferenceFile({3, 0});
  // The form leaves out a name's leading blanks, so the three bytes after them become the first
  // bytes of the exported file, where a reader takes them for a byte order mark.
  file.replace(2 + 3, 3, "\xEF\xBB\xBF");  // conference 0's name, after its leading spaces
  file.replace(2, 3, "   ");
  dir_.Write("CNAMES.@@@", file);
  ASSERT_EQ(Run({"export", "--format", "text", Conf()}), 0);
  EXPECT_EQ(err_.substr(0, 28), "kedravon: warning: conferenc");
  EXPECT_NE(err_.find(", conference_name: begins with the bytes of a UTF-8 byte order mark, which "
                      "the text form cannot carry as its first line\n"),
            std::string::npos)
      << err_;
  dir_.Write("in.txt", out_);
  EXPECT_EQ(Run({"import", "--format", "text", dir_.Path("in.txt"), Conf()}), 1);
  EXPECT_NE(err_.find("the file begins with a UTF-8 byte order mark"), std::string::npos) << err_;
  // Anywhere but at the start of the first line it is carried.
  file.replace(2, 6, "A\xEF\xBB\xBF  ");
  dir_.Write("CNAMES.@@@", file);
  ASSERT_EQ(Run({"export", "--format", "text", Conf()}), 0);
  EXPECT_EQ(err_, "");
}

TEST_F(ImportTest, AllProblemsAreReportedWithTheirLines) {
  // Twelve conferences, 0 to 11, and 40 bytes of a partial record. Number 12 would be the next
  // one, but a new record cannot go behind those bytes.
  WriteSample(12, 40);
  dir_.Write("in.json", JsonImport("\n{\"number\": 4,\n \"req_security_to_join\": 300,\n"
                                   " \"message_base_file\": \"C:\\\\A B\"},\n{\"number\": 12}"));
  EXPECT_EQ(Run({"import", dir_.Path("in.json"), Conf()}), 1);
  const std::string in = dir_.Path("in.json");
  EXPECT_NE(err_.find(in + ":3: conference 4 \"GAMES\", req_security_to_join: value out of range"),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find(in + ":4: conference 4 \"GAMES\", message_base_file: not a valid file name"),
            std::string::npos);
  EXPECT_NE(err_.find(in + ":5: conference 12: cannot be added after the trailing partial record"),
            std::string::npos);
  EXPECT_NE(err_.find("not changed: 3 problems"), std::string::npos);

  // In the text form, each value at its own line.
  WriteSample(3);
  ASSERT_EQ(Run({"export", "--format", "text", Conf()}), 0);
  std::vector<std::string> lines = SplitLines(out_);
  lines[TextLine(2, TextItemOf("req_security_to_join"))] = "300";
  dir_.Write("in.txt", JoinLines(lines));
  EXPECT_EQ(Run({"import", "--format", "text", dir_.Path("in.txt"), Conf()}), 1);
  EXPECT_EQ(err_.substr(0, err_.find('\n')),
            dir_.Path("in.txt") + ":" +
                std::to_string(TextLine(2, TextItemOf("req_security_to_join")) + 1) +
                ": conference 2 \"GENERAL\", req_security_to_join: value out of range 0 .. 255 "
                "(300)");
  // A text form saved as UTF-8 by an editor is not taken as code page 437.
  ASSERT_EQ(Run({"export", "--format", "text", Conf()}), 0);
  // The mark is refused outright. Reading on would take the UTF-8 bytes of each accented letter
  // for two or more letters of code page 437.
  dir_.Write("in.txt", "\xEF\xBB\xBF" + out_);
  EXPECT_EQ(Run({"import", "--format", "text", dir_.Path("in.txt"), Conf()}), 1);
  EXPECT_EQ(err_.substr(0, err_.find('\n')),
            dir_.Path("in.txt") +
                ":1: the file begins with a UTF-8 byte order mark; the text form is written in "
                "code page 437");
}

// Boards whose exports take many of the pieces the commands read and write
// in: a round trip changes nothing, one change in the last conference is
// the one change diff, the dry run and the import see.
TEST_F(ImportTest, ManyPiecesRoundTripAndOneChangeAtTheEnd) {
  constexpr int kCount = 300;
  for (const char* format : {"json", "csv", "text"}) {
    SCOPED_TRACE(format);
    WriteSample(kCount);
    const std::string original = dir_.Read("CNAMES.@@@");
    ASSERT_EQ(Run({"export", "--format", format, "-o", dir_.Path("out"), Conf()}), 0) << err_;
    std::string text = dir_.Read("out");
    // Two pieces of 65536 bytes are 131072, so a longer text needs a third. If the sample ever
    // shrinks, this stops the test instead of letting it pass without crossing a border between
    // pieces.
    ASSERT_GT(text.size(), size_t(2) << 16);  // three pieces at least
    ASSERT_EQ(Run({"import", "--dry-run", "--format", format, dir_.Path("out"), Conf()}), 0)
        << err_;
    EXPECT_EQ(out_, "");
    // The last conference's name, renamed in the export.
    const std::string name = TrimBoth(Record(kCount - 1).substr(0, 13));
    // Searches from the end, so the match is the last conference's even if others share its name.
    // This needs the name not to appear again in the fields written after it.
    const size_t at = text.rfind(name);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, name.size(), "ZZZ");
    dir_.Write("in", text);
    ASSERT_EQ(Run({"import", "--dry-run", "--format", format, dir_.Path("in"), Conf()}), 0) << err_;
    EXPECT_EQ(out_,
              "conference 299 \"" + name + "\": conference_name: \"" + name + "\" -> \"ZZZ\"\n");
    ASSERT_EQ(Run({"import", "--format", format, dir_.Path("in"), Conf()}), 0) << err_;
    const std::string now = dir_.Read("CNAMES.@@@");
    ASSERT_EQ(now.size(), original.size());
    // All but the last 548 bytes, the record of conference 299, must be as they were.
    EXPECT_EQ(now.substr(0, now.size() - 548), original.substr(0, original.size() - 548));
    EXPECT_EQ(Record(kCount - 1).substr(0, 14), "ZZZ           ");
    dir_.Write("OLD.@@@", original);
    // Status 1 means that differences were found, not that the command failed. Its one line must
    // read exactly as the dry run's did.
    EXPECT_EQ(Run({"diff", dir_.Path("OLD.@@@"), Conf()}), 1);
    EXPECT_EQ(out_,
              "conference 299 \"" + name + "\": conference_name: \"" + name + "\" -> \"ZZZ\"\n");
    ASSERT_EQ(Run({"export", "--format", "text", Conf()}), 0);
    EXPECT_EQ(dir_.Read("CNAMES"), out_);
  }
}

// Problems the reader finds without an entry (rows of the wrong width)
// and those of an entry after them keep their order and their count,
// however many there are.
TEST_F(ImportTest, ManyProblemsAreToldInLineOrder) {
  WriteSample(3);
  std::string csv = "number,conference_name,req_security_to_join\r\n";
  for (int i = 0; i < 3000; ++i) csv += "1,ROW\r\n";
  csv += "2,NAME,99999\r\n";
  dir_.Write("in.csv", csv);
  EXPECT_EQ(Run({"import", "--format", "csv", dir_.Path("in.csv"), Conf()}), 1);
  const std::string in = dir_.Path("in.csv");
  EXPECT_EQ(err_.find(in + ":2: row of 2 cells; the header has 3\n"), 0u) << err_.substr(0, 200);
  const size_t last = err_.find(in + ":3001: row of 2 cells");
  const size_t value = err_.find(in + ":3002: conference 2 ");
  EXPECT_NE(last, std::string::npos);
  // The entry's problem must follow the last row's, although the two come from different checks;
  // sorting by kind would break this.
  EXPECT_GT(value, last);
  EXPECT_NE(err_.find("not changed: 3001 problems in " + in), std::string::npos);
  // 3000 rows and one value make 3001 problems, and the summary adds one line more.
  EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 3002);
}

// Malformed JSON anywhere, also inside a value the import does not use,
// is one line naming where it was found and what is wrong.
TEST_F(ImportTest, MalformedJsonIsOneLineWithItsPlaceAndCause) {
  const std::string head = std::string(kJsonHead) + "\n";
  // Some inputs break off, some hold a bad character, escape or number, and some go wrong after a
  // complete value. The "notes" case is malformed inside a key that is no field: the message must
  // be about the JSON and not an unknown field. The literal with the FF byte is split in two
  // because the B after it would be read as part of the hex escape.
  const struct {
    std::string input;
    const char* message;
  } cases[] = {
      {head + "{\"number\": 1, \"conference_name\": \"AB}]}",
       "in:2: malformed JSON: a string is not"},
      {head + "{\"number\": 1, \"conference_name\": \"A\tB\"}]}",
       "in:2: malformed JSON: a control character in a string must be written as an escape"},
      {head + "{\"number\": 1, \"conference_name\": \"A\xff"
              "B\"}]}",
       "in:2: malformed JSON: bytes that are not UTF-8"},
      {head + "{\"number\": 1,\n \"conference_name\": \"\\x\"}]}",
       "in:3: malformed JSON: a string with a bad escape"},
      {head + "{\"number\": 1,\n \"conference_name\": \"\\ud800\"}]}",
       "in:3: malformed JSON: a string with a bad escape"},
      {head + "{\"number\": 1,\n \"echo_mail\": 01}]}", "in:3: malformed JSON: not a valid number"},
      {head + "{\"number\": 1,\n \"echo_mail\": tru}]}",
       "in:3: malformed JSON: not valid JSON here"},
      {head + "{\"number\": 1}\n{\"number\": 2}]}", "in:3: malformed JSON: not valid JSON here"},
      {head + "{\"number\": 1,\n \"notes\": {\"a\": [1, nul]}}]}", "in:3: malformed JSON"},
      {head + "{\"number\": 1}]}\n\nx", "in:4: malformed JSON: more text after the end"},
      {head + "{\"number\": 1}]", "in:2: malformed JSON: the file ends inside an object or array"},
      {"", "in:1: malformed JSON: the file holds no JSON value"},
      {"{\"a\":\n" + std::string(300, '[') + std::string(300, ']') + "}",
       "in:2: malformed JSON: objects and arrays nested too deeply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    WriteSample(4);
    const std::string before = dir_.Read("CNAMES.@@@");
    dir_.Write("in", c.input);
    EXPECT_EQ(Run({"import", "--format", "json", dir_.Path("in"), Conf()}), 1);
    // Each message begins with "in:", so passing it to Path puts the directory in front and gives
    // the text exactly as printed.
    EXPECT_NE(err_.find(dir_.Path(c.message)), std::string::npos) << err_;
    // Counts how often the words occur, so a reader that reports the same break again on its way
    // out fails even though the message itself is right.
    size_t malformed = 0;
    for (size_t at = err_.find("malformed JSON"); at != std::string::npos;
         at = err_.find("malformed JSON", at + 1))
      ++malformed;
    EXPECT_EQ(malformed, 1u) << err_;
    EXPECT_EQ(dir_.Read("CNAMES.@@@"), before);
  }
}

// A byte order mark before the object, and keys written with escapes.
TEST_F(ImportTest, JsonWithAByteOrderMarkOrEscapedKeysIsRead) {
  WriteSample(4);
  // The second entry spells one letter of each key as an escape: 006e is n and 005f is the
  // underscore. The keys must be compared after decoding, or they would be refused as unknown. The
  // name decodes to AB\C.
  dir_.Write("in.json", "\xEF\xBB\xBF" + JsonImport(R"({"number": 1, "echo_mail": true},
{"\u006eumber": 2, "echo\u005fmail": true, "conference_\u006eame": "\u0041B\\C"})"));
  ASSERT_EQ(Run({"import", dir_.Path("in.json"), Conf()}), 0) << err_;
  EXPECT_EQ(Record(1)[19], '\x01');
  EXPECT_EQ(Record(2)[19], '\x01');
  EXPECT_EQ(Record(2).substr(0, 14), "AB\\C          ");
}

TEST_F(ImportTest, ASessionHoldingTheWorkFileBlocksTheImport) {
  WriteSample(4);
  const std::string before = dir_.Read("CNAMES.@@@");
  // The work file has the board's own content, so only the lock held by the other session can be
  // the reason for the refusal.
  dir_.Write("CNAMES.TMP", before);
  dir_.Write("in.json", JsonImport(R"({"number": 1, "echo_mail": true})"));
  {
    const OtherSession session(dir_.Path("CNAMES.TMP"));
    ASSERT_TRUE(session.holding());
    EXPECT_EQ(Run({"import", dir_.Path("in.json"), Conf()}), 1);
    EXPECT_EQ(err_, "kedravon: " + Conf() + ": 86 - Sharing Conflict\n");
    EXPECT_EQ(dir_.Read("CNAMES.@@@"), before);
    EXPECT_TRUE(dir_.Exists("CNAMES.TMP"));  // the session's, left alone
  }

  // A work file no session holds but with other content is a session's
  // kept work: not overwritten.
  std::string work = before;
  // The byte is at 2 + 1096 + 19 = 1117, the echo_mail of conference 2. Flipping one bit is enough
  // to make the work file differ from the board.
  work[2 + 2 * 548 + 19] ^= 1;  // an edit of conference 2
  dir_.Write("CNAMES.TMP", work);
  EXPECT_EQ(Run({"import", dir_.Path("in.json"), Conf()}), 1);
  EXPECT_NE(err_.find("unsaved changes"), std::string::npos) << err_;
  EXPECT_EQ(dir_.Read("CNAMES.TMP"), work);
  EXPECT_EQ(dir_.Read("CNAMES.@@@"), before);
  // One equal to the conference file is a finished session's copy.
  dir_.Write("CNAMES.TMP", before);
  EXPECT_EQ(Run({"import", dir_.Path("in.json"), Conf()}), 0) << err_;
  EXPECT_FALSE(dir_.Exists("CNAMES.TMP"));
  EXPECT_EQ(Record(1)[19], '\x01');
}

TEST_F(ImportTest, AnImportThroughALinkIsAnImportOfTheFileItNames) {
  dir_.Write("PCB/CNAMES.@@@", sample::MakeConferenceFile({4, 0}));
  const std::string before = dir_.Read("PCB/CNAMES.@@@");
  // The message names the file by its resolved path, so the expected text is resolved the same
  // way; the test's directory may itself be reached through a link.
  const std::string real = std::filesystem::canonical(dir_.Path("PCB/CNAMES.@@@")).string();
  const std::string link = dir_.Path("LINK.@@@");
  ASSERT_EQ(symlink(dir_.Path("PCB/CNAMES.@@@").c_str(), link.c_str()), 0);
  dir_.Write("in.json", JsonImport(R"({"number": 1, "echo_mail": true})"));
  // A session on the file itself, or one started through the link.
  struct Held {
    std::string work_file, said;
  };
  // The work file is named after the path a session was started with, so there are two places to
  // look. An import given the link must respect a lock in either, and name the board by the path
  // that is in use.
  const Held held[] = {
      {"PCB/CNAMES.TMP", real},
      {"LINK.TMP", link},
  };
  for (const Held& h : held) {
    dir_.Write(h.work_file, before);
    {
      const OtherSession session(dir_.Path(h.work_file));
      ASSERT_TRUE(session.holding());
      EXPECT_EQ(Run({"import", dir_.Path("in.json"), link}), 1) << h.work_file;
      EXPECT_EQ(err_, "kedravon: " + h.said + ": 86 - Sharing Conflict\n");
      EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@"), before);
    }
    // The lock is released with the block above, but the file stays; it is removed so that each
    // round meets only its own work file.
    unlink(dir_.Path(h.work_file).c_str());
  }
  // The link stays a link; the text form is rebuilt beside the file.
  EXPECT_EQ(Run({"import", dir_.Path("in.json"), link}), 0) << err_;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(dir_.Read("PCB/CNAMES.@@@").substr(2 + 548 + 19, 1), "\x01");
  EXPECT_TRUE(dir_.Exists("PCB/CNAMES"));
  // No text form under the link's name: both the board and its text form are written where the
  // link points.
  EXPECT_FALSE(dir_.Exists("LINK"));
}

TEST_F(ImportTest, AChangeByAnotherRunBeforeTheLockIsNotLost) {
  WriteSample(4);
  dir_.Write("in.json", JsonImport(R"({"number": 1, "echo_mail": true})"));
  // Another import or a save puts its file in place after this import
  // read the board and before it holds the work file; or another run
  // makes the board an import with --create was about to make.
  const std::string theirs = sample::MakeConferenceFile({5, 0});
  for (bool create : {false, true}) {
    SCOPED_TRACE(create);
    if (create) unlink(Conf().c_str());
    FaultyFiles files;
    bool done = false;
    // Steps in at the moment the import is about to make its work file. Other paths return before
    // done is touched, and exchange lets the change happen only once. The new board comes by
    // rename, so it appears complete, as another run's would.
    files.before_create = [&](const std::string& path) {
      if (path != dir_.Path("CNAMES.TMP") || std::exchange(done, true)) return;
      dir_.Write("theirs", theirs);
      ASSERT_EQ(rename(dir_.Path("theirs").c_str(), Conf().c_str()), 0);
    };
    std::vector<std::string> args = {"import", dir_.Path("in.json"), Conf()};
    if (create) args.insert(args.begin() + 1, "--create");
    // A board made from nothing has to start at conference 0, so the entry for conference 1 would
    // be refused for another reason than the one tested.
    if (create) dir_.Write("in.json", JsonImport(R"({"number": 0})"));
    EXPECT_EQ(Run(args), 1);
    EXPECT_EQ(err_, "kedravon: " + Conf() +
                        ": was changed by another run while the import was being checked; "
                        "nothing was changed (run the import again)\n");
    // The other run's board must stand as it was put there: the import has to compare again once
    // it holds the lock, and give up if the board is not the one it checked.
    EXPECT_EQ(dir_.Read("CNAMES.@@@"), theirs);
    EXPECT_FALSE(dir_.Exists("CNAMES.TMP"));
  }
}

TEST_F(ImportTest, CommandLineMistakesGiveStatusTwo) {
  WriteSample(2);
  // Each is wrong in its own way: too few or too many files, an unknown format or option, a file
  // that does not exist, or an empty output name in both spellings. All give status 2 and a single
  // line, without the full usage text.
  const std::vector<std::vector<std::string>> bad = {
      {"import"},
      {"export", "--format", "xml", Conf()},
      {"export", "--bogus"},
      {"diff", Conf()},
      {"check", Conf(), Conf()},
      {"export", dir_.Path("missing.@@@")},
      {"import", dir_.Path("missing.json"), Conf()},
      {"export", "-o", "", Conf()},
      {"export", "--output=", Conf()},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    EXPECT_EQ(Run(args), 2);
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
  }
  // The header 25 02 is 0x0225, or 549, and one record of just that size follows. The file agrees
  // with itself, so only the record size can be what is refused.
  dir_.Write("BAD.@@@", std::string("\x25\x02", 2) + std::string(549, ' '));
  EXPECT_EQ(Run({"export", dir_.Path("BAD.@@@")}), 2);
  EXPECT_NE(err_.find("record size 549"), std::string::npos);
  for (const char* command : {"export", "import", "check", "diff"}) {
    EXPECT_EQ(Run({command, "--help"}), 0);
    // rfind with position 0 looks only at the start, so the help must begin with the usage line of
    // the command asked for.
    EXPECT_EQ(out_.rfind(std::string("Usage: kedravon ") + command, 0), 0u);
  }
  EXPECT_NE(out_.find("Exit status"), std::string::npos);
  ASSERT_EQ(Run({"import", "--help"}), 0);
  EXPECT_NE(out_.find("req_security_to_join      Req. Security to Join"), std::string::npos);
}

// An export whose output names the conference file itself (by its name,
// in other letters, or through a link) is refused and writes nothing.
TEST_F(ImportTest, AnExportOntoItsOwnConferenceFileIsRefused) {
  WriteSample(3);
  const std::string original = dir_.Read("CNAMES.@@@");
  std::filesystem::create_symlink(Conf(), dir_.Path("link.json"));
  // The three names differ as text but lead to one file. Comparing the strings would catch only
  // the first; the export has to refuse before it opens the output, since opening it for writing
  // could already empty the board.
  for (const std::string& out : {Conf(), dir_.Path("cnames.@@@"), dir_.Path("link.json")}) {
    SCOPED_TRACE(out);
    EXPECT_EQ(Run({"export", "-o", out, Conf()}), 2);
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
    EXPECT_NE(err_.find("it is not written over"), std::string::npos) << err_;
    EXPECT_EQ(dir_.Read("CNAMES.@@@"), original);
  }
}

TEST_F(ImportTest, JsonExportIsValidJson) {
  dir_.Write("CNAMES.@@@", OddSample());
  ASSERT_EQ(Run({"export", Conf()}), 0);
  // Read by a separate JSON library, so the export is not judged by the import's own reader. It
  // throws on malformed text, which fails the test.
  const auto doc = nlohmann::json::parse(out_);
  EXPECT_EQ(doc["format"], "kedravon-conferences");
  // The 100 bytes after the last whole record are not a conference and do not become an entry.
  ASSERT_EQ(doc["conferences"].size(), 10u);
  // Written as the number it is, because true would come back as 1 and the round trip would lose
  // the byte.
  EXPECT_EQ(doc["conferences"][3]["allow_view_members"], 2);  // the yes/no byte of 2
  // Letters of code page 437 come out as Unicode: byte FF is U+00A0 and E1 is U+00DF. The control
  // bytes arrive unchanged, and ST is what the ten bytes put over the name left of it.
  EXPECT_EQ(doc["conferences"][6]["conference_name"], "A\u0001\n\"\u007f\u00a0\u00df\\B\u001bST");
}

}  // namespace
}  // namespace kv::test
