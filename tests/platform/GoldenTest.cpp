// The same canvas calls drawn onto a QImage and into a PDF must give the reference picture:
// polylines, a winding poly-polygon, an XOR region clip, an arc and rotated TrueType text.

#include <gtest/gtest.h>

#include <cstdlib>

#include <QImage>
#include <string>
#include <vector>

#include "platform/PlatformTestSupport.h"

namespace draftwell {
namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 180;

// ThinPenWidth 0 draws the first polyline one pixel wide, as the reference has it.
void DrawScene(TCanvas& c, const std::string& family, int32_t thinPenWidth = 0) {
  c.SetPen({0, 0, TPenStyle::Clear});
  c.SetBrush({TBrushStyle::Solid, 0xFFFFFF, 255});
  c.FillRect(c.Bounds());

  c.SetPen({0x000000, thinPenWidth, TPenStyle::Solid});
  c.Polyline(std::vector<TDevicePoint>{{10, 10}, {40, 40}, {70, 10}, {100, 40}, {130, 10}});
  c.SetPen({0xC04000, 4, TPenStyle::Solid});
  c.Polyline(std::vector<TDevicePoint>{{10, 60}, {60, 48}, {110, 60}});

  // A star and two squares wound the same way: under winding every overlap is filled.
  c.SetPen({0x004000, 0, TPenStyle::Solid});
  c.SetBrush({TBrushStyle::Solid, 0x30B030, 255});
  const std::vector<TDevicePoint> rings = {
      {167, 4},  {184, 58}, {139, 25},  {195, 25},  {150, 58},  // star
      {120, 70}, {150, 70}, {150, 95},  {120, 95},              // square
      {135, 82}, {165, 82}, {165, 110}, {135, 110},             // square over it
  };
  const int32_t counts[] = {5, 4, 4};
  c.PolyPolygon(rings, counts, TFillRule::Winding);

  {
    TCanvasStateGuard saved(c);
    TRegion clip(TRect{10, 75, 55, 115});
    clip.Combine(TRegion(TRect{35, 95, 80, 135}), TRegionOp::Xor);
    c.SetClipRegion(clip);
    c.SetBrush({TBrushStyle::Solid, 0x2020E0, 255});
    c.FillRect({0, 0, kWidth, kHeight});
  }

  c.SetPen({0xB000B0, 2, TPenStyle::Solid});
  c.SetBrush({TBrushStyle::Clear, 0, 255});
  c.Arc({145, 70, 196, 121}, {196, 95}, {145, 95});

  TFont font;
  font.Face = family;
  font.Height = -18;
  font.Escapement = 300;
  c.SetFont(font);
  c.SetTextColor(0x801010);
  c.SetTextAlign({TTextHAlign::Left, TTextVAlign::Baseline});
  c.TextOut({100, 172}, u"Draftwell");
}

TEST(GoldenTest, SceneMatchesReferenceOnImageAndInPdf) {
  const std::string family = test::TestFontFamily();
  ASSERT_FALSE(family.empty()) << "DejaVuSans.ttf missing: run scripts/install-deps";
  const auto scene = [&](TCanvas& canvas) { DrawScene(canvas, family); };
  const QImage image = test::Render(test::Target::Image, kWidth, kHeight, "canvas-scene", scene);
  // The same engine as the reference's: no shift, and room for text's antialiasing only.
  constexpr test::ImageTolerance kSameEngine{24, 0, 40};
  EXPECT_TRUE(test::MatchesReference(image, "canvas-scene", kSameEngine));
  // That tolerance still sees the one-pixel line drawn two pixels wide.
  const QImage wider = test::Render(test::Target::Image, kWidth, kHeight, "canvas-scene-wider",
                                    [&](TCanvas& canvas) { DrawScene(canvas, family, 2); });
  EXPECT_FALSE(
      test::SameWithin(test::ReferenceImage("platform", "canvas-scene"), wider, kSameEngine));

  // The reference is the image's: rewriting references must not let the PDF's replace it.
  if (std::getenv("DRAFTWELL_UPDATE_GOLDEN")) return;
  if (!test::HavePdfToPpm()) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  // Another rasterizer puts edges a pixel over and hints text its own way: compare with a
  // one-pixel shift allowed both ways, which still catches a missing line, fill or glyph.
  const QImage page = test::Render(test::Target::Pdf, kWidth, kHeight, "canvas-scene-pdf", scene);
  ASSERT_FALSE(page.isNull()) << "the PDF could not be written or rasterized";
  EXPECT_TRUE(test::MatchesReference(page, "canvas-scene", {64, 1, 60}));
}

}  // namespace
}  // namespace draftwell
