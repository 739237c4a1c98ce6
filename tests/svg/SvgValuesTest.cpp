// The value readers of SVG attributes in both readings: numbers, colours, transforms and
// path data with every command.

#include <gtest/gtest.h>

#include <cmath>

#include "svg/SVGValues.h"

namespace draftwell {
namespace {

TEST(SvgValuesTest, NumbersAndLengths) {
  EXPECT_EQ(SvgNumber("1e2", true).value_or(-1), 100);
  EXPECT_EQ(SvgNumber("1e2", false).value_or(-1), 1);  // the older reading stops at "e"
  EXPECT_EQ(SvgNumber(" -.5px", false).value_or(0), -0.5);
  EXPECT_FALSE(SvgNumber("px", true));
  EXPECT_EQ(SvgNumberList("1,2 3-4", true), (std::vector<double>{1, 2, 3, -4}));
  EXPECT_EQ(SvgNumberList("1e1 2", false), (std::vector<double>{1, 1, 2}));
  EXPECT_DOUBLE_EQ(SvgLength("50%", true, 300).value_or(0), 150);
  EXPECT_DOUBLE_EQ(SvgLength("1in", true, 0).value_or(0), 96);
  EXPECT_DOUBLE_EQ(SvgLength("25.4mm", true, 0).value_or(0), 96);
  EXPECT_DOUBLE_EQ(SvgLength("2em", true, 0, 12).value_or(0), 24);
  // A number too large for a double is clamped, never infinite.
  EXPECT_TRUE(std::isfinite(SvgNumber("1e999", true).value_or(0)));
}

TEST(SvgValuesTest, ColoursInBothReadings) {
  EXPECT_TRUE(SvgColorKeywordsSorted());
  struct Case {
    const char* text;
    bool strict;
    bool valid;
    uint32_t model;  // 0x00BBGGRR
  };
  const Case cases[] = {
      {"#f00", false, true, 0x0000FF},
      {"#ff0000", false, true, 0x0000FF},
      {"rgb(255, 0, 0)", false, true, 0x0000FF},
      {"rgb(100%,0%,0%)", true, true, 0x0000FF},
      {"aqua", false, true, 0xFFFF00},
      {"cyan", true, true, 0xFFFF00},
      {"cyan", false, true, 0},  // unknown in the older reading: black
      {"nonsense", true, false, 0},
      {"#12", true, false, 0},
      {"SteelBlue", true, true, 0xB48246},
      {"hsl(120, 100%, 25%)", true, true, 0x008000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto color = SvgColor(c.text, c.strict);
    ASSERT_EQ(color.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(color->Rgb, c.model);
    }
  }
  EXPECT_TRUE(SvgColor("black", false)->Foreground);
  EXPECT_FALSE(SvgColor("black", true)->Foreground);
  EXPECT_TRUE(SvgColor("none", true)->None);
  const auto url = SvgColor("url(#Grad1) red", true);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->Url, "Grad1");
  EXPECT_EQ(url->Fallback.value_or(0), 0x0000FFu);
}

TEST(SvgValuesTest, TransformListsApplyRightToLeft) {
  const TsvgMatrix m = SvgTransform("translate(10,20) scale(2)", true);
  const TPoint2 p = m.Apply(1, 1);
  EXPECT_DOUBLE_EQ(p.X, 12);
  EXPECT_DOUBLE_EQ(p.Y, 22);
  const TPoint2 r = SvgTransform("rotate(90 10 10)", true).Apply(20, 10);
  EXPECT_NEAR(r.X, 10, 1e-9);
  EXPECT_NEAR(r.Y, 20, 1e-9);
  const TPoint2 s = SvgTransform("skewX(45)", true).Apply(0, 10);
  EXPECT_NEAR(s.X, 10, 1e-9);
  // A malformed function keeps what came before it.
  EXPECT_DOUBLE_EQ(SvgTransform("translate(5) bogus(1)", true).E, 5);
  EXPECT_DOUBLE_EQ(SvgTransform("matrix(1 2 3)", true).A, 1);
}

TEST(SvgValuesTest, PathCommandsAbsoluteAndRelative) {
  struct Case {
    const char* d;
    TPoint2 last;
    size_t subpaths;
    bool closed;
  };
  const Case cases[] = {
      {"M10 10 L20 10 L20 20 Z", {20, 20}, 1, true},
      {"m10 10 l10 0 l0 10 z", {20, 20}, 1, true},
      {"M10 10 H30 V40", {30, 40}, 1, false},
      {"M10 10 h20 v30", {30, 40}, 1, false},
      {"M0 0 C0 10 10 10 10 0", {10, 0}, 1, false},
      {"M0 0 c0 10 10 10 10 0 s10 -10 10 0", {20, 0}, 1, false},
      {"M0 0 Q5 10 10 0 T20 0", {20, 0}, 1, false},
      {"M0 0 q5 10 10 0 t10 0", {20, 0}, 1, false},
      {"M0 0 A10 10 0 0 1 20 0", {20, 0}, 1, false},
      {"M0 0 a10 10 0 0 1 20 0", {20, 0}, 1, false},
      {"M0 0 L1 1 M5 5 l1 1", {6, 6}, 2, false},
      {"M0 0 L10 0 m5 5 l1 0", {16, 5}, 2, false},  // a relative move goes on from the end
      {"M0 0 10 0 10 10", {10, 10}, 1, false},      // extra pairs of a move are lines
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    const auto paths = SvgPath(c.d, true, 100000);
    ASSERT_EQ(paths.size(), c.subpaths);
    ASSERT_FALSE(paths.back().Points.empty());
    EXPECT_NEAR(paths.back().Points.back().X, c.last.X, 1e-9);
    EXPECT_NEAR(paths.back().Points.back().Y, c.last.Y, 1e-9);
    EXPECT_EQ(paths.front().Closed, c.closed);
  }
  // A half circle of radius 10: sweep 1 runs through the positive angles, from +X
  // towards +Y, so from (0, 0) to (20, 0) it passes over (10, -10).
  const auto arc = SvgPath("M0 0 A10 10 0 0 1 20 0", true, 1000)[0].Points;
  double minY = 1;
  for (const TPoint2& p : arc) minY = std::min(minY, p.Y);
  EXPECT_NEAR(minY, -10, 0.1);
  // An exponent in path data: two numbers in the older reading.
  EXPECT_NEAR(SvgPath("M0 0 L1e1 5", true, 100)[0].Points.back().X, 10, 1e-9);
  EXPECT_NEAR(SvgPath("M0 0 L1e1 5 6", false, 100)[0].Points.back().X, 5, 1e-9);
  // SVG 1.1 ends a path at an arc flag other than 0 or 1, and needs a move first.
  EXPECT_EQ(SvgPath("M0 0 L5 5 A5 5 0 -1 1 9 9", true, 100)[0].Points.size(), 2u);
  EXPECT_TRUE(SvgPath("L5 5", true, 100).empty());
  EXPECT_FALSE(SvgPath("L5 5", false, 100).empty());
  // A bad command ends the path with what came before.
  EXPECT_EQ(SvgPath("M0 0 L5 5 X 9 9", true, 100)[0].Points.size(), 2u);
  // The point cap cuts a path and says so.
  bool cut = false;
  std::string many = "M0 0";
  for (int i = 0; i < 200; ++i) many += " L1 1";
  EXPECT_LE(SvgPath(many, true, 50, &cut)[0].Points.size(), 52u);
  EXPECT_TRUE(cut);
}

TEST(SvgValuesTest, ArcRotationIsReadOnlyWhenStrict) {
  // An ellipse twice as wide as high, turned by 90 degrees, from (0, 0) to (0, 40).
  auto extent = [](bool strict) {
    double maxX = 0;
    const auto paths = SvgPath("M0 0 A20 10 90 0 1 0 40", strict, 1000);
    for (const TPoint2& p : paths[0].Points) maxX = std::max(maxX, std::fabs(p.X));
    return maxX;
  };
  EXPECT_NEAR(extent(true), 10, 0.2);  // the turned ellipse: its short axis along X
  EXPECT_GT(extent(false), 15);        // unturned, scaled up to reach the end point
}

TEST(SvgValuesTest, DeclarationsSplitAndTrim) {
  const auto d = SvgDeclarations(" fill : red ; Stroke:blue !important;;bad");
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0], (std::pair<std::string, std::string>{"fill", "red"}));
  EXPECT_EQ(d[1], (std::pair<std::string, std::string>{"stroke", "blue"}));
}

}  // namespace
}  // namespace draftwell
