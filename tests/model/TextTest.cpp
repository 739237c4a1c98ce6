// Texts, styles and attributes: control codes and escapes, the layout of every alignment,
// mirrors and slants, repairs of unusable sizes, code pages, SHX layout with the fixture
// font, and attribute definitions in and out of references. Texts are measured with the
// installed faces (fonts-liberation2: "Arial" is Liberation Sans).

#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport.h"
#include "fonts/FontSettings.h"
#include "model/Blocks.h"
#include "model/Text.h"

namespace draftwell {
namespace {

using test::Dxf;
using test::EntitiesDxf;
using test::LoadDxfText;

std::string Styles(const std::string& styles) {
  return "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n" + styles + "0\nENDTAB\n0\nENDSEC\n";
}
std::string Style(const std::string& name, const std::string& font, const std::string& more = "") {
  return Dxf({{0, "STYLE"}, {2, name}, {3, font}}) + more;
}

// A drawing with the given texts (arial.ttf as the standard style unless given).
TkqConverterRef Load(const std::string& entities, const std::string& styles = "") {
  const std::string s = styles.empty() ? Style("STANDARD", "arial.ttf") : styles;
  return LoadDxfText(Styles(s) + "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n");
}

TkqDXFText& TextAt(TkqConverterRef& c, int i) {
  auto* t = dynamic_cast<TkqDXFText*>(c->Entity(i));
  EXPECT_NE(t, nullptr);
  return *t;
}

TPoint3 Apply(const TMatrix3& m, double x, double y) {
  return TransformPoint3({x, y, 0}, m);
}

TEST(TextCodesTest, ControlCodesAndEscapes) {
  struct Case {
    const char* written;
    const char* text;     // Text after the %% codes
    std::u16string wide;  // WideText after the escapes (empty: none)
  };
  const Case cases[] = {
      {"a%%ub%%uc",
       "a\x01"
       "b\x02"
       "c",
       u""},
      {"%%o1%%o",
       "\x03"
       "1\x04",
       u""},
      {"%%C12", "\\U+220512", u"\u220512"},
      {"%%d%%p", "\xB0\xB1", u""},
      {"%%065%%066", "%%065%%066", u"AB"},
      {"%%x", "%%x", u"x"},
      {"\\U+00e9t\\M+18140", "\\U+00e9t\\M+18140", u"\u00e9t\u8140"},
      // Escapes cut short by the end of the text stay as written.
      {"50%%", "50%%", u""},
      {"a%%1", "a%%1", u""},
      {"x\\U+12", "x\\U+12", u""},
      {"\\M+1", "\\M+1", u""},
      {"%%12z", "%%12z", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    TkqConverterRef conv = Load(Dxf({{0, "TEXT"}, {1, c.written}, {40, "1"}}));
    const TkqDXFText& t = TextAt(conv, 0);
    EXPECT_EQ(t.Text, c.text);
    if (c.wide.empty()) {
      // Without escapes the text is still measured as UTF-16, converted from its bytes.
      EXPECT_EQ(t.WideText.size(), t.Text.size());
    } else {
      EXPECT_EQ(t.WideText, c.wide);
    }
    EXPECT_FALSE(IsBadBox3(t.Box));
  }
}

TEST(TextCodesTest, TextsAreConvertedFromTheDrawingsCodePage) {
  struct Case {
    std::string header;
    std::string text;
    std::u16string wide;
  };
  const Case cases[] = {
      {Dxf({{9, "$DWGCODEPAGE"}, {3, "ANSI_1251"}}), "\xC0", u"\u0410"},
      {Dxf({{9, "$DWGCODEPAGE"}, {3, "ANSI_1252"}}), "\xE9", u"\u00e9"},
      // Release 2007 and later write UTF-8, whatever code page they name.
      {Dxf({{9, "$ACADVER"}, {1, "AC1021"}, {9, "$DWGCODEPAGE"}, {3, "ANSI_1252"}}), "\xD0\x96",
       u"\u0416"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TkqConverterRef conv = LoadDxfText("0\nSECTION\n2\nHEADER\n" + c.header + "0\nENDSEC\n" +
                                       EntitiesDxf(Dxf({{0, "TEXT"}, {1, c.text}, {40, "1"}})));
    EXPECT_EQ(TextAt(conv, 0).WideText, c.wide);
  }
}

// Where each alignment puts a text 2 high whose alignment point is (100, 50): left,
// centre and right of its advance; baseline, a third of the height below, the middle and
// the top of the capitals.
TEST(TextLayoutTest, AlignmentPointsPlaceTheText) {
  struct Case {
    int h, v;
    double fx;  // alignment point's X as a fraction of the advance
    double dy;  // baseline's Y relative to the point
  };
  const Case cases[] = {{0, 1, 0, 2.0 / 3}, {1, 1, 0.5, 2.0 / 3}, {2, 1, 1, 2.0 / 3},
                        {0, 2, 0, -1},      {1, 2, 0.5, -1},      {2, 2, 1, -1},
                        {0, 3, 0, -2},      {1, 3, 0.5, -2},      {2, 3, 1, -2},
                        {1, 0, 0.5, 0},     {2, 0, 1, 0},         {4, 0, 0.5, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "HAlign " << c.h << " VAlign " << c.v);
    TkqConverterRef conv = Load(Dxf({{0, "TEXT"},
                                     {10, "0"},
                                     {20, "0"},
                                     {11, "100"},
                                     {21, "50"},
                                     {40, "2"},
                                     {1, "HIH"},
                                     {72, std::to_string(c.h)},
                                     {73, std::to_string(c.v)}}));
    const TkqDXFText& t = TextAt(conv, 0);
    const double advance = t.Box.BottomRight.X - t.Box.TopLeft.X;
    EXPECT_GT(advance, 2);
    EXPECT_NEAR(t.DrawPoint.X, 100 - c.fx * advance, 1e-9);
    EXPECT_NEAR(t.DrawPoint.Y, 50 + c.dy, 1e-9);
    // The capitals are as high as the text height.
    EXPECT_NEAR(t.Box.TopLeft.Y - t.DrawPoint.Y, 2, 0.02);
  }
  // An alignment without a second point is left-aligned at the first.
  TkqConverterRef conv =
      Load(Dxf({{0, "TEXT"}, {10, "3"}, {20, "4"}, {40, "2"}, {1, "HIH"}, {72, "1"}}));
  EXPECT_EQ(TextAt(conv, 0).DrawPoint, (TPoint3{3, 4, 0}));
  EXPECT_NEAR(TextAt(conv, 0).Box.TopLeft.X, 3, 1e-9);
}

TEST(TextLayoutTest, AlignedAndFitTextsRunFromTheFirstPointToTheSecond) {
  struct Case {
    int h;
    double x2, y2;
    double rotation;  // degrees
  };
  const Case cases[] = {{3, 30, 40, 53.130102354155978},
                        {5, 30, 40, 53.130102354155978},
                        {5, 0, 10, 90},
                        {5, 0, -10, 270 - 360},
                        {3, -20, 0, 180}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "HAlign " << c.h << " to " << c.x2 << ", " << c.y2);
    TkqConverterRef conv = Load(Dxf({{0, "TEXT"},
                                     {10, "0"},
                                     {20, "0"},
                                     {11, std::to_string(c.x2)},
                                     {21, std::to_string(c.y2)},
                                     {40, "2"},
                                     {1, "HIH"},
                                     {72, std::to_string(c.h)}}));
    const TkqDXFText& t = TextAt(conv, 0);
    // The end of the advance lands on the second point, the start on the first.
    const TPoint3 end = Apply(t.Matrix, t.GlyphBox.BottomRight.X, 0);
    EXPECT_NEAR(end.X, c.x2, 1e-4);
    EXPECT_NEAR(end.Y, c.y2, 1e-4);
    EXPECT_NEAR(t.DrawPoint.X, 0, 1e-9);
    const TPoint3 up = Apply(t.Matrix, 0, t.GlyphBox.TopLeft.Y);
    const double capitals = std::hypot(up.X, up.Y);
    EXPECT_NEAR(std::atan2(end.Y, end.X) * kRadToDeg, c.rotation, 1e-4);
    if (c.h == 5) {
      EXPECT_NEAR(capitals, 2, 0.05);  // fit keeps the height
    } else {
      EXPECT_GT(std::fabs(capitals - 2), 0.1);  // aligned scales it with the width
    }
  }
}

TEST(TextLayoutTest, MirrorsAndSlant) {
  auto load = [](const std::string& more) {
    return Load(Dxf({{0, "TEXT"}, {10, "10"}, {20, "10"}, {40, "2"}, {1, "HIH"}}) + more);
  };
  TkqConverterRef plain = load("");
  const TBox3 p = TextAt(plain, 0).Box;
  const double w = p.BottomRight.X - p.TopLeft.X;
  // Backward: runs to the left of its point; upside down: hangs below it.
  TkqConverterRef backward = load(Dxf({{71, "2"}}));
  EXPECT_NEAR(TextAt(backward, 0).Box.BottomRight.X, 10, 1e-9);
  EXPECT_NEAR(TextAt(backward, 0).Box.TopLeft.X, 10 - w, 1e-9);
  TkqConverterRef upside = load(Dxf({{71, "4"}}));
  EXPECT_NEAR(TextAt(upside, 0).Box.BottomRight.Y, 8, 0.02);
  // Both at once are a half turn about the point.
  TkqConverterRef both = load(Dxf({{71, "6"}}));
  TkqConverterRef turned = load(Dxf({{50, "180"}}));
  const TMatrix3& a = TextAt(both, 0).Matrix;
  const TMatrix3& b = TextAt(turned, 0).Matrix;
  for (const TPoint3& q : {Apply(a, 1000, 300), Apply(b, 1000, 300)})
    EXPECT_NEAR(q.X + q.Y, Apply(a, 1000, 300).X + Apply(a, 1000, 300).Y, 1e-9);
  // The style's backward flag counts as the text's.
  TkqConverterRef styled = Load(Dxf({{0, "TEXT"}, {10, "10"}, {20, "10"}, {40, "2"}, {1, "HIH"}}),
                                Style("STANDARD", "arial.ttf", Dxf({{71, "2"}})));
  EXPECT_NEAR(TextAt(styled, 0).Box.BottomRight.X, 10, 1e-9);
  // Oblique 30 degrees leans the capitals' top by tan 30 times their height, whatever
  // the width factor.
  TkqConverterRef oblique = load(Dxf({{51, "30"}, {41, "3"}}));
  const TkqDXFText& o = TextAt(oblique, 0);
  const TPoint3 top = Apply(o.Matrix, 0, o.GlyphBox.TopLeft.Y);
  EXPECT_NEAR((top.X - 10) / (top.Y - 10), std::tan(30 * kDegToRad), 1e-9);
  // A 90-degree slant has no tangent: the text stands upright.
  TkqConverterRef straight = load(Dxf({{51, "90"}}));
  EXPECT_NEAR(TextAt(straight, 0).Matrix.YAxis.X, 0, 1e-12);
}

TEST(TextLayoutTest, WindowsCoreFontFilesNameTheirFaces) {
  // Not installed here under these names: the face and style come from the file name.
  TkqConverterRef c = Load(Dxf({{0, "TEXT"}, {40, "2"}, {1, "HIH"}, {7, "SERIF"}}),
                           Style("SERIF", "timesbd.ttf") + Style("OTHER", "nosuchfont.ttf"));
  const TkqDXFText& t = TextAt(c, 0);
  EXPECT_EQ(t.Style->FaceName, "Times New Roman");
  EXPECT_EQ(t.FontName, "Times New Roman");
  EXPECT_EQ(t.FontStyle & kTextBold, kTextBold);
  EXPECT_EQ(c->FindStyle("OTHER")->FaceName, "nosuchfont");
}

TEST(TextLayoutTest, ObjectCoordinateSystem) {
  // Seen from below (extrusion -Z), X of the object system points to world -X.
  TkqConverterRef c = Load(Dxf({{0, "TEXT"},
                                {10, "10"},
                                {20, "5"},
                                {40, "2"},
                                {1, "HIH"},
                                {210, "0"},
                                {220, "0"},
                                {230, "-1"}}));
  const TkqDXFText& t = TextAt(c, 0);
  EXPECT_NEAR(t.DrawPoint.X, -10, 1e-9);
  EXPECT_NEAR(t.DrawPoint.Y, 5, 1e-9);
  EXPECT_NEAR(t.Box.BottomRight.X, -10, 1e-9);  // the text runs towards -X
}

TEST(TextLayoutTest, UnusableHeightsAndWidthFactorsAreRepaired) {
  struct Case {
    const char* height;
    const char* width;
    std::string style;
    double expectHeight, expectWidth;
  };
  const Case cases[] = {
      {"0", "1", Style("STANDARD", "arial.ttf"), kDefaultTextHeight, 1},
      {"-3", "0", Style("STANDARD", "arial.ttf", Dxf({{40, "7"}, {41, "0.5"}})), 7, 0.5},
      {"4", "-2", Style("STANDARD", "arial.ttf", Dxf({{41, "0"}})), 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " " << c.width);
    TkqConverterRef conv =
        Load(Dxf({{0, "TEXT"}, {1, "HIH"}, {40, c.height}, {41, c.width}}), c.style);
    const TkqDXFText& t = TextAt(conv, 0);
    EXPECT_EQ(t.Height, c.expectHeight);
    EXPECT_EQ(t.WidthFactor, c.expectWidth);
    EXPECT_FALSE(IsBadBox3(t.Box));
  }
  TkqConverterRef conv =
      Load(Dxf({{0, "TEXT"}, {1, "a"}, {40, "0"}}) + Dxf({{0, "TEXT"}, {1, "b"}, {40, "0"}}));
  EXPECT_EQ(conv->Report.Count(TkqLoadReport::TkqReportKind::Repaired, "text height"), 2);
}

TEST(TextLayoutTest, EmptyAndBlankTextsHaveNoBox) {
  for (const char* s : {"", "   ", "%%u%%u"}) {
    SCOPED_TRACE(s);
    TkqConverterRef conv = Load(Dxf({{0, "TEXT"}, {1, s}, {40, "1"}}));
    EXPECT_TRUE(IsBadBox3(TextAt(conv, 0).Box));
  }
}

// The fixture shape font lays texts out when SHX fonts are in use; a font that is in no
// folder falls back on TrueType and is reported once for the whole drawing.
class SHXTextTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = FontSettings();
    FontSettings().UseSHXFonts = true;
    FontSettings().SHXSearchPaths = DRAFTWELL_FIXTURES_DIR;
    FontSettings().SHXSearchPaths += "/fonts";
    savedDefault_ = SHXDefaultFont();
    SetSHXDefaultFont("no-such-default.shx");
  }
  void TearDown() override {
    FontSettings() = saved_;
    SetSHXDefaultFont(savedDefault_);
  }
  TFontSettings saved_;
  std::string savedDefault_;
};

TEST_F(SHXTextTest, ShapeFontGivesTheBoxAndAMissingOneIsReportedOnce) {
  TkqConverterRef conv =
      Load(Dxf({{0, "TEXT"}, {10, "1"}, {20, "2"}, {40, "9"}, {1, "HI"}, {7, "SHAPES"}}) +
               Dxf({{0, "TEXT"}, {40, "9"}, {1, "HI"}, {7, "GONE"}}) +
               Dxf({{0, "TEXT"}, {40, "9"}, {1, "IH"}, {7, "GONE"}}),
           Style("SHAPES", "letters") + Style("GONE", "txt") +
               Style("", "ltypeshp.shx", Dxf({{70, "1"}})));
  const TkqDXFText& t = TextAt(conv, 0);
  EXPECT_TRUE(t.DrawnWithSHX);
  // Above 9 font units is the height 9: 'H' advances 8 units and 'I' 2; below is 3.
  EXPECT_NEAR(t.Box.TopLeft.X, 1, 1e-9);
  EXPECT_NEAR(t.Box.BottomRight.X, 11, 1e-9);
  EXPECT_NEAR(t.Box.TopLeft.Y, 11, 1e-9);
  EXPECT_NEAR(t.Box.BottomRight.Y, -1, 1e-9);
  EXPECT_FALSE(TextAt(conv, 1).DrawnWithSHX);
  EXPECT_FALSE(IsBadBox3(TextAt(conv, 1).Box));
  int missing = 0;
  for (const std::string& w : conv->Report.Warnings()) missing += w.find("\"txt\"") != w.npos;
  EXPECT_EQ(missing, 1);
  // A missing shape file of line types is no text's font.
  EXPECT_EQ(conv->Report.Warnings().size(), 1u);
}

TEST_F(SHXTextTest, AStyleNamingOnlyAFaceIsTrueType) {
  // No font file, the face in the extended data: the default SHX font (found here) is
  // not put in its place.
  SetSHXDefaultFont("letters.shx");
  TkqConverterRef conv = Load(Dxf({{0, "TEXT"}, {40, "9"}, {1, "HI"}, {7, "FACE"}}),
                              Style("FACE", "", Dxf({{1001, "ACAD"}, {1000, "Times New Roman"}})));
  const TkqDXFText& t = TextAt(conv, 0);
  EXPECT_TRUE(t.IsTrueType);
  EXPECT_FALSE(t.DrawnWithSHX);
  EXPECT_EQ(t.FontName, "Times New Roman");
  EXPECT_FALSE(IsBadBox3(t.Box));
}

TEST_F(SHXTextTest, WithoutSHXFontsTheTextIsTrueType) {
  FontSettings().UseSHXFonts = false;
  TkqConverterRef conv =
      Load(Dxf({{0, "TEXT"}, {40, "9"}, {1, "HI"}, {7, "SHAPES"}}), Style("SHAPES", "letters"));
  EXPECT_FALSE(TextAt(conv, 0).DrawnWithSHX);
  EXPECT_TRUE(conv->Report.Warnings().empty());
}

TEST(AttributeTest, DefinitionShowsItsTagAndInvisibleOnesAreHidden) {
  TkqConverterRef conv =
      Load(Dxf({{0, "ATTDEF"}, {10, "5"}, {20, "6"}, {40, "2"}, {1, "value"}, {2, "PART_NO"}}) +
           Dxf({{0, "ATTDEF"}, {40, "2"}, {1, "v"}, {2, "HIDDEN"}, {70, "1"}}));
  auto* definition = dynamic_cast<TkqDXFAttdef*>(conv->Entity(0));
  ASSERT_NE(definition, nullptr);
  const TkqDXFText& tag = definition->GetTagText();
  EXPECT_EQ(tag.Text, "PART_NO");
  EXPECT_NEAR(tag.Box.TopLeft.X, 5, 1e-9);
  // The tag is longer than the value it stands for.
  EXPECT_GT(tag.Box.BottomRight.X, definition->Box.BottomRight.X);
  EXPECT_EQ(definition->GetEntityName(), "ATTDEF PART_NO = value");
  EXPECT_FALSE(conv->Entity(1)->GetVisible());
}

}  // namespace
}  // namespace draftwell
