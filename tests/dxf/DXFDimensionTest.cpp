// Dimensions and leaders. Dimensions are drawn through the block the file stores for each,
// with their definition points kept; without one, a block is generated from the points and
// the dimension style. Leaders draw their path and an arrowhead of their own.

#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport.h"
#include "geometry/TextHelpers.h"
#include "model/Colors.h"
#include "model/Curves.h"
#include "model/DXFConv.h"
#include "model/Dimensions.h"
#include "model/MText.h"
#include "model/SimpleEntities.h"

namespace draftwell {
namespace {

TEST(DXFDimensionTest, StoredBlocksDrawEveryKindAndAMissingOneIsGenerated) {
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
                               {"kqDim0", TkqDimensionKind::Rotated}};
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
    EXPECT_EQ(d.Generated(), i == 4);
    EXPECT_FALSE(IsBadBox3(d.Box));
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
}

// A block named but never defined draws nothing and is said so once; one defined after
// the dimension is found.
TEST(DXFDimensionTest, ABlockThatNeverArrivesIsReported) {
  const std::string dimension =
      test::Dxf({{0, "DIMENSION"}, {2, "*D9"}, {10, "10"}, {20, "5"}, {14, "10"}, {70, "32"}});
  const std::string later = test::Dxf({{0, "SECTION"},
                                       {2, "BLOCKS"},
                                       {0, "BLOCK"},
                                       {2, "*D9"},
                                       {70, "1"},
                                       {0, "LINE"},
                                       {11, "1"},
                                       {0, "ENDBLK"},
                                       {0, "ENDSEC"}});
  for (const bool defined : {false, true}) {
    SCOPED_TRACE(defined);
    const std::string entities = test::EntitiesDxf(dimension);
    // The blocks follow the entities: the dimension waits for its block.
    const std::string text =
        defined ? entities.substr(0, entities.rfind("0\nEOF")) + later + "0\nEOF\n" : entities;
    TkqConverterRef conv = test::LoadDxfText(text);
    auto* d = dynamic_cast<TkqDXFDimension*>(conv->Entity(0));
    ASSERT_NE(d, nullptr);
    d->GetBox();
    d->GetBox();
    EXPECT_EQ(d->Block != nullptr, defined);
    EXPECT_EQ(conv->Report.Count(TkqLoadReport::TkqReportKind::NotDrawn,
                                 "DIMENSION whose block is missing"),
              defined ? 0 : 1);
  }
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

// What a generated block holds, by kind of entity.
struct Pieces {
  std::vector<const TkqDXFLine*> lines;
  std::vector<const TkqDXFSolid*> solids;
  std::vector<const TkqDXFArc*> arcs;
  std::vector<const TkqDXFMText*> texts;
};

Pieces PiecesOf(const TkqDXFDimension& d) {
  Pieces p;
  if (!d.Block) return p;
  for (const auto& child : d.Block->Children) {
    const TkqDXFEntity* e = child.get();
    if (const auto* solid = dynamic_cast<const TkqDXFSolid*>(e))
      p.solids.push_back(solid);
    else if (const auto* line = dynamic_cast<const TkqDXFLine*>(e))
      p.lines.push_back(line);
    else if (const auto* arc = dynamic_cast<const TkqDXFArc*>(e))
      p.arcs.push_back(arc);
    else if (const auto* text = dynamic_cast<const TkqDXFMText*>(e))
      p.texts.push_back(text);
  }
  return p;
}

std::vector<TkqDXFDimension*> DimensionsOf(const TkqDXFConverter& conv) {
  std::vector<TkqDXFDimension*> dims;
  for (int i = 0; i < conv.EntityCount(); ++i)
    if (auto* d = dynamic_cast<TkqDXFDimension*>(conv.Entity(i))) dims.push_back(d);
  return dims;
}

bool Near2(const TPoint3& a, const TPoint3& b) {
  return std::fabs(a.X - b.X) < 1e-9 && std::fabs(a.Y - b.Y) < 1e-9;
}

std::string LinearDimension(const std::string& style, const std::string& xdata = {}) {
  return test::Dxf({{0, "DIMENSION"},
                    {3, style},
                    {10, "10"},
                    {20, "5"},
                    {13, "0"},
                    {23, "0"},
                    {14, "10"},
                    {24, "0"},
                    {70, "0"}}) +
         xdata;
}

// The default style: extension lines from just off the points to just past the dimension
// line, the line broken around the centred text, arrows pointing out at its ends.
TEST(DXFDimensionTest, ADimensionWithoutBlockIsGeneratedFromItsStyle) {
  TkqConverterRef conv =
      test::LoadDxfText(test::EntitiesDxf(LinearDimension("") + LinearDimension("")));
  const std::vector<TkqDXFDimension*> dims = DimensionsOf(*conv);
  ASSERT_EQ(dims.size(), 2u);
  ASSERT_TRUE(dims[0]->Generated() && dims[1]->Generated());
  EXPECT_EQ(dims[0]->Block->Name, "kqDim0");
  EXPECT_EQ(dims[1]->Block->Name, "kqDim1");
  // The definition points stay as the file gave them.
  EXPECT_EQ(dims[0]->DefPoint, (TPoint3{10, 5, 0}));
  const Pieces p = PiecesOf(*dims[0]);
  ASSERT_EQ(p.texts.size(), 1u);
  EXPECT_EQ(p.texts[0]->Text, "10.0000");
  EXPECT_DOUBLE_EQ(p.texts[0]->Height, 0.18);
  const TBox3 textBox = p.texts[0]->Box;
  EXPECT_NEAR((textBox.TopLeft.X + textBox.BottomRight.X) / 2, 5, 1e-6);
  EXPECT_NEAR((textBox.TopLeft.Y + textBox.BottomRight.Y) / 2, 5, 0.05);
  // Two extension lines and the two halves of the dimension line.
  ASSERT_EQ(p.lines.size(), 4u);
  EXPECT_TRUE(Near2(p.lines[0]->Point1, {0, 0.0625, 0}));
  EXPECT_TRUE(Near2(p.lines[0]->Point2, {0, 5.18, 0}));
  EXPECT_TRUE(Near2(p.lines[1]->Point1, {10, 0.0625, 0}));
  EXPECT_TRUE(Near2(p.lines[1]->Point2, {10, 5.18, 0}));
  EXPECT_TRUE(Near2(p.lines[2]->Point1, {0, 5, 0}));
  EXPECT_TRUE(Near2(p.lines[3]->Point2, {10, 5, 0}));
  EXPECT_NEAR(p.lines[2]->Point2.X, textBox.TopLeft.X - 0.0625, 1e-6);
  EXPECT_NEAR(p.lines[3]->Point1.X, textBox.BottomRight.X + 0.0625, 1e-6);
  // Arrowheads: tips at the line's ends, bodies inside, 0.18 long.
  ASSERT_EQ(p.solids.size(), 2u);
  EXPECT_TRUE(Near2(p.solids[0]->Point2, {0, 5, 0}));
  EXPECT_NEAR(p.solids[0]->Point1.X, 0.18, 1e-9);
  EXPECT_TRUE(Near2(p.solids[1]->Point2, {10, 5, 0}));
  EXPECT_NEAR(p.solids[1]->Point1.X, 10 - 0.18, 1e-9);
  EXPECT_NEAR(dims[0]->Box.TopLeft.Y, 5.18, 1e-6);
}

// Generation belongs to the drawing's load pass, and a block the file names (though it has
// not arrived yet) is waited for rather than replaced.
TEST(DXFDimensionTest, OnlyTheLoadPassGeneratesAndOnlyWithoutAName) {
  TkqConverterRef conv = test::LoadDxfText(test::EntitiesDxf(""));
  const auto make = [] {
    auto d = std::make_unique<TkqDXFDimension>();
    d->ExtPoint2 = {10, 0, 0};
    d->DefPoint = {10, 5, 0};
    return d;
  };
  auto late = make();
  late->Loaded(&*conv);
  EXPECT_FALSE(late->Generated());
  EXPECT_EQ(late->Block, nullptr);
  conv->BeginLoading();
  auto loading = make();
  loading->Loaded(&*conv);
  auto named = make();
  named->PendingBlockName = "*D7";
  named->Loaded(&*conv);
  conv->EndLoading();
  EXPECT_TRUE(loading->Generated());
  EXPECT_FALSE(named->Generated());
  // Loading again keeps the block made once.
  const TkqDXFBlock* first = loading->Block;
  loading->Loaded(&*conv);
  EXPECT_EQ(loading->Block, first);
  // A copy does not share the block the source owns.
  TkqDXFDimension copy;
  copy.Assign(*loading);
  EXPECT_EQ(copy.Block, nullptr);
}

// A style from the DIMSTYLE table, the dimension's own overrides in its extended data, and
// the header's variables for a style the drawing does not have.
TEST(DXFDimensionTest, StyleOverridesAndHeaderVariables) {
  const std::string header = test::Dxf({{0, "SECTION"},
                                        {2, "HEADER"},
                                        {9, "$DIMASZ"},
                                        {40, "0.5"},
                                        {9, "$DIMDEC"},
                                        {70, "1"},
                                        {0, "ENDSEC"}});
  const std::string tables = test::Dxf({{0, "SECTION"},
                                        {2, "TABLES"},
                                        {0, "TABLE"},
                                        {2, "DIMSTYLE"},
                                        {70, "1"},
                                        {0, "DIMSTYLE"},
                                        {105, "1A"},
                                        {2, "BIG"},
                                        {70, "0"},
                                        {41, "1.0"},
                                        {140, "2.0"},
                                        {271, "1"},
                                        {177, "3"},
                                        {0, "ENDTAB"},
                                        {0, "ENDSEC"}});
  const std::string overrides = test::Dxf({{1001, "ACAD"},
                                           {1000, "DSTYLE"},
                                           {1002, "{"},
                                           {1070, "271"},
                                           {1070, "2"},
                                           {1070, "3"},
                                           {1000, "<> mm"},
                                           {1070, "176"},
                                           {1070, "1"},
                                           {1002, "}"}});
  const std::string entities =
      LinearDimension("BIG", overrides) + LinearDimension("big") + LinearDimension("MISSING");
  TkqConverterRef conv = test::LoadDxfText(header + tables + "0\nSECTION\n2\nENTITIES\n" +
                                           entities + "0\nENDSEC\n0\nEOF\n");
  const std::vector<TkqDXFDimension*> dims = DimensionsOf(*conv);
  ASSERT_EQ(dims.size(), 3u);
  struct Expected {
    const char* text;
    double height;
    double arrow;
    TkqColor lineColor;
  };
  const Expected expected[] = {
      {"10.00 mm", 2, 1, ACIToColor(1)}, {"10.0", 2, 1, clByBlock}, {"10.0", 0.18, 0.5, clByBlock}};
  for (size_t i = 0; i < dims.size(); ++i) {
    SCOPED_TRACE(i);
    const Pieces p = PiecesOf(*dims[i]);
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0]->Text, expected[i].text);
    EXPECT_DOUBLE_EQ(p.texts[0]->Height, expected[i].height);
    ASSERT_FALSE(p.solids.empty());
    EXPECT_NEAR(std::fabs(p.solids[0]->Point2.X - p.solids[0]->Point1.X), expected[i].arrow, 1e-9);
    ASSERT_GE(p.lines.size(), 2u);
    EXPECT_EQ(p.lines[0]->GetColor(), i < 2 ? ACIToColor(3) : clByBlock);  // extension line
    EXPECT_EQ(p.lines.back()->GetColor(), expected[i].lineColor);          // dimension line
  }
}

// Every kind, generated in one style (ezdxf's, with "," as decimal separator), shows the
// measurement the block ezdxf renders for the same dimension shows.
TEST(DXFDimensionTest, EveryKindIsGeneratedWithItsMeasurement) {
  const std::filesystem::path dir = std::filesystem::path(DRAFTWELL_FIXTURES_DIR) / "dxf";
  TkqConverterRef generated = test::LoadDxfText(test::ReadFile(dir / "dimension-kinds.dxf"));
  TkqConverterRef stored = test::LoadDxfText(test::ReadFile(dir / "dimension-kinds-stored.dxf"));
  const std::vector<TkqDXFDimension*> dims = DimensionsOf(*generated);
  const std::vector<TkqDXFDimension*> twins = DimensionsOf(*stored);
  struct Expected {
    TkqDimensionKind kind;
    const char* text;
    size_t arcs;
  };
  // ezdxf writes its aligned dimension as a rotated one along the points.
  const Expected expected[] = {
      {TkqDimensionKind::Rotated, "30", 0},          {TkqDimensionKind::Rotated, "20", 0},
      {TkqDimensionKind::Rotated, "29,2", 0},        {TkqDimensionKind::Radius, "R9", 0},
      {TkqDimensionKind::Diameter, "%%c18", 0},      {TkqDimensionKind::Angular, "45%%d", 1},
      {TkqDimensionKind::Angular3Point, "90%%d", 1}, {TkqDimensionKind::Ordinate, "10", 0},
      {TkqDimensionKind::Ordinate, "10", 0},
  };
  ASSERT_EQ(dims.size(), std::size(expected));
  ASSERT_EQ(twins.size(), std::size(expected));
  for (size_t i = 0; i < dims.size(); ++i) {
    SCOPED_TRACE(i);
    const TkqDXFDimension& d = *dims[i];
    EXPECT_EQ(d.Kind(), expected[i].kind);
    ASSERT_TRUE(d.Generated());
    const Pieces p = PiecesOf(d);
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0]->Text, expected[i].text);
    EXPECT_EQ(p.arcs.size(), expected[i].arcs);
    EXPECT_FALSE(IsBadBox3(d.Box));
    for (const TkqDXFMText* theirs : PiecesOf(*twins[i]).texts)
      if (!theirs->Text.empty()) {
        EXPECT_EQ(ExpandControlCodes(theirs->Text), ExpandControlCodes(expected[i].text));
      }
  }
}

// An arc length dimension's own groups 70, 40 and 41 follow its subclass marker and must not
// overwrite the dimension's type; it measures along the arc and shows the arc symbol.
TEST(DXFDimensionTest, AnArcLengthIsMeasuredAlongItsArc) {
  const std::string arc = test::Dxf({{0, "ARC_DIMENSION"},
                                     {100, "AcDbDimension"},
                                     {10, "4.949747"},
                                     {20, "4.949747"},
                                     {70, "37"},
                                     {100, "AcDbArcDimension"},
                                     {13, "5"},
                                     {23, "0"},
                                     {14, "0"},
                                     {24, "5"},
                                     {15, "0"},
                                     {25, "0"},
                                     {70, "0"},
                                     {40, "0"},
                                     {41, "1.570796"},
                                     {71, "0"}});
  TkqConverterRef conv = test::LoadDxfText(test::EntitiesDxf(arc));
  const std::vector<TkqDXFDimension*> dims = DimensionsOf(*conv);
  ASSERT_EQ(dims.size(), 1u);
  EXPECT_EQ(dims[0]->DimType, 37);
  EXPECT_TRUE(dims[0]->ArcLength);
  ASSERT_TRUE(dims[0]->Generated());
  const Pieces p = PiecesOf(*dims[0]);
  ASSERT_EQ(p.texts.size(), 1u);
  EXPECT_EQ(p.texts[0]->Text, "\\U+23127.8540");
  // The dimension arc at radius 7 and extension lines out to it from the measured arc.
  ASSERT_FALSE(p.arcs.empty());
  EXPECT_NEAR(p.arcs[0]->Radius, 7, 1e-5);
  ASSERT_EQ(p.lines.size(), 2u);
  EXPECT_TRUE(Near2(p.lines[0]->Point1, {5.0625, 0, 0}));
}

// DIMJUST moves the text of a linear dimension beside (1, 2) or over (3, 4) an extension
// line; the dimension runs from x = 0 to x = 10 at y = 5.
TEST(DXFDimensionTest, JustificationPlacesTheTextByAnExtensionLine) {
  struct Case {
    int just;
    double x;      // expected centre of the text box
    bool upright;  // read along the extension line
  };
  const Case cases[] = {{0, 5, false}, {1, 0, false}, {2, 10, false}, {3, 0, true}, {4, 10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.just);
    const std::string xdata = test::Dxf({{1001, "ACAD"},
                                         {1000, "DSTYLE"},
                                         {1002, "{"},
                                         {1070, "280"},
                                         {1070, std::to_string(c.just)},
                                         {1002, "}"}});
    TkqConverterRef conv = test::LoadDxfText(test::EntitiesDxf(LinearDimension("", xdata)));
    const Pieces p = PiecesOf(*DimensionsOf(*conv).at(0));
    ASSERT_EQ(p.texts.size(), 1u);
    const TBox3 box = p.texts[0]->Box;
    const double centreX = (box.TopLeft.X + box.BottomRight.X) / 2;
    const double width = box.BottomRight.X - box.TopLeft.X;
    const double height = std::fabs(box.TopLeft.Y - box.BottomRight.Y);
    EXPECT_EQ(height > width, c.upright);
    // Beside: inside the line, clear of the arrow (0.18) and the gap (0.0625); over: just
    // outside the extension line, a gap and half the text height (0.09) off it.
    const double beside = 0.18 + 0.0625 + width / 2, over = 0.0625 + 0.09;
    const double expected[] = {5, beside, 10 - beside, -over, 10 + over};
    EXPECT_NEAR(centreX, expected[c.just], c.upright ? 0.02 : 1e-6);
  }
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

// A leader's own arrow size and scale, from its extended data.
TEST(DXFLeaderTest, ArrowSizeAndScaleFromExtendedData) {
  TkqConverterRef conv = test::LoadDxfText(test::EntitiesDxf(test::Dxf({{0, "LEADER"},
                                                                        {71, "1"},
                                                                        {10, "0"},
                                                                        {20, "0"},
                                                                        {10, "10"},
                                                                        {20, "0"},
                                                                        {1001, "ACAD"},
                                                                        {1000, "DSTYLE"},
                                                                        {1002, "{"},
                                                                        {1070, "41"},
                                                                        {1040, "-0.5"},
                                                                        {1070, "40"},
                                                                        {1040, "2"},
                                                                        {1002, "}"}})));
  auto* leader = dynamic_cast<TkqDXFLeader*>(conv->Entity(0));
  ASSERT_NE(leader, nullptr);
  EXPECT_FLOAT_EQ(leader->ArrowSizeValue, 0.5f);
  EXPECT_FLOAT_EQ(leader->DimScale, 2);
  EXPECT_DOUBLE_EQ(leader->ArrowInsert->Scale.X, 1);
}

}  // namespace
}  // namespace draftwell
