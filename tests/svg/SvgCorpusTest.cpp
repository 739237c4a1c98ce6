// The SVG files of the shared corpus: every one opens and draws. The resvg test files
// come with resvg's own pictures beside them; each is drawn at the picture's size, read
// as SVG 1.1 says (strict) and as the older viewer read it, and the share of files
// within a pixel tolerance of resvg's picture is printed for both readings. The share
// is a measure, not a condition: only a file that fails to open or draw fails the test.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>

#include "TestSupport.h"
#include "formats/AllFormats.h"
#include "platform/PictureFormats.h"
#include "platform/PlatformTestSupport.h"
#include "render/SVGImage.h"
#include "svg/SVG.h"

namespace draftwell {
namespace {

namespace fs = std::filesystem;

// A file is within tolerance when no more than 4 % of its pixels differ by more than 64
// in a channel from every pixel of the reference within one pixel (edges are smoothed
// differently by the two rasterisers).
constexpr int kChannel = 64;
constexpr double kMaxDifferingShare = 0.04;

struct TStrictScope {
  explicit TStrictScope(bool strict) : saved(SvgReadOptions().Strict) {
    SvgReadOptions().Strict = strict;
  }
  ~TStrictScope() { SvgReadOptions().Strict = saved; }
  bool saved;
};

QImage RenderSvg(const std::string& path, int width, int height) {
  TkqSVGImage image;
  image.LoadFromFile(path);
  image.SetStretch(true);
  image.SetWithoutBorder(true);
  // Both readings are framed by the document's viewport, as resvg frames its pictures.
  image.SetDrawingBox(image.ViewportBox);
  QImage target(width, height, QImage::Format_RGB32);
  target.fill(Qt::white);
  TQtCanvas canvas(target);
  image.Draw(canvas, {0, 0, width, height});
  return target;
}

TEST(SvgCorpusTest, EveryFileOpensAndResvgPicturesAreMeasured) {
  const fs::path root = fs::path(DRAFTWELL_CORPUS_DIR) / "svg";
  if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
  // Pictures are decoded by the raster decoder the formats install.
  TPictureFormats formats;
  RegisterAllFormats(formats);
  int files = 0;
  int compared = 0;
  int within[2] = {0, 0};
  std::string failing[2];
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".svg" && ext != ".svgz") continue;
    ++files;
    const fs::path reference = fs::path(entry.path()).replace_extension(".png");
    QImage expected;
    if (fs::exists(reference)) expected.load(QString::fromStdString(reference.string()));
    const int w = expected.isNull() ? 200 : expected.width();
    const int h = expected.isNull() ? 200 : expected.height();
    if (!expected.isNull()) ++compared;
    for (int strict = 1; strict >= 0; --strict) {
      SCOPED_TRACE(entry.path().string() + (strict ? " (strict)" : " (default)"));
      TStrictScope scope(strict != 0);
      QImage actual;
      try {
        actual = RenderSvg(entry.path().string(), w, h);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        continue;
      }
      if (expected.isNull()) continue;
      QImage flat(expected.size(), QImage::Format_RGB32);
      flat.fill(Qt::white);
      {
        QPainter painter(&flat);
        painter.drawImage(0, 0, expected);
      }
      const int differing = test::DifferingPixels(flat, actual, kChannel, 1);
      if (differing <= kMaxDifferingShare * w * h)
        ++within[strict];
      else
        failing[strict] += "  " + fs::relative(entry.path(), root).string() + "\n";
    }
  }
  EXPECT_GT(files, 0);
  if (compared > 0) {
    std::printf(
        "SVG corpus: %d files; of %d with a resvg picture, within tolerance: strict %d (%.0f %%), "
        "default %d (%.0f %%)\n",
        files, compared, within[1], 100.0 * within[1] / compared, within[0],
        100.0 * within[0] / compared);
    std::printf("Outside tolerance (strict):\n%s", failing[1].c_str());
  }
}

}  // namespace
}  // namespace draftwell
