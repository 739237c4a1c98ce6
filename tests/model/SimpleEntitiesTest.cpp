/*
 * Tests the simple DXF entities: polyline outlines, bulges, widths and meshes, plus solids, lines,
 * points and damaged input. Each test writes group-code text with the helpers Text, Polyline and
 * V, loads it through LoadDxfText and reaches the loaded entity with EntityAs. Near and NearBox
 * compare points and boxes within a tolerance and explain any mismatch. Enumerated collects
 * whatever EnumPoints reports. The bad-input tests all go through ExpectBoundedAndFinite, which
 * loads, updates extents and then checks every box, enumerated point, outline point and width
 * corner for finiteness and for a size bounded by the vertex count.
 */
#include "model/SimpleEntities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "model/DXFConv.h"
#include "model/Layout.h"

namespace draftwell {
namespace {

using test::EntitiesDxf;
using test::LoadDxfText;

using Pairs = std::vector<std::pair<int, std::string>>;

// Writes each pair as its code line followed by its value line, in the order given. For example
// {{0, "POINT"}, {10, "1"}} becomes "0\nPOINT\n10\n1\n". No record header is added, so callers
// that want a whole entity put group 0 first.
std::string Text(const Pairs& pairs) {
  std::string out;
  for (const auto& [code, value] : pairs) out += std::to_string(code) + "\n" + value + "\n";
  return out;
}

// A POLYLINE record with its VERTEX children (group 66 announces them).
std::string Polyline(const Pairs& head, const std::vector<Pairs>& vertices) {
  // The head groups come after the 66 announcement, so they belong to the POLYLINE record itself.
  // Each vertex then gets its own VERTEX record, and SEQEND closes the sequence.
  std::string out = "0\nPOLYLINE\n66\n1\n" + Text(head);
  for (const Pairs& v : vertices) out += "0\nVERTEX\n" + Text(v);
  return out + "0\nSEQEND\n";
}

// A vertex at (x, y) with further groups (bulge 42, widths 40 and 41, flags 70).
Pairs V(const std::string& x, const std::string& y, Pairs extra = {}) {
  // The extra groups go after 10 and 20, which is where a vertex's bulge, widths and flags are
  // read from in the cases below.
  Pairs out{{10, x}, {20, y}};
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

::testing::AssertionResult Near(const TPoint3& actual, const TPoint3& expected,
                                double tolerance = 1e-9) {
  // Each coordinate is compared on its own against an absolute tolerance, not by distance. A NaN
  // coordinate always fails, because fabs of NaN is never <= tolerance.
  if (std::fabs(actual.X - expected.X) <= tolerance &&
      std::fabs(actual.Y - expected.Y) <= tolerance &&
      std::fabs(actual.Z - expected.Z) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "(" << actual.X << ", " << actual.Y << ", " << actual.Z << ") is not (" << expected.X
         << ", " << expected.Y << ", " << expected.Z << ")";
}

::testing::AssertionResult NearBox(const TBox3& actual, const TBox3& expected,
                                   double tolerance = 1e-9) {
  // The second corner is compared only when the first one matched, so the failure message
  // describes the first corner that differs.
  auto r = Near(actual.TopLeft, expected.TopLeft, tolerance);
  if (r) r = Near(actual.BottomRight, expected.BottomRight, tolerance);
  // Appending to a failed result keeps the coordinates already written and adds which comparison
  // they came from.
  if (!r) r << " (box corner)";
  return r;
}

template <typename T>
T* EntityAs(const TkqConverterRef& c, int i) {
  // dynamic_cast yields nullptr when entity i is of another class, which is why every caller
  // asserts the result before using it.
  return dynamic_cast<T*>(c->Entity(i));
}

std::vector<TPoint3> Enumerated(TkqDXFEntity& e, bool all, bool& exact) {
  std::vector<TPoint3> points;
  // The lambda captures nothing, so it converts to the plain callback EnumPoints takes. The vector
  // travels through the user pointer and is cast back inside the lambda. The returned flag becomes
  // exact; in LineTest it is false exactly where box corners are reported instead of real points.
  exact = e.EnumPoints(
      all, [](void* u, const TPoint3& p) { static_cast<std::vector<TPoint3>*>(u)->push_back(p); },
      &points);
  return points;
}

// Outlines ------------------------------------------------------------------------------

TEST(PolylineTest, OutlinesOfBulgesAndClosedFlags) {
  struct Case {
    const char* name;
    std::string entities;
    size_t points;
    // The boxes here are written corner by corner as least X, greatest Y and least Z, then
    // greatest X, least Y and greatest Z. For example, the thick case spans Z 0 to 2 as
    // MakeBox3(0, 10, 0, 10, 0, 2).
    TBox3 box;
  };
  // Bulged boxes come from the sampled arc: its lowest sample misses the pole by
  // 5 * (1 - cos(pi / 94)) < 0.003.
  const Case cases[] = {
      {"bulge 1 runs counter-clockwise below the chord",
       Polyline({}, {V("0", "0", {{42, "1"}}), V("10", "0")}), 50, MakeBox3(0, 0, 0, 10, -5, 0)},
      {"bulge -1 runs clockwise above the chord",
       Polyline({}, {V("0", "0", {{42, "-1"}}), V("10", "0")}), 50, MakeBox3(0, 5, 0, 10, 0, 0)},
      {"light-weight polyline with the same bulge",
       Text({{0, "LWPOLYLINE"}, {90, "2"}, {10, "0"}, {20, "0"}, {42, "1"}, {10, "10"}, {20, "0"}}),
       50, MakeBox3(0, 0, 0, 10, -5, 0)},
      {"closed: the closing segment is implied, not repeated",
       Polyline({{70, "1"}}, {V("0", "0"), V("10", "0"), V("10", "10")}), 3,
       MakeBox3(0, 10, 0, 10, 0, 0)},
      {"closed in the N direction",
       Polyline({{70, "32"}}, {V("0", "0"), V("10", "0"), V("10", "10")}), 3,
       MakeBox3(0, 10, 0, 10, 0, 0)},
      {"bulge on the closing segment of a closed polyline",
       Polyline({{70, "1"}}, {V("0", "0"), V("10", "0", {{42, "1"}})}), 50,
       MakeBox3(0, 5, 0, 10, 0, 0)},
      {"coincident vertices collapse to one point, bulge or not",
       Polyline({}, {V("0", "0", {{42, "1"}}), V("0", "0"), V("10", "0")}), 3,
       MakeBox3(0, 0, 0, 10, 0, 0)},
      {"thick closed polyline gets its lifted copy",
       Polyline({{70, "1"}, {39, "2"}}, {V("0", "0"), V("10", "0"), V("10", "10")}), 6,
       MakeBox3(0, 10, 0, 10, 0, 2)},
  };
  // Counts to read the cases by: a bulge of 1 gives 50 points (see the next test). A closed
  // triangle gives its 3 vertices with no repeated start. A thickness doubles that to 6.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TkqConverterRef c = LoadDxfText(EntitiesDxf(k.entities));
    ASSERT_EQ(c->EntityCount(), 1);
    auto* poly = EntityAs<TkqDXFPolyline>(c, 0);
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->OutlinePoints().size(), k.points);
    // The 0.003 tolerance covers the gap between the sampled arc and its true pole described
    // above.
    EXPECT_TRUE(NearBox(poly->GetBox(), k.box, 0.003));
  }
}

// A plain outline is generated at load only to measure it: the drawing keeps no points
// until something draws it, and then gets the very points the box was measured on.
TEST(PolylineTest, PlainOutlinesKeepNoPointsUntilTheyAreNeeded) {
  struct Case {
    const char* name;
    std::string entity;
    bool deferred;
  };
  // The thick case is the one whose outline is kept from the start, because its lifted copy is
  // stored along with it.
  const Case cases[] = {
      {"bulged polyline", Polyline({}, {V("0", "0", {{42, "1"}}), V("10", "0")}), true},
      {"closed, bulged both ways and past a half circle",
       Polyline({{70, "1"}}, {V("0", "0", {{42, "-0.7"}}), V("10", "3", {{42, "2.5"}}),
                              V("4", "9", {{42, "0.3"}})}),
       true},
      {"circle", Text({{0, "CIRCLE"}, {10, "1"}, {20, "2"}, {40, "3"}}), true},
      {"thick polyline keeps its lifted copy",
       Polyline({{39, "2"}}, {V("0", "0", {{42, "1"}}), V("10", "0")}), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TkqConverterRef c = LoadDxfText(EntitiesDxf(k.entity));
    auto* poly = EntityAs<TkqDXFPolyline>(c, 0);
    ASSERT_NE(poly, nullptr);
    // PointsDeferred reports that the outline was measured and then dropped. A capacity of 0 shows
    // that no storage was even reserved.
    EXPECT_EQ(poly->PointsDeferred(), k.deferred);
    if (k.deferred) {
      EXPECT_EQ(poly->Points.capacity(), 0u);
    }
    // The box is read before OutlinePoints is called, so it comes from the load-time measurement
    // and not from the points generated afterwards.
    const TBox3 measured = poly->GetBox();
    TBox3 box = EmptyBox3();
    for (const TPoint3& p : poly->OutlinePoints()) ExpandBox3(box, p);
    // Asking for the outline fills the points, so after it every case reports nothing deferred.
    EXPECT_FALSE(poly->PointsDeferred());
    // The measured box is the outline's, to the rounding of the arc points.
    if (k.deferred) {
      // At 1e-12 the two boxes must agree to rounding, which holds only if the regenerated points
      // are the ones the box was measured on.
      EXPECT_TRUE(NearBox(box, measured, 1e-12));
    }
  }
}

TEST(PolylineTest, BulgeOneIsTheLowerHalfCircleAboutTheChordMiddle) {
  TkqConverterRef c =
      LoadDxfText(EntitiesDxf(Polyline({}, {V("0", "0", {{42, "1"}}), V("10", "0")})));
  auto* poly = EntityAs<TkqDXFPolyline>(c, 0);
  ASSERT_NE(poly, nullptr);
  const TPointList& p = poly->OutlinePoints();
  // At the default parts per circle, the half circle has 47 arc points, followed by the end point
  // and then the last vertex again.
  ASSERT_EQ(p.size(), 50u);
  // The start, 47 arc points ending on the end point, the end point itself, and the
  // last vertex's own point.
  EXPECT_TRUE(Near(p[0], {0, 0, 0}));
  EXPECT_TRUE(Near(p[47], {10, 0, 0}, 1e-9));
  EXPECT_EQ(p[48], (TPoint3{10, 0, 0}));
  EXPECT_EQ(p[49], (TPoint3{10, 0, 0}));
  // The bound starts just below -pi, so the first angle, forced to -pi, passes the non-decreasing
  // check.
  double previous = -kPi - 1e-9;
  for (size_t i = 0; i < 49; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(std::hypot(p[i].X - 5, p[i].Y), 5, 1e-9);
    EXPECT_LE(p[i].Y, 1e-9);
    // Counter-clockwise from (0, 0) through (5, -5): the angle about (5, 0) grows.
    const double angle = i == 0 ? -kPi : std::atan2(p[i].Y, p[i].X - 5);
    EXPECT_GE(angle, previous - 1e-12);
    previous = angle;
  }
  // The arc steps pi/47 about (5, 0) from angle -pi. Index 24 is at -pi + 24pi/47 = -pi/2 + pi/94,
  // half a step past the pole, so Y is -5cos(pi/94).
  EXPECT_TRUE(Near(p[24], {5 + 5 * std::cos(-kPi / 2 + kPi / 94), -5 * std::cos(kPi / 94), 0}));

  // The number of parts per circle comes from the converter and reloads the polyline.
  c->SetNumberOfPartsInCircle(12);
  EXPECT_EQ(poly->OutlinePoints().size(), 15u);
}

TEST(PolylineTest, LightWeightVerticesTakeTheGroupsThatFollowTheirGroup10) {
  TkqConverterRef c = LoadDxfText(EntitiesDxf(Text({{0, "LWPOLYLINE"},
                                                    {90, "4"},
                                                    {38, "7"},
                                                    {10, "0"},
                                                    {20, "0"},
                                                    {10, "10"},
                                                    {20, "0"},
                                                    {40, "1"},
                                                    {41, "3"},
                                                    {42, "0.5"},
                                                    {10, "10"},
                                                    {20, "10"},
                                                    {10, "0"},
                                                    {20, "10"}})));
  auto* poly = EntityAs<TkqDXFLWPolyline>(c, 0);
  ASSERT_NE(poly, nullptr);
  ASSERT_EQ(poly->Vertices.size(), 4u);
  // The 40, 41 and 42 groups follow the second group 10, so only vertex 1 gets the bulge of 0.5
  // and the widths 1 and 3. Every other vertex keeps zeros.
  const double bulges[] = {0, 0.5, 0, 0};
  const float starts[] = {0, 1, 0, 0}, ends[] = {0, 3, 0, 0};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(poly->Vertices[i].Bulge, bulges[i]);
    EXPECT_EQ(poly->Vertices[i].StartWidth, starts[i]);
    EXPECT_EQ(poly->Vertices[i].EndWidth, ends[i]);
    // Group 38, the elevation, is given once for the whole polyline and ends up as the Z of every
    // vertex.
    EXPECT_EQ(poly->Vertices[i].Point.Z, 7);
  }
  // One bulged segment among three straight ones.
  EXPECT_EQ(poly->OutlinePoints().size(), 1 + 49 + 1 + 1u);
}

// Widths ------------------------------------------------------------------------------

TEST(PolylineTest, GlobalWidthAndTheWidenedBox) {
  struct Case {
    const char* name;
    std::string entities;
    float globalWidth;
    double widening;  // of the box on each side
  };
  const std::vector<Pairs> square = {V("0", "0"), V("10", "0"), V("10", "10")};
  // Equal start and end widths make each segment a band of constant width, which is what the
  // global-width rule compares.
  auto wide = [](const char* x, const char* y, const char* w) {
    return V(x, y, {{40, w}, {41, w}});
  };
  const Case cases[] = {
      {"equal vertex widths become the global width",
       Polyline({}, {wide("0", "0", "2"), wide("10", "0", "2"), wide("10", "10", "2")}), 2, 1},
      {"the last vertex's width does not matter",
       Polyline({}, {wide("0", "0", "2"), wide("10", "0", "2"), wide("10", "10", "9")}), 2, 1},
      {"different widths leave no global width",
       Polyline({}, {wide("0", "0", "2"), wide("10", "0", "3"), wide("10", "10", "2")}), 0, 0},
      {"default start width when the first vertex has none", Polyline({{40, "4"}}, square), 4, 2},
      {"constant width of a light-weight polyline",
       Text({{0, "LWPOLYLINE"},
             {43, "3"},
             {10, "0"},
             {20, "0"},
             {10, "10"},
             {20, "0"},
             {10, "10"},
             {20, "10"}}),
       3, 1.5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TkqConverterRef c = LoadDxfText(EntitiesDxf(k.entities));
    auto* poly = EntityAs<TkqDXFPolyline>(c, 0);
    ASSERT_NE(poly, nullptr);
    // Exact float comparison: the widths are whole numbers, and a polyline without one common
    // width must report exactly 0.
    EXPECT_EQ(poly->GlobalWidth, k.globalWidth);
    const double w = k.widening;
    // The box grows by half the width on each side. For example, width 2 gives w = 1, so the 0..10
    // square becomes -1..11.
    EXPECT_TRUE(NearBox(poly->GetBox(), MakeBox3(-w, 10 + w, 0, 10 + w, -w, 0)));
  }
}

TEST(PolylineTest, WidthQuadrilateralsAndMitredCorners) {
  struct Case {
    const char* name;
    std::string entities;
    std::vector<TPoint3> quads;  // the first quadrilaterals built, four corners each
  };
  auto twoSegments = [](const char* x, const char* y, Pairs head = {}) {
    // Both segments meet at the origin: the first comes in from (10, 0), and the second leaves
    // toward (x, y). That origin corner is the one the cases mitre or leave plain.
    return Polyline(head, {V("10", "0"), V("0", "0"), V(x, y)});
  };
  // A constant width of 2 puts each edge of a segment's band 1 from its centre line, which is
  // where the ±1 coordinates come from.
  const Pairs width2 = {{43, "2"}};
  const Case cases[] = {
      // Direction angles 90 and 0 degrees at (0, 0): both corners there are mitred.
      {"right angle is mitred",
       twoSegments("0", "10", width2),
       {{10, 1, 0},
        {10, -1, 0},
        {-1, -1, 0},
        {1, 1, 0},  //
        {1, 1, 0},
        {-1, -1, 0},
        {-1, 10, 0},
        {1, 10, 0}}},
      // 90 and about 80 degrees: plain corners.
      {"a 10 degree spike keeps plain corners",
       twoSegments("10", "1.76", width2),
       {{10, 1, 0}, {10, -1, 0}, {0, -1, 0}, {0, 1, 0}}},
      // 90 and 60 degrees: a difference of 30 is mitred.
      {"30 degrees is mitred",
       twoSegments("8.660254037844386", "5", width2),
       {{10, 1, 0}, {10, -1, 0}, {-3.7320508075688776, -1, 0}, {3.7320508075688776, 1, 0}}},
      // 90 and 62 degrees: below 29 the corners stay plain.
      {"28 degrees keeps plain corners",
       twoSegments("8.829475928589269", "4.694715627858908", width2),
       {{10, 1, 0}, {10, -1, 0}, {0, -1, 0}, {0, 1, 0}}},
      // An extruded outline is carried to the world (X and Z turn over) and not mitred.
      {"extruded corners are carried to the world, not mitred",
       twoSegments("0", "10", {{43, "2"}, {210, "0"}, {220, "0"}, {230, "-1"}}),
       {{-10, 1, 0}, {-10, -1, 0}, {0, -1, 0}, {0, 1, 0}}},
      {"start and end widths taper the segment",
       Polyline({}, {V("0", "0", {{40, "0"}, {41, "2"}}), V("10", "0")}),
       {{0, 0, 0}, {0, 0, 0}, {10, 1, 0}, {10, -1, 0}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TkqConverterRef c = LoadDxfText(EntitiesDxf(k.entities));
    auto* poly = EntityAs<TkqDXFPolyline>(c, 0);
    ASSERT_NE(poly, nullptr);
    TPointList out;
    // out starts empty, so out[0] is the first corner built and the expected corners can be
    // indexed from it.
    poly->BuildWidthPolygons(out);
    ASSERT_GE(out.size(), k.quads.size());
    // Every segment contributes whole quadrilaterals, so the corner count is a multiple of four
    // even where only the first ones are checked.
    EXPECT_EQ(out.size() % 4, 0u);
    // Worked mitre: in the 30 degree case the offset lines at distance 1 meet 1/tan(15°) ≈ 3.732
    // along the first segment, giving the ±3.732 corners.
    for (size_t i = 0; i < k.quads.size(); ++i)
      EXPECT_TRUE(Near(out[i], k.quads[i], 1e-9)) << "corner " << i;
  }
}

TEST(PolylineTest, WideArcIsCoveredByQuadrilateralsAlongItsRadius) {
  TkqConverterRef c =
      LoadDxfText(EntitiesDxf(Polyline({{43, "2"}}, {V("0", "0", {{42, "1"}}), V("10", "0")})));
  auto* poly = EntityAs<TkqDXFPolyline>(c, 0);
  ASSERT_NE(poly, nullptr);
  TPointList out;
  poly->BuildWidthPolygons(out);
  // One quadrilateral per pair of consecutive points of the 49-point run.
  ASSERT_EQ(out.size(), 48u * 4);
  for (size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(i);
    // Outer then inner at the first point, inner then outer at the second.
    const bool outer = i % 4 == 0 || i % 4 == 3;
    // Half the width of 2 on either side of radius 5 gives an outer radius of 6 and an inner
    // radius of 4.
    EXPECT_NEAR(std::hypot(out[i].X - 5, out[i].Y), outer ? 6 : 4, 1e-9);
  }
}

// Meshes -------------------------------------------------------------------------------

TEST(PolylineTest, PolygonMeshKeepsItsVerticesWithoutBulgesOrWidths) {
  std::vector<Pairs> vertices;
  std::vector<TPoint3> expected;
  for (int m = 0; m < 3; ++m)
    for (int n = 0; n < 4; ++n) {
      // Bulges and widths mean nothing in a mesh.
      vertices.push_back({{10, std::to_string(n)},
                          {20, std::to_string(m)},
                          {30, std::to_string(m * n)},
                          {42, m + n == 0 ? "1" : "0"},
                          {40, "1"},
                          {41, "1"},
                          {70, "64"}});
      expected.push_back(
          {static_cast<double>(n), static_cast<double>(m), static_cast<double>(m * n)});
    }
  // Flag 16 makes it a polygon mesh with group 71 = 3 rows and group 72 = 4 columns, matching the
  // 12 vertices. The 43 width of 5 is given only to show it is ignored.
  TkqConverterRef c =
      LoadDxfText(EntitiesDxf(Polyline({{70, "16"}, {71, "3"}, {72, "4"}, {43, "5"}}, vertices)));
  auto* poly = EntityAs<TkqDXFPolyline>(c, 0);
  ASSERT_NE(poly, nullptr);
  EXPECT_TRUE(poly->IsPolygonMesh());
  // The outline is the vertices in file order, row by row, with no arc points from the bulge on
  // the first vertex.
  EXPECT_EQ(poly->OutlinePoints(), expected);
  TPointList out;
  poly->BuildWidthPolygons(out);
  EXPECT_TRUE(out.empty()) << out.size() << " width corners built for a mesh";
}

TEST(PolylineTest, PolyfaceMeshListsItsFacesApartFromItsPoints) {
  const Pairs faceVertex = {{70, "192"}};
  // Face records carry a point of (0, 0, 0) that must not be drawn or measured.
  auto face = [](const char* a, const char* b, const char* c, const char* d) {
    Pairs f{{10, "0"}, {20, "0"}, {30, "0"}, {70, "128"}, {71, a}, {72, b}, {73, c}};
    if (*d) f.push_back({74, d});
    return f;
  };
  // Flag 64 on the polyline makes a polyface mesh, where group 71 counts the 4 vertices and group
  // 72 the 2 faces. Vertices carry 192 and face records 128.
  TkqConverterRef c = LoadDxfText(EntitiesDxf(
      Polyline({{70, "64"}, {71, "4"}, {72, "2"}}, {V("1", "1", faceVertex),
                                                    V("2", "1", faceVertex),
                                                    V("2", "2", faceVertex),
                                                    {{10, "1"}, {20, "2"}, {30, "1"}, {70, "192"}},
                                                    face("1", "2", "3", ""),
                                                    face("1", "-3", "4", "2")})));
  auto* poly = EntityAs<TkqDXFPolyline>(c, 0);
  ASSERT_NE(poly, nullptr);
  EXPECT_TRUE(poly->IsPolyfaceMesh());
  EXPECT_FALSE(poly->IsPolygonMesh());
  // Only the four 192 vertices count as points. The face records' origins are left out.
  EXPECT_EQ(poly->OutlinePoints().size(), 4u);
  // Missing indices are zero; a negative one (hidden edge) stays as read.
  EXPECT_EQ(poly->FaceList, (std::vector<int32_t>{1, 2, 3, 0, 1, -3, 4, 2}));
  // The box spans the vertices alone: X and Y run from 1 to 2 and Z from 0 to 1. An origin from a
  // face record would pull X and Y down to 0.
  EXPECT_TRUE(NearBox(poly->GetBox(), MakeBox3(1, 2, 0, 2, 1, 1)));
}

// Lines, points, solids ----------------------------------------------------------------

TEST(SolidTest, ExtrusionCarriesTheFourPointsToTheWorld) {
  struct Case {
    const char* name;
    const char* record;
    Pairs extrusion;
    TPoint3 world[4];
  };
  const Case cases[] = {
      {"no extrusion", "SOLID", {}, {{1, 2, 3}, {4, 2, 3}, {1, 5, 3}, {4, 5, 3}}},
      {"seen from below: X and Z turn over",
       "SOLID",
       {{210, "0"}, {220, "0"}, {230, "-1"}},
       {{-1, 2, -3}, {-4, 2, -3}, {-1, 5, -3}, {-4, 5, -3}}},
      // Normal +X: the object's X axis is world Y, its Y axis world Z.
      {"on the YZ plane",
       "SOLID",
       {{210, "1"}, {220, "0"}, {230, "0"}},
       {{3, 1, 2}, {3, 4, 2}, {3, 1, 5}, {3, 4, 5}}},
      {"3-D face points are world points",
       "3DFACE",
       {},
       {{1, 2, 3}, {4, 2, 3}, {1, 5, 3}, {4, 5, 3}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Points 10 to 13 are given in file order. The case's expected world points follow that same
    // order, because EnumPoints reports them so.
    Pairs record{{0, k.record}, {10, "1"}, {20, "2"}, {30, "3"}, {11, "4"}, {21, "2"}, {31, "3"},
                 {12, "1"},     {22, "5"}, {32, "3"}, {13, "4"}, {23, "5"}, {33, "3"}};
    record.insert(record.end(), k.extrusion.begin(), k.extrusion.end());
    TkqConverterRef c = LoadDxfText(EntitiesDxf(Text(record)));
    // A 3DFACE record is reached through the same class as SOLID. Only its handling of the
    // extrusion differs.
    auto* solid = EntityAs<TkqDXFSolid>(c, 0);
    ASSERT_NE(solid, nullptr);
    bool exact = false;
    const std::vector<TPoint3> points = Enumerated(*solid, false, exact);
    EXPECT_TRUE(exact);
    ASSERT_EQ(points.size(), 4u);
    TBox3 box = EmptyBox3();
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(Near(points[static_cast<size_t>(i)], k.world[i], 1e-12)) << "point " << i;
      ExpandBox3(box, k.world[i]);
    }
    // The entity box must equal the box of the expected world points, so the extrusion applies to
    // measuring as well as to enumeration.
    EXPECT_TRUE(NearBox(solid->GetBox(), box, 1e-12));
  }
}

TEST(LineTest, BoxesAndEnumeratedPoints) {
  struct Case {
    const char* name;
    std::string entity;
    bool all;
    TBox3 box;
    std::vector<TPoint3> points;  // from EnumPoints
    bool exact;
  };
  const std::string square =
      Polyline({{70, "1"}}, {V("0", "0"), V("10", "0"), V("10", "10"), V("0", "10")});
  const Case cases[] = {
      {"point",
       Text({{0, "POINT"}, {10, "1"}, {20, "2"}, {30, "3"}}),
       true,
       MakeBox3(1, 2, 3, 1, 2, 3),
       {{1, 2, 3}},
       true},
      {"thick point: a taller box, still one point",
       Text({{0, "POINT"}, {10, "1"}, {20, "2"}, {30, "3"}, {39, "5"}}),
       false,
       MakeBox3(1, 2, 3, 1, 2, 8),
       {{1, 2, 3}},
       true},
      {"line whose points coincide",
       Text({{0, "LINE"}, {10, "4"}, {20, "5"}, {11, "4"}, {21, "5"}}),
       false,
       MakeBox3(4, 5, 0, 4, 5, 0),
       {{4, 5, 0}, {4, 5, 0}},
       true},
      {"thick line gives its box corners",
       Text({{0, "LINE"}, {11, "2"}, {21, "1"}, {39, "3"}}),
       false,
       MakeBox3(0, 1, 0, 2, 0, 3),
       {{0, 1, 0}, {2, 0, 3}},
       false},
      {"line weight widens by half of it",
       Text({{0, "LINE"}, {11, "2"}, {21, "1"}, {370, "50"}}),
       false,
       MakeBox3(-0.25, 1.25, 0, 2.25, -0.25, 0),
       {{0, 0, 0}, {2, 1, 0}},
       true},
      // The line's widened box, points 3 and 4, then half the weight once more.
      {"solid widens by its weight twice",
       Text({{0, "SOLID"}, {11, "2"}, {12, "0"}, {22, "1"}, {13, "2"}, {23, "1"}, {370, "100"}}),
       false,
       MakeBox3(-1, 1.5, 0, 3, -1, 0),
       {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 0}},
       true},
      {"short polyline gives its draw points",
       square,
       true,
       MakeBox3(0, 10, 0, 10, 0, 0),
       {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}},
       true},
      {"polyline without all gives its box corners",
       square,
       false,
       MakeBox3(0, 10, 0, 10, 0, 0),
       {{0, 10, 0}, {10, 0, 0}},
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TkqConverterRef c = LoadDxfText(EntitiesDxf(k.entity));
    ASSERT_EQ(c->EntityCount(), 1);
    TkqDXFEntity& e = *c->Entity(0);
    // Worked solid case: the line part (0,0)-(2,0) is widened by 0.5, points 3 and 4 raise Y to 1,
    // and a second 0.5 gives -1..3 by -1..1.5.
    EXPECT_TRUE(NearBox(e.GetBox(), k.box));
    bool exact = !k.exact;
    EXPECT_EQ(Enumerated(e, k.all, exact), k.points);
    EXPECT_EQ(exact, k.exact);
    // Only plain lines are checked for keeping exactly their two end points in Points. The solid
    // cases are excluded from that check.
    if (auto* line = dynamic_cast<TkqDXFLine*>(&e); line && !dynamic_cast<TkqDXFSolid*>(&e)) {
      EXPECT_EQ(line->Points.size(), 2u);
    }
  }
}

// Bad input ----------------------------------------------------------------------------

struct BadInputCase {
  const char* name;
  std::string entities;
};

void ExpectFinite(const TBox3& box, const char* what) {
  // Boxes IsBadBox3 reports as bad are skipped. Only real boxes must have finite corners.
  if (IsBadBox3(box)) return;
  EXPECT_TRUE(IsFinite3(box.TopLeft) && IsFinite3(box.BottomRight)) << what;
}

// Loads, measures and walks a damaged drawing: extents, boxes and generated points stay
// finite, and every polyline point is one its vertices account for.
void ExpectBoundedAndFinite(const BadInputCase& k) {
  SCOPED_TRACE(k.name);
  TkqConverterRef c;
  ASSERT_NO_THROW(c = LoadDxfText(EntitiesDxf(k.entities)));
  // Extents are recomputed before the layout boxes are read, so those boxes reflect the damaged
  // entities just loaded.
  c->UpdateExtents();
  for (int i = 0; i < c->LayoutCount(); ++i) ExpectFinite(c->Layout(i)->Box, "layout extents");
  for (int i = 0; i < c->EntityCount(); ++i) {
    TkqDXFEntity& e = *c->Entity(i);
    ExpectFinite(e.GetBox(), "entity box");
    bool exact = false;
    for (const TPoint3& p : Enumerated(e, true, exact)) EXPECT_TRUE(IsFinite3(p)) << "enumerated";
    auto* poly = dynamic_cast<TkqDXFPolyline*>(&e);
    if (!poly) continue;
    // At most an arc per vertex, doubled by a thickness.
    const size_t n = static_cast<size_t>(c->Settings.NumberOfPartsInCircle) + 2;
    EXPECT_LE(poly->OutlinePoints().size(), 2 * n * poly->Vertices.size());
    for (const TPoint3& p : poly->OutlinePoints()) EXPECT_TRUE(IsFinite3(p)) << "outline point";
    TPointList quads;
    poly->BuildWidthPolygons(quads);
    EXPECT_LE(quads.size(), 4 * n * poly->Vertices.size());
    for (const TPoint3& p : quads) EXPECT_TRUE(IsFinite3(p)) << "width corner";
  }
}

TEST(SimpleEntitiesBadInputTest, LoadsStayBoundedAndFinite) {
  // Twelve identical vertices are enough to fill a 3 by 4 mesh, had the negative sizes been taken
  // as such.
  const std::vector<Pairs> twelve(12, V("1", "1"));
  const BadInputCase cases[] = {
      {"face indices beyond the vertex count",
       Polyline(
           {{70, "64"}, {71, "2"}, {72, "1"}},
           {V("0", "0", {{70, "192"}}),
            V("1", "0", {{70, "192"}}),
            {{70, "128"}, {71, "99"}, {72, "-100"}, {73, "2147483647"}, {74, "-2147483648"}}})},
      {"mesh larger than its vertices",
       Polyline({{70, "16"}, {71, "1000"}, {72, "1000"}}, {V("0", "0"), V("1", "0")})},
      {"mesh size beyond 32 bits",
       Polyline({{70, "16"}, {71, "2147483647"}, {72, "2147483647"}}, {V("0", "0"), V("1", "1")})},
      {"negative mesh size", Polyline({{70, "16"}, {71, "-3"}, {72, "-4"}}, twelve)},
      {"vertices and a SEQEND outside any polyline", Text({{0, "VERTEX"},
                                                           {10, "1"},
                                                           {70, "128"},
                                                           {71, "5"},
                                                           {0, "SEQEND"},
                                                           {0, "VERTEX"},
                                                           {66, "1"},
                                                           {0, "VERTEX"},
                                                           {0, "SEQEND"}})},
      {"vertices inside a line", Text({{0, "LINE"}, {66, "1"}, {0, "VERTEX"}, {0, "SEQEND"}})},
      {"not-a-number and infinite text",
       Text(
           {{0, "LINE"}, {10, "nan"}, {20, "-inf"}, {11, "1e999"}, {21, "infinity"}, {39, "NaN"}})},
      {"line ends near the largest double",
       Text({{0, "LINE"}, {10, "1.7e308"}, {20, "-1.7e308"}, {11, "-1.7e308"}, {21, "1.7e308"}})},
      {"huge bulge", Polyline({}, {V("0", "0", {{42, "1e200"}}), V("10", "0")})},
      {"tiny bulge", Polyline({}, {V("0", "0", {{42, "1e-300"}}), V("10", "0")})},
  };
  for (const BadInputCase& k : cases) ExpectBoundedAndFinite(k);
}

TEST(SimpleEntitiesBadInputTest, OverflowingValuesStayFinite) {
  // 1e39 is beyond the float range while still a normal double. Widths, thickness and scale are
  // checked to come out finite after being narrowed.
  const BadInputCase cases[] = {
      {"widths beyond the float range",
       Polyline({}, {V("0", "0", {{40, "1e39"}, {41, "1e39"}}), V("10", "0", {{40, "1e39"}})}) +
           Text({{0, "LWPOLYLINE"}, {43, "-1e39"}, {10, "0"}, {20, "0"}, {10, "5"}, {20, "5"}})},
      {"thickness and line-type scale beyond the float range",
       Text({{0, "LINE"}, {11, "1"}, {39, "1e39"}, {48, "1e39"}}) +
           Polyline({{39, "-1e39"}}, {V("0", "0"), V("1", "0")})},
      // The chord's midpoint and length overflow although every coordinate is finite.
      {"wide polyline near the largest double",
       Polyline({{43, "1"}},
                {V("1e308", "0", {{42, "1"}}), V("1.5e308", "0"), V("-1.7e308", "1.7e308")})},
  };
  for (const BadInputCase& k : cases) ExpectBoundedAndFinite(k);
}

TEST(SimpleEntitiesBadInputTest, DashesStayBoundedByTheDrawing) {
  // 200 dashes and gaps of 0.001: a segment of 499 repetitions stays under the per-call
  // bound. Ten such lines are a 4 KB file.
  std::string tables = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLTYPE\n0\nLTYPE\n2\nFINE\n";
  // Each pattern repeat is 200 dashes and 200 gaps of 0.001, which is 0.4 units long. A line of
  // 199.6 therefore spans 499 repeats.
  for (int i = 0; i < 200; ++i) tables += "49\n0.001\n49\n-0.001\n";
  tables += "0\nENDTAB\n0\nENDSEC\n";
  std::string lines;
  for (int i = 0; i < 10; ++i) lines += Text({{0, "LINE"}, {6, "FINE"}, {11, "199.6"}});
  TkqConverterRef c = LoadDxfText(tables + EntitiesDxf(lines));
  ASSERT_EQ(c->EntityCount(), 10);
  size_t points = 0;
  for (int i = 0; i < c->EntityCount(); ++i) points += EntityAs<TkqDXFLine>(c, i)->Points.size();
  // Without a limit, the ten lines would give about 10 × 499 × 400 dash ends, roughly two million
  // points. That is over the million allowed here.
  EXPECT_LE(points, 1000000u) << "points generated from a 4 KB drawing";
}

TEST(SimpleEntitiesBadInputTest, MeshSizeIsComparedWithoutWrapping) {
  // 4 x 1073741825 is 4 once wrapped to 32 bits: the four vertices are a bulged outline,
  // not a mesh.
  TkqConverterRef c = LoadDxfText(
      EntitiesDxf(Polyline({{71, "4"}, {72, "1073741825"}},
                           {V("0", "0", {{42, "1"}}), V("10", "0"), V("10", "10"), V("0", "10")})));
  auto* poly = EntityAs<TkqDXFPolyline>(c, 0);
  ASSERT_NE(poly, nullptr);
  EXPECT_FALSE(poly->IsPolygonMesh());
  // The count is that of one bulged segment (start, 49 run points, end) plus the remaining vertex.
  // A mesh would list the vertices alone.
  EXPECT_EQ(poly->OutlinePoints().size(), 49 + 1 + 1 + 1u);
}

TEST(SimpleEntitiesBadInputTest, VerticesOutsideAPolylineAreNotMeasured) {
  TkqConverterRef c = LoadDxfText(EntitiesDxf(
      Text({{0, "LINE"}, {11, "1"}, {21, "1"}, {0, "VERTEX"}, {10, "1000"}, {20, "1000"}})));
  // The stray VERTEX is loaded as an entity of its own, so there are two entities.
  ASSERT_EQ(c->EntityCount(), 2);
  c->UpdateExtents();
  // The extents come from the line alone: 0..1 in X and Y, with no reach toward (1000, 1000).
  EXPECT_TRUE(NearBox(c->Layout(0)->Box, MakeBox3(0, 1, 0, 1, 0, 0)));
}

}  // namespace
}  // namespace draftwell
