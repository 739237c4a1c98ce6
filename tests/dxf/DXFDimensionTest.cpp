// Dimensions and leaders. Dimensions are drawn through the block the file stores for each,
// with their definition points kept, and counted in the load report when that block is
// missing. Leaders draw their path and an arrowhead of their own.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/Dimensions.h"
#include "model/SimpleEntities.h"

namespace draftwell {
namespace {

TEST(DXFDimensionTest, StoredBlocksDrawEveryKindAndAMissingOneIsCounted) {
  const std::filesystem::path fixture =
      std::filesystem::path(DRAFTWELL_FIXTURES_DIR) / "dxf" / "dimensions-stored-blocks.dxf";
  TkqConverterRef conv = test::LoadDxfText(test::ReadFile(fixture));
  struct Expected {
    const char* block;
    TkqDimensionKind kind;
  };
  const Expected expected[] = {{"*D1", TkqDimensionKind::Rotated},
                               {"*D2", TkqDimensionKind::Aligned},
                               {"*D3", TkqDimensionKind::Radius},
                               {"*D4", TkqDimensionKind::Angular},
                               {"", TkqDimensionKind::Rotated}};
  std::vector<TkqDXFDimension*> dims;
  for (int i = 0; i < conv->EntityCount(); ++i)
    if (auto* d = dynamic_cast<TkqDXFDimension*>(conv->Entity(i))) dims.push_back(d);
  ASSERT_EQ(dims.size(), std::size(expected));
  for (size_t i = 0; i < dims.size(); ++i) {
    SCOPED_TRACE(i);
    const TkqDXFDimension& d = *dims[i];
    EXPECT_EQ(d.Kind(), expected[i].kind);
    EXPECT_EQ(d.Block ? d.Block->Name : std::string(), expected[i].block);
    EXPECT_EQ(d.GetLayer()->Name, "DIM");
    // A stored block places the dimension: its box is the block's own.
    EXPECT_EQ(IsBadBox3(d.Box), d.Block == nullptr);
  }
  const TkqDXFDimension& linear = *dims[0];
  EXPECT_EQ(linear.DefPoint, (TPoint3{40, 20, 0}));
  EXPECT_EQ(linear.TextMidPoint, (TPoint3{25, 22, 0}));
  EXPECT_EQ(linear.ExtPoint1, (TPoint3{10, 10, 0}));
  EXPECT_EQ(linear.ExtPoint2, (TPoint3{40, 10, 0}));
  EXPECT_EQ(linear.DimType, 32);
  EXPECT_EQ(linear.StyleName, "STANDARD");
  EXPECT_NEAR(linear.Box.TopLeft.X, 10, 1e-9);
  EXPECT_NEAR(linear.Box.BottomRight.X, 40, 1e-9);
  EXPECT_EQ(conv->Report.Count(TkqLoadReport::TkqReportKind::Unsupported, "DIMENSION"), 0);
  EXPECT_EQ(
      conv->Report.Count(TkqLoadReport::TkqReportKind::Unsupported, "DIMENSION without block"), 1);
}

TEST(DXFDimensionTest, ACopyKeepsTheDefinitionPointsAndTheBlock) {
  TkqDXFBlock block;
  TkqDXFDimension source;
  source.Block = &block;
  source.DimType = 128 | 1;
  source.DefPoint = {1, 2, 3};
  source.ExtPoint1 = {4, 5, 6};
  source.ExtPoint2 = {7, 8, 9};
  source.TextMidPoint = {10, 11, 12};
  source.UserText = "<> mm";
  TkqDXFDimension copy;
  copy.Assign(source);
  EXPECT_EQ(copy.Block, &block);
  EXPECT_TRUE(copy.HasUserText());
  EXPECT_EQ(copy.Kind(), TkqDimensionKind::Aligned);
  EXPECT_EQ(copy.DefPoint, source.DefPoint);
  EXPECT_EQ(copy.ExtPoint1, source.ExtPoint1);
  EXPECT_EQ(copy.ExtPoint2, source.ExtPoint2);
  EXPECT_EQ(copy.TextMidPoint, source.TextMidPoint);
  EXPECT_EQ(copy.UserText, "<> mm");
}

TEST(DXFLeaderTest, PathAndArrowFlagsAreRead) {
  TkqConverterRef conv = test::LoadDxfText(test::EntitiesDxf(test::Dxf({{0, "LEADER"},
                                                                        {8, "L"},
                                                                        {71, "1"},
                                                                        {72, "0"},
                                                                        {76, "3"},
                                                                        {10, "0"},
                                                                        {20, "0"},
                                                                        {10, "10"},
                                                                        {20, "0"},
                                                                        {10, "10"},
                                                                        {20, "5"},
                                                                        {40, "2.5"}}) +
                                                             test::Dxf({{0, "LEADER"},
                                                                        {71, "0"},
                                                                        {72, "1"},
                                                                        {10, "0"},
                                                                        {20, "0"},
                                                                        {10, "5"},
                                                                        {20, "5"},
                                                                        {10, "10"},
                                                                        {20, "0"}})));
  ASSERT_EQ(conv->EntityCount(), 2);
  auto* straight = dynamic_cast<TkqDXFLeader*>(conv->Entity(0));
  auto* curved = dynamic_cast<TkqDXFLeader*>(conv->Entity(1));
  ASSERT_TRUE(straight && curved);
  EXPECT_EQ(straight->Vertices.size(), 3u);
  EXPECT_FALSE(straight->SplinePath);
  EXPECT_TRUE(straight->ArrowShown());
  EXPECT_EQ(straight->ArrowTip, (TPoint3{0, 0, 0}));
  EXPECT_EQ(straight->LastVertex, (TPoint3{10, 5, 0}));
  EXPECT_FLOAT_EQ(straight->ArrowAngle, 180);  // from (10, 0) towards the tip
  // The arrow (1 unit long, from the header's defaults) lies in the leader's box.
  ASSERT_NE(straight->ArrowInsert->Block, nullptr);
  EXPECT_EQ(straight->ArrowInsert->GetLayer(), straight->GetLayer());
  EXPECT_NEAR(straight->Box.TopLeft.Y, 5, 1e-9);
  EXPECT_LT(straight->GetBox().BottomRight.Y, 0);
  // The spline path passes through its vertices and has no arrow.
  EXPECT_TRUE(curved->SplinePath);
  EXPECT_FALSE(curved->HasArrow);
  EXPECT_FALSE(curved->ArrowShown());
  EXPECT_GT(curved->OutlinePoints().size(), 3u);
  EXPECT_EQ(conv->Report.Count(TkqLoadReport::TkqReportKind::Unsupported, "LEADER"), 0);
}

// Leaders that share one arrow block: each decides alone whether its arrow shows.
TEST(DXFLeaderTest, AHiddenArrowLeavesTheSharedBlockAlone) {
  TkqDXFBlock shared;
  std::unique_ptr<TkqDXFEntity> solid = std::make_unique<TkqDXFSolid>();
  shared.AddEntity(solid);
  shared.Complete = true;
  struct Case {
    TPointList vertices;
    bool shown;
    float angle;
  };
  const Case cases[] = {
      {{{0, 0, 0}, {10, 0, 0}}, true, 180},
      {{{0, 0, 0}, {0.5, 0, 0}}, false, 180},         // the arrow would be longer than the segment
      {{{2, 2, 0}, {2, 2, 0}, {2, 2, 0}}, false, 0},  // all at one point: no direction
      {{{0, 0, 0}, {0, 0, 0}, {0, -10, 0}}, true, 90},  // the first distinct vertex counts
  };
  std::vector<std::unique_ptr<TkqDXFLeader>> leaders;
  for (const Case& c : cases) {
    auto leader = std::make_unique<TkqDXFLeader>();
    leader->Vertices = c.vertices;
    leader->ArrowInsert->Block = &shared;
    leader->Loaded(nullptr);
    EXPECT_EQ(leader->ArrowShown(), c.shown);
    EXPECT_FLOAT_EQ(leader->ArrowAngle, c.angle);
    leaders.push_back(std::move(leader));
  }
  EXPECT_TRUE(shared.Children.front()->GetVisible());
  EXPECT_TRUE(leaders[0]->ArrowShown());
  EXPECT_EQ(leaders[0]->ArrowInsert->Block, &shared);
  // A leader with no block named makes its own arrow, even without a drawing around it.
  TkqDXFLeader alone;
  alone.Vertices = {{0, 0, 0}, {10, 0, 0}};
  alone.Loaded(nullptr);
  ASSERT_NE(alone.ArrowInsert->Block, nullptr);
  EXPECT_EQ(alone.ArrowInsert->Block->Children.size(), 1u);
}

}  // namespace
}  // namespace draftwell
