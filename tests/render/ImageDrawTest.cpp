// Raster images: definitions found beside the drawing and decoded by the Qt raster
// decoder, placed, turned, clipped and inverted; frames where the picture is missing.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "formats/AllFormats.h"
#include "geometry/Bitmap.h"
#include "model/Image.h"
#include "platform/PlatformTestSupport.h"
#include "platform/RecordingCanvas.h"
#include "platform/qt/RasterDecoder.h"
#include "render/DXFImage.h"
#include "render/ImageDraw.h"

namespace draftwell {
namespace {

namespace fs = std::filesystem;

// A drawing of one image placed 40 x 30 units at (10, 10), its definition naming `file`
// with handle A0; the image names `definition`.
std::string ImageDxf(const std::string& file, const std::string& definition = "A0", int flags = 3) {
  return test::Dxf({{0, "SECTION"},  {2, "ENTITIES"},   {0, "IMAGE"},
                    {5, "B0"},       {8, "0"},          {10, "10"},
                    {20, "10"},      {30, "0"},         {11, "10"},
                    {21, "0"},       {31, "0"},         {12, "0"},
                    {22, "10"},      {32, "0"},         {13, "4"},
                    {23, "3"},       {340, definition}, {70, std::to_string(flags)},
                    {0, "LINE"},     {8, "0"},          {10, "0"},
                    {20, "0"},       {11, "60"},        {21, "50"},
                    {0, "ENDSEC"},   {0, "SECTION"},    {2, "OBJECTS"},
                    {0, "IMAGEDEF"}, {5, "A0"},         {1, file},
                    {10, "4"},       {20, "3"},         {0, "ENDSEC"},
                    {0, "EOF"}});
}

// The drawing written beside a 4 x 3 picture, loaded through its file as the viewer does.
std::unique_ptr<TkqDXFImage> LoadBeside(const std::string& dxf, bool withPicture = true) {
  SetImageRasterDecoder(&QtRasterDecoder());
  const fs::path folder = fs::path(test::ScratchPath("images"));
  fs::create_directories(folder);
  if (withPicture) {
    TkqBitmapImage picture(4, 3, TkqPixelFormat::Bgr24);
    std::ofstream(folder / "Picture.bmp", std::ios::binary) << picture.SaveToBmp();
  }
  std::ofstream(folder / "drawing.dxf", std::ios::binary) << dxf;
  auto image = std::make_unique<TkqDXFImage>();
  image->LoadFromFile((folder / "drawing.dxf").string());
  image->SetStretch(false);
  return image;
}

TEST(ImageDrawTest, PicturesAreStretchedIntoTheirRectangleElseTheFrameIsDrawn) {
  struct Case {
    const char* name;
    std::string file, definition;
    bool rasterImages;
    bool picture;
  };
  // Windows paths resolve beside the drawing by their file name, in any letter case.
  const Case cases[] = {
      {"found", "C:\\Drawings\\pictures\\picture.BMP", "A0", true, true},
      {"definition missing", "picture.bmp", "FF", true, false},
      {"file missing", "nowhere.bmp", "A0", true, false},
      {"raster images off", "picture.bmp", "A0", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = LoadBeside(ImageDxf(c.file, c.definition));
    image->SetDrawRasterImages(c.rasterImages);
    TRecordingCanvas canvas(200, 160);
    image->Draw(canvas, {0, 0, 200, 160});
    const auto stretched = canvas.RecordsOf(TCanvasOp::StretchImage);
    ASSERT_EQ(stretched.size(), c.picture ? 1u : 0u);
    // The frame: a closed polyline of five points around the picture.
    const auto lines = canvas.RecordsOf(TCanvasOp::Polyline);
    const TCanvasRecord* frame = nullptr;
    for (const TCanvasRecord& r : lines)
      if (r.Points.size() == 5) frame = &r;
    ASSERT_NE(frame, nullptr);
    if (c.picture) {
      EXPECT_EQ(stretched[0].SourceRect, (TRect{0, 0, 4, 3}));
      int32_t l = 1 << 30, t = 1 << 30, r = -(1 << 30), b = -(1 << 30);
      for (const TDevicePoint& p : frame->Points)
        l = std::min(l, p.X), t = std::min(t, p.Y), r = std::max(r, p.X), b = std::max(b, p.Y);
      EXPECT_NEAR(stretched[0].Rect.Left, l, 1);
      EXPECT_NEAR(stretched[0].Rect.Top, t, 1);
      EXPECT_NEAR(stretched[0].Rect.Right, r, 1);
      EXPECT_NEAR(stretched[0].Rect.Bottom, b, 1);
    }
  }
}

TEST(ImageDrawTest, TheRasterVariablesHideTheFramesOfPicturesFound) {
  for (const bool found : {true, false}) {
    std::string dxf = ImageDxf(found ? "picture.bmp" : "gone.bmp");
    dxf.insert(dxf.rfind("0\nENDSEC"), test::Dxf({{0, "RASTERVARIABLES"}, {5, "C0"}, {70, "0"}}));
    auto image = LoadBeside(dxf);
    TRecordingCanvas canvas(200, 160);
    image->Draw(canvas, {0, 0, 200, 160});
    size_t frames = 0;
    for (const TCanvasRecord& r : canvas.RecordsOf(TCanvasOp::Polyline))
      frames += r.Points.size() == 5;
    // A missing picture still shows where it lies.
    EXPECT_EQ(frames, found ? 0u : 1u);
    EXPECT_EQ(canvas.RecordsOf(TCanvasOp::StretchImage).size(), found ? 1u : 0u);
  }
}

TEST(ImageDrawTest, AMissingFileIsReportedOnceByName) {
  std::string dxf = ImageDxf("gone.png");
  // A second definition of the same file.
  dxf.insert(dxf.rfind("0\nENDSEC"), test::Dxf({{0, "IMAGEDEF"}, {5, "A1"}, {1, "gone.png"}}));
  auto image = LoadBeside(dxf, false);
  const auto& warnings = image->Converter().Report.Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("\"gone.png\" not found"), std::string::npos);
}

TEST(ImageDrawTest, OnlyRasterFormatsAreDecoded) {
  // A drawing is not a picture, whatever the definition's file is called.
  EXPECT_THROW(DecodeRasterBytes(ImageDxf("x.bmp")), EBitmapError);
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>";
  EXPECT_THROW(DecodeRasterBytes(svg), EBitmapError);
  const TkqBitmapImage mono =
      DecodeRasterBytes(TkqBitmapImage(9, 2, TkqPixelFormat::Bits1).SaveToBmp());
  EXPECT_TRUE(mono.IsMonochrome());
  EXPECT_EQ(mono.Width(), 9);
  // A header that claims more than the caps is refused before anything is decoded.
  std::string huge = TkqBitmapImage(2, 2, TkqPixelFormat::Bgr24).SaveToBmp();
  huge[18] = huge[19] = huge[20] = 0x7F;
  EXPECT_THROW(DecodeRasterBytes(huge), EBitmapError);
}

// A one-bit picture shown transparent (display flag 8) lets what lies under its
// background show, and still draws its foreground; other pictures ignore the flag.
TEST(ImageDrawTest, TransparentBitonalPicturesLeaveTheirBackgroundUndrawn) {
  // Dark pixels of the drawing, its line moved under the picture, which it crosses from
  // corner to corner.
  const auto dark = [](std::string dxf, const TkqBitmapImage& picture) {
    const size_t line = dxf.find("0\nLINE\n");
    const std::string lineRecord = dxf.substr(line, dxf.find("0\nENDSEC\n", line) - line);
    dxf.erase(line, lineRecord.size());
    dxf.insert(dxf.find("0\nIMAGE\n"), lineRecord);
    const fs::path folder = fs::path(test::ScratchPath("images"));
    fs::create_directories(folder);
    std::ofstream(folder / "Picture.bmp", std::ios::binary) << picture.SaveToBmp();
    auto image = LoadBeside(dxf, false);
    QImage target(200, 160, QImage::Format_RGB32);
    {
      TQtCanvas canvas(target);
      image->Draw(canvas, {0, 0, 200, 160});
    }
    int n = 0;
    for (int y = 0; y < target.height(); ++y)
      for (int x = 0; x < target.width(); ++x) n += qGray(target.pixel(x, y)) < 128;
    return n;
  };
  // Ink at pixel (0, 0) on paper; a writer may give the paper either index.
  const auto bitonal = [](uint32_t ink, uint32_t paper, bool withInk) {
    TkqBitmapImage p(4, 3, TkqPixelFormat::Bits1);
    const uint32_t palette[2] = {ink ? 0xFFFFFFu : 0u, ink ? 0u : 0xFFFFFFu};
    p.SetPalette(palette);
    for (int32_t y = 0; y < 3; ++y) std::fill_n(p.ScanLine(y), p.Stride(), paper ? 0xFF : 0);
    if (withInk) *p.ScanLine(0) = ink ? 0x80 : 0x7F;
    return p;
  };
  for (const uint32_t ink : {0u, 1u}) {
    SCOPED_TRACE(ink);
    const uint32_t paper = 1 - ink;
    const int opaque = dark(ImageDxf("picture.bmp", "A0", 3), bitonal(ink, paper, true));
    const int clear = dark(ImageDxf("picture.bmp", "A0", 11), bitonal(ink, paper, true));
    const int clearBlank = dark(ImageDxf("picture.bmp", "A0", 11), bitonal(ink, paper, false));
    EXPECT_GT(clear, opaque + 20);       // the line shows through the paper
    EXPECT_GT(clear, clearBlank + 100);  // the ink is drawn (one picture pixel: 10 units)
  }
  TkqBitmapImage colour(4, 3, TkqPixelFormat::Bgr24);
  for (int32_t y = 0; y < 3; ++y) std::fill_n(colour.ScanLine(y), colour.Stride(), 0xFF);
  EXPECT_EQ(dark(ImageDxf("picture.bmp", "A0", 11), colour),
            dark(ImageDxf("picture.bmp", "A0", 3), colour));
}

// Golden pictures: a plain picture, the same turned by 30 degrees, clipped to a triangle,
// a one-bit picture and a missing one (its frame), on white and on black, where the
// one-bit picture is inverted.
TEST(ImageDrawTest, PlacementsMatchTheirReferences) {
  SetImageRasterDecoder(&QtRasterDecoder());
  constexpr test::ImageTolerance kSameEngine{8, 0, 12};
  for (const bool black : {false, true}) {
    TkqDXFImage image;
    image.LoadFromFile(std::string(DRAFTWELL_FIXTURES_DIR) + "/dxf/image-placements.dxf");
    image.SetStretch(false);
    if (black) {
      image.SetBackgroundColor(0x000000);
      image.SetDefaultColor(0xFFFFFF);
    }
    QImage target(200, 160, QImage::Format_RGB32);
    {
      TQtCanvas canvas(target);
      image.Draw(canvas, {0, 0, 200, 160});
    }
    EXPECT_TRUE(test::MatchesReferenceIn(
        "render", target, black ? "image-placements-black" : "image-placements", kSameEngine));
  }
}

}  // namespace
}  // namespace draftwell
