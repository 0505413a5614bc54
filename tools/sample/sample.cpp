/*
 * Generates conference records, a whole file of them and the matching tree on disk. Everything is
 * derived from the conference number, so equal options give equal bytes. The number yields a name,
 * the name a directory and the directory the path fields; the records and the tree both take their
 * paths from RecordPaths, which keeps them in step.
 */
#include "sample/sample.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace kv::sample {

namespace {

constexpr const char* kNames[] = {
    "MAIN BOARD",   "SYSOPS",  "GENERAL",      "PROGRAMMING",    "GAMES",  "HAM RADIO",
    "TRADING POST", "SCIENCE", "HOME BREWING", "MUSIC & LYRICS", "MOVIES", "HELP DESK",
};
constexpr int kNamedCount = int(sizeof kNames / sizeof kNames[0]);

// The path fields in record order: offset, width and the file name each
// conference keeps there.
struct FieldSpec {
  int offset;
  int width;
  const char* file;
};
// The gaps at 155, 185, 211 and 241 are filled by MakeRecord itself; the last field ends at 515 +
// 33 = 548, the record size.
constexpr FieldSpec kPathFields[] = {
    {27, 32, "MSGS"},     {59, 32, "BRDM"},        {91, 32, "BRDS"},
    {123, 32, "NEWS"},    {156, 29, "UPLOAD.DIR"}, {212, 29, "PRIVUP.DIR"},
    {267, 29, "DOORS"},   {296, 33, "DOORS.LST"},  {329, 29, "BLT"},
    {358, 33, "BLT.LST"}, {391, 29, "SCRIPT"},     {420, 33, "SCRIPT.LST"},
    {453, 29, "DIR"},     {482, 33, "DIR.LST"},    {515, 33, "DLPATH.LST"},
};

// Writes exactly width bytes with no terminator: longer text is cut, shorter text padded. The
// field must lie inside rec.
void Put(std::string& rec, int offset, int width, const std::string& text, char pad = ' ') {
  for (int k = 0; k < width; ++k) rec[size_t(offset + k)] = k < int(text.size()) ? text[k] : pad;
}

// Low byte first, keeping 16 bits: 300 is stored as 2C 01 and -1 as FF FF.
void PutWord(std::string& rec, int offset, int value) {
  rec[size_t(offset)] = char(value & 0xFF);
  rec[size_t(offset + 1)] = char((value >> 8) & 0xFF);
}

}  // namespace

std::string ConferenceName(int i) {
  if (i >= 0 && i < kNamedCount) return kNames[i];
  char buf[32];
  std::snprintf(buf, sizeof buf, "CONF %04d", i);
  return buf;
}

std::string ConferenceDir(int i) {
  if (i == 0) return "MAIN";
  std::string dir;
  for (char c : ConferenceName(i)) {
    // Other characters are dropped before the cut to 8: "MUSIC & LYRICS" becomes "MUSICLYR".
    if (((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) && dir.size() < 8) dir += c;
  }
  return dir;
}

std::vector<PathField> RecordPaths(int i) {
  std::vector<PathField> paths;
  for (const FieldSpec& f : kPathFields) {
    std::string path = "C:\\PCB\\" + ConferenceDir(i) + "\\" + f.file;
    // The entry stays in the list with an empty path, so the record gets a blank field and
    // MakeTree skips it.
    if (i == 2 && f.offset == 453) path.clear();
    paths.push_back({f.offset, f.width, path});
  }
  return paths;
}

std::string MakeRecord(int i) {
  std::string rec(size_t(kRecordSize), ' ');
  Put(rec, 0, 14, ConferenceName(i), i == 5 ? '\0' : ' ');
  // The main board is public and keeps the join settings off, as the editor
  // writes it.
  constexpr char kMainBoardYesNo[6] = {1, 0, 0, 1, 1, 0};
  for (int k = 0; k < 6; ++k) rec[size_t(14 + k)] = i == 0 ? kMainBoardYesNo[k] : char((i + k) % 2);
  // Must follow the loop above, which also writes byte 16.
  if (i == 3) rec[16] = 2;
  PutWord(rec, 20, i * 10);
  PutWord(rec, 22, i == 0 ? 0 : 100 + i);
  PutWord(rec, 24, i == 7 ? -1 : i % 4);
  rec[26] = char(i % 256);
  rec[155] = char(i == 4 ? 255 : i % 5);  // conference 4: a sort code PCBoard never writes
  rec[211] = char(i % 3);
  for (const PathField& p : RecordPaths(i)) Put(rec, p.offset, p.width, p.path);
  Put(rec, 185, 26, "C:\\PCB\\" + ConferenceDir(i) + "\\UP\\");
  Put(rec, 241, 26, "C:\\PCB\\" + ConferenceDir(i) + "\\PRIV\\");
  return rec;
}

std::string MakeConferenceFile(const SampleOptions& options) {
  std::string file;
  file += char(kRecordSize & 0xFF);
  file += char(kRecordSize >> 8);
  for (int i = 0; i < options.count; ++i) file += MakeRecord(i);
  if (options.partial > 0 && options.partial < kRecordSize) {
    // The cut record is that of the next conference and is not part of count: 12 conferences with
    // partial 100 give 2 + 12 * 548 + 100 = 6678 bytes.
    file += MakeRecord(options.count).substr(0, size_t(options.partial));
  }
  return file;
}

bool MakeTree(const std::string& dir, int count) {
  namespace fs = std::filesystem;
  for (int i = 0; i < count; ++i) {
    for (const PathField& p : RecordPaths(i)) {
      if (p.path.size() < 3) continue;
      std::string rel = p.path.substr(3);  // after "C:\"
      for (char& c : rel) {
        if (c == '\\') c = '/';
      }
      fs::path file = fs::path(dir) / rel;
      std::error_code ec;
      fs::create_directories(file.parent_path(), ec);
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << "Conference " << i << " (" << ConferenceName(i) << "): " << p.path << "\r\n";
      // Also catches a failed create_directories, since the file then cannot be opened.
      if (!out) return false;
    }
    // The upload paths name directories.
    for (const char* upload : {"UP", "PRIV"}) {
      std::error_code ec;
      fs::create_directories(fs::path(dir) / "PCB" / ConferenceDir(i) / upload, ec);
      // No file is opened in these directories, so the error code has to be tested here. One that
      // already exists is no error.
      if (ec) return false;
    }
  }
  return true;
}

}  // namespace kv::sample
