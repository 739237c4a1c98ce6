/*
 * Checks the converter's whole-drawing behaviour. This covers ACI colour mapping, the default
 * layouts, header accessors and their fallbacks, part-count settings and how layer and block
 * lookups treat letter case. It also covers resolving colour and layer through a chain of
 * references, entity ordering by sort table or by elevation, layout extents, the OEM guess, and a
 * few entity kinds. Drawings are built as DXF text and loaded with LoadDxfText. WalkLines records
 * each line together with the reference chain from State().Insert at the moment it is visited.
 */
#include "model/DXFConv.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/Blocks.h"
#include "model/Layout.h"
#include "model/SimpleEntities.h"
#include "model/Tables.h"

namespace draftwell {
namespace {

using test::Dxf;
using test::EntitiesDxf;
using test::LoadDxfText;

// Builds a document that holds only a HEADER section.
std::string HeaderDxf(const std::string& variables) {
  return "0\nSECTION\n2\nHEADER\n" + variables + "0\nENDSEC\n0\nEOF\n";
}

// Colours are stored as 0xBBGGRR, so index 1 (red) is 0x0000FF and 5 (blue) is 0xFF0000. Index 7
// is the foreground, 0 is by-block, 256 and above are by-layer, and negative indexes pass through
// unchanged.
TEST(ColorTest, AciIndexes) {
  struct Case {
    int index;
    TkqColor color;
  };
  const Case cases[] = {{7, clForeground},
                        {0, clByBlock},
                        {256, clByLayer},
                        {300, clByLayer},
                        {-5, static_cast<TkqColor>(-5)},
                        {1, 0x0000FF},
                        {2, 0x00FFFF},
                        {3, 0x00FF00},
                        {4, 0xFFFF00},
                        {5, 0xFF0000},
                        {6, 0xFF00FF},
                        {8, 0x808080},
                        {9, 0xC0C0C0},
                        {10, 0x0000FF},
                        {11, 0x7F7FFF},
                        {12, 0x0000CC},
                        {21, 0x7F9FFF},
                        {250, 0x333333},
                        {251, 0x5B5B5B},
                        {252, 0x848484},
                        {253, 0xADADAD},
                        {254, 0xD6D6D6},
                        {255, 0xFFFFFF}};
  for (const Case& c : cases) EXPECT_EQ(ACIToColor(c.index), c.color) << "index " << c.index;
}

// Layout(2) is past the end and gives nullptr. The same holds for Section(8).
TEST(ConverterTest, NewConverterHasModelAndOnePaperLayout) {
  TkqConverterRef c = MakeConverter();
  ASSERT_EQ(c->LayoutCount(), 2);
  EXPECT_EQ(c->Layout(0)->Name, "Model");
  EXPECT_EQ(c->Layout(1)->Name, "Layout1");
  EXPECT_EQ(c->Layout(2), nullptr);
  EXPECT_EQ(c->EntityCount(), 0);
  EXPECT_EQ(c->SectionCount(0), 0);
  EXPECT_EQ(c->Section(8), nullptr);
  // With no entities, UpdateExtents leaves one layout, and its box is bad.
  c->UpdateExtents();
  ASSERT_EQ(c->LayoutCount(), 1);
  EXPECT_TRUE(IsBadBox3(c->Layout(0)->Box));
}

TEST(ConverterTest, HeaderAccessorsAndTheirDefaults) {
  struct Case {
    std::string header;
    int tile;
    double ltscale;
    int pdmode;
    int codePage;
  };
  // Every case carries the same paper-space line (67=1).
  const std::string paper =
      "0\nSECTION\n2\nENTITIES\n" +
      Dxf({{0, "LINE"}, {67, "1"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"}}) + "0\nENDSEC\n";
  // With no header, all values fall back to 0, 1, 0 and 0. $TILEMODE 0 gives TileLayout 1, and 1
  // gives 0. $LTSCALE 0 falls back to 1. $PDMODE -35 reads as 35. ANSI_1251 gives code page 1251.
  const Case cases[] = {
      {"", 0, 1, 0, 0},
      {Dxf({{9, "$TILEMODE"},
            {70, "0"},
            {9, "$LTSCALE"},
            {40, "0"},
            {9, "$PDMODE"},
            {70, "-35"},
            {9, "$DWGCODEPAGE"},
            {3, "ANSI_1251"}}),
       1, 1, 35, 1251},
      {Dxf({{9, "$TILEMODE"}, {70, "1"}, {9, "$LTSCALE"}, {40, "2.5"}}), 0, 2.5, 0, 0},
      // A variable whose name only starts like the one asked for is another variable.
      {Dxf({{9, "$TILEMODELIGHTSYNCH"}, {290, "0"}, {9, "$LTSCALEX"}, {40, "7"}}), 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    std::string text = "0\nSECTION\n2\nHEADER\n" + c.header + "0\nENDSEC\n" + paper + "0\nEOF\n";
    TkqConverterRef conv = LoadDxfText(text);
    EXPECT_EQ(conv->TileLayout(), c.tile);
    EXPECT_DOUBLE_EQ(conv->LineTypeScale(), c.ltscale);
    EXPECT_EQ(conv->PointMode(), c.pdmode);
    EXPECT_EQ(conv->CodePage(), c.codePage);
  }
}

// HeaderValue looks only at the groups between the named variable and the next code-9 group.
TEST(ConverterTest, HeaderValueStopsAtTheNextVariable) {
  TkqConverterRef c = LoadDxfText(
      HeaderDxf(Dxf({{9, "$ACADVER"}, {1, "AC1015"}, {9, "$INSBASE"}, {10, "1.5"}, {20, "2"}})));
  EXPECT_EQ(c->HeaderValue("$ACADVER", 1), "AC1015");
  EXPECT_EQ(c->HeaderValue("$INSBASE", 20), "2");
  EXPECT_EQ(c->HeaderValue("$ACADVER", 10), "");  // would cross into $INSBASE
  EXPECT_EQ(c->HeaderValue("$MISSING", 1), "");
}

// An invalid count resets to the default (47 for circles, 24 for splines), not to the previously
// set 10.
TEST(ConverterTest, PartCountSettingsFallBackToTheirDefaults) {
  TkqConverterRef c = MakeConverter();
  c->SetNumberOfPartsInCircle(10);
  c->SetNumberOfPartsInCircle(0);
  EXPECT_EQ(c->Settings.NumberOfPartsInCircle, 47);
  c->SetNumberOfPartsInSpline(1);
  EXPECT_EQ(c->Settings.NumberOfPartsInSpline, 24);
}

// The layer table holds "Walls" with colour 1, and the block section holds "Door".
TEST(ConverterTest, LookupsAndLetterCase) {
  TkqConverterRef c = LoadDxfText(
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n" + Dxf({{0, "LAYER"}, {2, "Walls"}, {62, "1"}}) +
      "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" +
      Dxf({{0, "BLOCK"}, {2, "Door"}, {0, "ENDBLK"}}) + "0\nENDSEC\n0\nEOF\n");
  // Layer lookup ignores case, and the stored name keeps the file's case.
  TkqDXFLayer* walls = c->FindLayer("WALLS");
  EXPECT_EQ(walls->Name, "Walls");
  EXPECT_EQ(walls->PenColor, 0x0000FFu);
  EXPECT_EQ(c->FindLayer("walls"), walls);
  const int before = c->Layers()->Count();
  // Looking up a missing layer creates it, and later lookups in any case return that same layer.
  TkqDXFLayer* created = c->FindLayer("New");
  EXPECT_EQ(c->Layers()->Count(), before + 1);
  EXPECT_EQ(c->FindLayer("NEW"), created);
  EXPECT_NE(c->FindBlock("Door"), nullptr);
  // Block lookup is case-sensitive, and a missing line type gives nullptr rather than a new entry.
  EXPECT_EQ(c->FindBlock("DOOR"), nullptr);
  EXPECT_EQ(c->FindLineType("Dashed"), nullptr);
}

// The file has no TABLES section. The line's layer A is created during loading and marked used.
TEST(ConverterTest, FindLayerCreatesTheTableWhenTheFileHasNone) {
  TkqConverterRef c = LoadDxfText(EntitiesDxf(Dxf({{0, "LINE"}, {8, "A"}})));
  ASSERT_NE(c->Layers(), nullptr);
  EXPECT_EQ(c->Layer(0)->Name, "A");
  EXPECT_TRUE(c->Layer(0)->Used);
}

// A negative colour turns the layer off, and the pen still takes the colour of the absolute index,
// 3.
TEST(ConverterTest, LayerReadWithNegativeColourIsOff) {
  TkqConverterRef c =
      LoadDxfText("0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n" +
                  Dxf({{0, "LAYER"}, {2, "Off"}, {62, "-3"}}) + "0\nENDTAB\n0\nENDSEC\n0\nEOF\n");
  TkqDXFLayer* layer = c->FindLayer("Off");
  EXPECT_FALSE(layer->On);
  EXPECT_EQ(layer->PenColor, ACIToColor(3));
}

// Entities: a red insert of block B holding a by-block line, and the same line outside.
const std::string kByBlockDrawing = "0\nSECTION\n2\nBLOCKS\n" +
                                    Dxf({{0, "BLOCK"},
                                         {2, "B"},
                                         {8, "0"},
                                         {0, "LINE"},
                                         {8, "0"},
                                         {62, "0"},
                                         {11, "1"},
                                         {0, "ENDBLK"},
                                         {0, "BLOCK"},
                                         {2, "Outer"},
                                         {8, "0"},
                                         {0, "INSERT"},
                                         {2, "B"},
                                         {8, "0"},
                                         {62, "0"},
                                         {0, "ENDBLK"}}) +
                                    "0\nENDSEC\n" +
                                    EntitiesDxf(Dxf({{0, "INSERT"},
                                                     {2, "B"},
                                                     {8, "0"},
                                                     {62, "1"},
                                                     {0, "LINE"},
                                                     {8, "0"},
                                                     {62, "0"},
                                                     {11, "1"},
                                                     {0, "INSERT"},
                                                     {2, "Outer"},
                                                     {8, "0"},
                                                     {62, "5"}}));

// A visited line paired with the reference chain that was current when it was visited. Both
// pointers belong to the converter.
struct WalkedLine {
  const TkqDXFLine* line;
  const TkqDXFInsert* chain;
};

std::vector<WalkedLine> WalkLines(TkqDXFConverter& c) {
  struct Ctx {
    TkqDXFConverter* c;
    std::vector<WalkedLine> lines;
  } ctx{&c, {}};
  // DrawFlags is set, as in every walk in these tests.
  c.Walk.DrawFlags = true;
  c.Iterate(
      0,
      [](void* u, TkqDXFEntity& e) {
        auto* ctx = static_cast<Ctx*>(u);
        if (auto* l = dynamic_cast<TkqDXFLine*>(&e))
          ctx->lines.push_back({l, ctx->c->State().Insert});
      },
      &ctx);
  return ctx.lines;
}

TEST(ConverterTest, ColourByBlockResolvesThroughTheReferenceChain) {
  TkqConverterRef c = LoadDxfText(kByBlockDrawing);
  const auto lines = WalkLines(*c);
  ASSERT_EQ(lines.size(), 3u);
  std::vector<TkqColor> colours;
  // Each colour is resolved with the chain recorded during the walk, because the walk is over by
  // now.
  for (const WalkedLine& w : lines) colours.push_back(c->ResolveColor(*w.line, w.chain));
  // Sorted by elevation (all equal): file order. Red insert, the bare line, then the
  // blue outer insert whose by-block inner insert hands blue down two levels.
  EXPECT_EQ(colours, (std::vector<TkqColor>{0x0000FF, clForeground, 0xFF0000}));
}

// B holds one line on layer 0 and one on "Own", and it is referenced on layer "Doors".
TEST(ConverterTest, LayerZeroTakesTheLayerOfTheReference) {
  TkqConverterRef c =
      LoadDxfText("0\nSECTION\n2\nBLOCKS\n" +
                  Dxf({{0, "BLOCK"},
                       {2, "B"},
                       {0, "LINE"},
                       {8, "0"},
                       {11, "1"},
                       {0, "LINE"},
                       {8, "Own"},
                       {11, "1"},
                       {0, "ENDBLK"}}) +
                  "0\nENDSEC\n" + EntitiesDxf(Dxf({{0, "INSERT"}, {2, "B"}, {8, "Doors"}})));
  const auto lines = WalkLines(*c);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(c->ResolveLayer(*lines[0].line, lines[0].chain)->Name, "Doors");
  EXPECT_EQ(c->ResolveLayer(*lines[1].line, lines[1].chain)->Name, "Own");
  // Without a chain, layer 0 stays layer 0.
  EXPECT_EQ(c->ResolveLayer(*lines[0].line, nullptr)->Name, "0");
}

// Entities with handles 1..n, loaded without a sort table.
std::string LinesWithHandles(const std::vector<std::string>& handles) {
  std::string body;
  // Each line gets the given hex handle in group 5 and ends at (1,0).
  for (const std::string& h : handles) body += Dxf({{0, "LINE"}, {5, h}, {11, "1"}});
  return body;
}

std::vector<int32_t> EntityHandles(TkqDXFConverter& c) {
  std::vector<int32_t> out;
  // GetHandle gives the hex handle as a number; "5F5E100" reads as 100000000.
  for (int i = 0; i < c.EntityCount(); ++i) out.push_back(c.Entity(i)->GetHandle());
  return out;
}

// Each case moves entities to the position of a sort handle. In "narrow span", entity 1 takes the
// place of handle 3 and is drawn after entity 3, giving 2,3,1. In "wide span", the handles 1 to
// 100000000 span more than 4,999,999. Entity 1 then takes sort handle 100000001 and everything is
// sorted by handle, giving 2, 100000000, 100000001.
TEST(SortEntitiesTest, SortTableOrdersTheEntitiesSection) {
  struct Case {
    const char* name;
    std::vector<std::string> handles;
    std::vector<std::pair<std::string, std::string>> table;  // entity handle, sort handle
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      // Entity 1 drawn at the position of handle 3, after entity 3.
      {"narrow span", {"1", "2", "3"}, {{"1", "3"}}, {2, 3, 1}},
      // Two moved to the same position keep the table's order, after what stood there.
      {"same target", {"1", "2", "3", "4"}, {{"2", "4"}, {"1", "4"}}, {3, 4, 2, 1}},
      // A zero entity handle is skipped.
      {"zero handle", {"1", "2"}, {{"0", "2"}}, {1, 2}},
      // A span above 4,999,999 handles takes the sorting path: entities get their sort
      // handles and are ordered by them.
      {"wide span", {"1", "5F5E100", "2"}, {{"1", "5F5E101"}}, {2, 100000000, 100000001}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The first group 5 is the table's own handle FF. Each pair after it holds an entity handle
    // (331) and its sort handle (5).
    std::string objects = "0\nSECTION\n2\nOBJECTS\n0\nSORTENTSTABLE\n5\nFF\n";
    for (const auto& [e, s] : k.table) objects += Dxf({{331, e}, {5, s}});
    objects += "0\nENDSEC\n";
    TkqConverterRef c = LoadDxfText("0\nSECTION\n2\nENTITIES\n" + LinesWithHandles(k.handles) +
                                    "0\nENDSEC\n" + objects + "0\nEOF\n");
    ASSERT_NE(c->SortTable(), nullptr);
    EXPECT_EQ(c->SortTable()->GetHandle(), 0xFF);
    EXPECT_EQ(EntityHandles(*c), k.expected);
  }
}

// Elevations 5, -1 and 2 order the lines by ascending elevation: handles 2, 3, 1.
TEST(SortEntitiesTest, WithoutTableByElevation) {
  TkqConverterRef c = LoadDxfText(EntitiesDxf(Dxf({{0, "LINE"},
                                                   {5, "1"},
                                                   {30, "5"},
                                                   {31, "5"},
                                                   {0, "LINE"},
                                                   {5, "2"},
                                                   {30, "-1"},
                                                   {31, "-1"},
                                                   {0, "LINE"},
                                                   {5, "3"},
                                                   {30, "2"},
                                                   {31, "2"}})));
  EXPECT_EQ(EntityHandles(*c), (std::vector<int32_t>{2, 3, 1}));
  // All at one elevation: file order stays.
  TkqConverterRef flat = LoadDxfText(EntitiesDxf(LinesWithHandles({"3", "1", "2"})));
  EXPECT_EQ(EntityHandles(*flat), (std::vector<int32_t>{3, 1, 2}));
}

// The model line (-1,2)-(3,4) has box MakeBox3(-1,4,0,3,2,0), so TopLeft is (min X, max Y) and
// BottomRight is (max X, min Y). The 67=1 line belongs to layout 1.
TEST(ExtentsTest, LayoutsGetTheBoxesOfTheirEntities) {
  TkqConverterRef c = LoadDxfText(EntitiesDxf(Dxf(
      {{0, "LINE"}, {10, "-1"},    {20, "2"},   {11, "3"},   {21, "4"},    {0, "LINE"}, {67, "1"},
       {10, "10"},  {20, "10"},    {11, "20"},  {21, "30"},  {0, "POINT"}, {10, "100"}, {20, "100"},
       {0, "LINE"}, {8, "Frozen"}, {10, "500"}, {20, "500"}, {11, "600"},  {21, "600"}})));
  // Freezing is set after loading but before UpdateExtents, which is when it counts.
  c->FindLayer("Frozen")->Flags = 1;
  c->UpdateExtents();
  ASSERT_EQ(c->LayoutCount(), 2);
  // Points and entities on frozen layers do not count.
  EXPECT_EQ(c->Layout(0)->Box, MakeBox3(-1, 4, 0, 3, 2, 0));
  EXPECT_EQ(c->Layout(1)->Box, MakeBox3(10, 30, 0, 20, 10, 0));
}

TEST(CharClassTest, OemGuessFromHighAndLowBytes) {
  TkqConverterRef c = MakeConverter();
  c->CountCharClasses("\x80\x81\xC0");  // two low (128-175), one high (192-223)
  EXPECT_TRUE(c->IsOEM());
  // This string holds one byte in the high range and one outside both ranges, and IsOEM no longer
  // holds.
  c->CountCharClasses("\xF0\xD0");
  EXPECT_FALSE(c->IsOEM());
}

}  // namespace
}  // namespace draftwell

namespace draftwell {
namespace {

// Entity kinds and properties the reader once lost or misread, each checked on the model.
TEST(ConverterTest, ArraysTracesTrueColoursAndSelfReferences) {
  // A 3 x 2 array of a unit block, 10 apart in X and 20 in Y, turned a quarter.
  TkqConverterRef array = test::LoadDxfText(
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nU\n0\nLINE\n11\n1\n21\n1\n0\nENDBLK\n0\nENDSEC\n" +
      test::EntitiesDxf(test::Dxf(
          {{0, "INSERT"}, {2, "U"}, {50, "90"}, {70, "3"}, {71, "2"}, {44, "10"}, {45, "20"}})));
  // The unit line (0,0)-(1,1) is turned 90° to (0,0)-(-1,1). The three columns, 10 apart, stack
  // along Y up to 21. The two rows, 20 apart, run along -X down to -21.
  array->UpdateExtents();
  const TBox3 box = array->Layout(0)->Box;
  EXPECT_NEAR(box.TopLeft.X, -21, 1e-9);  // rows go along -X once turned
  EXPECT_NEAR(box.BottomRight.X, 0, 1e-9);
  EXPECT_NEAR(box.BottomRight.Y, 0, 1e-9);
  EXPECT_NEAR(box.TopLeft.Y, 21, 1e-9);
  int visited = 0;
  array->Walk.DrawFlags = true;
  array->Iterate(
      0, [](void* n, TkqDXFEntity& e) { *static_cast<int*>(n) += e.Is(kIsInsert) ? 0 : 1; },
      &visited);
  // Six lines, one per array cell. Inserts themselves are not counted.
  EXPECT_EQ(visited, 6);

  // The TRACE is stored as a solid. The LINE has both ACI 1 and true colour 420, and the true
  // colour is the one kept.
  TkqConverterRef misc = test::LoadDxfText(test::EntitiesDxf(test::Dxf({{0, "TRACE"},
                                                                        {11, "1"},
                                                                        {12, "0"},
                                                                        {22, "1"},
                                                                        {13, "1"},
                                                                        {23, "1"},
                                                                        {0, "LINE"},
                                                                        {62, "1"},
                                                                        {420, "1122867"},
                                                                        {11, "1"}})));
  ASSERT_EQ(misc->EntityCount(), 2);
  EXPECT_STREQ(misc->Entity(0)->ClassName(), "TkqDXFSolid");
  EXPECT_EQ(misc->Entity(1)->GetColor(), 0x332211u) << "0x112233 as blue-green-red";

  // A block that holds a reference to itself measures as what it holds, once.
  TkqConverterRef self = test::LoadDxfText(
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nA\n0\nLINE\n11\n1\n21\n1\n0\nINSERT\n2\nA\n10\n100\n"
      "20\n100\n0\nENDBLK\n0\nENDSEC\n" +
      test::EntitiesDxf(test::Dxf({{0, "INSERT"}, {2, "A"}})));
  // The self-reference at (100,100) adds nothing, so the box is the line (0,0)-(1,1).
  self->UpdateExtents();
  EXPECT_EQ(self->Layout(0)->Box.BottomRight.X, 1);
  EXPECT_EQ(self->Layout(0)->Box.TopLeft.Y, 1);
}

// Points are drawn, but count for the extents only where nothing else is.
TEST(ConverterTest, PointsGiveExtentsOnlyToALayoutOfPoints) {
  // Only points, so they give the box: (1,2) and (5,7) make TopLeft (1,7).
  TkqConverterRef points = test::LoadDxfText(test::EntitiesDxf(
      test::Dxf({{0, "POINT"}, {10, "1"}, {20, "2"}, {0, "POINT"}, {10, "5"}, {20, "7"}})));
  points->UpdateExtents();
  EXPECT_EQ(points->Layout(0)->Box.TopLeft.X, 1);
  EXPECT_EQ(points->Layout(0)->Box.TopLeft.Y, 7);
  // Here the point at (100,0) is ignored, and the box comes from the line alone.
  TkqConverterRef mixed = test::LoadDxfText(
      test::EntitiesDxf(test::Dxf({{0, "POINT"}, {10, "100"}, {0, "LINE"}, {11, "1"}, {21, "1"}})));
  mixed->UpdateExtents();
  EXPECT_EQ(mixed->Layout(0)->Box.BottomRight.X, 1);
}

}  // namespace
}  // namespace draftwell
