// Filled areas of DWG drawings: wipeouts read from a drawing agree with the same drawing
// saved as DXF.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "TestSupport.h"
#include "model/DXFConv.h"
#include "model/Wipeout.h"
#include "render/DWGImage.h"

namespace draftwell {
namespace {

// Collects the box of every wipeout among the converter's entities and sorts them, so that a DWG
// load and a DXF load of one drawing can be compared index by index whatever order their entities
// come in.
std::vector<TBox3> WipeoutBoxes(TkqDXFConverter& conv) {
  std::vector<TBox3> boxes;
  for (int i = 0; i < conv.EntityCount(); ++i)
    if (auto* w = dynamic_cast<TkqDXFWipeout*>(conv.Entity(i))) boxes.push_back(w->GetBox());
  std::sort(boxes.begin(), boxes.end(), [](const TBox3& a, const TBox3& b) {
    // Orders by top-left X, and only on equal X by top-left Y.
    return a.TopLeft.X != b.TopLeft.X ? a.TopLeft.X < b.TopLeft.X : a.TopLeft.Y < b.TopLeft.Y;
  });
  return boxes;
}

TEST(DWGFillTest, WipeoutsMatchTheirDxfTwin) {
  const auto dir = test::CorpusDir();
  const auto dwgFile = dir / "dwg" / "R2004_AC1018" / "libredwg_example_2004.dwg";
  const auto dxfFile = dir / "dxf" / "libredwg" / "example_2004.dxf";
  // Without the external corpus the test is skipped rather than failed.
  if (!std::filesystem::exists(dwgFile) || !std::filesystem::exists(dxfFile))
    GTEST_SKIP() << "no corpus at " << dir;
  TkqDWGImage dwg;
  dwg.LoadFromFile(dwgFile.string());
  TkqConverterRef dxf = test::LoadDxfText(test::ReadFile(dxfFile));
  // Neither reader may report WIPEOUT as unsupported, or missing boxes would explain a mismatch
  // instead of a misread.
  EXPECT_EQ(dwg.Converter().Report.Count(TkqLoadReport::TkqReportKind::Unsupported, "WIPEOUT"), 0);
  EXPECT_EQ(dxf->Report.Count(TkqLoadReport::TkqReportKind::Unsupported, "WIPEOUT"), 0);
  const std::vector<TBox3> a = WipeoutBoxes(dwg.Converter()), b = WipeoutBoxes(*dxf);
  // An empty DXF list would let the size and per-box checks pass with nothing compared.
  ASSERT_FALSE(b.empty());
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    // Each DWG box must have positive width before its corners are matched within 1e-6.
    EXPECT_LT(a[i].TopLeft.X, a[i].BottomRight.X);
    EXPECT_NEAR(a[i].TopLeft.X, b[i].TopLeft.X, 1e-6);
    EXPECT_NEAR(a[i].TopLeft.Y, b[i].TopLeft.Y, 1e-6);
    EXPECT_NEAR(a[i].BottomRight.X, b[i].BottomRight.X, 1e-6);
    EXPECT_NEAR(a[i].BottomRight.Y, b[i].BottomRight.Y, 1e-6);
  }
}

}  // namespace
}  // namespace draftwell
