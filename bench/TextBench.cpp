// Text speed: a generated drawing of 50,000 single-line texts in mixed styles (TrueType
// faces, and SHX fonts of the shared corpus when it is there), some turned, narrowed or
// slanted, loaded (layout included) and drawn fitted into a 2000 x 2000 image; reported
// as texts per second.

#include <benchmark/benchmark.h>

#include <QImage>
#include <filesystem>
#include <sstream>

#include "BenchData.h"
#include "DrawLoop.h"
#include "fonts/FontSettings.h"
#include "model/DXFConv.h"
#include "model/Text.h"
#include "platform/qt/QtCanvas.h"
#include "platform/qt/QtGuiScope.h"
#include "render/DXFImage.h"

namespace draftwell::bench {
namespace {

constexpr int kTexts = 50'000;

struct StyleRow {
  const char* name;
  const char* font;
};
// Two TrueType styles and two SHX ones (a shape font and a Unicode font of the corpus).
constexpr StyleRow kStyles[] = {{"STANDARD", "arial.ttf"},
                                {"SERIF", "times.ttf"},
                                {"SHAPES", "ezdxf_iso3098.shx"},
                                {"UNICODE", "ezdxf_kst32b.shx"}};

const char* const kWords[] = {"Room 101",    "Kitchen",     "%%c12 H7",    "Wall 240 mm",
                              "Level +2.70", "Section A-A", "DOOR T90",    "1:50",
                              "%%p0.5",      "Bath & WC",   "Stair 17x29", "Axis C/4"};

std::string TextDrawing() {
  TDxfWriter w;
  uint32_t seed = 4242;
  w.Pair(0, "SECTION");
  w.Pair(2, "TABLES");
  w.Pair(0, "TABLE");
  w.Pair(2, "STYLE");
  for (const StyleRow& s : kStyles) {
    w.Pair(0, "STYLE");
    w.Pair(2, s.name);
    w.Pair(70, 0);
    w.Pair(40, 0.0);
    w.Pair(41, 1.0);
    w.Pair(3, s.font);
  }
  w.Pair(0, "ENDTAB");
  w.Pair(0, "ENDSEC");
  w.Pair(0, "SECTION");
  w.Pair(2, "ENTITIES");
  for (int i = 0; i < kTexts; ++i) {
    w.Common("TEXT", i);
    w.Pair(100, "AcDbText");
    w.Pair(10, Coord(seed));
    w.Pair(20, Coord(seed));
    w.Pair(40, 1.5 + (i % 5));
    w.Pair(1, kWords[i % std::size(kWords)]);
    w.Pair(7, kStyles[i % std::size(kStyles)].name);
    // One in four turned, one in six narrowed, one in ten slanted: drawn as outlines.
    if (i % 4 == 1) w.Pair(50, 15.0 * (i % 24));
    if (i % 6 == 2) w.Pair(41, 0.8);
    if (i % 10 == 3) w.Pair(51, 15.0);
    if (i % 8 == 5) {
      w.Pair(72, 1 + i % 2);
      w.Pair(11, Coord(seed));
      w.Pair(21, Coord(seed));
      w.Pair(73, i % 4);
    }
    w.Pair(100, "AcDbText");
  }
  w.Pair(0, "ENDSEC");
  w.Pair(0, "EOF");
  return w.Text;
}

const std::string& Drawing() {
  static const std::string text = TextDrawing();
  return text;
}

// SHX fonts in use, read from the corpus when it is there (else those texts fall back on
// TrueType, as they would in a drawing whose fonts are missing).
void UseCorpusFonts() {
  FontSettings().UseSHXFonts = true;
  FontSettings().SHXSearchPaths = (std::filesystem::path(DRAFTWELL_CORPUS_DIR) / "shx").string();
}

int SHXTexts(TkqDXFConverter& converter) {
  int n = 0;
  for (int i = 0; i < converter.EntityCount(); ++i)
    if (auto* t = dynamic_cast<TkqDXFText*>(converter.Entity(i))) n += t->DrawnWithSHX;
  return n;
}

void BM_LoadTexts(benchmark::State& state) {
  TQtGuiScope gui;
  UseCorpusFonts();
  int shx = 0;
  for (auto _ : state) {
    TkqDXFImage image;
    std::istringstream in(Drawing());
    image.LoadFromStream(in);
    shx = SHXTexts(image.Converter());
  }
  state.counters["texts/s"] =
      benchmark::Counter(static_cast<double>(kTexts) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["shx_texts"] = shx;
}
BENCHMARK(BM_LoadTexts)->Unit(benchmark::kMillisecond);

void BM_DrawTexts2000(benchmark::State& state) {
  TQtGuiScope gui;
  UseCorpusFonts();
  TkqDXFImage image;
  LoadAndDrawEachIteration(state, image, Drawing());
  state.counters["texts/s"] =
      benchmark::Counter(static_cast<double>(kTexts) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["shx_texts"] = SHXTexts(image.Converter());
}
BENCHMARK(BM_DrawTexts2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace draftwell::bench

BENCHMARK_MAIN();
