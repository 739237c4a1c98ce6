// Drawings the DXF fuzz target found faults with, cut down to a few readable records.
// Each is loaded, measured and walked the way the fuzz target does it, then the state
// the fault broke is checked, so the plain debug build catches the fault as well as the
// sanitizer builds do.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "dxf/DXF.h"
#include "model/Blocks.h"
#include "model/DXFConv.h"
#include "model/Layout.h"
#include "model/Tables.h"

namespace draftwell {
namespace {

TkqConverterRef LoadFixture(const char* name) {
  const std::string bytes =
      test::ReadFile(std::filesystem::path(DRAFTWELL_FIXTURES_DIR) / "dxf" / name);
  EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
  TkqConverterRef c = MakeConverter();
  LoadDXF(*c, bytes);
  return c;
}

// Measures and walks everything a viewer touches after a load.
void WalkEverything(TkqDXFConverter& c) {
  c.UpdateExtents();
  for (bool expand : {true, false}) {
    c.Walk.DrawFlags = expand;
    for (int i = 0; i < c.LayoutCount(); ++i)
      c.Iterate(
          i,
          [](void*, TkqDXFEntity& e) {
            (void)e.GetBox();
            e.EnumPoints(
                true, [](void*, const TPoint3&) {}, nullptr);
          },
          nullptr);
  }
  for (const TkqDXFSection* section : {c.EntitiesSection(), c.BlocksSection()})
    for (int i = 0; section && i < section->Count(); ++i) {
      (void)section->Child(i)->GetEntityName();
      (void)section->Child(i)->GetBox();
    }
}

// True when the object is owned somewhere below the group.
bool Owns(const TkqDXFGroup& group, const TkqDXFEntity* object) {
  for (const auto& child : group.Children) {
    if (child.get() == object) return true;
    const auto* inner = dynamic_cast<const TkqDXFGroup*>(child.get());
    if (inner && Owns(*inner, object)) return true;
  }
  return false;
}

TEST(DXFFuzzRegressionTest, TablesInsideARefusedBlockLeaveNoSlotBehind) {
  TkqConverterRef c = LoadFixture("table-inside-refused-block.dxf");
  // Every table slot is empty or holds a table the drawing still owns.
  for (const TkqDXFTable* table :
       {c->LineTypes(), c->Layers(), c->Styles(), c->DimStyles(), c->BlockRecords()}) {
    if (table) {
      EXPECT_TRUE(Owns(*c->RootSection(), table) || Owns(*c->TablesSection(), table));
    }
  }
  ASSERT_EQ(c->EntityCount(), 2);
  const TkqDXFLayer* layer = c->Entity(1)->GetLayer();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->Name, "A");
  ASSERT_NE(c->Layers(), nullptr);
  EXPECT_TRUE(Owns(*c->Layers(), layer));
  WalkEverything(*c);
}

TEST(DXFFuzzRegressionTest, WalkOfInsertsDoublingInNestedBlocksIsBounded) {
  // Forty distinct blocks each insert the next twice: the guard against a block inside
  // itself never stops this walk, only its bound on visits does.
  TkqConverterRef c = LoadFixture("inserts-doubling-in-nested-blocks.dxf");
  c->UpdateExtents();
  c->Walk.DrawFlags = true;
  struct TooManyVisits {};
  int64_t visits = 0;
  const auto count = [](void* user, TkqDXFEntity&) {
    if (++*static_cast<int64_t*>(user) > kDefaultWalkVisitLimit) throw TooManyVisits{};
  };
  EXPECT_NO_THROW(c->Iterate(0, count, &visits)) << "still walking after the visit bound";
  EXPECT_GT(visits, 0);
}

}  // namespace
}  // namespace draftwell
