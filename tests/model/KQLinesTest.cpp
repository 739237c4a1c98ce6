#include "model/KQLines.h"

#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport.h"
#include "model/SimpleEntities.h"

namespace draftwell {
namespace {

TkqLines Pattern(std::initializer_list<double> ticks) {
  TkqLines p;
  for (double t : ticks) p.Add(t);
  return p;
}

std::vector<double> Xs(const TPointList& pts) {
  std::vector<double> xs;
  for (const TPoint3& p : pts) xs.push_back(std::round(p.X * 1e9) / 1e9);
  return xs;
}

TEST(KQLinesTest, LineDashesCentredOrFromTheStart) {
  struct Case {
    const char* name;
    double length;
    bool fromStart;
    std::vector<double> xs;
  };
  const Case cases[] = {
      // n = 3, no leftover: the first dash is half of element 0.
      {"centred", 2.25, false, {0, 0.25, 0.5, 1, 1.25, 1.75, 2, 2.25}},
      // The walk ends in a gap: its unpaired end point is dropped.
      {"from the start", 2.25, true, {0, 0.5, 0.75, 1.25, 1.5, 2}},
      // A leftover of 0.25 is split between both ends.
      {"centred with leftover", 2.5, false, {0, 0.375, 0.625, 1.125, 1.375, 1.875, 2.125, 2.5}},
      // Shorter than one repetition: one dash over the whole line.
      {"short", 0.3, false, {0, 0.3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TkqLines p = Pattern({0.5, -0.25});
    p.StartAtBeginning = c.fromStart;
    TPointList out;
    p.Line({0, 0, 0}, {c.length, 0, 0}, out);
    EXPECT_EQ(Xs(out), c.xs);
  }
}

TEST(KQLinesTest, ScaleStretchesThePattern) {
  TkqLines p = Pattern({0.5, -0.25});
  p.SetScale(2);
  TPointList out;
  p.Line({0, 0, 0}, {4.5, 0, 0}, out);
  EXPECT_EQ(Xs(out), (std::vector<double>{0, 0.5, 1, 2, 2.5, 3.5, 4, 4.5}));
  p.SetScale(0);
  EXPECT_EQ(p.Scale(), 1);
}

TEST(KQLinesTest, TooManyRepetitionsDrawSolid) {
  TkqLines p = Pattern({0.5, -0.5});
  TPointList out;
  p.Line({0, 0, 0}, {10000, 0, 0}, out);
  EXPECT_EQ(Xs(out), (std::vector<double>{0, 10000}));
  // A pattern of thousands of ticks cannot make millions of strokes either.
  TkqLines many;
  for (int i = 0; i < 20000; ++i) many.Add(i % 2 ? -0.001 : 0.001);
  out.clear();
  many.Line({0, 0, 0}, {500, 0, 0}, out);
  EXPECT_LE(out.size(), 2u * TkqLines::kMaxElementsWalked);
}

TEST(KQLinesTest, ZeroPatternIsSolidAndMisuseIsAnError) {
  TkqLines zeros = Pattern({0, 0, 0});
  zeros.Normalize();
  EXPECT_TRUE(zeros.IsSolid());
  TPointList out;
  EXPECT_THROW(zeros.Line({0, 0, 0}, {1, 0, 0}, out), EListError);
  TkqLines p = Pattern({1, -1});
  out.push_back({});
  try {
    p.Curve({{0, 0, 0}, {1, 0, 0}}, out, false);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "TkqLines.Curve: DottedSingPts.Count > 0");
  }
}

TEST(KQLinesTest, CurveDashesBendAroundCorners) {
  // A closed unit-ish square of side 4, pattern 3 on 1 off, total 16 = 4 repetitions.
  TkqLines p = Pattern({3, -1});
  p.StartAtBeginning = true;
  TPointList out;
  p.Curve({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, out, true);
  ASSERT_EQ(out.size() % 2, 0u);
  // The second dash runs from (4, 0) ... it starts at 4 along the outline, which is the
  // corner; the third starts at 8: corner (4, 4). The first ends at (3, 0).
  EXPECT_EQ(out[0], (TPoint3{0, 0, 0}));
  EXPECT_EQ(out[1], (TPoint3{3, 0, 0}));
  // A dash spanning a corner is split into two strokes meeting there: the dash from 12
  // to 15 along the outline stays on one side; the centred pattern bends.
  TkqLines centred = Pattern({3, -1});
  TPointList bent;
  centred.Curve({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}, bent, false);
  bool cornerSplit = false;
  for (size_t i = 0; i + 1 < bent.size(); i += 2)
    if (bent[i + 1] == (TPoint3{4, 0, 0}) && i + 2 < bent.size() &&
        bent[i + 2] == (TPoint3{4, 0, 0}))
      cornerSplit = true;
  EXPECT_TRUE(cornerSplit);
}

TEST(KQLinesTest, DashedEntitiesUseTheirLineType) {
  const std::string text =
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLTYPE\n" +
      test::Dxf({{0, "LTYPE"}, {2, "DASHED"}, {49, "0.5"}, {49, "-0.25"}}) +
      "0\nENDTAB\n0\nENDSEC\n" +
      test::EntitiesDxf(test::Dxf(
          {{0, "LINE"}, {6, "DASHED"}, {11, "2.25"}, {0, "LINE"}, {6, "MISSING"}, {11, "2.25"}}));
  TkqConverterRef c = test::LoadDxfText(text);
  auto* dashed = dynamic_cast<TkqDXFLine*>(c->Entity(0));
  auto* missing = dynamic_cast<TkqDXFLine*>(c->Entity(1));
  ASSERT_TRUE(dashed && missing);
  EXPECT_EQ(dashed->Points.size(), 8u);
  EXPECT_EQ(missing->Points.size(), 2u);  // an unknown line type draws continuous
}

TEST(KQLinesTest, LineFromBaseAnchorsThePhase) {
  TkqLines p = Pattern({1, -1});
  TPointList a, b;
  p.LineFromBase({0.5, 0, 0}, {4, 0, 0}, a, {0, 0, 0});
  p.LineFromBase({0.5, 1, 0}, {4, 1, 0}, b, {0, 7, 0});
  // Both lines share the phase of their base points: dashes at [0,1), [2,3) ...
  EXPECT_EQ(Xs(a), (std::vector<double>{0.5, 1, 2, 3}));
  EXPECT_EQ(Xs(b), Xs(a));
}

}  // namespace
}  // namespace draftwell
