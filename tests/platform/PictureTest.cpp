#include "TestSupport.h"
#include "platform/Picture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "formats/AllFormats.h"
#include "platform/MessagePump.h"
#include "platform/PictureFormats.h"
#include "platform/PlatformTestSupport.h"
#include "platform/RecordingCanvas.h"
#include "platform/qt/RasterGraphic.h"

namespace draftwell {
namespace {

// Loads whatever text it is given and reports the three progress stages; "bad" fails.
class TextGraphic : public TGraphic {
 public:
  void Draw(TCanvas&, const TRect&) override {}
  // The loaded text's length: "hello" gives 5, which the picture test reads back to tell whether a
  // later failed load replaced the graphic.
  int32_t Width() const override { return static_cast<int32_t>(text_.size()); }
  int32_t Height() const override { return 1; }
  bool Empty() const override { return text_.empty(); }
  // Reports Starting, Running and Ending in that order. On "bad" it throws after Running and
  // before text_ is assigned, so this object's earlier text is kept.
  void LoadFromStream(std::istream& stream) override {
    Progress(TProgressStage::Starting, 0, "Load file...");
    std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    Progress(TProgressStage::Running, 50, "Load file...");
    if (text == "bad") throw EInvalidGraphic("TXT: not a text picture");
    text_ = text;
    Progress(TProgressStage::Ending, 100, "Load entities...");
  }
  void SaveToStream(std::ostream& stream) const override { stream << text_; }

 private:
  std::string text_;
};

TGraphicFactory MakeText() {
  // Returns a new TextGraphic on each call, so every created picture starts empty.
  return [] { return std::make_unique<TextGraphic>(); };
}

// Private to this process, so parallel runs of the suite never share files.
std::string TempPath(const std::string& name) {
  return test::ScratchPath(name);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before anything reads it.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(PictureFormatsTest, FilterListsAllFirstThenOneEntryPerFormat) {
  TPictureFormats formats;
  formats.Register("dxf", "AutoCAD DXF", "TkqDXFImage", MakeText());
  formats.Register("plt", "HPGL/2 image", "TkqHPGLImage", MakeText());
  formats.Register(".hgl", "HPGL/2 image", "TkqHPGLImage", MakeText());
  formats.Register("SVG", "SVG image", "TkqSVGImage", MakeText());
  formats.Register("SVGZ", "SVG image", "TkqSVGImage", MakeText());
  // A leading dot and upper case are stripped from the extensions in the filter text. Formats with
  // the same description share one entry, in registration order, after the combined entry.
  const std::vector<TFileFilter> filter = formats.OpenDialogFilter();
  std::vector<std::string> texts;
  for (const TFileFilter& f : filter) texts.push_back(f.Text());
  EXPECT_EQ(texts, (std::vector<std::string>{"All supported files (*.dxf *.plt *.hgl *.svg *.svgz)",
                                             "AutoCAD DXF (*.dxf)", "HPGL/2 image (*.plt *.hgl)",
                                             "SVG image (*.svg *.svgz)"}));
  // An empty registry yields no filter at all, not even the combined entry.
  EXPECT_TRUE(TPictureFormats().OpenDialogFilter().empty());
}

TEST(PictureFormatsTest, ClassIsChosenByExtensionAloneIgnoringCase) {
  TPictureFormats formats;
  formats.Register("SVG", "SVG image", "TkqSVGImage", MakeText());
  formats.Register("dxf", "AutoCAD DXF", "TkqDXFImage", MakeText());
  EXPECT_EQ(formats.FindExtension("svg")->ClassName, "TkqSVGImage");
  EXPECT_EQ(formats.FindExtension(".DXF")->Extension, "dxf");
  EXPECT_EQ(formats.FindExtension(""), nullptr);
  // Only the last path component is searched for an extension, so the dot in "a.b" does not
  // matter.
  EXPECT_NE(formats.CreateForFile("/home/a.b/plan.Svg"), nullptr);

  struct Case {
    std::string file;
    std::string message;
  };
  // Only the final extension counts ("archive.dxf.gz" gives .gz). When the last name has no dot,
  // the message quotes the whole path instead.
  const Case errors[] = {
      {"drawing.xyz", "Unknown picture file extension (.xyz)"},
      {"/tmp/dir.dxf/README", "Unknown picture file extension: \"/tmp/dir.dxf/README\" has none"},
      {"archive.dxf.gz", "Unknown picture file extension (.gz)"},
  };
  for (const Case& c : errors) {
    SCOPED_TRACE(c.file);
    try {
      formats.CreateForFile(c.file);
      ADD_FAILURE() << "no exception";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // Registering an extension again replaces its class; unregistering a class drops it.
  formats.Register("svg", "SVG drawing", "TOtherSVG", MakeText());
  EXPECT_EQ(formats.FindExtension("SVG")->ClassName, "TOtherSVG");
  // Still 2 entries after registering "svg" again: the old entry was replaced, not kept beside the
  // new one.
  EXPECT_EQ(formats.Formats().size(), 2u);
  formats.Unregister("TOtherSVG");
  EXPECT_EQ(formats.FindExtension("svg"), nullptr);
}

TEST(PictureFormatsTest, FileExtensionLooksAtTheLastNameOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"a.dxf", "dxf"}, {"dir.v2/file", ""}, {"x/.profile", "profile"},
      {"name.", ""},    {"A.B.PLT", "PLT"},  {"", ""},
  };
  // A name that starts with a dot counts as its extension ("profile"). A trailing dot gives an
  // empty extension, and case is kept as written ("PLT").
  for (const auto& [file, ext] : cases) EXPECT_EQ(FileExtension(file), ext) << file;
}

TEST(PictureTest, LoadFailureKeepsThePreviousGraphicAndProgressIsPassedOn) {
  TPictureFormats formats;
  formats.Register("txt", "Text", "TextGraphic", MakeText());
  TPicture picture(formats);
  std::vector<TProgressStage> stages;
  int changes = 0;
  picture.OnProgress = [&](TGraphic&, TProgressStage stage, int, const std::string&) {
    stages.push_back(stage);
  };
  picture.OnChange = [&](TPicture&) { ++changes; };

  const std::string good = TempPath("good.txt");
  WriteFile(good, "hello");
  picture.LoadFromFile(good);
  EXPECT_EQ(picture.Width(), 5);
  EXPECT_EQ(stages, (std::vector<TProgressStage>{TProgressStage::Starting, TProgressStage::Running,
                                                 TProgressStage::Ending}));
  // One OnChange for the one successful load.
  EXPECT_EQ(changes, 1);

  const std::string bad = TempPath("bad.txt");
  WriteFile(bad, "bad");
  // The content is rejected by the graphic itself, the file does not exist, and no format is
  // registered for png. All three throw EInvalidGraphic. Width 5 and a single change afterwards
  // show that none of them replaced the graphic or fired OnChange.
  EXPECT_THROW(picture.LoadFromFile(bad), EInvalidGraphic);
  EXPECT_THROW(picture.LoadFromFile(TempPath("missing.txt")), EInvalidGraphic);
  EXPECT_THROW(picture.LoadFromFile(TempPath("good.png")), EInvalidGraphic);
  ASSERT_NE(picture.Graphic(), nullptr);
  EXPECT_EQ(picture.Width(), 5);
  EXPECT_EQ(changes, 1);
}

TEST(MessagePumpTest, RunsOnlyWhenSet) {
  ProcessMessages();  // no pump: nothing happens
  int calls = 0;
  SetMessagePump([&] { ++calls; });
  ProcessMessages();
  ProcessMessages();
  // An empty function removes the pump, so the next call is not counted.
  SetMessagePump({});
  ProcessMessages();
  EXPECT_EQ(calls, 2);
}

// Left three columns red, right three blue, so the two corner pixels checked after a round trip
// have different colours.
QImage TwoColourImage() {
  QImage image(6, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  for (int y = 0; y < 4; ++y)
    for (int x = 3; x < 6; ++x) image.setPixel(x, y, qRgb(0, 0, 255));
  return image;
}

TEST(RasterGraphicTest, EveryRegisteredFormatRoundTrips) {
  TPictureFormats formats;
  RegisterAllFormats(formats);
  // The second registration adds no duplicates, so the filter below is the same as after one call.
  RegisterAllFormats(formats);  // a second call changes nothing
  EXPECT_EQ(
      formats.OpenDialogFilter().front().Text(),
      "All supported files (*.dxf *.dwg *.plt *.hgl *.hg *.hpg *.plo *.hp *.hp1 *.hp2 *.hpgl "
      "*.hpgl2 *.gl2 *.prn *.spl *.rtl *.cgm *.svg *.svgz *.bmp *.ico *.jpg *.jpeg *.png *.emf "
      "*.wmf)");
  // The combined entry plus one entry per distinct description.
  EXPECT_EQ(formats.OpenDialogFilter().size(), 12u);
  for (const char* ext : {"bmp", "ico", "jpg", "jpeg", "png"}) {
    SCOPED_TRACE(ext);
    std::unique_ptr<TGraphic> graphic = formats.CreateForFile(std::string("x.") + ext);
    // A reference dynamic_cast throws std::bad_cast if the factory made something other than a
    // raster graphic, which fails the test.
    auto& raster = dynamic_cast<TRasterGraphic&>(*graphic);
    raster.SetImage(TwoColourImage());
    const std::string path = TempPath(std::string("round.") + ext);
    graphic->SaveToFile(path);
    TPicture picture(formats);
    picture.LoadFromFile(path);
    EXPECT_EQ(picture.Width(), 6);
    EXPECT_EQ(picture.Height(), 4);
    const QImage back = dynamic_cast<TRasterGraphic&>(*picture.Graphic()).Image();
    // Thresholds rather than exact values allow for the lossy JPEG round trip.
    EXPECT_GT(qRed(back.pixel(0, 0)), 200);
    EXPECT_GT(qBlue(back.pixel(5, 3)), 200);
  }
}

TEST(RasterGraphicTest, DrawsItselfStretchedIntoTheRectangle) {
  TRasterGraphic graphic(TRasterFormat::Png);
  TRecordingCanvas canvas(100, 100);
  graphic.Draw(canvas, {0, 0, 10, 10});
  EXPECT_TRUE(canvas.Records().empty());  // an empty picture draws nothing
  graphic.SetImage(TwoColourImage());
  canvas.DrawGraphic(graphic, {10, 20, 70, 60});
  const auto images = canvas.RecordsOf(TCanvasOp::StretchImage);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].Rect, (TRect{10, 20, 70, 60}));
  // The source rectangle is the whole 6 x 4 image, stretched into the 60 x 40 target.
  EXPECT_EQ(images[0].SourceRect, (TRect{0, 0, 6, 4}));
  EXPECT_EQ(images[0].ImageFormat, TPixelFormat::Bgrx32);
  EXPECT_EQ(images[0].Rop3, kSrcCopy);

  // A fully transparent ARGB image is recorded as Bgra32, keeping its alpha, where the opaque
  // RGB32 image above was recorded as Bgrx32.
  QImage translucent(2, 2, QImage::Format_ARGB32);
  translucent.fill(qRgba(0, 0, 0, 0));
  graphic.SetImage(translucent);
  canvas.Clear();
  graphic.Draw(canvas, {0, 0, 2, 2});
  EXPECT_EQ(canvas.Records().at(0).ImageFormat, TPixelFormat::Bgra32);
}

TEST(RasterGraphicTest, UnreadableDataKeepsTheOldPicture) {
  TRasterGraphic graphic(TRasterFormat::Jpeg);
  graphic.SetImage(TwoColourImage());
  std::istringstream garbage("\xFF\xD8\xFF this is not a JPEG");
  try {
    graphic.LoadFromStream(garbage);
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidGraphic& e) {
    // rfind at position 0 only matches at the start, so this checks that the message begins with
    // the prefix.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot read JPEG picture: ", 0), 0u) << e.what();
  }
  // The failed load left the 6-pixel-wide image in place.
  EXPECT_EQ(graphic.Width(), 6);
  // A PNG under a .jpg name still opens: the content decides.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImage(3, 5, QImage::Format_RGB32).save(&buffer, "png");
  std::istringstream stream(png.toStdString());
  // The data are read as PNG even though the graphic was made for JPEG.
  graphic.LoadFromStream(stream);
  EXPECT_EQ(graphic.Width(), 3);
}

TEST(RasterGraphicTest, ClipboardCarriesPng) {
  TPictureFormats formats;
  RegisterAllFormats(formats);
  // A paste takes the first of these the clipboard holds: a drawing before its image.
  EXPECT_EQ(formats.ClipboardFormats(),
            (std::vector<std::string>{"Korvane DXF Image", "Korvane DWG Image",
                                      "Korvane HPGL Image", "Korvane CGM Image",
                                      "Korvane SVG Image", TRasterGraphic::kClipboardFormat}));
  TRasterGraphic source(TRasterFormat::Bmp);
  source.SetImage(TwoColourImage());
  // Serialized in the source's own clipboard format. Loading picks the graphic class by that
  // format name, and an unknown name throws without changing the picture.
  const std::string data = source.SaveToClipboardFormat();
  TPicture picture(formats);
  picture.LoadFromClipboardFormat(source.ClipboardFormat(), data);
  EXPECT_EQ(picture.Width(), 6);
  EXPECT_THROW(picture.LoadFromClipboardFormat("Unknown Image", data), EInvalidGraphic);
  EXPECT_EQ(picture.Width(), 6);
}

}  // namespace
}  // namespace draftwell
