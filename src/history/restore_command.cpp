// restore: a kept version put back as the conference file the way a save
// puts the work file there, keeping the version it replaces.
#include "app/shell.h"
#include "commands/command_internal.h"
#include "commands/output_sink.h"
#include "formedit/form_engine.h"
#include "history/history.h"
#include "toolkit/files.h"

namespace kv::commands {

namespace {

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

// The version a VERSION argument names: B07, b7, 07 and 7 are numbers of
// the conference file's versions; anything else is a file, taken beside
// the conference file when it names no directory. False for a number
// outside 1 to 99.
bool VersionArgument(const std::string& arg, const std::string& conference, std::string& version) {
  const std::string_view digits =
      !arg.empty() && (arg[0] == 'B' || arg[0] == 'b') ? std::string_view(arg).substr(1) : arg;
  if (AllDigits(digits) && digits.size() <= 2) {
    version = history::VersionName(conference, std::stoi(std::string(digits)));
    return !version.empty();
  }
  if (arg.find_first_of("/\\") != std::string::npos || (arg.size() >= 2 && arg[1] == ':')) {
    version = arg;
    return true;
  }
  const size_t dir = conference.find_last_of("/\\");
  if (dir != std::string::npos) {
    version = conference.substr(0, dir + 1) + arg;
  } else if (conference.size() >= 2 && conference[1] == ':') {
    version = conference.substr(0, 2) + arg;
  } else {
    version = arg;
  }
  return true;
}

}  // namespace

int RestoreCommand(const Options& o, const Output& output) {
  const std::string& conference = o.files[1];
  if (history::IsVersionName(conference)) {
    output.Err(history::RefuseVersionLine(conference));
    return 1;
  }
  // Through a link, the versions are those beside the file it names, then
  // those a session started through the link kept beside the link.
  const std::string file = ConferenceFileOf(conference);
  std::string version, beside_link;
  if (!VersionArgument(o.files[0], file, version)) {
    output.Err("kedravon restore: VERSION is B01 ... B99, 1 ... 99 or a file's name, not '" +
               o.files[0] + "' (see kedravon restore --help)");
    return 2;
  }
  if (file != conference && !FileExists(version) &&
      VersionArgument(o.files[0], conference, beside_link) && FileExists(beside_link))
    version = beside_link;
  OutputSink sink(output);
  if (!sink.Open({{conference}, {version}})) return 2;
  // The file replaced is a file: a FIFO or a device is never read (nor
  // waited on) as one, nor replaced by one. A version may come from a pipe.
  if (IsOtherThanFile(conference)) {
    output.Err(Failure(conference, kNotRegularFile));
    return 2;
  }
  std::string bytes, cause;
  if (!ReadWholeFile(version, bytes, &cause)) {
    output.Err(Failure(version, cause));
    return 2;
  }
  ConferenceData data;
  if (!ParseConferenceData(bytes, data, &cause)) {
    output.Err(Failure(version, cause + "; not restored"));
    return 1;
  }
  if (data.records.empty()) {
    output.Err(Failure(version, "holds no conference; not restored"));
    return 1;
  }
  if (SameFile(version, conference)) {
    output.Err(Failure(version, "is the conference file itself; nothing to restore"));
    return 1;
  }
  // A run that changes the conference file after this look is not
  // overwritten unseen.
  const FileStamp read_as = StampOf(conference);
  const bool exists = FileExists(conference);
  std::string now;
  ConferenceData current;
  bool readable = true;
  if (exists) {
    if (!ReadWholeFile(conference, now, &cause)) {
      output.Err(Failure(conference, cause));
      return 2;
    }
    readable = ParseConferenceData(now, current, &cause);
    if (now == bytes) {
      output.Err("kedravon: " + conference + " already holds the conferences of " + version +
                 "; nothing to restore");
      return 1;
    }
  }
  if (o.dry_run) {
    if (readable) {
      sink.Write(ChangeLines(Differences(current, data, conference, version)));
    } else {
      output.Err(Failure(conference, cause + "; the restore would replace it whole"));
    }
    return sink.Finish() ? 0 : 2;
  }
  const int field_count = CountFormFields(o.form_file);
  if (ErrorFlag() || field_count < 31) {
    output.Err(Failure(o.form_file, ErrorFlag() ? ErrorMessageText(ErrorNumber())
                                                : "the form has too few fields"));
    return 2;
  }
  if (HeldThroughLinkOrReport(conference, output)) return 1;
  ReplaceOutcome outcome;
  const int status = ReplaceConferenceFile(
      file, read_as,
      [&bytes](const std::function<void(std::string_view)>& visit, std::string*) {
        visit(bytes);
        return true;
      },
      field_count, output, &outcome);
  if (outcome.replaced) {
    output.Err("kedravon: " + conference + " restored from " + version + ", " +
               Plural(long(data.records.size()), "conference", "conferences") +
               history::KeptClause(outcome.kept));
  }
  if (!sink.Finish()) return 2;
  if (status == 0) return 0;
  return outcome.refused ? 1 : 2;
}

}  // namespace kv::commands
