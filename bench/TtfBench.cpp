// TrueType outlines: 100,000 characters of mixed Latin text through the glyph cache of
// Liberation Sans, measured as a text box (every glyph fetched and laid out). Cold: a new
// glyph set each time, so every distinct glyph is loaded and flattened; warm: the set
// that already holds them.

#include <benchmark/benchmark.h>

#include <string>

#include "fonts/TTF.h"

namespace draftwell {
namespace {

constexpr int kChars = 100'000;

std::u16string MixedText() {
  const std::u16string sample =
      u"Section A-A 1:50, wall 240 mm (B25/C30); \u00C4nderung 3 \u00D8 12 \u00B1 0.5 "
      u"ROOM 101 - Kitchen & Bath [Level +2.70] #47 \"fire door\" T90? Fa\u00E7ade \u00E9t\u00E9 ";
  std::u16string text;
  while (text.size() < kChars) text += sample;
  text.resize(kChars);
  return text;
}

TMatrix3 TextMatrix(const TkqTextGlyph& glyphs) {
  TMatrix3 m;
  const double s = 2.5 * glyphs.Scale / kGlyphReferenceHeight;
  m.XAxis = {s, 0, 0};
  m.YAxis = {0, s, 0};
  return m;
}

void BM_TtfOutlinesCold(benchmark::State& state) {
  const std::u16string text = MixedText();
  const TkqFontFace face = FindFontFace("Liberation Sans", 0);
  for (auto _ : state) {
    TkqTextGlyph glyphs(face.File, face.Index);
    glyphs.PrepareText({}, text);
    benchmark::DoNotOptimize(glyphs.TextBox({}, text, TextMatrix(glyphs)));
  }
  state.counters["chars/s"] =
      benchmark::Counter(kChars, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TtfOutlinesWarm(benchmark::State& state) {
  const std::u16string text = MixedText();
  const TkqFontFace face = FindFontFace("Liberation Sans", 0);
  TkqTextGlyph glyphs(face.File, face.Index);
  glyphs.PrepareText({}, text);
  size_t points = 0;
  for (auto _ : state) {
    glyphs.PrepareText({}, text);
    benchmark::DoNotOptimize(glyphs.TextBox({}, text, TextMatrix(glyphs)));
  }
  for (char16_t c : text)
    for (const auto& contour : glyphs.WideGlyph(c).Contours) points += contour.size();
  state.counters["chars/s"] =
      benchmark::Counter(kChars, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["points"] = static_cast<double>(points);
}

BENCHMARK(BM_TtfOutlinesCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TtfOutlinesWarm)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace draftwell

BENCHMARK_MAIN();
