// The metafile player: Windows metafiles built record by record in the test, played onto
// the recording canvas, and checked by the primitives and device points they produce.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/PictureFormats.h"
#include "platform/RecordingCanvas.h"
#include "platform/emf/MetafileGraphic.h"
#include "platform/emf/MetafilePlayer.h"

namespace draftwell {
namespace {

// A WMF written as 16-bit words: header, then records of (function, parameters).
class TWmfWriter {
 public:
  explicit TWmfWriter(uint16_t objects = 8) : objects_(objects) {}
  TWmfWriter& Record(uint16_t function, std::vector<uint16_t> params) {
    const uint32_t size = static_cast<uint32_t>(3 + params.size());
    words_.push_back(static_cast<uint16_t>(size & 0xFFFF));
    words_.push_back(static_cast<uint16_t>(size >> 16));
    words_.push_back(function);
    words_.insert(words_.end(), params.begin(), params.end());
    return *this;
  }
  std::string Bytes() const {
    std::vector<uint16_t> all = {1, 9, 0x300, 0, 0, objects_, 0, 0, 0};
    all.insert(all.end(), words_.begin(), words_.end());
    all.insert(all.end(), {3, 0, 0});  // end record
    std::string out;
    for (const uint16_t w : all) {
      out.push_back(static_cast<char>(w & 0xFF));
      out.push_back(static_cast<char>(w >> 8));
    }
    return out;
  }

 private:
  uint16_t objects_;
  std::vector<uint16_t> words_;
};

uint16_t W(int v) {
  return static_cast<uint16_t>(static_cast<int16_t>(v));
}

std::vector<uint16_t> Colour(uint32_t c) {
  return {static_cast<uint16_t>(c & 0xFFFF), static_cast<uint16_t>(c >> 16)};
}

// A 2 x 1 bitmap of 24-bit pixels (rows padded to 4 bytes), as 16-bit words.
std::vector<uint16_t> TinyDib() {
  std::string d(40 + 8, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, 2);
  put32(8, 1);
  d[12] = 1;
  d[14] = 24;
  d[40 + 2] = '\xFF';  // red, then blue
  d[40 + 3] = '\xFF';
  std::vector<uint16_t> words;
  for (size_t i = 0; i < d.size(); i += 2)
    words.push_back(
        static_cast<uint16_t>(static_cast<uint8_t>(d[i]) | static_cast<uint8_t>(d[i + 1]) << 8));
  return words;
}

TEST(MetafilePlayerTest, WmfRecordsDrawScaledIntoTheRectangle) {
  std::vector<uint16_t> stretch = {0x0020, 0x00CC, 0, 1, 2, 0, 0, 20, 40, 10, 10};
  const std::vector<uint16_t> dib = TinyDib();
  stretch.insert(stretch.end(), dib.begin(), dib.end());
  std::vector<uint16_t> font = {W(-10), 0, 900, 0, 700, 0, 0};
  font.resize(9 + 16, 0);
  const char face[] = "Courier New";
  for (size_t i = 0; i < sizeof face - 1; ++i) {
    uint16_t& w = font[9 + i / 2];
    w = static_cast<uint16_t>(w | static_cast<uint8_t>(face[i]) << (8 * (i % 2)));
  }
  std::vector<uint16_t> pen = {0, 3, 0};
  const auto red = Colour(0x0000FF);
  pen.insert(pen.end(), red.begin(), red.end());
  std::vector<uint16_t> brush = {0};
  const auto green = Colour(0x00FF00);
  brush.insert(brush.end(), green.begin(), green.end());
  brush.push_back(0);
  const std::string wmf = TWmfWriter()
                              .Record(0x020B, {0, 0})     // window origin
                              .Record(0x020C, {50, 100})  // window extent (y, x)
                              .Record(0x02FA, pen)        // object 0
                              .Record(0x02FC, brush)      // object 1
                              .Record(0x02FB, font)       // object 2
                              .Record(0x012D, {0})
                              .Record(0x012D, {1})
                              .Record(0x012D, {2})
                              .Record(0x0214, {5, 10})   // move to (10, 5)
                              .Record(0x0213, {15, 30})  // line to (30, 15)
                              .Record(0x0325, {3, 0, 0, 10, 0, 10, 10})
                              .Record(0x0324, {3, 20, 20, 30, 20, 25, 30})
                              .Record(0x041B, {40, 90, 30, 60})   // rectangle
                              .Record(0x0418, {50, 100, 40, 80})  // ellipse
                              .Record(0x0209, Colour(0xFF0000))
                              .Record(0x0102, {1})  // transparent text
                              .Record(0x0521, {2, 'H' | 'i' << 8, 45, 5})
                              .Record(0x0F43, stretch)
                              .Record(0x1234, {1, 2})  // unknown
                              .Record(0x012D, {7})     // empty slot
                              .Record(0x012D, {300})   // beyond the table
                              .Record(0x01F0, {0})
                              .Bytes();
  TRecordingCanvas canvas(400, 200);
  const TMetafileStats stats = PlayMetafile(canvas, wmf, {0, 0, 200, 100});
  EXPECT_FALSE(stats.Damaged);
  EXPECT_EQ(stats.Skipped.at(0x1234), 1);
  EXPECT_EQ(stats.Skipped.at(0x012D), 1);  // 300 is beyond the table; slot 7 is empty

  const auto lines = canvas.RecordsOf(TCanvasOp::Polyline);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Points, (std::vector<TDevicePoint>{{20, 10}, {60, 30}}));
  EXPECT_EQ(lines[0].Pen.Color, 0x0000FFu);
  EXPECT_EQ(lines[0].Pen.Width, 6);  // 3 units, two pixels each
  EXPECT_EQ(lines[1].Points, (std::vector<TDevicePoint>{{0, 0}, {20, 0}, {20, 20}}));

  const auto fills = canvas.RecordsOf(TCanvasOp::PolyPolygon);
  ASSERT_EQ(fills.size(), 3u);  // polygon, rectangle, ellipse
  EXPECT_EQ(fills[0].Points, (std::vector<TDevicePoint>{{40, 40}, {60, 40}, {50, 60}}));
  EXPECT_EQ(fills[0].Brush.Color, 0x00FF00u);
  EXPECT_EQ(fills[1].Points,
            (std::vector<TDevicePoint>{{120, 60}, {180, 60}, {180, 80}, {120, 80}}));
  EXPECT_GT(fills[2].Points.size(), 8u);
  for (const TDevicePoint& p : fills[2].Points) {
    EXPECT_GE(p.X, 160);
    EXPECT_LE(p.X, 200);
    EXPECT_GE(p.Y, 80);
    EXPECT_LE(p.Y, 100);
  }

  const auto texts = canvas.RecordsOf(TCanvasOp::TextOut);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].Text, u"Hi");
  EXPECT_EQ(texts[0].Points[0], (TDevicePoint{10, 90}));
  EXPECT_EQ(texts[0].TextColor, 0xFF0000u);
  EXPECT_EQ(texts[0].Font.Face, "Courier New");
  EXPECT_EQ(texts[0].Font.Height, -20);
  EXPECT_EQ(texts[0].Font.Escapement, 900);
  EXPECT_TRUE(texts[0].Font.Style & kFontBold);
  EXPECT_EQ(texts[0].Brush.Style, TBrushStyle::Clear);

  const auto images = canvas.RecordsOf(TCanvasOp::StretchImage);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].Rect, (TRect{20, 20, 100, 60}));
  EXPECT_EQ(images[0].ImageSize, (TSize{2, 1}));
  EXPECT_EQ(images[0].ImageFormat, TPixelFormat::Bgr24);
  // Everything stays inside the rectangle, and the canvas state is as it was.
  EXPECT_EQ(canvas.SaveDepth(), 0u);
  EXPECT_FALSE(canvas.IsClipped());
}

// Run-length coded bitmaps are drawn as the others are, not skipped.
TEST(MetafilePlayerTest, RunLengthCodedBitmapsAreDrawn) {
  // A 4 x 2 bitmap of 8 bits with two palette entries: one run a row.
  std::string d(40, '\0');
  d[0] = 40, d[4] = 4, d[8] = 2, d[12] = 1, d[14] = 8, d[16] = 1, d[32] = 2;
  d += std::string("\0\0\0\0\xFF\xFF\xFF\0", 8);
  d += std::string("\x04\x01\x00\x00\x04\x00\x00\x01", 8);
  std::vector<uint16_t> stretch = {0x0020, 0x00CC, 0, 2, 4, 0, 0, 20, 40, 10, 10};
  for (size_t i = 0; i < d.size(); i += 2)
    stretch.push_back(
        static_cast<uint16_t>(static_cast<uint8_t>(d[i]) | static_cast<uint8_t>(d[i + 1]) << 8));
  const std::string wmf = TWmfWriter().Record(0x020C, {50, 100}).Record(0x0F43, stretch).Bytes();
  TRecordingCanvas canvas(400, 200);
  const TMetafileStats stats = PlayMetafile(canvas, wmf, {0, 0, 200, 100});
  EXPECT_EQ(stats.SkippedTotal(), 0);
  const auto images = canvas.RecordsOf(TCanvasOp::StretchImage);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].ImageSize, (TSize{4, 2}));
  EXPECT_EQ(images[0].ImageFormat, TPixelFormat::Indexed8);
}

TEST(MetafilePlayerTest, DamagedMetafilesStopWhereTheDataEnd) {
  std::string wmf = TWmfWriter()
                        .Record(0x020C, {10, 10})
                        .Record(0x0325, {2, 0, 0, 10, 10})
                        .Record(0x0325, {2, 0, 0, 5, 5})
                        .Bytes();
  // The second polyline claims far more words than there are.
  wmf[18 + 10 + 16] = '\x7F';
  TRecordingCanvas canvas(100, 100);
  const TMetafileStats stats = PlayMetafile(canvas, wmf, {0, 0, 100, 100});
  EXPECT_TRUE(stats.Damaged);
  EXPECT_EQ(canvas.RecordsOf(TCanvasOp::Polyline).size(), 1u);

  // A polyline whose count runs past its record draws what the record holds.
  const std::string overlong =
      TWmfWriter().Record(0x020C, {10, 10}).Record(0x0325, {60000, 0, 0, 10, 10}).Bytes();
  canvas.Clear();
  EXPECT_FALSE(PlayMetafile(canvas, overlong, {0, 0, 100, 100}).Damaged);
  ASSERT_EQ(canvas.RecordsOf(TCanvasOp::Polyline).size(), 1u);
  EXPECT_EQ(canvas.RecordsOf(TCanvasOp::Polyline)[0].Points.size(), 2u);

  canvas.Clear();
  EXPECT_TRUE(PlayMetafile(canvas, "not a metafile", {0, 0, 100, 100}).Damaged);
  EXPECT_TRUE(canvas.Records().empty());
}

// An EMF of a header (frame 0-1000 hundredths of a millimetre on a 100-pixel, 10-mm
// device, so one logical unit is one device pixel) and 16-bit polygon and EOF records.
std::string TinyEmf() {
  std::string e(88, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) e[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  put32(0, 1);
  put32(4, 88);
  put32(32, 1000);  // frame right
  put32(36, 1000);  // frame bottom
  put32(40, 0x464D4520);
  put32(44, 0x10000);
  e[56] = 1;  // handles
  put32(72, 100);
  put32(76, 100);
  put32(80, 10);
  put32(84, 10);
  std::string poly(28 + 12, '\0');
  auto putp = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) poly[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  putp(0, 86);
  putp(4, 40);
  putp(24, 3);
  const int16_t xy[] = {0, 0, 100, 0, 50, 100};
  for (size_t i = 0; i < 6; ++i) {
    poly[28 + 2 * i] = static_cast<char>(xy[i] & 0xFF);
    poly[28 + 2 * i + 1] = static_cast<char>((xy[i] >> 8) & 0xFF);
  }
  std::string eof(20, '\0');
  eof[0] = 14;
  eof[4] = 20;
  return e + poly + eof;
}

TEST(MetafilePlayerTest, EmfFrameFillsTheRectangle) {
  TRecordingCanvas canvas(400, 400);
  const TMetafileStats stats = PlayMetafile(canvas, TinyEmf(), {100, 100, 300, 300});
  EXPECT_FALSE(stats.Damaged);
  const auto fills = canvas.RecordsOf(TCanvasOp::PolyPolygon);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].Points, (std::vector<TDevicePoint>{{100, 100}, {300, 100}, {200, 300}}));
  EXPECT_EQ(fills[0].Brush.Color, 0xFFFFFFu);  // the default brush
}

TEST(MetafilePlayerTest, MetafilesOpenAsPictures) {
  TPictureFormats formats;
  RegisterMetafileFormats(formats);
  auto graphic = formats.CreateForFile("drawing.EMF");
  ASSERT_NE(graphic, nullptr);
  std::istringstream emf(TinyEmf());
  graphic->LoadFromStream(emf);
  EXPECT_EQ(graphic->Width(), 38);  // 10 mm at 96 dpi
  EXPECT_EQ(graphic->Height(), 38);
  ASSERT_NE(formats.FindExtension("wmf"), nullptr);
  std::istringstream junk("junk");
  EXPECT_THROW(graphic->LoadFromStream(junk), EInvalidGraphic);
  EXPECT_FALSE(graphic->Empty());  // the previous picture stays
}

}  // namespace
}  // namespace draftwell
