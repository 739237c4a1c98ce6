#pragma once
// The loops the drawing benchmarks share: a drawing loaded once per iteration, or loaded
// once and then drawn fitted into a 2000 x 2000 image once per iteration.

#include <benchmark/benchmark.h>

#include <QImage>
#include <sstream>
#include <string>

#include "platform/qt/QtCanvas.h"
#include "render/DXFImage.h"

namespace draftwell::bench {

/// A fresh image loads the drawing once per iteration.
inline void LoadEachIteration(benchmark::State& state, const std::string& dxf) {
  for (auto _ : state) {
    TkqDXFImage image;
    std::istringstream in(dxf);
    image.LoadFromStream(in);
  }
}

inline void LoadAndDrawEachIteration(benchmark::State& state, TkqDXFImage& image,
                                     const std::string& dxf) {
  std::istringstream in(dxf);
  image.LoadFromStream(in);
  image.SetStretch(false);
  QImage target(2000, 2000, QImage::Format_RGB32);
  for (auto _ : state) {
    TQtCanvas canvas(target);
    image.Draw(canvas, {0, 0, 2000, 2000});
  }
}

}  // namespace draftwell::bench
