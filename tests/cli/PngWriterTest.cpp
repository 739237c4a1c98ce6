// The tool's own PNG writer: the pixels Qt reads back are the ones drawn, and a file that
// cannot be written is an error that leaves nothing behind.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <random>

#include "TestSupport.h"
#include "api/RenderJob.h"

namespace draftwell {
namespace {

TEST(PngWriterTest, PixelsReadBackUnchanged) {
  // Odd width (rows not a multiple of 8 bytes), runs of one colour as drawings have, and
  // noise that defeats the row filter.
  QImage image(37, 23, QImage::Format_RGB32);
  std::mt19937 random(7);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y,
                     y < 8    ? qRgb(255, 255, 255)
                     : y < 16 ? qRgb(x * 7, 0, 255 - y)
                              : random() | 0xFF000000u);
  const std::string path = test::ScratchPath("fast.png");
  ASSERT_TRUE(WriteFastPng(image, path));
  const QImage back(QString::fromStdString(path));
  ASSERT_FALSE(back.isNull());
  EXPECT_FALSE(back.hasAlphaChannel());
  EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image);
}

TEST(PngWriterTest, OtherFormatsAndUnwritablePaths) {
  const QImage translucent(4, 4, QImage::Format_ARGB32);
  EXPECT_FALSE(WriteFastPng(translucent, test::ScratchPath("argb.png")));
  EXPECT_FALSE(std::filesystem::exists(test::ScratchPath("argb.png")));

  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::white);
  const std::string inMissingFolder = test::ScratchPath("none") + "/out.png";
  EXPECT_THROW(WriteFastPng(image, inMissingFolder), ERenderFailed);
  // A device that refuses the bytes: the error comes from the write, not from opening.
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_THROW(WriteFastPng(image, "/dev/full"), ERenderFailed);
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
  }
}

}  // namespace
}  // namespace draftwell
