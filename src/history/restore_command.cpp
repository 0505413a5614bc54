// restore: a kept version put back as the conference file the way a save
// puts the work file there, keeping the version it replaces.
#include <memory>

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
  // The version is read a piece at a time: to compare it with the
  // conference file, for the changes a dry run tells, and into the new file.
  auto from = std::make_unique<ConferenceStream>();
  std::string cause;
  if (!from->Open(version, &cause)) {
    if (from->not_conference()) {
      output.Err(Failure(version, cause + "; not restored"));
      return 1;
    }
    output.Err(Failure(version, cause));
    return 2;
  }
  const int64_t count = from->count();
  if (count == 0) {
    output.Err(Failure(version, "holds no conference; not restored"));
    return 1;
  }
  if (SameFile(version, conference)) {
    output.Err(Failure(version, "is the conference file itself; nothing to restore"));
    return 1;
  }
  // A version file changed while it is read is not put in place (a pipe's
  // bytes are already kept whole in a scratch file).
  const bool version_is_file = !IsOtherThanFile(version);
  const FileStamp version_as = StampOf(version);
  // A run that changes the conference file after this look is not
  // overwritten unseen.
  const FileStamp read_as = StampOf(conference);
  const bool exists = FileExists(conference);
  // Not opened (no conference file): no conferences.
  auto current = std::make_unique<ConferenceStream>();
  bool readable = true;
  if (exists && !current->Open(conference, &cause)) {
    if (!current->not_conference()) {
      output.Err(Failure(conference, cause));
      return 2;
    }
    readable = false;
  }
  bool same = exists && readable && current->count() == count && current->tail() == from->tail();
  const bool tell = o.dry_run && readable;
  ChangeWriter writer(false, sink);
  ForEachConferencePair(*current, *from,
                        [&](int64_t n, const ConferenceRecord* now, const ConferenceRecord* then) {
                          if (same && now->bytes != then->bytes) same = false;
                          if (tell) ConferenceChanges(n, now, then, conference, version, writer);
                          return !sink.failed();
                        });
  if (!StreamReadOrReport(version, *from, output) ||
      !StreamReadOrReport(conference, *current, output)) {
    return 2;
  }
  if (same) {
    output.Err("kedravon: " + conference + " already holds the conferences of " + version +
               "; nothing to restore");
    return 1;
  }
  if (o.dry_run) {
    if (readable) {
      TailChange(*current, *from, writer);
      writer.Finish();
    } else {
      output.Err(Failure(conference, cause + "; the restore would replace it whole"));
    }
    return sink.Finish() ? 0 : 2;
  }
  current.reset();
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
      [&](const std::function<void(std::string_view)>& visit, std::string* why) {
        from->Rewind();
        const bool read = ConferencePieces(from.get(), count, nullptr, visit, why);
        from.reset();
        if (!read) {
          *why = "not restored: " + version + " could not be read (" + *why + ")";
          return false;
        }
        if (version_is_file && StampOf(version) != version_as) {
          *why = "not restored: " + version + " was changed while it was read";
          return false;
        }
        return true;
      },
      field_count, output, &outcome);
  if (outcome.replaced) {
    output.Err("kedravon: " + conference + " restored from " + version + ", " +
               Plural(long(count), "conference", "conferences") +
               history::KeptClause(outcome.kept));
  }
  if (!sink.Finish()) return 2;
  if (status == 0) return 0;
  return outcome.refused ? 1 : 2;
}

}  // namespace kv::commands
