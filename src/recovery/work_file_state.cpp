// The work file compared with the conference file, and what becomes of it
// when a session ends without a save.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/shell.h"
#include "conference/record.h"
#include "platform/host_files.h"
#include "platform/host_fs.h"
#include "recovery/recovery.h"
#include "toolkit/files.h"

namespace kv {

namespace {

std::string g_run_conference;

// Reads up to n bytes; the count read, -1 on a failure.
ssize_t ReadUpTo(int fd, std::string& buffer, size_t n) {
  buffer.resize(n);
  ssize_t got = platform::HostRead(fd, buffer.data(), n);
  if (got < 0) return -1;
  buffer.resize(size_t(got));
  return got;
}

}  // namespace

void SetRunConferenceFile(std::string conference_file) {
  g_run_conference = std::move(conference_file);
}

const std::string& RunConferenceFile() {
  return g_run_conference;
}

int OpenPlainFile(const std::string& path, int flags, bool* not_plain) {
  int fd = platform::HostOpen(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  int error = errno;
  // A link refused by O_NOFOLLOW, or a pipe no one reads (a write's open).
  bool other_kind = fd < 0 && (((flags & O_NOFOLLOW) && error == ELOOP) || error == ENXIO);
  if (fd >= 0) {
    struct stat st;
    if (platform::Host().Fstat(fd, &st) != 0) {
      error = errno;
    } else if (!S_ISREG(st.st_mode)) {
      other_kind = true;
      error = EINVAL;
    } else {
      if (not_plain) *not_plain = false;
      return fd;  // O_NONBLOCK changes nothing for a plain file
    }
    platform::Host().Close(fd);  // nothing was written through it
  }
  if (not_plain) *not_plain = other_kind;
  errno = error;
  return -1;
}

std::string UnreadableReason(const WorkFileSummary& summary) {
  return summary.not_plain ? "it is not a plain file" : std::strerror(summary.error);
}

std::string HostPathOf(std::string_view name) {
  auto host = platform::ResolveName(name, nullptr);
  return host ? *host : std::string(name);
}

WorkFileSummary SummariseWorkFile(std::string_view work_file, std::string_view conference_file) {
  WorkFileSummary out;
  const std::string work = HostPathOf(work_file), conference = HostPathOf(conference_file);
  struct stat st;
  if (platform::Host().Stat(work.c_str(), &st) != 0) return out;
  out.modified = st.st_mtime;
  out.state = WorkFileState::kUnreadable;
  // Neither is read unless it is a plain file: a pipe in its place would
  // hold the start up for good.
  int w = OpenPlainFile(work, O_RDONLY, &out.not_plain);
  if (w < 0) {
    out.error = errno;
    return out;
  }
  int c = OpenPlainFile(conference, O_RDONLY);
  if (c < 0) {
    out.error = errno;
    out.conference_failed = true;
    platform::Host().Close(w);
    return out;
  }
  // Which file a failed read was of.
  const auto read_both = [&](std::string& a, std::string& b, size_t n) {
    if (ReadUpTo(w, a, n) < 0) {
      out.error = errno;
      return false;
    }
    if (ReadUpTo(c, b, n) < 0) {
      out.error = errno;
      out.conference_failed = true;
      return false;
    }
    return true;
  };
  // Chunk by chunk: the header, then one record at a time. The work file
  // equals the conference file when every chunk is equal and the
  // conference file has no more; it is a prefix of it when every chunk
  // begins the conference file's and the conference file has more.
  std::string a, b;
  bool failed = !read_both(a, b, 2);
  const bool header_ok =
      a.size() == 2 && (uint8_t(a[0]) | (uint8_t(a[1]) << 8)) == uint16_t(kRecordSize);
  bool equal = a == b, prefix = b.compare(0, a.size(), a) == 0 && b.size() >= a.size();
  int64_t work_bytes = int64_t(a.size());
  while (!failed && a.size() == (work_bytes == 2 ? 2u : size_t(kRecordSize))) {
    if (!read_both(a, b, size_t(kRecordSize))) {
      failed = true;
      break;
    }
    work_bytes += int64_t(a.size());
    if (a.size() == size_t(kRecordSize)) {
      ++out.count;
      if (a != b) ++out.differing;
    }
    equal = equal && a == b;
    prefix = prefix && b.size() >= a.size() && b.compare(0, a.size(), a) == 0;
    if (a.empty()) break;
  }
  bool conference_longer = false;
  struct stat cs;
  if (!failed && platform::Host().Fstat(c, &cs) == 0) {
    conference_longer = int64_t(cs.st_size) > work_bytes;
  } else if (!failed) {
    out.error = errno;
    out.conference_failed = true;
    failed = true;
  }
  platform::Host().Close(w);
  platform::Host().Close(c);
  if (failed) return out;
  if (!header_ok) {
    out.state = WorkFileState::kBroken;
  } else if (equal && !conference_longer) {
    out.state = WorkFileState::kEqual;
  } else if (prefix && conference_longer) {
    out.state = WorkFileState::kBroken;  // a work copy cut short
  } else {
    out.state = WorkFileState::kDiffers;
  }
  return out;
}

std::string KeptWorkLine(std::string_view conference_file, std::string_view work_file) {
  return "KEDRAVON: " + std::string(conference_file) + " was not changed; your changes are in " +
         HostPathOf(work_file);
}

void DeleteWorkFile(std::string_view work_file) {
  // Within a run only the work file this run holds is its own: another
  // one (a second run's, put in place since) is left alone.
  if (!RunConferenceFile().empty() && !HoldsWorkFile(work_file)) return;
  FileDelete(work_file);
  RemoveStamp(work_file);
}

void KeepOrDeleteWorkFile(std::string_view work_file) {
  const std::string& conference = RunConferenceFile();
  if (conference.empty()) {
    FileDelete(work_file);
    return;
  }
  // A run that does not hold the work file has no work in it.
  if (!HoldsWorkFile(work_file)) return;
  const WorkFileSummary summary = SummariseWorkFile(work_file, conference);
  switch (summary.state) {
    case WorkFileState::kMissing:
      return;
    case WorkFileState::kEqual:
    case WorkFileState::kBroken:
      DeleteWorkFile(work_file);
      return;
    case WorkFileState::kDiffers:
    case WorkFileState::kUnreadable:
      AddFarewellLine(KeptWorkLine(conference, work_file));
      return;
  }
}

}  // namespace kv
