/*
 * Checks curve entities. The tests cover how arc and ellipse angles are normalised, how circles
 * and ellipses are sampled by the circle part count, and how an extrusion of (0,0,-1) is applied.
 * They also evaluate splines from control points, including rational weights, interpolate fit
 * points and fall back to the control polygon when there are no knots. Damaged input must still
 * give bounded, finite outlines. LoadSpline stores the converter in the caller's reference, so the
 * returned spline stays owned while it is used.
 */
#include "model/Curves.h"

#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport.h"
#include "model/DXFConv.h"

namespace draftwell {
namespace {

using test::Dxf;
using test::EntitiesDxf;
using test::LoadDxfText;

// Returns the first entity of type T in entity order, or nullptr if there is none.
template <typename T>
T* First(TkqDXFConverter& c) {
  for (int i = 0; i < c.EntityCount(); ++i)
    if (auto* e = dynamic_cast<T*>(c.Entity(i))) return e;
  return nullptr;
}

TEST(CurveParamsTest, ArcAnglesAreNormalised) {
  struct Case {
    double start, end;
    double expectStart, expectEnd;
  };
  // 350..10 becomes -10..10 (start lowered by a turn), 90..45 becomes 90..405 (end raised), and
  // 720..30 drops the start to 0. In each case the end ends up after the start, within one turn.
  const Case cases[] = {{350, 10, -10, 10}, {90, 45, 90, 405},   {0, 90, 0, 90},
                        {720, 30, 0, 30},   {180, 90, 180, 450}, {-90, 90, -90, 90}};
  for (const Case& c : cases) {
    TkqDXFArc arc;
    arc.StartAngle = c.start;
    arc.EndAngle = c.end;
    const TkqCurveParams p = arc.GetCurveParams();
    EXPECT_DOUBLE_EQ(p.StartDeg, c.expectStart) << c.start << ".." << c.end;
    EXPECT_DOUBLE_EQ(p.EndDeg, c.expectEnd) << c.start << ".." << c.end;
  }
  // A whole ellipse given as parameters 0..2*pi keeps them, limited to one turn.
  TkqDXFEllipse e;
  e.StartAngle = 30;
  e.EndAngle = 500;
  const TkqCurveParams p = e.GetCurveParams();
  EXPECT_DOUBLE_EQ(p.StartDeg, 30);
  EXPECT_DOUBLE_EQ(p.EndDeg, 390);
}

// The default 47 parts give 48 points, with the last point repeating the first.
TEST(CircleTest, FullCircleIsClosedWithPartsPlusOnePoints) {
  TkqConverterRef c =
      LoadDxfText(EntitiesDxf(Dxf({{0, "CIRCLE"}, {10, "1"}, {20, "2"}, {40, "3"}})));
  auto* circle = First<TkqDXFCircle>(*c);
  ASSERT_NE(circle, nullptr);
  ASSERT_EQ(circle->OutlinePoints().size(), 48u);
  EXPECT_TRUE(circle->IsClosed());
  EXPECT_FALSE(PointsDiffer(circle->OutlinePoints().front(), circle->OutlinePoints().back()));
  for (const TPoint3& p : circle->OutlinePoints())
    EXPECT_NEAR(std::hypot(p.X - 1, p.Y - 2), 3, 1e-12);
  // The box of the 47-gon, a hair inside the true circle's.
  const TBox3 box = circle->GetBox();
  EXPECT_NEAR(box.TopLeft.X, -2, 0.01);
  EXPECT_NEAR(box.TopLeft.Y, 5, 0.01);
  EXPECT_NEAR(box.BottomRight.X, 4, 0.01);
  EXPECT_NEAR(box.BottomRight.Y, -1, 0.01);
  // Regeneration with another part count.
  c->SetNumberOfPartsInCircle(1);
  EXPECT_EQ(c->Settings.NumberOfPartsInCircle, 47);
  c->SetNumberOfPartsInCircle(12);
  // The same circle object is regenerated with 12 parts, giving 13 points.
  EXPECT_EQ(circle->OutlinePoints().size(), 13u);
}

// The same arc is given twice, the second time seen from below (230=-1).
TEST(CircleTest, ArcsRunCounterClockwiseInTheirOcs) {
  TkqConverterRef c = LoadDxfText(EntitiesDxf(Dxf({{0, "ARC"},
                                                   {10, "0"},
                                                   {20, "0"},
                                                   {40, "1"},
                                                   {50, "0"},
                                                   {51, "90"},
                                                   {0, "ARC"},
                                                   {10, "0"},
                                                   {20, "0"},
                                                   {40, "1"},
                                                   {50, "0"},
                                                   {51, "90"},
                                                   {230, "-1"}})));
  auto* plan = dynamic_cast<TkqDXFArc*>(c->Entity(0));
  auto* mirrored = dynamic_cast<TkqDXFArc*>(c->Entity(1));
  ASSERT_TRUE(plan && mirrored);
  EXPECT_FALSE(plan->IsClosed());
  EXPECT_NEAR(plan->OutlinePoints().back().Y, 1, 1e-12);
  // Seen from below, the same arc runs from (-1, 0) to (0, 1) in the world.
  EXPECT_NEAR(mirrored->OutlinePoints().front().X, -1, 1e-12);
  EXPECT_NEAR(mirrored->EndPoint().Y, 1, 1e-12);
}

// Major axis (2,0) with ratio 0.5 gives a minor half-axis of 1. With 48 parts, every 12th point is
// a quarter turn further along.
TEST(EllipseTest, PassesThroughItsAxisEnds) {
  TkqConverterRef c = LoadDxfText(
      EntitiesDxf(Dxf({{0, "ELLIPSE"}, {10, "0"}, {20, "0"}, {11, "2"}, {21, "0"}, {40, "0.5"}})));
  c->SetNumberOfPartsInCircle(48);
  auto* e = First<TkqDXFEllipse>(*c);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->OutlinePoints().size(), 49u);
  const TPoint3 expected[] = {{2, 0, 0}, {0, 1, 0}, {-2, 0, 0}, {0, -1, 0}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(e->OutlinePoints()[static_cast<size_t>(k * 12)].X, expected[k].X, 1e-12);
    EXPECT_NEAR(e->OutlinePoints()[static_cast<size_t>(k * 12)].Y, expected[k].Y, 1e-12);
  }
}

// The centre and major axis are read as world values, so the first point is (7,0) whatever the
// extrusion.
TEST(EllipseTest, ExtrudedEllipseIsCarriedIntoItsOcsOnce) {
  TkqConverterRef c = LoadDxfText(EntitiesDxf(
      Dxf({{0, "ELLIPSE"}, {10, "5"}, {20, "0"}, {11, "2"}, {21, "0"}, {40, "0.5"}, {230, "-1"}})));
  auto* e = First<TkqDXFEllipse>(*c);
  ASSERT_NE(e, nullptr);
  const TPoint3 first = e->OutlinePoints().front();
  EXPECT_NEAR(first.X, 7, 1e-12);   // world centre (5, 0) plus the world major axis (2, 0)
  c->SetNumberOfPartsInCircle(20);  // reload: no second conversion
  EXPECT_NEAR(e->OutlinePoints().front().X, 7, 1e-12);
  EXPECT_NEAR(e->OutlinePoints().front().Y, first.Y, 1e-12);
}

// Assigns the loaded converter to c, so the returned spline lives as long as the caller's
// converter.
TkqDXFSpline& LoadSpline(TkqConverterRef& c, const std::string& body) {
  c = LoadDxfText(EntitiesDxf("0\nSPLINE\n" + body));
  auto* s = First<TkqDXFSpline>(*c);
  EXPECT_NE(s, nullptr);
  return *s;
}

// Cubic Bernstein blend of four control points, in X and Y only.
TPoint3 Bezier(const TPoint3 (&p)[4], double t) {
  const double u = 1 - t;
  const double b[4] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
  TPoint3 r;
  for (int i = 0; i < 4; ++i) {
    r.X += b[i] * p[i].X;
    r.Y += b[i] * p[i].Y;
  }
  return r;
}

// Degree 3 with clamped knots 0,0,0,0,1,1,1,1 makes one Bézier span.
TEST(SplineTest, CubicBezierFromControlPoints) {
  const TPoint3 cp[4] = {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}};
  std::string body = Dxf({{70, "8"}, {71, "3"}});
  for (const char* k : {"0", "0", "0", "0", "1", "1", "1", "1"}) body += Dxf({{40, k}});
  for (const TPoint3& p : cp) body += Dxf({{10, std::to_string(p.X)}, {20, std::to_string(p.Y)}});
  TkqConverterRef c;
  TkqDXFSpline& s = LoadSpline(c, body);
  // The first control point, 25 points of the span (repeated addition of 1/24 stays below
  // 1 once more), the last control point.
  ASSERT_EQ(s.Points.size(), 27u);
  EXPECT_EQ(s.Points.front(), cp[0]);
  EXPECT_EQ(s.Points.back(), cp[3]);
  double t = 0;
  // Interior point i is compared with t built by the same repeated addition of 1/24.
  for (size_t i = 1; i + 1 < s.Points.size(); ++i, t += 1.0 / 24) {
    const TPoint3 b = Bezier(cp, t);
    EXPECT_NEAR(s.Points[i].X, b.X, 1e-9);
    EXPECT_NEAR(s.Points[i].Y, b.Y, 1e-9);
  }
}

// Degree 2 with weights 1, √2/2, 1 on (10,0), (10,10) and (0,10) draws a quarter of the circle of
// radius 10.
TEST(SplineTest, RationalQuadraticQuarterCircleLiesOnTheCircle) {
  const std::string w = "0.70710678118654757";
  std::string body = Dxf({{70, "12"}, {71, "2"}});
  for (const char* k : {"0", "0", "0", "1", "1", "1"}) body += Dxf({{40, k}});
  body += Dxf({{41, "1"}, {41, w}, {41, "1"}});
  body += Dxf({{10, "10"}, {20, "0"}, {10, "10"}, {20, "10"}, {10, "0"}, {20, "10"}});
  TkqConverterRef c;
  TkqDXFSpline& s = LoadSpline(c, body);
  ASSERT_GT(s.Points.size(), 20u);
  EXPECT_NEAR(s.Points.front().X, 10, 1e-9);
  EXPECT_NEAR(s.Points.back().Y, 10, 1e-9);
  // The tolerance is relative to the radius, 1e-9 times 10.
  for (const TPoint3& p : s.Points) EXPECT_NEAR(std::hypot(p.X, p.Y), 10, 1e-9 * 10);
}

// Five fit points give four segments of 24 samples each, so point d*24 is fit point d. The last
// fit point closes the list of 96.
TEST(SplineTest, FitPointsAreInterpolated) {
  const TPoint3 fit[5] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}};
  std::string body;
  for (const TPoint3& p : fit) body += Dxf({{11, std::to_string(p.X)}, {21, std::to_string(p.Y)}});
  TkqConverterRef c;
  TkqDXFSpline& s = LoadSpline(c, body);
  ASSERT_EQ(s.Points.size(), 96u);
  EXPECT_EQ(s.Points.back(), fit[4]);
  for (int d = 0; d < 4; ++d) {
    EXPECT_NEAR(s.Points[static_cast<size_t>(d * 24)].X, fit[d].X, 1e-12);
    EXPECT_NEAR(s.Points[static_cast<size_t>(d * 24)].Y, fit[d].Y, 1e-12);
  }
  // A repeated fit point is merged before interpolating.
  TkqConverterRef c2;
  // Repeating the last fit point must not change the result.
  TkqDXFSpline& merged = LoadSpline(c2, body + Dxf({{11, "4"}, {21, "0"}}));
  EXPECT_EQ(merged.FitPoints.size(), 5u);
  EXPECT_EQ(merged.Points.size(), 96u);
}

TEST(SplineTest, WithoutKnotsTheControlPolygonIsDrawn) {
  TkqConverterRef c;
  TkqDXFSpline& s =
      LoadSpline(c, Dxf({{10, "0"}, {20, "0"}, {10, "1"}, {20, "1"}, {10, "2"}, {20, "0"}}));
  EXPECT_EQ(s.Points.size(), 3u);
  EXPECT_EQ(s.Points[1], (TPoint3{1, 1, 0}));
}

TEST(CurveBadInputTest, DamagedCurvesStayBoundedAndFinite) {
  // Each case is one damaged curve: NaN or overflowing radius, huge angles, a zero ellipse axis,
  // bad knots or weights, a huge degree, knots where a step no longer moves the sum, and fit
  // points that are all equal.
  const std::string cases[] = {
      Dxf({{0, "CIRCLE"}, {40, "nan"}}),
      Dxf({{0, "CIRCLE"}, {10, "1e308"}, {40, "1e308"}}),
      Dxf({{0, "ARC"}, {40, "1"}, {50, "1e300"}, {51, "-1e300"}}),
      Dxf({{0, "ELLIPSE"}, {11, "0"}, {21, "0"}, {40, "0"}}),
      // Too few knots, non-increasing knots, zero and negative weights.
      Dxf({{0, "SPLINE"}, {40, "0"}, {10, "0"}, {10, "1"}, {10, "2"}, {10, "3"}, {10, "4"}}),
      Dxf({{0, "SPLINE"},
           {40, "3"},
           {40, "2"},
           {40, "1"},
           {40, "0"},
           {40, "5"},
           {40, "4"},
           {40, "3"},
           {40, "9"},
           {10, "0"},
           {10, "1"},
           {10, "2"},
           {10, "3"}}),
      Dxf({{0, "SPLINE"},
           {71, "2"},
           {40, "0"},
           {40, "0"},
           {40, "0"},
           {40, "1"},
           {40, "1"},
           {40, "1"},
           {41, "0"},
           {41, "-1"},
           {41, "0"},
           {10, "0"},
           {10, "1"},
           {10, "2"}}),
      Dxf({{0, "SPLINE"}, {71, "999"}, {40, "0"}, {40, "1e30"}, {10, "0"}, {10, "1"}}),
      // Knots so large that adding a step no longer moves the sum.
      Dxf({{0, "SPLINE"},
           {40, "1e30"},
           {40, "1e30"},
           {40, "1e30"},
           {40, "1e30"},
           {40, "1.0000001e30"},
           {40, "2e30"},
           {40, "2e30"},
           {40, "2e30"},
           {10, "0"},
           {10, "1"},
           {10, "2"},
           {10, "3"}}),
      // All fit points equal.
      Dxf({{0, "SPLINE"}, {11, "5"}, {21, "5"}, {11, "5"}, {21, "5"}, {11, "5"}, {21, "5"}}),
  };
  for (const std::string& body : cases) {
    SCOPED_TRACE(body);
    TkqConverterRef c = LoadDxfText(EntitiesDxf(body));
    ASSERT_EQ(c->EntityCount(), 1);
    // Every curve kind here is checked through TkqDXFPolyline.
    auto* poly = dynamic_cast<TkqDXFPolyline*>(c->Entity(0));
    ASSERT_NE(poly, nullptr);
    EXPECT_LE(poly->OutlinePoints().size(), 2000u);
    for (const TPoint3& p : poly->OutlinePoints()) EXPECT_TRUE(IsFinite3(p));
    // Checks nothing further: computing extents over the damaged curve only has to complete.
    c->UpdateExtents();
  }
}

}  // namespace
}  // namespace draftwell
