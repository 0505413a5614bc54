// The command line of the commands: names, options, --help, dispatch.
#include "commands/commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>

#include "app/shell.h"
#include "commands/command_internal.h"
#include "commands/field_table.h"
#include "commands/output_sink.h"
#include "history/history.h"
#include "platform/host_files.h"
#include "platform/host_fs.h"
#include "toolkit/files.h"

namespace kv::commands {

namespace {

// HelpText appends this block to the help of every command, since Dispatch takes --drive and
// --help for all of them.
constexpr std::string_view kCommon =
    "  --drive X=DIR      map DOS drive X: onto the directory DIR (repeatable;\n"
    "                     also KEDRAVON_DRIVES=\"C=/srv/bbs/c;D=/mnt/d\")\n"
    "  --help             this text\n";

// Builds the key list that ends the help of export and import. The number line is written by hand
// because the loop adds only what Fields() holds; the rest follows the field table, so a field
// added there shows up here by itself.
std::string FieldList() {
  std::string text = "Field names (keys), in the order of the form:\n  number (the conference)\n";
  for (const FieldInfo& f : Fields()) {
    // Pads each key to 26 columns so the labels line up: echo_mail has 9 characters and gets 17
    // blanks. A key of 26 or more gets one blank; without that case the unsigned subtraction would
    // wrap to a huge count.
    text += "  " + f.key + std::string(f.key.size() < 26 ? 26 - f.key.size() : 1, ' ') +
            std::string(f.label) + "\n";
  }
  return text;
}

// Gives the whole help of one command: its own text, the common options, the exit statuses, then
// the field keys where they apply. The texts are plain literals, so limits and defaults quoted in
// them have to be changed by hand along with the code. A name no branch tests for gets the diff
// text.
std::string HelpText(std::string_view command) {
  std::string t;
  if (command == "export") {
    t = "Usage: kedravon export [--format json|csv|text] [-o FILE] [CONFERENCE-FILE]\n"
        "\n"
        "Writes every conference of the conference file (default CNAMES.@@@), in\n"
        "file order, to standard output or FILE. json (the default): an object\n"
        "with \"format\": \"kedravon-conferences\", \"version\": 1, \"record_size\": 548\n"
        "and the \"conferences\" array; yes/no bytes as true/false (another byte\n"
        "as its number), numbers as integers, texts decoded from code page 437\n"
        "without trailing blanks. csv: a header row of the keys below, one row\n"
        "per conference, yes/no as Y/N. text: the text form the save writes\n"
        "beside the conference file, byte for byte.\n"
        "\n"
        "An import of the unchanged export leaves the conference file byte for\n"
        "byte as it was. The text form cannot carry everything: it shows the\n"
        "form's characters of each text (not the last byte of most texts),\n"
        "trimmed at both ends, a yes/no byte other than 0 or 1 as 0, and no\n"
        "text holding a line end (byte 10 or 13); such values survive an import\n"
        "only while the line is left as exported.\n"
        "\n"
        "An output that is the conference file, its work file, a kept copy\n"
        "(Tnn) or a saved version (Bnn) is refused. FILE is replaced only\n"
        "when the export is whole.\n"
        "\n"
        "  --format F         json, csv or text\n"
        "  -o FILE            write to FILE instead of standard output\n";
  } else if (command == "import") {
    t = "Usage: kedravon import [--format json|csv|text] [--dry-run] [--create] FILE\n"
        "                       [CONFERENCE-FILE]\n"
        "\n"
        "Applies FILE (as export writes it) to the conference file (default\n"
        "CNAMES.@@@). An entry names its conference by \"number\"; only the fields\n"
        "it gives count, and a value equal to the stored one leaves the record's\n"
        "bytes as they are. Each changed value is checked as the form checks a\n"
        "typed value (type, limits, accepted keys, the path check) and every\n"
        "problem is reported as FILE:LINE: conference N \"NAME\", key: cause; then\n"
        "nothing is changed. Numbers just past the last conference add new\n"
        "conferences (from a blank record); a gap is refused. A valid import\n"
        "takes the editing session's lock (86 - Sharing Conflict while a session\n"
        "holds the work file), replaces the conference file through a new file\n"
        "beside it, and rebuilds its text form, as saving does.\n"
        "\n"
        "  --format F         json (default), csv or text\n"
        "  --dry-run          print every change as diff does; change nothing\n"
        "  --create           make a new conference file when there is none\n"
        "  --backups=N        keep the newest N versions the imports and saves\n"
        "                     replace (0 to 99, default 10; also KEDRAVON_BACKUPS)\n";
  } else if (command == "check") {
    t = "Usage: kedravon check [--json] [CONFERENCE-FILE]\n"
        "\n"
        "Checks the paths of every conference with a name against the drive\n"
        "map: the upload paths must name existing directories; a file's\n"
        "directory must exist (a missing file itself is a warning); a path the\n"
        "editor's path check refuses or an unmapped drive is an error; two\n"
        "conferences with the same message base file are a warning. One line\n"
        "per finding and a summary line.\n"
        "\n"
        "  --json             the findings as a JSON array instead\n";
  } else if (command == "history") {
    t = "Usage: kedravon history [--json] [CONFERENCE-FILE]\n"
        "\n"
        "Lists the versions of the conference file (default CNAMES.@@@) that its\n"
        "saves, imports and restores kept beside it (CNAMES.B01 ... CNAMES.B99),\n"
        "oldest first: the name, the date and time of the version, its number of\n"
        "conferences, and how many conferences differ from the next newer version\n"
        "(the newest from the conference file itself; an added or missing\n"
        "conference counts as changed):\n"
        "\n"
        "  CNAMES.B07  12-20-2026 14:03  40 conferences  3 changed\n"
        "\n"
        "  --json             the versions as a JSON array instead\n";
  } else if (command == "restore") {
    t = "Usage: kedravon restore [--dry-run] [--backups=N] VERSION [CONFERENCE-FILE]\n"
        "\n"
        "Puts a kept version back as the conference file (default CNAMES.@@@).\n"
        "VERSION is B07, 7 or the version's file name (a name without a\n"
        "directory is taken beside the conference file). The restore goes the\n"
        "save's way: under the editing session's lock (86 - Sharing Conflict\n"
        "while a session runs), keeping the version it replaces (so a restore can\n"
        "itself be undone), through a new file renamed over the old one, and\n"
        "with the text form rebuilt. A file that is not a conference file of\n"
        "PCBoard 14.5 is refused.\n"
        "\n"
        "  --dry-run          print what would change as diff prints it; change\n"
        "                     nothing (exit 0 when the restore would change the\n"
        "                     file, 1 when it would not)\n"
        "  --backups=N        keep the newest N versions (0 to 99, default 10;\n"
        "                     also KEDRAVON_BACKUPS)\n";
  } else {
    t = "Usage: kedravon diff [--json] FILE-A FILE-B\n"
        "\n"
        "Compares two conference files conference by conference, field by\n"
        "field: one line per differing field (conference 3 \"ADULT\": echo_mail:\n"
        "N -> Y) and one per conference present in one file only.\n"
        "\n"
        "  --json             the changes as a JSON array instead\n";
  }
  t += std::string(kCommon);
  // The status line is put together from clauses that each bring their own leading semicolon. For
  // diff it reads "Exit status: 0 success; 1 the files differ;" with status 2 on the next line;
  // export and history have no clause for status 1.
  t += "\nExit status: 0 success";
  if (command == "check") t += "; 1 an error was found (warnings alone give 0)";
  if (command == "diff") t += "; 1 the files differ";
  if (command == "import") t += "; 1 the import was refused or failed (file untouched)";
  if (command == "restore") t += "; 1 refused or nothing to do";
  t += ";\n2 a bad command line, a file that cannot be read, or an output refused or\nfailed.\n";
  // Only export and import work with files that name the fields by key, so only their help lists
  // the keys.
  if (command == "export" || command == "import") t += "\n" + FieldList();
  return t;
}

// Fetches the value of an option that Is has matched, from "--format=csv" or from the argument
// after "--format". In the second form i is moved onto the value, so Dispatch's loop does not read
// it again as an argument. On false, error holds the reason and value is unchanged.
bool TakeValue(std::span<const std::string> args, size_t& i, std::string_view name,
               std::string& value, std::string& error) {
  const std::string& a = args[i];
  // For "--format=csv" the name has 8 characters, a[8] is '=' and the value starts at 9.
  // "--format=" counts as given with an empty value, so a caller that cannot use an empty one has
  // to refuse it.
  if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
    value = a.substr(name.size() + 1);
    return true;
  }
  if (i + 1 >= args.size()) {
    error = std::string(name) + " needs a value";
    return false;
  }
  // The next argument is taken whatever it looks like, even when it begins with '-'.
  value = args[++i];
  return true;
}

// Matches the bare option or the option followed by '='. Testing the character after the name
// keeps a longer word such as "--formats" from passing as "--format".
bool Is(const std::string& a, std::string_view name) {
  return a == name ||
         (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=');
}

}  // namespace

// With err set the line goes into that string, else to stderr; the line end is added here, so
// callers pass the line without one. The length is given to fprintf because a string_view need not
// end in a zero byte.
void Output::Err(std::string_view line) const {
  if (err) {
    err->append(line);
    err->push_back('\n');
  } else {
    std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
  }
}

// The form is chosen by comparing the text of cause, so the two constants still match after
// OpenInput has copied them into a string. Other causes that begin with "is", such as kNoWriter,
// take the form with the colon.
std::string Failure(std::string_view name, std::string_view cause) {
  if (cause == kIsDirectory || cause == kNotRegularFile)
    return "kedravon: " + std::string(name) + " " + std::string(cause);
  return "kedravon: " + std::string(name) + ": " + std::string(cause);
}

// On false the message has already been written, so the caller has only its status to return and
// should not report the failure again.
bool ReadConferenceOrReport(const std::string& name, ConferenceData& data, const Output& output) {
  std::string cause;
  if (ReadConferenceData(name, data, &cause)) return true;
  output.Err(Failure(name, cause));
  return false;
}

std::string LinkTarget(std::string_view name) {
  int condition = 0;
  const auto host = platform::ResolveName(name, &condition);
  struct stat link;
  std::string real;
  // The order of the tests matters: link is filled only once Lstat succeeds. Lstat looks at the
  // name itself where Stat would follow it, so a plain file reached through a linked directory is
  // not taken for a link. RealPath fails on a link to nothing, which then gives the empty result.
  if (host && platform::Host().Lstat(host->c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
      platform::Host().RealPath(host->c_str(), real))
    return real;
  return {};
}

// A broken link also comes back as its own name, because LinkTarget is empty for it; IsBrokenLink
// tells that case apart.
std::string ConferenceFileOf(const std::string& conference) {
  std::string linked = LinkTarget(conference);
  return linked.empty() ? conference : linked;
}

bool HeldThroughLinkOrReport(const std::string& conference, const Output& output) {
  if (LinkTarget(conference).empty()) return false;
  // The paths are built from the link's own name, not from ConferenceFileOf. A session started
  // through the link has its work file beside the link, where a look beside the target would not
  // find it.
  const RunPaths link_paths = PathsForConferenceFile(conference);
  if (!link_paths.valid || !FileHeldByOther(link_paths.work_file)) return false;
  output.Err(Failure(conference, ErrorMessageText(86)));
  return true;
}

// Lstat must succeed and Stat must fail: the link exists but what it leads to cannot be reached. A
// name that is not there at all fails at Lstat and gives false.
bool IsBrokenLink(std::string_view name) {
  int condition = 0;
  const auto host = platform::ResolveName(name, &condition);
  struct stat st;
  return host && platform::Host().Lstat(host->c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
         platform::Host().Stat(host->c_str(), &st) != 0;
}

// As with ReadConferenceOrReport, false means the line has been written. Failures that come later,
// while records are read, are left to StreamReadOrReport.
bool OpenConferenceOrReport(const std::string& name, ConferenceStream& stream,
                            const Output& output) {
  std::string cause;
  if (stream.Open(name, &cause)) return true;
  output.Err(Failure(name, cause));
  return false;
}

// Meant for after a pass over the stream: a loop that stopped early on a read failure looks like
// one that reached the end until failed() is asked.
bool StreamReadOrReport(const std::string& name, const ConferenceStream& stream,
                        const Output& output) {
  if (!stream.failed()) return true;
  output.Err(Failure(name, stream.error()));
  return false;
}

// Only exactly 1 takes the singular, so 0 gives "0 conferences".
std::string Plural(long n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Stat follows links, so a link to a directory counts. False also covers a name that does not
// resolve or is not there, so it does not mean the name is a file.
bool IsDirectory(std::string_view name) {
  int condition = 0;
  const auto host = platform::ResolveName(name, &condition);
  struct stat st;
  return host && platform::Host().Stat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// A socket on disk, which no open reads (one the run was given as a
// descriptor is read through it).
bool IsSocket(std::string_view name) {
  int condition = 0;
  const auto host = platform::ResolveName(name, &condition);
  struct stat st;
  return host && platform::Host().Stat(host->c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

// Every path that returns -1 is meant to leave its reason in cause, which must not be null; size
// is set only along with a valid handle. The caller owns the handle and closes it with FileClose.
int OpenInput(std::string_view name, int32_t& size, std::string* cause) {
  if (IsDirectory(name)) {
    *cause = kIsDirectory;
    return -1;
  }
  FileSizeOf(name);  // a name that is not there said as the search says it
  InputNotes notes;
  // If the size lookup above has already raised the error flag, the open is not tried, and the
  // reason is worked out below from that first error.
  const int handle = ErrorFlag() ? -1 : FileOpenInput(name, notes);
  // The tests run from the most specific reason to the most general. The notes of the open come
  // before the plain error text, which would otherwise hide them, and the socket test costs
  // another Stat only once something has failed.
  if (notes.no_writer) {
    *cause = kNoWriter;
  } else if (notes.too_long) {
    *cause = "is longer than 2 GiB; nothing was read";
  } else if (ErrorFlag() && notes.scratch_failed) {
    *cause = "what came from it could not be kept in a scratch file (" +
             ErrorMessageText(ErrorNumber()) + ")";
  } else if (ErrorFlag() && IsSocket(name)) {
    *cause = "is a socket, which cannot be read as a file";
  } else if (ErrorFlag()) {
    *cause = ErrorMessageText(ErrorNumber());
  }
  if (handle < 0) return -1;
  size = notes.size;
  return handle;
}

// A missing name gives false, just as a file or a directory does. Links are followed, so a link to
// a device gives true.
bool IsOtherThanFile(std::string_view name) {
  int condition = 0;
  const auto host = platform::ResolveName(name, &condition);
  struct stat st;
  return host && platform::Host().Stat(host->c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
         !S_ISDIR(st.st_mode);
}

bool ReadWholeFile(std::string_view name, std::string& bytes, std::string* cause, size_t spare) {
  int32_t size = 0;
  const int handle = OpenInput(name, size, cause);
  if (handle < 0) return false;
  // Spare room after the bytes, zeroed, for a reader that reads ahead.
  bytes.reserve(size_t(size) + spare);
  // The string is filled with zeros to its full length and then cut back. Shrinking keeps the
  // memory, so the zeroed room stays behind the bytes: size 100 with spare 16 writes 116 zeros and
  // leaves a string of 100.
  bytes.assign(size_t(size) + spare, '\0');
  bytes.resize(size_t(size));
  // An empty file is not read at all and gives an empty string.
  if (size > 0) FileReadString(handle, bytes);
  // The error is taken before the handle is closed, so that closing cannot change which failure is
  // reported; the handle is closed on both outcomes.
  const int e = ErrorNumber();
  FileClose(handle);
  if (e != 0) {
    *cause = ErrorMessageText(e);
    return false;
  }
  return true;
}

// Gives a command's exit status, 0 or 2. Write returns nothing that is looked at here, so the
// result of Finish decides whether the text got out.
int WriteStandardOutput(std::string_view text, const Output& output) {
  OutputSink sink(output);
  if (!sink.Open({})) return 2;
  sink.Write(text);
  return sink.Finish() ? 0 : 2;
}

// The handle is -1 when Open was not called or failed. Copying is deleted, so no second object
// closes the same handle.
InputFile::~InputFile() {
  if (handle_ >= 0) FileClose(handle_);
}

// One object serves one successful Open: the handle stored here is the one the destructor closes.
bool InputFile::Open(std::string_view name, std::string* cause) {
  handle_ = OpenInput(name, size_, cause);
  return handle_ >= 0;
}

// Reads from offset 0 by position, so it can be called before or after ForEachPiece on the same
// open file. The spare room is made the same way as in ReadWholeFile, but the handle stays open.
bool InputFile::ReadWhole(std::string& bytes, size_t spare) {
  bytes.reserve(size_t(size_) + spare);
  bytes.assign(size_t(size_) + spare, '\0');
  bytes.resize(size_t(size_));
  if (size_ > 0) {
    FileReadAt(handle_, 0,
               std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
  }
  if (!ErrorFlag()) return true;
  error_ = ErrorMessageText(ErrorNumber());
  return false;
}

// The view handed to visit points into piece_, which the next round overwrites, so a visitor that
// needs the bytes later must copy them. Each call starts again at offset 0.
bool InputFile::ForEachPiece(const std::function<void(std::string_view)>& visit) {
  for (int32_t at = 0; at < size_;) {
    // The last piece is cut to what remains: a file of 150000 bytes comes as 65536, 65536 and
    // 18928. The step added to at is this same length, so at ends exactly at size_ and cannot
    // overflow.
    piece_.resize(size_t(std::min<int64_t>(kCommandPiece, size_ - at)));
    FileReadAt(handle_, at,
               std::span<uint8_t>(reinterpret_cast<uint8_t*>(piece_.data()), piece_.size()));
    // A failure ends the walk, but the pieces before it have already been visited; the caller has
    // to discard what it made of them.
    if (ErrorFlag()) {
      error_ = ErrorMessageText(ErrorNumber());
      return false;
    }
    visit(piece_);
    at += int32_t(piece_.size());
  }
  return true;
}

// Dispatch and HelpText both treat diff as the case left over. A name added here without its own
// branches there would run as diff and show its help.
bool IsCommandName(std::string_view arg) {
  return arg == "export" || arg == "import" || arg == "check" || arg == "diff" ||
         arg == "history" || arg == "restore";
}

namespace {

// Reads the command line in one pass, checks the number of files, fills in the default conference
// file, then runs the command. Mistakes on the line return 2 before any command runs. An args[0]
// that is no command returns 2 without a message.
int Dispatch(std::span<const std::string> args, const Output& output, std::string_view form_file) {
  if (args.empty() || !IsCommandName(args[0])) return 2;
  const std::string command = args[0];
  Options o;
  o.form_file = form_file.empty() ? CompanionName("FRM") : std::string(form_file);
  bool options_end = false;
  // Writes the line and gives the status, so a caller can leave with "return bad(...)".
  auto bad = [&](const std::string& why) {
    output.Err("kedravon " + command + ": " + why + " (see kedravon " + command + " --help)");
    return 2;
  };
  std::string error;
  // The versions kept by a command that replaces the conference file: the
  // environment's count, then --backups.
  const bool replaces = command == "import" || command == "restore";
  // Asked only for the two commands that use the count, so a bad value in the environment does not
  // stop an export or a diff.
  if (replaces && !history::LoadBackupsFromEnv(&error)) {
    output.Err(error);
    return 2;
  }
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and an empty argument count as file names, and so does everything after "--",
    // including a second "--".
    if (options_end || a.empty() || a[0] != '-' || a == "-") {
      o.files.push_back(a);
    } else if (a == "--") {
      options_end = true;
    } else if (a == "--help" || a == "-h") {
      // Help ends the parsing at once: the arguments after it are not looked at, while a mistake
      // before it has already been reported.
      return WriteStandardOutput(HelpText(command), output);
    } else if (Is(a, "--drive")) {
      std::string mapping;
      if (!TakeValue(args, i, "--drive", mapping, error)) return bad(error);
      // At least three characters are needed, so "C=" without a directory is refused. Anything
      // malformed leaves letter at 0, which fails the range test below; 'c' (99) becomes 'C' (67).
      char letter = mapping.size() >= 3 && mapping[1] == '=' ? mapping[0] : 0;
      if (letter >= 'a' && letter <= 'z') letter = char(letter - 32);
      if (letter < 'A' || letter > 'Z') return bad("--drive needs X=DIR, not '" + mapping + "'");
      std::error_code ec;
      // A relative DIR is fixed against the current directory now: "../b" given in /srv/a maps to
      // /srv/b. If that fails, the text is used as typed. File names are only collected in this
      // loop, so --drive may also come after the files it applies to.
      std::filesystem::path abs = std::filesystem::absolute(mapping.substr(2), ec);
      platform::MapDrive(letter, ec ? mapping.substr(2) : abs.lexically_normal().string());
    } else if ((command == "export" || command == "import") && Is(a, "--format")) {
      // The value is checked here, so export and import get one of the three names; without the
      // option it stays at the json of Options.
      if (!TakeValue(args, i, "--format", o.format, error)) return bad(error);
      if (o.format != "json" && o.format != "csv" && o.format != "text")
        return bad("--format is json, csv or text, not '" + o.format + "'");
    } else if (command == "export" && (a == "-o" || Is(a, "--output"))) {
      // The short form takes its file only from the next argument, so "-o=FILE" ends as an unknown
      // option; "--output" takes both forms.
      if (a == "-o") {
        if (i + 1 >= args.size()) return bad("-o needs a file");
        o.output_file = args[++i];
      } else if (!TakeValue(args, i, "--output", o.output_file, error)) {
        return bad(error);
      }
      // An empty name is no file (the output would go to standard output).
      if (o.output_file.empty()) return bad("-o needs a file");
    } else if (replaces && Is(a, "--backups")) {
      std::string value;
      if (!TakeValue(args, i, "--backups", value, error)) return bad(error);
      if (!history::ParseBackups(value, o.backups)) {
        output.Err(history::BadBackupsLine("--backups", value));
        return 2;
      }
    } else if (replaces && a == "--dry-run") {
      o.dry_run = true;
    } else if (command == "import" && a == "--create") {
      o.create = true;
    } else if ((command == "check" || command == "diff" || command == "history") && a == "--json") {
      o.json = true;
    } else {
      // An option of another command lands here too, such as --dry-run given to check.
      return bad("unknown option '" + a + "'");
    }
  }
  // Counts the files as typed. The defaults appended below do not change n, so the messages about
  // too many or too few files speak of what the user gave.
  const size_t n = o.files.size();
  int (*run)(const Options&, const Output&) = DiffCommand;
  // The -1 of Options means no --backups, and the environment's count stands. 0 is a real value
  // and is passed on.
  if (o.backups >= 0) history::SetBackups(o.backups);
  if (command == "history") {
    if (n > 1) return bad("one conference file only");
    if (n == 0) o.files.emplace_back(kDefaultConferenceFile);
    run = HistoryCommand;
  } else if (command == "restore") {
    if (n == 0) return bad("names no version to restore");
    if (n > 2) return bad("a version and one conference file only");
    // The default goes behind the version, so RestoreCommand finds the version first and the
    // conference file second. Import keeps the same order with its import file.
    if (n == 1) o.files.emplace_back(kDefaultConferenceFile);
    run = RestoreCommand;
  } else if (command == "export" || command == "check") {
    if (n > 1) return bad("one conference file only");
    if (n == 0) o.files.emplace_back(kDefaultConferenceFile);
    run = command == "export" ? ExportCommand : CheckCommand;
  } else if (command == "import") {
    if (n == 0) return bad("names no file to import");
    if (n > 2) return bad("an import file and one conference file only");
    if (n == 1) o.files.emplace_back(kDefaultConferenceFile);
    run = ImportCommand;
  } else if (n != 2) {
    // Only diff gets this far, and it has no default: both files must be named.
    return bad("compares two conference files");
  }
  // Every branch above leaves at least one name in files, so the handler can use the last one: the
  // conference file, or the second file for diff.
  try {
    return run(o, output);
  } catch (const std::bad_alloc&) {
    // The memory a whole file takes ran out: what the command had begun
    // to write is given up as it unwinds (an -o file's new file removed).
    output.Err(Failure(o.files.back(), ErrorMessageText(7)));
    return 2;
  }
}

}  // namespace

// The outer handler covers what the one in Dispatch cannot: memory running out while the line is
// parsed or help is built, or while that inner handler puts its own message together. Its line is
// a literal, so no text has to be joined for it.
int RunCommand(std::span<const std::string> args, const Output& output,
               std::string_view form_file) {
  try {
    return Dispatch(args, output, form_file);
  } catch (const std::bad_alloc&) {
    // Memory ran out: an error of the command, whatever its other statuses
    // mean (diff's 1 is "they differ", restore's 1 "nothing to do"). A
    // replace of the conference file is whole or not done.
    output.Err("kedravon: 7 - Out of Memory");
    return 2;
  }
}

}  // namespace kv::commands
