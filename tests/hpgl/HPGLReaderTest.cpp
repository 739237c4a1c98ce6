// The HP-GL/2 reader on tiny plots written by the test: commands and their state,
// pages, the encoded polyline, polygons and fills, scaling, labels, UTF-16 and PCL
// envelopes, and hostile input (huge lists, numbers and sizes, degenerate windows).

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hpgl/HPGL2.h"
#include "model/Curves.h"
#include "model/Flat.h"
#include "model/Hatch.h"
#include "model/Image.h"
#include "model/Layout.h"
#include "model/Tables.h"
#include "model/Text.h"

namespace draftwell {
namespace {

using TkqReportKind = TkqLoadReport::TkqReportKind;

using Points = std::vector<std::pair<float, float>>;

// One polyline as drawn: a run of a packed container, or a dashed polyline of its own.
struct Line {
  Points Pts;
  TkqColor Color = 0;
  float LineWeight = 0;
  int Layout = 0;
  const TkqDXFEntity* Entity = nullptr;  // the container or the polyline
  const TkqLines* Pattern = nullptr;     // dashed lines only
};

std::vector<Line> LinesOf(const TkqDXFConverter& converter) {
  std::vector<Line> out;
  for (const auto& e : converter.EntitiesSection()->Children) {
    if (const auto* flat = dynamic_cast<const TkqFlatPoly*>(e.get())) {
      size_t at = 0;
      for (int32_t count : flat->Counts) {
        Line line{{}, flat->Color, flat->LineWeight, flat->GetLayoutIndex(), flat, nullptr};
        for (size_t i = at; i < at + static_cast<size_t>(count); ++i)
          line.Pts.emplace_back(flat->Coords[2 * i], flat->Coords[2 * i + 1]);
        at += static_cast<size_t>(count);
        out.push_back(std::move(line));
      }
    } else if (const auto* poly = dynamic_cast<const TkqHPGLPolyline*>(e.get())) {
      Line line{
          {},   poly->GetColor(), static_cast<float>(poly->LineWeight), poly->GetLayoutIndex(),
          poly, poly->Pattern};
      for (size_t i = 0; i + 1 < poly->Coords.size(); i += 2)
        line.Pts.emplace_back(poly->Coords[i], poly->Coords[i + 1]);
      out.push_back(std::move(line));
    }
  }
  return out;
}

struct Plot {
  explicit Plot(const std::string& bytes) {
    Converter->SetSource(bytes);
    Reader = std::make_unique<TkqHPGLReader>(*Converter);
    Reader->Run();
  }
  TkqConverterRef Converter = TkqConverterRef::Adopt(new TkqHPGLConverter());
  std::unique_ptr<TkqHPGLReader> Reader;

  template <class T>
  std::vector<T*> All() const {
    std::vector<T*> out;
    for (const auto& e : Converter->EntitiesSection()->Children)
      if (auto* t = dynamic_cast<T*>(e.get())) out.push_back(t);
    return out;
  }
  std::vector<Line> Lines() const { return LinesOf(*Converter); }
  int64_t Repaired(std::string_view name) const {
    return Converter->Report.Count(TkqReportKind::Repaired, name);
  }
};

// The plot draws these polylines, in this order.
void ExpectLines(const std::string& plot, const std::vector<Points>& expected) {
  SCOPED_TRACE(plot);
  Plot p(plot);
  const auto lines = p.Lines();
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].Pts, expected[i]);
}

// One PE number in 8-bit mode (base 64), or 7-bit mode (base 32).
std::string Encode(int64_t value, bool base32 = false) {
  uint64_t n =
      value < 0 ? (static_cast<uint64_t>(-value) << 1) | 1 : static_cast<uint64_t>(value) << 1;
  const int bits = base32 ? 5 : 6;
  const uint64_t mask = (uint64_t{1} << bits) - 1;
  std::string out;
  while (n > mask) {
    out.push_back(static_cast<char>(63 + (n & mask)));
    n >>= bits;
  }
  out.push_back(static_cast<char>((base32 ? 95 : 191) + n));
  return out;
}

TEST(HPGLReaderTest, PenDownDrawsOneSegmentInPenOneOnThePageLayout) {
  Plot p("IN;SP1;PD100,100;");
  const auto lines = p.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Pts, (Points{{0, 0}, {100, 100}}));
  EXPECT_EQ(lines[0].Color, kHPGLDefaultPenColor);
  EXPECT_FLOAT_EQ(lines[0].LineWeight, 0.35f);
  EXPECT_EQ(lines[0].Layout, 0);
  ASSERT_EQ(p.Converter->LayoutCount(), 1);
  EXPECT_EQ(p.Converter->Layout(0)->Name, "Page01");
  // The entity points at the command that made it.
  EXPECT_EQ(std::string(lines[0].Entity->GetSourceStart(), lines[0].Entity->GetSourceEnd()),
            "PD100,100;");
}

TEST(HPGLReaderTest, PlottingCommandsMoveAndDrawAsThePenStateSays) {
  struct Case {
    const char* plot;
    std::vector<Points> lines;
  };
  const Case cases[] = {
      {"PU10,10;PD20,10,20,20;", {{{10, 10}, {20, 10}, {20, 20}}}},
      {"PA10,10;PD;PR5,0,0,5;", {{{10, 10}, {15, 10}, {15, 15}}}},
      {"PD10,0;PU;PD0,10;", {{{0, 0}, {10, 0}}, {{10, 0}, {0, 10}}}},
      // An odd number of values: the last one is ignored.
      {"PD10,10,20;", {{{0, 0}, {10, 10}}}},
      // Separators: blanks, commas, signs and line breaks inside numbers.
      {"PD 10 0,-1\r\n0 ,0;", {{{0, 0}, {10, 0}, {-10, 0}}}},
      {"PD10,0;EA30,40;", {{{0, 0}, {10, 0}}, {{10, 0}, {10, 40}, {30, 40}, {30, 0}, {10, 0}}}},
      // Bezier: straight through the end points of the segments.
      {"PD;BZ1,1,2,2,30,0;", {{{0, 0}, {30, 0}}}},
      // Three collinear points of AT still move the pen with a line.
      {"PD;AT10,0,20,0;", {{{0, 0}, {20, 0}}}},
  };
  for (const Case& c : cases) ExpectLines(c.plot, c.lines);
}

TEST(HPGLReaderTest, PenLineAndTextStateCommands) {
  {
    Plot p("PC3,255,0,0;SP3;PW0.7;PD1,1;SP2;PC2;PC5;PD2,2;");
    const auto lines = p.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].Color, 0x0000FFu);
    EXPECT_FLOAT_EQ(lines[0].LineWeight, 0.7f);
    EXPECT_EQ(lines[1].Color, 0xFF0000u);  // PC5: palette entry 5 for pen 2
  }
  {
    // PW with a pen number; black becomes the default colour.
    Plot p("PW1.5,4;PC4,0,0,0;SP4;PD1,1;");
    ASSERT_EQ(p.Lines().size(), 1u);
    EXPECT_FLOAT_EQ(p.Lines()[0].LineWeight, 1.5f);
    EXPECT_EQ(p.Lines()[0].Color, kHPGLDefaultPenColor);
  }
  {
    Plot p("LT-3;PD1,1;LT9;PD2,2;LT;PD3,3;");
    const auto lines = p.Lines();
    ASSERT_EQ(lines.size(), 3u);
    const TkqDXFLineType* dashed = p.Converter->FindLineType(HPGLLineTypeName(-3));
    ASSERT_NE(dashed, nullptr);
    EXPECT_EQ(lines[0].Pattern, &dashed->Pattern);
    ASSERT_EQ(dashed->Pattern.Count(), 3);
    EXPECT_DOUBLE_EQ(dashed->Pattern.Element(0), 0.35 * 400);
    EXPECT_DOUBLE_EQ(dashed->Pattern.Element(1), -0.3 * 400);
    EXPECT_DOUBLE_EQ(dashed->Pattern.Element(2), 0.35 * 400);
    EXPECT_FALSE(static_cast<const TkqHPGLPolyline*>(lines[0].Entity)->DashPoints.empty());
    EXPECT_EQ(lines[1].Pattern, nullptr);  // solid lines are packed
    EXPECT_EQ(lines[2].Pattern, nullptr);
  }
  {
    Plot p("SI0.3,0.4;DI0,1;");
    EXPECT_NEAR(p.Reader->CharHeight, 160, 1e-9);
    EXPECT_NEAR(p.Reader->WidthFactor, 1.5, 1e-9);
    EXPECT_NEAR(p.Reader->Direction, 90, 1e-9);
  }
  // The seventeen line types are in the table whatever the plot uses.
  Plot empty("");
  for (int n = -8; n <= 8; ++n)
    EXPECT_NE(empty.Converter->FindLineType(HPGLLineTypeName(n)), nullptr);
}

TEST(HPGLReaderTest, PageFeedStartsTheNextPageLayout) {
  Plot p("PD10,10;PG;PU0,0;PD20,20;PG;PG;");
  ASSERT_EQ(p.Converter->LayoutCount(), 2);
  EXPECT_EQ(p.Converter->Layout(1)->Name, "Page02");
  const auto lines = p.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Layout, 0);
  EXPECT_EQ(lines[1].Layout, 1);
  EXPECT_EQ(p.Reader->PageCount, 2);  // pages without drawing make no layout
}

TEST(HPGLReaderTest, EncodedPolylineDecodesBothModesFlagsAndPens) {
  // Pen up to (100, 50), draw by (10, 0) and (0, -10), pen 2, absolute to (0, 0), then
  // 7-bit mode from there on.
  const std::string pe = "PE<" + Encode(100) + Encode(50) + Encode(10) + Encode(0) + Encode(0) +
                         Encode(-10) + ":" + Encode(2) + "=" + Encode(0) + Encode(0) + "7" +
                         Encode(-5, true) + Encode(7, true) + ";";
  Plot p(pe);
  const auto lines = p.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Pts, (Points{{100, 50}, {110, 50}, {110, 40}}));
  EXPECT_EQ(lines[1].Pts, (Points{{110, 40}, {0, 0}, {-5, 7}}));
  EXPECT_EQ(lines[1].Color, 0x0000FFu);
}

TEST(HPGLReaderTest, EncodedNumbersLongerThan31BitsAreCutNotShiftedOut) {
  // Twenty continuation digits would shift far past 64 bits.
  const std::string pe = "PE" + std::string(20, static_cast<char>(63 + 63)) +
                         static_cast<char>(191 + 1) + Encode(0) + ";PD1,1;";
  Plot p(pe);
  EXPECT_GT(p.Repaired("PE number longer than 31 bits (cut)"), 0);
  const auto lines = p.Lines();
  ASSERT_FALSE(lines.empty());
  for (const auto& [x, y] : lines[0].Pts) EXPECT_LT(std::fabs(x), 1u << 31);
}

TEST(HPGLReaderTest, PolygonsRectanglesAndWedgesFillWithTheFillType) {
  {
    Plot p("PA0,0;PM0;PD100,0,100,100,0,100;PM1;PU20,20;PD80,20,80,80,20,80;PM2;FP;EP;");
    const auto fills = p.All<TkqFlatHatch>();
    ASSERT_EQ(fills.size(), 1u);
    // One polygon: the square and its hole, four points each.
    EXPECT_EQ(fills[0]->Counts, (std::vector<int32_t>{2, 4, 4, 8}));
    EXPECT_EQ(p.Lines().size(), 2u);  // EP: the outlines
  }
  {
    Plot p("FT3,50,45;RA100,100;FT4;RR50,50;FT10,25;RA10,10;FT;WG100,0,90;EW100,0,90;");
    const auto hatches = p.All<TkqCADHatch>();
    ASSERT_EQ(hatches.size(), 2u);
    EXPECT_FALSE(hatches[0]->Solid);
    ASSERT_EQ(hatches[0]->PatternLines.size(), 1u);
    EXPECT_DOUBLE_EQ(hatches[0]->PatternLines[0].Angle, 45);
    EXPECT_NEAR(
        std::hypot(hatches[0]->PatternLines[0].Offset.X, hatches[0]->PatternLines[0].Offset.Y), 50,
        1e-9);
    EXPECT_EQ(hatches[1]->PatternLines.size(), 2u);
    // Solid fills are packed: 25 % shading of the default pen is a light grey, and the
    // wedge in the full pen colour starts a container of its own.
    const auto solids = p.All<TkqFlatHatch>();
    ASSERT_EQ(solids.size(), 2u);
    EXPECT_EQ(solids[0]->GetColor(), 0xBFBFBFu);
    EXPECT_EQ(solids[1]->GetColor(), kHPGLDefaultPenColor);
    // The wedge's outline: centre, then the arc.
    ASSERT_EQ(p.Lines().size(), 1u);
    const Points wedge = p.Lines()[0].Pts;
    EXPECT_EQ(wedge.front(), (std::pair<float, float>{0, 0}));
    EXPECT_NEAR(wedge[1].first, 100, 1e-3);
    EXPECT_NEAR(wedge[wedge.size() - 2].second, 100, 1e-3);  // closed: the last is the first
  }
}

TEST(HPGLReaderTest, FillPolygonTakesTheFillRule) {
  // A pentagram drawn in one stroke: its middle is wound round twice, so even-odd leaves
  // it empty and non-zero winding fills it.
  const std::string star = "PA0,-100;PM0;PD59,81,-95,-31,95,-31,-59,81,0,-100;PM2;";
  Plot evenOdd(star + "FP0;");
  EXPECT_EQ(evenOdd.All<TkqFlatHatch>().size(), 1u);
  EXPECT_TRUE(evenOdd.All<TkqCADHatch>().empty());
  Plot nonZero(star + "FP1;");
  const auto solid = nonZero.All<TkqCADHatch>();
  ASSERT_EQ(solid.size(), 1u);
  EXPECT_TRUE(solid[0]->Solid && solid[0]->NonZeroWinding);
  // The pattern of a hatched fill follows the rule too: the line through the middle runs
  // across it only under non-zero winding.
  for (const bool wound : {false, true}) {
    SCOPED_TRACE(wound);
    Plot p("FT3,10,0;" + star + (wound ? "FP1;" : "FP0;"));
    const auto hatches = p.All<TkqCADHatch>();
    ASSERT_EQ(hatches.size(), 1u);
    bool middle = false;
    for (size_t i = 0; i + 1 < hatches[0]->Strokes.size(); i += 2) {
      const TPoint3& a = hatches[0]->Strokes[i];
      const TPoint3& b = hatches[0]->Strokes[i + 1];
      middle |= std::fabs(a.Y) < 1e-6 && std::min(a.X, b.X) < 0 && std::max(a.X, b.X) > 0;
    }
    EXPECT_EQ(middle, wound);
  }
}

TEST(HPGLReaderTest, UserFillPatternsHatchEachPenOfThePattern) {
  // Two rows of four pixels: pen 1, none, pen 2, pen 2; then three none and pen 1.
  const std::string rf = "PC2,255,0,0;RF1,4,2,1,0,2,2,0,0,0,1;";
  const double px = 1016.0 / 300;
  {
    Plot p(rf + "FT11,1;RA100,100;");
    const auto hatches = p.All<TkqCADHatch>();
    ASSERT_EQ(hatches.size(), 2u);  // one per pen, in the order the pattern meets them
    EXPECT_EQ(hatches[0]->GetColor(), kHPGLDefaultPenColor);
    EXPECT_EQ(hatches[1]->GetColor(), 0x0000FFu);
    ASSERT_EQ(hatches[0]->PatternLines.size(), 2u);
    EXPECT_EQ(hatches[0]->PatternLines[0].Dashes, (std::vector<double>{px, -3 * px}));
    EXPECT_EQ(hatches[0]->PatternLines[1].Dashes, (std::vector<double>{-3 * px, px}));
    EXPECT_NEAR(hatches[0]->PatternLines[0].Base.Y, 1.5 * px, 1e-9);  // the top row
    EXPECT_NEAR(hatches[0]->PatternLines[0].Offset.Y, 2 * px, 1e-9);
    ASSERT_EQ(hatches[1]->PatternLines.size(), 1u);
    EXPECT_EQ(hatches[1]->PatternLines[0].Dashes, (std::vector<double>{-2 * px, 2 * px}));
    EXPECT_FALSE(hatches[0]->Strokes.empty());
  }
  // Option 1: every inked pixel in the current pen.
  EXPECT_EQ(Plot(rf + "SP3;FT11,1,1;RA100,100;").All<TkqCADHatch>().size(), 1u);
  // Too fine to stroke over a large fill: its average colour (half black, half paper).
  {
    Plot p("RF1,2,2,1,0,0,1;FT11,1;RA40000,40000;");
    const auto hatches = p.All<TkqCADHatch>();
    ASSERT_EQ(hatches.size(), 1u);
    EXPECT_TRUE(hatches[0]->Solid);
    EXPECT_EQ(hatches[0]->GetColor(), 0x808080u);
  }
  // A pattern never defined fills solid; bad numbers and sizes are ignored and counted.
  EXPECT_EQ(Plot("FT11,3;RA10,10;").All<TkqFlatHatch>().size(), 1u);
  Plot bad("RF9,2,2;RF1,300,2;RF1,2,2,1,1,1,1;RF1;FT11,1;RA10,10;");
  EXPECT_EQ(bad.Repaired("RF pattern number outside 1 to 8 (ignored)"), 1);
  EXPECT_EQ(bad.Repaired("RF pattern size outside 1 to 255 pixels (ignored)"), 1);
  EXPECT_EQ(bad.All<TkqFlatHatch>().size(), 1u);  // RF1 alone cleared the pattern
}

TEST(HPGLReaderTest, ClipWindowCutsWhatLiesOutside) {
  struct Case {
    const char* plot;
    std::vector<Points> lines;
  };
  const Case cases[] = {
      {"IW0,0,100,100;PA50,50;PD150,50;", {{{50, 50}, {100, 50}}}},
      {"IW0,0,100,100;PA-50,50;PD150,50;", {{{0, 50}, {100, 50}}}},
      // Out and back in: two pieces.
      {"IW0,0,100,100;PA50,50;PD150,50,150,80,50,80;",
       {{{50, 50}, {100, 50}}, {{100, 80}, {50, 80}}}},
      {"IW0,0,100,100;PA200,200;PD300,300;", {}},
      // Corners in any order; the window is fixed in plotter units when it is set.
      {"IW100,100,0,0;PA50,50;PD50,150;", {{{50, 50}, {50, 100}}}},
      {"IP0,0,1000,1000;SC0,10,0,10;IW0,0,5,5;PA2,2;PD8,2;", {{{200, 200}, {500, 200}}}},
      // IW alone, and IN, end the clipping; a window of no width is ignored.
      {"IW0,0,100,100;IW;PA50,50;PD150,50;", {{{50, 50}, {150, 50}}}},
      {"IW0,0,100,100;IN;PA50,50;PD150,50;", {{{50, 50}, {150, 50}}}},
      {"IW0,0,0,100;PA50,50;PD150,50;", {{{50, 50}, {150, 50}}}},
  };
  for (const Case& c : cases) ExpectLines(c.plot, c.lines);
  EXPECT_EQ(Plot("IW0,0,0,100;").Repaired("IW window of no width or height (ignored)"), 1);
  {
    // Many lines crossing the edges of a window at fractions: a cut point may lie a
    // rounding outside the window, and its piece is not cut again.
    std::string many = "IW0.3,0.3,10.7,10.7;PA-0.1,0.7;PD";
    uint32_t seed = 1;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return std::to_string(static_cast<double>((seed >> 8) % 20000) / 1000 - 5);
    };
    for (int i = 0; i < 400; ++i) many += next() + "," + next() + ",";
    Plot p(many + ";");
    ASSERT_FALSE(p.Lines().empty());
    for (const Line& line : p.Lines())
      for (const auto& [x, y] : line.Pts)
        EXPECT_TRUE(x >= 0.3f - 1e-4f && x <= 10.7f + 1e-4f && y >= 0.3f - 1e-4f &&
                    y <= 10.7f + 1e-4f);
  }

  // Fills are cut to the window, circles crossing it become cut polylines, and a label
  // starting outside it is left out.
  Plot p("IW0,0,100,100;PA50,50;RA150,150;PA100,50;PD;CI50;PU;PA200,200;LBX\x03PA10,10;LBY\x03");
  const auto fills = p.All<TkqFlatHatch>();
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_DOUBLE_EQ(fills[0]->Box.BottomRight.X, 100);
  EXPECT_DOUBLE_EQ(fills[0]->Box.TopLeft.Y, 100);
  EXPECT_TRUE(p.All<TkqDXFCircle>().empty());
  const auto lines = p.Lines();
  ASSERT_FALSE(lines.empty());
  for (const Line& line : lines)
    for (const auto& [x, y] : line.Pts) EXPECT_TRUE(x >= 0 && x <= 100 && y >= 0 && y <= 100);
  const auto texts = p.All<TkqDXFText>();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->Text, "Y");
}

TEST(HPGLReaderTest, ArcsAndCircles) {
  Plot p("PA100,0;PD;AA0,0,90;CI50;PU;AR-100,0,-180;");
  const auto arcs = p.All<TkqDXFArc>();
  ASSERT_EQ(arcs.size(), 1u);
  EXPECT_NEAR(arcs[0]->Radius, 100, 1e-9);
  EXPECT_NEAR(arcs[0]->StartAngle, 0, 1e-9);
  EXPECT_NEAR(arcs[0]->EndAngle, 90, 1e-9);
  const auto circles = p.All<TkqDXFCircle>();
  ASSERT_EQ(circles.size(), 2u);  // the arc is a circle too
  EXPECT_NEAR(circles[1]->Radius, 50, 1e-9);
  EXPECT_NEAR(circles[1]->Point1.Y, 100, 1e-9);  // at the arc's end
  // The pen-up arc about (-100, 100) moved the pen half round without drawing.
  EXPECT_NEAR(p.Reader->Position.X, -200, 1e-6);
  EXPECT_NEAR(p.Reader->Position.Y, 100, 1e-6);
}

TEST(HPGLReaderTest, ScalingMapsTheUserWindowOntoP1P2) {
  struct Case {
    const char* plot;
    std::pair<float, float> end;
  };
  const Case cases[] = {
      {"IP1000,1000,2000,2000;SC0,10,0,10;PD10,10;", {2000, 2000}},
      {"SC0,10,0,10;IP1000,1000,2000,2000;PD5,5;", {1500, 1500}},
      {"IP1000,1000,2000,3000;SC-5,5,-5,5;PD0,0;", {1500, 2000}},
      // Point-factor scaling: 2 units per user unit in X, 3 in Y, window origin at P1.
      {"IP100,100,200,200;SC0,2,0,3,2;PD10,10;", {120, 130}},
      // Isotropic: the smaller factor, the window centred in P1-P2.
      {"IP0,0,2000,1000;SC0,10,0,10,1;PD10,10;", {1500, 1000}},
      // IR: P1 and P2 as percentages of the paper.
      {"IR0,0,50,50;SC0,1,0,1;PD1,1;", {4064, 5080}},
      // A window of no width, or P1 = P2, is ignored, never divided by.
      {"SC0,0,0,10;PD7,7;", {7, 7}},
      {"IP0,0,2000,2000;SC0,10,0,10;IP500,500,500,900;PD10,10;", {2000, 2000}},
      // SC without parameters ends scaling.
      {"IP0,0,2000,2000;SC0,10,0,10;SC;PD10,10;", {10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plot);
    Plot p(c.plot);
    ASSERT_EQ(p.Lines().size(), 1u);
    const Points pts = p.Lines()[0].Pts;
    EXPECT_NEAR(pts.back().first, c.end.first, 1e-3);
    EXPECT_NEAR(pts.back().second, c.end.second, 1e-3);
  }
  Plot degenerate("SC0,0,0,10;IP5,5,5,5;");
  EXPECT_EQ(degenerate.Repaired("SC window of no width or height (ignored)"), 1);
  EXPECT_EQ(degenerate.Repaired("IP window of no width or height (ignored)"), 1);
}

TEST(HPGLReaderTest, RotationTurnsThePlot) {
  Plot p("RO90;PD100,0;");
  ASSERT_EQ(p.Lines().size(), 1u);
  EXPECT_EQ(p.Lines()[0].Pts.back(), (std::pair<float, float>{0, 100}));
}

TEST(HPGLReaderTest, LabelsBreakLinesAndFollowTheirDirection) {
  Plot p("PA100,200;SI0.3,0.4;LBAB\r\nCD\x03PA0,0;DI0,1;DT*;LB up*PA0,0;DI-1,0;LBleft\x03");
  const auto texts = p.All<TkqDXFText>();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0]->Text, "AB");
  EXPECT_EQ(texts[1]->Text, "CD");
  EXPECT_DOUBLE_EQ(texts[0]->Point.X, 100);
  EXPECT_DOUBLE_EQ(texts[0]->Point.Y, 200);
  EXPECT_DOUBLE_EQ(texts[1]->Point.X, 100);  // CR went back to the label's start
  EXPECT_NEAR(texts[1]->Point.Y, 200 - 1.7 * 160, 1e-9);
  EXPECT_DOUBLE_EQ(texts[0]->Height, 160);
  EXPECT_FLOAT_EQ(texts[0]->WidthFactor, 1.5f);
  EXPECT_EQ(texts[2]->Text, "up");  // DT: any terminator; leading blanks move the pen
  EXPECT_FLOAT_EQ(texts[2]->Rotation, 90);
  EXPECT_GT(texts[2]->Point.Y, 0);
  EXPECT_FLOAT_EQ(texts[3]->Rotation, 180);
}

TEST(HPGLReaderTest, UTF16PlotsReadCommandsAsBytesAndLabelsAsUTF16) {
  const std::u16string plot = u"\xFEFFIN;PD100,0;LB\u00C4\u20AC\x03";
  std::string bytes(reinterpret_cast<const char*>(plot.data()), plot.size() * 2);
  Plot p(bytes);
  EXPECT_EQ(p.Lines().size(), 1u);
  const auto texts = p.All<TkqDXFText>();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->WideText, u"\u00C4\u20AC");
  // The drawing keeps the file's own bytes, and sources point into them.
  EXPECT_EQ(p.Converter->Source(), bytes);
  EXPECT_EQ(p.Lines()[0].Entity->GetSourceStart() - p.Converter->SourceBegin(), 2 * 4);
}

TEST(HPGLReaderTest, PCLAndPJLEnvelopesAreSkippedAroundThePlot) {
  const std::string raster = "\x1b*r1A\x1b*b5WPD9,9\x1b*rB";
  const std::string job = "\x1b%-12345X@PJL SET COPIES=2\r\n@PJL ENTER LANGUAGE=HPGL2\r\n\x1b" +
                          std::string("E\x1b%1BIN;PD100,0;") + raster +
                          "\x1b%0BPD100,100;\x1b%-12345X";
  Plot p(job);
  const auto lines = p.Lines();
  ASSERT_EQ(lines.size(), 2u);  // the raster's bytes were not taken for commands
  EXPECT_EQ(lines[1].Pts.back(), (std::pair<float, float>{100, 100}));
  EXPECT_EQ(p.All<TkqDXFImageEnt>().size(), 1u);  // they are a picture
  // PJL paper sizes are in decipoints.
  Plot pjl("@PJL SET PAPERLENGTH=5000\r\n@PJL SET RESOLUTION=600\r\nPD1,1;");
  EXPECT_NEAR(pjl.Reader->PaperLength, 5000 * 1.411, 1e-6);
  EXPECT_DOUBLE_EQ(pjl.Reader->Resolution, 600);
  // Spooler wrappers.
  EXPECT_EQ(Plot("##HDI START junk PD5,5 ##HDI END\nPD1,1;").Lines().size(), 1u);
  EXPECT_EQ(Plot("BEGMF PD5,5; ENDMFPD1,1;").Lines().size(), 1u);
}

TEST(HPGLReaderTest, HostileNumbersAndSizesAreClampedOrIgnored) {
  const std::string huge(400, '9');
  Plot p("PW" + huge + ";SI" + huge + "," + huge + ";SI0,0;AA0,0," + huge + ";CI" + huge + ";PD" +
         huge + ",0;XX1,2;");
  EXPECT_FLOAT_EQ(p.Reader->Pens[1].Width, TkqHPGLReader::kMaxPenWidth);
  EXPECT_DOUBLE_EQ(p.Reader->CharHeight, TkqHPGLReader::kMaxCharHeight);
  EXPECT_GT(p.Repaired("arc angle out of range (clamped)"), 0);
  EXPECT_GT(p.Repaired("number out of range (clamped)"), 0);
  for (const Line& line : p.Lines())
    for (const auto& [x, y] : line.Pts) EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
  EXPECT_EQ(p.Converter->Report.Count(TkqReportKind::Unsupported, "XX (unknown command)"), 1);
}

TEST(HPGLReaderTest, LongParameterListsAreReadInChunks) {
  // 100 000 pairs in one PD: all drawn, in pieces that join end to start.
  std::string plot = "PD";
  for (int i = 1; i <= 100000; ++i) plot += std::to_string(i) + "," + std::to_string(i % 7) + ",";
  plot += ";";
  Plot p(plot);
  size_t points = 0;
  std::pair<float, float> last{0, 0};
  for (const Line& line : p.Lines()) {
    const Points& pts = line.Pts;
    EXPECT_EQ(pts.front(), last);
    last = pts.back();
    points += pts.size() - 1;
  }
  EXPECT_EQ(points, 100000u);
  // Other commands keep a bounded list and skip the rest.
  std::string sp = "SP2";
  for (int i = 0; i < 10000; ++i) sp += ",1";
  Plot q(sp + ";PD1,1;");
  EXPECT_EQ(q.Reader->Pen, 2);
}

TEST(HPGLReaderTest, StopRequestEndsTheInterpretation) {
  std::string plot;
  for (int i = 0; i < 5000; ++i) plot += "PU0,0;PD" + std::to_string(i) + ",1;";
  TkqConverterRef converter = TkqConverterRef::Adopt(new TkqHPGLConverter());
  converter->SetSource(plot);
  TkqHPGLReader reader(*converter);
  reader.OnProgress = [&converter](size_t position, size_t) {
    if (position > 1000) converter->StopLoading();
  };
  reader.Run();
  EXPECT_GT(LinesOf(*converter).size(), 0u);
  EXPECT_LT(LinesOf(*converter).size(), 1000u);
}

}  // namespace
}  // namespace draftwell
