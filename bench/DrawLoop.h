#pragma once
// The draw loop the drawing benchmarks share: a drawing loaded once, then drawn fitted
// into a 2000 x 2000 image once per iteration.

#include <benchmark/benchmark.h>

#include <QImage>
#include <sstream>
#include <string>

#include "platform/qt/QtCanvas.h"
#include "render/DXFImage.h"

namespace draftwell::bench {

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
