// SHX text shaping: 100,000 characters of mixed text turned into glyph polylines with a
// corpus font, reported as characters per second. The fonts are read in place from the
// shared corpus; the benchmark is skipped when it is absent.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "fonts/SHX.h"

namespace draftwell {
namespace {

constexpr int kChars = 100'000;

std::filesystem::path CorpusFont(const char* name) {
  return std::filesystem::path(DRAFTWELL_CORPUS_DIR) / "shx" / name;
}

// Letters, digits, punctuation, blanks and accented letters, as drawing texts mix them.
std::u16string MixedText() {
  const std::u16string sample =
      u"Section A-A 1:50, wall 240 mm (B25/C30); \u00C4nderung 3 \u00F8 12 \u00B1 0.5 "
      u"ROOM 101 - Kitchen & Bath [Level +2.70] #47 \"fire door\" T90? ";
  std::u16string text;
  while (text.size() < kChars) text += sample;
  text.resize(kChars);
  return text;
}

std::string Latin1(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) bytes.push_back(static_cast<char>(c < 256 ? c : '?'));
  return bytes;
}

void ShapeText(benchmark::State& state, const char* fontName, bool wide, bool flatten) {
  TkqSHXFont font(CorpusFont(fontName).string());
  if (!font.Load()) {
    state.SkipWithError(("cannot load " + CorpusFont(fontName).string()).c_str());
    return;
  }
  const std::u16string wideText = MixedText();
  const std::string bytes = Latin1(wideText);
  TkqSHXTextResult result;
  ShapeSHXText(font, nullptr, bytes, {}, false, result);  // shapes interpreted once, cached
  size_t points = 0;
  for (auto _ : state) {
    if (wide) {
      ShapeSHXText(font, nullptr, {}, wideText, false, result);
    } else {
      ShapeSHXText(font, nullptr, bytes, {}, false, result);
    }
    points = result.Points.size();
    if (flatten) {
      auto lines = SHXPolylines(result.Points);
      benchmark::DoNotOptimize(lines.data());
    }
    benchmark::DoNotOptimize(result.Points.data());
  }
  state.SetItemsProcessed(state.iterations() * kChars);
  state.counters["points"] = static_cast<double>(points);
  state.counters["chars/s"] = benchmark::Counter(static_cast<double>(kChars),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ShxIso3098Bytes(benchmark::State& s) {
  ShapeText(s, "ezdxf_iso3098.shx", false, false);
}
void BM_ShxIso3098Wide(benchmark::State& s) {
  ShapeText(s, "ezdxf_iso3098.shx", true, false);
}
void BM_ShxKst32bWide(benchmark::State& s) {
  ShapeText(s, "ezdxf_kst32b.shx", true, false);
}
void BM_ShxIso3098Flattened(benchmark::State& s) {
  ShapeText(s, "ezdxf_iso3098.shx", true, true);
}
BENCHMARK(BM_ShxIso3098Bytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShxIso3098Wide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShxKst32bWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShxIso3098Flattened)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace draftwell

BENCHMARK_MAIN();
