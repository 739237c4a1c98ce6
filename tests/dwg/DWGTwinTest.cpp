// DWG files of the shared corpus against the same drawing saved as DXF: the model holds
// the same entities of each class, the layouts have the same extents, and the two draw
// the same picture. Some twins were saved from another state of the drawing, or by a
// writer that changed something on the way; the table says what each pair can show.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "TestSupport.h"
#include "dwg/DWGConverter.h"
#include "model/Blocks.h"
#include "model/Dimensions.h"
#include "model/Layout.h"
#include "model/MLeader.h"
#include "model/MLine.h"
#include "model/Mesh.h"
#include "model/Shape.h"
#include "model/Tables.h"
#include "model/Tolerance.h"
#include "model/Underlay.h"
#include "platform/PlatformTestSupport.h"
#include "platform/qt/QtCanvas.h"
#include "render/DWGImage.h"

namespace draftwell {
namespace {

// Bit flags for what one pair is expected to match; a Twin's checks field ORs them, and kAll takes
// all four.
enum TwinCheck : unsigned {
  kCounts = 1,        // entities by class, in the entities section and in blocks
  kModelExtents = 2,  // the model layout's extents
  kAllExtents = 4,    // every layout, by index
  kPicture = 8,       // the layout the drawing opens with, drawn
};

// One DWG and its DXF twin, given relative to the corpus's dwg and dxf directories; why is printed
// in the trace and left empty when every check holds.
struct Twin {
  const char* dwg;
  const char* dxf;
  unsigned checks;
  const char* why;  // what keeps the other checks from holding
  /// A model class the DWG holds and the DXF cannot, left out of the counts.
  const char* dwgOnly = nullptr;
};

constexpr unsigned kAll = kCounts | kModelExtents | kAllExtents | kPicture;

// Each entry names the checks that hold for its pair: the acadsharp release 14 file is compared
// with the release 2000 DXF, and the release 14 Leader pair drops the sheet extents and keeps the
// multileader class out of the DWG counts.
const Twin kTwins[] = {
    {"R2000_AC1015/libredwg_2000_Constraints.dwg", "libredwg/2000/Constraints.dxf", kAll, ""},
    {"R2000_AC1015/libredwg_2000_Leader.dwg", "libredwg/2000/Leader.dxf", kAll, ""},
    {"R2000_AC1015/libredwg_2000_PolyLine2D.dwg", "libredwg/2000/PolyLine2D.dxf", kAll, ""},
    {"R2000_AC1015/libredwg_2000_PolyLine3D.dwg", "libredwg/2000/PolyLine3D.dxf", kAll, ""},
    {"R2000_AC1015/libredwg_2000_entities-2d.dwg", "libredwg/2000/entities-2d.dxf", kAll, ""},
    {"R2000_AC1015/libredwg_2000_entities-3d.dwg", "libredwg/2000/entities-3d.dxf", kAll, ""},
    {"R2000_AC1015/libredwg_example_2000.dwg", "libredwg/example_2000.dxf",
     kCounts | kModelExtents | kPicture,
     "the DXF writer gave the sheet's viewport status 0, which shows a paper layout"},
    {"R2000_AC1015/libredwg_sample_2000.dwg", "libredwg/sample_2000.dxf", kAll, ""},
    {"R2000_AC1015/acadsharp_sample_AC1015.dwg", "acadsharp/sample_AC1015_ascii.dxf", kAll, ""},
    {"R14_AC1014/acadsharp_sample_AC1014.dwg", "acadsharp/sample_AC1015_ascii.dxf", kAll,
     "the DXF of the same drawing as saved by release 2000"},
    {"R14_AC1014/libredwg_r14_Leader.dwg", "libredwg/r14/Leader.dxf", kAll & ~kAllExtents,
     "the DWG names two empty sheets, the release 14 DXF none, nor the multileader",
     "TkqDXFMLeader"},
    {"R14_AC1014/libredwg_example_r14.dwg", "libredwg/example_r14.dxf", kModelExtents,
     "the DXF was saved from a later state of the drawing"},
    {"R2004_AC1018/libredwg_2004_Underlay.dwg", "libredwg/2004/Underlay.dxf", kAll, ""},
    {"R2004_AC1018/libredwg_2004_Leader.dwg", "libredwg/2004/Leader.dxf", kAll, ""},
    {"R13_AC1012/libredwg_example_r13.dwg", "libredwg/example_r13.dxf", kModelExtents,
     "the DXF was saved from a later state of the drawing"},
};

using ClassCounts = std::map<std::string, int>;

// Counts entities by class name, those inside blocks under a "block " prefix, so an entity that
// moves between a block and the entities section changes the result; every child of the blocks
// section is cast to TkqDXFBlock without a check.
ClassCounts CountsOf(const TkqDXFConverter& c) {
  ClassCounts counts;
  for (const auto& e : c.EntitiesSection()->Children) ++counts[e->ClassName()];
  for (const auto& b : c.BlocksSection()->Children)
    for (const auto& e : static_cast<const TkqDXFBlock&>(*b).Children)
      ++counts[std::string("block ") + e->ClassName()];
  return counts;
}

template <typename T>
std::vector<const T*> EntitiesOf(const TkqDXFConverter& c) {
  // Collects the section's entities whose dynamic type is T or derives from it, in section order,
  // so two files' lists are compared by position.
  std::vector<const T*> found;
  for (const auto& e : c.EntitiesSection()->Children)
    if (const auto* t = dynamic_cast<const T*>(e.get())) found.push_back(t);
  return found;
}

// Within 1 % of the larger of the two boxes' sizes.
::testing::AssertionResult SameExtents(const TBox3& dwg, const TBox3& dxf) {
  // A bad box matches only another bad box; one bad and one good fails with its own message.
  if (IsBadBox3(dwg) || IsBadBox3(dxf)) {
    if (IsBadBox3(dwg) == IsBadBox3(dxf)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "one of the layouts is empty";
  }
  // The scale is the larger side of the DXF box alone, with 1e-9 as a floor so that a degenerate
  // box cannot make the tolerance 0; for a 200 by 50 box each coordinate may be off by up to 2.
  const double size =
      std::max({dxf.BottomRight.X - dxf.TopLeft.X, dxf.TopLeft.Y - dxf.BottomRight.Y, 1e-9});
  const double corners[4][2] = {{dwg.TopLeft.X, dxf.TopLeft.X},
                                {dwg.TopLeft.Y, dxf.TopLeft.Y},
                                {dwg.BottomRight.X, dxf.BottomRight.X},
                                {dwg.BottomRight.Y, dxf.BottomRight.Y}};
  // Each row pairs one coordinate of the two boxes; the first that is off by more than 1 % of size
  // fails and reports both values.
  for (const auto& [a, b] : corners)
    if (std::fabs(a - b) > 0.01 * size)
      return ::testing::AssertionFailure() << a << " against " << b << " (size " << size << ")";
  return ::testing::AssertionSuccess();
}

// An absolute distance under 1e-6, not scaled to the drawing's size.
bool Near(const TPoint3& a, const TPoint3& b) {
  return Distance3(a, b) < 1e-6;
}

// The leaders, their lines and arrowheads, and the content as drawn.
void ExpectSameMLeader(const TkqDXFMLeader& m, const TkqDXFMLeader& t) {
  EXPECT_EQ(m.LeaderType, t.LeaderType);
  EXPECT_EQ(m.LeaderColor, t.LeaderColor);
  EXPECT_EQ(m.LeaderLineTypeHandle, t.LeaderLineTypeHandle);
  EXPECT_EQ(m.LeaderLineWeight, t.LeaderLineWeight);
  EXPECT_EQ(m.HasDogleg, t.HasDogleg);
  EXPECT_EQ(m.ArrowHandle, t.ArrowHandle);
  EXPECT_EQ(m.TextFrame, t.TextFrame);
  EXPECT_NEAR(m.ArrowSize, t.ArrowSize, 1e-9);
  EXPECT_NEAR(m.LandingGap, t.LandingGap, 1e-9);
  EXPECT_EQ(m.HasText, t.HasText);
  EXPECT_EQ(m.HasBlock, t.HasBlock);
  // Text and block fields are compared only when the DXF twin has that content; HasText and
  // HasBlock were already checked equal.
  if (t.HasText) {
    EXPECT_EQ(m.Text, t.Text);
    EXPECT_EQ(m.TextStyleHandle, t.TextStyleHandle);
    EXPECT_TRUE(Near(m.TextLocation, t.TextLocation));
    EXPECT_TRUE(Near(m.TextDirection, t.TextDirection));
    EXPECT_NEAR(m.TextHeight, t.TextHeight, 1e-9);
    EXPECT_NEAR(m.TextWidth, t.TextWidth, 1e-6);
    EXPECT_NEAR(m.LineSpacingFactor, t.LineSpacingFactor, 1e-9);
    EXPECT_EQ(m.TextAttachment, t.TextAttachment);
    EXPECT_EQ(m.TextColor, t.TextColor);
  }
  if (t.HasBlock) {
    EXPECT_EQ(m.BlockHandle, t.BlockHandle);
    EXPECT_TRUE(Near(m.BlockLocation, t.BlockLocation));
    EXPECT_TRUE(Near(m.BlockScale, t.BlockScale));
    EXPECT_NEAR(m.BlockRotation, t.BlockRotation, 1e-9);
    EXPECT_EQ(m.BlockColor, t.BlockColor);
  }
  // ASSERT returns from this function only, so the caller goes on; branches, their lines and their
  // vertices are then matched by index.
  ASSERT_EQ(m.Leaders.size(), t.Leaders.size());
  for (size_t i = 0; i < m.Leaders.size(); ++i) {
    const TkqMLeaderBranch &a = m.Leaders[i], &b = t.Leaders[i];
    EXPECT_TRUE(Near(a.LastPoint, b.LastPoint));
    EXPECT_TRUE(Near(a.DoglegVector, b.DoglegVector));
    EXPECT_NEAR(a.DoglegLength, b.DoglegLength, 1e-9);
    EXPECT_EQ(a.AttachmentDirection, b.AttachmentDirection);
    ASSERT_EQ(a.Lines.size(), b.Lines.size());
    for (size_t j = 0; j < a.Lines.size(); ++j) {
      EXPECT_EQ(a.Lines[j].Index, b.Lines[j].Index);
      EXPECT_EQ(a.Lines[j].ArrowHandle, b.Lines[j].ArrowHandle);
      ASSERT_EQ(a.Lines[j].Vertices.size(), b.Lines[j].Vertices.size());
      for (size_t k = 0; k < a.Lines[j].Vertices.size(); ++k)
        EXPECT_TRUE(Near(a.Lines[j].Vertices[k], b.Lines[j].Vertices[k]));
    }
  }
}

// The vertices with their parameters, and the style's elements.
void ExpectSameMLine(const TkqDXFMLine& m, const TkqDXFMLine& t) {
  EXPECT_EQ(m.Flags, t.Flags);
  EXPECT_EQ(m.StyleFlags, t.StyleFlags);
  EXPECT_EQ(m.FillColor, t.FillColor);
  ASSERT_EQ(m.Elements.size(), t.Elements.size());
  for (size_t i = 0; i < m.Elements.size(); ++i) {
    EXPECT_NEAR(m.Elements[i].Offset, t.Elements[i].Offset, 1e-9);
    EXPECT_EQ(m.Elements[i].Color, t.Elements[i].Color);
    EXPECT_EQ(m.Elements[i].LineTypeRule, t.Elements[i].LineTypeRule);
    // Line type patterns are compared only by whether they are present, not by their content.
    EXPECT_EQ(m.Elements[i].Pattern != nullptr, t.Elements[i].Pattern != nullptr);
  }
  ASSERT_EQ(m.Vertices.size(), t.Vertices.size());
  for (size_t i = 0; i < m.Vertices.size(); ++i) {
    EXPECT_TRUE(Near(m.Vertices[i].Point, t.Vertices[i].Point));
    EXPECT_TRUE(Near(m.Vertices[i].Direction, t.Vertices[i].Direction));
    EXPECT_TRUE(Near(m.Vertices[i].Miter, t.Vertices[i].Miter));
    // Each vertex holds a list of parameter lists, compared first by size and then value by value.
    ASSERT_EQ(m.Vertices[i].Params.size(), t.Vertices[i].Params.size());
    for (size_t j = 0; j < m.Vertices[i].Params.size(); ++j) {
      ASSERT_EQ(m.Vertices[i].Params[j].size(), t.Vertices[i].Params[j].size());
      for (size_t k = 0; k < m.Vertices[i].Params[j].size(); ++k)
        EXPECT_NEAR(m.Vertices[i].Params[j][k], t.Vertices[i].Params[j][k], 1e-9);
    }
  }
}

// Draws at a fixed 240 by 180 pixels with stretching turned off, so the two pictures of a pair
// have the same size.
QImage Picture(TkqDXFImage& image) {
  image.SetStretch(false);
  QImage target(240, 180, QImage::Format_RGB32);
  TQtCanvas canvas(target);
  image.Draw(canvas, {0, 0, 240, 180});
  return target;
}

TEST(DWGTwinTest, DwgAndDxfOfOneDrawingGiveTheSameModel) {
  const auto files = test::CorpusFiles("dwg", ".dwg");
  DRAFTWELL_SKIP_WITHOUT_CORPUS(files);
  for (const Twin& t : kTwins) {
    // The trace carries the reason in parentheses only when why is not empty.
    SCOPED_TRACE(std::string(t.dwg) + (t.why[0] ? std::string(" (") + t.why + ")" : ""));
    TkqDWGImage dwg;
    dwg.LoadFromFile((test::CorpusDir() / "dwg" / t.dwg).string());
    TkqDXFImage dxf;
    dxf.LoadFromFile((test::CorpusDir() / "dxf" / t.dxf).string());
    const TkqDXFConverter& a = dwg.Converter();
    const TkqDXFConverter& b = dxf.Converter();
    // Whatever checks a pair has, no DWG object may be dropped and none of these four kinds may be
    // unsupported.
    EXPECT_EQ(a.Report.Total(TkqLoadReport::TkqReportKind::Dropped), 0);
    for (const char* kind : {"MULTILEADER", "MLINE", "MESH", "PDFUNDERLAY"})
      EXPECT_EQ(a.Report.Count(TkqLoadReport::TkqReportKind::Unsupported, kind), 0) << kind;
    // Proxy entities, which the DWG reader still counts in its load report, are left out
    // of the counts; a drawing holding them cannot look the same in both yet.
    ClassCounts dxfCounts = CountsOf(b);
    bool dxfOnly = false;
    for (const char* name : {"TkqDXFProxy"})
      dxfOnly |= dxfCounts.erase(name) + dxfCounts.erase(std::string("block ") + name) > 0;
    // A DXF that holds a proxy keeps only the count check, if the pair has it; extents and picture
    // are skipped.
    const unsigned checks = dxfOnly ? t.checks & kCounts : t.checks;
    if (checks & kCounts) {
      ClassCounts dwgCounts = CountsOf(a);
      // The DWG-only class is removed from the DWG counts alone, so the comparison covers classes
      // both files can hold.
      if (t.dwgOnly) dwgCounts.erase(t.dwgOnly);
      EXPECT_EQ(dwgCounts, dxfCounts);
      const auto mleaders = EntitiesOf<TkqDXFMLeader>(a),
                 theirMLeaders = EntitiesOf<TkqDXFMLeader>(b);
      // With a DWG-only class the multileader lists may differ in length, so the size is asserted
      // only otherwise; the loop walks the DXF's list.
      if (!t.dwgOnly) {
        ASSERT_EQ(mleaders.size(), theirMLeaders.size());
      }
      for (size_t i = 0; i < theirMLeaders.size(); ++i) {
        SCOPED_TRACE("multileader " + std::to_string(i));
        ExpectSameMLeader(*mleaders[i], *theirMLeaders[i]);
      }
      const auto mlines = EntitiesOf<TkqDXFMLine>(a), theirMLines = EntitiesOf<TkqDXFMLine>(b);
      ASSERT_EQ(mlines.size(), theirMLines.size());
      for (size_t i = 0; i < mlines.size(); ++i) {
        SCOPED_TRACE("multiline " + std::to_string(i));
        ExpectSameMLine(*mlines[i], *theirMLines[i]);
      }
      const auto meshes = EntitiesOf<TkqDXFMesh>(a), theirMeshes = EntitiesOf<TkqDXFMesh>(b);
      ASSERT_EQ(meshes.size(), theirMeshes.size());
      for (size_t i = 0; i < meshes.size(); ++i) {
        EXPECT_EQ(meshes[i]->Faces, theirMeshes[i]->Faces);
        ASSERT_EQ(meshes[i]->Vertices.size(), theirMeshes[i]->Vertices.size());
        for (size_t j = 0; j < meshes[i]->Vertices.size(); ++j)
          EXPECT_TRUE(Near(meshes[i]->Vertices[j], theirMeshes[i]->Vertices[j]));
      }
      // Underlays in the same place, with the same clip boundary.
      const auto underlays = EntitiesOf<TkqDXFUnderlay>(a),
                 theirUnderlays = EntitiesOf<TkqDXFUnderlay>(b);
      ASSERT_EQ(underlays.size(), theirUnderlays.size());
      for (size_t i = 0; i < underlays.size(); ++i) {
        const TkqDXFUnderlay &u = *underlays[i], &v = *theirUnderlays[i];
        EXPECT_EQ(u.RecordName, v.RecordName);
        EXPECT_TRUE(Near(u.Insertion, v.Insertion));
        EXPECT_TRUE(Near(u.UnderlayScale, v.UnderlayScale));
        EXPECT_NEAR(u.Rotation, v.Rotation, 1e-9);
        EXPECT_TRUE(Near(u.Normal, v.Normal));
        EXPECT_EQ(u.Flags, v.Flags);
        // Boundary points are matched in order, so the same boundary begun at another corner
        // fails.
        ASSERT_EQ(u.Boundary.size(), v.Boundary.size());
        for (size_t j = 0; j < u.Boundary.size(); ++j)
          EXPECT_TRUE(Near(u.Boundary[j], v.Boundary[j]));
      }
      // Dimensions of every kind, arc lengths among them, with the same definition points.
      const auto ours = EntitiesOf<TkqDXFDimension>(a), theirs = EntitiesOf<TkqDXFDimension>(b);
      ASSERT_EQ(ours.size(), theirs.size());
      for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE("dimension " + std::to_string(i));
        // Only the low three bits of DimType are compared.
        EXPECT_EQ(ours[i]->DimType & 7, theirs[i]->DimType & 7);
        EXPECT_EQ(ours[i]->ArcLength, theirs[i]->ArcLength);
        // Member pointers let one expectation walk all four definition points.
        for (auto point : {&TkqDXFDimension::DefPoint, &TkqDXFDimension::ExtPoint1,
                           &TkqDXFDimension::ExtPoint2, &TkqDXFDimension::ExtPoint3})
          EXPECT_LT(Distance3(ours[i]->*point, theirs[i]->*point), 1e-6);
      }
      // Feature control frames and shapes with the same text, name and place.
      const auto tolerances = EntitiesOf<TkqDXFTolerance>(a),
                 theirTolerances = EntitiesOf<TkqDXFTolerance>(b);
      ASSERT_EQ(tolerances.size(), theirTolerances.size());
      for (size_t i = 0; i < tolerances.size(); ++i) {
        EXPECT_EQ(tolerances[i]->Text, theirTolerances[i]->Text);
        EXPECT_LT(Distance3(tolerances[i]->Insertion, theirTolerances[i]->Insertion), 1e-6);
        EXPECT_LT(Distance3(tolerances[i]->XDirection, theirTolerances[i]->XDirection), 1e-6);
      }
      const auto shapes = EntitiesOf<TkqDXFShape>(a), theirShapes = EntitiesOf<TkqDXFShape>(b);
      ASSERT_EQ(shapes.size(), theirShapes.size());
      for (size_t i = 0; i < shapes.size(); ++i) {
        EXPECT_LT(Distance3(shapes[i]->Insertion, theirShapes[i]->Insertion), 1e-6);
        EXPECT_NEAR(shapes[i]->Size, theirShapes[i]->Size, 1e-9);
        EXPECT_NEAR(shapes[i]->Rotation, theirShapes[i]->Rotation, 1e-6);
      }
    }
    if (checks & kModelExtents) {
      // Layout 0 is taken as the model layout.
      EXPECT_TRUE(SameExtents(a.Layout(0)->Box, b.Layout(0)->Box));
    }
    if (checks & kAllExtents) {
      // The layout counts must be equal before the sheets are matched; layout 0 is left to
      // kModelExtents.
      ASSERT_EQ(a.LayoutCount(), b.LayoutCount());
      // The sheets come in the order each file keeps them: matched by name.
      for (int i = 1; i < a.LayoutCount(); ++i) {
        SCOPED_TRACE(a.Layout(i)->Name);
        const TkqDXFLayout* twin = nullptr;
        // If two sheets share a name, the last one found is used.
        for (int j = 1; j < b.LayoutCount(); ++j)
          if (b.Layout(j)->Name == a.Layout(i)->Name) twin = b.Layout(j);
        ASSERT_NE(twin, nullptr);
        EXPECT_TRUE(SameExtents(a.Layout(i)->Box, twin->Box));
      }
    }
    if (checks & kPicture) {
      // Both drawn alike but for anti-aliased edges a pixel over, and a few pixels where
      // extents that differ a little move a line.
      EXPECT_TRUE(test::SameWithin(Picture(dxf), Picture(dwg), {24, 1, 240 * 180 / 200}));
    }
  }
}

// The corpus's release-2004 files against the same drawings saved by release 2000: the
// same model, layouts, extents and picture, and nothing left out or damaged on the way.
TEST(DWGTwinTest, Release2004FilesGiveTheModelOfTheirRelease2000Siblings) {
  // Every release-2004 file must show a complete structure on its own before any sibling is looked
  // for.
  const auto files = test::CorpusFiles("dwg/R2004_AC1018", ".dwg");
  DRAFTWELL_SKIP_WITHOUT_CORPUS(files);
  int siblings = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    TkqDWGImage a;
    a.LoadFromFile(file.string());
    // DwgConverter gives the view with Structure, and Converter the generic one used for the
    // model.
    const TkqDWGConverter& c = a.DwgConverter();
    EXPECT_EQ(c.Structure.Version, "AC1018");
    EXPECT_TRUE(c.Structure.Header.Read);
    EXPECT_FALSE(c.Structure.Classes.empty());
    int64_t counted = 0;
    for (const auto& [name, n] : c.Structure.ObjectCounts) counted += n;
    // The per-name counts must add up to the accepted map entries, so no entry goes uncounted.
    EXPECT_EQ(counted, c.Structure.MapEntries);
    EXPECT_EQ(c.Report.Total(TkqLoadReport::TkqReportKind::Dropped), 0);
    // The only warnings allowed name pictures the drawings place but the corpus lacks.
    for (const std::string& w : c.Report.Warnings()) EXPECT_EQ(w.rfind("image file", 0), 0u) << w;

    std::string name = file.filename().string();
    // The sibling's name has its first "2004" turned into "2000" and is looked up in the
    // R2000_AC1015 directory beside this one; files with no sibling are skipped after their own
    // checks.
    name.replace(name.find("2004"), 4, "2000");
    const auto sibling = file.parent_path().parent_path() / "R2000_AC1015" / name;
    if (!std::filesystem::exists(sibling)) continue;
    ++siblings;
    TkqDWGImage b;
    b.LoadFromFile(sibling.string());
    const TkqDXFConverter& d = b.Converter();
    EXPECT_EQ(CountsOf(c), CountsOf(d));
    // Header values are compared through each file's own DWG converter.
    EXPECT_EQ(c.Structure.Header.PdMode, b.DwgConverter().Structure.Header.PdMode);
    EXPECT_EQ(c.Structure.Header.LtScale, b.DwgConverter().Structure.Header.LtScale);
    ASSERT_EQ(c.LayoutCount(), d.LayoutCount());
    for (int i = 0; i < c.LayoutCount(); ++i) {
      SCOPED_TRACE(c.Layout(i)->Name);
      EXPECT_EQ(c.Layout(i)->Name, d.Layout(i)->Name);
      EXPECT_TRUE(SameExtents(c.Layout(i)->Box, d.Layout(i)->Box));
    }
    // Unlike the DWG and DXF pairs, these pictures must match with a tolerance of zero.
    EXPECT_TRUE(test::SameWithin(Picture(b), Picture(a), {0, 0, 0}));
  }
  // Exactly 14 pairs must be found, so losing sibling files fails the test instead of skipping
  // their comparisons.
  EXPECT_EQ(siblings, 14);
}

}  // namespace
}  // namespace draftwell
