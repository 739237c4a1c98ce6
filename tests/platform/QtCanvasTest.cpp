#include "platform/qt/QtCanvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPdfWriter>
#include <QPrinter>
#include <QRect>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/PlatformTestSupport.h"
#include "platform/qt/QtPageSurface.h"

namespace draftwell {
namespace {

QImage Blank(int w = 100, int h = 100) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

bool Ink(const QImage& image, int x, int y) {
  return image.pixel(x, y) != qRgb(255, 255, 255);
}

// Bounding box of every non-white pixel.
QRect InkBox(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (Ink(image, x, y)) box |= QRect(x, y, 1, 1);
  return box;
}

const TPen kBlackPen{0x000000, 0, TPenStyle::Solid};
const TBrush kBlackBrush{TBrushStyle::Solid, 0x000000, 255};
const TBrush kNoBrush{TBrushStyle::Clear, 0, 255};

TEST(QtCanvasTest, ReportsWhatTheImageCanDo) {
  QImage rgb = Blank(300, 200);
  rgb.setDotsPerMeterX(11811);  // 300 dpi
  rgb.setDotsPerMeterY(11811);
  TQtCanvas canvas(rgb);
  const TCanvasCapabilities& caps = canvas.Capabilities();
  EXPECT_EQ(caps.Kind, TTargetKind::RasterImage);
  EXPECT_EQ(canvas.Bounds(), (TRect{0, 0, 300, 200}));
  EXPECT_NEAR(caps.DpiX, 300, 0.5);
  EXPECT_NEAR(canvas.MillimetresPerPixel(), 25.4 / 300, 1e-3);
  EXPECT_TRUE(caps.RasterOps);
  EXPECT_TRUE(caps.CullsByClip);
  QImage straight(10, 10, QImage::Format_ARGB32);
  EXPECT_FALSE(TQtCanvas(straight).Capabilities().RasterOps);
  QImage null;
  TQtCanvas nothing(null);
  nothing.FillRect({0, 0, 10, 10});  // draws nothing, does not crash
  EXPECT_EQ(nothing.Bounds(), (TRect{0, 0, 0, 0}));
}

TEST(QtCanvasTest, PaintDeviceDrawsOnlyWhereExposed) {
  // A widget paints through the paint-device constructor with the exposed area as limit.
  QImage image = Blank();
  {
    TQtCanvas canvas(static_cast<QPaintDevice&>(image), TTargetKind::Screen,
                     TRegion(TRect{0, 0, 50, 100}));
    EXPECT_EQ(canvas.Capabilities().Kind, TTargetKind::Screen);
    EXPECT_FALSE(canvas.Capabilities().RasterOps);  // rubber bands go over a cached image
    EXPECT_FALSE(canvas.RectVisible({60, 0, 100, 100}));
    canvas.SetBrush(kBlackBrush);
    canvas.FillRect({0, 0, 100, 100});
  }
  EXPECT_TRUE(Ink(image, 49, 50));
  EXPECT_FALSE(Ink(image, 50, 50));
}

int CountPages(const std::string& pdf) {
  std::ifstream in(pdf, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  int pages = 0;
  for (size_t at = bytes.find("/Type /Page"); at != std::string::npos;
       at = bytes.find("/Type /Page", at + 1))
    pages += bytes.compare(at, 12, "/Type /Pages") != 0;
  return pages;
}

TEST(QtCanvasTest, PageSurfaceOwnsTheDocumentFraming) {
  const std::string file = std::string(DRAFTWELL_TEST_OUTPUT_DIR) + "/two-pages.pdf";
  QPrinter printer(QPrinter::ScreenResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(file));
  {
    TQtPageSurface surface(printer);
    TCanvas& canvas = surface.Canvas();
    EXPECT_EQ(canvas.Capabilities().Kind, TTargetKind::Printer);
    EXPECT_GT(canvas.Bounds().Width(), 500);
    canvas.SetPen({0xFF0000, 3, TPenStyle::Solid});
    canvas.FillRect({10, 10, 100, 100});
    surface.NewPage();
    EXPECT_EQ(canvas.Pen().Width, 3);  // the state carries over to the next page
    canvas.FillRect({10, 10, 100, 100});
    surface.End();
    EXPECT_THROW(surface.NewPage(), EPrintError);
  }
  EXPECT_EQ(CountPages(file), 2);

  QPdfWriter nowhere("/nonexistent-folder/out.pdf");
  EXPECT_THROW(TQtPageSurface{nowhere}, EPrintError);
}

TEST(QtCanvasTest, PenWidthZeroIsOnePixelAndWidePensAreWide) {
  QImage image = Blank();
  {
    TQtCanvas canvas(image);
    canvas.SetPen(kBlackPen);
    canvas.Polyline(std::vector<TDevicePoint>{{2, 5}, {12, 5}});
    canvas.SetPen({0x000000, 5, TPenStyle::Solid});
    canvas.Polyline(std::vector<TDevicePoint>{{50, 20}, {50, 60}});
  }
  for (int x = 2; x < 12; ++x) EXPECT_TRUE(Ink(image, x, 5)) << x;
  for (int x = 0; x < 30; ++x) {
    EXPECT_FALSE(Ink(image, x, 4)) << x;
    EXPECT_FALSE(Ink(image, x, 6)) << x;
  }
  // Like GDI, the last pixel of an open one-pixel line is left out.
  EXPECT_FALSE(Ink(image, 12, 5));
  for (int x = 48; x <= 52; ++x) EXPECT_TRUE(Ink(image, x, 40)) << x;
  EXPECT_FALSE(Ink(image, 46, 40));
  EXPECT_FALSE(Ink(image, 54, 40));
}

TEST(QtCanvasTest, FillMatchesTheRegionOfTheSamePolygon) {
  // Culling and clipping use TRegion; the painted pixels must agree with it. Every slanted
  // edge has an odd X step over an even Y step, so no pixel centre lies exactly on an edge,
  // where QPainter's fixed-point arithmetic decides either way.
  const std::vector<TDevicePoint> star = {{50, 2}, {79, 90}, {2, 36}, {98, 36}, {21, 90}};
  for (const TFillRule rule : {TFillRule::Alternate, TFillRule::Winding}) {
    SCOPED_TRACE(static_cast<int>(rule));
    QImage image = Blank();
    {
      TQtCanvas canvas(image);
      canvas.SetPen({0, 0, TPenStyle::Clear});
      canvas.SetBrush(kBlackBrush);
      canvas.Polygon(star, rule);
    }
    const TRegion region = TRegion::FromPolygon(star, rule, {0, 0, 100, 100});
    int mismatches = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) mismatches += Ink(image, x, y) != region.Contains({x, y});
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(Ink(image, 50, 50), rule == TFillRule::Winding);
  }
}

TEST(QtCanvasTest, XorRegionClipAndHalfOpenFills) {
  QImage image = Blank();
  {
    TQtCanvas canvas(image);
    canvas.SetBrush(kBlackBrush);
    {
      TCanvasStateGuard saved(canvas);
      TRegion clip(TRect{0, 0, 60, 60});
      clip.Combine(TRegion(TRect{40, 40, 100, 100}), TRegionOp::Xor);
      canvas.SetClipRegion(clip);
      canvas.FillRect({0, 0, 100, 100});
    }
    canvas.FillRect({70, 2, 73, 5});  // after the guard: no clip, 3 x 3 pixels
  }
  EXPECT_TRUE(Ink(image, 10, 10));
  EXPECT_TRUE(Ink(image, 90, 90));
  EXPECT_FALSE(Ink(image, 50, 50));  // the overlap is cut out
  EXPECT_FALSE(Ink(image, 80, 20));  // outside both squares
  EXPECT_EQ(InkBox(image.copy(65, 0, 35, 30)), QRect(5, 2, 3, 3));
}

// The targets far coordinates are checked on: QPainter's raster engine, and a PDF, whose
// readers drop paths with coordinates beyond their limits.
std::vector<test::Target> FarTargets() {
  if (test::HavePdfToPpm()) return {test::Target::Image, test::Target::Pdf};
  std::printf("pdftoppm (poppler-utils) missing: far coordinates checked on images only\n");
  return {test::Target::Image};
}

// Wide solid pens are written straight into RGB32 pixels; on other formats QPainter strokes
// them. Both must give the same line: same width, round caps and joins, same place.
TEST(QtCanvasTest, WidePensDrawnDirectlyLookLikeQPaintersStrokes) {
  std::mt19937 random(11);
  auto coordinate = [&](int range) { return static_cast<int32_t>(random() % range) - 20; };
  for (const int32_t width : {2, 3, 4, 5, 8, 16}) {
    SCOPED_TRACE(width);
    QImage direct = Blank(240, 200);
    QImage stroked(240, 200, QImage::Format_RGB888);
    stroked.fill(Qt::white);
    int64_t ink = 0;
    for (QImage* image : {&direct, &stroked}) {
      random.seed(static_cast<uint32_t>(width));
      TQtCanvas canvas(*image);
      canvas.SetPen({0x0000FF, width, TPenStyle::Solid});
      for (int line = 0; line < 12; ++line) {
        std::vector<TDevicePoint> points;
        // Steep, flat and sharp turns; ends off the image; a segment of length zero.
        for (int i = 0; i < 6; ++i) points.push_back({coordinate(280), coordinate(240)});
        points.push_back(points.back());
        canvas.Polyline(points);
      }
    }
    const QImage qt = stroked.convertToFormat(QImage::Format_RGB32);
    int64_t differ = 0;
    for (int y = 0; y < direct.height(); ++y)
      for (int x = 0; x < direct.width(); ++x) {
        ink += Ink(qt, x, y);
        differ += direct.pixel(x, y) != qt.pixel(x, y);
      }
    ASSERT_GT(ink, 1000);
    // Only pixels whose centres lie on the outline may fall either way.
    EXPECT_LT(differ, ink / 100 + 10) << differ << " of " << ink;
  }
}

TEST(QtCanvasTest, FarCoordinatesKeepTheirSide) {
  for (const test::Target target : FarTargets()) {
    SCOPED_TRACE(test::TargetName(target));
    const QImage image = test::Render(target, 100, 100, "far-lines", [](TCanvas& canvas) {
      canvas.SetPen(kBlackPen);
      canvas.SetBrush(kNoBrush);
      // Across the whole coordinate range.
      canvas.Polyline(std::vector<TDevicePoint>{{-2147483647, 20}, {2147483647, 20}});
      // From a point clamped from -3e9: it arrives from the left, almost level, at y 40.
      canvas.Polyline(std::vector<TDevicePoint>{{ClampToDevice(-3e9), 10}, {50, 40}});
      // A circle of radius 1e9 whose bottom touches y 70 at x 50.
      const int32_t r = 1000000000;
      canvas.Ellipse({50 - r, 70 - 2 * r, 50 + r + 1, 71});
      // A wide pen across the range.
      canvas.SetPen({0x000000, 5, TPenStyle::Solid});
      canvas.Polyline(std::vector<TDevicePoint>{{-2147483647, 90}, {2147483647, 90}});
    });
    ASSERT_FALSE(image.isNull());
    for (int x = 0; x < 100; ++x) {
      EXPECT_TRUE(Ink(image, x, 20)) << x;
      EXPECT_TRUE(Ink(image, x, 90)) << x;
    }
    EXPECT_TRUE(Ink(image, 0, 40) || Ink(image, 0, 39));
    EXPECT_FALSE(Ink(image, 99, 40));
    EXPECT_FALSE(Ink(image, 60, 40));
    int circle = 0;
    for (int y = 67; y <= 72; ++y) circle += Ink(image, 50, y);
    EXPECT_GE(circle, 1);
    EXPECT_FALSE(Ink(image, 50, 60));
    EXPECT_FALSE(Ink(image, 50, 80));
  }
}

TEST(QtCanvasTest, FarPolygonsAndImagesAreCutInFloatingPoint) {
  for (const test::Target target : FarTargets()) {
    SCOPED_TRACE(test::TargetName(target));
    const QImage image = test::Render(target, 100, 100, "far-fills", [](TCanvas& canvas) {
      canvas.SetPen({0, 0, TPenStyle::Clear});
      canvas.SetBrush(kBlackBrush);
      // A triangle whose apex lies far below: its sides are all but vertical on screen.
      canvas.Polygon(std::vector<TDevicePoint>{{10, 10}, {90, 10}, {50, 2147483647}},
                     TFillRule::Winding);
      // Red | blue stretched over four billion pixels: the seam lands at x 50.
      const uint8_t pixels[] = {0, 0, 255, 0, 255, 0, 0, 0};  // B G R X
      canvas.StretchImage({pixels, 2, 1, 8, TPixelFormat::Bgrx32, {}}, {0, 0, 2, 1},
                          {-2000000000, 0, 2000000100, 5});
    });
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(InkBox(image), QRect(0, 0, 100, 100));
    EXPECT_TRUE(Ink(image, 10, 50));
    EXPECT_TRUE(Ink(image, 89, 99));
    EXPECT_FALSE(Ink(image, 9, 50));
    EXPECT_FALSE(Ink(image, 90, 99));
    EXPECT_TRUE(test::Near(image.pixel(48, 2), qRgb(255, 0, 0), 8));
    EXPECT_TRUE(test::Near(image.pixel(52, 2), qRgb(0, 0, 255), 8));
    EXPECT_FALSE(Ink(image, 50, 7));
  }
}

TEST(QtCanvasTest, StretchImageReadsEveryPixelFormat) {
  // Two pixels each: red on the left, blue on the right.
  const TColor palette[] = {0x0000FF, 0xFF0000};  // 0x00BBGGRR: red, blue
  const uint8_t mono[] = {0x40};                  // 0 1 (most significant bit first)
  const uint8_t nibbles[] = {0x01};
  const uint8_t bytes[] = {0, 1};
  const uint16_t rgb555[] = {0x7C00, 0x001F};
  const uint16_t rgb565[] = {0xF800, 0x001F};
  const uint8_t bgr24[] = {0, 0, 255, 255, 0, 0};
  const uint8_t bgrx[] = {0, 0, 255, 0, 255, 0, 0, 0};      // fourth byte 0, as DIBs have it
  const uint8_t bgra[] = {0, 0, 255, 255, 255, 0, 0, 255};  // opaque
  struct Case {
    TPixelFormat format;
    const void* data;
    int64_t stride;
  };
  const Case cases[] = {
      {TPixelFormat::Indexed1, mono, 1},  {TPixelFormat::Indexed4, nibbles, 1},
      {TPixelFormat::Indexed8, bytes, 2}, {TPixelFormat::Rgb555, rgb555, 4},
      {TPixelFormat::Rgb565, rgb565, 4},  {TPixelFormat::Bgr24, bgr24, 6},
      {TPixelFormat::Bgrx32, bgrx, 8},    {TPixelFormat::Bgra32, bgra, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    QImage image = Blank(20, 10);
    {
      TQtCanvas canvas(image);
      canvas.StretchImage({static_cast<const uint8_t*>(c.data), 2, 1, c.stride, c.format, palette},
                          {0, 0, 2, 1}, {0, 0, 20, 10});
    }
    EXPECT_EQ(image.pixel(3, 5), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(16, 5), qRgb(0, 0, 255));
  }
}

TEST(QtCanvasTest, RasterOperations) {
  QImage image = Blank();
  image.fill(qRgb(10, 100, 200));
  const QImage original = image;
  {
    TQtCanvas canvas(image);
    canvas.SetRop2(TRop2::NotXor);
    canvas.SetPen({0x00FFFF, 0, TPenStyle::Solid});
    const std::vector<TDevicePoint> band = {{10, 50}, {90, 50}};
    canvas.Polyline(band);
    canvas.SetRop2(TRop2::Nop);
    canvas.Polyline(std::vector<TDevicePoint>{{10, 70}, {90, 70}});
    canvas.SetRop2(TRop2::NotXor);
    EXPECT_NE(image.pixel(50, 50), original.pixel(50, 50));
    canvas.Polyline(band);  // drawn twice: gone again, the rubber-band property
  }
  EXPECT_EQ(image, original);
  {
    TQtCanvas canvas(image);
    canvas.InvertRect({0, 0, 10, 10});
    const uint8_t white[] = {255, 255, 255, 0};
    canvas.StretchImage({white, 1, 1, 4, TPixelFormat::Bgrx32, {}}, {0, 0, 1, 1}, {20, 0, 30, 10},
                        kSrcInvert);
  }
  EXPECT_EQ(image.pixel(5, 5), qRgb(245, 155, 55));
  EXPECT_EQ(image.pixel(25, 5), qRgb(245, 155, 55));
  EXPECT_EQ(image.pixel(15, 5), original.pixel(15, 5));
}

TEST(QtCanvasTest, ArcStaysInItsQuarter) {
  QImage image = Blank(101, 101);
  {
    TQtCanvas canvas(image);
    canvas.SetPen(kBlackPen);
    canvas.Arc({0, 0, 101, 101}, {100, 50}, {50, 0});
  }
  const QRect box = InkBox(image);
  EXPECT_GE(box.left(), 49);
  EXPECT_LE(box.bottom(), 51);
  EXPECT_GE(box.right(), 99);
  EXPECT_LE(box.top(), 1);
}

TEST(QtCanvasTest, TextFollowsEscapementAlignmentAndHeight) {
  const std::string family = test::TestFontFamily();
  ASSERT_FALSE(family.empty()) << "DejaVuSans.ttf missing: run scripts/install-deps";
  const auto draw = [&](int32_t escapement, TTextAlign align) {
    QImage image = Blank(200, 200);
    TQtCanvas canvas(image);
    TFont font;
    font.Face = family;
    font.Height = -20;
    font.Escapement = escapement;
    canvas.SetFont(font);
    canvas.SetBrush(kNoBrush);
    canvas.SetTextAlign(align);
    canvas.TextOut({100, 100}, u"Draftwell");
    return InkBox(image);
  };
  const QRect level = draw(0, {});
  EXPECT_GT(level.width(), 3 * level.height());
  EXPECT_GE(level.top(), 100);  // top alignment: the text hangs below the origin
  EXPECT_NEAR(level.left(), 100, 3);
  const QRect upward = draw(900, {});
  EXPECT_GT(upward.height(), 3 * upward.width());
  EXPECT_LT(upward.top(), 100);  // turned counter-clockwise: it runs up the screen
  const QRect baseline = draw(0, {TTextHAlign::Right, TTextVAlign::Baseline});
  EXPECT_NEAR(baseline.right(), 100, 3);
  EXPECT_NEAR(baseline.bottom(), 99, 2);

  QImage image = Blank();
  TQtCanvas canvas(image);
  TFont font;
  font.Face = family;
  font.Height = 30;  // cell height
  canvas.SetFont(font);
  EXPECT_NEAR(canvas.GetTextMetrics().Height, 30, 1);
  font.Height = -30;  // character height: the cell is taller
  canvas.SetFont(font);
  const TTextMetrics em = canvas.GetTextMetrics();
  EXPECT_GT(em.Height, 31);
  EXPECT_EQ(canvas.TextExtent(u"ab").Height, em.Height);
  EXPECT_GT(canvas.TextExtent(u"abcd").Width, canvas.TextExtent(u"ab").Width);
}

}  // namespace
}  // namespace draftwell
