// Frame times of the viewer control: a generated drawing of about 100,000 entities shown
// in a 1600 x 1000 client area, fitted, zoomed by 2 ten times about the centre, then
// panned. Each frame is the render of the visible area offscreen (what a paint renders
// when the view has changed). Median and worst frame are reported as counters; the aim is
// a fluid view, under 50 ms a frame.
//
// Two drawings: the mixed one of the drawing benchmarks, whose 38,000 lines join random
// points of the whole sheet (so most of them cross any view), and one of local shapes
// only (polylines, circles, arcs, texts, block references), as plans are made of.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <sstream>
#include <vector>

#include "BenchData.h"
#include "formats/AllFormats.h"
#include "platform/PictureFormats.h"
#include "viewer/KQImage.h"

namespace draftwell::bench {
namespace {

constexpr int kClientWidth = 1600;
constexpr int kClientHeight = 1000;

TDxfMix LocalEntities() {
  TDxfMix mix;
  mix.lwpolylines = 35000;
  mix.circles = 15000;
  mix.arcs = 15000;
  mix.texts = 10000;
  mix.inserts = 15000;
  mix.polylines = 10000;
  return mix;
}

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void BM_ViewerFrames(benchmark::State& state, const TDxfMix& mix) {
  if (PictureFormats().FindExtension("dxf") == nullptr) {
    state.SkipWithError("no picture class is registered for \"dxf\" (RegisterAllFormats)");
    return;
  }
  std::unique_ptr<TGraphic> drawing = PictureFormats().CreateForFile("generated.dxf");
  std::istringstream in(MakeDxf(mix));
  drawing->LoadFromStream(in);

  TkqImage view;
  view.IsBigScale = true;  // ten doublings go far beyond 32 767 pixels
  view.show();
  const QSize frame = view.size() - view.viewport()->size();
  view.resize(kClientWidth + frame.width(), kClientHeight + frame.height());
  QCoreApplication::processEvents();
  if (view.viewport()->size() != QSize(kClientWidth, kClientHeight)) {
    state.SkipWithError("the client area could not be sized to 1600 x 1000");
    return;
  }
  view.Picture().SetGraphic(std::move(drawing));

  std::vector<double> frames, fitted, deepest, pans, midPans;
  const auto timeRender = [&] {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(view.VisibleFrame().constBits());
    return Milliseconds(std::chrono::steady_clock::now() - start);
  };
  const auto timeFrame = [&](std::vector<double>& phase) {
    const double ms = timeRender();
    frames.push_back(ms);
    phase.push_back(ms);
  };
  const auto scrollBy = [&](int dx, int dy) {
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->value() + dx);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + dy);
  };
  std::vector<double> zooms;
  for (auto _ : state) {
    view.SetAlign(TkqAlign::None);
    view.SetAlign(TkqAlign::Client);
    view.ClearScaleHistory();
    timeFrame(fitted);
    for (int i = 0; i < 10; ++i) {
      view.ZoomAt(false, view.ViewCenter(), 2);
      timeFrame(i == 9 ? deepest : zooms);
      // Pans where much of the drawing is in view, there and back, outside the sequence.
      if (i == 1) {
        scrollBy(200, 120);
        midPans.push_back(timeRender());
        scrollBy(-200, -120);
        midPans.push_back(timeRender());
      }
    }
    // A quarter of the client area each way, as a hand-drag would.
    const int steps[][2] = {{400, 0}, {0, 250}, {-400, 0}, {0, -250}, {400, 250}, {-400, -250}};
    for (const auto& step : steps) {
      scrollBy(step[0], step[1]);
      timeFrame(pans);
    }
  }
  const auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["median_ms"] = median(frames);
  state.counters["worst_ms"] = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
  state.counters["fitted_ms"] = median(fitted);
  state.counters["zoom_ms"] = median(zooms);
  state.counters["deepest_ms"] = median(deepest);
  state.counters["pan_ms"] = median(pans);
  state.counters["midpan_ms"] = median(midPans);
  state.counters["frames"] = static_cast<double>(frames.size());
}
BENCHMARK_CAPTURE(BM_ViewerFrames, mixed, MixedEntities())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ViewerFrames, local, LocalEntities())->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace draftwell::bench

int main(int argc, char** argv) {
  // Widgets need an application; without a platform named by the caller it is offscreen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  draftwell::RegisterAllFormats();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
