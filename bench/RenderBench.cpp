// Drawing speed: a generated drawing of about 100,000 mixed entities (lines, bulged
// light-weight polylines, circles, arcs, inserts) drawn fitted into a 2000 x 2000 image.

#include <benchmark/benchmark.h>

#include <QImage>
#include <sstream>

#include "BenchData.h"
#include "DrawLoop.h"
#include "platform/qt/QtCanvas.h"
#include "platform/qt/QtGuiScope.h"
#include "render/DXFImage.h"

namespace draftwell::bench {
namespace {

const std::string& MixedDrawing() {
  static const std::string text = MakeDxf(MixedEntities());
  return text;
}

void BM_DrawMixed2000(benchmark::State& state) {
  TQtGuiScope gui;
  TkqDXFImage image;
  LoadAndDrawEachIteration(state, image, MixedDrawing());
  state.counters["entities"] = image.Converter().EntityCount();
}
BENCHMARK(BM_DrawMixed2000)->Unit(benchmark::kMillisecond);

void BM_LoadAndDrawMixed2000(benchmark::State& state) {
  TQtGuiScope gui;
  QImage target(2000, 2000, QImage::Format_RGB32);
  for (auto _ : state) {
    TkqDXFImage image;
    std::istringstream in(MixedDrawing());
    image.LoadFromStream(in);
    image.SetStretch(false);
    TQtCanvas canvas(target);
    image.Draw(canvas, {0, 0, 2000, 2000});
  }
}
BENCHMARK(BM_LoadAndDrawMixed2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace draftwell::bench

BENCHMARK_MAIN();
