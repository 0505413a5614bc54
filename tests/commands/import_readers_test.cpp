// The readers over an input read in pieces give what they give over the
// whole text: the same entries with the same values and lines, the same
// problems in the same order, for exports, hand-made inputs and mangled
// copies of an export, at piece sizes down to one byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_internal.h"
#include "commands/import_entries.h"
#include "commands/output_sink.h"
#include "sample/sample.h"
#include "support/temp_dir.h"

namespace kv::commands {
namespace {

struct Result {
  std::vector<std::string> said;  // entries and problems, in order
  bool ok = false;
};

std::string Described(const Entry& e) {
  std::string d = "entry line " + std::to_string(e.line) + " number " +
                  (e.has_number ? std::to_string(e.number) : "none");
  for (const GivenValue& v : e.values) {
    d += " | " + v.field->key + "@" + std::to_string(v.line) + " " + std::to_string(v.type) + " " +
         std::to_string(v.b) + " " + std::to_string(v.i) + " " + v.text;
  }
  return d;
}

// The reader over pieces of the given size; whole_text reads the text
// whole (as the import does).
Result Read(const std::string& text, Format format, size_t piece) {
  Result r;
  std::vector<Problem> problems;
  const EntrySink sink = [&](Entry&& e) {
    for (const Problem& p : problems) r.said.push_back(std::to_string(p.line) + ": " + p.text);
    problems.clear();
    r.said.push_back(Described(e));
  };
  const PieceSource pieces = [&](const PieceVisitor& visit) {
    for (size_t at = 0; at < text.size(); at += piece)
      visit(std::string_view(text).substr(at, piece));
    return true;
  };
  if (piece == 0) {
    r.ok = format == Format::kJson  ? ReadJsonEntries(text, sink, problems)
           : format == Format::kCsv ? ReadCsvEntries(std::string_view(text), sink, problems)
                                    : ReadTextEntries(std::string_view(text), 31, sink, problems);
  } else if (format == Format::kJson) {
    r.ok = ReadJsonEntries(pieces, sink, problems,
                           [&] { return ReadJsonEntries(text, sink, problems); });
  } else if (format == Format::kCsv) {
    r.ok = ReadCsvEntries(pieces, sink, problems);
  } else {
    r.ok = ReadTextEntries(pieces, 31, sink, problems);
  }
  for (const Problem& p : problems) r.said.push_back(std::to_string(p.line) + ": " + p.text);
  return r;
}

void ExpectSameInPieces(const std::string& text, Format format) {
  const Result whole = Read(text, format, 0);
  for (size_t piece : {size_t(1), size_t(7), size_t(4096), size_t(1) << 20}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    const Result pieces = Read(text, format, piece);
    EXPECT_EQ(pieces.ok, whole.ok);
    EXPECT_EQ(pieces.said, whole.said);
  }
}

// An export of a sample board, made in a directory of its own (tests run
// side by side).
std::string Exported(const char* format, int count) {
  test::TempDir dir;
  dir.Write("CNAMES.@@@", sample::MakeConferenceFile({count, 0}));
  std::string o, e;
  const std::vector<std::string> args = {"export", "--format",      format,
                                         "-o",     dir.Path("out"), dir.Path("CNAMES.@@@")};
  EXPECT_EQ(RunCommand(args, Output{&o, &e}, KV_BUILD_DIR "/KEDRAVON.FRM"), 0) << e;
  return dir.Read("out");
}

TEST(PieceReadersTest, JsonAsTheWholeTextReaderReadsIt) {
  const std::string head = R"({"format": "kedravon-conferences", "version": 1, "conferences": [)";
  const std::string cases[] = {
      Exported("json", 12),
      "\xEF\xBB\xBF" + Exported("json", 3),
      head + "]}",
      head +
          "\n{\"number\": 1, \"bogus\": 2,\n \"echo_mail\": 7},\n[1], 5, \"x\", null,\n"
          "{\"number\": 2, \"conf\\u0065rence_name\": \"A\\u00e9\"}]}",
      head + "{\"number\": 1}], \"version\": 2, \"format\": \"x\"}\n\n",
      R"({"conferences": [{"number": 1}]})",
      R"({"format": "kedravon-conferences", "conferences": 5})",
      head + "{\"number\": 1, \"echo_mail\": {\"a\": [1, 2, {\"b\": null}]}}]}",
      head + "{\"number\": 1.5}, {\"number\": 123456789012345678901234}]}",
      // Faults: a missing comma, a comma too many, text after the end, a
      // second array, a broken string, a key with escapes at the top.
      head + "{\"number\": 1} {\"number\": 2}]}",
      head + "{\"number\": 1},]}",
      head + "{\"number\": 1}]} x",
      head + "{\"number\": 1}], \"conferences\": [{\"number\": 2}]}",
      head + "{\"number\": 1, \"conference_name\": \"AB}]}",
      R"({"format": "kedravon-conferences", "c\u006fnferences": [{"number": 1}]})",
      head + "{\"number\": 1, \"conference_name\": \"A\tB\"}]}",
      head + "{\"number\": 1]}",
      head + "{\"number\": 1}",
      "[1, 2]",
      "",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 120));
    ExpectSameInPieces(text, Format::kJson);
  }
}

TEST(PieceReadersTest, MangledExportsAsTheWholeTextReaderReadsThem) {
  const std::string text = Exported("json", 4);
  uint32_t seed = 99;
  const char bytes[] = "{}[],:\"\\ 0aZ\n\xC3";
  for (int k = 0; k < 150; ++k) {
    std::string mangled = text;
    for (int n = 0; n < 1 + k % 3; ++n) {
      seed = seed * 1103515245u + 12345u;
      const size_t at = (seed >> 8) % mangled.size();
      const char c = bytes[(seed >> 4) % (sizeof bytes - 1)];
      switch (seed % 3) {
        case 0:
          mangled.erase(at, 1);
          break;
        case 1:
          mangled.insert(mangled.begin() + long(at), c);
          break;
        default:
          mangled[at] = c;
          break;
      }
    }
    SCOPED_TRACE(k);
    const Result whole = Read(mangled, Format::kJson, 0);
    const Result pieces = Read(mangled, Format::kJson, 5);
    EXPECT_EQ(pieces.ok, whole.ok);
    EXPECT_EQ(pieces.said, whole.said);
  }
}

TEST(PieceReadersTest, CsvAndTextFormAsTheWholeTextReadersReadThem) {
  const std::string csv = Exported("csv", 5);
  for (const std::string& text :
       {csv, csv.substr(0, csv.size() - 2), csv + "1,2\r\n", csv.substr(0, 200) + "\"open",
        std::string("number,bogus\r\n1,2\r\n"), std::string("")}) {
    SCOPED_TRACE(text.substr(0, 80));
    ExpectSameInPieces(text, Format::kCsv);
  }
  const std::string form = Exported("text", 3);
  for (const std::string& text :
       {form, form.substr(0, form.size() - 1), form.substr(0, form.size() - 3), form + "x\r\n",
        std::string("")}) {
    SCOPED_TRACE(text.substr(0, 80));
    ExpectSameInPieces(text, Format::kText);
  }
}

}  // namespace
}  // namespace kv::commands
