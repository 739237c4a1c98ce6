#include "model/Layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "model/DXFConv.h"
#include "model/Tables.h"
#include "model/Xref.h"

namespace draftwell {
namespace {

using test::Dxf;
using test::EntitiesDxf;
using test::LoadDxfText;

// What a walk of a sheet met: the entity, where the model point (0, 0) and (100, 0)
// land under the walk's matrix, and the viewport marks and clip at that moment.
struct Met {
  TkqDXFEntity* entity;
  int32_t handle;
  TPoint3 origin, unitX;
  bool hiddenFrozen;
  bool clipping;
};

struct WalkLog {
  TkqDXFConverter* conv;
  std::vector<Met> met;
};

std::vector<Met> WalkSheet(TkqDXFConverter& conv, int layout = 1) {
  WalkLog log{&conv, {}};
  conv.Iterate(
      layout,
      [](void* user, TkqDXFEntity& e) {
        auto& log = *static_cast<WalkLog*>(user);
        const TMatrix3& m = log.conv->State().Matrix;
        const TkqDXFLayer* hidden = log.conv->FindLayer("HIDDEN");
        log.met.push_back({&e, e.GetHandle(), TransformPoint3({0, 0, 0}, m),
                           TransformPoint3({100, 0, 0}, m), hidden->FrozenInViewport,
                           log.conv->Walk.UseClip});
      },
      &log);
  return log.met;
}

TkqConverterRef LoadFixture(const std::string& name) {
  return LoadDxfText(test::ReadFile(std::filesystem::path(DRAFTWELL_FIXTURES_DIR) / "dxf" / name));
}

TEST(ViewportTest, ViewportsWalkModelSpaceThroughTheirOwnView) {
  // The sheet's own viewport (0x10) shows nothing; 0x20 shows model space at scale 1 with
  // layer HIDDEN frozen; 0x21 at 2/3, turned by 30 degrees, bounded by a triangle.
  TkqConverterRef conv = LoadFixture("layout-viewports.dxf");
  const std::vector<Met> met = WalkSheet(*conv);
  const size_t modelCount = 9, sheetCount = 5;
  ASSERT_EQ(met.size(), 2 * (1 + modelCount) + sheetCount);
  EXPECT_EQ(met[0].handle, 0x20);
  EXPECT_EQ(met[1 + modelCount].handle, 0x21);
  for (size_t i = 1; i <= modelCount; ++i) {
    SCOPED_TRACE(i);
    const Met& a = met[i];
    const Met& b = met[i + 1 + modelCount];
    // Viewport 0x20: model (50, 50) at its centre (75, 100), one model unit a sheet unit.
    EXPECT_NEAR(a.origin.X, 25, 1e-6);
    EXPECT_NEAR(a.origin.Y, 50, 1e-6);
    EXPECT_NEAR(a.unitX.X - a.origin.X, 100, 1e-6);
    EXPECT_TRUE(a.hiddenFrozen);
    EXPECT_FALSE(b.hiddenFrozen);
    EXPECT_TRUE(a.clipping && b.clipping);
    const double dx = b.unitX.X - b.origin.X, dy = b.unitX.Y - b.origin.Y;
    EXPECT_NEAR(std::hypot(dx, dy), 100.0 * 160 / 240, 1e-4);
    EXPECT_NEAR(std::fabs(std::atan2(dy, dx) * 180 / M_PI), 30, 1e-4);
  }
  // Sheet entities after the viewports: identity matrix, nothing frozen, no clip.
  for (size_t i = met.size() - sheetCount; i < met.size(); ++i) {
    EXPECT_NEAR(met[i].unitX.X, 100, 1e-9);
    EXPECT_FALSE(met[i].hiddenFrozen || met[i].clipping);
  }
  EXPECT_TRUE(IsBadBox3(conv->Walk.ClipBox));
  EXPECT_EQ(conv->Walk.CurrentLayoutIndex, 0);
  EXPECT_FALSE(conv->FindLayer("HIDDEN")->FrozenInViewport);
}

TEST(ViewportTest, SwitchedOffAndSheetViewports) {
  // One model line, the sheet's own viewport (handle 1) and a second viewport whose
  // groups vary.
  struct Case {
    const char* name;
    std::string groups;
    size_t visits;     // the viewport itself plus the model line when it walks
    double unitScale;  // sheet length of 100 model units
  };
  const Case cases[] = {
      {"on", Dxf({{68, "2"}, {45, "50"}}), 2, 200},
      {"status 0 (off): its frame only", Dxf({{68, "0"}, {45, "50"}}), 1, 0},
      {"off flag 0x20000: nothing", Dxf({{68, "2"}, {45, "50"}, {90, "131072"}}), 0, 0},
      {"view height 0: scale 1", Dxf({{68, "2"}, {45, "0"}}), 2, 100},
  };
  const std::string viewport =
      Dxf({{0, "VIEWPORT"}, {5, "1"}, {67, "1"}, {40, "300"}, {41, "200"}, {68, "1"}, {69, "1"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TkqConverterRef conv = LoadDxfText(EntitiesDxf(
        Dxf({{0, "LINE"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}}) + viewport +
        Dxf({{0, "VIEWPORT"}, {5, "2"}, {67, "1"}, {40, "100"}, {41, "100"}, {69, "2"}}) +
        c.groups));
    const std::vector<Met> met = WalkSheet(*conv);
    ASSERT_EQ(met.size(), c.visits);
    if (c.visits > 0) {
      EXPECT_EQ(met[0].handle, 2);
    }
    if (c.visits > 1) {
      EXPECT_NEAR(met[1].unitX.X - met[1].origin.X, c.unitScale, 1e-6);
    }
  }
}

TEST(ViewportTest, AViewportInsideModelSpaceDoesNotWalkItAgain) {
  // A block holding viewports (the second one active), referenced from model space next
  // to a line: the sheet's viewport walks model space and meets the block's viewport,
  // which must not walk model space inside model space.
  const std::string text =
      "0\nSECTION\n2\nBLOCKS\n" +
      Dxf({{0, "BLOCK"},
           {2, "V"},
           {0, "VIEWPORT"},
           {5, "30"},
           {68, "2"},
           {69, "2"},
           {0, "VIEWPORT"},
           {5, "31"},
           {40, "10"},
           {41, "10"},
           {68, "2"},
           {69, "3"},
           {0, "ENDBLK"}}) +
      "0\nENDSEC\n" +
      EntitiesDxf(Dxf({{0, "LINE"},
                       {5, "40"},
                       {10, "0"},
                       {20, "0"},
                       {11, "1"},
                       {21, "0"},
                       {0, "INSERT"},
                       {5, "41"},
                       {2, "V"},
                       {10, "0"},
                       {20, "0"}}) +
                  Dxf({{0, "VIEWPORT"}, {5, "1"}, {67, "1"}, {68, "1"}, {69, "1"}}) +
                  Dxf({{0, "VIEWPORT"},
                       {5, "2"},
                       {67, "1"},
                       {40, "100"},
                       {41, "100"},
                       {68, "2"},
                       {69, "2"}}));
  TkqConverterRef conv = LoadDxfText(text);
  conv->Walk.DrawFlags = true;  // expand references as the walk meets them
  const std::vector<Met> met = WalkSheet(*conv);
  std::vector<int32_t> handles;
  for (const Met& m : met) handles.push_back(m.handle);
  EXPECT_EQ(handles, (std::vector<int32_t>{2, 0x40, 0x31}));
}

TEST(ViewportTest, FrozenLayersByHandleOrByName) {
  // HIDDEN has handle A2; OTHER and NAMED have none (as in files without handles). The
  // viewport freezes by group 331 or by name in "ACAD" extended data: only the layers it
  // names are frozen, never every layer that lacks a handle.
  const std::string layers = "0\nSECTION\n2\nTABLES\n" +
                             Dxf({{0, "TABLE"},
                                  {2, "LAYER"},
                                  {0, "LAYER"},
                                  {5, "A2"},
                                  {2, "HIDDEN"},
                                  {0, "LAYER"},
                                  {2, "OTHER"},
                                  {0, "LAYER"},
                                  {2, "NAMED"},
                                  {0, "ENDTAB"}}) +
                             "0\nENDSEC\n";
  struct Case {
    const char* name;
    std::string groups;
    bool hidden, other, named;
  };
  const Case cases[] = {
      {"group 331", Dxf({{331, "A2"}}), true, false, false},
      {"extended data", Dxf({{1001, "ACAD"}, {1003, "NAMED"}}), false, false, true},
      {"another application's data", Dxf({{1001, "OTHERAPP"}, {1003, "NAMED"}}), false, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TkqConverterRef conv = LoadDxfText(
        layers + EntitiesDxf(Dxf({{0, "LINE"}, {11, "1"}}) +
                             Dxf({{0, "VIEWPORT"}, {5, "1"}, {67, "1"}, {68, "1"}, {69, "1"}}) +
                             Dxf({{0, "VIEWPORT"},
                                  {5, "2"},
                                  {67, "1"},
                                  {40, "10"},
                                  {41, "10"},
                                  {68, "2"},
                                  {69, "2"}}) +
                             c.groups));
    struct Seen {
      TkqDXFConverter* conv;
      std::vector<bool> frozen;
    } seen{conv.get(), {}};
    conv->Iterate(
        1,
        [](void* user, TkqDXFEntity& e) {
          auto& s = *static_cast<Seen*>(user);
          if (e.Is(kIsViewport)) return;
          for (const char* name : {"HIDDEN", "OTHER", "NAMED"})
            s.frozen.push_back(s.conv->FindLayer(name)->FrozenInViewport);
        },
        &seen);
    EXPECT_EQ(seen.frozen, (std::vector<bool>{c.hidden, c.other, c.named}));
  }
}

class ReferencedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(test::ScratchPath("xref-folder"));
    std::filesystem::create_directories(folder_ / "sub");
    std::filesystem::create_directories(folder_ / "dir.dxf");
    for (const char* name : {"Bolt.DXF", "sub/part.dxf"})
      std::ofstream(folder_ / name) << "0\nEOF\n";
  }
  std::filesystem::path folder_;
};

TEST_F(ReferencedFileTest, WindowsAndPosixNamesFindTheFileBesideTheHost) {
  struct Case {
    std::string name;
    const char* found;  // relative to the folder; null: nothing
  };
  const Case cases[] = {
      {"C:\\Drawings\\Parts\\bolt.dxf", "Bolt.DXF"},
      {"\\\\server\\share\\Parts\\BOLT.dxf", "Bolt.DXF"},
      {"C:bolt.dxf", "Bolt.DXF"},
      {"sub\\part.dxf", "sub/part.dxf"},
      {".\\sub\\part.dxf", "sub/part.dxf"},
      {"  \"sub/part.dxf\"  ", "sub/part.dxf"},
      {(folder_ / "sub/part.dxf").string(), "sub/part.dxf"},
      {"D:\\Elsewhere\\part.dxf", nullptr},  // only the host's folder itself is searched
      {"http://example.com/bolt.dxf", nullptr},
      {"file:///" + (folder_ / "Bolt.DXF").string(), nullptr},
      {"dir.dxf", nullptr},  // a folder
      {"missing.dxf", nullptr},
      {"..\\", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = FindReferencedFile(c.name, folder_);
    if (!c.found) {
      EXPECT_FALSE(found.has_value()) << *found;
      continue;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(std::filesystem::equivalent(*found, folder_ / c.found));
  }
}

}  // namespace
}  // namespace draftwell
