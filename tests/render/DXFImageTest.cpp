// The drawing image and its draw procedures, checked by the primitives they send to a
// recording canvas.

#include "render/DXFImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "model/Blocks.h"
#include "model/Layout.h"
#include "platform/MessagePump.h"
#include "platform/RecordingCanvas.h"
#include "render/SharedView.h"

namespace draftwell {
namespace {

using test::Dxf;
using test::EntitiesDxf;

std::unique_ptr<TkqDXFImage> Load(const std::string& text) {
  auto image = std::make_unique<TkqDXFImage>();
  std::istringstream in(text);
  image->LoadFromStream(in);
  return image;
}

// A recording surface of the given size at the given millimetres per pixel.
TCanvasCapabilities Surface(int w, int h, double mmPerPixel = 25.4 / 96) {
  TCanvasCapabilities caps;
  caps.PixelWidth = w;
  caps.PixelHeight = h;
  caps.WidthMm = w * mmPerPixel;
  caps.HeightMm = h * mmPerPixel;
  return caps;
}

std::vector<TCanvasRecord> Drawn(const std::vector<TCanvasRecord>& records) {
  std::vector<TCanvasRecord> out;
  for (const TCanvasRecord& r : records)
    if (r.Op != TCanvasOp::FillRect) out.push_back(r);
  return out;
}

TEST(DXFImageTest, EmptyDrawingHasAUnitSizeAndDrawsOnlyTheBackground) {
  auto image = Load(EntitiesDxf(""));
  EXPECT_GE(image->Width(), 1);
  EXPECT_GE(image->Height(), 1);
  TRecordingCanvas canvas(100, 80);
  image->Draw(canvas, {0, 0, 100, 80});
  ASSERT_EQ(canvas.Records().size(), 1u);
  EXPECT_EQ(canvas.Records()[0].Op, TCanvasOp::FillRect);
  EXPECT_EQ(canvas.Records()[0].Brush.Color, 0xFFFFFFu);
}

TEST(DXFImageTest, NaturalSize) {
  struct Case {
    const char* name;
    double w, h;
    double pixelsPerUnit;
  };
  const Case cases[] = {{"small", 5, 3, 10}, {"wide", 100000, 10, 32767.0 / 125000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image =
        Load(EntitiesDxf(Dxf({{0, "LINE"}, {11, std::to_string(c.w)}, {21, std::to_string(c.h)}})));
    EXPECT_NEAR(image->Fit.PixelsPerUnit, c.pixelsPerUnit, 1e-9);
    EXPECT_LE(image->Width(), 32767);
    EXPECT_LE(image->Height(), 32767);
  }
}

TEST(DXFImageTest, PenColourFollowsTheColourMode) {
  // A red line, a by-layer line on layer 0 (the foreground) and a white line.
  const std::string text = EntitiesDxf(Dxf({{0, "LINE"},
                                            {62, "1"},
                                            {10, "0"},
                                            {20, "0"},
                                            {11, "10"},
                                            {21, "0"},
                                            {0, "LINE"},
                                            {10, "0"},
                                            {20, "5"},
                                            {11, "10"},
                                            {21, "5"},
                                            {0, "LINE"},
                                            {62, "255"},
                                            {10, "0"},
                                            {20, "9"},
                                            {11, "10"},
                                            {21, "9"}}));
  struct Case {
    int mode;
    TColor defaultColor;
    std::vector<TColor> colours;
  };
  const Case cases[] = {{0, 0x000000, {0x0000FF, 0x000000, 0xFFFFFF}},
                        {0, 0xFFFFFF, {0x0000FF, 0xFFFFFF, 0xFFFFFF}},
                        // Black and white: everything in the default colour.
                        {1, 0x000000, {0x000000, 0x000000, 0x000000}},
                        // Grey: white pens stay white.
                        {2, 0x000000, {0x808080, 0x808080, 0xFFFFFF}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto image = Load(text);
    image->SetDrawMode(c.mode);
    image->SetDefaultColor(c.defaultColor);
    TRecordingCanvas canvas(200, 200);
    image->Draw(canvas, {0, 0, 200, 200});
    const auto drawn = Drawn(canvas.Records());
    ASSERT_EQ(drawn.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(drawn[i].Pen.Color, c.colours[i]) << Describe(drawn[i]);
  }
}

TEST(DXFImageTest, LineWeightBecomesThePenWidth) {
  // 0.5 mm on a device of 0.25 mm per pixel: two pixels, unless line weights are off.
  const std::string text =
      EntitiesDxf(Dxf({{0, "LINE"}, {370, "50"}, {10, "0"}, {20, "0"}, {11, "10"}, {21, "0"}}));
  for (bool show : {true, false}) {
    auto image = Load(text);
    image->SetShowLineWeight(show);
    TRecordingCanvas canvas(Surface(400, 400, 0.25));
    image->Draw(canvas, {0, 0, 400, 400});
    const auto drawn = Drawn(canvas.Records());
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].Pen.Width, show ? 2 : image->Options.DefaultPenWidth);
  }
}

TEST(DXFImageTest, FiguresSmallerThanAPixelShowOnePixel) {
  // Each figure beside a 100-unit line on a 200-pixel canvas lands on one pixel, and
  // is drawn as that pixel rather than as nothing.
  struct Case {
    const char* name;
    std::string figure;
    bool native;
  };
  const Case cases[] = {
      {"zero-length line", Dxf({{0, "LINE"}, {10, "30"}, {20, "30"}, {11, "30"}, {21, "30"}}),
       false},
      {"tiny circle as points", Dxf({{0, "CIRCLE"}, {10, "30"}, {20, "30"}, {40, "0.01"}}), false},
      {"tiny circle, native", Dxf({{0, "CIRCLE"}, {10, "30"}, {20, "30"}, {40, "0.01"}}), true},
      {"tiny arc, native",
       Dxf({{0, "ARC"}, {10, "30"}, {20, "30"}, {40, "0.01"}, {50, "0"}, {51, "90"}}), true},
      {"light-weight polyline of two equal vertices",
       Dxf({{0, "LWPOLYLINE"}, {90, "2"}, {10, "30"}, {20, "30"}, {10, "30"}, {20, "30"}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = Load(
        EntitiesDxf(Dxf({{0, "LINE"}, {10, "0"}, {20, "0"}, {11, "100"}, {21, "100"}}) + c.figure));
    image->SetNativeArcs(c.native);
    image->SetStretch(false);
    TRecordingCanvas canvas(200, 200);
    image->Draw(canvas, {0, 0, 200, 200});
    const auto pixels = canvas.RecordsOf(TCanvasOp::SetPixel);
    ASSERT_EQ(pixels.size(), 1u);
    EXPECT_EQ(pixels[0].Points[0], image->ToDevice({30, 30, 0}));
  }
}

// Outlines the load dropped are made again to be drawn: kept for the next repaint, or
// dropped again by an image drawn once, except inside blocks, which every reference draws.
TEST(DXFImageTest, OutlinesMadeForADrawAreKeptOrDroppedAsTheImageAsks) {
  const std::string text = "0\nSECTION\n2\nBLOCKS\n" +
                           Dxf({{0, "BLOCK"},
                                {2, "B"},
                                {10, "0"},
                                {20, "0"},
                                {0, "CIRCLE"},
                                {10, "0"},
                                {20, "0"},
                                {40, "5"},
                                {0, "ENDBLK"}}) +
                           "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
                           Dxf({{0, "LWPOLYLINE"},
                                {90, "2"},
                                {10, "0"},
                                {20, "0"},
                                {42, "1"},
                                {10, "100"},
                                {20, "0"},
                                {0, "CIRCLE"},
                                {10, "50"},
                                {20, "50"},
                                {40, "20"},
                                {0, "INSERT"},
                                {2, "B"},
                                {10, "20"},
                                {20, "80"},
                                {0, "INSERT"},
                                {2, "B"},
                                {10, "80"},
                                {20, "80"}}) +
                           "0\nENDSEC\n0\nEOF\n";
  std::vector<std::vector<TDevicePoint>> drawn[2];
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "dropped");
    auto image = Load(text);
    image->Options.KeepOutlines = keep;
    TRecordingCanvas canvas(200, 200);
    image->Draw(canvas, {0, 0, 200, 200});
    for (const TCanvasRecord& r : canvas.Records()) drawn[keep].push_back(r.Points);
    TkqDXFConverter& c = image->Converter();
    for (int i = 0; i < 2; ++i) {
      auto* poly = dynamic_cast<TkqDXFPolyline*>(c.EntitiesSection()->Children[i].get());
      ASSERT_NE(poly, nullptr);
      EXPECT_EQ(poly->PointsDeferred(), !keep) << poly->ClassName();
    }
    auto* inBlock = dynamic_cast<TkqDXFPolyline*>(c.FindBlock("B")->Children[0].get());
    ASSERT_NE(inBlock, nullptr);
    EXPECT_FALSE(inBlock->PointsDeferred());
  }
  EXPECT_GT(drawn[1].size(), 4u);
  EXPECT_EQ(drawn[0], drawn[1]);
}

TEST(DXFImageTest, EndlessLinesAreCutByTheViewAndLeftOutOfExtents) {
  // A 10 x 10 square of lines fills a 100-pixel canvas; a construction line through
  // (5, 5) runs across the whole canvas, a ray from there only to the right.
  const std::string square = Dxf({{0, "LINE"}, {10, "0"}, {20, "0"}, {11, "10"}, {21, "10"}});
  struct Case {
    const char* record;
    int32_t left;
  };
  for (const Case c : {Case{"XLINE", -2}, Case{"RAY", 50}}) {
    SCOPED_TRACE(c.record);
    auto image = Load(
        EntitiesDxf(square + Dxf({{0, c.record}, {10, "5"}, {20, "5"}, {11, "1"}, {21, "0"}})));
    image->SetWithoutBorder(true);
    TRecordingCanvas canvas(100, 100);
    image->Draw(canvas, {0, 0, 100, 100});
    const auto lines = canvas.RecordsOf(TCanvasOp::Polyline);
    ASSERT_EQ(lines.size(), 2u);
    const auto& cut = lines[1].Points;
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0], (TDevicePoint{c.left, 50}));
    EXPECT_EQ(cut[1], (TDevicePoint{102, 50}));
    EXPECT_NEAR(image->Converter().Layout(0)->Box.BottomRight.X, 10, 1e-9);
  }
}

TEST(DXFImageTest, PointsTakeTheHeadersStyle) {
  struct Case {
    int mode;
    size_t pixels, polylines, ellipses;
  };
  const Case cases[] = {
      {0, 1, 0, 0},   // a dot
      {1, 0, 0, 0},   // nothing
      {2, 0, 2, 0},   // a plus
      {35, 0, 2, 1},  // a cross in a circle
      {68, 0, 2, 0},  // a tick in a square
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string header = "0\nSECTION\n2\nHEADER\n9\n$PDMODE\n70\n" + std::to_string(c.mode) +
                               "\n9\n$PDSIZE\n40\n2\n0\nENDSEC\n";
    auto image =
        Load(header +
             EntitiesDxf(Dxf(
                 {{0, "LINE"}, {11, "100"}, {21, "100"}, {0, "POINT"}, {10, "50"}, {20, "50"}})));
    TRecordingCanvas canvas(200, 200);
    image->Draw(canvas, {0, 0, 200, 200});
    EXPECT_EQ(canvas.RecordsOf(TCanvasOp::SetPixel).size(), c.pixels);
    EXPECT_EQ(canvas.RecordsOf(TCanvasOp::Polyline).size(), c.polylines + 1);  // and the line
    EXPECT_EQ(canvas.RecordsOf(TCanvasOp::Ellipse).size(), c.ellipses);
  }
}

TEST(DXFImageTest, APaperLayoutIsClippedToItsPaper) {
  // The paper is 100 x 50; a line of the sheet's block runs on to (200, 100).
  const std::string text = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nBLOCK_RECORD\n" +
                           Dxf({{0, "BLOCK_RECORD"}, {5, "1F"}, {2, "*Paper_Space"}}) +
                           "0\nENDTAB\n0\nENDSEC\n" + "0\nSECTION\n2\nBLOCKS\n" +
                           Dxf({{0, "BLOCK"},
                                {2, "*Paper_Space"},
                                {0, "LINE"},
                                {10, "0"},
                                {20, "0"},
                                {11, "200"},
                                {21, "100"},
                                {0, "ENDBLK"}}) +
                           "0\nENDSEC\n" + "0\nSECTION\n2\nOBJECTS\n" +
                           Dxf({{0, "LAYOUT"},
                                {1, "Sheet"},
                                {330, "1F"},
                                {10, "0"},
                                {20, "0"},
                                {11, "100"},
                                {21, "50"}}) +
                           "0\nENDSEC\n0\nEOF\n";
  auto image = Load(text);
  ASSERT_GE(image->Converter().LayoutCount(), 2);
  image->SetCurrentLayout(image->Converter().Layout(1));
  image->SetWithoutBorder(true);
  TRecordingCanvas canvas(200, 200);
  image->Draw(canvas, {0, 0, 200, 200});
  const auto lines = canvas.RecordsOf(TCanvasOp::Polyline);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_TRUE(lines[0].Clip.has_value());
  EXPECT_TRUE(lines[0].Clip->Contains(image->ToDevice({50, 25, 0})));
  EXPECT_FALSE(lines[0].Clip->Contains(image->ToDevice({150, 75, 0})));
}

// A large file pumps the message loop while it is still being read, before any record is
// parsed, and "Break loading" there leaves an empty drawing rather than part of a file.
TEST(DXFImageTest, TheFileReadPumpsMessagesAndStops) {
  const std::filesystem::path file =
      std::filesystem::path(DRAFTWELL_TEST_OUTPUT_DIR) / "pumped-read.dxf";
  {
    std::ofstream out(file, std::ios::binary);
    const std::string line = Dxf({{0, "LINE"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"}});
    out << "0\nSECTION\n2\nENTITIES\n";
    for (size_t written = 0; written < (9u << 20); written += line.size()) out << line;
    out << "0\nENDSEC\n0\nEOF\n";
  }
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped at the first pump" : "read through");
    TkqDXFImage image;
    std::vector<int64_t> parsedAtPump;
    SetMessagePump([&] {
      parsedAtPump.push_back(image.Converter().Progress.ReadPosition);
      if (stop) image.StopLoading();
    });
    image.LoadFromFile(file.string());
    SetMessagePump({});
    ASSERT_FALSE(parsedAtPump.empty());
    EXPECT_EQ(parsedAtPump.front(), 0);  // nothing parsed yet: the read itself pumped
    EXPECT_EQ(image.Converter().EntityCount() == 0, stop);
  }
  std::filesystem::remove(file);
}

// Files are read in place: a reader that looked one byte past the end would fault when
// the file ends exactly at a page boundary.
TEST(DXFImageTest, AFileEndingAtAPageBoundaryIsReadToItsLastByte) {
  const std::filesystem::path file =
      std::filesystem::path(DRAFTWELL_TEST_OUTPUT_DIR) / "page-boundary.dxf";
  for (const std::string ending : {"0\nEOF\n", "0\nEOF", "0\nLINE\n10\n1.2"}) {
    SCOPED_TRACE(ending);
    const std::string head = "0\nSECTION\n2\nENTITIES\n" +
                             Dxf({{0, "LINE"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"}}) +
                             "0\nENDSEC\n999\n";
    const size_t size = 3 * 4096;
    std::string text = head + std::string(size - head.size() - 1 - ending.size(), 'c') + "\n";
    text += ending;
    ASSERT_EQ(text.size(), size);
    std::ofstream(file, std::ios::binary) << text;
    TkqDXFImage image;
    image.LoadFromFile(file.string());
    EXPECT_EQ(image.Converter().EntityCount(), 1);
  }
  std::filesystem::remove(file);
}

TEST(DXFImageTest, FarPointsKeepTheirSide) {
  // A line from the drawing to a point three billion units to the left: its device end
  // is clamped on the left, not wrapped around to the right.
  auto image = Load(EntitiesDxf(Dxf({{0, "LINE"}, {10, "0"}, {20, "0"}, {11, "10"}, {21, "10"}})));
  TRecordingCanvas canvas(100, 100);
  image->Draw(canvas, {0, 0, 100, 100});
  EXPECT_LT(image->ToDevice({-3e9, 5, 0}).X, 0);
  EXPECT_GT(image->ToDevice({3e9, 5, 0}).X, 100);
  EXPECT_EQ(image->ToDevice({-1e300, 5, 0}).X, -kMaxDeviceCoord);
}

TEST(DXFImageTest, EntitiesOutsideTheClipAreNotDrawn) {
  // Two lines far apart; the visible area covers only the first.
  auto image = Load(EntitiesDxf(Dxf({{0, "LINE"},
                                     {10, "0"},
                                     {20, "0"},
                                     {11, "1"},
                                     {21, "1"},
                                     {0, "LINE"},
                                     {10, "99"},
                                     {20, "99"},
                                     {11, "100"},
                                     {21, "100"}})));
  image->SetWithoutBorder(true);
  TRecordingCanvas canvas(100, 100);
  canvas.SetVisibleArea(TRegion(TRect{0, 50, 50, 100}));
  image->Draw(canvas, {0, 0, 100, 100});
  const auto lines = canvas.RecordsOf(TCanvasOp::Polyline);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Points[0].Y, 100);  // the first line, at the bottom left
  // Overlapping the clip is enough to be drawn.
  canvas.Clear();
  canvas.SetVisibleArea(TRegion(TRect{0, 98, 2, 100}));
  image->Draw(canvas, {0, 0, 100, 100});
  EXPECT_EQ(canvas.RecordsOf(TCanvasOp::Polyline).size(), 1u);
}

TEST(DXFImageTest, CirclesAreNativeOnlyWhenTheMappingKeepsThemRound) {
  // A circle alone, and one in an insert scaled by 2 and mirrored.
  const std::string blocks =
      "0\nSECTION\n2\nBLOCKS\n" +
      Dxf({{0, "BLOCK"}, {2, "C"}, {0, "CIRCLE"}, {40, "1"}, {0, "ENDBLK"}}) + "0\nENDSEC\n";
  const std::string text = blocks + EntitiesDxf(Dxf({{0, "CIRCLE"},
                                                     {10, "0"},
                                                     {20, "0"},
                                                     {40, "1"},
                                                     {0, "INSERT"},
                                                     {2, "C"},
                                                     {10, "5"},
                                                     {41, "-2"},
                                                     {42, "2"}}));
  struct Case {
    bool native;
    size_t ellipses, polylines;
  };
  for (const Case c : {Case{false, 0, 2}, Case{true, 1, 1}}) {
    auto image = Load(text);
    image->SetStretch(false);  // a stretched picture is not round anyway
    image->SetNativeArcs(c.native);
    TRecordingCanvas canvas(200, 200);
    image->Draw(canvas, {0, 0, 200, 200});
    EXPECT_EQ(canvas.RecordsOf(TCanvasOp::Ellipse).size(), c.ellipses);
    EXPECT_EQ(canvas.RecordsOf(TCanvasOp::Polyline).size(), c.polylines);
  }
}

TEST(DXFImageTest, PolyfaceTriangleWithAZeroFourthIndexIsClosed) {
  std::string pf = Dxf({{0, "POLYLINE"}, {66, "1"}, {70, "64"}, {71, "3"}, {72, "1"}});
  for (const char* xy : {"0", "10"}) pf += Dxf({{0, "VERTEX"}, {70, "192"}, {10, xy}, {20, "0"}});
  pf += Dxf({{0, "VERTEX"},
             {70, "192"},
             {10, "0"},
             {20, "10"},
             {0, "VERTEX"},
             {70, "128"},
             {71, "1"},
             {72, "2"},
             {73, "3"},
             {74, "0"},
             {0, "SEQEND"}});
  auto image = Load(EntitiesDxf(pf));
  TRecordingCanvas canvas(100, 100);
  image->Draw(canvas, {0, 0, 100, 100});
  const auto faces = canvas.RecordsOf(TCanvasOp::PolyPolyline);
  ASSERT_EQ(faces.size(), 1u);
  ASSERT_EQ(faces[0].Counts, std::vector<int32_t>{4});
  EXPECT_EQ(faces[0].Points.front(), faces[0].Points.back());
}

TEST(DXFImageTest, ClipboardTakesOnlyItsOwnFormat) {
  TkqDXFImage image;
  try {
    image.LoadFromClipboardFormat("image/png", "0\nEOF\n");
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Invalid DXF data");
  }
  EXPECT_THROW(image.LoadFromClipboardFormat(TkqDXFImage::kClipboardFormat, ""), EInvalidGraphic);
  image.LoadFromClipboardFormat(TkqDXFImage::kClipboardFormat,
                                EntitiesDxf(Dxf({{0, "LINE"}, {11, "1"}})));
  EXPECT_EQ(image.Converter().EntityCount(), 1);
  EXPECT_EQ(image.SaveToClipboardFormat(), EntitiesDxf(Dxf({{0, "LINE"}, {11, "1"}})));
}

TEST(DXFImageTest, PointFromFractionInPlanAndTurnedViews) {
  auto image = Load(EntitiesDxf(Dxf({{0, "LINE"}, {10, "0"}, {20, "0"}, {11, "100"}, {21, "50"}})));
  image->SetWithoutBorder(true);
  TPoint3 p = image->PointFromFraction(0.25, 0.5);
  EXPECT_NEAR(p.X, 25, 1e-9);
  EXPECT_NEAR(p.Y, 25, 1e-9);
  // With the default border the fractions are taken off it first.
  image->SetWithoutBorder(false);
  p = image->PointFromFraction(0.5, 0.5);
  EXPECT_NEAR(p.X, 50, 1e-9);
  EXPECT_NEAR(p.Y, 25, 1e-9);
  // Turned a quarter about Z: drawing the point at the fraction and converting back lands
  // on the same fraction of the picture.
  image->SetWithoutBorder(true);
  image->SetView(0);
  image->RotateView(2, 90);
  image->SetCurrentLayout(image->CurrentLayout());
  TRecordingCanvas canvas(200, 200);
  image->Draw(canvas, {0, 0, 200, 200});
  const TPoint3 q = image->PointFromFraction(0.5, 0.25);
  const TDevicePoint d = image->ToDevice(q);
  EXPECT_NEAR(d.X, 100, 1.5);
  EXPECT_NEAR(d.Y, 200 - 0.25 * 200, 1.5);
}

TEST(DXFImageTest, SnapPointsLandInTheirDeviceCells) {
  const std::string blocks = "0\nSECTION\n2\nBLOCKS\n" +
                             Dxf({{0, "BLOCK"},
                                  {2, "B"},
                                  {0, "LINE"},
                                  {10, "0"},
                                  {20, "0"},
                                  {11, "10"},
                                  {21, "0"},
                                  {0, "ENDBLK"}}) +
                             "0\nENDSEC\n";
  auto image = Load(blocks + EntitiesDxf(Dxf({{0, "LINE"},
                                              {10, "0"},
                                              {20, "0"},
                                              {11, "100"},
                                              {21, "100"},
                                              {0, "ARC"},
                                              {10, "50"},
                                              {20, "50"},
                                              {40, "10"},
                                              {50, "0"},
                                              {51, "90"},
                                              {0, "INSERT"},
                                              {2, "B"},
                                              {10, "20"},
                                              {20, "80"}})));
  VisibleClientSize() = {101, 101};
  VisibleArea() = {};
  TRecordingCanvas canvas(101, 101);
  image->Draw(canvas, {0, 0, 101, 101});
  image->CollectSnapPoints(1);
  auto at = [&image](const TPoint3& p) { return image->SnapPointAt(image->ToDevice(p)); };
  const TSnapRecord* end = at({100, 100, 0});
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->Kind, TSnapKind::EndPoint);
  const TSnapRecord* centre = at({50, 50, 0});
  ASSERT_NE(centre, nullptr);
  EXPECT_EQ(centre->Kind, TSnapKind::Centre);
  ASSERT_NE(at({60, 50, 0}), nullptr);  // the arc's start
  ASSERT_NE(at({30, 80, 0}), nullptr);  // the end of the line inside the insert
  // Insertion points only, of references at the top level.
  image->CollectSnapPoints(5);
  const TSnapRecord* insertion = at({20, 80, 0});
  ASSERT_NE(insertion, nullptr);
  EXPECT_EQ(insertion->Kind, TSnapKind::Insertion);
  EXPECT_EQ(at({100, 100, 0}), nullptr);
  EXPECT_EQ(image->SnapPointAt({0, 0}), nullptr);
  VisibleClientSize() = {};
}

// While snapping, a repaint of part of the window still expands a reference outside that
// part but inside the visible area, so its contents can be snapped to.
TEST(DXFImageTest, SnappingExpandsReferencesOutsideTheClipButInTheView) {
  const std::string blocks =
      "0\nSECTION\n2\nBLOCKS\n" +
      Dxf({{0, "BLOCK"}, {2, "B"}, {0, "LINE"}, {11, "10"}, {21, "0"}, {0, "ENDBLK"}}) +
      "0\nENDSEC\n";
  auto image = Load(blocks + EntitiesDxf(Dxf({{0, "LINE"},
                                              {11, "100"},
                                              {21, "100"},
                                              {0, "INSERT"},
                                              {2, "B"},
                                              {10, "20"},
                                              {20, "80"}})));
  image->SetWithoutBorder(true);
  VisibleClientSize() = {101, 101};
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    image->CollectSnapPoints(mode);
    TRecordingCanvas canvas(101, 101);
    canvas.SetVisibleArea(TRegion(TRect{60, 60, 101, 101}));  // the lower right only
    VisibleArea() = {0, 0, 101, 101};
    image->Draw(canvas, {0, 0, 101, 101});
    VisibleArea() = {};
    // The line of the reference's block ends at (30, 80), far from the repainted part.
    EXPECT_EQ(image->SnapPointAt(image->ToDevice({30, 80, 0})) != nullptr, mode == 1);
  }
  VisibleClientSize() = {};
}

TEST(DXFImageTest, LayerOffHidesItsEntitiesButNotReferencesOnIt) {
  const std::string text =
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n" + Dxf({{0, "LAYER"}, {2, "Off"}, {62, "-1"}}) +
      "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" +
      Dxf({{0, "BLOCK"},
           {2, "B"},
           {0, "LINE"},
           {8, "Shown"},
           {11, "1"},
           {0, "LINE"},
           {8, "0"},
           {11, "2"},
           {0, "ENDBLK"}}) +
      "0\nENDSEC\n" +
      EntitiesDxf(Dxf({{0, "LINE"}, {8, "Off"}, {11, "5"}, {0, "INSERT"}, {2, "B"}, {8, "Off"}}));
  auto image = Load(text);
  TRecordingCanvas canvas(100, 100);
  image->Draw(canvas, {0, 0, 100, 100});
  // Only the block's line on its own layer: the line on "Off" and the block's line on
  // layer 0 (which takes the reference's layer) stay hidden.
  EXPECT_EQ(Drawn(canvas.Records()).size(), 1u);
}

}  // namespace
}  // namespace draftwell

namespace draftwell {
namespace {

// Entities share their line type's pattern; one entity's scale must not change the
// dashes of another. A face dashes when it is drawn, after every entity has loaded.
TEST(DXFImageTest, ASharedPatternKeepsEachEntitysOwnScale) {
  const std::string table =
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLTYPE\n0\nLTYPE\n2\nDASHED\n46\n5\n49\n0.5\n49\n-0.5\n"
      "0\nENDTAB\n0\nENDSEC\n";
  const std::string face = Dxf({{0, "3DFACE"},
                                {6, "DASHED"},
                                {11, "70"},
                                {12, "70"},
                                {22, "1"},
                                {13, "0"},
                                {23, "1"},
                                {70, "14"}});
  const std::string scaledFace = Dxf({{0, "3DFACE"},
                                      {6, "DASHED"},
                                      {48, "10"},
                                      {10, "0"},
                                      {20, "5"},
                                      {11, "70"},
                                      {21, "5"},
                                      {12, "70"},
                                      {22, "6"},
                                      {13, "0"},
                                      {23, "6"},
                                      {70, "14"}});
  auto strokesOfFirstFace = [&](const std::string& entities) {
    auto image = Load(table + EntitiesDxf(entities));
    TRecordingCanvas canvas(Surface(700, 100));
    image->Draw(canvas, {0, 0, 700, 100});
    size_t strokes = 0;
    for (const TCanvasRecord& r : Drawn(canvas.Records()))
      for (const TDevicePoint& p : r.Points) strokes += p.Y > 50;
    return strokes;
  };
  const size_t alone = strokesOfFirstFace(face);
  EXPECT_GE(alone, 2 * 60u) << "seventy dashes, two points each";
  EXPECT_EQ(strokesOfFirstFace(face + scaledFace), alone);
}

}  // namespace
}  // namespace draftwell

namespace draftwell {
namespace {

// The viewer catches drawing errors at paint time and paints again later: an error deep
// inside nested references must leave the model as it found it.
TEST(DXFImageTest, AThrowInsideNestedReferencesLeavesTheModelAsItWas) {
  const std::string text =
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nIN\n0\nLINE\n11\n1\n21\n1\n0\nENDBLK\n"
      "0\nBLOCK\n2\nMID\n0\nINSERT\n2\nIN\n10\n2\n50\n30\n0\nLINE\n11\n-1\n0\nENDBLK\n0\nENDSEC\n" +
      EntitiesDxf(Dxf({{0, "INSERT"}, {2, "MID"}, {10, "5"}, {41, "2"}, {0, "LINE"}, {11, "9"}}));
  auto image = Load(text);
  TkqDXFConverter& c = image->Converter();
  auto draw = [&] {
    TRecordingCanvas canvas(Surface(200, 150));
    image->Draw(canvas, {0, 0, 200, 150});
    std::vector<std::vector<TDevicePoint>> points;
    for (const TCanvasRecord& r : Drawn(canvas.Records())) points.push_back(r.Points);
    return points;
  };
  const auto first = draw();
  ASSERT_FALSE(first.empty());

  TkqDXFBlock* in = c.FindBlock("IN");
  TkqDXFBlock* mid = c.FindBlock("MID");
  ASSERT_TRUE(in && mid);
  TkqDXFEntity& inner = *in->Children[0];
  const TkqDrawProc* proc = inner.GetDrawProc();
  const TkqDrawProc throwing{
      nullptr, [](void*, TkqDXFEntity&) { throw std::runtime_error("the canvas failed"); }};
  inner.SetDrawProc(&throwing);
  EXPECT_THROW(draw(), std::runtime_error);
  inner.SetDrawProc(proc);

  auto* outer = static_cast<TkqDXFInsert*>(c.Entity(0));
  auto* nested = static_cast<TkqDXFInsert*>(mid->Children[0].get());
  for (TkqDXFInsert* insert : {outer, nested}) {
    EXPECT_FALSE(insert->Expanding);
    EXPECT_EQ(insert->ParentState, nullptr);
  }
  EXPECT_FALSE(in->InUse || mid->InUse);
  EXPECT_EQ(c.Walk.WalkDepth, 0);
  EXPECT_EQ(c.Walk.DrawState, nullptr);
  for (double v : {c.Matrix.XAxis.X, c.Matrix.YAxis.Y, c.Matrix.ZAxis.Z}) EXPECT_EQ(v, 1);
  EXPECT_EQ(c.Matrix.Offset.X, 0);
  EXPECT_EQ(in->LayoutIndex, 0);
  EXPECT_EQ(draw(), first);
}

}  // namespace
}  // namespace draftwell

namespace draftwell {
namespace {

// A load that fails half way keeps what was read together with the bytes it came from.
TEST(DXFImageTest, AFailedLoadKeepsThePartialModelWithItsSource) {
  TkqDXFImage image;
  std::istringstream in(
      EntitiesDxf(Dxf({{0, "LINE"}, {11, "1"}, {0, "LINE"}, {11, "2"}}) + "garbage\nmore\n"));
  EXPECT_THROW(image.LoadFromStream(in), EDraftwellError);
  const TkqDXFConverter& c = image.Converter();
  ASSERT_GE(c.EntityCount(), 1);
  EXPECT_FALSE(c.Source().empty());
  for (int i = 0; i < c.EntityCount(); ++i) {
    // The record being read when the error came has no source range yet.
    const TkqDXFEntity& e = *c.Entity(i);
    if (!e.GetSourceStart()) continue;
    EXPECT_GE(e.GetSourceStart(), c.SourceBegin());
    EXPECT_LE(e.GetSourceEnd(), c.SourceEnd());
  }
}

}  // namespace
}  // namespace draftwell

namespace draftwell {
namespace {

// Line type, line weight and colour by layer and by block: an entity on layer "0" inside
// references takes the innermost reference's layer, one by block the reference's own.
TEST(DXFImageTest, ByLayerAndByBlockResolveThroughReferences) {
  const std::string tables =
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLTYPE\n0\nLTYPE\n2\nByLayer\n0\nLTYPE\n2\nByBlock\n"
      "0\nLTYPE\n2\nDASHED\n49\n1\n49\n-1\n0\nENDTAB\n0\nTABLE\n2\nLAYER\n"
      "0\nLAYER\n2\nDASHLAYER\n6\nDASHED\n62\n3\n370\n100\n0\nLAYER\n2\nRED\n62\n1\n370\n100\n"
      "0\nLAYER\n2\nBLUE\n62\n5\n0\nENDTAB\n0\nENDSEC\n";
  const std::string blocks =
      "0\nSECTION\n2\nBLOCKS\n"
      "0\nBLOCK\n2\nIN\n0\nLINE\n8\n0\n370\n-1\n11\n40\n0\nENDBLK\n"
      "0\nBLOCK\n2\nMID\n0\nINSERT\n2\nIN\n8\nRED\n0\nENDBLK\n"
      "0\nBLOCK\n2\nBB\n0\nLINE\n8\n0\n6\nBYBLOCK\n62\n0\n11\n40\n0\nENDBLK\n"
      "0\nBLOCK\n2\nBW\n0\nLINE\n8\n0\n370\n-2\n11\n40\n0\nENDBLK\n"
      "0\nENDSEC\n";
  struct Case {
    const char* name;
    std::string entities;
    TColor color;
    bool dashed;
    bool wide;
  };
  // Dashed lines are drawn thin whatever their weight.
  const Case cases[] = {
      {"by layer, with a ByLayer entry in the line-type table",
       Dxf({{0, "LINE"}, {8, "DASHLAYER"}, {6, "ByLayer"}, {370, "-1"}, {11, "40"}}),
       ACIToColor(3) & 0xFFFFFF, true, false},
      {"layer 0 in nested references: the innermost reference's layer",
       Dxf({{0, "INSERT"}, {2, "MID"}, {8, "BLUE"}}), ACIToColor(1) & 0xFFFFFF, false, true},
      {"by block: the reference's line type and colour",
       Dxf({{0, "INSERT"}, {2, "BB"}, {8, "BLUE"}, {6, "DASHED"}, {62, "6"}}),
       ACIToColor(6) & 0xFFFFFF, true, false},
      {"by block: the reference's weight",
       Dxf({{0, "INSERT"}, {2, "BW"}, {8, "BLUE"}, {370, "100"}}), ACIToColor(5) & 0xFFFFFF, false,
       true},
      {"by block outside references: its own layer's",
       Dxf({{0, "LINE"}, {8, "DASHLAYER"}, {6, "BYBLOCK"}, {11, "40"}}), ACIToColor(3) & 0xFFFFFF,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = Load(tables + blocks + EntitiesDxf(c.entities));
    TRecordingCanvas canvas(Surface(400, 100, 0.1));
    image->Draw(canvas, {0, 0, 400, 100});
    size_t points = 0;
    const std::vector<TCanvasRecord> drawn = Drawn(canvas.Records());
    ASSERT_FALSE(drawn.empty());
    for (const TCanvasRecord& r : drawn) {
      points += r.Points.size();
      EXPECT_EQ(r.Pen.Color & 0xFFFFFF, c.color);
      EXPECT_EQ(r.Pen.Width > 1, c.wide) << r.Pen.Width;
    }
    EXPECT_EQ(points > 4, c.dashed) << points;
  }
}

}  // namespace
}  // namespace draftwell
