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

/// Compares an image with tests/fixtures/<folder>/<name>.png. A pixel differs when no pixel
/// within `shift` pixels of it in the other image is within channelTolerance on every
/// channel, checked both ways: a shift of 1 forgives edges that another rasterizer puts
/// one pixel over, while a missing or extra line still shows. At most maxDiffering pixels
/// may differ. On failure the actual image and a difference map (differing pixels red) are
/// written next to the test program. With DRAFTWELL_UPDATE_GOLDEN=1 the reference is
/// rewritten instead; look at it before committing.
inline ::testing::AssertionResult MatchesReferenceIn(const std::string& folder,
                                                     const QImage& actualImage,
                                                     const std::string& name, int channelTolerance,
                                                     int shift, int maxDiffering) {
  const std::string reference =
      std::string(DRAFTWELL_FIXTURES_DIR) + "/" + folder + "/" + name + ".png";
  const QImage actual = actualImage.convertToFormat(QImage::Format_RGB32);
  const char* update = std::getenv("DRAFTWELL_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    if (!actual.save(QString::fromStdString(reference)))
      return ::testing::AssertionFailure() << "cannot write " << reference;
    return ::testing::AssertionSuccess() << "reference rewritten: " << reference;
  }
  QImage expected;
  if (!expected.load(QString::fromStdString(reference)))
    return ::testing::AssertionFailure()
           << "no reference " << reference << " (run with DRAFTWELL_UPDATE_GOLDEN=1)";
  expected = expected.convertToFormat(QImage::Format_RGB32);
  if (expected.size() != actual.size())
    return ::testing::AssertionFailure()
           << name << ": size " << actual.width() << "x" << actual.height() << ", reference "
           << expected.width() << "x" << expected.height();
  QImage diff(actual.size(), QImage::Format_RGB32);
  int differing = 0;
  for (int y = 0; y < actual.height(); ++y) {
    for (int x = 0; x < actual.width(); ++x) {
      const bool differs = !HasNear(expected, x, y, actual.pixel(x, y), channelTolerance, shift) ||
                           !HasNear(actual, x, y, expected.pixel(x, y), channelTolerance, shift);
      differing += differs ? 1 : 0;
      const int grey = qGray(expected.pixel(x, y)) / 2 + 127;
      diff.setPixel(x, y, differs ? qRgb(255, 0, 0) : qRgb(grey, grey, grey));
    }
  }
  const std::string out = std::string(DRAFTWELL_TEST_OUTPUT_DIR) + "/" + name;
  if (differing <= maxDiffering) return ::testing::AssertionSuccess() << differing << " differ";
  actual.save(QString::fromStdString(out + "-actual.png"));
  diff.save(QString::fromStdString(out + "-diff.png"));
  return ::testing::AssertionFailure()
         << name << ": " << differing << " pixels differ (at most " << maxDiffering
         << " allowed); see " << out << "-actual.png and " << out << "-diff.png";
}

inline ::testing::AssertionResult MatchesReference(const QImage& actualImage,
                                                   const std::string& name, int channelTolerance,
                                                   int shift, int maxDiffering) {
  return MatchesReferenceIn("platform", actualImage, name, channelTolerance, shift, maxDiffering);
}

}  // namespace draftwell::test
