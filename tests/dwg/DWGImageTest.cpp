/*
 * Tests how the DWG image class is registered and loaded. Registering all formats must make it
 * reachable by extension, by file name and by clipboard name. A process-wide preview flag, when
 * set during loading, makes it keep only the embedded bitmap and read no objects. A file of an
 * unsupported release must pass the reader's exception text through. Each test builds DWG bytes in
 * memory with TDwgTestFile and loads them through LoadImage's string stream.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "DwgTestFile.h"
#include "dwg/DWG.h"
#include "dwg/DWGConverter.h"
#include "formats/AllFormats.h"
#include "model/Tables.h"
#include "platform/PictureFormats.h"
#include "platform/RecordingCanvas.h"
#include "render/DWGImage.h"
#include "render/SharedView.h"

namespace draftwell {
namespace {

void LoadImage(TkqDWGImage& image, const std::string& bytes) {
  std::istringstream in(bytes);
  image.LoadFromStream(in);
}

TEST(DWGImageTest, RegisteredForDwgFiles) {
  RegisterAllFormats();
  const TPictureFormat* format = PictureFormats().FindExtension(".DWG");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->Description, "AutoCAD DWG");
  EXPECT_NE(dynamic_cast<TkqDWGImage*>(PictureFormats().CreateForFile("a.dwg").get()), nullptr);
  EXPECT_NE(PictureFormats().CreateForClipboardFormat("Korvane DWG Image"), nullptr);
}

TEST(DWGImageTest, PreviewModeShowsTheEmbeddedBitmapOnly) {
  RegisterAllFormats();
  test::TDwgTestFile f;
  f.Objects = {{19, 0x20}};
  f.WithPreview = true;
  const std::string bytes = f.Build();

  // The flag is global and only consulted while loading, so it is cleared right after this load;
  // left set, the second load below would also skip its objects.
  PreviewMode() = true;
  TkqDWGImage preview;
  LoadImage(preview, bytes);
  PreviewMode() = false;
  ASSERT_NE(preview.Preview(), nullptr);
  EXPECT_EQ(preview.Width(), 4);
  EXPECT_EQ(preview.Height(), 2);
  EXPECT_FALSE(preview.Empty());
  // No object counts means preview mode read none of the file's objects, yet the image still draws
  // from its bitmap.
  EXPECT_TRUE(preview.DwgConverter().Structure.ObjectCounts.empty());
  TRecordingCanvas canvas(40, 20);
  preview.Draw(canvas, canvas.Bounds());
  EXPECT_FALSE(canvas.Records().empty());

  // Opened for viewing, the same file reads its objects and has no preview picture.
  TkqDWGImage drawing;
  LoadImage(drawing, bytes);
  EXPECT_EQ(drawing.Preview(), nullptr);
  // Object type 19 at handle 0x20 is read as one LINE, which also becomes the single entity in the
  // entities section.
  EXPECT_EQ(drawing.DwgConverter().Structure.ObjectCounts.at("LINE"), 1);
  EXPECT_EQ(drawing.Converter().EntitiesSection()->Count(), 1);
}

TEST(DWGImageTest, UnreadableFileKeepsTheReadersMessage) {
  TkqDWGImage image;
  test::TDwgTestFile f;
  // A release-2007 header: loading must throw EdwgError, so FAIL is reached only if the load
  // returns normally.
  f.Version = "AC1021";
  try {
    LoadImage(image, f.Build());
    FAIL() << "a release-2007 file was read";
  } catch (const EdwgError& e) {
    EXPECT_NE(std::string(e.what()).find("unsupported release"), std::string::npos);
  }
}

}  // namespace
}  // namespace draftwell
