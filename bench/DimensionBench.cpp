// Dimension generation speed: a drawing of 20,000 dimensions that store no block, of every
// kind in turn (linear, rotated, aligned, radius, diameter, two-line and three-point
// angular, ordinate), in one style. Reported as dimensions per second for the generation
// alone (the generated blocks made again from the same definition points, as the load pass
// makes them), for the whole load and for drawing fitted into a 2000 x 2000 image. The aim
// is all 20,000 generated within 0.5 s.

#include <benchmark/benchmark.h>

#include <sstream>

#include "BenchData.h"
#include "DrawLoop.h"
#include "model/DXFConv.h"
#include "model/Dimensions.h"
#include "platform/qt/QtGuiScope.h"
#include "render/DXFImage.h"

namespace draftwell::bench {
namespace {

constexpr int kDimensions = 20'000;

void Point(TDxfWriter& w, int code, double x, double y) {
  w.Pair(code, x);
  w.Pair(code + 10, y);
}

std::string DimensionDrawing() {
  TDxfWriter w;
  uint32_t seed = 2424;
  w.Pair(0, "SECTION");
  w.Pair(2, "ENTITIES");
  for (int i = 0; i < kDimensions; ++i) {
    const double x = Coord(seed), y = Coord(seed);
    const double size = 2 + (i % 7);
    const int kind = i % 8;
    w.Common("DIMENSION", i);
    w.Pair(100, "AcDbDimension");
    switch (kind) {
      case 0:  // horizontal
      case 1:  // rotated by 30 degrees
      case 2:  // aligned
        Point(w, 10, x + size, y + 3);
        w.Pair(70, kind == 2 ? 1 : 0);
        Point(w, 13, x, y);
        Point(w, 14, x + size, y + (kind == 2 ? size / 2 : 0));
        w.Pair(50, kind == 1 ? 30.0 : 0.0);
        break;
      case 3:  // radius: the centre and a point on the arc
        Point(w, 10, x, y);
        w.Pair(70, 4);
        Point(w, 15, x + size * 0.6, y + size * 0.8);
        break;
      case 4:  // diameter: two opposite points
        Point(w, 10, x - size * 0.6, y - size * 0.8);
        w.Pair(70, 3);
        Point(w, 15, x + size * 0.6, y + size * 0.8);
        break;
      case 5:  // two lines
        Point(w, 10, x + size, y + size);
        w.Pair(70, 2);
        Point(w, 13, x, y);
        Point(w, 14, x + size, y);
        Point(w, 15, x, y);
        Point(w, 16, x + size * 0.8, y + size * 0.3);
        break;
      case 6:  // three points
        Point(w, 10, x + size * 0.7, y + size * 0.7);
        w.Pair(70, 5);
        Point(w, 13, x + size, y);
        Point(w, 14, x, y + size);
        Point(w, 15, x, y);
        break;
      default:  // ordinate
        Point(w, 10, x - 10, y - 10);
        w.Pair(70, 6 | (i % 16 < 8 ? 64 : 0));
        Point(w, 13, x, y);
        Point(w, 14, x + 1, y + size);
        break;
    }
  }
  w.Pair(0, "ENDSEC");
  w.Pair(0, "EOF");
  return w.Text;
}

const std::string& Drawing() {
  static const std::string text = DimensionDrawing();
  return text;
}

void Rate(benchmark::State& state) {
  state.counters["dims/s"] =
      benchmark::Counter(static_cast<double>(kDimensions) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

// The load pass again over dimensions that have not been generated yet: fresh copies of
// the loaded ones, so that only the generation is measured.
void BM_GenerateDimensions(benchmark::State& state) {
  TQtGuiScope gui;
  TkqDXFImage image;
  std::istringstream in(Drawing());
  image.LoadFromStream(in);
  TkqDXFConverter& converter = image.Converter();
  std::vector<TkqDXFDimension*> loaded;
  for (int i = 0; i < converter.EntityCount(); ++i)
    if (auto* d = dynamic_cast<TkqDXFDimension*>(converter.Entity(i))) loaded.push_back(d);
  size_t pieces = 0;
  std::vector<TkqDXFDimension> copies;
  for (auto _ : state) {
    state.PauseTiming();
    copies = std::vector<TkqDXFDimension>(loaded.size());
    for (size_t i = 0; i < loaded.size(); ++i) copies[i].Assign(*loaded[i]);
    state.ResumeTiming();
    converter.BeginLoading();
    for (TkqDXFDimension& d : copies) d.Loaded(&converter);
    converter.EndLoading();
    pieces = 0;
    for (const TkqDXFDimension& d : copies) pieces += d.Block ? d.Block->Children.size() : 0;
  }
  Rate(state);
  state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BM_GenerateDimensions)->Unit(benchmark::kMillisecond);

void BM_LoadDimensions(benchmark::State& state) {
  TQtGuiScope gui;
  LoadEachIteration(state, Drawing());
  Rate(state);
}
BENCHMARK(BM_LoadDimensions)->Unit(benchmark::kMillisecond);

void BM_DrawDimensions2000(benchmark::State& state) {
  TQtGuiScope gui;
  TkqDXFImage image;
  LoadAndDrawEachIteration(state, image, Drawing());
  Rate(state);
}
BENCHMARK(BM_DrawDimensions2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace draftwell::bench

BENCHMARK_MAIN();
