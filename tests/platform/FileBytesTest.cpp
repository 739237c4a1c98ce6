/*
 * Checks the two ways of loading a whole file, ReadWholeFile into a string and MapWholeFile into a
 * shared TFileBytes: both reject anything but a regular file within MaxBytes with an
 * EFileReadError naming the file, the mapping stays readable after the reader releases pages or
 * the file is truncated, and the progress callback can stop a copying read.
 */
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

// The error of reading the file, or of mapping it.
std::string Error(const std::string& path, int64_t maxBytes, bool map) {
  // An empty result means success, since only EFileReadError is turned into text; any other
  // exception escapes and fails the test.
  try {
    TReadFileOptions options;
    options.MaxBytes = maxBytes;
    if (map)
      MapWholeFile(path, options);
    else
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
  // Removing first lets the test run again, because neither mkfifo nor create_symlink accepts an
  // existing path.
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
  // The six-byte file reads with MaxBytes 0 but is too large at 3.
  const Case cases[] = {
      {file, 0, ""},
      {dir / "missing.dxf", 0, "No such file or directory"},
      {folder, 0, "is a folder, not a file"},
      {fifo, 0, "is not a regular file"},
      {zero, 0, "is not a regular file"},
      {file, 3, "is too large"},
  };
  for (const Case& c : cases)
    for (const bool map : {false, true}) {
      SCOPED_TRACE(c.path.string() + (map ? " mapped" : " read"));
      const std::string error = Error(c.path.string(), c.maxBytes, map);
      if (*c.error == '\0') {
        EXPECT_EQ(error, "");
      } else {
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_NE(error.find(c.path.filename().string()), std::string::npos) << error;
      }
    }
  EXPECT_EQ(ReadWholeFile(file.string()), "0\nEOF\n");
  EXPECT_EQ(MapWholeFile(file.string())->View(), "0\nEOF\n");
}

TEST(FileBytesTest, MappedBytesOutliveWhatTheReaderPassedAndAFileCutShort) {
  const fs::path file = Scratch() / "mapped.bin";
  std::string content(40 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  std::ofstream(file, std::ios::binary) << content;
  const std::shared_ptr<TFileBytes> bytes = MapWholeFile(file.string());
  ASSERT_EQ(bytes->View().size(), content.size());
  // The pages the reader passed leave memory and come back unchanged when read again.
  bytes->Passed(content.size() / 2);
  bytes->Passed(content.size());
  EXPECT_TRUE(bytes->View() == content);

  // Another program cuts the file short while it is mapped: what it lost reads as zero
  // bytes, the rest as before, and the process goes on.
  fs::resize_file(file, 5000);
  // The view still spans the old 40 MiB: offsets 20 MiB and the last byte lie past the new
  // 5000-byte end and read as zero.
  const std::string_view view = bytes->View();
  EXPECT_EQ(view.substr(0, 4096), std::string_view(content).substr(0, 4096));
  EXPECT_EQ(view[content.size() - 1], '\0');
  EXPECT_EQ(view[content.size() / 2], '\0');
  fs::remove(file);
}

TEST(FileBytesTest, ProgressComesPerChunkAndCanStopTheRead) {
  const fs::path file = Scratch() / "large.bin";
  const std::string content(20 << 20, 'x');
  std::ofstream(file, std::ios::binary) << content;
  int calls = 0;
  TReadFileOptions options;
  // The first call returns true and the second false, so the read stops after two chunks of the 20
  // MiB file and returns what it had instead of throwing.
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
