// Deterministic sample conference files (and the tree of files their paths
// name) for the demo, the tests and the benchmarks. The records are written
// byte by byte at their offsets; nothing here depends on the conference
// library, so a fault there cannot hide in the sample.
#ifndef KV_SAMPLE_SAMPLE_H_
#define KV_SAMPLE_SAMPLE_H_

#include <string>
#include <vector>

namespace kv::sample {

inline constexpr int kRecordSize = 548;

struct SampleOptions {
  int count = 12;   // conferences; conference 0 is the main board
  int partial = 0;  // bytes of a trailing partial record (0 to 547)
};

// The name of conference i: "MAIN BOARD", "SYSOPS", "GENERAL", ... and
// "CONF 0042" from conference 12 on.
std::string ConferenceName(int i);
// The directory of conference i's files below C:\PCB (up to 8 characters).
std::string ConferenceDir(int i);

// One path field of the record: its offset, width and DOS path (may be
// empty: a conference without that file).
struct PathField {
  int offset;
  int width;
  std::string path;
};
std::vector<PathField> RecordPaths(int i);

// The 548 bytes of conference i. A few records carry odd values on purpose:
// conference 3 has a yes/no byte of 2, conference 5 a name padded with 0
// bytes, conference 7 a negative number word, conference 4 a number byte
// of 255, conference 2 an empty path field and conference 9 ("MUSIC &
// LYRICS") a name of the full 14 characters.
std::string MakeRecord(int i);
// The whole file: the 2-byte record size 548, count records, then
// options.partial bytes of a record cut short.
std::string MakeConferenceFile(const SampleOptions& options);

// Writes the files the records' paths name below dir (which stands for
// drive C:, so C:\PCB\MAIN\MSGS becomes dir/PCB/MAIN/MSGS), each holding a
// few bytes that name it, and the upload directories. False when a file
// cannot be written.
bool MakeTree(const std::string& dir, int count);

}  // namespace kv::sample

#endif  // KV_SAMPLE_SAMPLE_H_
