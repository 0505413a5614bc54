/*
 * Tests the screen library from file name and key lookup through decoding to the characters,
 * attributes and row count left on a virtual console. A typical case encodes a ScreenImage with
 * the writer, saves the bytes in a temporary directory, calls ShowScreen and reads the console
 * back. HandLibrary and edited copies of good bytes supply layouts that do not rest on the writer.
 * Tests that need a certain adapter put their own console in place through ScopedConsole before
 * drawing. Several refusals are checked both by the result and by a snapshot taken beforehand.
 */
#include "scrndisp/screen_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/virtual_console.h"
#include "scrndisp/screen_library_writer.h"
#include "support/console_fixture.h"
#include "support/temp_dir.h"
#include "toolkit/files.h"
#include "toolkit/screen.h"

namespace kv {
namespace {

using platform::Cell;
using platform::MakeCell;
using platform::VirtualConsole;

// An image of the given rectangle, every cell `fill`, with a few marked
// cells so that misplaced rows show.
ScreenImage MakeImage(int top, int left, int bottom, int right, Cell fill) {
  // Edges are 1-based and inclusive: rows 1 to 2 and columns 1 to 80 make 2 * 80 = 160 cells,
  // stored row by row.
  ScreenImage image{top, left, bottom, right, {}};
  image.cells.assign(size_t(image.rows()) * size_t(image.columns()), fill);
  image.cells.front() = MakeCell('<', 0x1E);
  image.cells.back() = MakeCell('>', 0x30);
  return image;
}

std::vector<uint8_t> Library(const std::vector<LibraryScreen>& screens) {
  std::vector<uint8_t> file;
  std::string error;
  EXPECT_TRUE(BuildLibrary(screens, file, error)) << error;
  return file;
}

// Stores the low byte first: 0x1900 at offset 25 puts 0x00 there and 0x19 at 26. Both bytes must
// already exist, as nothing grows the vector.
void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint16_t w) {
  bytes[offset] = uint8_t(w);
  bytes[offset + 1] = uint8_t(w >> 8);
}

// Words of a library written by hand, independent of the writer: one screen
// named name whose image is `image` words, option word `option`.
std::vector<uint8_t> HandLibrary(const std::string& name, uint16_t option,
                                 const std::vector<uint16_t>& image) {
  // Words are counted from byte 7, so word k lies at byte 7 + 2 * k. The one entry takes words 7
  // to 13, bytes 21 to 34, and the image starts at word 14, byte 35. Whatever is not written below
  // stays 0xEE.
  std::vector<uint8_t> bytes(7 + 2 * 14 + 2 * image.size(), 0xEE);  // head not read
  PutWord(bytes, 7, 1);                                             // N
  PutWord(bytes, 9, 26);                                            // marker
  PutWord(bytes, 21, 14);                                           // start word 14
  PutWord(bytes, 23, uint16_t(image.size()));
  PutWord(bytes, 25, option);
  for (size_t k = 0; k < 8; ++k) bytes[27 + k] = k < name.size() ? uint8_t(name[k]) : 0;
  for (size_t k = 0; k < image.size(); ++k) PutWord(bytes, 7 + 2 * (14 + k), image[k]);
  return bytes;
}

class ScreenLibraryTest : public ConsoleTest {
 protected:
  // Writes a library file and returns its name.
  std::string Write(const std::vector<uint8_t>& bytes, const std::string& name = "SCREENS.BIN") {
    dir_.Write(name, std::string(bytes.begin(), bytes.end()));
    return dir_.Path(name);
  }
  int Show(const std::string& library, const std::string& screen, int mode = 0,
           int option = kScreenOptionNormal) {
    // ShowScreen may change the name it is given, so it gets a copy and the caller's path stays
    // usable for the next call. Starting status at 99 lets a call that sets nothing be noticed.
    std::string name = library;
    int status = 99;
    ShowScreen(name, screen, mode, option, status);
    option_out_ = option;
    return status;
  }
  // Writes page 0 directly for as many rows as the console now has; cell (r, c) is at (r - 1) * 80
  // + c - 1, so (2, 1) is at 80. A known background tells drawn cells from those left alone.
  void Fill(Cell cell) {
    for (int r = 1; r <= console_.rows(); ++r) {
      for (int c = 1; c <= 80; ++c) console_.Page(0)[(r - 1) * 80 + c - 1] = cell;
    }
  }

  test::TempDir dir_;
  int option_out_ = 0;
};

TEST(ScreenLibraryName, SlbIsAppendedOnlyWithoutADot) {
  EXPECT_EQ(LibraryFileName("SCREENS"), "SCREENS.SLB");
  EXPECT_EQ(LibraryFileName("KEDRAVON.BIN"), "KEDRAVON.BIN");
  EXPECT_EQ(LibraryFileName(".\\SCREENS"), ".\\SCREENS");  // the dot of the path counts
}

TEST_F(ScreenLibraryTest, NameWithoutDotOpensTheSlbFileAndChangesTheVariable) {
  // The high byte of the option word is the number of rows wanted, the low byte the effect: 25 <<
  // 8 is 0x1900, 25 rows and effect 0.
  Write(Library({{"MAIN", 25 << 8, MakeImage(1, 1, 2, 80, MakeCell(' ', 0x17))}}), "SCREENS.SLB");
  std::string name = dir_.Path("SCREENS");
  int option = kScreenOptionNormal, status = 99;
  ShowScreen(name, "MAIN", 0, option, status);
  EXPECT_EQ(status, kScreenShown);
  EXPECT_EQ(name, dir_.Path("SCREENS.SLB"));
  EXPECT_EQ(console_.CharAt(1, 1), '<');
}

TEST(ScreenLibraryKey, TrimmedUpperCaseFirstEightCharacters) {
  const std::array<uint8_t, 8> kedravon = {'K', 'E', 'D', 'R', 'A', 'V', 'O', 'N'};
  // Blanks are trimmed before the cut to eight characters; cutting first would leave " kedravo"
  // and lose the N.
  EXPECT_EQ(ScreenKey(" kedravon "), kedravon);
  EXPECT_EQ(ScreenKey("KEDRAVONS"), kedravon);
  const std::array<uint8_t, 8> short_key = {'V', 'O', 'R', 0, 0, 0, 0, 0};
  EXPECT_EQ(ScreenKey("  vOr"), short_key);
}

TEST_F(ScreenLibraryTest, FindsTheScreenByItsKeyAndReportsAMissingOne) {
  const std::string lib =
      Write(Library({{"VORNEX", 25 << 8, MakeImage(1, 1, 1, 80, MakeCell('v', 0x17))},
                     {"KEDRAVON", 25 << 8, MakeImage(1, 1, 1, 80, MakeCell('k', 0x17))}}));
  EXPECT_EQ(Show(lib, " kedravon "), kScreenShown);
  EXPECT_EQ(console_.CharAt(1, 2), 'k');
  EXPECT_EQ(Show(lib, "vornexxx9"), kScreenNotFound);   // "VORNEXXX" is not "VORNEX"
  EXPECT_EQ(Show(lib, "KEDRAVON-LONG"), kScreenShown);  // 9+ characters: the first 8 count
  EXPECT_EQ(Show(lib, "KEDRAVO"), kScreenNotFound);
  EXPECT_EQ(Show(lib, "vornex"), kScreenShown);
  EXPECT_EQ(console_.CharAt(1, 2), 'v');
}

TEST_F(ScreenLibraryTest, MissingLibraryOrWrongMarkerDrawsNothing) {
  std::vector<uint8_t> bytes =
      Library({{"MAIN", 25 << 8, MakeImage(1, 1, 25, 80, MakeCell('x', 0x17))}});
  PutWord(bytes, 9, 27);
  const std::string lib = Write(bytes);
  Fill(MakeCell('.', 0x07));
  const std::vector<Cell> before = console_.Snapshot();
  EXPECT_EQ(Show(lib, "MAIN"), kScreenLibraryBad);
  EXPECT_EQ(Show(dir_.Path("NONE.BIN"), "MAIN"), kScreenLibraryBad);
  EXPECT_EQ(console_.Snapshot(), before);
}

TEST_F(ScreenLibraryTest, ARunOf79FillsAWholeRowAndTheOptionWordComesBack) {
  // A hand-made library: row 3 as one mark with count 79 and a blank cell.
  const uint16_t option = 0x1900;  // effect 0, 25 rows
  // Low bytes first, the image reads top 3, left 1, bottom 3, right 0x50 = 80. In 0x4F07 the low
  // byte 7 is the mark and the high byte 0x4F = 79 counts the repeats after the first cell, so one
  // stored cell fills 80 columns.
  const std::string lib =
      Write(HandLibrary("ROW", option, {0x0103, 0x5003, 0x4F07, MakeCell(' ', 0x4F)}));
  Fill(MakeCell('.', 0x07));
  EXPECT_EQ(Show(lib, "row"), kScreenShown);
  EXPECT_EQ(option_out_, option);
  for (int c = 1; c <= 80; ++c) {
    EXPECT_EQ(console_.CharAt(3, c), ' ') << c;
    EXPECT_EQ(console_.AttrAt(3, c), 0x4F) << c;
  }
  EXPECT_EQ(console_.CharAt(2, 80), '.');
  EXPECT_EQ(console_.CharAt(4, 1), '.');
}

TEST_F(ScreenLibraryTest, CellWithTheMarkCharacterIsStoredBehindAMark) {
  ScreenImage image = MakeImage(5, 10, 5, 12, MakeCell('a', 0x17));
  // Character 7 is also the run mark: stored bare, the cell 0x1E07 would read as a mark with count
  // 0x1E. Behind a mark of count 0 it is taken as a cell, once.
  image.cells[1] = MakeCell(7, 0x1E);
  const std::vector<uint16_t> words = EncodeImage(image);
  ASSERT_EQ(words.size(), 2u + 4u);  // '<', mark 0, the 7 cell, '>'
  EXPECT_EQ(words[3], 0x0007);
  ScreenImage back;
  ASSERT_TRUE(DecodeImage(words, back));
  EXPECT_EQ(back.cells, image.cells);
}

// Modes 0, 5 and -1 hand the attribute back as it came. In the mode 1 case 0xC4, the blink bit
// 0x80 survives, the clear intensity bit 0x08 stays clear, and the colours become 0x07, which
// gives 0x87.
TEST(ScreenLibraryMode, AttributeMappings) {
  struct Case {
    int mode;
    uint8_t in, out;
  } cases[] = {
      {3, 0x1E, 0x0F}, {3, 0x30, 0x70},  // yellow on blue; black on cyan
      {0, 0x1E, 0x1E}, {5, 0x1E, 0x1E}, {-1, 0x30, 0x30}, {1, 0x1E, 0x0F},
      {1, 0xC4, 0x87},  // blink and intensity kept
      {2, 0x1E, 0x78}, {2, 0x0F, 0x78}, {4, 0x17, 0x07},  {4, 0x1F, 0x0F},
      {4, 0x1E, 0x78}, {3, 0x08, 0x78}, {3, 0x07, 0x07},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MapAttribute(c.in, c.mode), c.out) << "mode " << c.mode << " attr " << int(c.in);
  }
}

TEST_F(ScreenLibraryTest, ModeThreeMapsTheDrawnAttributes) {
  ScreenImage image{1, 1, 1, 2, {MakeCell('Y', 0x1E), MakeCell('C', 0x30)}};
  const std::string lib = Write(Library({{"MONO", 25 << 8, image}}));
  EXPECT_EQ(Show(lib, "MONO", 3), kScreenShown);
  EXPECT_EQ(console_.AttrAt(1, 1), 0x0F);
  EXPECT_EQ(console_.AttrAt(1, 2), 0x70);
  EXPECT_EQ(console_.CharAt(1, 1), 'Y');
}

TEST(ScreenLibraryRows, TallScreenOnA25RowAdapterIsNotDrawn) {
  // Adapter 2 stays at 25 rows while the image ends at row 43. The snapshot is taken before the
  // call, so a partial drawing would show.
  VirtualConsole cga(2);
  platform::ScopedConsole scoped(cga);
  test::TempDir dir;
  std::vector<uint8_t> bytes =
      Library({{"TALL", 43 << 8, MakeImage(1, 1, 43, 80, MakeCell('t', 0x17))}});
  dir.Write("L.BIN", std::string(bytes.begin(), bytes.end()));
  const std::vector<Cell> before = cga.Snapshot();
  std::string name = dir.Path("L.BIN");
  int option = kScreenOptionNormal, status = 99;
  ShowScreen(name, "TALL", 0, option, status);
  EXPECT_EQ(status, kScreenTooTall);
  EXPECT_EQ(cga.rows(), 25);
  EXPECT_EQ(cga.Snapshot(), before);
}

TEST(ScreenLibraryRows, RowsByAdapter) {
  // The image's bottom row against the rows obtained decides whether it is too tall, not the rows
  // wanted. Adapter 6 wants 60, gets 50 and shows an image ending at 50; adapter 1 gets 25 of 43
  // and still shows one ending at 25. Adapter 4 cannot reach row 50 and is left at 25 rows.
  struct Case {
    int adapter, wanted, bottom, status, rows;
  } cases[] = {
      {7, 43, 43, kScreenShown, 43},  // VGA gives what is wanted
      {6, 60, 50, kScreenShown, 50},  // up to 50
      {11, 25, 25, kScreenShown, 25},
      {4, 50, 50, kScreenTooTall, 25},  // EGA: at most 43
      {5, 43, 43, kScreenShown, 43},
      {1, 43, 25, kScreenShown, 25},  // any other adapter: 25, whatever is wanted
  };
  for (const Case& c : cases) {
    VirtualConsole console(c.adapter);
    platform::ScopedConsole scoped(console);
    test::TempDir dir;
    std::vector<uint8_t> bytes = Library(
        {{"S", uint16_t(c.wanted << 8), MakeImage(1, 1, c.bottom, 80, MakeCell('s', 0x17))}});
    dir.Write("L.BIN", std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(ShowScreen(dir.Path("L.BIN"), "S", 0), c.status) << "adapter " << c.adapter;
    EXPECT_EQ(console.rows(), c.rows) << "adapter " << c.adapter;
    if (c.status == kScreenShown) {
      EXPECT_EQ(console.CharAt(c.bottom, 80), '>');
    }
  }
}

TEST_F(ScreenLibraryTest, FiftyRowDisplayKeepsItsRowsUnlessTheOptionForcesTheSwitch) {
  const std::string lib =
      Write(Library({{"S", 25 << 8, MakeImage(1, 1, 25, 80, MakeCell('s', 0x17))}}));
  // A 25-row screen fits a 50-row display, so the rows stay unless -1 or -3 forces the switch.
  // SetRows(50) is repeated because the forced call has already brought the display down to 25.
  console_.SetRows(50);
  EXPECT_EQ(Show(lib, "S"), kScreenShown);
  EXPECT_EQ(console_.rows(), 50);
  EXPECT_EQ(Show(lib, "S", 0, -1), kScreenShown);
  EXPECT_EQ(console_.rows(), 25);
  console_.SetRows(50);
  EXPECT_EQ(Show(lib, "S", 0, -3), kScreenShown);
  EXPECT_EQ(console_.rows(), 25);
}

TEST_F(ScreenLibraryTest, ShadowForOptionsAboveMinusTwo) {
  const std::string lib =
      Write(Library({{"BOX", 25 << 8, MakeImage(5, 10, 8, 30, MakeCell('b', 0x1F))}}));
  for (int option : {-2, -3, -1, 0, 5}) {
    Fill(MakeCell('.', 0x17));
    ASSERT_EQ(Show(lib, "BOX", 0, option), kScreenShown);
    // For -1 both things happen, and their order matters: the row switch clears to 0x07 first and
    // the shadow then sets 0x08. Shadow after clearing is the only order that leaves 0x08 beside
    // the box.
    const bool shadow = option > -2;
    // -1 and -3 switch the rows again, which clears the screen.
    const bool cleared = option == -1 || option == -3;
    const uint8_t other = cleared ? 0x07 : 0x17;
    const uint8_t want = shadow ? 0x08 : other;
    EXPECT_EQ(console_.AttrAt(6, 31), want) << option;   // right of the box, from top + 1
    EXPECT_EQ(console_.AttrAt(9, 32), want) << option;   // down to bottom + 1
    EXPECT_EQ(console_.AttrAt(9, 12), want) << option;   // under it from left + 2
    EXPECT_EQ(console_.AttrAt(9, 30), want) << option;   // to the right column
    EXPECT_EQ(console_.AttrAt(5, 31), other) << option;  // not beside the top row
    EXPECT_EQ(console_.AttrAt(9, 11), other) << option;
    EXPECT_EQ(console_.AttrAt(10, 32), other) << option;
    EXPECT_EQ(console_.CharAt(6, 31), cleared ? ' ' : '.') << option;  // characters stay
  }
}

TEST_F(ScreenLibraryTest, ShadowStopsAtTheScreenEdges) {
  // Right column 79: no side shadow; bottom row 25: no shadow row.
  const std::string lib =
      Write(Library({{"EDGE", 25 << 8, MakeImage(20, 60, 25, 79, MakeCell('e', 0x1F))}}));
  Fill(MakeCell('.', 0x17));
  ASSERT_EQ(Show(lib, "EDGE", 0, 0), kScreenShown);
  EXPECT_EQ(console_.AttrAt(21, 80), 0x17);
  EXPECT_EQ(console_.AttrAt(19, 62), 0x17);
}

TEST_F(ScreenLibraryTest, EffectOneClearsTheScreenFirstAndZeroDrawsOver) {
  // Effects 1 and 9 both clear, so clearing is not tied to the value 1. Column 11 is read because
  // column 10 holds the '<' mark.
  for (int effect : {0, 1, 9}) {
    const std::string lib = Write(
        Library({{"E", uint16_t(25 << 8 | effect), MakeImage(5, 10, 6, 20, MakeCell('e', 0x1F))}}));
    Fill(MakeCell('.', 0x17));
    ASSERT_EQ(Show(lib, "E"), kScreenShown);
    EXPECT_EQ(console_.CharAt(5, 11), 'e');
    EXPECT_EQ(console_.CharAt(1, 1), effect == 0 ? '.' : ' ') << effect;
    EXPECT_EQ(console_.CharAt(25, 80), effect == 0 ? '.' : ' ') << effect;
  }
}

TEST(ScreenLibraryExplode, FullScreenPlan) {
  // The left column falls by 2 a step, from 40 to 2, which makes 20 steps, with right at 80 -
  // left. Rows follow in proportion by whole division: 38 * 13 / 40 = 12. At the end 2 * 13 / 40 =
  // 0, yet top must still be row 1.
  const ExplodePlan plan = PlanExplode(1, 1, 25, 80);
  EXPECT_EQ(plan.pause, 11);  // the smaller of 150 / 13 and 480 / 40
  ASSERT_EQ(plan.steps.size(), 20u);
  EXPECT_EQ(plan.steps.front().top, 13);
  EXPECT_EQ(plan.steps.front().left, 40);
  EXPECT_EQ(plan.steps.front().bottom, 13);
  EXPECT_EQ(plan.steps.front().right, 40);
  EXPECT_EQ(plan.steps[1].top, 12);  // 38 * 13 / 40
  EXPECT_EQ(plan.steps[1].left, 38);
  EXPECT_EQ(plan.steps[1].bottom, 14);
  EXPECT_EQ(plan.steps[1].right, 42);
  EXPECT_EQ(plan.steps.back().top, 1);
  EXPECT_EQ(plan.steps.back().left, 2);
  EXPECT_EQ(plan.steps.back().bottom, 25);
  EXPECT_EQ(plan.steps.back().right, 78);
}

// Records the screen at every pause of the effect.
class PausingConsole : public VirtualConsole {
 public:
  // The screen is copied before the call goes on to the base class, so entry i of screens is what
  // stood on the console at pause i.
  void Sleep(double seconds) override {
    pauses.push_back(seconds);
    screens.push_back(Snapshot());
    VirtualConsole::Sleep(seconds);
  }
  std::vector<double> pauses;
  std::vector<std::vector<Cell>> screens;
};

TEST(ScreenLibraryExplode, EffectFourGrowsFromTheCentreInTwentySteps) {
  PausingConsole console;
  platform::ScopedConsole scoped(console);
  test::TempDir dir;
  for (int r = 1; r <= 25; ++r) PrintAt(std::string(80, '.'), r, 1, 0x07);
  std::vector<uint8_t> bytes =
      Library({{"X", 25 << 8 | 4, MakeImage(1, 1, 25, 80, MakeCell('x', 0x1F))}});
  dir.Write("L.BIN", std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(ShowScreen(dir.Path("L.BIN"), "X", 0), kScreenShown);

  ASSERT_EQ(console.pauses.size(), 20u);
  // The plan's pause counts 1/44 of a timer tick, so 11 units are a quarter of a tick.
  const double unit = 1 / (44.0 * platform::kTicksPerSecond);
  for (double p : console.pauses) EXPECT_NEAR(p, 11 * unit, 1e-9);
  // After the first step only the centre cell is new.
  const std::vector<Cell>& first = console.screens.front();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const bool centre = r == 13 && c == 40;
      EXPECT_EQ(platform::CellChar(first[size_t((r - 1) * 80 + c - 1)]), centre ? 'x' : '.')
          << r << "," << c;
    }
  }
  // Then the whole image, including the corners the last step leaves out.
  EXPECT_EQ(console.CharAt(1, 1), '<');
  EXPECT_EQ(console.CharAt(25, 80), '>');
  // The twentieth step spans columns 2 to 78, so columns 79 and 80 can only come from the drawing
  // of the whole image after it.
  EXPECT_EQ(console.CharAt(12, 79), 'x');
  EXPECT_EQ(console.CharAt(1, 80), 'x');
}

TEST_F(ScreenLibraryTest, EffectFourOverAPartOfTheScreenKeepsTheRest) {
  const std::string lib =
      Write(Library({{"P", 25 << 8 | 4, MakeImage(3, 5, 9, 20, MakeCell('p', 0x1F))}}));
  Fill(MakeCell('.', 0x17));
  ASSERT_EQ(Show(lib, "P"), kScreenShown);
  EXPECT_EQ(console_.CharAt(3, 5), '<');
  EXPECT_EQ(console_.CharAt(9, 20), '>');
  EXPECT_EQ(console_.CharAt(2, 5), '.');
  EXPECT_EQ(console_.CharAt(10, 20), '.');
  EXPECT_EQ(console_.CharAt(3, 21), '.');
}

// Libraries that lie about their sizes: each is refused whole.
TEST_F(ScreenLibraryTest, HostileLibrariesAreRefusedAndDrawNothing) {
  const Cell blank = MakeCell(' ', 0x17);
  const std::vector<uint8_t> good = Library({{"A", 25 << 8, MakeImage(2, 2, 4, 40, blank)}});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  auto with = [&](const char* what, auto change) {
    std::vector<uint8_t> b = good;
    change(b);
    cases.push_back({what, b});
  };
  // This is byte 35. The image opens with one byte each for top, left, bottom and right, and the
  // cases below overwrite them in place.
  const size_t image_at = 7 + 2 * 14;  // the image follows the one entry
  with("empty file", [](auto& b) { b.clear(); });
  // Nine bytes end right after the count word, before the marker; 30 bytes end inside the entry,
  // which runs from byte 21 to 34.
  with("head only", [](auto& b) { b.resize(9); });
  with("directory cut off", [](auto& b) { b.resize(30); });
  with("count beyond the file", [](auto& b) { PutWord(b, 7, 500); });
  with("image start outside", [](auto& b) { PutWord(b, 21, 0xFFF0); });
  with("image length outside", [](auto& b) { PutWord(b, 23, uint16_t(b.size())); });
  with("image cut off", [](auto& b) { b.resize(b.size() - 2); });
  with("image of one word", [](auto& b) { PutWord(b, 23, 1); });
  // The runs still make 3 * 39 = 117 cells, while rows 2 to 3 have room for 78. With bottom row 5
  // there is room for 156, so the runs end too early.
  with("runs past the rectangle", [&](auto& b) { b[image_at + 2] = 3; });  // bottom row 3
  with("runs short of the rectangle", [&](auto& b) { b[image_at + 2] = 5; });
  with("right column 81", [&](auto& b) { b[image_at + 3] = 81; });
  with("top row 0", [&](auto& b) { b[image_at] = 0; });
  with("left column 0", [&](auto& b) { b[image_at + 1] = 0; });
  with("top below bottom", [&](auto& b) { b[image_at] = 5; });
  with("bottom row 51", [&](auto& b) {
    PutWord(b, 25, 60 << 8);
    b[image_at + 2] = 51;
  });
  {
    // A mark as the image's last word.
    std::vector<uint16_t> image = {0x0101, 0x0101, 0x0007};
    cases.push_back({"mark without its cell", HandLibrary("A", 25 << 8, image)});
    // Columns 1 to 2 are two cells, and the mark with count 1 fills both; the second 'z' is left
    // over.
    image = {0x0101, 0x0201, 0x0107, MakeCell('z', 7), MakeCell('z', 7)};
    cases.push_back({"run beyond the last cell", HandLibrary("A", 25 << 8, image)});
  }

  for (const Case& c : cases) {
    Fill(MakeCell('.', 0x07));
    const std::vector<Cell> before = console_.Snapshot();
    const std::string lib = Write(c.bytes);
    // Option -1 forces a row switch that clears the screen, so an unchanged snapshot also shows
    // that the library is checked before the display is touched.
    EXPECT_EQ(Show(lib, "A", 0, -1), kScreenLibraryBad) << c.what;
    EXPECT_EQ(console_.Snapshot(), before) << c.what;
    EXPECT_EQ(console_.rows(), 25) << c.what;
  }
  // The unchanged library is shown.
  EXPECT_EQ(Show(Write(good), "A"), kScreenShown);
}

TEST(ScreenLibraryImage, DecodeRefusesWithoutTouchingTheResult) {
  ScreenImage image = MakeImage(1, 1, 1, 3, MakeCell('q', 0x17));
  const std::vector<uint16_t> words = EncodeImage(image);
  ScreenImage out = MakeImage(9, 9, 9, 9, MakeCell('k', 1));
  const ScreenImage kept = out;
  // Without the last word, only part of the three cells can be decoded before the lack shows. The
  // old image in out must survive that, so a caller can keep using it after a refusal.
  EXPECT_FALSE(DecodeImage(std::span(words).first(words.size() - 1), out));
  EXPECT_EQ(out.cells, kept.cells);
  EXPECT_EQ(out.top, 9);
  ASSERT_TRUE(DecodeImage(words, out));
  EXPECT_EQ(out.cells, image.cells);
}

TEST(ScreenLibraryImage, ShowImageToTargetsABufferAsAScreen) {
  const ScreenImage image = MakeImage(2, 79, 3, 80, MakeCell('i', 0x1E));
  const std::vector<uint16_t> words = EncodeImage(image);
  std::vector<uint16_t> target(3 * 80, MakeCell('.', 7));
  // The buffer is taken as rows of 80 cells, so (2, 79) is at 1 * 80 + 78 = 158. Mode 3 turns 0x1E
  // into 0x0F and 0x30 into 0x70.
  ASSERT_TRUE(ShowImageTo(words, target, 3));
  EXPECT_EQ(target[1 * 80 + 78], MakeCell('<', 0x0F));
  EXPECT_EQ(target[2 * 80 + 79], MakeCell('>', 0x70));
  EXPECT_EQ(target[2 * 80 + 78], MakeCell('i', 0x0F));
  EXPECT_EQ(target[1 * 80 + 77], MakeCell('.', 7));
  std::vector<uint16_t> small(2 * 80);
  EXPECT_FALSE(ShowImageTo(words, small, 0));  // row 3 does not fit
}

TEST_F(ScreenLibraryTest, DisplayImageStartsAtTheIndex) {
  const ScreenImage image = MakeImage(1, 1, 1, 4, MakeCell('d', 0x17));
  std::vector<uint16_t> words = {0xDEAD, 0xBEEF};
  for (uint16_t w : EncodeImage(image)) words.push_back(w);
  const size_t image_end = words.size();
  // The array goes on after the image (a further image, here a run mark and
  // a cell): drawing stops where the image's rectangle is full.
  words.push_back(0x0507);
  words.push_back(MakeCell('!', 0x4F));
  EXPECT_TRUE(DisplayImage(words, 2, 0, 0));
  // The blank in column 5 shows that the '!' run behind the image was not drawn.
  EXPECT_EQ(console_.Text(1, 1, 5), "<dd> ");
  // Index 0 takes its rectangle from 0xDEAD and 0xBEEF, whose right column is 0xBE = 190; index 99
  // lies past the end of the array.
  EXPECT_FALSE(DisplayImage(words, 0, 0, 0));
  EXPECT_FALSE(DisplayImage(words, 99, 0, 0));
  // The image itself must still be whole.
  EXPECT_FALSE(DisplayImage(std::span(words).first(image_end - 1), 2, 0, 0));

  // Decoding a library's image (its length known) takes every word.
  ScreenImage out;
  // Without used, words left over once the rectangle is full are an error; with it they are
  // allowed, and used tells how many words the image took.
  EXPECT_FALSE(DecodeImage(std::span(words).subspan(2), out));
  size_t used = 0;
  ASSERT_TRUE(DecodeImage(std::span(words).subspan(2), out, &used));
  EXPECT_EQ(used, image_end - 2);
}

TEST_F(ScreenLibraryTest, ImageBelowTheDisplayIsNotDrawn) {
  // The image is well formed but lies on row 30 of a 25-row display; ShowImage refuses it and
  // neither clips it nor switches the rows.
  const std::vector<uint16_t> words = EncodeImage(MakeImage(30, 1, 30, 80, MakeCell('b', 7)));
  const std::vector<Cell> before = console_.Snapshot();
  EXPECT_FALSE(ShowImage(words, 0));
  EXPECT_EQ(console_.Snapshot(), before);
}

TEST(ScreenLibraryWriter, RoundTripOfRunsAcrossRowEndsAndLongRuns) {
  ScreenImage image{1, 1, 25, 80, {}};
  // A mark counts at most 255 repeats, so the 1480 blanks from cell 520 on take five runs of 256
  // and one of 200.
  image.cells.assign(2000, MakeCell(' ', 0x17));  // runs of 256 and a rest
  image.cells[100] = MakeCell('a', 0x17);
  image.cells[79] = image.cells[80] = MakeCell('-', 0x1B);  // across a row end
  // Neighbours differ here, so no runs form. Characters wrap at 256, and i = 519 gives 519 - 512 =
  // 7, the mark character, which must come back as a plain cell.
  for (size_t i = 500; i < 520; ++i) image.cells[i] = MakeCell(uint8_t(i), uint8_t(i >> 1));
  const std::vector<uint16_t> words = EncodeImage(image);
  EXPECT_LT(words.size(), 100u);
  ScreenImage back;
  ASSERT_TRUE(DecodeImage(words, back));
  EXPECT_EQ(back.cells, image.cells);

  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(BuildLibrary({{"one", 0x1904, image}, {"TWO", 0x1900, image}}, file, error));
  ScreenEntry entry;
  std::vector<uint16_t> found;
  ASSERT_EQ(FindScreen(file, "two", entry, found), kScreenShown);
  EXPECT_EQ(entry.option, 0x1900);
  EXPECT_EQ(found, words);
  ASSERT_EQ(FindScreen(file, "ONE", entry, found), kScreenShown);
  EXPECT_EQ(entry.option, 0x1904);
  // Names that differ only in case share one key, so a lookup could not tell them apart. Nine
  // characters are refused here, whereas a lookup cuts its name to eight.
  EXPECT_FALSE(BuildLibrary({{"TWO", 0, image}, {"two", 0, image}}, file, error));
  EXPECT_FALSE(BuildLibrary({{"NINECHARS", 0, image}}, file, error));
  ScreenImage bad = image;
  bad.cells.pop_back();
  EXPECT_FALSE(BuildLibrary({{"BAD", 0, bad}}, file, error));
}

}  // namespace
}  // namespace kv
