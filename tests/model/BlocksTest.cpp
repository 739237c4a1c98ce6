/*
 * Checks how block definitions and their references (INSERT) are loaded and measured. Each test
 * builds DXF text with Dxf and BlocksDxf, loads it through LoadDxfText and inspects the resulting
 * converter. The tests cover reference matrices and boxes, references read before their block,
 * missing blocks, cycles, deep and multiplying nesting, damaged numbers, layer-0 inheritance,
 * attributes and viewport numbering. Walks go through conv->Iterate with a captureless lambda and
 * a void* context, and Walk.DrawFlags is set to true before every walk.
 */
#include "model/Blocks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport.h"
#include "model/DXFConv.h"
#include "model/Layout.h"
#include "model/Text.h"

namespace draftwell {
namespace {

using test::Dxf;
using test::EntitiesDxf;
using test::LoadDxfText;

// Puts the BLOCKS section before the ENTITIES section. Both arguments are raw group text that must
// end on a complete group, because ENDSEC is appended straight after each one.
std::string BlocksDxf(const std::string& blocks, const std::string& entities) {
  return "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities +
         "0\nENDSEC\n0\nEOF\n";
}

// Block "B": base point (1, 1), one line from (1, 1) to (3, 1).
const std::string kBlockB = Dxf({{0, "BLOCK"},
                                 {2, "B"},
                                 {10, "1"},
                                 {20, "1"},
                                 {0, "LINE"},
                                 {10, "1"},
                                 {20, "1"},
                                 {11, "3"},
                                 {21, "1"},
                                 {0, "ENDBLK"}});

// Each coordinate is compared within 1e-9, because rotation terms such as cos(90°) do not come out
// exactly zero.
void ExpectNear(const TPoint3& a, const TPoint3& b) {
  EXPECT_NEAR(a.X, b.X, 1e-9);
  EXPECT_NEAR(a.Y, b.Y, 1e-9);
  EXPECT_NEAR(a.Z, b.Z, 1e-9);
}

// Block B's line (1,1)-(3,1) is placed by one INSERT per case. Relative to the base point it is
// (0,0)-(2,0). Scale 3 gives (6,0). A 90° turn gives (0,2). Mirroring at (5,5) gives (5,5)-(3,5).
// Extrusion (0,0,-1) flips X, so (4,0) lands at (-4,0) and the end at (-6,0).
TEST(InsertTest, BlockToParentMatrix) {
  struct Case {
    const char* name;
    std::string insert;  // the INSERT's groups after its name
    TPoint3 start, end;  // where the block's line lands
  };
  const Case cases[] = {
      {"base point moves to the insertion point",
       Dxf({{10, "10"}, {20, "0"}}),
       {10, 0, 0},
       {12, 0, 0}},
      {"scale", Dxf({{10, "0"}, {20, "0"}, {41, "3"}, {42, "2"}}), {0, 0, 0}, {6, 0, 0}},
      {"rotation", Dxf({{10, "0"}, {20, "0"}, {50, "90"}}), {0, 0, 0}, {0, 2, 0}},
      {"mirror", Dxf({{10, "5"}, {20, "5"}, {41, "-1"}}), {5, 5, 0}, {3, 5, 0}},
      // Extrusion (0, 0, -1): the insertion point is in its OCS, X points the other way.
      {"extrusion", Dxf({{10, "4"}, {20, "0"}, {230, "-1"}}), {-4, 0, 0}, {-6, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ENTITIES section holds only this INSERT, so it is entity 0.
    TkqConverterRef conv = LoadDxfText(BlocksDxf(kBlockB, "0\nINSERT\n2\nB\n" + c.insert));
    auto* insert = dynamic_cast<TkqDXFInsert*>(conv->Entity(0));
    ASSERT_NE(insert, nullptr);
    ExpectNear(TransformPoint3({1, 1, 0}, insert->Matrix), c.start);
    ExpectNear(TransformPoint3({3, 1, 0}, insert->Matrix), c.end);
    // The box is the box of the transformed block box.
    TBox3 expected{c.start, c.start};
    ExpandBox3(expected, c.end);
    const TBox3 box = insert->GetBox();
    ExpectNear(box.TopLeft, expected.TopLeft);
    ExpectNear(box.BottomRight, expected.BottomRight);
  }
}

// B is placed at (100,0) inside Outer, and Outer sits at the origin. B's base (1,1) therefore
// lands on (100,0) and its far end on (102,0).
TEST(InsertTest, ReferenceBeforeItsBlockIsResolvedWhenMeasured) {
  // Block "Outer" refers to "B" before "B" is read.
  TkqConverterRef conv = LoadDxfText(BlocksDxf(Dxf({{0, "BLOCK"},
                                                    {2, "Outer"},
                                                    {0, "INSERT"},
                                                    {2, "B"},
                                                    {10, "100"},
                                                    {20, "0"},
                                                    {0, "ENDBLK"}}) +
                                                   kBlockB,
                                               Dxf({{0, "INSERT"}, {2, "Outer"}})));
  TkqDXFBlock* outer = conv->FindBlock("Outer");
  ASSERT_NE(outer, nullptr);
  auto* insert = dynamic_cast<TkqDXFInsert*>(conv->Entity(0));
  const TBox3 box = insert->GetBox();
  ExpectNear(box.TopLeft, {100, 0, 0});
  ExpectNear(box.BottomRight, {102, 0, 0});
  // Complete is checked only after GetBox, because measuring the reference is what resolves the
  // late block here.
  EXPECT_TRUE(outer->Complete);
  conv->UpdateExtents();
  // UpdateExtents must give the model layout exactly the box that the reference measured.
  EXPECT_EQ(conv->Layout(0)->Box, box);
}

// Holder refers to a block that is never defined. Both the top-level reference to Holder and the
// bare reference to Nowhere must measure as a bad box.
TEST(InsertTest, MissingBlockLeavesAnEmptyBoxAndAnIncompleteParent) {
  TkqConverterRef conv = LoadDxfText(
      BlocksDxf(Dxf({{0, "BLOCK"}, {2, "Holder"}, {0, "INSERT"}, {2, "Nowhere"}, {0, "ENDBLK"}}),
                Dxf({{0, "INSERT"}, {2, "Holder"}, {0, "INSERT"}, {2, "Nowhere"}})));
  for (int i = 0; i < 2; ++i) {
    auto* insert = dynamic_cast<TkqDXFInsert*>(conv->Entity(i));
    EXPECT_TRUE(IsBadBox3(insert->GetBox()));
  }
  EXPECT_FALSE(conv->FindBlock("Holder")->Complete);
  // The unresolved reference keeps the name it asked for.
  EXPECT_EQ(dynamic_cast<TkqDXFInsert*>(conv->Entity(1))->PendingBlockName, "Nowhere");
}

// Counts what a walk that expands every reference reaches.
int WalkCount(TkqDXFConverter& c, int* lines = nullptr) {
  // Counts every visited entity and, separately, the lines among them.
  struct Ctx {
    int all = 0, lines = 0;
  } ctx;
  c.Walk.DrawFlags = true;
  c.Iterate(
      0,
      [](void* u, TkqDXFEntity& e) {
        auto* ctx = static_cast<Ctx*>(u);
        ++ctx->all;
        // The bool comparison adds 0 or 1.
        ctx->lines += dynamic_cast<TkqDXFLine*>(&e) != nullptr;
      },
      &ctx);
  if (lines) *lines = ctx.lines;
  return ctx.all;
}

// A and C refer to each other, and Self refers to itself. Loading and walking must end, and each
// block's contents are reached once.
TEST(InsertTest, BlockThatReachesItselfLoadsAndWalksOnce) {
  // "A" holds a line and a reference to "C", which refers back to "A".
  TkqConverterRef conv = LoadDxfText(BlocksDxf(
      Dxf({{0, "BLOCK"}, {2, "A"},      {0, "LINE"},   {11, "1"},   {0, "INSERT"},
           {2, "C"},     {0, "ENDBLK"}, {0, "BLOCK"},  {2, "C"},    {0, "LINE"},
           {10, "5"},    {11, "6"},     {0, "INSERT"}, {2, "A"},    {0, "ENDBLK"},
           {0, "BLOCK"}, {2, "Self"},   {0, "INSERT"}, {2, "Self"}, {0, "ENDBLK"}}),
      Dxf({{0, "INSERT"}, {2, "A"}, {0, "INSERT"}, {2, "Self"}, {0, "LINE"}, {11, "1"}})));
  conv->UpdateExtents();
  int lines = 0;
  WalkCount(*conv, &lines);
  // A's line, C's line (A is not entered again), the top-level line.
  EXPECT_EQ(lines, 3);
  // Any layout box that is not bad must at least be finite.
  for (int i = 0; i < conv->LayoutCount(); ++i) {
    const TBox3 b = conv->Layout(i)->Box;
    if (!IsBadBox3(b)) {
      EXPECT_TRUE(IsFinite3(b.TopLeft) && IsFinite3(b.BottomRight));
    }
  }
}

TEST(InsertTest, DeepNestingIsBounded) {
  // B0 holds a line; Bk holds a reference to B(k-1), written innermost first and
  // outermost first. Within the nesting bound the line is drawn once; beyond it the
  // walk gives nothing rather than a partial chain.
  const int within = kMaxBlockNesting - 1;
  for (const int levels : {within, 500})
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(std::to_string(levels) +
                   (reversed ? " references before blocks" : " blocks before references"));
      std::vector<std::string> blocks;
      blocks.push_back(Dxf({{0, "BLOCK"}, {2, "B0"}, {0, "LINE"}, {11, "1"}, {0, "ENDBLK"}}));
      for (int k = 1; k < levels; ++k)
        blocks.push_back(Dxf({{0, "BLOCK"},
                              {2, "B" + std::to_string(k)},
                              {0, "INSERT"},
                              {2, "B" + std::to_string(k - 1)},
                              {10, "1"},
                              {0, "ENDBLK"}}));
      // Reversing puts the outermost block first, so every reference is read before the block it
      // names.
      if (reversed) std::reverse(blocks.begin(), blocks.end());
      std::string all;
      for (const std::string& b : blocks) all += b;
      TkqConverterRef conv =
          LoadDxfText(BlocksDxf(all, Dxf({{0, "INSERT"}, {2, "B" + std::to_string(levels - 1)}})));
      conv->UpdateExtents();
      int lines = 0;
      WalkCount(*conv, &lines);
      // Beyond the bound the whole chain yields no line at all, not just the levels inside the
      // bound.
      EXPECT_EQ(lines, levels == within ? 1 : 0);
      const TBox3 b = conv->Layout(0)->Box;
      if (!IsBadBox3(b)) {
        EXPECT_TRUE(IsFinite3(b.TopLeft) && IsFinite3(b.BottomRight));
      }
    }
}

TEST(InsertTest, MultiplyingReferencesAreBounded) {
  // Each level holds two references to the level below: forty levels would reach a
  // trillion lines.
  std::string all = Dxf({{0, "BLOCK"}, {2, "L0"}, {0, "LINE"}, {11, "1"}, {0, "ENDBLK"}});
  for (int k = 1; k <= 40; ++k) {
    const std::string below = "L" + std::to_string(k - 1);
    all += Dxf({{0, "BLOCK"},
                {2, "L" + std::to_string(k)},
                {0, "INSERT"},
                {2, below},
                {0, "INSERT"},
                {2, below},
                {10, "1"},
                {0, "ENDBLK"}});
  }
  TkqConverterRef conv = LoadDxfText(BlocksDxf(all, Dxf({{0, "INSERT"}, {2, "L40"}})));
  conv->UpdateExtents();
  // Extents are still produced even though the walk is cut short.
  EXPECT_FALSE(IsBadBox3(conv->Layout(0)->Box));
  // The 100 is slack above the visit limit.
  EXPECT_LE(WalkCount(*conv), kDefaultWalkVisitLimit + 100);
}

TEST(InsertTest, DamagedReferencesKeepFiniteExtents) {
  // B is defined twice, the second time with a line at 900. The references carry zero scale, NaN
  // scale, a huge rotation, and a huge insertion point with a huge scale. The plain line keeps the
  // layout box from being bad.
  TkqConverterRef conv = LoadDxfText(BlocksDxf(
      kBlockB + Dxf({{0, "BLOCK"}, {2, "B"}, {0, "LINE"}, {10, "900"}, {11, "901"}, {0, "ENDBLK"}}),
      Dxf({{0, "INSERT"},
           {2, "B"},
           {41, "0"},
           {42, "0"},
           {0, "INSERT"},
           {2, "B"},
           {41, "nan"},
           {0, "INSERT"},
           {2, "B"},
           {50, "1e300"},
           {0, "INSERT"},
           {2, "B"},
           {10, "1e308"},
           {41, "1e308"},
           {0, "LINE"},
           {11, "1"}})));
  conv->UpdateExtents();
  const TBox3 b = conv->Layout(0)->Box;
  ASSERT_FALSE(IsBadBox3(b));
  EXPECT_TRUE(IsFinite3(b.TopLeft) && IsFinite3(b.BottomRight));
  // A block defined twice: references use the first definition.
  auto* insert = dynamic_cast<TkqDXFInsert*>(conv->Entity(0));
  EXPECT_EQ(insert->Block, conv->FindBlock("B"));
  // BasePoint.X 1 comes from kBlockB, the first definition.
  EXPECT_EQ(conv->FindBlock("B")->BasePoint.X, 1);
}

// Layer 0 is used at every depth (In's line, Mid's reference and Top's reference), and only the
// top-level reference names "Site".
TEST(InsertTest, NestedLayerZeroTakesTheOutermostNamedLayer) {
  TkqConverterRef conv = LoadDxfText(BlocksDxf(Dxf({{0, "BLOCK"},
                                                    {2, "In"},
                                                    {0, "LINE"},
                                                    {8, "0"},
                                                    {11, "1"},
                                                    {0, "ENDBLK"},
                                                    {0, "BLOCK"},
                                                    {2, "Mid"},
                                                    {0, "INSERT"},
                                                    {2, "In"},
                                                    {8, "0"},
                                                    {0, "ENDBLK"},
                                                    {0, "BLOCK"},
                                                    {2, "Top"},
                                                    {0, "INSERT"},
                                                    {2, "Mid"},
                                                    {8, "0"},
                                                    {0, "ENDBLK"}}),
                                               Dxf({{0, "INSERT"}, {2, "Top"}, {8, "Site"}})));
  struct Ctx {
    TkqDXFConverter* c;
    std::string layer;
  } ctx{conv.get(), {}};
  conv->Walk.DrawFlags = true;
  conv->Iterate(
      0,
      [](void* u, TkqDXFEntity& e) {
        auto* ctx = static_cast<Ctx*>(u);
        // State().Insert is read during the walk, so it is the reference chain leading to this
        // line.
        if (dynamic_cast<TkqDXFLine*>(&e))
          ctx->layer = ctx->c->ResolveLayer(e, ctx->c->State().Insert)->Name;
      },
      &ctx);
  EXPECT_EQ(ctx.layer, "Site");
}

// Flags 70: 0 plain, 2 constant, 8 preset. The ATTRIB with 70=1 is the invisible one.
TEST(InsertTest, AttributesAndTheirDefinitions) {
  // The block defines TAG (variable), FIXED (constant) and PRESET (preset); the first
  // reference gives TAG, PRESET and an invisible NOTE that no definition matches, the
  // second reference gives nothing.
  TkqConverterRef conv = LoadDxfText(BlocksDxf(Dxf({{0, "BLOCK"},
                                                    {2, "Title"},
                                                    {0, "ATTDEF"},
                                                    {2, "TAG"},
                                                    {1, "default"},
                                                    {70, "0"},
                                                    {0, "ATTDEF"},
                                                    {2, "FIXED"},
                                                    {1, "always"},
                                                    {70, "2"},
                                                    {0, "ATTDEF"},
                                                    {2, "PRESET"},
                                                    {1, "preset"},
                                                    {70, "8"},
                                                    {0, "ENDBLK"}}),
                                               Dxf({{0, "INSERT"},
                                                    {2, "Title"},
                                                    {66, "1"},
                                                    {0, "ATTRIB"},
                                                    {2, "TAG"},
                                                    {1, "given"},
                                                    {0, "ATTRIB"},
                                                    {2, "PRESET"},
                                                    {1, "first"},
                                                    {0, "ATTRIB"},
                                                    {2, "NOTE"},
                                                    {1, "hidden"},
                                                    {70, "1"},
                                                    {0, "SEQEND"},
                                                    {0, "INSERT"},
                                                    {2, "Title"}})));
  auto* insert = dynamic_cast<TkqDXFInsert*>(conv->Entity(0));
  ASSERT_NE(insert, nullptr);
  // All three given ATTRIBs are attached to the first reference, including the unmatched NOTE.
  ASSERT_EQ(insert->Count(), 3);
  EXPECT_NE(insert->FindAttrib("TAG"), nullptr);
  std::vector<std::string> drawn;
  struct Ctx {
    std::vector<std::string>* drawn;
  } ctx{&drawn};
  conv->Walk.DrawFlags = true;
  // Two walks check that walking leaves the attributes as they were.
  for (int pass = 0; pass < 2; ++pass)
    conv->Iterate(
        0,
        [](void* u, TkqDXFEntity& e) {
          if (auto* t = dynamic_cast<TkqDXFText*>(&e))
            static_cast<Ctx*>(u)->drawn->push_back(t->Text);
        },
        &ctx);
  // Given values replace their definitions in the first reference only; a plain
  // definition is never drawn inside a reference, the constant one always is; the
  // unmatched invisible attribute is not. The same on every walk.
  const std::vector<std::string> once{"given", "first", "always", "always", "preset"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(drawn, twice);
}

TEST(ViewportNumberingTest, SmallestHandleBecomesNumberZero) {
  TkqDXFTable table;
  auto first = std::make_unique<TkqDXFViewport>();
  first->Handle = 0x20;
  auto second = std::make_unique<TkqDXFViewport>();
  second->Handle = 0x10;
  // The raw pointers are taken before the moves, so the viewports can still be checked afterwards.
  TkqDXFViewport* a = first.get();
  TkqDXFViewport* b = second.get();
  // AddEntity takes a pointer to the base entity type, hence the conversion.
  std::unique_ptr<TkqDXFEntity> e1 = std::move(first), e2 = std::move(second);
  table.AddEntity(e1);
  table.AddEntity(e2);
  // Numbers follow handle order, not the order of adding: 0x10 is added second but gets 0.
  EXPECT_EQ(b->Number, 0);
  EXPECT_EQ(a->Number, 1);
  EXPECT_EQ(table.FirstViewport, b);
}

}  // namespace
}  // namespace draftwell
