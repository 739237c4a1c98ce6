// Whole-pipeline pictures: tiny drawings, one behaviour each, drawn onto a QImage and
// compared with reference pictures (tests/fixtures/render). References change only when
// the tests run with DRAFTWELL_UPDATE_GOLDEN=1, and someone looks at each one.

#include <gtest/gtest.h>

#include <QImage>

#include "TestSupport.h"
#include "fonts/FontSettings.h"
#include "platform/PlatformTestSupport.h"
#include "platform/qt/RasterGraphic.h"
#include "render/DXFImage.h"

namespace draftwell {
namespace {

// References made by this renderer are matched pixel for pixel (no shift), so a line drawn
// one pixel wider or narrower fails; a case that draws text may allow more.
constexpr test::ImageTolerance kSameEngine{8, 0, 12};
// Texts are filled glyph outlines or native text, both anti-aliased: a few edge pixels
// may differ with the rasteriser's version.
constexpr test::ImageTolerance kText{24, 0, 40};

struct GoldenCase {
  const char* fixture;
  const char* reference;
  bool lineWeights = true;
  bool black = false;
  test::ImageTolerance tolerance = kSameEngine;
  bool shx = false;  // SHX fonts in use, found in the fixtures' font folder
};

TEST(GoldenDrawingTest, FixturesMatchTheirReferences) {
  const GoldenCase cases[] = {
      {"dashed-polyline", "dashed-polyline"},
      {"polyface-hidden-edge", "polyface-hidden-edge"},
      {"polygon-mesh", "polygon-mesh"},
      {"thick-polyline", "thick-polyline"},
      {"wide-polyline-bulges", "wide-polyline-bulges"},
      {"nested-inserts-byblock", "nested-inserts-byblock"},
      {"line-weights", "line-weights-on"},
      {"line-weights", "line-weights-off", false},
      {"nested-inserts-byblock", "nested-inserts-black", true, true},
      // Texts: markers (red crosses) at the alignment points.
      {"text-alignments", "text-alignments", true, false, kText},
      {"text-fit-aligned", "text-fit-aligned", true, false, kText},
      {"text-oblique-mirrored", "text-oblique-mirrored", true, false, kText},
      {"text-shx-truetype", "text-shx-truetype", true, false, kText, true},
      {"text-attributes", "text-attributes", true, false, kText},
      // Multi-line texts: red crosses at the insertion points.
      {"mtext-attachments", "mtext-attachments", true, false, kText},
      {"mtext-stacks", "mtext-stacks", true, false, kText},
      {"mtext-fonts-heights", "mtext-fonts-heights", true, false, kText},
      {"mtext-colours", "mtext-colours", true, false, kText},
      {"mtext-tab-indent", "mtext-tab-indent", true, false, kText},
      // Two dynamic columns on a grey fill that hides the red line behind them; a frame.
      {"mtext-columns-background", "mtext-columns-background", true, false, kText},
      // Hatches: a solid fill with a square and a round island; 45-degree lines clipped to
      // a bulged outline around an ellipse-and-spline hole; a linear and a radial gradient.
      {"hatch-solid-island", "hatch-solid-island"},
      {"hatch-ansi31-bulge", "hatch-ansi31-bulge"},
      {"hatch-gradient", "hatch-gradient"},
      // Four nested squares filled under island styles 0, 1 and 2; a dashed family at 30
      // degrees crossed by a plain one; a half transparent fill over a thick line beside an
      // opaque one; wipeouts (a rectangle, a triangle) over a grid, framed, under a later line.
      {"hatch-island-styles", "hatch-island-styles"},
      {"hatch-dashed-angle", "hatch-dashed-angle"},
      {"hatch-translucent", "hatch-translucent"},
      {"wipeout-over-lines", "wipeout-over-lines"},
      // Dimensions drawn from their stored blocks (linear, aligned, radius, angular; one
      // without a block is generated), and leaders with and without their arrows.
      {"dimensions-stored-blocks", "dimensions-stored-blocks", true, false, kText},
      // Every kind of dimension in one style: generated, and from the blocks ezdxf made.
      {"dimension-kinds", "dimension-kinds", true, false, kText},
      {"dimension-kinds-stored", "dimension-kinds-stored", true, false, kText},
      {"leaders", "leaders"},
      // An OLE frame over two lines: its window-coloured rectangle with the embedded
      // object's metafile (a blue square, a red disc, a polyline); beside it a frame whose
      // data are unreadable, drawn as its outline.
      {"ole-frame-metafile", "ole-frame-metafile"},
      // Multileaders: a text reached through a dogleg, a framed text with two red spline
      // leaders, a block with an open arrow. Multilines: three elements of their own colours
      // (one dashed) over a grey fill with square caps, and a closed one of two elements.
      // Feature control frames with their symbols drawn as strokes (no GDT font here). A
      // mesh of four faces seen from above, a helix of two turns and a red 3-D line.
      {"multileaders", "multileaders", true, false, kText},
      {"multilines", "multilines"},
      {"tolerances", "tolerances", true, false, kText},
      {"mesh-helix", "mesh-helix"},
      // A proxy entity's graphics (a red circle, a polyline, an arc, a triangle, a text) and
      // the clip boundary of a PDF underlay, turned and scaled.
      {"proxy-underlay", "proxy-underlay", true, false, kText},
      // Shapes of the shape file beside the drawing: a flag as it is, turned by 30 degrees
      // (red) and seen from below (magenta, pointing west); steps stretched and slanted
      // (blue); a ring (green). A shape the file lacks draws nothing.
      {"shapes", "shapes"},
      // A solid's wireframe (a square of lines, a circle in a tilted plane seen as an
      // ellipse, a spline closed by a line) in red, and a table's grid from its block.
      {"acis-body-table", "acis-body-table"},
  };
  const TFontSettings savedFonts = FontSettings();
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.reference);
    FontSettings() = savedFonts;
    if (c.shx) {
      FontSettings().UseSHXFonts = true;
      FontSettings().SHXSearchPaths = std::string(DRAFTWELL_FIXTURES_DIR) + "/fonts";
    }
    TkqDXFImage image;
    image.LoadFromFile(std::string(DRAFTWELL_FIXTURES_DIR) + "/dxf/" + c.fixture + ".dxf");
    image.SetStretch(false);
    image.SetShowLineWeight(c.lineWeights);
    if (c.black) {
      image.SetBackgroundColor(0x000000);
      image.SetDefaultColor(0xFFFFFF);
    }
    QImage target(200, 160, QImage::Format_RGB32);
    {
      TQtCanvas canvas(target);
      image.Draw(canvas, {0, 0, 200, 160});
    }
    EXPECT_TRUE(test::MatchesReferenceIn("render", target, c.reference, c.tolerance));
    // The case's tolerance still sees every line of the picture drawn one pixel wider.
    const QImage widened = test::WidenedInk(target, c.black ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    EXPECT_FALSE(
        test::SameWithin(test::ReferenceImage("render", c.reference), widened, c.tolerance));
  }
  FontSettings() = savedFonts;
}

// A dimension generated from its style draws what the block another program made with the
// same style draws: the same lines, arrows and texts within a pixel or two, the texts
// placed a little differently (ezdxf puts an ordinate's text over its last segment).
TEST(GoldenDrawingTest, GeneratedDimensionsMatchTheirStoredBlocks) {
  const auto render = [](const char* fixture) {
    TkqDXFImage image;
    image.LoadFromFile(std::string(DRAFTWELL_FIXTURES_DIR) + "/dxf/" + fixture + ".dxf");
    image.SetStretch(false);
    QImage target(400, 320, QImage::Format_RGB32);
    TQtCanvas canvas(target);
    image.Draw(canvas, {0, 0, 400, 320});
    return target;
  };
  const QImage generated = render("dimension-kinds");
  const QImage stored = render("dimension-kinds-stored");
  constexpr test::ImageTolerance kSameStyle{64, 2, 400};
  EXPECT_TRUE(test::SameWithin(generated, stored, kSameStyle));
  // The tolerance still sees a dimension that is missing.
  EXPECT_FALSE(test::SameWithin(render("dimensions-stored-blocks"), stored, kSameStyle));
}

TEST(DrawingToBitmapTest, AssigningADrawingToAPictureDrawsIt) {
  TkqDXFImage drawing;
  drawing.LoadFromFile(std::string(DRAFTWELL_FIXTURES_DIR) + "/dxf/line-weights.dxf");
  struct Case {
    int w, h;
    int expectW, expectH;
  };
  // The picture's own size is kept; an empty picture takes the drawing's natural size.
  for (const Case& c : {Case{120, 50, 120, 50}, Case{0, 0, drawing.Width(), drawing.Height()}}) {
    TRasterGraphic bitmap(TRasterFormat::Bmp);
    if (c.w) bitmap.SetImage(QImage(c.w, c.h, QImage::Format_RGB32));
    bitmap.Assign(drawing);
    EXPECT_EQ(bitmap.Width(), c.expectW);
    EXPECT_EQ(bitmap.Height(), c.expectH);
    int inked = 0;
    const QImage& pixels = bitmap.Image();
    for (int y = 0; y < pixels.height(); ++y)
      for (int x = 0; x < pixels.width(); ++x) inked += (pixels.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_GT(inked, 0);
  }
}

}  // namespace
}  // namespace draftwell
