/*
 * Builds DXF text and converters for tests, lists the on-disk corpus, and hands out per-test
 * scratch paths. All scratch paths lie in one folder per process, which the first ScratchPath call
 * creates and which is deleted with its contents when the process exits.
 */
#include "TestSupport.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace draftwell::test {

std::string Dxf(std::initializer_list<std::pair<int, std::string>> pairs) {
  std::string out;
  // Each pair becomes two lines; for example {0, "LINE"} gives "0\nLINE\n".
  for (const auto& [code, value] : pairs) out += std::to_string(code) + "\n" + value + "\n";
  return out;
}

std::string EntitiesDxf(const std::string& body) {
  return "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n";
}

TkqConverterRef LoadDxfText(const std::string& text) {
  TkqConverterRef c = MakeConverter();
  LoadDXF(*c, text);
  return c;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::filesystem::path CorpusDir() {
  return DRAFTWELL_CORPUS_DIR;
}

std::vector<std::filesystem::path> CorpusFiles(const std::string& sub, const std::string& ext) {
  std::vector<std::filesystem::path> files;
  const auto dir = CorpusDir() / sub;
  std::error_code ec;
  // A missing corpus gives an empty list instead of an exception, which is what
  // DRAFTWELL_SKIP_WITHOUT_CORPUS tests for.
  if (!std::filesystem::is_directory(dir, ec)) return files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string x = e.path().extension().string();
    // Only the found extension is lower-cased, so ext must be passed in lower case; ".CGM" then
    // matches ".cgm".
    for (char& ch : x) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (e.is_regular_file() && x == ext) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

namespace {

// The process's scratch folder, made on first use and removed at exit.
class TScratchFolder {
 public:
  const std::filesystem::path& Path() {
    if (path_.empty()) {
      // The process id in the name keeps parallel test processes apart.
      path_ = std::filesystem::path(::testing::TempDir()) /
              ("draftwell-tests-" + std::to_string(::getpid()));
      std::filesystem::create_directories(path_);
    }
    return path_;
  }
  ~TScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }

 private:
  std::filesystem::path path_;
};

TScratchFolder gScratch;

}  // namespace

std::string ScratchPath(const std::string& name) {
  // Outside a running test there is no test info and the name stands alone; inside test Foo, the
  // name "out.png" becomes "Foo-out.png".
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return (gScratch.Path() / ((info ? std::string(info->name()) + "-" : std::string()) + name))
      .string();
}

}  // namespace draftwell::test
