// DWG reading speed on the largest corpus file of releases 13 to 2000: the structure pass
// (file header, section locators, header variables, classes, object map), the whole load
// (every object read into the model, sorted, extents), and the whole load of the same
// drawing saved as DXF, which the DWG load should not be slower than. For release 2004,
// on the largest AC1018 file: unpacking its compressed sections into the image the
// reader reads, and the whole load; both as MB/s of the file's (compressed) bytes.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dwg/DWG.h"
#include "dwg/DWG2004.h"
#include "dwg/DWGConverter.h"
#include "dxf/DXF.h"
#include "model/Blocks.h"
#include "model/Tables.h"

namespace draftwell::bench {
namespace {

// The largest DWG file in the corpus folders named.
std::filesystem::path LargestIn(std::initializer_list<const char*> folders) {
  std::filesystem::path best;
  std::uintmax_t bestSize = 0;
  const std::filesystem::path root = std::filesystem::path(DRAFTWELL_CORPUS_DIR) / "dwg";
  std::error_code ec;
  for (const char* folder : folders) {
    for (const auto& e : std::filesystem::directory_iterator(root / folder, ec)) {
      if (e.path().extension() != ".dwg") continue;
      const auto size = e.file_size(ec);
      if (!ec && size > bestSize) {
        bestSize = size;
        best = e.path();
      }
    }
  }
  return best;
}

// The largest DWG file of releases 13 to 2000.
const std::filesystem::path& LargestDwg() {
  static const std::filesystem::path path = LargestIn({"R13_AC1012", "R14_AC1014", "R2000_AC1015"});
  return path;
}

const std::filesystem::path& Largest2004() {
  static const std::filesystem::path path = LargestIn({"R2004_AC1018"});
  return path;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string& FileBytes() {
  static const std::string bytes = ReadAll(LargestDwg());
  return bytes;
}

const std::string& File2004Bytes() {
  static const std::string bytes = ReadAll(Largest2004());
  return bytes;
}

// The same drawing saved as DXF, for the DWG files that have one.
const std::string& TwinBytes() {
  static const std::string bytes = [] {
    const std::pair<const char*, const char*> twins[] = {
        {"acadsharp_sample_AC1014.dwg", "acadsharp/sample_AC1015_ascii.dxf"},
        {"acadsharp_sample_AC1015.dwg", "acadsharp/sample_AC1015_ascii.dxf"},
        {"libredwg_example_2000.dwg", "libredwg/example_2000.dxf"},
    };
    for (const auto& [dwg, dxf] : twins)
      if (LargestDwg().filename() == dwg)
        return ReadAll(std::filesystem::path(DRAFTWELL_CORPUS_DIR) / "dxf" / dxf);
    return std::string();
  }();
  return bytes;
}

// Model entities: those of the entities section and those of the blocks.
int64_t EntityCount(const TkqDXFConverter& c) {
  int64_t n = static_cast<int64_t>(c.EntitiesSection()->Children.size());
  for (const auto& block : c.BlocksSection()->Children)
    n += static_cast<int64_t>(static_cast<const TkqDXFBlock&>(*block).Children.size());
  return n;
}

// Runs `load` over the bytes, which returns what it read (objects or entities), and
// reports their rate under `what`.
template <typename Load>
void LoadBench(benchmark::State& state, const std::string& bytes, const char* what,
               const std::string& label, Load load) {
  if (bytes.empty()) {
    state.SkipWithError(("no file for " + label).c_str());
    return;
  }
  int64_t items = 0;
  for (auto _ : state) items += load(bytes);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters[std::string(what) + "/s"] =
      benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsRate);
  state.counters[what] = static_cast<double>(items) / static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.SetLabel(label);
}

// The reader without the object pass: what opening a file costs before any object.
class TStructureReader : public TdwgReader {
 public:
  using TdwgReader::TdwgReader;
  void ReadObjects() override {}
};

void BM_DwgStructure(benchmark::State& state) {
  LoadBench(state, FileBytes(), "objects", LargestDwg().filename().string(),
            [](const std::string& bytes) {
              TkqConverterRef ref = MakeDWGConverter();
              auto& c = static_cast<TkqDWGConverter&>(*ref);
              c.SetSource(bytes);
              TStructureReader reader(c);
              reader.Read();
              return c.Structure.MapEntries;
            });
}
BENCHMARK(BM_DwgStructure)->Unit(benchmark::kMillisecond);

// As a viewer opens the file: every object into the model, then the order and extents.
int64_t LoadWhole(const std::string& bytes) {
  TkqConverterRef ref = MakeDWGConverter();
  auto& c = static_cast<TkqDWGConverter&>(*ref);
  c.SetSource(bytes);
  TdwgReader reader(c);
  reader.Read();
  c.SortEntities();
  c.UpdateExtents();
  return EntityCount(c);
}

void BM_DwgLoad(benchmark::State& state) {
  LoadBench(state, FileBytes(), "entities", LargestDwg().filename().string(), LoadWhole);
}
BENCHMARK(BM_DwgLoad)->Unit(benchmark::kMillisecond);

// The pages of the sections the reader needs, unpacked into the release-2000 image.
void BM_Dwg2004Unpack(benchmark::State& state) {
  LoadBench(state, File2004Bytes(), "image bytes", Largest2004().filename().string(),
            [](const std::string& bytes) {
              return static_cast<int64_t>(BuildRelease2000Image(bytes).size());
            });
}
BENCHMARK(BM_Dwg2004Unpack)->Unit(benchmark::kMillisecond);

void BM_Dwg2004Load(benchmark::State& state) {
  LoadBench(state, File2004Bytes(), "entities", Largest2004().filename().string(), LoadWhole);
}
BENCHMARK(BM_Dwg2004Load)->Unit(benchmark::kMillisecond);

void BM_DxfTwinLoad(benchmark::State& state) {
  LoadBench(state, TwinBytes(), "entities", "DXF twin of " + LargestDwg().filename().string(),
            [](const std::string& bytes) {
              TkqConverterRef c = MakeConverter();
              LoadDXF(*c, bytes);
              c->SortEntities();
              c->UpdateExtents();
              return EntityCount(*c);
            });
}
BENCHMARK(BM_DxfTwinLoad)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace draftwell::bench

BENCHMARK_MAIN();
