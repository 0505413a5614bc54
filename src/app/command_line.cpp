/*
 * Turns the argument list into an Invocation in one left-to-right pass, and builds the help text.
 * Host options fill their own fields, while "/MONO" and "/C:" words are gathered in a separate
 * string that becomes dos_line at the end. The first bad argument stops the pass with kError and a
 * message. Rules that tie two options together are checked after the loop, so those options may
 * come in either order. Nothing here prints or opens a file; the caller acts on the result.
 */
#include "app/command_line.h"

#include "history/history.h"

namespace kv {

namespace {

// Only arg is folded to upper case, so prefix must be given in capitals: "/mono" matches "/MONO",
// but a lower-case prefix would match nothing. Text after the prefix is ignored, which lets "/C:"
// match with its path attached.
bool StartsUpper(std::string_view arg, std::string_view prefix) {
  if (arg.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = arg[i];
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

// "X=DIR": a drive letter, "=", a directory.
bool ParseDrive(std::string_view mapping, std::pair<char, std::string>& out) {
  // Three characters are the least that leave a directory after "X=", so "C=" is refused. out is
  // written only once every test has passed.
  if (mapping.size() < 3 || mapping[1] != '=') return false;
  char letter = mapping[0];
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 32);
  if (letter < 'A' || letter > 'Z') return false;
  out = {letter, std::string(mapping.substr(2))};
  return true;
}

// The options that name a file ("--keys FILE" or "--keys=FILE").
const char* FileOption(std::string_view arg) {
  for (const char* name : {"--keys", "--dump", "--record"}) {
    const std::string_view n = name;
    // The character after the name must be "=", so "--keysX" is not taken for "--keys" and ends as
    // an unknown option.
    if (arg == n || (arg.size() > n.size() && arg.substr(0, n.size()) == n && arg[n.size()] == '='))
      return name;
  }
  return nullptr;
}

// The blank goes in only between words, so the line never starts with one.
void Append(std::string& line, std::string_view word) {
  if (!line.empty()) line += ' ';
  line += word;
}

}  // namespace

Invocation ParseArguments(std::span<const std::string> args) {
  Invocation inv;
  // Kept apart from dos until the loop ends, because "--mono" may follow other switches yet must
  // precede "/C:" in the joined line.
  bool mono = false;
  std::string dos;
  bool rest_of_line = false;  // after "/C:" every argument belongs to its path
  // Returns a copy of inv, with whatever fields were already filled; an error replaces an earlier
  // kHelp or kVersion.
  auto fail = [&inv](std::string message) {
    inv.action = Invocation::kError;
    inv.error = std::move(message);
    return inv;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Tested before everything else, so even "--help" after "/C:" is path text: "/C:MY" and "FILE"
    // become "/C:MY FILE".
    if (rest_of_line) {
      Append(dos, a);
    } else if (StartsUpper(a, "/C:")) {
      Append(dos, a);
      rest_of_line = true;
    } else if (StartsUpper(a, "/MONO")) {
      Append(dos, a);
    } else if (a == "--help" || a == "-h") {
      inv.action = Invocation::kHelp;
    } else if (a == "--version") {
      // Help wins over version whichever comes first.
      if (inv.action != Invocation::kHelp) inv.action = Invocation::kVersion;
    } else if (a == "--mono") {
      mono = true;
    } else if (a == "--drive" || a.rfind("--drive=", 0) == 0) {
      std::string mapping;
      if (a == "--drive") {
        if (i + 1 >= args.size()) return fail("kedravon: --drive needs X=DIR");
        // The next argument is taken as it stands and skipped by the loop, even if it looks like
        // an option.
        mapping = args[++i];
      } else {
        // 8 is the length of "--drive=", so "--drive=C=/srv" leaves "C=/srv".
        mapping = a.substr(8);
      }
      std::pair<char, std::string> drive;
      if (!ParseDrive(mapping, drive))
        return fail("kedravon: --drive needs X=DIR, not '" + mapping + "'");
      // Drives add up in the order given, whereas a repeated file option keeps only its last
      // value.
      inv.drives.push_back(std::move(drive));
    } else if (const char* option = FileOption(a)) {
      std::string value;
      const std::string name = option;
      if (a == name) {
        if (i + 1 >= args.size()) return fail("kedravon: " + name + " needs a FILE");
        value = args[++i];
      } else {
        value = a.substr(name.size() + 1);
      }
      // Catches both "--keys=" and an empty argument after "--keys"; an empty slot would otherwise
      // read as the option not being given.
      if (value.empty()) return fail("kedravon: " + name + " needs a FILE");
      std::string& slot = name == "--keys"   ? inv.keys_file
                          : name == "--dump" ? inv.dump_file
                                             : inv.record_file;
      slot = value;
    } else if (a == "--backups" || a.rfind("--backups=", 0) == 0) {
      std::string value;
      if (a == "--backups") {
        if (i + 1 >= args.size()) return fail("kedravon: --backups needs a number from 0 to 99");
        value = args[++i];
      } else {
        value = a.substr(10);
      }
      if (!history::ParseBackups(value, inv.backups))
        return fail(history::BadBackupsLine("--backups", value));
    } else if (a.rfind("--recover=", 0) == 0) {
      // Only the form with "=" is known; a bare "--recover" falls through to the unknown option
      // error.
      inv.recover = a.substr(10);
      if (inv.recover != "ask" && inv.recover != "resume" && inv.recover != "discard")
        return fail("kedravon: --recover takes ask, resume or discard, not '" + inv.recover + "'");
    } else if (a.size() > 1 && a[0] == '-') {
      return fail("kedravon: unknown option '" + a + "' (see --help)");
    } else if (!inv.conference_file.empty()) {
      return fail("kedravon: one conference file only ('" + inv.conference_file + "' and '" + a +
                  "')");
    } else {
      inv.conference_file = a;
    }
  }
  // Tests rest_of_line rather than dos, since "/MONO" may accompany a plain file name.
  if (!inv.conference_file.empty() && rest_of_line) {
    return fail("kedravon: name the conference file once (a path or /C:, not both)");
  }
  if (!inv.dump_file.empty() && inv.keys_file.empty()) {
    return fail("kedravon: --dump goes with --keys");
  }
  if (!inv.record_file.empty() && !inv.keys_file.empty()) {
    return fail("kedravon: --record records the keyboard, not a --keys run");
  }
  // "/MONO" goes first: "/C:" takes everything after it.
  inv.dos_line = mono ? (dos.empty() ? "/MONO" : "/MONO " + dos) : dos;
  return inv;
}

std::string UsageText(std::string_view drive_map) {
  std::string text =
      "Usage: kedravon [options] [CONFERENCE-FILE]\n"
      "       kedravon [options] [/MONO] [/C:CONFERENCE-FILE]\n"
      "\n"
      "Edits the conference file of PCBoard 14.5 (default CNAMES.@@@ in the\n"
      "current directory) through a work copy beside it (CNAMES.TMP), and on\n"
      "saving rebuilds its text form (CNAMES).\n"
      "\n"
      "  CONFERENCE-FILE    the conference file, as /C: names it\n"
      "  /C:PATH            the conference file: the rest of the line\n"
      "  /MONO, --mono      the monochrome colours\n"
      "  --drive X=DIR      map DOS drive X: onto the directory DIR (repeatable;\n"
      "                     also KEDRAVON_DRIVES=\"C=/srv/bbs/c;D=/mnt/d\")\n"
      "  --keys FILE        run headless: the keys come from the key script FILE\n"
      "                     (- for standard input); no terminal is needed\n"
      "  --dump FILE        where the script's @screen snapshots go (default:\n"
      "                     standard output)\n"
      "  --record FILE      append every key pressed in this session to FILE as\n"
      "                     a key script, for --keys to replay\n"
      "  --recover=MODE     a work file left with unsaved changes: ask (the\n"
      "                     default: resume, discard or end), resume it, or\n"
      "                     discard it (kept as CNAMES.T01 ... T99)\n"
      "  --backups=N        keep the newest N versions the saves replace, as\n"
      "                     CNAMES.B01 ... B99 (0 to 99, default 10; also\n"
      "                     KEDRAVON_BACKUPS); 0 keeps no new one\n"
      "  --help             this text\n"
      "  --version          the version\n"
      "Options go before /C:, which takes the rest of the line.\n"
      "\n"
      "A key-script run exits 2 for a script that does not parse, 3 when the\n"
      "script ends while the program waits for a key, 4 when an @expect check\n"
      "fails.\n"
      "\n"
      "Drive map:\n";
  if (drive_map.empty()) {
    text += "  (no drives mapped)\n";
  } else {
    // Indents each line of the map and skips empty ones. The last line needs no newline: for
    // "C=/a\nD=/b" end is 4, then 9 (the size), and start becomes 10, which ends the loop.
    size_t start = 0;
    while (start < drive_map.size()) {
      size_t end = drive_map.find('\n', start);
      if (end == std::string_view::npos) end = drive_map.size();
      if (end > start) text += "  " + std::string(drive_map.substr(start, end - start)) + "\n";
      start = end + 1;
    }
  }
  text +=
      "\n"
      "Commands (kedravon COMMAND --help describes each):\n"
      "  export [--format json|csv|text] [-o FILE] [CONFERENCE-FILE]\n"
      "  import [--format json|csv|text] [--dry-run] [--create] FILE [CONFERENCE-FILE]\n"
      "  check [--json] [CONFERENCE-FILE]\n"
      "  diff [--json] FILE-A FILE-B\n"
      "  history [--json] [CONFERENCE-FILE]\n"
      "  restore [--dry-run] [--backups=N] VERSION [CONFERENCE-FILE]\n"
      "\n"
      "Keys a terminal or desktop keeps for itself: Ctrl-X, Ctrl-K or Ctrl-U before\n"
      "a key make it its Alt, Ctrl or Shift variant (Ctrl-X F4 is Alt-F4, Ctrl-K\n"
      "PgUp is Ctrl-PgUp); Ctrl-F and 1 ... 9, 0 are F1 ... F10. See kedravon(1).\n";
  return text;
}

}  // namespace kv
