// The built companion files fit together: every field of KEDRAVON.FRM lies
// on an input area of the background screen KEDRAVON, beside its label and
// inside the frame, and the cells the editor writes itself are left free.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "companion/form_source.h"
#include "formedit/form_engine.h"
#include "platform/virtual_console.h"
#include "scrndisp/screen_library.h"
#include "toolkit/files.h"

namespace kv {
namespace {

const std::string kForm = std::string(KV_BUILD_DIR) + "/KEDRAVON.FRM";
const std::string kLibrary = std::string(KV_BUILD_DIR) + "/KEDRAVON.BIN";

enum Kind { kNumber, kName, kYesNo, kValue, kPath };
struct Expected {
  const char* label;
  Kind kind;
  int width;  // 0: any
  double low = 0, high = 0;
};
// Field k is kFields[k - 1]: the record fields in the order the editor uses.
const Expected kFields[] = {
    {"Conference", kNumber, 0},
    {"Conference Name", kName, 13},
    {"Public Conference", kYesNo, 1},
    {"Req. Security to Join", kValue, 0, 0, 255},
    {"Auto-Rejoin", kYesNo, 1},
    {"Allow View Members", kYesNo, 1},
    {"Message Index Blocks", kValue, 0, 0, 255},
    {"All Uploads Private", kYesNo, 1},
    {"All Messages Private", kYesNo, 1},
    {"Echo Mail", kYesNo, 1},
    {"Add Security on Join", kValue, 0, -255, 255},
    {"Add Time on Join (min)", kValue, 0, -32768, 32767},
    {"Message Base File", kPath, 31},
    {"User Menu File", kPath, 31},
    {"Sysop Menu File", kPath, 31},
    {"News File", kPath, 31},
    {"Public Upload Sort", kValue, 0, 0, 4},
    {"Public Upload DIR File", kPath, 28},
    {"Public Upload Path", kPath, 25},
    {"Private Upload Sort", kValue, 0, 0, 4},
    {"Private Upload DIR File", kPath, 28},
    {"Private Upload Path", kPath, 25},
    {"Doors Menu File", kPath, 28},
    {"Doors List File", kPath, 32},
    {"Bulletin Menu File", kPath, 28},
    {"Bulletin List File", kPath, 33},
    {"Script Menu File", kPath, 28},
    {"Script List File", kPath, 32},
    {"DIR Menu File", kPath, 28},
    {"DIR List File", kPath, 32},
    {"Download Paths List", kPath, 32},
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Frame characters of code page 437: sides, and the corners and tees where
// a side begins or ends.
bool IsVerticalFrame(uint8_t ch) {
  return ch == 0xBA || ch == 0xB3;
}
bool IsTopCorner(uint8_t ch) {
  return ch == 0xC9 || ch == 0xDA || ch == 0xD6 || ch == 0xD5 || ch == 0xC7 || ch == 0xC3 ||
         ch == 0xCC || ch == 0xBB || ch == 0xBF || ch == 0xB6 || ch == 0xB4 || ch == 0xB9;
}
bool IsBottomCorner(uint8_t ch) {
  return ch == 0xC8 || ch == 0xC0 || ch == 0xD3 || ch == 0xD4 || ch == 0xC7 || ch == 0xC3 ||
         ch == 0xCC || ch == 0xBC || ch == 0xD9 || ch == 0xB6 || ch == 0xB4 || ch == 0xB9;
}
// An input area has the cyan background; labels and frames the blue one.
bool IsInputColour(uint8_t attr) {
  return (attr & 0x70) == 0x30;
}

class CompanionLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    const int n = CountFormFields(kForm);
    ASSERT_EQ(n, 31) << kForm;
    defs_.assign(size_t(n) + 1, FieldDef{});
    text_ = FieldText(n);
    ReadFormDefinition(kForm, 0, defs_, text_);
    ASSERT_EQ(ErrorNumber(), 0);
    Load("KEDRAVON", form_screen_);
  }
  void Load(const char* name, ScreenImage& image) {
    const std::string bytes = ReadAll(kLibrary);
    ScreenEntry entry;
    std::vector<uint16_t> words;
    ASSERT_EQ(FindScreen(std::vector<uint8_t>(bytes.begin(), bytes.end()), name, entry, words),
              kScreenShown)
        << name;
    ASSERT_TRUE(DecodeImage(words, image));
    ASSERT_EQ(image.top, 1);
    ASSERT_EQ(image.left, 1);
    ASSERT_EQ(image.bottom, 25);
    ASSERT_EQ(image.right, 80);
    EXPECT_EQ(entry.option, 25 << 8) << name;
  }
  uint8_t Char(const ScreenImage& s, int r, int c) const {
    return uint8_t(s.cells[size_t((r - 1) * 80 + c - 1)] & 0xFF);
  }
  uint8_t Attr(const ScreenImage& s, int r, int c) const {
    return uint8_t(s.cells[size_t((r - 1) * 80 + c - 1)] >> 8);
  }
  std::string RowText(const ScreenImage& s, int r) const {
    std::string row;
    for (int c = 1; c <= 80; ++c) row += char(Char(s, r, c));
    return row;
  }

  FieldDefs defs_;
  FieldText text_;
  ScreenImage form_screen_;
};

TEST_F(CompanionLayout, FieldsHaveTheTypesWidthsAndLimitsOfTheirRecordFields) {
  for (int k = 1; k <= 31; ++k) {
    SCOPED_TRACE("field " + std::to_string(k) + " " + kFields[k - 1].label);
    const FieldDef& d = defs_[size_t(k)];
    const Expected& e = kFields[k - 1];
    if (e.width != 0) {
      EXPECT_EQ(d.width(), e.width);
    }
    EXPECT_EQ(d.protect, k == 1 ? -1 : 0);  // the number is out of every move
    switch (e.kind) {
      case kNumber:
        EXPECT_GE(d.width(), 5);
        break;
      case kName:
      case kPath:
        EXPECT_EQ(d.field_type, kText);
        break;
      case kYesNo:
        EXPECT_EQ(d.field_type, kTwoState);
        EXPECT_EQ(d.logic_chars[0], 'Y');
        EXPECT_EQ(d.logic_chars[2], 'N');
        break;
      case kValue:
        EXPECT_EQ(d.field_type, kInteger);
        EXPECT_EQ(d.low_limit, e.low);
        EXPECT_EQ(d.high_limit, e.high);
        // Wide enough for every accepted value, in free format (no separators).
        EXPECT_GE(d.width(), int(std::to_string(int(e.low)).size()));
        EXPECT_GE(d.width(), int(std::to_string(int(e.high)).size()));
        EXPECT_LT(d.decimals, 0);
        break;
    }
    const std::string& help = text_.Help(k);
    EXPECT_FALSE(help.empty());
    const std::vector<std::string> box = companion::HelpBoxLines(help);
    EXPECT_GE(box.size(), 1u);
    EXPECT_LE(box.size(), 4u);
  }
  // The upload sorts say what their numbers mean.
  for (int k : {17, 20}) {
    EXPECT_NE(text_.Help(k).find("0 none, 1 name ascending, 2 date ascending, 3 name "
                                 "descending, 4 date descending"),
              std::string::npos)
        << k;
  }
}

TEST_F(CompanionLayout, EveryFieldLiesOnAnInputAreaBesideItsLabelInsideTheFrame) {
  std::set<uint8_t> label_attrs;
  for (int k = 1; k <= 31; ++k) {
    SCOPED_TRACE("field " + std::to_string(k) + " " + kFields[k - 1].label);
    const FieldDef& d = defs_[size_t(k)];
    const int r = d.row;
    ASSERT_GE(r, 2);
    ASSERT_LE(r, 22);
    ASSERT_GE(d.left_col, 2);
    ASSERT_LE(d.right_col, 79);
    for (int c = d.left_col; c <= d.right_col; ++c) {
      EXPECT_EQ(Char(form_screen_, r, c), ' ') << "column " << c;  // no label under a field
      EXPECT_TRUE(IsInputColour(Attr(form_screen_, r, c))) << "column " << c;
    }
    // The cells just beside the field are not input coloured, so its width shows.
    EXPECT_FALSE(IsInputColour(Attr(form_screen_, r, d.left_col - 1)));
    EXPECT_FALSE(IsInputColour(Attr(form_screen_, r, d.right_col + 1)));

    // The label stands left of the field, with only blanks between.
    const std::string row = RowText(form_screen_, r);
    const std::string label = kFields[k - 1].label;
    const size_t at = row.rfind(label, size_t(d.left_col - 1));
    ASSERT_NE(at, std::string::npos);
    const size_t end = at + label.size();  // 0-based column after the label
    ASSERT_LT(end, size_t(d.left_col - 1));
    EXPECT_EQ(row.substr(end, size_t(d.left_col - 1) - end).find_first_not_of(' '),
              std::string::npos);
    label_attrs.insert(Attr(form_screen_, r, int(at) + 1));

    // Inside a frame: its sides left and right on the row, and its corners
    // (or tees of a dividing line) above and below the left side.
    int left = d.left_col - 1;
    while (left >= 1 && !IsVerticalFrame(Char(form_screen_, r, left))) --left;
    ASSERT_GE(left, 1) << "no frame to the left";
    int right = d.right_col + 1;
    while (right <= 80 && !IsVerticalFrame(Char(form_screen_, r, right))) ++right;
    EXPECT_LE(right, 80) << "no frame to the right";
    int up = r - 1;
    while (up >= 1 && IsVerticalFrame(Char(form_screen_, up, left))) --up;
    ASSERT_GE(up, 1);
    EXPECT_TRUE(IsTopCorner(Char(form_screen_, up, left))) << "frame open above, row " << up;
    int down = r + 1;
    while (down <= 25 && IsVerticalFrame(Char(form_screen_, down, left))) ++down;
    ASSERT_LE(down, 23) << "the frame ends above the status rows";
    EXPECT_TRUE(IsBottomCorner(Char(form_screen_, down, left))) << "frame open below, row " << down;
  }
  // Editable values stand out from the labels in colour and in the
  // monochrome mapping.
  for (int k = 2; k <= 31; ++k) {
    const FieldDef& d = defs_[size_t(k)];
    const uint8_t input = Attr(form_screen_, d.row, d.left_col);
    for (uint8_t label : label_attrs) {
      EXPECT_NE(input, label) << k;
      EXPECT_NE(MapAttribute(input, 3), MapAttribute(label, 3)) << k;
    }
  }
}

TEST_F(CompanionLayout, NoTwoFieldsOverlap) {
  for (int a = 1; a <= 31; ++a) {
    for (int b = a + 1; b <= 31; ++b) {
      const FieldDef& x = defs_[size_t(a)];
      const FieldDef& y = defs_[size_t(b)];
      EXPECT_FALSE(x.row == y.row && x.left_col <= y.right_col && y.left_col <= x.right_col)
          << a << " and " << b;
    }
  }
}

TEST_F(CompanionLayout, TheCellsTheEditorWritesAreFree) {
  // Row 24 from column 22: "Maximum Conferences to handle :" and six digits.
  for (int c = 22; c < 22 + 31 + 6; ++c) EXPECT_EQ(Char(form_screen_, 24, c), ' ') << c;
  // Row 25 from column 13: the version " 1.20", after its label.
  for (int c = 13; c < 13 + 5; ++c) EXPECT_EQ(Char(form_screen_, 25, c), ' ') << c;
  const std::string row25 = RowText(form_screen_, 25);
  EXPECT_EQ(row25.substr(4, 8), "Version ");
  EXPECT_NE(row25.find("F1"), std::string::npos);
  EXPECT_NE(row25.find("Esc"), std::string::npos);
  // The editor writes them on black; the background around them is black too.
  EXPECT_EQ(Attr(form_screen_, 24, 21) & 0x70, 0);
  EXPECT_EQ(Attr(form_screen_, 25, 12) & 0x70, 0);
}

TEST_F(CompanionLayout, TheHelpScreenNamesTheKeysAsTheEditorTakesThem) {
  ScreenImage help;
  Load("VORNEX", help);
  std::vector<std::string> rows;
  for (int r = 1; r <= 25; ++r) rows.push_back(RowText(help, r));
  auto row_with = [&](const std::string& a) {
    for (const std::string& row : rows) {
      if (row.find(a) != std::string::npos) return row;
    }
    return std::string();
  };
  // In this program PgUp goes to the next conference and PgDn back.
  EXPECT_NE(row_with("PgUp ").find("next conference"), std::string::npos);
  EXPECT_NE(row_with("PgDn ").find("previous conference"), std::string::npos);
  EXPECT_NE(row_with("Ctrl-PgUp").find("20 conferences on"), std::string::npos);
  EXPECT_NE(row_with("Ctrl-PgDn").find("20 conferences back"), std::string::npos);
  for (const char* key : {"F1", "F2", "F3", "F4", "F5", "Alt", "Ctrl", "Shift", "F10", "Esc", "Tab",
                          "Space", "Enter"}) {
    EXPECT_FALSE(row_with(key).empty()) << key;
  }
  // The key that closes the screen is acted on only when it is one of the
  // editor's own keys; an editing key (Tab, a letter) is not passed to the
  // form, so the closing line names the keys that do act.
  const std::string& closing = rows.back();
  EXPECT_NE(closing.find("F3-F5"), std::string::npos) << closing;
  EXPECT_NE(closing.find("PgUp/PgDn"), std::string::npos) << closing;
  EXPECT_EQ(closing.find("Any key closes this screen and then acts"), std::string::npos);
  // Plain F3 only: the value fields and the two Upload Path fields (the
  // upload DIR files are full path fields).
  EXPECT_NE(row_with("plain F3 only").find("Upload Path fields"), std::string::npos);
}

TEST_F(CompanionLayout, TheBuiltBackgroundShowsOnA25RowDisplayInBothModes) {
  for (int mode : {0, 3}) {
    platform::VirtualConsole console(mode == 3 ? 6 : 2);
    platform::ScopedConsole scoped(console);
    EXPECT_EQ(ShowScreen(kLibrary, "KEDRAVON", mode), kScreenShown);
    EXPECT_EQ(console.rows(), 25);
    EXPECT_EQ(console.AttrAt(defs_[2].row, defs_[2].left_col),
              MapAttribute(Attr(form_screen_, defs_[2].row, defs_[2].left_col), mode));
    EXPECT_EQ(ShowScreen(kLibrary, "VORNEX", mode), kScreenShown);
  }
}

}  // namespace
}  // namespace kv
