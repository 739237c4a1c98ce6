// TrueType glyph outlines through FreeType, the face look-up through fontconfig, the
// font table and the naming-table reader. The fonts are those scripts/install-deps
// installs: fonts-liberation2 and fonts-dejavu-core.

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>

#include "fonts/FontTestSupport.h"
#include "fonts/FontWarnings.h"
#include "fonts/MVFont.h"
#include "fonts/NameTable.h"
#include "fonts/TTF.h"
#include "fonts/TableFonts.h"
#include "platform/RecordingCanvas.h"

namespace draftwell {
namespace {

// Metrics of a glyph in font units, read by FreeType without scaling: the reference the
// outlines are checked against.
struct UnscaledGlyph {
  double advance, yMin, yMax;
};
UnscaledGlyph Unscaled(const std::string& file, char16_t c) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  EXPECT_EQ(FT_New_Face(lib, file.c_str(), 0, &face), 0);
  EXPECT_EQ(FT_Load_Char(face, c, FT_LOAD_NO_SCALE), 0);
  FT_BBox box;
  FT_Outline_Get_CBox(&face->glyph->outline, &box);
  const UnscaledGlyph g{static_cast<double>(face->glyph->metrics.horiAdvance),
                        static_cast<double>(box.yMin), static_cast<double>(box.yMax)};
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return g;
}

TMatrix3 Scaling(double s) {
  TMatrix3 m;
  m.XAxis = {s, 0, 0};
  m.YAxis = {0, s, 0};
  return m;
}

// "Hg" in Liberation Sans at text height 10: the reference glyph ("W", a Latin text
// face) is 10 high, so the box runs from the H's top to the g's bottom and over both
// advances in the proportions the font gives.
TEST(TTFTest, HgInLiberationSansMatchesTheFontMetrics) {
  auto glyphs = TkqTextGlyph::ForFace("Liberation Sans", 0);
  ASSERT_NE(glyphs->FileName().find("LiberationSans-Regular"), std::string::npos)
      << glyphs->FileName();
  glyphs->PrepareText("Hg", {});
  EXPECT_EQ(glyphs->Panose[0], 2);
  EXPECT_EQ(glyphs->ReferenceChar(), u'W');
  ASSERT_GT(glyphs->Scale, 0);
  const double height = 10;
  const TBox3 box =
      glyphs->TextBox("Hg", {}, Scaling(height * glyphs->Scale / kGlyphReferenceHeight));

  const std::string file = glyphs->FileName();
  const UnscaledGlyph h = Unscaled(file, 'H'), g = Unscaled(file, 'g'), w = Unscaled(file, 'W');
  const double unit = height / (w.yMax - w.yMin);
  EXPECT_NEAR(box.TopLeft.Y, h.yMax * unit, 0.01 * height);
  EXPECT_NEAR(box.BottomRight.Y, g.yMin * unit, 0.01 * height);
  EXPECT_NEAR(box.TopLeft.X, 0, 1e-9);
  EXPECT_NEAR(box.BottomRight.X, (h.advance + g.advance) * unit, 0.01 * height);
  // The same text as UTF-16 gives the same box.
  const TBox3 wide =
      glyphs->TextBox({}, u"Hg", Scaling(height * glyphs->Scale / kGlyphReferenceHeight));
  EXPECT_NEAR(wide.BottomRight.X, box.BottomRight.X, 1e-9);
}

// Outlines are read at a cell height of 5472 units, not an em of 5472: FreeType sizes
// are em sizes, so the cell (ascent plus descent) is converted. Liberation Sans' cell is
// 2288 font units (1854 + 434) and its H 1409 high.
TEST(TTFTest, OutlinesAreAtTheReferenceCellHeight) {
  auto glyphs = TkqTextGlyph::ForFace("Liberation Sans", 0);
  EXPECT_NEAR(glyphs->UnitsPerFontUnit(), 5472.0 / 2288, 1e-9);
  const TkqGlyph& h = glyphs->WideGlyph(u'H');
  EXPECT_NEAR(h.Top, 1409 * 5472.0 / 2288, 0.5);
  EXPECT_NEAR(h.Bottom, 0, 0.5);
  EXPECT_NEAR(h.Right, 1479 * 5472.0 / 2288, 0.5);
  ASSERT_EQ(h.Contours.size(), 1u);
  EXPECT_EQ(h.Contours[0].size(), 13u) << "twelve corners and the closing point";
  EXPECT_EQ(h.Contours[0].front().X, h.Contours[0].back().X);
  EXPECT_EQ(h.Contours[0].front().Y, h.Contours[0].back().Y);
  // "H" is as high as the reference "W": at text height 10 the H is 10 high.
  glyphs->PrepareText({}, u"H");
  EXPECT_NEAR((h.Top - h.Bottom) * glyphs->Scale / kGlyphReferenceHeight, 1.0, 0.01);
}

// Face names are found through fontconfig's substitution, letter case ignored; a name
// nothing stands for falls back on the default face with a warning.
TEST(TTFTest, FaceLookUp) {
  struct Case {
    const char* name;
    uint32_t style;
    const char* file;  // part of the file name found
  };
  const Case cases[] = {
      {"Arial", 0, "LiberationSans-Regular"},
      {"arial", fmBold, "LiberationSans-Bold"},
      {"ARIAL", fmBold | fmItalic, "LiberationSans-BoldItalic"},
      {"Times New Roman", 0, "LiberationSerif-Regular"},
      {"Courier New", fmItalic, "LiberationMono-Italic"},
      {"DejaVu Sans", 0, "DejaVuSans"},
  };
  std::vector<std::string> warnings;
  TFontWarningScope capture([&](std::string_view w) { warnings.emplace_back(w); });
  for (const Case& c : cases) {
    const TkqFontFace face = FindFontFace(c.name, c.style);
    EXPECT_NE(face.File.find(c.file), std::string::npos) << c.name << " -> " << face.File;
    EXPECT_FALSE(face.Fallback) << c.name;
  }
  EXPECT_TRUE(warnings.empty());

  const TkqFontFace unknown = FindFontFace("Draftwell No Such Face", 0);
  EXPECT_TRUE(unknown.Fallback);
  EXPECT_EQ(unknown.Family, "Liberation Sans");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Draftwell No Such Face"), std::string::npos) << warnings[0];
  auto glyphs = TkqTextGlyph::ForFace("Draftwell No Such Face", 0);
  EXPECT_NE(glyphs->FileName().find("LiberationSans-Regular"), std::string::npos);
}

// A file FreeType cannot read is a clear error that names it.
TEST(TTFTest, CorruptFontFileIsAnError) {
  for (const std::string& file :
       {test::FontFixture("truncated.ttf").string(), test::FontFixture("README.md").string(),
        std::string("/nonexistent/font.ttf")}) {
    SCOPED_TRACE(file);
    try {
      TkqTextGlyph glyphs(file);
      ADD_FAILURE() << "no error";
    } catch (const ETrueTypeError& e) {
      EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(ReadFontFullNameFromFile(test::FontFixture("truncated.ttf").string()), "");
}

// The reference glyph by PANOSE class (family byte, then the x-height or seventh byte).
TEST(TTFTest, ReferenceGlyphByPanose) {
  struct Case {
    uint8_t family, seventh, xHeight;
    char16_t reference;
  };
  const Case cases[] = {{2, 0, 1, u'Q'}, {2, 0, 4, u'W'}, {3, 2, 0, u'W'}, {3, 6, 0, u'H'},
                        {3, 0, 0, u'W'}, {4, 7, 0, u'X'}, {4, 2, 0, u'h'}, {5, 1, 0, 0},
                        {5, 3, 0, u'h'}, {0, 0, 0, u'W'}, {9, 6, 1, u'W'}};
  auto glyphs = TkqTextGlyph::ForFace("DejaVu Sans", 0);
  for (const Case& c : cases) {
    glyphs->Panose[0] = c.family;
    glyphs->Panose[6] = c.seventh;
    glyphs->Panose[9] = c.xHeight;
    EXPECT_EQ(glyphs->ReferenceChar(), c.reference) << int(c.family) << " " << int(c.seventh);
  }
  // A symbol face whose seventh byte is 1 takes its scale from the cell height.
  glyphs->Panose[0] = 5;
  glyphs->Panose[6] = 1;
  glyphs->Scale = 0;
  glyphs->PrepareText("a", {});
  EXPECT_EQ(glyphs->Scale, 1);
}

// Drawing: one poly-polygon per glyph with the winding rule in the colour, points through
// the matrix; underline and strike-out as one-pixel lines. The painter is what the
// drawing code does with the glyphs on its canvas.
class CanvasPainter : public TkqGlyphPainter {
 public:
  CanvasPainter(TCanvas& canvas, TColor color) : canvas_(canvas) {
    canvas.SetPen({color, 0, TPenStyle::Solid});
    canvas.SetBrush({TBrushStyle::Solid, color, 255});
  }
  void Glyph(std::span<const TkqDevicePoint> points, std::span<const int32_t> counts) override {
    std::vector<TDevicePoint> device;
    for (const TkqDevicePoint& p : points) device.push_back({p.X, p.Y});
    canvas_.PolyPolygon(device, counts, TFillRule::Winding);
  }
  void Line(TkqDevicePoint from, TkqDevicePoint to) override {
    const TDevicePoint line[2] = {{from.X, from.Y}, {to.X, to.Y}};
    canvas_.Polyline(line);
  }

 private:
  TCanvas& canvas_;
};

TEST(TTFTest, DrawTextOnTheRecordingCanvas) {
  auto glyphs = TkqTextGlyph::ForFace("Liberation Sans", 0);
  TRecordingCanvas canvas(1000, 1000);
  // Device: 0.1 pixel per unit, Y down, baseline at y = 800.
  TMatrix3 m = Scaling(0.1);
  m.YAxis.Y = -0.1;
  m.Offset = {100, 800, 0};
  CanvasPainter painter(canvas, 0x0000FF);
  glyphs->DrawText(painter, fmUnderline | fmStrikeOut, m, u"H H", {});
  const auto polygons = canvas.RecordsOf(TCanvasOp::PolyPolygon);
  ASSERT_EQ(polygons.size(), 2u) << "the blank has no contour";
  const TkqGlyph& h = glyphs->WideGlyph(u'H');
  const TkqGlyph& blank = glyphs->WideGlyph(u' ');
  for (size_t k = 0; k < 2; ++k) {
    const TCanvasRecord& r = polygons[k];
    EXPECT_EQ(r.Rule, TFillRule::Winding);
    EXPECT_EQ(r.Pen.Color, 0x0000FFu);
    EXPECT_EQ(r.Brush.Color, 0x0000FFu);
    EXPECT_EQ(r.Counts, std::vector<int32_t>{13});
    const double penX = k * (h.Advance() + blank.Advance());
    int32_t minX = 1 << 30, maxX = -minX, minY = minX, maxY = -minX;
    for (const TDevicePoint& p : r.Points) {
      minX = std::min(minX, p.X);
      maxX = std::max(maxX, p.X);
      minY = std::min(minY, p.Y);
      maxY = std::max(maxY, p.Y);
    }
    EXPECT_NEAR(minY, std::lround(800 - 0.1 * h.Top), 1);
    EXPECT_EQ(maxY, 800);
    float bearing = h.Right;
    for (const TkqGlyphPoint& p : h.Contours[0]) bearing = std::min(bearing, p.X);
    EXPECT_NEAR(minX, 100 + 0.1 * (penX + bearing), 1);
    EXPECT_LT(maxX, 100 + 0.1 * (penX + h.Advance()));
  }
  const auto lines = canvas.RecordsOf(TCanvasOp::Polyline);
  ASSERT_EQ(lines.size(), 2u);
  const double total = 2 * h.Advance() + blank.Advance();
  const int32_t underY =
      static_cast<int32_t>(std::lround(800 - 0.1 * glyphs->WideGlyph(u'y').Bottom));
  EXPECT_EQ(lines[0].Points,
            (std::vector<TDevicePoint>{
                {100, underY}, {static_cast<int32_t>(std::lround(100 + 0.1 * total)), underY}}));
  EXPECT_LT(lines[1].Points[0].Y, 800) << "the strike-out line lies above the baseline";
  EXPECT_GT(lines[1].Points[0].Y, std::lround(800 - 0.1 * h.Top));
}

// Flattening: a quadratic whose control point is far from its chord gives points on the
// curve; a cubic that is an elevated quadratic gives the same shape; straight pieces give
// their end point only.
TEST(TTFTest, CurveFlattening) {
  std::vector<TkqGlyphPoint> quad;
  AppendQuadraticPoints(quad, 0, 0, 50, 100, 100, 0);
  ASSERT_GT(quad.size(), 8u);
  EXPECT_EQ(quad.back().X, 100);
  for (const TkqGlyphPoint& p : quad) {
    const double t = p.X / 100;  // x = 100 t on this curve
    EXPECT_NEAR(p.Y, 2 * t * (1 - t) * 100, 1e-3);
  }
  std::vector<TkqGlyphPoint> cubic;
  AppendCubicPoints(cubic, 0, 0, 100.0 / 3, 200.0 / 3, 200.0 / 3, 200.0 / 3, 100, 0);
  ASSERT_GT(cubic.size(), 8u);
  for (const TkqGlyphPoint& p : cubic)
    EXPECT_NEAR(p.Y, 2 * (p.X / 100) * (1 - p.X / 100) * 100, 0.6);
  std::vector<TkqGlyphPoint> line;
  AppendQuadraticPoints(line, 0, 0, 50, 0, 100, 0);
  ASSERT_EQ(line.size(), 2u) << "the midpoint and the end";
  EXPECT_EQ(line[1].X, 100);
}

// The process-wide container: one set per face and style, freed at the last release.
TEST(TTFTest, GlyphContainer) {
  TkqContainerOfTextGlyphs& container = TkqContainerOfTextGlyphs::Instance();
  container.Use();
  TmvFont font;
  font.SetName("Liberation Serif");
  font.SetStyle(fmBold);
  const int index = container.CreateForFont(font);
  EXPECT_EQ(container.Find("Liberation Serif", fmBold), index);
  EXPECT_EQ(container.Find("liberation serif", fmBold), -1) << "names are matched exactly";
  EXPECT_EQ(container.Find("Liberation Serif", 0), -1);
  EXPECT_GT(container.Get(index).Scale, 0);
  EXPECT_EQ(&container.For("Liberation Serif", fmBold), &container.Get(index));
  container.Release();
  EXPECT_EQ(container.Count(), 0);
  container.Release();
  EXPECT_EQ(container.Usage(), 0) << "release never goes below 0";
}

TEST(TableFontsTest, InstalledFontsAndNames) {
  const TkqTableFonts table;
  ASSERT_GT(table.Count(), 0);
  EXPECT_EQ(table.DisplayNameOfFile("LIBERATIONSANS-BOLD.TTF"), "Liberation Sans Bold (TrueType)");
  EXPECT_EQ(table.DisplayNameOfFile("C:\\WINDOWS\\FONTS\\LiberationSerif-Italic.ttf"),
            "Liberation Serif Italic (TrueType)");
  const std::string file = table.FileOfDisplayName("liberation sans bold (truetype)");
  EXPECT_NE(file.find("LiberationSans-Bold.ttf"), std::string::npos) << file;
  EXPECT_EQ(table.DisplayNameOfFile("arial.ttf"), "");
  EXPECT_EQ(table.FindFace("Arial", fmBold).File, file);
  struct Case {
    const char* display;
    const char* face;
  };
  const Case cases[] = {{"Arial Bold Italic (TrueType)", "Arial"},
                        {"Courier New (TrueType)", "Courier New"},
                        {"Arial Italic", "Arial"},
                        {"Symbol", "Symbol"}};
  for (const Case& c : cases) EXPECT_EQ(TkqTableFonts::FaceNameOfDisplayName(c.display), c.face);
}

// Naming tables written for the test: the record chosen, and every way the offsets can
// point outside the bytes.
struct NameRecord {
  uint16_t platform, encoding, language, nameId;
  std::u16string text;
};
std::string Be16(unsigned v) {
  return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}
std::string Be32(uint32_t v) {
  return Be16(v >> 16) + Be16(v & 0xFFFF);
}
std::string FontWithNames(const std::vector<NameRecord>& records, uint16_t format = 0,
                          uint32_t version = 0x00010000) {
  std::string storage, table = Be16(format) + Be16(static_cast<unsigned>(records.size())) +
                               Be16(static_cast<unsigned>(6 + 12 * records.size()));
  for (const NameRecord& r : records) {
    std::string text;
    for (char16_t c : r.text) text += Be16(c);
    table += Be16(r.platform) + Be16(r.encoding) + Be16(r.language) + Be16(r.nameId) +
             Be16(static_cast<unsigned>(text.size())) + Be16(static_cast<unsigned>(storage.size()));
    storage += text;
  }
  table += storage;
  return Be32(version) + Be16(1) + Be16(16) + Be16(0) + Be16(0) + "name" + Be32(0) + Be32(28) +
         Be32(static_cast<uint32_t>(table.size())) + table;
}

TEST(NameTableTest, FullNameRecordChosen) {
  struct Case {
    const char* what;
    std::vector<NameRecord> records;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"1031 then 1033", {{3, 1, 1031, 4, u"Deutsch"}, {3, 1, 1033, 4, u"English"}}, "English"},
      {"1033 then 0", {{3, 1, 1033, 4, u"English"}, {0, 3, 0, 4, u"Unicode"}}, "Unicode"},
      {"other names ignored",
       {{3, 1, 1033, 1, u"Family"}, {3, 1, 1036, 4, u"Fran\u00E7ais"}},
       "Fran\xC3\xA7"
       "ais"},
      {"empty records skipped", {{3, 1, 1033, 4, u""}, {3, 0, 1031, 4, u"Sym"}}, "Sym"},
      {"UCS-4 Windows records hold UTF-16 too", {{3, 10, 1033, 4, u"Wide"}}, "Wide"},
      {"Shift-JIS is not read", {{3, 2, 1041, 4, u"Sjis"}}, ""},
      {"no full name", {{3, 1, 1033, 1, u"Family"}}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadFontFullName(FontWithNames(c.records)), c.name) << c.what;
}

TEST(NameTableTest, MismatchesGiveAnEmptyName) {
  const std::string good = FontWithNames({{3, 1, 1033, 4, u"Liberation"}});
  ASSERT_EQ(ReadFontFullName(good), "Liberation");
  EXPECT_EQ(ReadFontFullName(FontWithNames({{3, 1, 1033, 4, u"X"}}, 1)), "") << "format 1";
  EXPECT_EQ(ReadFontFullName(FontWithNames({{3, 1, 1033, 4, u"X"}}, 0, 0x4F54544F)), "") << "OTTO";
  for (size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_EQ(ReadFontFullName(good.substr(0, cut)), "") << "cut at " << cut;
  std::string badOffset = good;
  badOffset[28 + 6 + 10] = '\x7F';  // the record's string offset
  EXPECT_EQ(ReadFontFullName(badOffset), "");
  std::string badTable = good;
  badTable[12 + 8] = '\x7F';  // the directory's table offset
  EXPECT_EQ(ReadFontFullName(badTable), "");
  std::string lowerTag = good;
  lowerTag.replace(12, 4, "NAME");
  EXPECT_EQ(ReadFontFullName(lowerTag), "Liberation") << "the tag is found in any letter case";

  const TkqFontFace face = FindFontFace("Liberation Sans", 0);
  EXPECT_EQ(ReadFontFullNameFromFile(face.File), "Liberation Sans");
}

}  // namespace
}  // namespace draftwell
