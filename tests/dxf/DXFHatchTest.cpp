// Hatches from DXF text: boundary paths of every kind, pattern lines clipped to the
// boundary, the bounds on patterns too dense to draw, one-colour gradients; and wipeouts,
// the background-coloured fills bounded by an image's clip boundary.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "model/DXFConv.h"
#include "model/Hatch.h"
#include "model/Wipeout.h"

namespace draftwell {
namespace {

using Pairs = std::vector<std::pair<int, std::string>>;

std::string HatchDxf(const Pairs& body) {
  std::string text = "0\nSECTION\n2\nENTITIES\n0\nHATCH\n";
  for (const auto& [code, value] : body) text += std::to_string(code) + "\n" + value + "\n";
  return text + "0\nENDSEC\n0\nEOF\n";
}

// A square path (polyline, optionally with a square island), then the pattern groups.
Pairs Square(double size, bool island, const Pairs& pattern, bool solid = false) {
  const std::string s = std::to_string(size), q1 = std::to_string(size / 4),
                    q3 = std::to_string(size * 3 / 4);
  Pairs p = {{2, solid ? "SOLID" : "USER"},
             {70, solid ? "1" : "0"},
             {91, island ? "2" : "1"},
             {92, "3"},
             {72, "0"},
             {73, "1"},
             {93, "4"},
             {10, "0"},
             {20, "0"},
             {10, s},
             {20, "0"},
             {10, s},
             {20, s},
             {10, "0"},
             {20, s},
             {97, "0"}};
  if (island)
    p.insert(p.end(), {{92, "18"},
                       {72, "0"},
                       {73, "1"},
                       {93, "4"},
                       {10, q1},
                       {20, q1},
                       {10, q3},
                       {20, q1},
                       {10, q3},
                       {20, q3},
                       {10, q1},
                       {20, q3},
                       {97, "0"}});
  p.insert(p.end(), {{75, "0"}, {76, "1"}});
  p.insert(p.end(), pattern.begin(), pattern.end());
  return p;
}

// One horizontal pattern line family, 1 unit apart.
const Pairs kHorizontal = {{78, "1"}, {53, "0"}, {43, "0"}, {44, "0.5"},
                           {45, "0"}, {46, "1"}, {79, "0"}};

TkqCADHatch* OnlyHatch(TkqConverterRef& conv) {
  EXPECT_EQ(conv->Report.Count(TkqLoadReport::TkqReportKind::Unsupported, "HATCH"), 0);
  return dynamic_cast<TkqCADHatch*>(conv->Entity(0));
}

TEST(DXFHatchTest, PatternStrokesStopAtIslandsAndRespectBounds) {
  struct Case {
    const char* name;
    Pairs body;
    size_t strokes;  // pairs
    bool tooDense;
  };
  const Case cases[] = {
      // Lines at y = 0.5 .. 3.5 across a 4-unit square: four strokes.
      {"plain square", Square(4, false, kHorizontal), 4, false},
      // The island (1..3) cuts the two middle lines in two.
      {"island", Square(4, true, kHorizontal), 6, false},
      // Group 78 promises three records; the one read is what counts.
      {"count is a hint",
       Square(4, false, {{78, "3"}, {53, "0"}, {43, "0"}, {44, "0.5"}, {45, "0"}, {46, "1"}}), 4,
       false},
      // Dashes 0.5 on, 0.5 off over each 4-unit line: four dashes per line.
      {"dashed",
       Square(4, false,
              {{78, "1"},
               {53, "0"},
               {43, "0"},
               {44, "0.5"},
               {45, "0"},
               {46, "1"},
               {79, "2"},
               {49, "0.5"},
               {49, "-0.5"}}),
       16, false},
      {"zero offset: no lines",
       Square(4, false, {{78, "1"}, {53, "45"}, {43, "0"}, {44, "0"}, {45, "0"}, {46, "0"}}), 0,
       false},
      {"offset along the lines: no lines",
       Square(4, false, {{78, "1"}, {53, "0"}, {43, "0"}, {44, "0"}, {45, "2"}, {46, "0"}}), 0,
       false},
      // 1e-9 apart over 1000 units: 1e12 lines, refused at once.
      {"too dense",
       Square(1000, false, {{78, "1"}, {53, "0"}, {43, "0"}, {44, "0"}, {45, "0"}, {46, "1e-9"}}),
       0, true},
      // A thousand dashes on each of 50,000 lines: beyond a million strokes.
      {"too many strokes",
       Square(1000, false,
              {{78, "1"},
               {53, "0"},
               {43, "0"},
               {44, "0"},
               {45, "0"},
               {46, "0.02"},
               {79, "2"},
               {49, "0.5"},
               {49, "-0.5"}}),
       0, true},
      {"solid: no pattern", Square(4, false, kHorizontal, true), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TkqConverterRef conv = test::LoadDxfText(HatchDxf(c.body));
    TkqCADHatch* hatch = OnlyHatch(conv);
    ASSERT_NE(hatch, nullptr);
    EXPECT_EQ(hatch->Strokes.size(), c.strokes * 2);
    EXPECT_EQ(hatch->PatternTooDense, c.tooDense);
    EXPECT_EQ(conv->Report.Warnings().size(), c.tooDense ? 1u : 0u);
    EXPECT_FALSE(hatch->Loops.empty());
  }
}

TEST(DXFHatchTest, PatternLineThroughAVertexCrossesOnceOrTouches) {
  // A diamond: the line y = 2 passes through its left and right corners, where the loop
  // goes on across the line; the lines y = 0 and y = 4 touch its bottom and top corners,
  // where the loop turns back.
  const Pairs body = {{2, "USER"}, {70, "0"}, {91, "1"}, {92, "3"}, {72, "0"}, {73, "1"},
                      {93, "4"},   {10, "2"}, {20, "0"}, {10, "4"}, {20, "2"}, {10, "2"},
                      {20, "4"},   {10, "0"}, {20, "2"}, {97, "0"}, {75, "0"}, {76, "1"},
                      {78, "1"},   {53, "0"}, {43, "0"}, {44, "0"}, {45, "0"}, {46, "1"}};
  TkqConverterRef conv = test::LoadDxfText(HatchDxf(body));
  TkqCADHatch* hatch = OnlyHatch(conv);
  ASSERT_NE(hatch, nullptr);
  // Lines y = 1, 2, 3 inside; y = 0 and y = 4 only touch a corner and draw nothing.
  ASSERT_EQ(hatch->Strokes.size(), 6u);
  EXPECT_NEAR(hatch->Strokes[2].X, 0, 1e-9);
  EXPECT_NEAR(hatch->Strokes[3].X, 4, 1e-9);
}

TEST(DXFHatchTest, EdgePathsChainWithinTolerance) {
  // Two half circles of radius 1 about (0, 0); the second starts `gap` away from where
  // the first ends.
  auto arcs = [](const std::string& gap) {
    return Pairs{{2, "SOLID"}, {70, "1"}, {91, "1"}, {92, "1"}, {93, "2"},   {72, "2"},
                 {10, "0"},    {20, "0"}, {40, "1"}, {50, "0"}, {51, "180"}, {73, "1"},
                 {72, "2"},    {10, gap}, {20, "0"}, {40, "1"}, {50, "180"}, {51, "360"},
                 {73, "1"},    {97, "0"}, {75, "0"}, {76, "1"}};
  };
  TkqConverterRef near = test::LoadDxfText(HatchDxf(arcs("0.0004")));
  TkqConverterRef far = test::LoadDxfText(HatchDxf(arcs("0.0006")));
  ASSERT_NE(OnlyHatch(near), nullptr);
  ASSERT_NE(OnlyHatch(far), nullptr);
  EXPECT_EQ(OnlyHatch(near)->Loops.size(), 1u);
  EXPECT_EQ(OnlyHatch(far)->Loops.size(), 2u);
  const TBox3 box = OnlyHatch(near)->GetBox();
  EXPECT_NEAR(box.TopLeft.X, -1, 1e-3);
  EXPECT_NEAR(box.TopLeft.Y, 1, 1e-3);
}

TEST(DXFHatchTest, ClockwiseArcCoversTheMirroredAngles) {
  // Clockwise 0..90 as written is the counter-clockwise arc 270..360.
  auto arc = [](const char* start, const char* end, const char* ccw) {
    return Pairs{{2, "SOLID"}, {70, "1"}, {91, "1"},  {92, "1"},   {93, "2"}, {72, "2"},
                 {10, "0"},    {20, "0"}, {40, "1"},  {50, start}, {51, end}, {73, ccw},
                 {72, "1"},    {10, "0"}, {20, "-1"}, {11, "1"},   {21, "0"}, {97, "0"}};
  };
  TkqConverterRef cw = test::LoadDxfText(HatchDxf(arc("0", "90", "0")));
  TkqConverterRef ccw = test::LoadDxfText(HatchDxf(arc("270", "360", "1")));
  const TBox3 a = OnlyHatch(cw)->GetBox(), b = OnlyHatch(ccw)->GetBox();
  EXPECT_NEAR(a.TopLeft.Y, b.TopLeft.Y, 1e-9);
  EXPECT_NEAR(a.BottomRight.Y, -1, 1e-9);
  EXPECT_NEAR(a.BottomRight.X, b.BottomRight.X, 1e-9);
}

TEST(DXFHatchTest, GroupsBeforeTheirEdgeOrPatternLineAreIgnored) {
  // Edge groups before any group 72, a bulge before any vertex, dashes before any 53.
  const Pairs body = {{2, "USER"}, {70, "0"},  {91, "2"}, {10, "5"}, {20, "5"},   {40, "1"},
                      {92, "0"},   {93, "1"},  {10, "1"}, {20, "1"}, {42, "0.5"}, {73, "1"},
                      {92, "2"},   {42, "1"},  {20, "3"}, {72, "0"}, {75, "0"},   {76, "1"},
                      {49, "1"},   {49, "-1"}, {78, "1"}, {45, "0"}, {46, "1"}};
  TkqConverterRef conv = test::LoadDxfText(HatchDxf(body));
  TkqCADHatch* hatch = OnlyHatch(conv);
  ASSERT_NE(hatch, nullptr);
  EXPECT_TRUE(hatch->PatternLines.empty());
  EXPECT_TRUE(hatch->Strokes.empty());
}

TEST(DXFHatchTest, OneColourGradientRunsToAShadeOrTintOfItsColour) {
  struct Case {
    double tint;
    TkqColor expected;
  };
  // 0x204080 in model order (red in the low byte): half way to black, itself, to white.
  const TkqColor c = 0x804020;
  for (const Case& k : {Case{0, 0x000000}, Case{0.25, 0x402010}, Case{0.5, c}, Case{1, 0xFFFFFF},
                        Case{7, 0xFFFFFF}}) {
    SCOPED_TRACE(k.tint);
    EXPECT_EQ(GradientTintColor(c, k.tint), k.expected);
  }
  // The file's second colour gives way to the tint of the first.
  Pairs body = Square(4, false, {}, true);
  body.insert(body.end(), {{98, "0"},
                           {450, "1"},
                           {452, "1"},
                           {453, "2"},
                           {462, "1"},
                           {421, "2113664"},  // 0x204080
                           {421, "255"},
                           {470, "LINEAR"}});
  TkqConverterRef conv = test::LoadDxfText(HatchDxf(body));
  auto* fill = dynamic_cast<TkqCADCurvePolygon*>(conv->Entity(0));
  ASSERT_NE(fill, nullptr);
  EXPECT_TRUE(fill->Gradient);
  EXPECT_EQ(fill->PenColor, c);
  EXPECT_EQ(fill->SecondColor, 0xFFFFFFu);
}

std::string WipeoutDxf(const Pairs& body, const Pairs& header = {}, const Pairs& objects = {}) {
  std::string text;
  auto add = [&text](const Pairs& pairs) {
    for (const auto& [code, value] : pairs) text += std::to_string(code) + "\n" + value + "\n";
  };
  if (!header.empty()) {
    text += "0\nSECTION\n2\nHEADER\n";
    add(header);
    text += "0\nENDSEC\n";
  }
  text += "0\nSECTION\n2\nENTITIES\n0\nWIPEOUT\n";
  add(body);
  text += "0\nENDSEC\n";
  if (!objects.empty()) {
    text += "0\nSECTION\n2\nOBJECTS\n";
    add(objects);
    text += "0\nENDSEC\n";
  }
  return text + "0\nEOF\n";
}

TEST(DXFWipeoutTest, ClipBoundaryPlacedByTheImageVectorsIsTheFilledLoop) {
  struct Case {
    const char* name;
    Pairs body;
    size_t points;  // of the loop
    double left, bottom, right, top;
  };
  // An image of one pixel, 30 x 20 units at (5, 5), unless the case says otherwise.
  auto wipeout = [](const Pairs& clip, const char* u = "30", const char* v = "20",
                    const char* ux = "0", const char* vy = "0") {
    Pairs p = {{10, "5"}, {20, "5"}, {11, u},   {21, ux},  {12, vy},
               {22, v},   {13, "1"}, {23, "1"}, {280, "1"}};
    p.insert(p.end(), clip.begin(), clip.end());
    return p;
  };
  const Case cases[] = {
      {"rectangle of two corners",
       wipeout({{71, "1"}, {91, "2"}, {14, "-0.5"}, {24, "-0.5"}, {14, "0.5"}, {24, "0.5"}}), 4, 5,
       5, 35, 25},
      // Pixel rows count down: Y -0.5 is the image's top.
      {"triangle",
       wipeout({{71, "2"},
                {91, "4"},
                {14, "-0.5"},
                {24, "0.5"},
                {14, "0.5"},
                {24, "0.5"},
                {14, "0"},
                {24, "0"},
                {14, "-0.5"},
                {24, "0.5"}}),
       4, 5, 5, 35, 15},
      {"clipping off: the whole image",
       [&] {
         Pairs p = wipeout({{71, "2"}, {14, "0"}, {24, "0"}, {14, "0.5"}, {24, "0.5"}});
         p.push_back({280, "0"});
         return p;
       }(),
       4, 5, 5, 35, 25},
      {"no clip points: the whole image", wipeout({}), 4, 5, 5, 35, 25},
      // Turned a quarter: U along +Y, V along -X.
      {"rotated", wipeout({}, "0", "0", "10", "-10"), 4, -5, 5, 5, 15},
      {"a Y before any X is ignored",
       wipeout({{71, "1"}, {24, "9"}, {14, "-0.5"}, {24, "-0.5"}, {14, "0.5"}, {24, "0.5"}}), 4, 5,
       5, 35, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TkqConverterRef conv = test::LoadDxfText(WipeoutDxf(c.body));
    EXPECT_EQ(conv->Report.Count(TkqLoadReport::TkqReportKind::Unsupported, "WIPEOUT"), 0);
    auto* w = dynamic_cast<TkqDXFWipeout*>(conv->Entity(0));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Loops.size(), 1u);
    EXPECT_EQ(w->Loops[0].size(), c.points);
    const TBox3 box = w->GetBox();
    EXPECT_NEAR(box.TopLeft.X, c.left, 1e-9);
    EXPECT_NEAR(box.BottomRight.Y, c.bottom, 1e-9);
    EXPECT_NEAR(box.BottomRight.X, c.right, 1e-9);
    EXPECT_NEAR(box.TopLeft.Y, c.top, 1e-9);
  }
  // Vectors that span no area give no boundary, and the report says so.
  TkqConverterRef flat =
      test::LoadDxfText(WipeoutDxf({{11, "1"}, {21, "0"}, {12, "2"}, {22, "0"}}));
  auto* w = dynamic_cast<TkqDXFWipeout*>(flat->Entity(0));
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->Loops.empty());
  EXPECT_EQ(flat->Report.Count(TkqLoadReport::TkqReportKind::Dropped, "WIPEOUT without an area"),
            1);
}

TEST(DXFWipeoutTest, FrameSettingComesFromTheVariablesObjectThenTheHeader) {
  const Pairs header0 = {{9, "$WIPEOUTFRAME"}, {70, "0"}};
  const Pairs object2 = {{0, "WIPEOUTVARIABLES"}, {5, "4C"}, {70, "2"}};
  struct Case {
    const char* name;
    Pairs header, objects;
    int frame;
  };
  for (const Case& c : {Case{"nothing: shown", {}, {}, 1}, Case{"header", header0, {}, 0},
                        Case{"object over header", header0, object2, 2}}) {
    SCOPED_TRACE(c.name);
    TkqConverterRef conv = test::LoadDxfText(WipeoutDxf({}, c.header, c.objects));
    EXPECT_EQ(WipeoutFrame(*conv), c.frame);
  }
}

}  // namespace
}  // namespace draftwell
