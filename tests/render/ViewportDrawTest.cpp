// Paper layouts drawn through their viewports, and external references read with the
// DXF and DWG images.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestSupport.h"
#include "formats/AllFormats.h"
#include "model/Blocks.h"
#include "model/Layout.h"
#include "model/Xref.h"
#include "platform/PictureFormats.h"
#include "platform/PlatformTestSupport.h"
#include "render/DXFImage.h"

namespace draftwell {
namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& name) {
  return std::string(DRAFTWELL_FIXTURES_DIR) + "/dxf/" + name;
}

// Pixels of a colour in a column range of the picture.
int CountColour(const QImage& image, QRgb colour, int fromX, int toX) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = fromX; x < toX; ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
  return n;
}

QImage DrawLayout(TkqDXFImage& image, int layout, int width, int height) {
  image.SetCurrentLayout(image.Converter().Layout(layout));
  image.SetStretch(false);
  QImage target(width, height, QImage::Format_RGB32);
  TQtCanvas canvas(target);
  image.Draw(canvas, {0, 0, width, height});
  return target;
}

TEST(ViewportDrawTest, PaperLayoutMatchesItsReference) {
  // Left viewport: model space at scale 1 with layer HIDDEN (a green circle) frozen.
  // Right viewport: scale 2/3, turned 30 degrees, clipped to a cyan triangle. Viewport
  // frames in grey; a black sheet border.
  TkqDXFImage image;
  image.LoadFromFile(Fixture("layout-viewports.dxf"));
  ASSERT_EQ(image.Converter().LayoutCount(), 2);
  const QImage picture = DrawLayout(image, 1, 300, 200);
  EXPECT_TRUE(test::MatchesReferenceIn("render", picture, "layout-viewports",
                                       test::ImageTolerance{8, 0, 12}));
  // What the picture must show whatever the reference: green only in the right half,
  // red (model space) in both, and none of it outside the viewports.
  EXPECT_EQ(CountColour(picture, qRgb(0, 255, 0), 0, 150), 0);
  EXPECT_GT(CountColour(picture, qRgb(0, 255, 0), 150, 300), 0);
  EXPECT_GT(CountColour(picture, qRgb(255, 0, 0), 0, 150), 0);
  EXPECT_GT(CountColour(picture, qRgb(255, 0, 0), 150, 300), 0);
  EXPECT_EQ(CountColour(picture, qRgb(255, 0, 0), 0, 12), 0);
  // Model space itself is drawn whole and unclipped, HIDDEN included.
  const QImage model = DrawLayout(image, 0, 300, 200);
  EXPECT_GT(CountColour(model, qRgb(0, 255, 0), 0, 300), 0);
}

TEST(ViewportDrawTest, ASheetWithOnlyAViewportKeepsItsLayout) {
  const std::string text = test::EntitiesDxf(
      test::Dxf({{0, "LINE"}, {10, "0"}, {20, "0"}, {11, "10"}, {21, "10"}}) +
      test::Dxf(
          {{0, "VIEWPORT"}, {5, "1"}, {67, "1"}, {40, "30"}, {41, "20"}, {68, "1"}, {69, "1"}}) +
      test::Dxf({{0, "VIEWPORT"},
                 {5, "2"},
                 {67, "1"},
                 {10, "15"},
                 {20, "10"},
                 {40, "20"},
                 {41, "20"},
                 {12, "5"},
                 {22, "5"},
                 {45, "10"},
                 {68, "2"},
                 {69, "2"}}));
  const fs::path file = test::ScratchPath("viewport-only.dxf");
  std::ofstream(file) << text;
  TkqDXFImage image;
  image.LoadFromFile(file.string());
  ASSERT_EQ(image.Converter().LayoutCount(), 2);
  const QImage picture = DrawLayout(image, 1, 120, 120);
  EXPECT_GT(CountColour(picture, qRgb(0, 0, 0), 0, 120), 0);
}

// The model line and circle an xref fixture's host and part draw.
bool HasXrefDrawing(const TkqDXFConverter& conv, TkqDXFXref** found = nullptr) {
  const TkqDXFSection* blocks = conv.BlocksSection();
  if (!blocks) return false;
  for (const auto& child : blocks->Children) {
    const auto* block = dynamic_cast<const TkqDXFBlock*>(child.get());
    if (block && block->Xref) {
      auto* xref = static_cast<TkqDXFXref*>(block->Xref);
      if (found) *found = xref;
      return static_cast<bool>(xref->Drawing);
    }
  }
  return false;
}

TEST(XrefTest, AWindowsPathFindsThePartBesideItsHost) {
  // "C:\Drawings\Parts\bolt.dxf" names Bolt.DXF beside the host: a circle of radius 5
  // drawn at the reference's point (20, 0) next to the host's own line from (0, 0).
  TkqDXFImage image;
  image.LoadFromFile(Fixture("xref/host.dxf"));
  TkqDXFXref* xref = nullptr;
  ASSERT_TRUE(HasXrefDrawing(image.Converter(), &xref));
  EXPECT_EQ(xref->Name, "Bolt");
  EXPECT_EQ(xref->Drawing->ParentConverter, &image.Converter());
  const TBox3 box = image.Converter().Layout(0)->Box;
  // The circle is measured by its outline's points.
  EXPECT_NEAR(box.TopLeft.X, 0, 1e-6);
  EXPECT_NEAR(box.BottomRight.X, 25, 0.01);
  EXPECT_NEAR(box.TopLeft.Y, 5, 0.01);
  const QImage picture = DrawLayout(image, 0, 200, 100);
  EXPECT_GT(CountColour(picture, qRgb(0, 0, 255), 0, 200), 0) << "the part's blue circle";
  EXPECT_GT(CountColour(picture, qRgb(255, 0, 0), 0, 200), 0) << "the host's red line";
}

TEST(XrefTest, DrawingsThatReferenceEachOtherLoadOnceEach) {
  // ping.dxf references pong.dxf, which references ping.dxf again: that second
  // reference is refused with a message, and both drawings are drawn once.
  for (const char* host : {"ping.dxf", "pong.dxf"}) {
    SCOPED_TRACE(host);
    TkqDXFImage image;
    image.LoadFromFile(Fixture(std::string("xref/") + host));
    TkqDXFXref* xref = nullptr;
    ASSERT_TRUE(HasXrefDrawing(image.Converter(), &xref));
    EXPECT_FALSE(HasXrefDrawing(*xref->Drawing)) << "the reference back is not loaded";
    bool said = false;
    for (const std::string& w : image.Converter().Report.Warnings())
      said |= w.find("leads back") != std::string::npos;
    EXPECT_TRUE(said);
    const QImage picture = DrawLayout(image, 0, 200, 100);
    EXPECT_GT(CountColour(picture, qRgb(0, 0, 255), 0, 200), 0);
    EXPECT_GT(CountColour(picture, qRgb(255, 0, 0), 0, 200), 0);
  }
}

std::string XrefHost(const std::string& path) {
  return "0\nSECTION\n2\nBLOCKS\n" +
         test::Dxf({{0, "BLOCK"}, {2, "PART"}, {70, "4"}, {1, path}, {0, "ENDBLK"}}) +
         "0\nENDSEC\n" +
         test::EntitiesDxf(test::Dxf({{0, "LINE"},
                                      {10, "0"},
                                      {20, "0"},
                                      {11, "1"},
                                      {21, "0"},
                                      {0, "INSERT"},
                                      {2, "PART"}}));
}

TEST(XrefTest, DeepChainsAndOtherKindsOfFilesAreRefusedAndReported) {
  // A chain of references d0 -> d1 -> ... -> d20: loading stops at the depth bound.
  const fs::path folder = fs::path(test::ScratchPath("xref-chain"));
  fs::create_directories(folder);
  for (int i = 0; i <= 20; ++i)
    std::ofstream(folder / ("d" + std::to_string(i) + ".dxf"))
        << XrefHost("d" + std::to_string(i + 1) + ".dxf");
  std::ofstream(folder / "picture.dxf") << XrefHost("C:\\Pictures\\logo.bmp");
  std::ofstream(folder / "logo.bmp") << "BM";

  TkqDXFImage image;
  image.LoadFromFile((folder / "d0.dxf").string());
  int depth = 0;
  TkqDXFXref* xref = nullptr;
  for (const TkqDXFConverter* c = &image.Converter(); HasXrefDrawing(*c, &xref);
       c = xref->Drawing.get())
    ++depth;
  EXPECT_EQ(depth, kMaxXrefDepth);
  EXPECT_FALSE(image.Converter().Report.Warnings().empty());

  TkqDXFImage picture;
  picture.LoadFromFile((folder / "picture.dxf").string());
  EXPECT_FALSE(HasXrefDrawing(picture.Converter()));
  EXPECT_EQ(picture.Converter().Report.Count(TkqLoadReport::TkqReportKind::Unsupported,
                                             "external reference to a .bmp file"),
            1);
}

TEST(XrefTest, ADwgPartIsReadWithTheDwgReader) {
  const fs::path part = test::CorpusDir() / "dwg/R2000_AC1015/libredwg_2000_Arc.dwg";
  if (!fs::exists(part)) GTEST_SKIP() << "corpus drawing missing: " << part;
  const fs::path folder = fs::path(test::ScratchPath("xref-dwg"));
  fs::create_directories(folder);
  fs::copy_file(part, folder / "bolt.dwg", fs::copy_options::overwrite_existing);
  std::ofstream(folder / "host.dxf") << XrefHost("C:\\Drawings\\Parts\\bolt.dwg");
  TkqDXFImage image;
  image.LoadFromFile((folder / "host.dxf").string());
  TkqDXFXref* xref = nullptr;
  ASSERT_TRUE(HasXrefDrawing(image.Converter(), &xref));
  EXPECT_GT(xref->Drawing->EntityCount(), 0);
  EXPECT_FALSE(IsBadBox3(xref->Box));
}

TEST(LayoutCorpusTest, SheetsAreThoseEzdxfLists) {
  // The layouts ezdxf lists for each drawing (its layout_names_in_taborder). The order
  // differs: the first sheet is the one whose entities the file keeps with model space.
  struct Case {
    const char* file;
    std::vector<std::string> layouts;
  };
  const std::vector<std::string> two = {"Model", "Layout1", "Layout2"};
  const Case cases[] = {
      {"dxf/ezdxf/VP4.dxf", two},
      {"dxf/ezdxf/viewport_frozen_layers.dxf", {"Model", "Layout1"}},
      {"dxf/ezdxf/text_in_viewports.dxf", {"Model", "Layout1"}},
      {"dxf/ezdxf/image/viewports.dxf", {"Model", "Layout1"}},
      {"dxf/libredwg/2000/PolyLine2D.dxf",
       {"Model", "Layout1", "Layout2", "A4", "A3", "A2", "A1", "A0"}},
      {"dwg/R2000_AC1015/libredwg_2000_PolyLine2D.dwg",
       {"Model", "Layout1", "Layout2", "A4", "A3", "A2", "A1", "A0"}},
      {"dxf/libredwg/example_2000.dxf", two},
      {"dwg/R2000_AC1015/libredwg_example_2000.dwg", two},
      {"dxf/libredwg/example_2004.dxf", two},
      {"dwg/R2004_AC1018/libredwg_example_2004.dwg", two},
      {"dxf/libredwg/example_r14.dxf", {"Model", "Layout1"}},
      {"dxf/libredwg/example_r12.dxf", {"Model", "Layout1"}},
      {"dxf/acadsharp/sample_AC1015_ascii.dxf", {"Model", "Layout1", "Layout2", "MyLayout"}},
      {"dwg/R2000_AC1015/acadsharp_sample_AC1015.dwg", {"Model", "Layout1", "Layout2", "MyLayout"}},
  };
  const fs::path corpus = test::CorpusDir();
  if (!fs::exists(corpus / cases[0].file)) GTEST_SKIP() << "no corpus at " << corpus;
  TPictureFormats formats;
  RegisterAllFormats(formats);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::unique_ptr<TGraphic> graphic = formats.CreateForFile(c.file);
    auto* image = dynamic_cast<TkqDXFImage*>(graphic.get());
    ASSERT_NE(image, nullptr);
    image->LoadFromFile((corpus / c.file).string());
    const TkqDXFConverter& conv = image->Converter();
    std::vector<std::string> names;
    for (int i = 0; i < conv.LayoutCount(); ++i) names.push_back(conv.Layout(i)->Name);
    std::vector<std::string> expected = c.layouts;
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
}

}  // namespace
}  // namespace draftwell
