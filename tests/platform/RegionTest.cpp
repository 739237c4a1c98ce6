#include "platform/Region.h"

#include <gtest/gtest.h>

#include <vector>

namespace draftwell {
namespace {

std::vector<TRect> RectsOf(const TRegion& r) {
  return r.Rects();
}

// A five-pointed star drawn in one stroke: its centre pentagon has winding number 2.
const std::vector<TDevicePoint> kStar = {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};
const TRect kLimit{-1000, -1000, 1000, 1000};

TEST(RegionTest, CombineOpsOnOverlappingRects) {
  const TRegion a(TRect{0, 0, 10, 10});
  const TRegion b(TRect{5, 5, 15, 15});
  struct Case {
    TRegionOp op;
    std::vector<TRect> expected;
  };
  const Case cases[] = {
      {TRegionOp::And, {{5, 5, 10, 10}}},
      {TRegionOp::Or, {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
      {TRegionOp::Xor, {{0, 0, 10, 5}, {0, 5, 5, 10}, {10, 5, 15, 10}, {5, 10, 15, 15}}},
      {TRegionOp::Diff, {{0, 0, 10, 5}, {0, 5, 5, 10}}},
      {TRegionOp::Copy, {{5, 5, 15, 15}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    EXPECT_EQ(RectsOf(a.Combined(b, c.op)), c.expected);
  }
  // Combining back gives the canonical form again, so regions compare by value.
  EXPECT_EQ(a.Combined(b, TRegionOp::Or).Combined(b, TRegionOp::Diff),
            a.Combined(b, TRegionOp::Diff));
  EXPECT_TRUE(a.Combined(a, TRegionOp::Xor).IsEmpty());
}

TEST(RegionTest, RectanglesAreHalfOpen) {
  const TRegion r(TRect{10, 20, 0, 0});  // corners given the wrong way round
  EXPECT_EQ(r.BoundingBox(), (TRect{0, 0, 10, 20}));
  EXPECT_TRUE(r.Contains({9, 19}));
  EXPECT_FALSE(r.Contains({10, 5}));
  EXPECT_FALSE(r.Contains({5, 20}));
  EXPECT_TRUE(r.Intersects({9, 19, 30, 30}));
  EXPECT_FALSE(r.Intersects({10, 0, 30, 30}));  // touches the right edge only
  EXPECT_TRUE(TRegion(TRect{3, 3, 3, 9}).IsEmpty());
  // Side by side rectangles merge into one span; stacked equal rows into one band.
  const TRegion merged =
      TRegion(TRect{0, 0, 5, 5}).Combined(TRegion(TRect{5, 0, 9, 5}), TRegionOp::Or);
  EXPECT_EQ(RectsOf(merged), (std::vector<TRect>{{0, 0, 9, 5}}));
  EXPECT_EQ(RectsOf(TRegion(TRect{0, 0, 4, 2}).Combined(TRegion(TRect{0, 2, 4, 6}), TRegionOp::Or)),
            (std::vector<TRect>{{0, 0, 4, 6}}));
}

TEST(RegionTest, PolygonTakesPixelsWhoseCentresAreInside) {
  // An axis-aligned polygon covers exactly the pixels of the half-open rectangle.
  const std::vector<TDevicePoint> square = {{2, 3}, {8, 3}, {8, 7}, {2, 7}};
  EXPECT_EQ(TRegion::FromPolygon(square, TFillRule::Alternate, kLimit), TRegion(TRect{2, 3, 8, 7}));
  // A right triangle: the centre of the last pixel of each row lies on the slope, which is
  // the row's right edge, so it is in.
  const std::vector<TDevicePoint> triangle = {{0, 0}, {4, 4}, {0, 4}};
  const TRegion t = TRegion::FromPolygon(triangle, TFillRule::Alternate, kLimit);
  EXPECT_EQ(RectsOf(t),
            (std::vector<TRect>{{0, 0, 1, 1}, {0, 1, 2, 2}, {0, 2, 3, 3}, {0, 3, 4, 4}}));
  // Mirrored, the slope is the left edge and the centres on it are out.
  const std::vector<TDevicePoint> mirrored = {{4, 0}, {4, 4}, {0, 4}};
  EXPECT_EQ(RectsOf(TRegion::FromPolygon(mirrored, TFillRule::Alternate, kLimit)),
            (std::vector<TRect>{{3, 1, 4, 2}, {2, 2, 4, 3}, {1, 3, 4, 4}}));
  EXPECT_TRUE(
      TRegion::FromPolygon(std::vector<TDevicePoint>{{0, 0}, {9, 9}}, TFillRule::Winding, kLimit)
          .IsEmpty());
}

TEST(RegionTest, FillRulesDifferInsideTheStar) {
  const TRegion alternate = TRegion::FromPolygon(kStar, TFillRule::Alternate, kLimit);
  const TRegion winding = TRegion::FromPolygon(kStar, TFillRule::Winding, kLimit);
  EXPECT_FALSE(alternate.Contains({50, 50}));
  EXPECT_TRUE(winding.Contains({50, 50}));
  EXPECT_TRUE(alternate.Contains({50, 10}));  // a point of the star
  EXPECT_EQ(alternate.BoundingBox(), winding.BoundingBox());
  // Two rings in one call share the rule: same direction under winding fills the overlap.
  const std::vector<TDevicePoint> rings = {{0, 0},   {20, 0},  {20, 20}, {0, 20},
                                           {10, 10}, {30, 10}, {30, 30}, {10, 30}};
  const int32_t counts[] = {4, 4};
  EXPECT_TRUE(
      TRegion::FromPolyPolygon(rings, counts, TFillRule::Winding, kLimit).Contains({15, 15}));
  EXPECT_FALSE(
      TRegion::FromPolyPolygon(rings, counts, TFillRule::Alternate, kLimit).Contains({15, 15}));
  // Counts beyond the points are cut to what is there.
  const int32_t tooMany[] = {4, 400};
  EXPECT_TRUE(
      TRegion::FromPolyPolygon(rings, tooMany, TFillRule::Winding, kLimit).Contains({25, 25}));
}

TEST(RegionTest, HugePolygonIsCutToTheLimitQuickly) {
  const std::vector<TDevicePoint> huge = {{-2147483647, -2147483647},
                                          {2147483647, -2147483647},
                                          {2147483647, 2147483647},
                                          {-2147483647, 2147483647}};
  const TRect limit{0, 0, 640, 480};
  EXPECT_EQ(TRegion::FromPolygon(huge, TFillRule::Winding, limit), TRegion(limit));
}

TEST(RegionTest, XorOfPolygonsLeavesTheOverlapOut) {
  // The way filled boundaries are built: each boundary's winding region, combined by XOR.
  const std::vector<TDevicePoint> outer = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  const std::vector<TDevicePoint> hole = {{30, 30}, {30, 70}, {70, 70}, {70, 30}};
  TRegion region = TRegion::FromPolygon(outer, TFillRule::Winding, kLimit);
  region.Combine(TRegion::FromPolygon(hole, TFillRule::Winding, kLimit), TRegionOp::Xor);
  EXPECT_FALSE(region.Intersects({40, 40, 60, 60}));
  EXPECT_TRUE(region.Intersects({25, 40, 35, 60}));
  EXPECT_TRUE(region.Contains({29, 50}));
  EXPECT_FALSE(region.Contains({30, 50}));
}

TEST(RegionTest, OffsetSaturatesWithoutWrapping) {
  TRegion r(TRect{-10, 0, 10, 10});
  r.Offset(-2147483000, 5);
  const TRect box = r.BoundingBox();
  EXPECT_LT(box.Right, 0);  // still far left, never wrapped to the right
  EXPECT_EQ(box.Top, 5);
  TRegion gone(TRect{0, 0, 10, 10});
  gone.Offset(2147483647, 0);  // squeezed against the limit: nothing is left
  EXPECT_TRUE(gone.IsEmpty());
}

}  // namespace
}  // namespace draftwell
