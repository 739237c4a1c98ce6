// HP-GL/2 speed on a generated 50 MB plot: PD runs, PE-encoded polylines and labels in
// eight pens, as a CAD plot driver writes them. Load is reported in MB/s
// (bytes_per_second); the render is the loaded plot drawn into 2000 x 2000 pixels; the
// two together are what hp2xx does for a PNG of the same file. Set
// DRAFTWELL_HPGL_BENCH_FILE to a path to keep the generated plot there (for
// scripts/compare-hp2xx).

#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/qt/QtCanvas.h"
#include "platform/qt/QtGuiScope.h"
#include "render/HPGLImage.h"

namespace draftwell::bench {
namespace {

constexpr size_t kPlotBytes = size_t{50} << 20;

std::string Encoded(int64_t value) {
  uint64_t n =
      value < 0 ? (static_cast<uint64_t>(-value) << 1) | 1 : static_cast<uint64_t>(value) << 1;
  std::string out;
  while (n > 63) {
    out.push_back(static_cast<char>(63 + (n & 63)));
    n >>= 6;
  }
  out.push_back(static_cast<char>(191 + n));
  return out;
}

const std::string& Plot() {
  static const std::string plot = [] {
    std::string s = "\x1b%-1BBPIN;PS40000,30000;IP0,0,40000,30000;SC0,40000,0,30000;";
    s.reserve(kPlotBytes + 4096);
    for (int pen = 1; pen <= 8; ++pen)
      s += "PW" + std::to_string(0.1 * pen) + "," + std::to_string(pen) + ";";
    uint32_t seed = 12345;
    auto next = [&seed](int range) {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
    };
    for (int block = 0; s.size() < kPlotBytes; ++block) {
      s += "SP" + std::to_string(1 + block % 8) + ";";
      switch (block % 3) {
        case 0: {  // a PD run of 40 points
          int x = next(40000), y = next(30000);
          s += "PU" + std::to_string(x) + "," + std::to_string(y) + ";PD";
          for (int i = 0; i < 40; ++i) {
            x = std::clamp(x + next(801) - 400, 0, 40000);
            y = std::clamp(y + next(801) - 400, 0, 30000);
            s += std::to_string(x) + "," + std::to_string(y) + (i < 39 ? "," : ";");
          }
          break;
        }
        case 1: {  // a PE polyline of 60 points
          s += "PE<=" + Encoded(next(40000)) + Encoded(next(30000));
          for (int i = 0; i < 60; ++i) s += Encoded(next(401) - 200) + Encoded(next(401) - 200);
          s += ";";
          break;
        }
        default:  // a label
          s += "PA" + std::to_string(next(40000)) + "," + std::to_string(next(30000)) +
               ";SI0.2,0.3;DI" + std::to_string(next(3) - 1) + ",1;LBPart " +
               std::to_string(block) + "\x03";
      }
    }
    s += "PG;";
    if (const char* keep = std::getenv("DRAFTWELL_HPGL_BENCH_FILE"))
      std::ofstream(keep, std::ios::binary) << s;
    return s;
  }();
  return plot;
}

void Load(TkqHPGLImage& image) {
  std::istringstream in(Plot());
  image.LoadFromStream(in);
}

void BM_HpglLoad(benchmark::State& state) {
  TQtGuiScope gui;
  for (auto _ : state) {
    TkqHPGLImage image;
    Load(image);
    benchmark::DoNotOptimize(image.Converter().EntityCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Plot().size()));
}
BENCHMARK(BM_HpglLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HpglRender2000(benchmark::State& state) {
  TQtGuiScope gui;
  TkqHPGLImage image;
  Load(image);
  image.SetStretch(false);
  image.Options.KeepOutlines = false;
  QImage target(2000, 2000, QImage::Format_RGB32);
  for (auto _ : state) {
    TQtCanvas canvas(target);
    image.Draw(canvas, {0, 0, 2000, 2000});
  }
  state.SetLabel(std::to_string(image.Converter().EntityCount()) + " entities");
}
BENCHMARK(BM_HpglRender2000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HpglLoadAndRender2000(benchmark::State& state) {
  TQtGuiScope gui;
  QImage target(2000, 2000, QImage::Format_RGB32);
  for (auto _ : state) {
    TkqHPGLImage image;
    Load(image);
    image.SetStretch(false);
    image.Options.KeepOutlines = false;
    TQtCanvas canvas(target);
    image.Draw(canvas, {0, 0, 2000, 2000});
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Plot().size()));
}
BENCHMARK(BM_HpglLoadAndRender2000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace draftwell::bench

BENCHMARK_MAIN();
