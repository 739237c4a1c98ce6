// The metafiles of the shared corpus (binary and clear text, clip art, WebCGM and S1000D
// illustrations), read in place: each opens through the picture registry, holds content
// and draws it; the technical illustration and its clear-text twin give one picture.

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <map>

#include "TestSupport.h"
#include "formats/AllFormats.h"
#include "model/Layout.h"
#include "platform/PictureFormats.h"
#include "platform/PlatformTestSupport.h"
#include "render/CGMImage.h"

namespace draftwell {
namespace {

using TkqReportKind = TkqLoadReport::TkqReportKind;

// Draws the whole image into a w by h RGB32 picture through a TQtCanvas on it.
QImage Render(TkqDXFImage& image, int w, int h) {
  QImage target(w, h, QImage::Format_RGB32);
  TQtCanvas canvas(target);
  image.Draw(canvas, {0, 0, w, h});
  return target;
}

// Counts pixels whose RGB is not pure white, ignoring the alpha byte; an all-white 320 x 240
// picture gives 0.
int Inked(const QImage& image) {
  int inked = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) inked += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
  return inked;
}

TEST(CGMCorpusTest, EveryMetafileOpensAndDrawsItsContent) {
  const auto files = test::CorpusFiles("cgm", ".cgm");
  DRAFTWELL_SKIP_WITHOUT_CORPUS(files);
  // Registration must come before CreateForFile, which looks the file up in the picture registry.
  RegisterAllFormats();
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    // Upper-case extensions (".CGM") find the image too.
    std::unique_ptr<TGraphic> graphic = PictureFormats().CreateForFile(path.string());
    // The registry must hand back a CGM image; any other graphic fails this file here.
    auto* image = dynamic_cast<TkqCGMImage*>(graphic.get());
    ASSERT_NE(image, nullptr);
    image->LoadFromFile(path.string());
    const TkqDXFConverter& c = image->Converter();
    EXPECT_GT(c.EntityCount(), 0);
    EXPECT_FALSE(IsBadBox3(image->CurrentLayout()->Box));
    // Any warning fails the file, and the report's summary shows which ones.
    EXPECT_TRUE(c.Report.Warnings().empty()) << c.Report.Summary();
    // More than 100 of the 76800 pixels must be inked.
    EXPECT_GT(Inked(Render(*image, 320, 240)), 100) << "nothing drawn";
  }
  // Pins the corpus size, so a file added or lost shows up as a failure instead of silently
  // changing what is covered.
  EXPECT_EQ(files.size(), 39u);
}

TEST(CGMCorpusTest, TechnicalIllustrationAndItsClearTextTwinAgree) {
  const std::filesystem::path dir = test::CorpusDir() / "cgm";
  const auto binaryFile = dir / "mihailcosmin_techdraw.cgm";
  const auto textFile = dir / "mihailcosmin_techdraw_clearText.cgm";
  if (!std::filesystem::exists(binaryFile) || !std::filesystem::exists(textFile))
    GTEST_SKIP() << "no corpus at " << dir;
  TkqCGMImage binary, text;
  binary.LoadFromFile(binaryFile.string());
  text.LoadFromFile(textFile.string());
  // Maps each class name to how many entities of it the converter holds; both encodings must give
  // equal maps.
  auto counts = [](const TkqDXFConverter& c) {
    std::map<std::string, int> n;
    for (int i = 0; i < c.EntityCount(); ++i) ++n[c.Entity(i)->ClassName()];
    return n;
  };
  EXPECT_EQ(counts(binary.Converter()), counts(text.Converter()));
  const TBox3 a = binary.CurrentLayout()->Box;
  const TBox3 b = text.CurrentLayout()->Box;
  // The layout boxes must agree within one drawing unit at each corner.
  EXPECT_NEAR(a.TopLeft.X, b.TopLeft.X, 1);
  EXPECT_NEAR(a.TopLeft.Y, b.TopLeft.Y, 1);
  EXPECT_NEAR(a.BottomRight.X, b.BottomRight.X, 1);
  EXPECT_NEAR(a.BottomRight.Y, b.BottomRight.Y, 1);
  const QImage pictureA = Render(binary, 400, 500);
  const QImage pictureB = Render(text, 400, 500);
  EXPECT_TRUE(test::SameWithin(pictureA, pictureB, {8, 0, 40}));
}

}  // namespace
}  // namespace draftwell
