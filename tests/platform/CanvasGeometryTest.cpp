#include "platform/CanvasGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace draftwell {
namespace {

const TRectF kBox{0, 0, 100, 100};

// Winding number of a closed polygon around a point (crossing count with directions).
int WindingNumber(const std::vector<TPointF>& ring, TPointF p) {
  int w = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const TPointF a = ring[i];
    const TPointF b = ring[(i + 1) % ring.size()];
    const double cross = (b.X - a.X) * (p.Y - a.Y) - (p.X - a.X) * (b.Y - a.Y);
    if (a.Y <= p.Y && b.Y > p.Y && cross > 0) ++w;
    if (a.Y > p.Y && b.Y <= p.Y && cross < 0) --w;
  }
  return w;
}

TEST(CanvasGeometryTest, ClipSegmentKeepsSidesAndExactInsideEnds) {
  struct Case {
    TPointF a, b;
    bool visible;
    TPointF ca, cb;
  };
  const Case cases[] = {
      {{10, 10}, {90, 50}, true, {10, 10}, {90, 50}},                       // inside: untouched
      {{-2147483647.0, 50}, {2147483647.0, 50}, true, {0, 50}, {100, 50}},  // both far out
      {{-3e9, 20}, {50, 20}, true, {0, 20}, {50, 20}},  // far left stays on the left
      {{50, 50}, {50, 1e12}, true, {50, 50}, {50, 100}},
      {{-10, -10}, {-5, 200}, false, {}, {}},
      {{120, 0}, {200, 100}, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.X);
    TPointF a = c.a;
    TPointF b = c.b;
    ASSERT_EQ(ClipSegment(a, b, kBox), c.visible);
    if (!c.visible) continue;
    EXPECT_NEAR(a.X, c.ca.X, 1e-6);
    EXPECT_NEAR(a.Y, c.ca.Y, 1e-6);
    EXPECT_NEAR(b.X, c.cb.X, 1e-6);
    EXPECT_NEAR(b.Y, c.cb.Y, 1e-6);
  }
}

TEST(CanvasGeometryTest, ClipPolylineSplitsWhereItLeaves) {
  const std::vector<TPointF> line = {{10, 10},   {50, 10}, {50, -500},
                                     {60, -500}, {60, 50}, {80, 50}};
  const auto parts = ClipPolyline(line, kBox);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], (std::vector<TPointF>{{10, 10}, {50, 10}, {50, 0}}));
  EXPECT_EQ(parts[1], (std::vector<TPointF>{{60, 0}, {60, 50}, {80, 50}}));
  EXPECT_TRUE(ClipPolyline(std::vector<TPointF>{{-5, -5}, {-9, 300}}, kBox).empty());
}

TEST(CanvasGeometryTest, ClipPolygonKeepsWindingInsideTheBox) {
  // A star with a far vertex, and a ring wound twice: winding numbers 0, 1 and 2 occur.
  const std::vector<TPointF> polygons[] = {
      {{50, -1e9}, {79, 90}, {2, 35}, {98, 35}, {21, 90}},
      {{10, 10}, {90, 10}, {90, 90}, {10, 90}, {10, 10}, {-1e7, 5e6}, {90, 10}, {90, 90}, {10, 90}},
  };
  for (const auto& polygon : polygons) {
    const std::vector<TPointF> clipped = ClipPolygon(polygon, kBox);
    for (double y = 0.5; y < 100; y += 3)
      for (double x = 0.5; x < 100; x += 3)
        ASSERT_EQ(WindingNumber(clipped, {x, y}), WindingNumber(polygon, {x, y}))
            << "at " << x << "," << y;
    for (const TPointF& p : clipped) {
      EXPECT_GE(p.X, kBox.Left);
      EXPECT_LE(p.Y, kBox.Bottom);
    }
  }
}

TEST(CanvasGeometryTest, ArcRunsCounterClockwiseFromRayToRay) {
  // Box (0, 0, 101, 101): centre (50, 50), radius 50.
  const TRect box{0, 0, 101, 101};
  const auto quarter = ArcPoints(box, {100, 50}, {50, 0});
  ASSERT_GE(quarter.size(), 3u);
  EXPECT_NEAR(quarter.front().X, 100, 1e-9);
  EXPECT_NEAR(quarter.front().Y, 50, 1e-9);
  EXPECT_NEAR(quarter.back().X, 50, 1e-9);
  EXPECT_NEAR(quarter.back().Y, 0, 1e-9);
  for (const TPointF& p : quarter) {
    EXPECT_GE(p.X, 50 - 1e-9);  // upper right quarter on the screen
    EXPECT_LE(p.Y, 50 + 1e-9);
    EXPECT_NEAR(std::hypot(p.X - 50, p.Y - 50), 50, 1e-9);
  }
  // Chords stay within a quarter pixel of the circle.
  for (size_t i = 0; i + 1 < quarter.size(); ++i) {
    const double mx = (quarter[i].X + quarter[i + 1].X) / 2;
    const double my = (quarter[i].Y + quarter[i + 1].Y) / 2;
    EXPECT_LE(50 - std::hypot(mx - 50, my - 50), 0.25);
  }
  // Swapped rays give the other three quarters; equal rays the whole circle.
  const auto rest = ArcPoints(box, {50, 0}, {100, 50});
  EXPECT_GT(rest.size(), 2 * quarter.size());
  EXPECT_NEAR(rest[rest.size() / 2].X, 50 - 50 * std::cos(std::acos(-1) / 4), 1.0);
  const auto full = ArcPoints(box, {80, 20}, {90, 10});
  EXPECT_NEAR(full.front().X, full.back().X, 1e-9);
  EXPECT_NEAR(full.front().Y, full.back().Y, 1e-9);
}

TEST(CanvasGeometryTest, EllipseArcStartsWhereTheRayMeetsIt) {
  // Radii 100 and 50 around (100, 50); the ray towards (200, 0) meets the ellipse at
  // t = 70.71 along (1, -0.5) / |(1, -0.5)|, not at the parametric 45 degrees.
  const auto arc = ArcPoints({0, 0, 201, 101}, {200, 0}, {0, 50});
  EXPECT_NEAR(arc.front().X, 100 + 100 / std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(arc.front().Y, 50 - 50 / std::sqrt(2.0), 1e-9);
  // Huge boxes stay bounded work.
  const auto huge = EllipsePoints({-2000000000, -2000000000, 2000000000, 2000000000});
  EXPECT_LE(huge.size(), static_cast<size_t>(kMaxArcSegments) + 1);
}

}  // namespace
}  // namespace draftwell
