#include "platform/FileBytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace draftwell {
namespace {

namespace fs = std::filesystem;

fs::path Scratch() {
  const fs::path dir = fs::path(DRAFTWELL_TEST_OUTPUT_DIR) / "file-bytes";
  fs::create_directories(dir);
  return dir;
}

std::string Error(const std::string& path, int64_t maxBytes = 0) {
  try {
    TReadFileOptions options;
    options.MaxBytes = maxBytes;
    ReadWholeFile(path, options);
  } catch (const EFileReadError& e) {
    return e.what();
  }
  return "";
}

TEST(FileBytesTest, OnlyRegularFilesWithinTheLimitAreRead) {
  const fs::path dir = Scratch();
  const fs::path file = dir / "drawing.dxf";
  std::ofstream(file, std::ios::binary) << "0\nEOF\n";
  const fs::path fifo = dir / "pipe.dxf";
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = dir / "zero.dxf";
  fs::remove(zero);
  fs::create_symlink("/dev/zero", zero);
  const fs::path folder = dir / "folder.dxf";
  fs::create_directories(folder);

  struct Case {
    fs::path path;
    int64_t maxBytes;
    const char* error;  // "" when the read succeeds
  };
  const Case cases[] = {
      {file, 0, ""},
      {dir / "missing.dxf", 0, "No such file or directory"},
      {folder, 0, "is a folder, not a file"},
      {fifo, 0, "is not a regular file"},
      {zero, 0, "is not a regular file"},
      {file, 3, "is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const std::string error = Error(c.path.string(), c.maxBytes);
    if (*c.error == '\0') {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_NE(error.find(c.path.filename().string()), std::string::npos) << error;
    }
  }
  EXPECT_EQ(ReadWholeFile(file.string()), "0\nEOF\n");
}

TEST(FileBytesTest, ProgressComesPerChunkAndCanStopTheRead) {
  const fs::path file = Scratch() / "large.bin";
  const std::string content(20 << 20, 'x');
  std::ofstream(file, std::ios::binary) << content;
  int calls = 0;
  TReadFileOptions options;
  options.OnProgress = [&calls](int64_t done, int64_t total) {
    EXPECT_EQ(total, 20 << 20);
    EXPECT_GT(done, 0);
    return ++calls < 2;
  };
  const std::string read = ReadWholeFile(file.string(), options);
  EXPECT_EQ(calls, 2);
  EXPECT_GT(read.size(), 0u);
  EXPECT_LT(read.size(), content.size());
  fs::remove(file);
}

}  // namespace
}  // namespace draftwell
