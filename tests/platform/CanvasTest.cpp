/*
 * Drives the canvas through TRecordingCanvas, which stores each drawing call as a TCanvasRecord
 * with its points and the pen, brush and clip in force, so the tests compare records and state
 * rather than pixels. The cases cover clamping doubles to device coordinates, discarding
 * degenerate or inconsistent input before it is recorded, keeping Save and Restore balanced
 * through TCanvasStateGuard and save tokens, visibility against clip regions and the visible area,
 * the default optional Do operations falling back onto required ones, and pixel view validation.
 */
#include "platform/Canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/Graphic.h"
#include "platform/RecordingCanvas.h"

namespace draftwell {
namespace {

// Out-of-range values clamp to plus or minus 2147483647, so even -2147483648 loses one and the
// range stays symmetric; NaN becomes 0, and halves round to even, so 2.5 gives 2 and -2.5 gives
// -2.
TEST(CanvasTest, ClampToDeviceKeepsTheSign) {
  struct Case {
    double value;
    int32_t expected;
  };
  const Case cases[] = {
      {-3e9, -2147483647},
      {3e9, 2147483647},
      {2147483647.0, 2147483647},
      {-2147483648.0, -2147483647},
      {1e300, 2147483647},
      {-1e300, -2147483647},
      {2.5, 2},  // halves to even, as the drawing code's rounding does
      {3.5, 4},
      {-2.5, -2},
      {-0.4, 0},
      {std::nan(""), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ClampToDevice(c.value), c.expected);
  }
}

// Each record is a snapshot taken at the call: the width-3 pen set after the polyline shows only
// on the second record. The point (-5,7) lies outside the clip yet is recorded as given, and
// Describe prints the low colour byte first, so 0x0000FF reads as #ff0000.
TEST(CanvasTest, RecordsPointsWithTheStateInForce) {
  TRecordingCanvas canvas(200, 100);
  canvas.SetPen({0x0000FF, 0, TPenStyle::Solid});
  canvas.SetBrush({TBrushStyle::Clear, 0, 255});
  canvas.SetClipRect({10, 10, 50, 50});
  const std::vector<TDevicePoint> line = {{1, 2}, {30, 40}, {-5, 7}};
  canvas.Polyline(line);
  canvas.SetPen({0x00FF00, 3, TPenStyle::Solid});
  const std::vector<TDevicePoint> rings = {{0, 0}, {9, 0}, {9, 9}, {2, 2}, {4, 2}, {4, 4}};
  const int32_t counts[] = {3, 3};
  canvas.PolyPolygon(rings, counts, TFillRule::Winding);

  ASSERT_EQ(canvas.Records().size(), 2u);
  const TCanvasRecord& first = canvas.Records()[0];
  EXPECT_EQ(first.Op, TCanvasOp::Polyline) << Describe(first);
  EXPECT_EQ(first.Points, line);
  EXPECT_EQ(first.Pen, (TPen{0x0000FF, 0, TPenStyle::Solid}));
  EXPECT_EQ(first.Brush.Style, TBrushStyle::Clear);
  ASSERT_TRUE(first.Clip.has_value());
  EXPECT_EQ(first.Clip->BoundingBox(), (TRect{10, 10, 50, 50}));
  const TCanvasRecord& second = canvas.Records()[1];
  EXPECT_EQ(second.Rule, TFillRule::Winding);
  EXPECT_EQ(second.Counts, (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(second.Pen.Width, 3);
  EXPECT_EQ(Describe(first),
            "Polyline pen=#ff0000/0 brush=clear [(1,2) (30,40) (-5,7)] clip=(10,10,50,50)");
}

// Tracing counts {2, 1, -4, 0, 9} over five points: the first run takes (0,0) and (1,1), the run
// of one consumes (2,2) and is dropped, -4 and 0 take nothing, and 9 is cut to the two points
// left. The one-point polyline, the rectangle with Left equal to Right, the zero-width ellipse and
// the empty text record nothing.
TEST(CanvasTest, DegenerateAndOverlongRunsAreCutBeforeTheBackend) {
  TRecordingCanvas canvas(100, 100);
  const std::vector<TDevicePoint> points = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
  const int32_t counts[] = {2, 1, -4, 0, 9};  // the lone point is dropped, 9 is cut to 2
  canvas.PolyPolyline(points, counts);
  canvas.Polyline(std::vector<TDevicePoint>{{5, 5}});
  canvas.FillRect({5, 5, 5, 50});    // empty
  canvas.Ellipse({10, 10, 10, 20});  // zero width
  canvas.TextOut({0, 0}, u"");
  ASSERT_EQ(canvas.Records().size(), 1u);
  const TCanvasRecord& r = canvas.Records()[0];
  EXPECT_EQ(r.Counts, (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(r.Points, (std::vector<TDevicePoint>{{0, 0}, {1, 1}, {3, 3}, {4, 4}}));
  // Advances that do not match the text are dropped rather than read past.
  const int32_t advances[] = {5};
  canvas.TextOut({1, 2}, u"abc", advances);
  EXPECT_TRUE(canvas.Records().back().Counts.empty());
}

// The outer guard saves pen 1 with no clip, the inner one pen 2 with the 10 by 10 clip. The two
// saves left open inside the inner guard are discarded when it ends, leaving depth 1 and making
// the token from the first of them stale, like a default-constructed token.
TEST(CanvasTest, NestedContentCannotUnbalanceSaveAndRestore) {
  TRecordingCanvas canvas(100, 100);
  canvas.SetPen({1, 0, TPenStyle::Solid});
  TCanvasSaveToken stale;
  {
    TCanvasStateGuard outer(canvas);
    canvas.SetPen({2, 0, TPenStyle::Solid});
    canvas.SetClipRect({0, 0, 10, 10});
    {
      TCanvasStateGuard inner(canvas);
      canvas.SetPen({3, 0, TPenStyle::Solid});
      // Content that saves and never restores.
      stale = canvas.Save();
      (void)canvas.Save();
      canvas.SetPen({4, 0, TPenStyle::Solid});
      canvas.ResetClip();
    }
    // The inner guard dropped the forgotten saves and restored its own state.
    EXPECT_EQ(canvas.SaveDepth(), 1u);
    EXPECT_EQ(canvas.Pen().Color, 2u);
    ASSERT_TRUE(canvas.ClipRegion().has_value());
    // A stale token restores nothing.
    EXPECT_FALSE(canvas.Restore(stale));
    EXPECT_EQ(canvas.Pen().Color, 2u);
    EXPECT_FALSE(canvas.Restore(TCanvasSaveToken{}));
  }
  EXPECT_EQ(canvas.SaveDepth(), 0u);
  EXPECT_EQ(canvas.Pen().Color, 1u);
  EXPECT_FALSE(canvas.ClipRegion().has_value());
}

// The guard's destructor runs while the exception unwinds, so the 1 by 1 clip is gone and a
// rectangle far outside it is visible again.
TEST(CanvasTest, GuardRestoresWhenAnExceptionPasses) {
  TRecordingCanvas canvas(100, 100);
  try {
    TCanvasStateGuard saved(canvas);
    canvas.SetClipRect({0, 0, 1, 1});
    throw std::runtime_error("drawing failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(canvas.SaveDepth(), 0u);
  EXPECT_TRUE(canvas.RectVisible({50, 50, 60, 60}));
}

// Right and bottom edges are exclusive: {100, 0, 200, 50} meets the first square only at x = 100
// and the second only at y = 50, so it sees nothing, while {99, 40, 101, 60} sees column 99 above
// the hole. The unnormalized rectangle is treated as {10, 10, 300, 300}.
TEST(CanvasTest, RectVisibleFollowsClipAndVisibleArea) {
  TRecordingCanvas canvas(200, 200);
  // XOR of two overlapping squares: the overlap is a hole.
  TRegion clip(TRect{0, 0, 100, 100});
  clip.Combine(TRegion(TRect{50, 50, 150, 150}), TRegionOp::Xor);
  canvas.SetClipRegion(clip);
  struct Case {
    TRect rect;
    bool visible;
  };
  const Case cases[] = {
      {{60, 60, 90, 90}, false},     // inside the hole
      {{10, 10, 20, 20}, true},      // first square only
      {{120, 120, 130, 130}, true},  // second square only
      {{100, 0, 200, 50}, false},    // outside both, starts at a right edge
      {{95, 95, 100, 100}, false},   // overlap only
      {{99, 40, 101, 60}, true},     // reaches the first square's ring
      {{300, 300, 10, 10}, true},    // unnormalized, covers everything
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect.Left);
    EXPECT_EQ(canvas.RectVisible(c.rect), c.visible);
  }
  EXPECT_EQ(canvas.ClipBox(), (TRect{0, 0, 150, 150}));
  // A visible area (the exposed part of a window) narrows it further.
  canvas.SetVisibleArea(TRegion(TRect{0, 0, 30, 30}));
  EXPECT_FALSE(canvas.RectVisible({120, 120, 130, 130}));
  EXPECT_EQ(canvas.ClipBox(), (TRect{0, 0, 30, 30}));
  // Without any clip only the surface counts.
  canvas.SetVisibleArea(std::nullopt);
  // With neither clip nor visible area only the 200 by 200 surface limits visibility, and {200, 0,
  // 300, 10} starts on its exclusive right edge.
  canvas.ResetClip();
  EXPECT_TRUE(canvas.RectVisible({-10, -10, 1, 1}));
  EXPECT_FALSE(canvas.RectVisible({200, 0, 300, 10}));
  EXPECT_FALSE(canvas.RectVisible({-2147483647, 5, -1, 6}));
}

// With no clip set, a combine starts from the whole surface: the 100 by 100 surface minus its left
// half leaves x 50 to 100, the intersection leaves {50, 0, 75, 10}, and Or then adds a corner
// outside that box.
TEST(CanvasTest, ClipCombinesWithTheSurfaceWhenThereIsNone) {
  TRecordingCanvas canvas(100, 100);
  canvas.CombineClipRegion(TRegion(TRect{0, 0, 50, 100}), TRegionOp::Diff);
  EXPECT_EQ(canvas.ClipBox(), (TRect{50, 0, 100, 100}));
  canvas.IntersectClipRect({0, 0, 75, 10});
  EXPECT_EQ(canvas.ClipBox(), (TRect{50, 0, 75, 10}));
  canvas.CombineClipRegion(TRegion(TRect{0, 90, 10, 100}), TRegionOp::Or);
  EXPECT_TRUE(canvas.RectVisible({0, 95, 1, 96}));
  EXPECT_FALSE(canvas.RectVisible({20, 50, 40, 60}));
  // A polygon region spanning the coordinate range is cut to the surface.
  const std::vector<TDevicePoint> huge = {
      {-2147483647, -2147483647}, {2147483647, 0}, {0, 2147483647}};
  const int32_t count[] = {3};
  EXPECT_EQ(canvas.PolygonRegion(huge, count, TFillRule::Alternate).BoundingBox(),
            (TRect{0, 0, 100, 100}));
}

// Implements only what every backend must; the optional operations use the defaults.
class MinimalCanvas : public TRecordingCanvas {
 public:
  MinimalCanvas() : TRecordingCanvas(100, 100) {}

 protected:
  // Each override calls the TCanvas default by qualified name, skipping any version
  // TRecordingCanvas provides, so only the defaults' calls to required operations reach the
  // records.
  void DoArc(const TRect& box, TDevicePoint start, TDevicePoint end) override {
    TCanvas::DoArc(box, start, end);
  }
  void DoEllipse(const TRect& box) override { TCanvas::DoEllipse(box); }
  void DoFillRegion(const TRegion& region) override { TCanvas::DoFillRegion(region); }
  void DoGradientFillRect(TDevicePoint p1, TColor c1, TDevicePoint p2, TColor c2,
                          TGradientDirection direction) override {
    TCanvas::DoGradientFillRect(p1, c1, p2, c2, direction);
  }
  void DoStrokePath(std::span<const TPathFigure> figures) override {
    TCanvas::DoStrokePath(figures);
  }
};

// The arc becomes a polyline from start to end, the ellipse a polygon, each rectangle of the
// region a FillRect, and the closed path a polyline back to its first point. The gradient from x
// 10 to x 0, 5 high, becomes ten one-pixel FillRect bands, and the brush set for them is put back
// afterwards.
TEST(CanvasTest, OptionalOperationsFallBackToRequiredOnes) {
  MinimalCanvas canvas;
  canvas.Arc({0, 0, 101, 101}, {100, 50}, {50, 0});
  canvas.Ellipse({0, 0, 11, 11});
  TRegion region(TRect{0, 0, 10, 10});
  region.Combine(TRegion(TRect{20, 20, 30, 30}), TRegionOp::Or);
  canvas.FillRegion(region);
  canvas.SetBrush({TBrushStyle::Solid, 0x123456, 255});
  canvas.GradientFillRect({10, 0}, 0x000000, {0, 5}, 0xFFFFFF, TGradientDirection::Horizontal);
  canvas.StrokePath(std::vector<TPathFigure>{{{{1, 1}, {5, 1}, {5, 5}}, true}});

  const auto polylines = canvas.RecordsOf(TCanvasOp::Polyline);
  ASSERT_EQ(polylines.size(), 2u);
  EXPECT_EQ(polylines[0].Points.front(), (TDevicePoint{100, 50}));
  EXPECT_EQ(polylines[0].Points.back(), (TDevicePoint{50, 0}));
  EXPECT_EQ(polylines[1].Points, (std::vector<TDevicePoint>{{1, 1}, {5, 1}, {5, 5}, {1, 1}}));
  ASSERT_EQ(canvas.RecordsOf(TCanvasOp::Polygon).size(), 1u);
  const auto fills = canvas.RecordsOf(TCanvasOp::FillRect);
  // Two region rectangles, then ten one-pixel gradient bands.
  ASSERT_EQ(fills.size(), 12u);
  EXPECT_EQ(fills[0].Rect, (TRect{0, 0, 10, 10}));
  EXPECT_EQ(fills[2].Rect, (TRect{0, 0, 1, 5}));
  // P1 is on the right, so the right band has P1's colour (black) and the left one white.
  EXPECT_GT(fills[2].Brush.Color & 0xFF, 0xE0u);
  EXPECT_LT(fills[11].Brush.Color & 0xFF, 0x20u);
  EXPECT_EQ(canvas.Brush().Color, 0x123456u);  // the caller's brush is back
}

// Leaves the canvas changed: a new pen, a clip and a Save it never restores.
class NestedGraphic : public TGraphic {
 public:
  void Draw(TCanvas& canvas, const TRect& rect) override {
    canvas.SetPen({0xABCDEF, 0, TPenStyle::Solid});
    canvas.SetClipRect(rect);
    (void)canvas.Save();
    canvas.FillRect(rect);
  }
  int32_t Width() const override { return 1; }
  int32_t Height() const override { return 1; }
  bool Empty() const override { return false; }
  void LoadFromStream(std::istream&) override {}
  void SaveToStream(std::ostream&) const override {}
};

// DrawGraphic records itself first, then the graphic's FillRect with the clip the graphic set;
// afterwards pen colour 0, no clip and depth 0 are back, so the graphic's changes do not reach the
// caller.
TEST(CanvasTest, NestedGraphicLeavesTheStateAsItFoundIt) {
  TRecordingCanvas canvas(100, 100);
  NestedGraphic graphic;
  canvas.DrawGraphic(graphic, {5, 5, 20, 20});
  ASSERT_EQ(canvas.Records().size(), 2u);
  EXPECT_EQ(canvas.Records()[0].Op, TCanvasOp::DrawGraphic);
  EXPECT_EQ(canvas.Records()[1].Clip->BoundingBox(), (TRect{5, 5, 20, 20}));
  EXPECT_EQ(canvas.Pen().Color, 0u);
  EXPECT_FALSE(canvas.ClipRegion().has_value());
  EXPECT_EQ(canvas.SaveDepth(), 0u);
}

// A row must hold width times bits per pixel rounded up to bytes: nine 1-bit pixels need 2, three
// 4-bit pixels 2, two 24-bit pixels 6, and width 0 is rejected whatever the stride. StretchImage
// with the invalid nine-pixel, one-byte view records nothing.
TEST(CanvasTest, PixelViewNeedsRowsThatHoldTheWidth) {
  const uint8_t data[8] = {};
  struct Case {
    TPixelFormat format;
    int32_t width;
    int64_t stride;
    bool valid;
  };
  const Case cases[] = {
      {TPixelFormat::Indexed1, 9, 2, true}, {TPixelFormat::Indexed1, 9, 1, false},
      {TPixelFormat::Indexed4, 3, 2, true}, {TPixelFormat::Bgr24, 2, 6, true},
      {TPixelFormat::Bgr24, 2, 5, false},   {TPixelFormat::Bgra32, 1, 4, true},
      {TPixelFormat::Rgb565, 0, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    EXPECT_EQ(IsValidPixelView({data, c.width, 1, c.stride, c.format, {}}), c.valid);
  }
  TRecordingCanvas canvas(10, 10);
  canvas.StretchImage({data, 9, 1, 1, TPixelFormat::Indexed1, {}}, {0, 0, 9, 1}, {0, 0, 9, 1});
  EXPECT_TRUE(canvas.Records().empty());
}

}  // namespace
}  // namespace draftwell
