/*
 * Tests batching polylines and hatch polygons into one flat float array of x, y pairs plus a
 * Counts list describing how the points split up. Each batch adopts the pen (colour and line
 * weight) of its first item, and CanTake must be asked before each Add, since it refuses a
 * different pen or anything that would overrun the point or Counts limit.
 */
#include "model/Flat.h"

#include <gtest/gtest.h>

#include <vector>

namespace draftwell {
namespace {

// Builds n points at x = 0, 1, ..., n - 1 on the line y, so each coordinate's expected value is
// easy to check.
std::vector<TPoint3> Points(size_t n, double y = 0) {
  std::vector<TPoint3> points;
  for (size_t i = 0; i < n; ++i) points.push_back({static_cast<double>(i), y, 0});
  return points;
}

TEST(FlatPolyTest, TakesPolylinesBelowItsPointLimitWithItsPen) {
  TkqFlatPoly flat;
  EXPECT_TRUE(flat.CanTake(10, false, 0xFF, 0.25f));  // an empty one takes any pen
  // The first Add fixes the batch's pen; later items must match it.
  flat.Add(Points(16000), false, 0xFF, 0.25f, nullptr);
  EXPECT_EQ(flat.Color, 0xFFu);
  EXPECT_FLOAT_EQ(flat.LineWeight, 0.25f);
  // 16000 + 383 = 16383 fits; one more point would reach 16384.
  EXPECT_TRUE(flat.CanTake(383, false, 0xFF, 0.25f));
  EXPECT_FALSE(flat.CanTake(384, false, 0xFF, 0.25f));
  EXPECT_FALSE(flat.CanTake(383, true, 0xFF, 0.25f));  // closed: the first point again
  // A different colour or line weight is refused even when the points would fit.
  EXPECT_FALSE(flat.CanTake(2, false, 0xFE, 0.25f));
  EXPECT_FALSE(flat.CanTake(2, false, 0xFF, 0.35f));
}

TEST(FlatPolyTest, ClosedPolylineStoresItsFirstPointTwice) {
  TkqFlatPoly flat;
  flat.Add(Points(2), false, 1, 0, nullptr);
  flat.Add(Points(3, 5), true, 1, 0, nullptr);
  // The closed three-point polyline counts 4 because its first point is stored again at its end.
  ASSERT_EQ(flat.Counts, (std::vector<int32_t>{2, 4}));
  ASSERT_EQ(flat.PointCount(), 6u);
  // Two floats per point: the second polyline starts at point 2, so at Coords[4], and its repeated
  // first point is point 5, at Coords[10] and Coords[11].
  EXPECT_FLOAT_EQ(flat.Coords[4], 0);  // first point of the second polyline
  EXPECT_FLOAT_EQ(flat.Coords[10], 0);
  EXPECT_FLOAT_EQ(flat.Coords[11], 5);
  // The box spans every stored point, x from 0 to 2 and y from 0 to 5.
  EXPECT_DOUBLE_EQ(flat.Box.BottomRight.X, 2);
  EXPECT_DOUBLE_EQ(flat.Box.TopLeft.Y, 5);
}

TEST(FlatHatchTest, CountsLoopsPointsAndTotalsPerPolygon) {
  TkqFlatHatch flat;
  const std::vector<std::vector<TPoint3>> polygon = {Points(4), {}, Points(3, 1)};
  ASSERT_TRUE(flat.CanTake(polygon, 7));
  flat.Add(polygon, 7, nullptr);
  // The empty loop is left out.
  EXPECT_EQ(flat.Counts, (std::vector<int32_t>{2, 4, 3, 7}));
  EXPECT_EQ(flat.PointCount(), 7u);
  // The same polygon with 8 in place of 7 is refused once the batch holds 7.
  EXPECT_FALSE(flat.CanTake(polygon, 8));
  // Counts stay below 4097 entries.
  TkqFlatHatch full;
  const std::vector<std::vector<TPoint3>> square = {Points(4)};
  while (full.CanTake(square, 7)) full.Add(square, 7, nullptr);
  EXPECT_LT(full.Counts.size(), TkqFlatHatch::kMaxCounts);
  // Each square adds three Counts entries (1, 4, 4), so the filling loop stops within three
  // entries of the limit.
  EXPECT_GE(full.Counts.size() + 3, TkqFlatHatch::kMaxCounts);
}

}  // namespace
}  // namespace draftwell
