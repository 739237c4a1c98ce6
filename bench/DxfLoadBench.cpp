// DXF reading speed: the tokenizer alone (the floor of every load) and the full load
// (tokenize, records, load steps, sort, extents).

#include <benchmark/benchmark.h>

#include "BenchData.h"
#include "dxf/DXF.h"
#include "dxf/DXFTokenizer.h"
#include "model/DXFConv.h"

namespace draftwell::bench {
namespace {

const std::string& TokenizerInput() {
  // About 50 MB of a realistic mix.
  static const std::string text = [] {
    TDxfMix mix;
    mix.lines = 120000;
    mix.lwpolylines = 60000;
    mix.polylines = 20000;
    mix.circles = 30000;
    mix.arcs = 30000;
    mix.texts = 40000;
    mix.inserts = 30000;
    return MakeDxf(mix);
  }();
  return text;
}

void BM_TokenizeDxf(benchmark::State& state) {
  const std::string& text = TokenizerInput();
  int64_t pairs = 0;
  for (auto _ : state) {
    TdxfTokenizer tok;
    tok.Reset(text.data(), text.data() + text.size());
    do {
      tok.NextPair();
      ++pairs;
    } while (!tok.AtEnd());
    benchmark::DoNotOptimize(tok.Line());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["pairs/s"] =
      benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsRate);
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_TokenizeDxf)->Unit(benchmark::kMillisecond);

void LoadBench(benchmark::State& state, const TDxfMix& mix) {
  const std::string text = MakeDxf(mix);
  int64_t entities = 0;
  for (auto _ : state) {
    TkqConverterRef c = MakeConverter();
    LoadDXF(*c, text);
    c->UpdateExtents();
    entities += c->EntityCount();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["entities/s"] =
      benchmark::Counter(static_cast<double>(entities), benchmark::Counter::kIsRate);
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_LoadSimpleEntities(benchmark::State& state) {
  TDxfMix mix;
  mix.lines = 50000;
  mix.lwpolylines = 35000;
  mix.polylines = 15000;
  LoadBench(state, mix);
}
BENCHMARK(BM_LoadSimpleEntities)->Unit(benchmark::kMillisecond);

void BM_LoadDashedCurves(benchmark::State& state) {
  TDxfMix mix;
  mix.circles = 30000;
  mix.arcs = 30000;
  mix.ellipses = 20000;
  mix.splines = 20000;
  mix.dashed = true;
  LoadBench(state, mix);
}
BENCHMARK(BM_LoadDashedCurves)->Unit(benchmark::kMillisecond);

// Walks 100,000 references to a block nested three deep, expanding every reference,
// with an empty callback: the cost of the walk itself.
void BM_WalkNestedInserts(benchmark::State& state) {
  TDxfMix mix;
  mix.nestedInserts = 100000;
  TkqConverterRef c = MakeConverter();
  LoadDXF(*c, MakeDxf(mix));
  c->UpdateExtents();
  c->Walk.DrawFlags = true;
  int64_t walked = 0;
  for (auto _ : state) {
    c->Iterate(
        0, [](void* u, TkqDXFEntity&) { ++*static_cast<int64_t*>(u); }, &walked);
  }
  state.counters["entities/s"] =
      benchmark::Counter(static_cast<double>(walked), benchmark::Counter::kIsRate);
  state.counters["per walk"] =
      static_cast<double>(walked) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WalkNestedInserts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace draftwell::bench

BENCHMARK_MAIN();
