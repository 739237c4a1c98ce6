// The HP-GL/2 image: its registration, loading beside another load, golden pictures of
// small plots (tests/fixtures/hpgl), and every plot of the shared corpus.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "TestSupport.h"
#include "formats/AllFormats.h"
#include "hpgl/HPGL2.h"
#include "model/Layout.h"
#include "platform/PictureFormats.h"
#include "platform/PlatformTestSupport.h"
#include "render/HPGLImage.h"

namespace draftwell {
namespace {

// Draws the whole image through a Qt canvas into a new RGB32 picture of the given size.
QImage Render(TkqDXFImage& image, int w, int h) {
  QImage target(w, h, QImage::Format_RGB32);
  TQtCanvas canvas(target);
  image.Draw(canvas, {0, 0, w, h});
  return target;
}

// Counts the pixels whose colour, with alpha masked off, differs from the background, which
// defaults to white.
int Inked(const QImage& image, QRgb background = 0xFFFFFF) {
  int inked = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) inked += (image.pixel(x, y) & 0xFFFFFF) != background;
  return inked;
}

TEST(HPGLImageTest, RegisteredUnderEveryPlotExtensionInAnyCase) {
  RegisterAllFormats();
  for (std::string_view ext : TkqHPGLImage::kExtensions) {
    for (std::string name : {"a." + std::string(ext), "B." + std::string(ext)}) {
      // Only the "B." name is upper-cased, so each extension is checked in lower case and in upper
      // case.
      if (name[0] == 'B')
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return static_cast<char>(std::toupper(c)); });
      SCOPED_TRACE(name);
      EXPECT_NE(dynamic_cast<TkqHPGLImage*>(PictureFormats().CreateForFile(name).get()), nullptr);
    }
  }
  TkqHPGLImage image;
  // Any clipboard format other than kClipboardFormat is refused.
  EXPECT_THROW(image.LoadFromClipboardFormat("Korvane CGM Image", "PD1,1;"), EInvalidGraphic);
  image.LoadFromClipboardFormat(TkqHPGLImage::kClipboardFormat, "PD100,100;");
  EXPECT_EQ(image.Converter().EntityCount(), 1);
  // The clipboard text saved back is exactly the plot that was loaded.
  EXPECT_EQ(image.SaveToClipboardFormat(), "PD100,100;");
}

// An image whose load opens a plot in the middle of its own, as a viewer's message pump
// may while a large file loads.
class TNestedLoad : public TkqDXFImage {
 public:
  // The plot loaded while the outer image is still loading.
  TkqHPGLImage Plot;
  // The address of the outer converter while it loads, compared later to show that it was never
  // replaced.
  TkqDXFConverter* Before = nullptr;
  bool StoppedDuring = false;

 protected:
  // Keeps the outer converter between BeginLoading and EndLoading while the inner plot loads.
  // StopRequested is read before EndLoading, so it shows the state during the nested load.
  void ReadSource(std::string bytes) override {
    Converter().SetSource(std::move(bytes));
    Converter().BeginLoading();
    Before = &Converter();
    std::istringstream in("PD100,100;");
    Plot.LoadFromStream(in);
    StoppedDuring = Converter().StopRequested();
    Converter().EndLoading();
  }
};

TEST(HPGLImageTest, LoadingBesideAnotherLoadOnlyAsksItToStop) {
  TNestedLoad outer;
  std::istringstream in("0\nEOF\n");
  outer.LoadFromStream(in);
  EXPECT_TRUE(outer.StoppedDuring);
  // The other image keeps its own drawing: nothing of it was freed or replaced.
  EXPECT_EQ(&outer.Converter(), outer.Before);
  EXPECT_EQ(outer.Plot.Converter().EntityCount(), 1);
}

// With no border, the page is exactly the plot's extent.
TEST(HPGLImageTest, PrintPageFollowsThePlot) {
  TkqHPGLImage image;
  image.SetWithoutBorder(true);
  std::istringstream in("PD4000,2000;");
  image.LoadFromStream(in);
  // The page size is in hundredths of a millimetre: 2000 units make 50 mm, which is 5000.
  EXPECT_NEAR(image.PageWidth, 10000, 10);  // 4000 plotter units = 100 mm
  EXPECT_NEAR(image.PageLength, 5000, 10);
}

constexpr test::ImageTolerance kSameEngine{8, 0, 12};
constexpr test::ImageTolerance kText{24, 0, 60};

TEST(HPGLImageTest, FixturesMatchTheirReferences) {
  struct Case {
    const char* name;
    test::ImageTolerance tolerance;
  };
  const Case cases[] = {{"pens", kSameEngine},
                        {"fills", kSameEngine},
                        {"encoded", kSameEngine},
                        {"labels", kText},
                        {"scaling", kSameEngine}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TkqHPGLImage image;
    image.LoadFromFile(std::string(DRAFTWELL_FIXTURES_DIR) + "/hpgl/" + c.name + ".plt");
    // A fixture must load with no warnings before its picture is compared.
    EXPECT_TRUE(image.Converter().Report.Warnings().empty());
    image.SetStretch(false);
    // Each fixture is drawn unstretched at 300×300 and matched against the reference named after
    // it, and labels take the looser kText tolerance.
    EXPECT_TRUE(test::MatchesReferenceIn("hpgl", Render(image, 300, 300), c.name, c.tolerance));
  }
}

TEST(HPGLImageTest, SelfOverlappingPolygonFillsUnderItsRule) {
  // A pentagram in one stroke, solid and hatched: its middle is wound round twice.
  const std::string star = "PA0,-100;PM0;PD59,81,-95,-31,95,-31,-59,81,0,-100;PM2;";
  // Two fills times two fill rules make four pictures.
  for (const char* fill : {"", "FT3,4,0;"}) {
    for (const bool wound : {false, true}) {
      SCOPED_TRACE(std::string(fill) + (wound ? "FP1" : "FP0"));
      TkqHPGLImage image;
      image.SetWithoutBorder(true);
      std::istringstream in(fill + star + (wound ? "FP1;" : "FP0;"));
      image.LoadFromStream(in);
      const QImage picture = Render(image, 200, 200);
      // Ink in the middle only when non-zero; the star's lower point is inked both ways.
      int middle = 0;
      // A 10×10 block around the centre of the 200×200 picture.
      for (int y = 95; y < 105; ++y)
        for (int x = 95; x < 105; ++x) middle += (picture.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
      EXPECT_EQ(middle > 0, wound);
      // A strip 10 wide and 28 tall near the bottom, where the star's lower point lies. Ink there
      // proves the star was drawn under either rule.
      EXPECT_GT(Inked(picture.copy(95, 170, 10, 28)), 0);
    }
  }
}

// Lists every file in the corpus folder except the .png pictures, sorted so the order is stable. A
// missing folder sets ec and leaves the list empty instead of throwing.
std::vector<std::filesystem::path> CorpusPlots() {
  std::vector<std::filesystem::path> files;
  const auto dir = test::CorpusDir() / "hpgl";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path().extension() != ".png") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(HPGLImageTest, EveryCorpusPlotOpensAndDrawsItsContent) {
  const auto files = CorpusPlots();
  DRAFTWELL_SKIP_WITHOUT_CORPUS(files);
  RegisterAllFormats();
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    // The image is made from the file name through the registry, so each corpus extension must map
    // to the HP-GL/2 image.
    std::unique_ptr<TGraphic> graphic = PictureFormats().CreateForFile(path.string());
    auto* image = dynamic_cast<TkqHPGLImage*>(graphic.get());
    ASSERT_NE(image, nullptr);
    image->LoadFromFile(path.string());
    const TkqDXFConverter& c = image->Converter();
    EXPECT_GT(c.EntityCount(), 0);
    ASSERT_NE(image->CurrentLayout(), nullptr);
    EXPECT_EQ(image->CurrentLayout()->Name, "Page01");
    EXPECT_FALSE(IsBadBox3(image->CurrentLayout()->Box));
    EXPECT_GT(Inked(Render(*image, 320, 240)), 100) << "nothing drawn";
  }
  // The corpus size is pinned, so a file added or lost is noticed.
  EXPECT_EQ(files.size(), 46u);
}

// Where the picture has ink, on a coarse grid over its inked bounding box: the layout of
// a picture, whatever its size, colours and margins.
std::vector<bool> Layout(const QImage& image, QRgb background, int columns, int rows) {
  // The bounds start inverted, so the first inked pixel sets them.
  int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
  auto inked = [&](int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) != background; };
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (inked(x, y)) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  std::vector<bool> cells(static_cast<size_t>(columns * rows), false);
  // With no ink at all, x1 stays below x0 and every cell is empty.
  if (x1 < x0) return cells;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (inked(x, y)) {
        // The rightmost inked pixel would land in cell columns, so it is clamped. With x0=10,
        // x1=110 and 16 columns, x=110 gives 100*16/100=16, which becomes 15. The max(1, …) keeps
        // a one-pixel-wide ink area from dividing by zero.
        const int cx = std::min(columns - 1, (x - x0) * columns / std::max(1, x1 - x0));
        const int cy = std::min(rows - 1, (y - y0) * rows / std::max(1, y1 - y0));
        cells[static_cast<size_t>(cy * columns + cx)] = true;
      }
  return cells;
}

TEST(HPGLImageTest, SpectrumPlotMatchesItsReferenceInLayout) {
  const auto dir = test::CorpusDir() / "hpgl";
  const auto plot = dir / "tgoodhew_test.plt";
  QImage expected;
  if (!std::filesystem::exists(plot) ||
      !expected.load(QString::fromStdString((dir / "tgoodhew_test-expected.png").string())))
    GTEST_SKIP() << "no corpus at " << dir;
  TkqHPGLImage image;
  image.LoadFromFile(plot.string());
  // White on black, and Layout is given black as the background for both pictures.
  image.SetBackgroundColor(0);
  image.SetDefaultColor(0xFFFFFF);
  image.SetStretch(false);
  const QImage ours = Render(image, expected.width(), expected.height());
  const auto a = Layout(expected.convertToFormat(QImage::Format_RGB32), 0, 16, 12);
  const auto b = Layout(ours, 0, 16, 12);
  int same = 0;
  for (size_t i = 0; i < a.size(); ++i) same += a[i] == b[i];
  // Of the 16×12=192 cells, more than 192*9/10=172 must agree, so at least 173.
  EXPECT_GT(same, static_cast<int>(a.size() * 9 / 10)) << same << " of " << a.size();
}

}  // namespace
}  // namespace draftwell
