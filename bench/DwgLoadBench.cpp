// DWG reading speed on the largest corpus file of releases 13 to 2000: the structure pass
// (file header, section locators, header variables, classes, object map) and the same
// with every object's preamble (type, handle, extended data) read through the map.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dwg/DWG.h"
#include "dwg/DWGConverter.h"

namespace draftwell::bench {
namespace {

// The largest DWG file in the corpus folders of the releases the reader reads.
const std::filesystem::path& LargestDwg() {
  static const std::filesystem::path path = [] {
    std::filesystem::path best;
    std::uintmax_t bestSize = 0;
    const std::filesystem::path root = std::filesystem::path(DRAFTWELL_CORPUS_DIR) / "dwg";
    std::error_code ec;
    for (const char* folder : {"R13_AC1012", "R14_AC1014", "R2000_AC1015"}) {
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
  }();
  return path;
}

const std::string& FileBytes() {
  static const std::string bytes = [] {
    std::ifstream in(LargestDwg(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

// The reader without the object pass: what opening a file costs before any object.
class TStructureReader : public TdwgReader {
 public:
  using TdwgReader::TdwgReader;
  void ReadObjects() override {}
};

template <typename Reader>
void ReadBench(benchmark::State& state) {
  const std::string& bytes = FileBytes();
  if (bytes.empty()) {
    state.SkipWithError("no DWG file of releases 13 to 2000 in the corpus");
    return;
  }
  int64_t objects = 0;
  for (auto _ : state) {
    TkqConverterRef ref = MakeDWGConverter();
    auto& c = static_cast<TkqDWGConverter&>(*ref);
    c.SetSource(bytes);
    Reader reader(c);
    reader.Read();
    objects += c.Structure.MapEntries;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters["objects/s"] =
      benchmark::Counter(static_cast<double>(objects), benchmark::Counter::kIsRate);
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.SetLabel(LargestDwg().filename().string());
}

void BM_DwgStructure(benchmark::State& state) {
  ReadBench<TStructureReader>(state);
}
BENCHMARK(BM_DwgStructure)->Unit(benchmark::kMillisecond);

void BM_DwgStructureAndObjectTypes(benchmark::State& state) {
  ReadBench<TdwgReader>(state);
}
BENCHMARK(BM_DwgStructureAndObjectTypes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace draftwell::bench

BENCHMARK_MAIN();
