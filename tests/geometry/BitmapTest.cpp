// The large bitmap: quarter turns of every pixel format, the caps on its size, BMP files
// written and read back, and the graphic that shares and draws it.

#include "geometry/Bitmap.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "geometry/DibCodec.h"
#include "platform/Bitmap.h"
#include "platform/RecordingCanvas.h"

namespace draftwell {
namespace {

// A bitmap whose pixel (x, y) holds a value made from x and y, within the format's range.
TkqBitmapImage Numbered(int32_t w, int32_t h, TkqPixelFormat format) {
  TkqBitmapImage image(w, h, format);
  const int bits = image.Bits();
  const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t v = (static_cast<uint32_t>(x) * 7 + static_cast<uint32_t>(y) * 13 + 1) & mask;
      uint8_t* row = image.ScanLine(y);
      if (bits < 8) {
        const int64_t bit = int64_t{x} * bits;
        row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (v << (8 - bits - bit % 8)));
      } else {
        for (int b = 0; b < bits / 8; ++b)
          row[int64_t{x} * (bits / 8) + b] = static_cast<uint8_t>(v >> (8 * b));
      }
    }
  return image;
}

TEST(BitmapTest, QuarterTurnsMoveEveryPixelOfEveryFormat) {
  for (auto format : {TkqPixelFormat::Bits1, TkqPixelFormat::Bits4, TkqPixelFormat::Bits8,
                      TkqPixelFormat::Rgb565, TkqPixelFormat::Bgr24, TkqPixelFormat::Bgra32}) {
    SCOPED_TRACE(static_cast<int>(format));
    const TkqBitmapImage source = Numbered(9, 5, format);
    struct Case {
      int angle;
      int turns;
    };
    // Division truncates toward zero: -90 is three turns, -45 and 360 none.
    for (const Case c : {Case{90, 1}, Case{180, 2}, Case{270, 3}, Case{-90, 3}, Case{450, 1},
                         Case{0, 0}, Case{360, 0}, Case{-45, 0}, Case{89, 0}}) {
      SCOPED_TRACE(c.angle);
      TkqBitmapImage turned = source;
      int rows = 0, announced = 0;
      turned.Rotate(c.angle, [&](int32_t row, int32_t count) {
        EXPECT_EQ(row, rows++);
        announced = count;
      });
      const bool swapped = c.turns % 2 == 1;
      ASSERT_EQ(turned.Width(), swapped ? 5 : 9);
      ASSERT_EQ(turned.Height(), swapped ? 9 : 5);
      EXPECT_EQ(rows, c.turns ? turned.Height() : 0);
      EXPECT_EQ(announced, c.turns ? turned.Height() : 0);
      EXPECT_EQ(turned.Stride(), BitmapStride(format, turned.Width()));
      for (int32_t y = 0; y < turned.Height(); ++y)
        for (int32_t x = 0; x < turned.Width(); ++x) {
          int32_t sx = x, sy = y;
          if (c.turns == 1) sx = 8 - y, sy = x;  // rows are source columns, last first
          if (c.turns == 2) sx = 8 - x, sy = 4 - y;
          if (c.turns == 3) sx = y, sy = 4 - x;
          ASSERT_EQ(turned.PixelValue(x, y), source.PixelValue(sx, sy)) << x << "," << y;
        }
    }
  }
}

TEST(BitmapTest, SizesBeyondTheCapsAreRefusedNotTruncated) {
  // 70000 would be 4464 in a 16-bit field: refused whole.
  EXPECT_THROW(TkqBitmapImage(70000, 1, TkqPixelFormat::Bits8), EBitmapError);
  EXPECT_THROW(TkqBitmapImage(1, 65536, TkqPixelFormat::Bits8), EBitmapError);
  EXPECT_THROW(TkqBitmapImage(-1, 5, TkqPixelFormat::Bits8), EBitmapError);
  // Each side fits, the product does not: 65535 x 65535 x 4 bytes is computed in 64 bits
  // (it would wrap to less than 4 GiB in 32) and is more than the block cap.
  EXPECT_NE(BitmapCapProblem(65535, 65535, TkqPixelFormat::Bgra32).find("more than"),
            std::string::npos);
  EXPECT_EQ(BitmapStride(TkqPixelFormat::Bgra32, 65535) * 65535, int64_t{17179344900});
  EXPECT_EQ(BitmapCapProblem(65535, 1, TkqPixelFormat::Bgra32), "");
  TkqBitmap bitmap;
  bitmap.SetPixelFormat(TkqPixelFormat::Bits8);
  bitmap.SetWidth(10);
  EXPECT_THROW(bitmap.SetHeight(1 << 20), EBitmapError);
  EXPECT_EQ(bitmap.Height(), 0);  // left as it was
}

TEST(BitmapTest, BmpFilesRoundTripInEveryFormat) {
  for (auto format :
       {TkqPixelFormat::Bits1, TkqPixelFormat::Bits4, TkqPixelFormat::Bits8, TkqPixelFormat::Rgb555,
        TkqPixelFormat::Rgb565, TkqPixelFormat::Bgr24, TkqPixelFormat::Bgrx32}) {
    SCOPED_TRACE(static_cast<int>(format));
    TkqBitmapImage image = Numbered(11, 3, format);
    std::vector<uint32_t> palette(static_cast<size_t>(PaletteSize(format)));
    for (size_t i = 0; i < palette.size(); ++i)
      palette[i] = static_cast<uint32_t>(i * 0x010203) & 0xFFFFFF;
    image.SetPalette(palette);
    const std::string bmp = image.SaveToBmp();
    const TkqBitmapImage back = TkqBitmapImage::LoadFromBmp(bmp);
    EXPECT_EQ(back.Format(), format);
    EXPECT_EQ(back.Palette(), image.Palette());
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 11; ++x) ASSERT_EQ(back.PixelValue(x, y), image.PixelValue(x, y));
  }
  // An 8-bit file puts its pixels after the 14-byte file header, the 40-byte information
  // header and 256 palette entries.
  const std::string bmp = TkqBitmapImage(3, 2, TkqPixelFormat::Bits8).SaveToBmp();
  EXPECT_EQ(static_cast<uint8_t>(bmp[10]) | (static_cast<uint8_t>(bmp[11]) << 8), 1078);
}

TEST(BitmapTest, BottomUpFilesAndPalettesReadAsWindowsWritesThem) {
  // Two rows of 2 pixels, 24 bits, stored bottom-up: the first row in the file is the
  // bottom one.
  std::string bmp = TkqBitmapImage(2, 2, TkqPixelFormat::Bgr24).SaveToBmp();
  bmp[22] = 2;  // height +2: bottom-up
  bmp[23] = bmp[24] = bmp[25] = 0;
  bmp[54] = 0x11;  // file row 0, blue of pixel 0
  bmp[62] = 0x22;  // file row 1
  const TkqBitmapImage image = TkqBitmapImage::LoadFromBmp(bmp);
  EXPECT_EQ(image.PixelValue(0, 1), 0x11u);
  EXPECT_EQ(image.PixelValue(0, 0), 0x22u);
  // A palette entry is blue, green, red: colours come out with red in the lowest byte.
  TkqBitmapImage mono(1, 1, TkqPixelFormat::Bits1);
  const uint32_t red = 0x0000FF;
  mono.SetPalette(std::vector<uint32_t>{red, 0xFFFFFF});
  const std::string monoBmp = mono.SaveToBmp();
  EXPECT_EQ(static_cast<uint8_t>(monoBmp[54 + 2]), 0xFF);  // the quad's red byte
  EXPECT_EQ(TkqBitmapImage::LoadFromBmp(monoBmp).PixelColor(0, 0), 0xFF0000FFu);
}

TEST(BitmapTest, BrokenFilesAreRefusedWithTheirReason) {
  const std::string good = TkqBitmapImage(4, 4, TkqPixelFormat::Bgr24).SaveToBmp();
  const auto patched = [&](size_t at, uint32_t value, int bytes = 4) {
    std::string b = good;
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(value >> (8 * i));
    return b;
  };
  struct Case {
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {good.substr(0, 20), "not a BMP"},
      {"XX" + good.substr(2), "not a BMP"},
      {good.substr(0, good.size() - 1), "beyond the end"},
      {patched(18, 100000), "exceeds"},              // width
      {patched(22, 0x80000000u), "exceeds"},         // height -2^31: no negation overflow
      {patched(10, 0xFFFFFFF0u), "beyond the end"},  // pixel offset
      {patched(14, 0x7FFFFFFF), "does not fit"},     // header size
      {patched(28, 7, 2), "bits per pixel"},
      {patched(30, 1), "compressed"},  // RLE8
      {patched(18, 0), "without pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    try {
      TkqBitmapImage::LoadFromBmp(c.bytes);
      ADD_FAILURE() << "loaded";
    } catch (const EBitmapError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

// A packed DIB with a 40-byte header, `colours` palette entries (index i grey i) or
// colour masks, and the rows or run-length data as given.
std::string PackedDib(int32_t w, int32_t h, int bits, uint32_t compression,
                      const std::vector<uint32_t>& colours, const std::string& data) {
  std::string d(40, '\0');
  const auto put = [&d](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) d[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  put(0, 40, 4);
  put(4, static_cast<uint32_t>(w), 4);
  put(8, static_cast<uint32_t>(h), 4);
  put(12, 1, 2);
  put(14, static_cast<uint32_t>(bits), 2);
  put(16, compression, 4);
  put(32, compression == 3 ? 0 : static_cast<uint32_t>(colours.size()), 4);
  for (const uint32_t c : colours) {
    d.resize(d.size() + 4);
    put(d.size() - 4, c, 4);
  }
  return d + data;
}

std::vector<uint32_t> Greys(int n) {
  std::vector<uint32_t> out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint32_t>(i * 0x010101));
  return out;
}

std::vector<std::vector<uint32_t>> Indexes(const TkqBitmapImage& image) {
  std::vector<std::vector<uint32_t>> rows(static_cast<size_t>(image.Height()));
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) rows[y].push_back(image.PixelValue(x, y));
  return rows;
}

TEST(BitmapTest, RunLengthCodedDibsDecodeInsideTheBitmap) {
  using Rows = std::vector<std::vector<uint32_t>>;
  // Rows from the foot: a run and a row end; three indexes as they stand (padded) and a
  // jump up; a run of one; a run past the right edge (cut); the end; a run after it.
  const std::string rle8(
      "\x03\x05\x00\x00"
      "\x00\x03\x01\x02\x03\x00\x00\x02\x00\x01"
      "\x01\x09\x05\x07\x00\x01\x02\x04",
      22);
  const TkqBitmapImage eight = ReadPackedDib(PackedDib(4, 3, 8, 1, Greys(16), rle8));
  EXPECT_EQ(eight.Format(), TkqPixelFormat::Bits8);
  EXPECT_EQ(Indexes(eight), (Rows{{0, 0, 0, 9}, {1, 2, 3, 0}, {5, 5, 5, 0}}));
  // Four bits: a run alternates the two indexes of its byte.
  const std::string rle4("\x03\x12\x00\x03\x3F\x50\x00\x01", 8);
  const TkqBitmapImage four = ReadPackedDib(PackedDib(7, 1, 4, 2, Greys(16), rle4));
  EXPECT_EQ(Indexes(four), (Rows{{1, 2, 1, 3, 15, 5, 0}}));
  // Cut data, jumps and runs far outside stay inside the bitmap.
  for (const std::string& bad : {std::string("\x00", 1), std::string("\x00\x02\xFF\xFF\x05\x01", 6),
                                 std::string("\xFF\x01\x00\x03\x01", 5)}) {
    const TkqBitmapImage image = ReadPackedDib(PackedDib(4, 3, 8, 1, Greys(16), bad));
    EXPECT_EQ(image.Width(), 4);
  }
}

TEST(BitmapTest, DibsOfMetafilesKeepTheirChecks) {
  struct Case {
    const char* name;
    std::string dib;
    const char* reason;
  };
  const Case cases[] = {
      // A few bytes of runs must not ask for a bitmap of a quarter gigapixel and more.
      {"pixel cap", PackedDib(20000, 20000, 8, 1, Greys(2), std::string("\x00\x01", 2)), "exceeds"},
      {"top-down runs", PackedDib(4, -3, 8, 1, Greys(2), std::string("\x00\x01", 2)), "top-down"},
      {"runs of 24 bits", PackedDib(4, 3, 24, 1, {}, std::string(64, '\0')), "compressed"},
      {"rows beyond the data", PackedDib(4, 3, 24, 0, {}, std::string(35, '\0')), "beyond the end"},
      {"table beyond the data", PackedDib(4, 3, 8, 0, Greys(2), "").substr(0, 44),
       "beyond the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadPackedDib(c.dib, int64_t{1} << 28);
      ADD_FAILURE() << "decoded";
    } catch (const EBitmapError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  // Colour masks of any layout widen each channel to eight bits.
  const std::string masks("\x00\x0F\x00\x00\xF0\x00\x00\x00\x0F\x00\x00\x00", 12);
  const TkqBitmapImage image =
      ReadPackedDib(PackedDib(1, 1, 16, 3, {}, masks + std::string("\x3F\x08\x00\x00", 4)));
  EXPECT_EQ(image.PixelColor(0, 0), 0xFFFF3388u);  // red 8, green 3, blue 15 of 15
}

TEST(BitmapGraphicTest, CopiesSharePixelsUntilOneChanges) {
  TkqBitmap a;
  a.SetPixelFormat(TkqPixelFormat::Bgr24);
  a.SetWidth(3);
  a.SetHeight(2);
  a.ScanLine(0)[0] = 7;
  TkqBitmap b;
  b.Assign(a);
  EXPECT_EQ(b.Image(), a.Image());
  b.SetWidth(5);
  EXPECT_EQ(a.Width(), 3);
  EXPECT_EQ(a.ScanLine(0)[0], 7);
  TkqBitmap c;
  c.Assign(a);
  c.ScanLine(0)[0] = 9;  // writing a row takes a copy first
  EXPECT_EQ(a.ScanLine(0)[0], 7);
  c.Rotate(90);
  EXPECT_EQ(c.Width(), 2);
  EXPECT_EQ(a.Width(), 3);

  // Drawn stretched into the rectangle with its raster operation; empty draws nothing.
  TRecordingCanvas canvas(100, 100);
  a.SetRasterOperation(kSrcInvert);
  a.Draw(canvas, {10, 20, 40, 60});
  TkqBitmap().Draw(canvas, {0, 0, 10, 10});
  const auto records = canvas.RecordsOf(TCanvasOp::StretchImage);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Rect, (TRect{10, 20, 40, 60}));
  EXPECT_EQ(records[0].SourceRect, (TRect{0, 0, 3, 2}));
  EXPECT_EQ(records[0].Rop3, kSrcInvert);

  // Saved and loaded through streams; clipboard use is refused.
  std::stringstream stream;
  a.SaveToStream(stream);
  TkqBitmap d;
  d.LoadFromStream(stream);
  EXPECT_EQ(d.Width(), 3);
  EXPECT_EQ(d.Image()->PixelValue(0, 0), 7u);
  EXPECT_THROW(d.SaveToClipboardFormat(), EInvalidGraphic);
  std::istringstream junk("BMjunk");
  EXPECT_THROW(d.LoadFromStream(junk), EInvalidGraphic);
  EXPECT_EQ(d.Width(), 3);  // kept
}

}  // namespace
}  // namespace draftwell
