#pragma once
// Small helpers shared by the test suites: DXF text from pairs, loading a converter
// from a string, and the corpus of real drawings (read in place, never copied).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dxf/DXF.h"
#include "model/DXFConv.h"

namespace draftwell::test {

/// Joins "code", "value" pairs into DXF text with LF line ends.
inline std::string Dxf(std::initializer_list<std::pair<int, std::string>> pairs) {
  std::string out;
  for (const auto& [code, value] : pairs) out += std::to_string(code) + "\n" + value + "\n";
  return out;
}

/// DXF text of an ENTITIES section around the given body, ended by EOF.
inline std::string EntitiesDxf(const std::string& body) {
  return "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n";
}

/// A converter loaded from DXF text (read errors propagate).
inline TkqConverterRef LoadDxfText(const std::string& text) {
  TkqConverterRef c = MakeConverter();
  LoadDXF(*c, text);
  return c;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::filesystem::path CorpusDir() {
  return DRAFTWELL_CORPUS_DIR;
}

/// Every file under corpus/<sub> with the extension (lower case), sorted.
inline std::vector<std::filesystem::path> CorpusFiles(const std::string& sub,
                                                      const std::string& ext) {
  std::vector<std::filesystem::path> files;
  const auto dir = CorpusDir() / sub;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string x = e.path().extension().string();
    for (char& ch : x) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (e.is_regular_file() && x == ext) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

#define DRAFTWELL_SKIP_WITHOUT_CORPUS(files)                        \
  if ((files).empty())                                              \
  GTEST_SKIP() << "no corpus at " << ::draftwell::test::CorpusDir() \
               << " (the corpus tests read ../shared/corpus)"

}  // namespace draftwell::test
