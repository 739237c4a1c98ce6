#pragma once
// Shared by the platform tests: a QGuiApplication for the whole run (fonts and the PDF
// writer need one), the test font loaded from its installed file, and comparison of
// rendered images with reference PNGs.

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QStringList>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/Canvas.h"
#include "platform/qt/QtCanvas.h"
#include "platform/qt/QtGuiScope.h"
#include "platform/qt/QtPageSurface.h"

namespace draftwell::test {

class QtGuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { scope_ = std::make_unique<TQtGuiScope>(); }
  void TearDown() override { scope_.reset(); }

 private:
  std::unique_ptr<TQtGuiScope> scope_;
};

inline ::testing::Environment* const kQtGuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtGuiEnvironment);

/// The family of the test font, loaded from the file that scripts/install-deps installs
/// (fonts-dejavu-core), never looked up among the user's fonts. Empty when missing.
inline std::string TestFontFamily() {
  static const std::string family = [] {
    const int id =
        QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? std::string() : families.front().toStdString();
  }();
  return family;
}

/// Whether pdftoppm (poppler-utils) is there to turn PDF pages into pictures.
inline bool HavePdfToPpm() {
  static const bool found = std::system("command -v pdftoppm >/dev/null 2>&1") == 0;
  return found;
}

enum class Target { Image, Pdf };

inline const char* TargetName(Target t) {
  return t == Target::Image ? "image" : "pdf";
}

/// Draws onto a white w x h target and returns the pixels. For Pdf the drawing goes into a
/// one-page PDF (one device pixel per point) that pdftoppm rasterizes at 72 dpi, vectors
/// without antialiasing; the files stay next to the test program as <name>.pdf/.png.
/// Returns a null image when the PDF could not be written or rasterized.
inline QImage Render(Target target, int w, int h, const std::string& name,
                     const std::function<void(TCanvas&)>& draw) {
  if (target == Target::Image) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    TQtCanvas canvas(image);
    draw(canvas);
    return image;
  }
  const std::string base = std::string(DRAFTWELL_TEST_OUTPUT_DIR) + "/" + name;
  {
    QPdfWriter writer(QString::fromStdString(base + ".pdf"));
    writer.setResolution(72);
    writer.setPageLayout(
        QPageLayout(QPageSize(QSizeF(w, h), QPageSize::Point, QString(), QPageSize::ExactMatch),
                    QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    TQtPageSurface surface(writer);
    if (surface.Canvas().Bounds() != TRect{0, 0, w, h}) return {};
    draw(surface.Canvas());
    surface.End();
  }
  const std::string command =
      "pdftoppm -r 72 -aa yes -aaVector no -png -singlefile '" + base + ".pdf' '" + base + "'";
  if (std::system(command.c_str()) != 0) return {};
  QImage page;
  if (!page.load(QString::fromStdString(base + ".png")) || page.width() < w || page.height() < h)
    return {};
  return page.copy(0, 0, w, h).convertToFormat(QImage::Format_RGB32);
}

/// How far a picture may stray from its reference. A pixel differs when no pixel within
/// Shift pixels of it in the other picture is within Channel on every channel, checked both
/// ways; at most MaxDiffering pixels may differ. A reference made by the same engine is
/// compared with Shift 0: a shift of 1 would forgive a line drawn one pixel wider or
/// narrower. Shift 1 is for another rasterizer (a PDF page through pdftoppm), which puts
/// edges a pixel over; it still catches a missing line, fill or glyph.
struct ImageTolerance {
  int Channel = 0;
  int Shift = 0;
  int MaxDiffering = 0;
};

inline bool Near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// True when some pixel of `other` within `shift` pixels of (x, y) is near `pixel`.
inline bool HasNear(const QImage& other, int x, int y, QRgb pixel, int tolerance, int shift) {
  for (int dy = -shift; dy <= shift; ++dy)
    for (int dx = -shift; dx <= shift; ++dx) {
      const int px = x + dx;
      const int py = y + dy;
      if (px >= 0 && py >= 0 && px < other.width() && py < other.height() &&
          Near(other.pixel(px, py), pixel, tolerance))
        return true;
    }
  return false;
}

/// The number of pixels that differ (as ImageTolerance says) between two pictures of one
/// size; Diff, when given, becomes a map of them (differing pixels red on the reference in
/// grey).
inline int DifferingPixels(const QImage& expected, const QImage& actual, int channel, int shift,
                           QImage* diff = nullptr) {
  if (diff) *diff = QImage(actual.size(), QImage::Format_RGB32);
  int differing = 0;
  for (int y = 0; y < actual.height(); ++y) {
    for (int x = 0; x < actual.width(); ++x) {
      const bool differs = !HasNear(expected, x, y, actual.pixel(x, y), channel, shift) ||
                           !HasNear(actual, x, y, expected.pixel(x, y), channel, shift);
      differing += differs ? 1 : 0;
      if (diff) {
        const int grey = qGray(expected.pixel(x, y)) / 2 + 127;
        diff->setPixel(x, y, differs ? qRgb(255, 0, 0) : qRgb(grey, grey, grey));
      }
    }
  }
  return differing;
}

/// Compares two pictures of one size within the tolerance.
inline ::testing::AssertionResult SameWithin(const QImage& expectedImage, const QImage& actualImage,
                                             ImageTolerance tolerance) {
  const QImage expected = expectedImage.convertToFormat(QImage::Format_RGB32);
  const QImage actual = actualImage.convertToFormat(QImage::Format_RGB32);
  if (expected.size() != actual.size())
    return ::testing::AssertionFailure()
           << "size " << actual.width() << "x" << actual.height() << ", expected "
           << expected.width() << "x" << expected.height();
  const int differing = DifferingPixels(expected, actual, tolerance.Channel, tolerance.Shift);
  if (differing <= tolerance.MaxDiffering)
    return ::testing::AssertionSuccess() << differing << " pixels differ";
  return ::testing::AssertionFailure()
         << differing << " pixels differ (at most " << tolerance.MaxDiffering << " allowed)";
}

/// The reference picture tests/fixtures/<folder>/<name>.png; null when there is none.
inline QImage ReferenceImage(const std::string& folder, const std::string& name) {
  QImage image;
  image.load(QString::fromStdString(std::string(DRAFTWELL_FIXTURES_DIR) + "/" + folder + "/" +
                                    name + ".png"));
  return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

/// Ink (pixels unlike Background) spread by one pixel to the right and down: every line one
/// pixel wider, whichever way it runs, to show that a comparison catches that.
inline QImage WidenedInk(const QImage& image, QRgb background) {
  const QImage source = image.convertToFormat(QImage::Format_RGB32);
  QImage widened = source;
  for (int y = 0; y < source.height(); ++y)
    for (int x = 0; x < source.width(); ++x) {
      if (source.pixel(x, y) != background) continue;
      if (x > 0 && source.pixel(x - 1, y) != background)
        widened.setPixel(x, y, source.pixel(x - 1, y));
      else if (y > 0 && source.pixel(x, y - 1) != background)
        widened.setPixel(x, y, source.pixel(x, y - 1));
    }
  return widened;
}

/// Compares an image with tests/fixtures/<folder>/<name>.png within the tolerance. On
/// failure the actual image and a difference map are written next to the test program.
/// With DRAFTWELL_UPDATE_GOLDEN=1 the reference is rewritten instead; look at it before
/// committing.
inline ::testing::AssertionResult MatchesReferenceIn(const std::string& folder,
                                                     const QImage& actualImage,
                                                     const std::string& name,
                                                     ImageTolerance tolerance) {
  const std::string reference =
      std::string(DRAFTWELL_FIXTURES_DIR) + "/" + folder + "/" + name + ".png";
  const QImage actual = actualImage.convertToFormat(QImage::Format_RGB32);
  const char* update = std::getenv("DRAFTWELL_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    if (!actual.save(QString::fromStdString(reference)))
      return ::testing::AssertionFailure() << "cannot write " << reference;
    return ::testing::AssertionSuccess() << "reference rewritten: " << reference;
  }
  const QImage expected = ReferenceImage(folder, name);
  if (expected.isNull())
    return ::testing::AssertionFailure()
           << "no reference " << reference << " (run with DRAFTWELL_UPDATE_GOLDEN=1)";
  ::testing::AssertionResult same = SameWithin(expected, actual, tolerance);
  if (same || expected.size() != actual.size()) return same << " (" << name << ")";
  const std::string out = std::string(DRAFTWELL_TEST_OUTPUT_DIR) + "/" + name;
  QImage diff;
  DifferingPixels(expected, actual, tolerance.Channel, tolerance.Shift, &diff);
  actual.save(QString::fromStdString(out + "-actual.png"));
  diff.save(QString::fromStdString(out + "-diff.png"));
  return ::testing::AssertionFailure() << name << ": " << same.message() << "; see " << out
                                       << "-actual.png and " << out << "-diff.png";
}

inline ::testing::AssertionResult MatchesReference(const QImage& actualImage,
                                                   const std::string& name,
                                                   ImageTolerance tolerance) {
  return MatchesReferenceIn("platform", actualImage, name, tolerance);
}

}  // namespace draftwell::test
