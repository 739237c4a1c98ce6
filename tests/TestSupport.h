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
std::string Dxf(std::initializer_list<std::pair<int, std::string>> pairs);

/// DXF text of an ENTITIES section around the given body, ended by EOF.
std::string EntitiesDxf(const std::string& body);

/// A converter loaded from DXF text (read errors propagate).
TkqConverterRef LoadDxfText(const std::string& text);

/// The whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

/// The shared corpus of real drawings (read in place, never copied).
std::filesystem::path CorpusDir();

/// Every file under corpus/<sub> with the extension (lower case), sorted.
std::vector<std::filesystem::path> CorpusFiles(const std::string& sub, const std::string& ext);

/// A path for a scratch file of the running test: in a folder of this process under the
/// temporary folder, named after the test, and removed with everything in it when the
/// process ends, so runs leave nothing behind.
std::string ScratchPath(const std::string& name);

#define DRAFTWELL_SKIP_WITHOUT_CORPUS(files)                        \
  if ((files).empty())                                              \
  GTEST_SKIP() << "no corpus at " << ::draftwell::test::CorpusDir() \
               << " (the corpus tests read ../shared/corpus)"

}  // namespace draftwell::test
