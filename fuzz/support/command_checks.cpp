/*
 * Runs the program's commands in-process against one in-memory file tree and traps when a checked
 * property fails. Board and import files reach a command through that tree, while its exit status
 * and output come back in a CommandRun. UseCommandFiles has to come first, because RunCommandLine
 * hands each command the form definition stored there. CheckImport combines the pieces: it resets
 * the files, runs a dry run, the import and a second dry run, and compares the board's bytes
 * between them.
 */
#include "support/command_checks.h"

#include <simdjson.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "commands/commands.h"
#include "platform/cp437.h"
#include "sample/sample.h"
#include "support/fuzz_support.h"

namespace kv::fuzz {

void UseCommandFiles() {
  // The form definition of the build, read before the tree takes the
  // host's place.
  std::ifstream in(KV_FUZZ_BUILD_DIR "/KEDRAVON.FRM", std::ios::binary);
  const std::string form((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened also gives an empty string, so both cases stop here.
  if (form.empty()) {
    std::fprintf(stderr, "no form definition in %s\n", KV_FUZZ_BUILD_DIR);
    __builtin_trap();
  }
  UseMemoryFiles().PutFile(kFormFile, form);
}

CommandRun RunCommandLine(std::initializer_list<std::string_view> args) {
  std::vector<std::string> line(args.begin(), args.end());
  CommandRun run;
  run.status = commands::RunCommand(line, commands::Output{&run.out, &run.err}, kFormFile);
  return run;
}

void PutFile(std::string_view path, std::string_view bytes) {
  UseMemoryFiles().PutFile(path, bytes);
}

void RemoveFile(std::string_view path) {
  // Unlink takes a C string, and a view need not end in a zero byte.
  const std::string p(path);
  UseMemoryFiles().Unlink(p.c_str());
}

std::string FileBytes(std::string_view path) {
  std::string bytes;
  if (!UseMemoryFiles().GetFile(path, bytes)) bytes.clear();
  return bytes;
}

bool ValidUtf8(std::string_view text) {
  char32_t ch = 0;
  for (size_t i = 0; i < text.size();) {
    // DecodeUtf8 moves i past each character, so the loop has no step of its own; empty text
    // passes.
    if (!platform::DecodeUtf8(text, i, ch)) return false;
  }
  return true;
}

bool ValidJson(std::string_view text) {
  static simdjson::dom::parser parser;
  // simdjson reads past the end of its input, hence the padded copy. Empty text fails to parse, so
  // it is not valid JSON.
  const simdjson::padded_string padded(text);
  simdjson::dom::element root;
  return parser.parse(padded).get(root) == simdjson::SUCCESS && ValidUtf8(text);
}

void Require(bool condition, std::string_view what, const CommandRun* run) {
  if (condition) return;
  std::fprintf(stderr, "property broken: %.*s\n", int(what.size()), what.data());
  if (run != nullptr) {
    std::fprintf(stderr, "status %d\n--- out\n%s\n--- err\n%s\n", run->status, run->out.c_str(),
                 run->err.c_str());
  }
  __builtin_trap();
}

const std::string& SampleBoard() {
  static const std::string board = sample::MakeConferenceFile({6, 0});
  return board;
}

void CheckImport(std::string_view format, std::string_view input) {
  static constexpr std::string_view kTextForm = "/scratch/CNAMES";
  static constexpr std::string_view kWorkFile = "/scratch/CNAMES.TMP";
  const std::string& board = SampleBoard();
  PutFile(kBoardFile, board);
  // The tree outlives an input, so a text form or work file left by an earlier one would distort
  // the checks below.
  RemoveFile(kTextForm);
  RemoveFile(kWorkFile);
  PutFile(kImportFile, input);

  // The dry run goes first, while the board still holds the sample bytes the import will start
  // from.
  const CommandRun dry =
      RunCommandLine({"import", "--format", format, "--dry-run", kImportFile, kBoardFile});
  Require(ValidUtf8(dry.out) && ValidUtf8(dry.err), "a dry run writes UTF-8", &dry);
  Require(FileBytes(kBoardFile) == board, "a dry run changes nothing", &dry);
  const CommandRun run = RunCommandLine({"import", "--format", format, kImportFile, kBoardFile});
  Require(ValidUtf8(run.out) && ValidUtf8(run.err), "an import writes UTF-8", &run);
  Require(run.status == dry.status, "a dry run ends as the import does", &run);
  Require(FileBytes(kWorkFile).empty(), "an import leaves no work file", &run);
  const std::string result = FileBytes(kBoardFile);
  if (run.status != 0) {
    Require(result == board, "a refused import changes nothing", &run);
    return;
  }
  Require(dry.out.empty() == (result == board),
          "a dry run lists a change exactly when the import makes one", &dry);
  // Without a change there may be no text form to compare, since it was removed above.
  if (result != board) {
    const CommandRun text = RunCommandLine({"export", "--format", "text", kBoardFile});
    Require(FileBytes(kTextForm) == text.out, "an import rebuilds the text form of its result",
            &text);
  }
  // kImportFile still holds the input but the board now holds the result, so every value should
  // already be in place.
  const CommandRun again =
      RunCommandLine({"import", "--format", format, "--dry-run", kImportFile, kBoardFile});
  Require(again.status == 0 && again.out.empty() && again.err.empty(),
          "an accepted import run again on its own result changes nothing and reports nothing",
          &again);
}

}  // namespace kv::fuzz
