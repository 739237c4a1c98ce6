// The text drawing procedure, checked by what it sends to a recording canvas: native text
// output for upright texts, filled outlines for turned, mirrored or stretched ones, SHX
// strokes, a filled box for texts too small to read, underline and attribute tags.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "TestSupport.h"
#include "fonts/FontSettings.h"
#include "model/Text.h"
#include "platform/RecordingCanvas.h"
#include "render/DXFImage.h"

namespace draftwell {
namespace {

using test::Dxf;
using test::EntitiesDxf;

// A drawing of the texts with a marker line from (0, 0) to (100, 100), so that the view
// is the same whatever the texts measure; drawn on a 200 x 200 recording canvas.
std::vector<TCanvasRecord> Draw(const std::string& texts, const std::string& styles = "") {
  const std::string tables = styles.empty() ? std::string()
                                            : "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n" +
                                                  styles + "0\nENDTAB\n0\nENDSEC\n";
  TkqDXFImage image;
  std::istringstream in(tables + EntitiesDxf(Dxf({{0, "LINE"}, {11, "100"}, {21, "100"}}) + texts));
  image.LoadFromStream(in);
  image.SetStretch(false);
  image.SetWithoutBorder(true);
  TRecordingCanvas canvas(200, 200);
  image.Draw(canvas, {0, 0, 200, 200});
  std::vector<TCanvasRecord> out;
  for (const TCanvasRecord& r : canvas.Records()) {
    const bool marker = r.Op == TCanvasOp::Polyline && r.Points.size() == 2 &&
                        std::abs(r.Points[0].X - r.Points[1].X) > 150;
    if (r.Op != TCanvasOp::FillRect && !marker) out.push_back(r);
  }
  return out;
}

std::string Text(const std::string& text, const std::string& more = "") {
  return Dxf({{0, "TEXT"}, {10, "10"}, {20, "10"}, {40, "10"}, {62, "1"}, {1, text}}) + more;
}

TEST(TextDrawTest, UprightTextIsOneTextCallAsLongAsItsOutlines) {
  const auto records = Draw(Text("HIH"));
  ASSERT_EQ(records.size(), 1u);
  const TCanvasRecord& r = records[0];
  ASSERT_EQ(r.Op, TCanvasOp::TextOut);
  EXPECT_EQ(r.Text, u"HIH");
  // Origin at the insertion point (10, 10) on the baseline, drawn 2 pixels per unit.
  EXPECT_EQ(r.Points[0], (TDevicePoint{20, 180}));
  EXPECT_EQ(r.TextAlign, (TTextAlign{TTextHAlign::Left, TTextVAlign::Baseline}));
  EXPECT_EQ(r.TextColor, 0x0000FFu);
  EXPECT_EQ(r.Brush.Style, TBrushStyle::Clear);
  EXPECT_EQ(r.Font.Face, "Liberation Sans");
  ASSERT_EQ(r.Counts.size(), 3u);
  // The advances add up to the text's box, which holds the outlines.
  TkqDXFImage image;
  std::istringstream in(EntitiesDxf(Text("HIH")));
  image.LoadFromStream(in);
  const TBox3 box = image.Converter().Entity(0)->GetBox();
  EXPECT_NEAR(r.Counts[0] + r.Counts[1] + r.Counts[2], 2 * (box.BottomRight.X - 10), 1.5);
}

TEST(TextDrawTest, TurnedMirroredOrNarrowedTextIsFilledOutlines) {
  for (const char* more : {"50\n30\n", "71\n2\n", "41\n0.5\n", "51\n20\n"}) {
    SCOPED_TRACE(more);
    const auto records = Draw(Text("HI", more));
    ASSERT_EQ(records.size(), 1u);  // one fill for the whole text
    const TCanvasRecord& r = records[0];
    EXPECT_EQ(r.Op, TCanvasOp::PolyPolygon);
    EXPECT_EQ(r.Rule, TFillRule::Winding);
    EXPECT_EQ(r.Brush.Color, 0x0000FFu);
    EXPECT_EQ(r.Counts.size(), 2u);  // H and I, a contour each
  }
}

TEST(TextDrawTest, TinyTextIsAFilledBoxAndBlankTextDrawsNothing) {
  const auto tiny = Draw(Dxf({{0, "TEXT"}, {10, "10"}, {20, "10"}, {40, "0.2"}, {1, "HIH"}}));
  ASSERT_EQ(tiny.size(), 1u);
  EXPECT_EQ(tiny[0].Op, TCanvasOp::Polygon);
  EXPECT_EQ(tiny[0].Points.size(), 4u);
  EXPECT_TRUE(Draw(Text("  ")).empty());
}

TEST(TextDrawTest, UnderlineAndDiameterSign) {
  const auto records = Draw(Text("%%uHI%%u %%c5"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Op, TCanvasOp::TextOut);
  EXPECT_EQ(records[0].Text, u"HI \u22055");
  // The underline runs under "HI" alone, below the baseline.
  ASSERT_EQ(records[1].Op, TCanvasOp::Polyline);
  const TDevicePoint a = records[1].Points[0], b = records[1].Points[1];
  EXPECT_EQ(a.X, 20);
  EXPECT_EQ(b.X, 20 + records[0].Counts[0] + records[0].Counts[1]);
  EXPECT_GT(a.Y, 180);
}

// Bytes a DOS program writes (0x81 is "ü" in code page 437) outnumber those of the
// Windows code page: the drawing is read as DOS text, except texts with the degree or
// plus-minus sign of %%d and %%p.
TEST(TextDrawTest, DOSTextIsReadInItsCodePage) {
  const auto records = Draw(Text("\x81"
                                 "ber") +
                            Text("\x84 \x94", "20\n30\n") + Text("20%%d", "20\n50\n"));
  std::vector<std::u16string> shown;
  for (const TCanvasRecord& r : records)
    if (r.Op == TCanvasOp::TextOut) shown.push_back(r.Text);
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"\u00FCber", u"\u00E4 \u00F6", u"20\u00B0"}));
}

TEST(TextDrawTest, DiameterSignHasAnOutlineFromAFaceThatHasIt) {
  // Liberation Sans has no U+2205: a face that has it draws it, so its glyph is not the
  // empty box of a missing character.
  const auto records = Draw(Text("\\U+2205", "50\n10\n"));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Op, TCanvasOp::PolyPolygon);
  EXPECT_GE(records[0].Counts.size(), 2u);  // a ring and its stroke
}

TEST(TextDrawTest, SHXTextIsStrokes) {
  const TFontSettings saved = FontSettings();
  FontSettings().UseSHXFonts = true;
  FontSettings().SHXSearchPaths = DRAFTWELL_FIXTURES_DIR;
  FontSettings().SHXSearchPaths += "/fonts";
  const auto records =
      Draw(Text("HO", "7\nSHAPES\n"), Dxf({{0, "STYLE"}, {2, "SHAPES"}, {3, "letters.shx"}}));
  FontSettings() = saved;
  ASSERT_EQ(records.size(), 1u);
  const TCanvasRecord& r = records[0];
  ASSERT_EQ(r.Op, TCanvasOp::PolyPolyline);
  // H: three strokes; O: one closed circle of chords.
  ASSERT_EQ(r.Counts.size(), 4u);
  EXPECT_EQ(r.Counts[0], 2);
  EXPECT_EQ(r.Points[0], (TDevicePoint{20, 180}));  // H's left stem starts at the point
  EXPECT_EQ(r.Points[1], (TDevicePoint{20, 160}));  // ... and is the height high
  EXPECT_GT(r.Counts[3], 8);
  EXPECT_EQ(r.Pen.Color, 0x0000FFu);
}

TEST(TextDrawTest, AttributeDefinitionShowsItsTagOnlyOutsideReferences) {
  const std::string block = Dxf({{0, "SECTION"},
                                 {2, "BLOCKS"},
                                 {0, "BLOCK"},
                                 {2, "B"},
                                 {0, "ATTDEF"},
                                 {10, "1"},
                                 {20, "1"},
                                 {40, "5"},
                                 {1, "value"},
                                 {2, "TAG"},
                                 {0, "ENDBLK"},
                                 {0, "ENDSEC"}});
  TkqDXFImage image;
  std::istringstream in(block + EntitiesDxf(Dxf({{0, "LINE"},
                                                 {11, "100"},
                                                 {21, "100"},
                                                 {0, "INSERT"},
                                                 {2, "B"},
                                                 {10, "50"},
                                                 {20, "50"},
                                                 {0, "ATTDEF"},
                                                 {10, "10"},
                                                 {20, "10"},
                                                 {40, "5"},
                                                 {1, "value"},
                                                 {2, "TAG"}})));
  image.LoadFromStream(in);
  TRecordingCanvas canvas(200, 200);
  image.Draw(canvas, {0, 0, 200, 200});
  const auto texts = canvas.RecordsOf(TCanvasOp::TextOut);
  // The one in the block (flags 0) shows nothing; the one on its own shows its tag.
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].Text, u"TAG");
}

}  // namespace
}  // namespace draftwell
