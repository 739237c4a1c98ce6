/*
 * Checks the geometry helpers against worked numbers: box accumulation, union, transformation and
 * classification against a clip window, matrix product order, the arbitrary-axis rule for object
 * coordinate systems, point classification against a segment, and rotations with degenerate
 * inputs. Each test builds its values with the library's constructors and compares coordinates one
 * by one. Table-driven cases use SCOPED_TRACE or streamed values so that a failing case can be
 * identified.
 */
#include "geometry/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace draftwell {
namespace {

// Each coordinate is compared on its own with an absolute tolerance; the default of 1e-12 is tight
// enough that only rounding is allowed.
void ExpectNear(const TPoint3& actual, const TPoint3& expected, double tol = 1e-12) {
  EXPECT_NEAR(actual.X, expected.X, tol);
  EXPECT_NEAR(actual.Y, expected.Y, tol);
  EXPECT_NEAR(actual.Z, expected.Z, tol);
}

TEST(BoxTest, EmptyAccumulationStaysBadAndBadUnionChangesNothing) {
  TBox3 box = EmptyBox3();
  EXPECT_TRUE(IsBadBox3(box));
  UnionBox3(box, EmptyBox3());
  EXPECT_EQ(box, EmptyBox3());

  ExpandBox3(box, {2, 3, 4});
  EXPECT_EQ(box, MakeBox3(2, 3, 4, 2, 3, 4));
  EXPECT_FALSE(IsBadBox3(box));

  // The arguments are the top-left then the bottom-right X, Y and Z. The union keeps the least X
  // and Z and the greatest Y at the top-left, and the opposite at the bottom-right: min(0, -1) =
  // -1 and max(1, 5) = 5, giving (-1, 5, -2, 1, 0, 3).
  TBox3 target = MakeBox3(0, 1, 0, 1, 0, 0);
  UnionBox3(target, EmptyBox3());
  EXPECT_EQ(target, UnitBox3());
  UnionBox3(target, MakeBox3(-1, 5, -2, 0.5, 0.5, 3));
  EXPECT_EQ(target, MakeBox3(-1, 5, -2, 1, 0, 3));
}

TEST(BoxTest, TransformTakesAllEightCorners) {
  // Turned by 45 degrees, the corners (0,0), (2,0), (0,1) and (2,1) go to (0,0), (2s,2s), (-s,s)
  // and (s,3s), so the extremes come from different corners.
  TBox3 box = MakeBox3(0, 1, 0, 2, 0, 0);
  TransformBox3(box, ExtrusionMatrix({0, 0, 1}, 45));
  const double s = std::sqrt(0.5);
  EXPECT_NEAR(box.TopLeft.X, -s, 1e-12);
  EXPECT_NEAR(box.TopLeft.Y, 3 * s, 1e-12);
  EXPECT_NEAR(box.BottomRight.X, 2 * s, 1e-12);
  EXPECT_NEAR(box.BottomRight.Y, 0, 1e-12);
}

TEST(BoxTest, ClassifyAgainstClipWindow) {
  const TBox3 clip = MakeBox3(0, 10, 0, 10, 0, 0);
  struct Case {
    TBox3 box;
    int expected;
  };
  // 1 means inside the window, 0 means it touches or overlaps an edge, and -1 means outside or
  // empty.
  const Case cases[] = {
      {MakeBox3(1, 9, 0, 9, 1, 0), 1},      // inside
      {MakeBox3(10, 5, 0, 12, 2, 0), 0},    // touches along the right edge
      {MakeBox3(-5, 20, 0, 15, -5, 0), 0},  // covers the window
      {MakeBox3(11, 5, 0, 12, 2, 0), -1},   // right of it
      {MakeBox3(1, 15, 0, 2, 11, 0), -1},   // above it
      {EmptyBox3(), -1},                    // nothing measured
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box.TopLeft.X);
    EXPECT_EQ(ClassifyBox3(c.box, clip, IdentityMatrix3()), c.expected);
  }
  // The matrix carries the box first: (20..22) moved left by 15 lands inside.
  TMatrix3 shift;
  // Moved left by 15, X 20..22 becomes 5..7, which lies within 0..10.
  shift.Offset = {-15, 0, 0};
  EXPECT_EQ(ClassifyBox3(MakeBox3(20, 5, 0, 22, 2, 0), clip, shift), 1);
  // A mirror flips the stored corners; they are normalised before comparing.
  EXPECT_EQ(
      ClassifyBox3(MakeBox3(1, 5, 0, 2, 2, 0), clip, ScaleOffsetMatrix3({-1, 1, 1}, {5, 0, 0})), 1);
}

TEST(MatrixTest, ProductAppliesFirstThenSecond) {
  const TMatrix3 a = ScaleOffsetMatrix3({2, 3, 4}, {1, 0, 0});
  const TMatrix3 b = ExtrusionMatrix({0, 0, 1}, 90);
  const TPoint3 p{1, 2, 3};
  // Transforming by the product must equal applying a and then b in turn.
  ExpectNear(TransformPoint3(p, MultiplyMatrix3(a, b)), TransformPoint3(TransformPoint3(p, a), b));
  EXPECT_TRUE(HasRotation(b));
  EXPECT_FALSE(HasRotation(a));
}

TEST(OcsTest, ArbitraryAxisRule) {
  struct Case {
    TPoint3 normal;
    TPoint3 ax, ay;
  };
  const Case cases[] = {
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},  // a zero extrusion means none
  };
  for (const Case& c : cases) {
    const TOcsAxes a = OcsAxes(c.normal);
    ExpectNear(a.Ax, c.ax);
    ExpectNear(a.Ay, c.ay);
  }
  // Both |X| and |Y| below 1/64: the helper vector is world Y, so Ax is Y x N.
  const TPoint3 n{0.01, 0, 1};
  const TOcsAxes a = OcsAxes(n);
  ExpectNear(a.Ax, Normalize3(CrossProduct3({0, 1, 0}, n)));
}

TEST(OcsTest, RoundTripAndExtrusionMatrix) {
  const TPoint3 n{0.3, -0.5, 0.8};
  TPoint3 p{3, 4, 5};
  // Converting to the OCS and back must return the point unchanged.
  WcsToOcs(p, n);
  OcsToWcs(p, n);
  ExpectNear(p, {3, 4, 5});

  ExpectNear(TransformPoint3({1, 0, 0}, ExtrusionMatrix({0, 0, 1}, 90)), {0, 1, 0});
  // A mirrored OCS (-Z) turns X the other way.
  ExpectNear(TransformPoint3({1, 0, 0}, ExtrusionMatrix({0, 0, -1}, 0)), {-1, 0, 0});
  // The view matrix turns counter-clockwise by the twist.
  ExpectNear(TransformPoint3({1, 0, 0}, ViewMatrix({0, 0, 1}, 90)), {0, 1, 0});
}

TEST(PointTest, ClassifyPointCodes) {
  const TPoint3 a{0, 0, 0}, b{10, 0, 0};
  struct Case {
    TPoint3 p;
    int code;
  };
  // Codes: 0 is left of a→b, 1 is right, 2 is beyond b, 3 is behind a, 4 is between them, 5 is at
  // a, and 6 is at b.
  const Case cases[] = {{{5, 1, 0}, 0}, {{5, -1, 0}, 1}, {{12, 0, 0}, 2}, {{-1, 0, 0}, 3},
                        {{5, 0, 0}, 4}, {{0, 0, 0}, 5},  {{10, 0, 0}, 6}};
  for (const Case& c : cases) EXPECT_EQ(ClassifyPoint(c.p, a, b), c.code) << c.p.X << "," << c.p.Y;
}

TEST(PointTest, RotationsAndDegenerateInputs) {
  ExpectNear(RotateAroundAxis({1, 0, 0}, {0, 0, 2}, kPi / 2), {0, 1, 0});
  // A zero axis leaves the point as it is, as does a negligible angle.
  ExpectNear(RotateAroundAxis({1, 2, 3}, {0, 0, 0}, 1), {1, 2, 3});
  ExpectNear(RotateAroundAxis({1, 2, 3}, {0, 0, 1}, 1e-7), {1, 2, 3});
  ExpectNear(RotatePoint2D({1, 0, 7}, 90), {0, 1, 7});
  EXPECT_EQ(Normalize3({0, 0, 0}), (TPoint3{0, 0, 0}));
  // The point tolerance lies between 5e-7 and 5e-6.
  EXPECT_FALSE(PointsDiffer({1, 1, 1}, {1 + 5e-7, 1, 1}));
  EXPECT_TRUE(PointsDiffer({1, 1, 1}, {1 + 5e-6, 1, 1}));
  EXPECT_NEAR(ArcCos(-1), kPi, 1e-15);
  EXPECT_NEAR(ArcCos(0), kPi / 2, 1e-15);
}

}  // namespace
}  // namespace draftwell
