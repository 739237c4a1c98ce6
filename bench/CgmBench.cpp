// CGM speed on the largest metafile of the corpus: the file read, decoded and turned into
// the model, then drawn into a 1000 x 1000 picture, as the viewer opens a file. The figure
// that counts is files per second (items_per_second); --benchmark_repetitions=100 or the
// default iteration count gives at least a hundred loads.

#include <benchmark/benchmark.h>

#include <QImage>
#include <filesystem>
#include <sstream>
#include <string>

#include "platform/qt/QtCanvas.h"
#include "platform/qt/QtGuiScope.h"
#include "render/CGMImage.h"

namespace draftwell::bench {
namespace {

const std::filesystem::path& LargestCgm() {
  static const std::filesystem::path path = [] {
    std::filesystem::path best;
    std::uintmax_t bestSize = 0;
    std::error_code ec;
    const auto root = std::filesystem::path(DRAFTWELL_CORPUS_DIR) / "cgm";
    for (const auto& e : std::filesystem::directory_iterator(root, ec)) {
      const auto size = e.file_size(ec);
      if (!ec && size > bestSize) {
        bestSize = size;
        best = e.path();
      }
    }
    return best;
  }();
  return path;
}

void BM_LoadAndRenderLargestCgm(benchmark::State& state) {
  if (LargestCgm().empty()) {
    state.SkipWithError("no corpus CGM");
    return;
  }
  TQtGuiScope gui;  // texts are drawn with Qt's fonts
  QImage target(1000, 1000, QImage::Format_RGB32);
  for (auto _ : state) {
    TkqCGMImage image;
    image.LoadFromFile(LargestCgm().string());
    image.SetStretch(false);
    TQtCanvas canvas(target);
    image.Draw(canvas, {0, 0, 1000, 1000});
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(LargestCgm().filename().string());
}
BENCHMARK(BM_LoadAndRenderLargestCgm)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
}  // namespace draftwell::bench

BENCHMARK_MAIN();
