// DXF reading speed: the tokenizer alone (the floor of every load), the full load
// (tokenize, records, load steps, sort, extents), and the same for binary DXF.

#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>

#include "BenchData.h"
#include "dxf/DXF.h"
#include "dxf/DXFBinary.h"
#include "dxf/DXFTokenizer.h"
#include "geometry/TextHelpers.h"
#include "model/DXFConv.h"

namespace draftwell::bench {
namespace {

// Built once on first use. The counts add up to 330,000 entities.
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
    // A fresh tokenizer each iteration, so every pass reads the whole text from the start.
    TdxfTokenizer tok;
    tok.Reset(text.data(), text.data() + text.size());
    do {
      // Pairs are counted after each read, so the pair read when AtEnd becomes true is counted as
      // well.
      tok.NextPair();
      ++pairs;
    } while (!tok.AtEnd());
    // Keeps the tokenizer's result observable so the loop cannot be optimised away.
    benchmark::DoNotOptimize(tok.Line());
  }
  // The bytes counter is iterations times the input size, which the library reports as a rate.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["pairs/s"] =
      benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsRate);
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_TokenizeDxf)->Unit(benchmark::kMillisecond);

// Loads the bytes (text or binary DXF) as a file load does, extents included.
void LoadBench(benchmark::State& state, const std::string& bytes) {
  // Summed over all iterations; kIsRate then divides the total by the elapsed time.
  int64_t entities = 0;
  for (auto _ : state) {
    // A new converter each iteration, so every load starts from an empty model.
    TkqConverterRef c = MakeConverter();
    LoadDXF(*c, bytes);
    c->UpdateExtents();
    entities += c->EntityCount();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters["entities/s"] =
      benchmark::Counter(static_cast<double>(entities), benchmark::Counter::kIsRate);
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}

// 100,000 entities of the three kinds that carry only lines and vertices.
TDxfMix SimpleEntities() {
  TDxfMix mix;
  mix.lines = 50000;
  mix.lwpolylines = 35000;
  mix.polylines = 15000;
  return mix;
}

void BM_LoadSimpleEntities(benchmark::State& state) {
  // The drawing is generated before LoadBench starts timing, so only the load is measured.
  LoadBench(state, MakeDxf(SimpleEntities()));
}
BENCHMARK(BM_LoadSimpleEntities)->Unit(benchmark::kMillisecond);

template <typename T>
void PutLittleEndian(std::string& out, T value) {
  // Shifting the unsigned form writes negative values as two's complement, for example int16 -1 as
  // 0xFF 0xFF.
  const auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (size_t i = 0; i < sizeof(T); ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// The same drawing as binary DXF with two-byte codes, as release 13 and later write it.
std::string BinaryOf(const std::string& text) {
  std::string out(TdxfBinaryTokenizer::kSignature);
  TdxfTokenizer tok;
  tok.Reset(text.data(), text.data() + text.size());
  // A pair read once AtEnd is true is not written; the trailer after the loop supplies the closing
  // EOF.
  for (tok.NextPair(); !tok.AtEnd(); tok.NextPair()) {
    PutLittleEndian(out, static_cast<uint16_t>(tok.Code()));
    const std::string_view value = tok.Value();
    switch (BinaryTypeOf(tok.Code())) {
      case TdxfBinaryType::Double:
        // Writes the IEEE bits of the parsed double; a value that fails to parse is written as 0.
        PutLittleEndian(out, std::bit_cast<uint64_t>(ParseFloatDef(value, 0)));
        break;
      case TdxfBinaryType::Int16:
        PutLittleEndian(out, static_cast<int16_t>(ParseIntDef(value, 0)));
        break;
      case TdxfBinaryType::Int32:
        PutLittleEndian(out, ParseIntDef(value, 0));
        break;
      case TdxfBinaryType::Int64:
        PutLittleEndian(out, static_cast<int64_t>(ParseIntDef(value, 0)));
        break;
      case TdxfBinaryType::Bool:
        // Booleans take a single byte.
        out += static_cast<char>(ParseIntDef(value, 0));
        break;
      case TdxfBinaryType::Chunk:
        out += '\0';  // the mix holds no chunks
        break;
      case TdxfBinaryType::String:
        out += value;
        out += '\0';
        break;
    }
  }
  // The explicit length of 6 keeps the embedded nulls: the two-byte code 0, then "EOF" and its
  // terminator.
  out += std::string("\0\0EOF\0", 6);
  return out;
}

void BM_ConvertBinaryDxf(benchmark::State& state) {
  // Converted once, outside the timed loop; the loop measures only the binary-to-text conversion.
  const std::string binary = BinaryOf(MakeDxf(SimpleEntities()));
  for (auto _ : state) benchmark::DoNotOptimize(BinaryDxfToText(binary).Text.size());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(binary.size()));
  state.counters["MB"] = static_cast<double>(binary.size()) / 1e6;
}
BENCHMARK(BM_ConvertBinaryDxf)->Unit(benchmark::kMillisecond);

void BM_LoadSimpleEntitiesBinary(benchmark::State& state) {
  // Both the text and the binary form pass through the same LoadBench, so their rates can be
  // compared directly.
  LoadBench(state, BinaryOf(MakeDxf(SimpleEntities())));
}
BENCHMARK(BM_LoadSimpleEntitiesBinary)->Unit(benchmark::kMillisecond);

void BM_LoadDashedCurves(benchmark::State& state) {
  TDxfMix mix;
  mix.circles = 30000;
  mix.arcs = 30000;
  mix.ellipses = 20000;
  mix.splines = 20000;
  // The dashed flag adds group 6 to every curve, so each curve references the DASHED line type.
  mix.dashed = true;
  LoadBench(state, MakeDxf(mix));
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
    // The callback receives &walked as u and adds one for each entity it is given; walked
    // accumulates over all iterations, which is why "per walk" divides by the iteration count.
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
