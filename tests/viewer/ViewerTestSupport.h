#pragma once
// Shared by the viewer's tests: the sample drawing, a folder for files the tests write, and
// small picture checks.

#include <QFile>
#include <QImage>
#include <QString>
#include <filesystem>

namespace draftwell::test {

/// The drawing the program opens by default (samples/sample.dxf).
inline std::filesystem::path SampleDrawing() {
  return std::filesystem::path(DRAFTWELL_SAMPLES_DIR) / "sample.dxf";
}

/// A folder in the build tree for files the tests write.
inline std::filesystem::path OutputDir() {
  const std::filesystem::path dir =
      std::filesystem::path(DRAFTWELL_TEST_OUTPUT_DIR) / "main-window";
  std::filesystem::create_directories(dir);
  return dir;
}

inline QString Q(const std::filesystem::path& path) {
  return QFile::decodeName(path.string().c_str());
}

/// Pixels that are not white.
inline int InkedPixels(const QImage& image) {
  int inked = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) inked += image.pixel(x, y) != qRgb(255, 255, 255);
  return inked;
}

}  // namespace draftwell::test
