// The screen-library builder: sources in, library out, and back through the
// program's own reader.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "companion/screen_source.h"
#include "companion/source_text.h"
#include "scrndisp/screen_library.h"
#include "scrndisp/screen_library_writer.h"

namespace kv::companion {
namespace {

// A file that cannot be opened reads as an empty string, so a wrong path shows up later, as a
// refused source or a failed comparison. Binary mode matters because the built library is read
// through here too.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The order counts: the library is built in this order and compared byte for byte with the one
// from the build, whose sources have to be given in the same order.
const char* const kScreens[] = {"KEDRAVON", "VORNEX"};

std::string SourcePath(const std::string& name) {
  return std::string(KV_SOURCE_DIR) + "/assets/screens/" + name + ".screen";
}

// The text and colour lines of a source, as written (text padded to 80).
void SourceLayers(const std::string& source, std::vector<std::string>& text,
                  std::vector<std::string>& colours) {
  // Call this only with a source the parser has accepted: the searches for "text" and "colours"
  // have no end-of-lines test. The lines are copied out unpadded; the caller does the padding.
  std::vector<std::string_view> lines = SplitLines(source);
  size_t i = 0;
  while (Trim(lines[i]) != "text") ++i;
  // The ++i in each loop header steps over the keyword line itself, so only layer lines are
  // collected.
  for (++i; Trim(lines[i]) != "colours"; ++i) text.emplace_back(lines[i]);
  for (++i; i < lines.size() && Trim(lines[i]) != "end"; ++i) colours.emplace_back(lines[i]);
}

// Both screens go into one library, and each is then looked up by name. A mix-up between
// neighbouring entries would therefore show as wrong cells, which a library of one screen could
// not reveal.
TEST(CompanionScreens, SourcesRoundTripThroughTheLibraryReader) {
  std::vector<LibraryScreen> screens;
  std::vector<ScreenSource> sources;
  for (const char* name : kScreens) {
    ScreenSource src;
    std::string error;
    ASSERT_TRUE(ParseScreenSource(ReadAll(SourcePath(name)), src, error)) << name << ": " << error;
    sources.push_back(src);
    screens.push_back(src.screen);
  }
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(BuildLibrary(screens, file, error)) << error;

  for (const ScreenSource& src : sources) {
    SCOPED_TRACE(src.screen.name);
    ScreenEntry entry;
    std::vector<uint16_t> words;
    ASSERT_EQ(FindScreen(file, src.screen.name, entry, words), kScreenShown);
    // The option word holds the rows in its high byte and the effect in its low byte: 25 << 8 is
    // 0x1900, 25 rows with effect 0.
    EXPECT_EQ(entry.option, 25 << 8);  // drawn straight, 25 rows
    ScreenImage image;
    ASSERT_TRUE(DecodeImage(words, image));
    EXPECT_EQ(image.top, 1);
    EXPECT_EQ(image.left, 1);
    EXPECT_EQ(image.bottom, 25);
    EXPECT_EQ(image.right, 80);
    EXPECT_EQ(image.cells, src.screen.image.cells);

    // Back to the readable layers: the same text and colours as the source.
    std::vector<std::string> text, colours;
    SourceLayers(ReadAll(SourcePath(src.screen.name)), text, colours);
    const std::vector<std::string> text_back = TextLayer(image);
    const std::vector<std::string> colours_back = ColourLayer(image, src.legend);
    ASSERT_EQ(text_back.size(), 25u);
    ASSERT_EQ(text.size(), 25u);
    for (size_t r = 0; r < 25; ++r) {
      std::string padded = text[r];
      // Box and accented characters take two or three bytes in UTF-8, so size() would overstate
      // the row. Bytes of the form 10xxxxxx only continue a character; counting the others gives
      // the characters.
      const size_t chars = size_t(std::count_if(
          padded.begin(), padded.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
      // The parser refuses text wider than the area, 80 columns here, so 80 - chars cannot wrap
      // below zero. A row of 78 characters gains two blanks.
      padded.append(80 - chars, ' ');
      EXPECT_EQ(text_back[r], padded) << "row " << r + 1;
    }
    for (size_t r = 0; r < 25; ++r) {
      // Letters with the same attribute read back as the first of them.
      for (size_t c = 0; c < 80; ++c) {
        // Attributes are compared instead of letters, because two legend letters may share one.
        // Indexing the source by row and column needs 80 letters in each of its 25 colour lines,
        // with none left to a fill colour.
        EXPECT_EQ(src.legend.at(colours_back[r][c]), src.legend.at(colours[r][c]))
            << "row " << r + 1 << " column " << c + 1;
      }
    }
  }
}

TEST(CompanionScreens, TheBuiltLibraryIsTheSourcesCompiled) {
  std::vector<LibraryScreen> screens;
  for (const char* name : kScreens) {
    ScreenSource src;
    std::string error;
    ASSERT_TRUE(ParseScreenSource(ReadAll(SourcePath(name)), src, error)) << error;
    screens.push_back(src.screen);
  }
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(BuildLibrary(screens, file, error));
  const std::string built = ReadAll(std::string(KV_BUILD_DIR) + "/KEDRAVON.BIN");
  // A library that was not built reads as empty and fails here, before the size limit below could
  // pass it.
  EXPECT_EQ(built, std::string(file.begin(), file.end()));
  // Runs keep the library well below the two bytes of every cell.
  EXPECT_LT(built.size(), 2u * 2000u * 2u * 3u / 4u);
}

TEST(CompanionScreens, CodePage437Characters) {
  const std::string source = "screen T\narea 1 1 1 6\ncolour a 1F\ntext\n╔═│░é\ncolours\naaaaaa\n";
  ScreenSource src;
  std::string error;
  ASSERT_TRUE(ParseScreenSource(source, src, error)) << error;
  // Each cell has the attribute in the high byte and the code page 437 character in the low byte,
  // so ╔ in colour 1F is 0x1FC9. The area is six columns wide but the text has five characters;
  // the sixth cell becomes a blank, 0x1F20.
  const std::vector<uint16_t> want = {0x1FC9, 0x1FCD, 0x1FB3, 0x1FB0, 0x1F82, 0x1F20};
  EXPECT_EQ(src.screen.image.cells, want);
  EXPECT_EQ(src.screen.name, "T");
  EXPECT_EQ(src.screen.option, 25 << 8);
  EXPECT_EQ(TextLayer(src.screen.image)[0], "╔═│░é ");
}

TEST(CompanionScreens, FillColourForShortColourLines) {
  const std::string source =
      "screen T\neffect 4\nrows 43\narea 2 3 3 5\ncolour a 1F\ncolour b 30\nfill b\n"
      "text\nxyz\n\ncolours\na\naaa\nend\n";
  ScreenSource src;
  std::string error;
  ASSERT_TRUE(ParseScreenSource(source, src, error)) << error;
  // The area covers rows 2 to 3 and columns 3 to 5. Colour line "a" covers only x, so y and z take
  // fill colour b (30). The empty text line gives three blanks in colour a.
  const std::vector<uint16_t> want = {0x1F78, 0x3079, 0x307A, 0x1F20, 0x1F20, 0x1F20};
  EXPECT_EQ(src.screen.image.cells, want);
  // The shift binds tighter than the |, giving 0x2B04: 43 rows, effect 4.
  EXPECT_EQ(src.screen.option, 43 << 8 | 4);
}

TEST(CompanionScreens, MalformedSourcesAreRefused) {
  // The shared head is valid on its own: an area of two rows by three columns and one colour, a.
  // Most cases add a body to it that breaks a rule.
  const std::string head = "screen T\narea 1 1 2 3\ncolour a 1F\n";
  struct Case {
    const char* what;
    std::string source;
  } cases[] = {
      {"no name", "area 1 1 2 3\ncolour a 1F\ntext\nabc\nabc\ncolours\naaa\naaa\n"},
      {"unknown keyword", head + "colour b 1F x\nshadow 1\ntext\n"},
      {"colour twice", head + "colour a 30\ntext\nabc\nabc\ncolours\naaa\naaa\n"},
      {"area off the screen", "screen T\narea 1 1 2 81\ncolour a 1F\ntext\n"},
      {"text too long", head + "text\nabcd\nabc\ncolours\naaa\naaa\n"},
      {"text lines missing", head + "text\nabc\n"},
      {"no code page 437 byte", head + "text\na€c\nabc\ncolours\naaa\naaa\n"},
      {"broken UTF-8", head + "text\na\xC3\nabc\ncolours\naaa\naaa\n"},
      {"colour not in the legend", head + "text\nabc\nabc\ncolours\naaa\naba\n"},
      {"short colour line without fill", head + "text\nabc\nabc\ncolours\naaa\naa\n"},
      {"colour line too long", head + "text\nabc\nabc\ncolours\naaa\naaaa\n"},
      {"colour lines missing", head + "text\nabc\nabc\ncolours\naaa\n"},
      {"no colours keyword", head + "text\nabc\nabc\nxxx\n"},
      {"text after the layers", head + "text\nabc\nabc\ncolours\naaa\naaa\nmore\n"},
      {"fill not in the legend", head + "fill z\ntext\nabc\nabc\ncolours\naaa\naaa\n"},
  };
  for (const Case& c : cases) {
    ScreenSource src;
    std::string error;
    EXPECT_FALSE(ParseScreenSource(c.source, src, error)) << c.what;
    // A refusal must also say why, since the builder prints this text to its user.
    EXPECT_FALSE(error.empty()) << c.what;
  }
  ScreenSource src;
  std::string error;
  // The same head with a correct body must pass; otherwise the cases above could be refused
  // because of the head alone.
  EXPECT_TRUE(ParseScreenSource(head + "text\nabc\nabc\ncolours\naaa\naaa\nend\n", src, error))
      << error;
}

}  // namespace
}  // namespace kv::companion
