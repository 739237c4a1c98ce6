/*
 * Exercises the public draftwell API end to end on the sample drawing: opening and describing it,
 * rendering to memory and to a PNG, and checking that each failure is a draftwell::Error whose
 * message names the cause.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <draftwell/draftwell.h>
#include <filesystem>
#include <string>

namespace {

// The process id keeps parallel runs apart; unlike ScratchPath, nothing removes these files, so
// the test deletes what it writes.
std::filesystem::path Scratch(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("draftwell-api-" + std::to_string(getpid()) + "-" + name);
}

TEST(LibraryTest, OpensDescribesAndRendersADrawing) {
  EXPECT_STREQ(draftwell::LibraryVersion(), DRAFTWELL_EXPECTED_VERSION);
  const draftwell::Drawing drawing = draftwell::Drawing::Open(DRAFTWELL_SAMPLE);
  EXPECT_EQ(drawing.Format(), "DXF");
  EXPECT_TRUE(drawing.IsDrawing());
  const auto layouts = drawing.Layouts();
  ASSERT_FALSE(layouts.empty());
  EXPECT_TRUE(layouts[0].HasExtents);
  EXPECT_LT(layouts[0].MinX, layouts[0].MaxX);
  EXPECT_FALSE(drawing.EntityCounts().empty());

  // One side given: the other follows the drawing's aspect; something is drawn in black.
  const draftwell::Image image = drawing.Render({.Width = 300});
  EXPECT_EQ(image.Width, 300);
  EXPECT_GT(image.Height, 0);
  ASSERT_EQ(image.Pixels.size(), static_cast<size_t>(image.Width * image.Height));
  // Pixels carry an opaque alpha byte above the RGB, so the default white background reads
  // 0xFFFFFFFF and black ink 0xFF000000.
  EXPECT_EQ(image.At(0, 0), 0xFFFFFFFFu);
  EXPECT_NE(std::count(image.Pixels.begin(), image.Pixels.end(), 0xFF000000u), 0);

  // Background is given as plain RGB without alpha, yet the rendered pixel still carries the
  // opaque alpha.
  const draftwell::Image dark = drawing.Render({.Width = 300, .Background = 0x000000});
  EXPECT_EQ(dark.At(0, 0), 0xFF000000u);

  const std::filesystem::path png = Scratch("sample.png");
  drawing.RenderToFile(png.string(), {.Width = 120, .Height = 80});
  EXPECT_GT(std::filesystem::file_size(png), 100u);
  std::filesystem::remove(png);
}

TEST(LibraryTest, FailuresAreErrorsThatSayWhat) {
  const std::string missing = Scratch("missing.dxf").string();
  try {
    draftwell::Drawing::Open(missing);
    ADD_FAILURE() << "a missing file opened";
  } catch (const draftwell::Error& e) {
    // The message has to contain the full path that failed to open.
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
  const draftwell::Drawing drawing = draftwell::Drawing::Open(DRAFTWELL_SAMPLE);
  struct Case {
    const char* name;
    std::string path;  // empty: Render
    draftwell::RenderOptions options;
    const char* said;
  };
  const Case cases[] = {
      {"a layout the drawing lacks", "", {.Width = 10, .Layout = "No such sheet"}, "no layout"},
      {"an output kind nobody knows", Scratch("out.xyz").string(), {.Width = 10}, "extension"},
      {"a folder that does not exist",
       Scratch("none/out.png").string(),
       {.Width = 10},
       "cannot write"},
  };
  // Every case must throw; the message need only contain the short phrase in said, such as "no
  // layout" for the missing sheet.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    try {
      if (k.path.empty())
        drawing.Render(k.options);
      else
        drawing.RenderToFile(k.path, k.options);
      ADD_FAILURE() << "no error";
    } catch (const draftwell::Error& e) {
      EXPECT_NE(std::string(e.what()).find(k.said), std::string::npos) << e.what();
    }
  }
}

}  // namespace
