#pragma once
// Helpers of the font tests: SHX font bytes built in the test, the fixture folder and a
// temporary folder.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace draftwell::test {

struct ShapeDef {
  uint16_t number;
  std::string name;
  std::vector<uint8_t> bytes;
};

/// A shape font ("AutoCAD-86 shapes 1.0") of the shapes; number 0 is the font information.
inline std::string ShapeFontBytes(const std::vector<ShapeDef>& shapes) {
  std::string out = std::string("AutoCAD-86 shapes 1.0\r\n\x1a", 24);
  const auto u16 = [&out](unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  };
  u16(1);                                     // first number
  u16(255);                                   // last number
  u16(static_cast<unsigned>(shapes.size()));  // offset 28: the count
  for (const ShapeDef& s : shapes) {
    u16(s.number);
    u16(static_cast<unsigned>(s.name.size() + 1 + s.bytes.size()));
  }
  for (const ShapeDef& s : shapes) {
    out += s.name;
    out.push_back('\0');
    out.append(s.bytes.begin(), s.bytes.end());
  }
  return out;
}

inline std::filesystem::path FontFixture(const std::string& name) {
  return std::filesystem::path(DRAFTWELL_FIXTURES_DIR) / "fonts" / name;
}

inline std::filesystem::path ShxCorpus(const std::string& name) {
  return std::filesystem::path(DRAFTWELL_CORPUS_DIR) / "shx" / name;
}

/// A fresh empty folder under the system's temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder() {
    path_ = std::filesystem::temp_directory_path() /
            ("draftwell-fonts-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "-" +
             std::to_string(counter_++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  /// The folder with a trailing "/".
  std::string Slash() const { return path_.string() + "/"; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

}  // namespace draftwell::test
