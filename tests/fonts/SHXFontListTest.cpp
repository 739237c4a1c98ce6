// The SHX font list of a drawing: search folders, styles, the default font and texts.

#include <gtest/gtest.h>

#include <fstream>

#include "fonts/ConverterFonts.h"
#include "fonts/FontSettings.h"
#include "fonts/FontTestSupport.h"
#include "fonts/SHXFontList.h"
#include "model/DXFConv.h"

namespace draftwell {
namespace {

using test::FontFixture;
using test::ShapeFontBytes;
using test::TempFolder;

// The temporary stream is closed at the end of the statement, so the file is complete before any
// list opens it.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A folder with two small shape fonts: "simplex.shx" ('A' advances 2, above 10) and
// "Romans.SHX" ('A' advances 3, above 6), and the big font "BIG.shx".
class SHXFontListTest : public ::testing::Test {
 protected:
  // The file names differ in letter case from the names the tests ask for, so every lookup
  // exercises case-insensitive search. Each font also carries shape 63, '?'.
  void SetUp() override {
    WriteBytes(
        fonts_.Path() / "simplex.shx",
        ShapeFontBytes({{0, "simplex", {10, 2, 0}}, {63, "Q", {0x10, 0}}, {65, "A", {0x20, 0}}}));
    WriteBytes(
        fonts_.Path() / "Romans.SHX",
        ShapeFontBytes({{0, "romans", {6, 2, 0}}, {63, "Q", {0x10, 0}}, {65, "A", {0x30, 0}}}));
    std::filesystem::copy_file(FontFixture("bigfont-small.shx"), fonts_.Path() / "BIG.shx");
  }
  // The list mixes blank entries, trailing spaces and a missing folder. The constructor must trim,
  // skip and drop these, leaving only fonts_ (checked on the next test's first lines).
  std::string Paths() const { return " ;" + missing_ + ";" + fonts_.Path().string() + " ;;"; }
  TempFolder fonts_;
  std::string missing_ = "/nonexistent-draftwell-folder";
};

TEST_F(SHXFontListTest, SearchPathsKeepOnlyExistingFolders) {
  TkqSHXFontList list(Paths(), "simplex.shx");
  EXPECT_EQ(list.SearchPaths, std::vector<std::string>{fonts_.Slash()});
  // The stored default name is upper-cased, while the default path keeps the case of the file on
  // disk.
  EXPECT_EQ(list.DefaultFontName, "SIMPLEX.SHX");
  EXPECT_EQ(list.DefaultFontPath, fonts_.Slash() + "simplex.shx");
  // With no existing folder, the default font resolves to an empty path.
  TkqSHXFontList none(missing_, "simplex.shx");
  EXPECT_TRUE(none.SearchPaths.empty());
  EXPECT_EQ(none.DefaultFontPath, "");
}

// Names from drawings: any letter case, without extension, with a Windows folder.
TEST_F(SHXFontListTest, FontFilesFoundWithoutRegardToCase) {
  TkqSHXFontList list(Paths(), "simplex");
  EXPECT_EQ(list.DefaultFontPath, fonts_.Slash() + "simplex.shx");
  const struct {
    const char* name;
    const char* found;
  } cases[] = {{"SIMPLEX.SHX", "simplex.shx"},
               {"simplex", "simplex.shx"},
               {"romans.shx", "Romans.SHX"},
               {"C:\\ACAD\\FONTS\\ROMANS.SHX", "Romans.SHX"},
               {"big", "BIG.shx"},
               {"txt", nullptr},
               {"", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A Windows drive and backslash folders are reduced to the file name. A name found nowhere, or
    // an empty one, yields an empty string.
    EXPECT_EQ(list.FindFontFile(c.name), c.found ? fonts_.Slash() + c.found : "");
  }
}

TEST_F(SHXFontListTest, StylesAndTheDefaultFont) {
  TkqSHXFontList list(Paths(), "simplex.shx");
  const TkqTextStyle& roman =
      list.RegisterStyle("Roman", "ROMANS", 0.8, 15, true, false, false, "");
  // Style names are stored upper-cased. With no big font named, BigFontIndex stays -1.
  EXPECT_EQ(roman.Name, "ROMAN");
  EXPECT_TRUE(roman.FontFound);
  EXPECT_EQ(roman.FontPath, fonts_.Slash() + "Romans.SHX");
  EXPECT_EQ(roman.BigFontIndex, -1);
  // A style whose font is missing still registers, with FontFound false and the default font's
  // path.
  const TkqTextStyle& lost = list.RegisterStyle("LOST", "txt.shx", 1, 0, false, false, false, "");
  EXPECT_FALSE(lost.FontFound);
  EXPECT_EQ(lost.FontPath, list.DefaultFontPath);

  TkqSHXTextResult r;
  // Lookup by style name ignores case. "AA" in Romans is 2 x 3 = 6 wide, and each 'A' adds a
  // pen-up start and a pen-down end, giving 4 points. Above and Below come from the font
  // information, with Below negated.
  ASSERT_TRUE(list.ShapeTextByStyle("roman", "AA", {}, r));
  EXPECT_DOUBLE_EQ(r.Advance, 6);
  EXPECT_EQ(r.Above, 6);
  EXPECT_EQ(r.Below, -2);
  EXPECT_EQ(r.Points.size(), 4u);
  ASSERT_TRUE(list.ShapeTextByStyle("lost", "AA", {}, r));
  // Two simplex 'A's advance 2 each, giving 4.
  EXPECT_DOUBLE_EQ(r.Advance, 4) << "the default font draws the style";
  // Extents give three Romans advances (3 x 3 = 9) without building points.
  ASSERT_TRUE(list.TextExtentsByStyle("ROMAN", "AAA", {}, r));
  EXPECT_DOUBLE_EQ(r.Advance, 9);
  EXPECT_TRUE(r.Points.empty());
  // An unknown style returns false and leaves the points empty.
  EXPECT_FALSE(list.ShapeTextByStyle("NONE", "A", {}, r));
  EXPECT_TRUE(r.Points.empty());

  ASSERT_TRUE(list.ShapeTextByFont("ROMANS.SHX", "A", {}, r));
  EXPECT_DOUBLE_EQ(r.Advance, 3);
  ASSERT_TRUE(list.ShapeTextByFont("missing.shx", "A", {}, r));
  EXPECT_DOUBLE_EQ(r.Advance, 2) << "a font in no folder is the default font";
  // One font object per file, however it is named.
  EXPECT_EQ(list.FontOfFile("romans"), list.FontOfStyle("ROMAN"));
  EXPECT_EQ(list.FontCount(), 2);
  EXPECT_FALSE(list.IsUnicodeFont("romans"));
}

TEST_F(SHXFontListTest, StyleWithBigFont) {
  TkqSHXFontList list(Paths(), "simplex.shx");
  // The last argument names the big font, found case-insensitively as BIG.shx.
  const TkqTextStyle& style =
      list.RegisterStyle("CJK", "simplex", 1, 0, false, false, false, "big.shx");
  EXPECT_GE(style.BigFontIndex, 0);
  TkqSHXTextResult r;
  // The literal is split so that "A" is not read as a third hex digit of the escape sequence
  // "\x40".
  ASSERT_TRUE(list.ShapeTextByStyle("CJK",
                                    "\x81\x40"
                                    "A",
                                    {}, r));
  // Square 6 + 'A' scaled by 8 / 10.
  EXPECT_DOUBLE_EQ(r.Advance, 6 + 2 * 0.8);
  EXPECT_TRUE(r.UsedBigFont);
}

TEST_F(SHXFontListTest, UnicodeFontsAndBrokenFiles) {
  WriteBytes(fonts_.Path() / "broken.shx", "not a font");
  std::filesystem::copy_file(FontFixture("bigfont-65-ranges.shx"), fonts_.Path() / "many.shx");
  std::vector<std::string> warnings;
  TkqSHXFontList list(Paths(), "simplex.shx");
  list.OnWarning = [&](std::string_view w) { warnings.emplace_back(w); };
  // The file exists, so FontFound is true even though loading fails. Each unreadable file adds one
  // warning: the first names broken.shx, the second reports the refused escape ranges of many.shx.
  const TkqTextStyle& broken = list.RegisterStyle("B", "broken", 1, 0, false, false, false, "many");
  EXPECT_TRUE(broken.FontFound);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("broken.shx"), std::string::npos);
  EXPECT_NE(warnings[1].find("escape ranges"), std::string::npos);
  TkqSHXTextResult r;
  // A style whose font failed to load shapes nothing, returns false and has no font object.
  EXPECT_FALSE(list.ShapeTextByStyle("B", "A", {}, r));
  EXPECT_TRUE(r.Points.empty());
  EXPECT_EQ(list.FontOfStyle("B"), nullptr);
  list.RegisterStyle("C", "broken", 1, 0, false, false, false, "");
  // The failed load is remembered, so reusing broken.shx warns no more.
  EXPECT_EQ(warnings.size(), 2u) << "a file is read once";

  const auto iso = test::ShxCorpus("ezdxf_iso3098.shx");
  // The corpus is optional. The Unicode font is shaped from UTF-16 text with an empty narrow
  // string.
  if (std::filesystem::exists(iso)) {
    EXPECT_TRUE(list.IsUnicodeFont(iso.string()));
    ASSERT_TRUE(list.ShapeTextByFont(iso.string(), {}, u"A", r));
    EXPECT_DOUBLE_EQ(r.Advance, 24);
  }
}

// A converter's font list is made once, from the settings and the drawing's folder.
TEST_F(SHXFontListTest, ConverterFontList) {
  // FontSettings is global, so the search paths are saved here and restored at the end.
  const std::string savedPaths = FontSettings().SHXSearchPaths;
  // Pointing the settings at a missing folder means only the drawing's source folder can supply
  // fonts.
  FontSettings().SHXSearchPaths = missing_;
  // The content begins like an SHX signature but holds no font, so registering it must warn.
  WriteBytes(fonts_.Path() / "bad.shx", "AutoCAD-86 nothing");
  TkqConverterRef converter = MakeConverter();
  converter->SourceFolder = fonts_.Slash();
  // Each call returns the same list for a converter, with its source folder first among the search
  // paths.
  TkqSHXFontList& list = SHXFontListOf(*converter);
  EXPECT_EQ(&list, &SHXFontListOf(*converter));
  ASSERT_FALSE(list.SearchPaths.empty());
  EXPECT_EQ(list.SearchPaths.front(), fonts_.Slash());
  EXPECT_EQ(list.DefaultFontPath, fonts_.Slash() + "simplex.shx");
  list.RegisterStyle("BAD", "bad", 1, 0, false, false, false, "");
  // Warnings from the list reach the converter's report.
  ASSERT_EQ(converter->Report.Warnings().size(), 1u);
  EXPECT_NE(converter->Report.Warnings()[0].find("bad.shx"), std::string::npos);
  FontSettings().SHXSearchPaths = savedPaths;
}

}  // namespace
}  // namespace draftwell
