// Multi-line text speed: a generated drawing of 10,000 MTEXT entities of about 200
// characters with mixed codes (colours, heights, fonts, a stacked fraction, underline, a
// paragraph and a tab), wrapped at a reference width. Reported as texts per second for
// the layout alone (each text's load step run again), for the whole load and for drawing
// fitted into a 2000 x 2000 image.

#include <benchmark/benchmark.h>

#include <sstream>

#include "BenchData.h"
#include "DrawLoop.h"
#include "model/DXFConv.h"
#include "model/MText.h"
#include "platform/qt/QtGuiScope.h"
#include "render/DXFImage.h"

namespace draftwell::bench {
namespace {

constexpr int kTexts = 10'000;

// About 200 characters each, in the mixes drawings use.
const char* const kTextsWritten[] = {
    "Room {\\C1;101} wall {\\H1.5x;240 mm} brick\\P{\\fTimes New Roman|b0|i0;Lorem ipsum} dolor "
    "sit amet, consetetur \\S1/2; sadipscing elitr, sed diam {\\Lnonumy\\l} eirmod tempor "
    "invidunt ut labore^Iet dolore magna",
    "\\pxi-2,l3;{\\C3;NOTE:} all dimensions in {\\H0.8x;millimetres} unless noted\\Pconcrete "
    "{\\W0.8;C30/37} cover {\\C5;35 mm}, steel B500B; laps 50{\\fArial|b1|i0;\\~d}, anchorage "
    "\\S+0.1^-0.2; see detail {\\C1;A-A}",
};

std::string MTextDrawing() {
  TDxfWriter w;
  uint32_t seed = 2323;
  w.Pair(0, "SECTION");
  w.Pair(2, "ENTITIES");
  for (int i = 0; i < kTexts; ++i) {
    w.Common("MTEXT", i);
    w.Pair(100, "AcDbMText");
    w.Pair(10, Coord(seed));
    w.Pair(20, Coord(seed));
    w.Pair(40, 1.0 + (i % 3) * 0.5);
    w.Pair(41, 30.0 + (i % 4) * 10);
    w.Pair(71, 1 + i % 9);
    w.Pair(1, kTextsWritten[i % std::size(kTextsWritten)]);
  }
  w.Pair(0, "ENDSEC");
  w.Pair(0, "EOF");
  return w.Text;
}

const std::string& Drawing() {
  static const std::string text = MTextDrawing();
  return text;
}

void Rate(benchmark::State& state) {
  state.counters["mtexts/s"] =
      benchmark::Counter(static_cast<double>(kTexts) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_LayOutMTexts(benchmark::State& state) {
  TQtGuiScope gui;
  TkqDXFImage image;
  std::istringstream in(Drawing());
  image.LoadFromStream(in);
  TkqDXFConverter& converter = image.Converter();
  size_t fragments = 0;
  for (auto _ : state) {
    fragments = 0;
    for (int i = 0; i < converter.EntityCount(); ++i)
      if (auto* m = dynamic_cast<TkqDXFMText*>(converter.Entity(i))) {
        m->Loaded(&converter);
        fragments += m->Block->Children.size();
      }
  }
  Rate(state);
  state.counters["parts"] = static_cast<double>(fragments);
}
BENCHMARK(BM_LayOutMTexts)->Unit(benchmark::kMillisecond);

void BM_LoadMTexts(benchmark::State& state) {
  TQtGuiScope gui;
  LoadEachIteration(state, Drawing());
  Rate(state);
}
BENCHMARK(BM_LoadMTexts)->Unit(benchmark::kMillisecond);

void BM_DrawMTexts2000(benchmark::State& state) {
  TQtGuiScope gui;
  TkqDXFImage image;
  LoadAndDrawEachIteration(state, image, Drawing());
  Rate(state);
}
BENCHMARK(BM_DrawMTexts2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace draftwell::bench

BENCHMARK_MAIN();
