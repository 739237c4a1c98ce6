// SHX fonts: loading every kind of font, the shape-byte interpreter, the shaping of texts
// and the limits that keep broken files harmless.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "fonts/FontTestSupport.h"
#include "fonts/SHX.h"
#include "platform/RecordingCanvas.h"

namespace draftwell {
namespace {

using test::FontFixture;
using test::ShapeDef;
using test::ShapeFontBytes;
using test::ShxCorpus;

constexpr double kEps = 1e-9;

TkqSHXFont LoadFont(const std::filesystem::path& path) {
  TkqSHXFont font(path.string());
  EXPECT_TRUE(font.Load()) << path << ": " << font.LoadError;
  return font;
}

TkqSHXFont FontFromShapes(const std::vector<ShapeDef>& shapes) {
  TkqSHXFont font;
  EXPECT_TRUE(font.LoadFromBytes(ShapeFontBytes(shapes))) << font.LoadError;
  return font;
}

const TkqSHXShapeForm* ShapeOf(TkqSHXFont& font, uint16_t number, bool vertical = false) {
  return font.Shape(font.FindShape(number), vertical);
}

int NamedShape(const TkqSHXFont& font, std::string_view name) {
  for (size_t i = 0; i < font.Shapes.size(); ++i)
    if (font.Shapes[i].Name == name) return static_cast<int>(i);
  return -1;
}

void ExpectPoints(const TkqSHXPoints& actual, const TkqSHXPoints& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE("point " + std::to_string(i));
    EXPECT_NEAR(actual[i].X, expected[i].X, 1e-6);
    EXPECT_NEAR(actual[i].Y, expected[i].Y, 1e-6);
    EXPECT_NEAR(actual[i].Bulge, expected[i].Bulge, 1e-6);
    EXPECT_EQ(actual[i].PenDown, expected[i].PenDown);
  }
}

// Every SHX file of the corpus loads, is of the kind its signature names, and every one
// of its shapes is interpreted, horizontally and vertically, without failing.
TEST(SHXCorpusTest, EveryFontLoadsAndEveryShapeInterprets) {
  struct Case {
    const char* file;
    TkqSHXFontType type;
    size_t shapes;  // glyph shapes, the font information not counted
  };
  const Case cases[] = {
      {"acadsharp_test_shape.shx", TkqSHXFontType::Shapes, 1},
      {"netdxf_shape.shx", TkqSHXFontType::Shapes, 1},
      {"ezdxf_ltypeshp.shx", TkqSHXFontType::Shapes, 5},
      {"ezdxf_iso3098.shx", TkqSHXFontType::Unicode, 318},
      {"ezdxf_kst32b.shx", TkqSHXFontType::Unicode, 6721},
      {"ezdxf_azomix_i.shx", TkqSHXFontType::Unicode, 7093},
  };
  if (!std::filesystem::is_directory(ShxCorpus("")))
    GTEST_SKIP() << "no corpus at " << ShxCorpus("");
  size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ShxCorpus(""))) {
    if (entry.path().extension() == ".shx") ++seen;
  }
  EXPECT_EQ(seen, std::size(cases)) << "a new SHX file in the corpus: add it here";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TkqSHXFont font = LoadFont(ShxCorpus(c.file));
    EXPECT_EQ(font.FontType, c.type);
    EXPECT_EQ(font.Shapes.size(), c.shapes);
    for (size_t i = 0; i < font.Shapes.size(); ++i) {
      for (bool vertical : {false, true}) {
        const TkqSHXShapeForm* form = font.Shape(static_cast<int>(i), vertical);
        ASSERT_NE(form, nullptr) << "shape " << font.Shapes[i].Number << " " << font.Shapes[i].Name;
        ASSERT_FALSE(form->Points.empty());
        EXPECT_FALSE(form->Points.front().PenDown);
      }
    }
  }
}

// Named shapes of the corpus fonts, their points worked out by hand from the bytes.
TEST(SHXShapeTest, NamedShapesOfTheCorpusFonts) {
  if (!std::filesystem::exists(ShxCorpus("ezdxf_ltypeshp.shx"))) GTEST_SKIP() << "no corpus";
  TkqSHXFont font = LoadFont(ShxCorpus("ezdxf_ltypeshp.shx"));
  struct Case {
    const char* name;
    TkqSHXPoints points;
  };
  const Case cases[] = {
      // 0x14 north 1, pen up, 0x1C south 1, pen down, 0x1C south 1.
      {"TRACK1", {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, -1, 0, 1}}},
      // 0x12 north-east, 0x1E south-east.
      {"ZIG", {{0, 0, 0, 0}, {1, 1, 0, 1}, {2, 0, 0, 1}}},
      {"BOX",
       {{0, 0, 0, 0}, {0, 1, 0, 1}, {2, 1, 0, 1}, {2, -1, 0, 1}, {0, -1, 0, 1}, {0, 0, 0, 1}}},
      // Code 10, radius 1, flags 0xC0: clockwise full circle from octant 4 (centre (1, 0)),
      // two half circles.
      {"CIRC1", {{0, 0, 0, 0}, {2, 0, -1, 1}, {0, 0, -1, 1}}},
      // 0x25: 2 x (-0.5, 1); code 10 radius 2, flags 0xC4: clockwise, octant 4, four
      // octants: a half circle to (3, 2); 0x2B: 2 x (-0.5, -1).
      {"BAT", {{0, 0, 0, 0}, {-1, 2, 0, 1}, {3, 2, -1, 1}, {2, 0, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int index = NamedShape(font, c.name);
    ASSERT_GE(index, 0);
    const TkqSHXShapeForm* form = font.Shape(index, false);
    ASSERT_NE(form, nullptr);
    ExpectPoints(form->Points, c.points);
  }
  // The box of BAT takes in its arc: the half circle about (1, 2) of radius 2 reaches
  // y = 4 at its top (sampled, so slightly below).
  const TkqSHXShapeForm* bat = font.Shape(NamedShape(font, "BAT"), false);
  EXPECT_NEAR(bat->BoxMinX, -1, kEps);
  EXPECT_NEAR(bat->BoxMaxX, 3, kEps);
  EXPECT_NEAR(bat->BoxMinY, 0, kEps);
  EXPECT_GT(bat->BoxMaxY, 3.7);
  EXPECT_LE(bat->BoxMaxY, 4 + kEps);
}

// A shape scaled by codes 3 and 4 (MY-SHAPE multiplies by 149 and 67, divides by 136, 2
// and 128, and undoes it all at its end): its first line is drawn at that scale.
TEST(SHXShapeTest, ScaleCodesOfACorpusShape) {
  if (!std::filesystem::exists(ShxCorpus("acadsharp_test_shape.shx"))) GTEST_SKIP() << "no corpus";
  TkqSHXFont font = LoadFont(ShxCorpus("acadsharp_test_shape.shx"));
  const TkqSHXShapeForm* form = font.Shape(NamedShape(font, "MY-SHAPE"), false);
  ASSERT_NE(form, nullptr);
  const double scale = 149.0 * 67 / 136 / 2 / 128;
  // Pen up, 9: (13, -11); pen down, 9: (11, 0).
  ASSERT_GE(form->Points.size(), 3u);
  EXPECT_NEAR(form->Points[1].X, 13 * scale, 1e-9);
  EXPECT_NEAR(form->Points[1].Y, -11 * scale, 1e-9);
  EXPECT_EQ(form->Points[1].PenDown, 0);
  EXPECT_NEAR(form->Points[2].X, 24 * scale, 1e-9);
  EXPECT_EQ(form->Points[2].PenDown, 1);
  EXPECT_NEAR(form->Scale, 1, 1e-12);
}

// The interpreter's codes on shapes written for the test.
TEST(SHXShapeTest, InterpreterCodes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool vertical;
    TkqSHXPoints points;
  };
  const double b45 = std::tan(45.0 / 4 * M_PI / 180);  // bulge of one octant
  const Case cases[] = {
      {"code 14 before a vector: skipped for horizontal text",
       {14, 0x10, 0x14, 0},
       false,
       {{0, 0, 0, 0}, {0, 1, 0, 1}}},
      {"code 14 before a vector: drawn for vertical text",
       {14, 0x10, 0x14, 0},
       true,
       {{0, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 0, 1}}},
      {"code 14 skips a whole command with its bytes",
       {14, 8, 5, 5, 0x10, 0},
       false,
       {{0, 0, 0, 0}, {1, 0, 0, 1}}},
      {"code 10 flags 0: full circle counter-clockwise from octant 0",
       {10, 2, 0x00, 0},
       false,
       {{0, 0, 0, 0}, {-4, 0, 1, 1}, {0, 0, 1, 1}}},
      {"code 10: one octant clockwise from octant 2",
       {10, 4, 0xA1, 0},
       false,
       {{0, 0, 0, 0}, {4 * std::cos(M_PI / 4), -4 + 4 * std::sin(M_PI / 4), -b45, 1}}},
      {"code 3 with 0 leaves the scale", {3, 0, 0x20, 0}, false, {{0, 0, 0, 0}, {2, 0, 0, 1}}},
      {"code 3 and 4 scale", {4, 6, 3, 4, 0x20, 0}, false, {{0, 0, 0, 0}, {3, 0, 0, 1}}},
      {"code 8 signed bytes", {8, 0xFB, 3, 0}, false, {{0, 0, 0, 0}, {-5, 3, 0, 1}}},
      {"code 12 bulge by displacement", {12, 10, 0, 127, 0}, false, {{0, 0, 0, 0}, {10, 0, 1, 1}}},
      {"code 13 list of bulges",
       {13, 10, 0, 127, 0, 10, 0x81, 0, 0, 0x10, 0},
       false,
       {{0, 0, 0, 0}, {10, 0, 1, 1}, {10, 10, -1, 1}, {11, 10, 0, 1}}},
      {"codes 5 and 6: the pop is a pen-up point",
       {5, 0x20, 6, 0x14, 0},
       false,
       {{0, 0, 0, 0}, {2, 0, 0, 1}, {0, 0, 0, 0}, {0, 1, 0, 1}}},
      {"pen up moves are pen-up points",
       {2, 0x20, 1, 0x20, 0},
       false,
       {{0, 0, 0, 0}, {2, 0, 0, 0}, {4, 0, 0, 1}}},
      {"no code 0: the bytes' end ends the shape", {0x20}, false, {{0, 0, 0, 0}, {2, 0, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TkqSHXFont font = FontFromShapes({{0, "t", {10, 2, 0}}, {65, "A", c.bytes}});
    const TkqSHXShapeForm* form = ShapeOf(font, 65, c.vertical);
    ASSERT_NE(form, nullptr);
    ExpectPoints(form->Points, c.points);
  }
}

// Code 11: a fractional arc; an end offset of 0 ends on a full octant boundary.
TEST(SHXShapeTest, FractionalArcs) {
  struct Case {
    const char* what;
    std::vector<uint8_t> args;  // start offset, end offset, radius high, low, flags
    double startDegrees, endDegrees;
  };
  const Case cases[] = {
      // Octant 0, two octants, end offset 0 counts as a whole octant: 0 to 90 degrees.
      {"end offset 0", {0, 0, 0, 10, 0x02}, 0, 90},
      // Start offset 128: round(22.5) = 23 degrees; end offset 64: 11 degrees in octant 1.
      {"offsets", {128, 64, 0, 10, 0x02}, 23, 56},
      // Clockwise from octant 2 (90), one octant, end offset 0: 90 to 45.
      {"clockwise", {0, 0, 0, 10, 0xA1}, 90, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes{11};
    bytes.insert(bytes.end(), c.args.begin(), c.args.end());
    bytes.push_back(0);
    TkqSHXFont font = FontFromShapes({{0, "t", {10, 2, 0}}, {65, "A", bytes}});
    const TkqSHXShapeForm* form = ShapeOf(font, 65);
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->Points.size(), 2u);
    const double a0 = c.startDegrees * M_PI / 180, a1 = c.endDegrees * M_PI / 180;
    EXPECT_NEAR(form->Points[1].X, 10 * (std::cos(a1) - std::cos(a0)), 1e-9);
    EXPECT_NEAR(form->Points[1].Y, 10 * (std::sin(a1) - std::sin(a0)), 1e-9);
    EXPECT_NEAR(form->Points[1].Bulge, std::tan((a1 - a0) / 4), 1e-9);
  }
}

// Sub-shapes: drawn at the current position and scale; missing ones fail the shape.
TEST(SHXShapeTest, SubShapes) {
  TkqSHXFont font = FontFromShapes({{0, "t", {10, 2, 0}},
                                    {63, "Q", {0x40, 0}},
                                    {65, "A", {0x20, 0}},
                                    {66, "B", {0x14, 4, 2, 7, 65, 0x10, 0}},
                                    {67, "C", {7, 99, 0}}});
  const TkqSHXShapeForm* b = ShapeOf(font, 66);
  ASSERT_NE(b, nullptr);
  ExpectPoints(b->Points, {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 0, 0}, {4, 1, 0, 1}, {6, 1, 0, 1}});
  EXPECT_NEAR(b->Scale, 2, kEps);
  EXPECT_EQ(ShapeOf(font, 67), nullptr) << "a missing sub-shape fails the shape";

  TkqSHXTextResult text;
  ShapeSHXText(font, nullptr, "C", {}, false, text);
  EXPECT_NEAR(text.Advance, 4, kEps) << "the failed shape is drawn as '?'";
}

// Mend: code 7 may not call a shape already being drawn, and nests at most 16 deep.
TEST(SHXMendTest, SubShapeRecursionAndDepth) {
  TkqSHXFont font = LoadFont(FontFixture("shapes-subshape-recursion.shx"));
  EXPECT_EQ(ShapeOf(font, 'A'), nullptr) << "a shape that calls itself";
  EXPECT_EQ(ShapeOf(font, 'B'), nullptr) << "two shapes that call each other";
  EXPECT_EQ(ShapeOf(font, 1), nullptr) << "19 nested sub-shapes";
  EXPECT_EQ(ShapeOf(font, 3), nullptr) << "17 nested sub-shapes";
  const TkqSHXShapeForm* deepest = ShapeOf(font, 4);
  ASSERT_NE(deepest, nullptr) << "16 nested sub-shapes are allowed";
  EXPECT_NEAR(deepest->EndX, 2, kEps);
  TkqSHXTextResult text;
  ShapeSHXText(font, nullptr, "AB", {}, false, text);
  EXPECT_EQ(text.Points.size(), 10u) << "two '?' boxes of five points";
}

// Repeated scale factors stop at a finite scale, so points never become infinite.
TEST(SHXMendTest, ScaleStaysFinite) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 200; ++i) bytes.insert(bytes.end(), {4, 255});
  bytes.insert(bytes.end(), {0x10, 0});
  TkqSHXFont font = FontFromShapes({{0, "t", {10, 2, 0}}, {65, "A", bytes}});
  const TkqSHXShapeForm* form = ShapeOf(font, 65);
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(form->Points.size(), 2u);
  EXPECT_TRUE(std::isfinite(form->Points[1].X));
  EXPECT_EQ(form->Points[1].X, 1e9);
}

// Mend: the position stack ignores a push beyond its four places and a pop when empty.
TEST(SHXMendTest, PositionStackBounds) {
  TkqSHXFont font = LoadFont(FontFixture("shapes-position-stack.shx"));
  const TkqSHXShapeForm* form = ShapeOf(font, '1');
  ASSERT_NE(form, nullptr);
  // Pushes at x = 0..3 are kept, those at 4 and 5 dropped; four pops go back to 3, 2, 1
  // and 0; the other three pops do nothing; then north 1.
  TkqSHXPoints expected{{0, 0, 0, 0}};
  for (int x = 1; x <= 6; ++x) expected.push_back({static_cast<double>(x), 0, 0, 1});
  for (int x = 3; x >= 0; --x) expected.push_back({static_cast<double>(x), 0, 0, 0});
  expected.push_back({0, 1, 0, 1});
  ExpectPoints(form->Points, expected);
}

// Mend: codes 9 and 13 stop at the end of the shape's bytes without their (0, 0).
TEST(SHXMendTest, UnterminatedListsStopAtTheShapeEnd) {
  TkqSHXFont font = LoadFont(FontFixture("shapes-unterminated-lists.shx"));
  const TkqSHXShapeForm* pairs = ShapeOf(font, '9');
  ASSERT_NE(pairs, nullptr);
  ExpectPoints(pairs->Points, {{0, 0, 0, 0}, {2, 0, 0, 1}, {2, 2, 0, 1}});
  const TkqSHXShapeForm* bulges = ShapeOf(font, '3');
  ASSERT_NE(bulges, nullptr);
  ExpectPoints(bulges->Points, {{0, 0, 0, 0}, {4, 0, 1, 1}, {4, 4, 0, 1}});
}

// Mend: a big font with more escape ranges than the table holds is refused.
TEST(SHXMendTest, BigFontWithTooManyRangesIsRefused) {
  TkqSHXFont font(FontFixture("bigfont-65-ranges.shx").string());
  EXPECT_FALSE(font.Load());
  EXPECT_FALSE(font.Loaded);
  EXPECT_NE(font.LoadError.find("65 escape ranges"), std::string::npos) << font.LoadError;
  EXPECT_TRUE(font.Shapes.empty());
}

// Mend: the index is read for the entries the file holds, not the count it declares.
TEST(SHXMendTest, BigFontIndexCountBeyondTheFile) {
  TkqSHXFont font = LoadFont(FontFixture("bigfont-index-count-too-large.shx"));
  EXPECT_EQ(font.ShapeCount, 200);
  ASSERT_EQ(font.Shapes.size(), 2u);
  EXPECT_NE(ShapeOf(font, 0x8140), nullptr);
  EXPECT_NE(ShapeOf(font, 0x8141), nullptr);
}

// Mend: a shape whose offset and length pass the end of the file is left out.
TEST(SHXMendTest, BigFontShapePastTheEnd) {
  TkqSHXFont font = LoadFont(FontFixture("bigfont-shape-past-end.shx"));
  ASSERT_EQ(font.Shapes.size(), 1u);
  EXPECT_NE(ShapeOf(font, 0x8140), nullptr);
  EXPECT_EQ(font.FindShape(0x8141), -1);
}

// A big font: its font information, ranges and shapes (found by binary search).
TEST(SHXBigFontTest, SmallBigFont) {
  TkqSHXFont font = LoadFont(FontFixture("bigfont-small.shx"));
  EXPECT_EQ(font.FontType, TkqSHXFontType::BigFont);
  EXPECT_FALSE(font.IsExtendedBigFont());
  EXPECT_EQ(font.Above, 8);
  EXPECT_EQ(font.FontName, "big");
  ASSERT_EQ(font.Ranges.size(), 1u);
  EXPECT_TRUE(font.IsEscapeByte(0x81));
  EXPECT_TRUE(font.IsEscapeByte(0x9F));
  EXPECT_FALSE(font.IsEscapeByte(0xA0));
  struct Case {
    uint16_t number;
    const char* name;
    TkqSHXPoints points;
  };
  const Case cases[] = {
      {0x8140,
       "SQUARE",
       {{0, 0, 0, 0}, {4, 0, 0, 1}, {4, 4, 0, 1}, {0, 4, 0, 1}, {0, 0, 0, 1}, {6, 0, 0, 0}}},
      // Two-byte sub-shape number, high byte first; then 0x24 from where it ended.
      {0x8141,
       "CALL",
       {{0, 0, 0, 0},
        {0, 0, 0, 0},
        {4, 0, 0, 1},
        {4, 4, 0, 1},
        {0, 4, 0, 1},
        {0, 0, 0, 1},
        {6, 0, 0, 0},
        {6, 2, 0, 0}}},
      // Radius 4, flags 0x04: counter-clockwise from octant 0, four octants.
      {0x8142, "ARC", {{0, 0, 0, 0}, {-8, 0, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int index = font.FindShape(c.number);
    ASSERT_GE(index, 0);
    EXPECT_EQ(font.Shapes[static_cast<size_t>(index)].Name, c.name);
    const TkqSHXShapeForm* form = font.Shape(index, false);
    ASSERT_NE(form, nullptr);
    ExpectPoints(form->Points, c.points);
  }
}

// A text mixing a primary font and a big font: escape bytes pair with the next byte; a
// last byte in an escape range is a primary-font character; primary characters are scaled
// by the ratio of the fonts' heights.
TEST(SHXBigFontTest, TextWithBigFont) {
  TkqSHXFont big = LoadFont(FontFixture("bigfont-small.shx"));
  TkqSHXFont primary = FontFromShapes(
      {{0, "t", {4, 1, 0}}, {63, "Q", {0x10, 0}}, {65, "A", {0x20, 0}}, {0x81, "X", {0x30, 0}}});
  TkqSHXTextResult r;
  ShapeSHXText(primary, &big,
               "\x81\x40"
               "A\x81",
               {}, false, r);
  // Big square advances 6; 'A' advances 2 x (8 / 4); the trailing 0x81 is the primary
  // shape 0x81: 3 x 2.
  EXPECT_NEAR(r.Advance, 6 + 4 + 6, kEps);
  EXPECT_TRUE(r.UsedBigFont);
  EXPECT_EQ(r.Above, 8);
  // UTF-16 text: a unit whose high byte is an escape byte goes to the big font.
  ShapeSHXText(primary, &big, {}, u"\x8140\x0041", false, r);
  EXPECT_NEAR(r.Advance, 6 + 4, kEps);
  // A big-font code the big font lacks is '?' of the primary font.
  ShapeSHXText(primary, &big, "\x85\x40", {}, false, r);
  EXPECT_NEAR(r.Advance, 2, kEps);
  EXPECT_FALSE(r.UsedBigFont);
  EXPECT_EQ(r.Above, 4);
  EXPECT_EQ(r.Below, -1);
}

// The control bytes 1 to 4 switch underline and overline, and draw nothing themselves.
TEST(SHXTextTest, UnderlineAndOverline) {
  TkqSHXFont font = FontFromShapes({{0, "t", {10, 2, 0}}, {65, "A", {0x80, 0}}});
  TkqSHXTextResult r;
  ShapeSHXText(font, nullptr,
               "\x01"
               "A\x02"
               "A\x03"
               "A",
               {}, false, r);
  EXPECT_NEAR(r.Advance, 24, kEps);
  // A: 2 points; underline: 2 points; A: 2 points; A: 2 points; overline 2 points.
  ASSERT_EQ(r.Points.size(), 10u);
  ExpectPoints({r.Points[2], r.Points[3]}, {{-1.2, -2, 0, 0}, {6.8, -2, 0, 1}});
  ExpectPoints({r.Points[8], r.Points[9]}, {{16 - 1.2, 12, 0, 0}, {24 - 1.2, 12, 0, 1}});
}

// Arcs become chords with the rotation the text drawing uses; pen-up points start
// polylines; drawn on the recording canvas at ten pixels per font unit.
TEST(SHXTextTest, PolylinesOnTheRecordingCanvas) {
  if (!std::filesystem::exists(ShxCorpus("ezdxf_ltypeshp.shx"))) GTEST_SKIP() << "no corpus";
  TkqSHXFont font = LoadFont(ShxCorpus("ezdxf_ltypeshp.shx"));
  TRecordingCanvas canvas(100, 100);
  struct Case {
    const char* name;
    std::vector<std::vector<TDevicePoint>> lines;
  };
  const Case cases[] = {
      {"TRACK1", {{{50, 50}, {50, 40}}, {{50, 50}, {50, 60}}}},
      {"BOX", {{{50, 50}, {50, 40}, {70, 40}, {70, 60}, {50, 60}, {50, 50}}}},
      // A circle of radius 10 pixels about (60, 50) in 4 chords per half: (50, 50), then
      // clockwise (Y up in font units, down on the canvas).
      {"CIRC1",
       {{{50, 50},
         {53, 43},
         {60, 40},
         {67, 43},
         {70, 50},
         {67, 57},
         {60, 60},
         {53, 57},
         {50, 50}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas.Clear();
    const TkqSHXShapeForm* form = font.Shape(NamedShape(font, c.name), false);
    ASSERT_NE(form, nullptr);
    for (const auto& line : SHXPolylines(form->Points, 4)) {
      std::vector<TDevicePoint> device;
      for (const auto& p : line)
        device.push_back({static_cast<int32_t>(std::lround(50 + 10 * p.X)),
                          static_cast<int32_t>(std::lround(50 - 10 * p.Y))});
      canvas.Polyline(device);
    }
    const auto records = canvas.RecordsOf(TCanvasOp::Polyline);
    ASSERT_EQ(records.size(), c.lines.size());
    for (size_t i = 0; i < records.size(); ++i)
      EXPECT_EQ(records[i].Points, c.lines[i]) << Describe(records[i]);
  }
}

// The horizontal advance of a glyph of an SHP source, worked out from its text: the X
// displacements of codes 8 and 9 and of vector bytes, skipping the command after 14.
// Only the codes those glyphs use are understood; others fail the test.
double AdvanceFromShp(const std::string& shp, uint16_t code) {
  char header[16];
  std::snprintf(header, sizeof header, "*%05X,", code);
  const size_t at = shp.find(header);
  EXPECT_NE(at, std::string::npos) << header;
  if (at == std::string::npos) return 0;
  const size_t bodyStart = shp.find('\n', at) + 1;
  const size_t bodyEnd = shp.find("\n\n", bodyStart);
  std::string body = shp.substr(bodyStart, bodyEnd - bodyStart);
  for (char& ch : body)
    if (ch == '(' || ch == ')' || ch == '\n' || ch == '\r') ch = ',';
  // SHP numbers with a leading zero are hexadecimal ("012" is the vector byte 0x12).
  std::vector<long> v;
  std::stringstream ss(body);
  for (std::string item; std::getline(ss, item, ',');) {
    item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
    if (item.empty()) continue;
    v.push_back(item.size() > 1 && item[0] == '0' ? std::stol(item, nullptr, 16) : std::stol(item));
  }
  double x = 0;
  bool skip = false;
  for (size_t i = 0; i < v.size();) {
    const long c = v[i++];
    const bool run = !skip;
    if (c != 14) skip = false;
    if (c == 0) break;
    if (c == 1 || c == 2) continue;
    if (c == 14) {
      skip = true;
      continue;
    }
    if (c == 8) {
      if (run) x += v[i];
      i += 2;
    } else if (c == 9) {
      for (; v[i] != 0 || v[i + 1] != 0; i += 2)
        if (run) x += v[i];
      i += 2;
    } else {
      ADD_FAILURE() << "code " << c << " in glyph " << header;
      break;
    }
  }
  return x;
}

// iso3098.shx strokes "ABC 123" with the advances its source gives. The font has no
// space glyph, so the space is drawn as '?', as every missing character is.
TEST(SHXCorpusTest, Iso3098AdvancesMatchTheSource) {
  if (!std::filesystem::exists(ShxCorpus("ezdxf_iso3098.shx"))) GTEST_SKIP() << "no corpus";
  TkqSHXFont font = LoadFont(ShxCorpus("ezdxf_iso3098.shx"));
  std::ifstream in(ShxCorpus("ezdxf_iso3098.shp"), std::ios::binary);
  std::stringstream source;
  source << in.rdbuf();
  std::string shp = source.str();
  shp.erase(std::remove(shp.begin(), shp.end(), '\r'), shp.end());
  EXPECT_EQ(font.Above, 32);
  EXPECT_EQ(font.Below, 0);
  EXPECT_EQ(font.FindShape(' '), -1);
  double expected = 0;
  for (char ch : std::string("ABC?123")) {
    SCOPED_TRACE(std::string(1, ch));
    const double advance = AdvanceFromShp(shp, static_cast<uint16_t>(ch));
    EXPECT_GT(advance, 0);
    TkqSHXTextResult one;
    ShapeSHXText(font, nullptr, std::string(1, ch), {}, false, one);
    EXPECT_NEAR(one.Advance, advance, kEps);
    expected += advance;
  }
  TkqSHXTextResult r;
  ShapeSHXText(font, nullptr, "ABC 123", {}, false, r);
  EXPECT_NEAR(r.Advance, expected, kEps);
  EXPECT_EQ(r.Above, 32);
  TkqSHXTextResult wide;
  ShapeSHXText(font, nullptr, {}, u"ABC 123", false, wide);
  EXPECT_EQ(wide.Points, r.Points);
  // The extents without the points agree.
  TkqSHXTextResult extents;
  ShapeSHXText(font, nullptr, "ABC 123", {}, false, extents, false);
  EXPECT_TRUE(extents.Points.empty());
  EXPECT_NEAR(extents.Advance, r.Advance, kEps);
  // 'A' pinned: pen up to (7, 4), up the left leg, down the right one, the bar.
  TkqSHXTextResult a;
  ShapeSHXText(font, nullptr, "A", {}, false, a);
  ExpectPoints(a.Points, {{0, 0, 0, 0},
                          {7, 4, 0, 0},
                          {17, 32, 0, 1},
                          {26, 4, 0, 1},
                          {10, 12, 0, 0},
                          {23, 12, 0, 1},
                          {24, 0, 0, 0}});
}

// Not an SHX file, an empty file, a missing file: no font, a reason, no exception.
TEST(SHXFontTest, FilesThatAreNotFonts) {
  TkqSHXFont font;
  EXPECT_FALSE(font.LoadFromBytes("AutoCAD-86 shapes 2.0\r\n\x1a"));
  EXPECT_NE(font.LoadError.find("signature"), std::string::npos);
  EXPECT_FALSE(font.LoadFromBytes(""));
  EXPECT_FALSE(font.LoadFromBytes(std::string("AutoCAD-86 unifont 1.0\r\n\x1a", 25)));
  TkqSHXFont missing("/nonexistent/simplex.shx");
  EXPECT_FALSE(missing.Load());
  EXPECT_FALSE(missing.LoadError.empty());
  TkqSHXTextResult r;
  ShapeSHXText(missing, nullptr, "ABC", {}, false, r);
  EXPECT_TRUE(r.Points.empty());
}

}  // namespace
}  // namespace draftwell
