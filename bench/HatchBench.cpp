// Drawing speed of boundary fills: 10,000 ANSI31 hatches over squares with a square island
// and 10,000 solid fills (inside the islands), drawn fitted into a 2000 x 2000 image.

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "BenchData.h"
#include "DrawLoop.h"
#include "platform/qt/QtGuiScope.h"
#include "render/DXFImage.h"

namespace draftwell::bench {
namespace {

void Square(TDxfWriter& w, double x0, double y0, double size, int flags) {
  w.Pair(92, flags | 2);
  w.Pair(72, 0);
  w.Pair(73, 1);
  w.Pair(93, 4);
  const double xs[4] = {x0, x0 + size, x0 + size, x0};
  const double ys[4] = {y0, y0, y0 + size, y0 + size};
  for (int k = 0; k < 4; ++k) {
    w.Pair(10, xs[k]);
    w.Pair(20, ys[k]);
  }
  w.Pair(97, 0);
}

void HatchHead(TDxfWriter& w, int layer, const char* pattern, bool solid, int paths) {
  w.Common("HATCH", layer);
  w.Pair(100, "AcDbHatch");
  w.Pair(10, 0.0);
  w.Pair(20, 0.0);
  w.Pair(30, 0.0);
  w.Pair(210, 0.0);
  w.Pair(220, 0.0);
  w.Pair(230, 1.0);
  w.Pair(2, pattern);
  w.Pair(70, solid ? 1 : 0);
  w.Pair(71, 0);
  w.Pair(91, paths);
}

// A 100 x 100 grid of 10-unit cells: in each an ANSI31 hatch of an 8-unit square with a
// 4-unit island, and a solid 2-unit square inside the island.
std::string HatchDrawing() {
  TDxfWriter w;
  w.Pair(0, "SECTION");
  w.Pair(2, "ENTITIES");
  for (int row = 0; row < 100; ++row)
    for (int col = 0; col < 100; ++col) {
      const double x = col * 10.0, y = row * 10.0;
      HatchHead(w, row + col, "ANSI31", false, 2);
      Square(w, x + 1, y + 1, 8, 1);
      Square(w, x + 3, y + 3, 4, 16);
      w.Pair(75, 0);
      w.Pair(76, 1);
      w.Pair(52, 0.0);
      w.Pair(41, 0.25);
      w.Pair(77, 0);
      w.Pair(78, 1);
      w.Pair(53, 45.0);
      w.Pair(43, 0.0);
      w.Pair(44, 0.0);
      w.Pair(45, -0.5612);
      w.Pair(46, 0.5612);
      w.Pair(79, 0);
      w.Pair(98, 0);
      HatchHead(w, row + col + 1, "SOLID", true, 1);
      Square(w, x + 4, y + 4, 2, 1);
      w.Pair(75, 0);
      w.Pair(76, 1);
      w.Pair(98, 0);
    }
  w.Pair(0, "ENDSEC");
  w.Pair(0, "EOF");
  return w.Text;
}

const std::string& Drawing() {
  static const std::string text = HatchDrawing();
  return text;
}

void BM_DrawHatches2000(benchmark::State& state) {
  TQtGuiScope gui;
  TkqDXFImage image;
  LoadAndDrawEachIteration(state, image, Drawing());
  state.counters["entities"] = image.Converter().EntityCount();
}
BENCHMARK(BM_DrawHatches2000)->Unit(benchmark::kMillisecond);

void BM_LoadHatches(benchmark::State& state) {
  for (auto _ : state) {
    TkqDXFImage image;
    std::istringstream in(Drawing());
    image.LoadFromStream(in);
    benchmark::DoNotOptimize(image.Converter().EntityCount());
  }
}
BENCHMARK(BM_LoadHatches)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace draftwell::bench

BENCHMARK_MAIN();
