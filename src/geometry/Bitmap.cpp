/*
 * Implements the in-memory bitmap. Sizes are checked against the side and byte caps before
 * anything is allocated, and pixels are kept top-down in rows padded to 32 bits. The 1-, 4- and
 * 8-bit formats carry a palette; the others pack colour into the pixel. PixelValue reads a pixel's
 * raw bits, and PixelColor turns them into 0xAABBGGRR through the palette or the channel layout.
 * Rotate rebuilds the pixel store in quarter turns, and SaveToBmp writes a BMP whose pixel offset
 * comes from BmpPixelOffset, while reading is left to ReadBmp.
 */
#include "geometry/Bitmap.h"

#include <algorithm>
#include <cstring>

#include "geometry/DibCodec.h"

namespace draftwell {

namespace {

// Little-endian, as BMP headers need: low byte first.
void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A palette colour 0x00BBGGRR to a BMP quad read as a word (0x00RRGGBB) and back: the
// same swap both ways.
uint32_t SwapRedBlue(uint32_t c) {
  // Example: 0x00112233 becomes 0x00332211, and a second swap restores it.
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Widens a 5-bit channel by repeating its top bits in the low ones, so 31 gives 255 and 0 stays 0;
// Expand6 does the same for 6 bits, so 63 gives 255.
uint32_t Expand5(uint32_t v) {
  return (v << 3) | (v >> 2);
}

uint32_t Expand6(uint32_t v) {
  return (v << 2) | (v >> 4);
}

// Copies pixel (sx, sy) of `src` to (dx, dy) of `dst`; both have the same format.
void CopyPixel(const TkqBitmapImage& src, int32_t sx, int32_t sy, uint8_t* dstRow, int32_t dx,
               int bits) {
  const uint8_t* srcRow = src.ScanLine(sy);
  // Whole-byte formats copy bits/8 bytes; sub-byte formats need the bit arithmetic below.
  if (bits >= 8) {
    const int bytes = bits / 8;
    std::memcpy(dstRow + static_cast<int64_t>(dx) * bytes,
                srcRow + static_cast<int64_t>(sx) * bytes, static_cast<size_t>(bytes));
    return;
  }
  const int64_t srcBit = static_cast<int64_t>(sx) * bits;
  const int64_t dstBit = static_cast<int64_t>(dx) * bits;
  const unsigned mask = (1u << bits) - 1;
  // Pixels fill each byte from its most significant bits: at 4 bits, pixel 3 starts at bit 12, in
  // byte 1, shifted right by 8-4-4 = 0.
  const unsigned value = (srcRow[srcBit / 8] >> (8 - bits - srcBit % 8)) & mask;
  // The pixel is ORed in, not assigned, so the destination row must start zeroed and each pixel
  // must be written once.
  dstRow[dstBit / 8] =
      static_cast<uint8_t>(dstRow[dstBit / 8] | (value << (8 - bits - dstBit % 8)));
}

}  // namespace

int BitsPerPixel(TkqPixelFormat format) {
  // Indexed by the enum's value; any value past the table's end gives 0 bits.
  static constexpr int kBits[] = {0, 1, 4, 8, 16, 16, 24, 32, 32};
  const auto i = static_cast<size_t>(format);
  return i < std::size(kBits) ? kBits[i] : 0;
}

int PaletteSize(TkqPixelFormat format) {
  const int bits = BitsPerPixel(format);
  // Only 1- to 8-bit formats have a palette, of 2^bits entries (2, 16 or 256); the others get 0.
  return bits > 0 && bits <= 8 ? 1 << bits : 0;
}

int64_t BitmapStride(TkqPixelFormat format, int64_t width) {
  // Rows round up to whole 32-bit words: width 10 at 4 bits is 40 bits, so (40+31)/32*4 = 8 bytes;
  // a negative width counts as 0.
  return (std::max<int64_t>(width, 0) * BitsPerPixel(format) + 31) / 32 * 4;
}

std::string BitmapCapProblem(int64_t width, int64_t height, TkqPixelFormat format) {
  // The checks run in order (sign, width, height, total bytes), so the message names the first
  // limit broken; an empty string means the size is allowed.
  if (width < 0 || height < 0) return "negative bitmap size";
  if (width > kMaxBitmapSide)
    return "width " + std::to_string(width) + " exceeds " + std::to_string(kMaxBitmapSide) +
           " pixels";
  if (height > kMaxBitmapSide)
    return "height " + std::to_string(height) + " exceeds " + std::to_string(kMaxBitmapSide) +
           " pixels";
  // Both sides are below 2^16 and the stride below 2^19: the product fits 64 bits.
  const int64_t bytes = BitmapStride(format, width) * height;
  if (bytes > kMaxBitmapBytes)
    return "bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels needs " + std::to_string(bytes) + " bytes, more than " +
           std::to_string(kMaxBitmapBytes);
  return {};
}

TkqBitmapImage::TkqBitmapImage(int64_t width, int64_t height, TkqPixelFormat format) {
  if (std::string problem = BitmapCapProblem(width, height, format); !problem.empty())
    throw EBitmapError(problem);
  // A zero side or no format passes the caps but leaves the default empty image, with nothing
  // allocated.
  if (width == 0 || height == 0 || format == TkqPixelFormat::None) return;
  width_ = static_cast<int32_t>(width);
  height_ = static_cast<int32_t>(height);
  format_ = format;
  stride_ = BitmapStride(format, width);
  // Palette entries and pixels all start at 0.
  palette_.assign(static_cast<size_t>(PaletteSize(format)), 0);
  pixels_.assign(static_cast<size_t>(stride_ * height), 0);
}

uint8_t* TkqBitmapImage::ScanLine(int32_t row) {
  // Rows out of range and empty bitmaps give null; PixelValue turns that into a pixel value of 0.
  if (row < 0 || row >= height_ || pixels_.empty()) return nullptr;
  return pixels_.data() + stride_ * row;
}

const uint8_t* TkqBitmapImage::ScanLine(int32_t row) const {
  if (row < 0 || row >= height_ || pixels_.empty()) return nullptr;
  return pixels_.data() + stride_ * row;
}

void TkqBitmapImage::SetPalette(std::span<const uint32_t> colours) {
  const size_t n = std::min(colours.size(), palette_.size());
  std::copy_n(colours.begin(), n, palette_.begin());
}

uint32_t TkqBitmapImage::PixelValue(int32_t x, int32_t y) const {
  const uint8_t* row = ScanLine(y);
  // Any pixel outside the image reads as 0.
  if (!row || x < 0 || x >= width_) return 0;
  const int bits = Bits();
  if (bits < 8) {
    const int64_t bit = static_cast<int64_t>(x) * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
  }
  const uint8_t* p = row + static_cast<int64_t>(x) * (bits / 8);
  // Multi-byte pixels are little-endian; a 16-bit value is p[0] | p[1] << 8.
  switch (bits) {
    case 8:
      return p[0];
    case 16:
      return static_cast<uint32_t>(p[0] | (p[1] << 8));
    case 24:
      return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    default:
      return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
}

uint32_t TkqBitmapImage::PixelColor(int32_t x, int32_t y) const {
  const uint32_t v = PixelValue(x, y);
  uint32_t r = 0, g = 0, b = 0, a = 255;
  switch (format_) {
    case TkqPixelFormat::Bits1:
    case TkqPixelFormat::Bits4:
    case TkqPixelFormat::Bits8:
      // An index beyond the palette is black, as the canvas draws it.
      return (v < palette_.size() ? palette_[v] & 0xFFFFFF : 0) | 0xFF000000u;
    case TkqPixelFormat::Rgb555:
      // Red sits in bits 10-14, green in 5-9 and blue in 0-4: 0x7C00 gives red 255 with green and
      // blue 0.
      r = Expand5((v >> 10) & 31), g = Expand5((v >> 5) & 31), b = Expand5(v & 31);
      break;
    case TkqPixelFormat::Rgb565:
      r = Expand5((v >> 11) & 31), g = Expand6((v >> 5) & 63), b = Expand5(v & 31);
      break;
    case TkqPixelFormat::Bgra32:
      // Only Bgra32 takes alpha from the top byte; every other format stays opaque at 255.
      a = v >> 24;
      [[fallthrough]];
    case TkqPixelFormat::Bgr24:
    case TkqPixelFormat::Bgrx32:
      b = v & 0xFF, g = (v >> 8) & 0xFF, r = (v >> 16) & 0xFF;
      break;
    case TkqPixelFormat::None:
      return 0;
  }
  return r | (g << 8) | (b << 16) | (a << 24);
}

void TkqBitmapImage::Rotate(int angle, const TRowProgress& progress) {
  // Only whole quarter turns count: the angle is divided by 90 with truncation and masked to 0..3,
  // so 270 gives 3, -90 gives -1 & 3 = 3, and 100 gives 1.
  const int turns = (angle / 90) & 3;
  if (turns == 0 || Empty()) return;
  // Quarter turns swap width and height; a half turn keeps them.
  const int32_t newWidth = turns == 2 ? width_ : height_;
  const int32_t newHeight = turns == 2 ? height_ : width_;
  const int64_t newStride = BitmapStride(format_, newWidth);
  // Zeroed, which the bit-addressed formats rely on: they OR their pixels in.
  std::vector<uint8_t> rotated(static_cast<size_t>(newStride * newHeight), 0);
  const int bits = Bits();
  for (int32_t r = 0; r < newHeight; ++r) {
    // Progress is reported once per output row, before that row is filled.
    if (progress) progress(r, newHeight);
    uint8_t* out = rotated.data() + newStride * r;
    // A half turn on whole-byte formats copies whole pixels directly; every other case goes pixel
    // by pixel through CopyPixel.
    if (turns == 2 && bits >= 8) {
      // Whole source rows from the bottom up, each from its last pixel to its first.
      const uint8_t* in = ScanLine(height_ - 1 - r);
      const int bytes = bits / 8;
      for (int32_t c = 0; c < newWidth; ++c)
        std::memcpy(out + static_cast<int64_t>(c) * bytes,
                    in + static_cast<int64_t>(width_ - 1 - c) * bytes, static_cast<size_t>(bytes));
      continue;
    }
    for (int32_t c = 0; c < newWidth; ++c) {
      switch (turns) {
        case 1:  // source columns from the last, each read from the top row down
          CopyPixel(*this, width_ - 1 - r, c, out, c, bits);
          break;
        case 3:  // source columns from the first, each read from the bottom row up
          CopyPixel(*this, r, height_ - 1 - c, out, c, bits);
          break;
        default:
          // Half turn for sub-byte formats: output pixel (c, r) reads the source mirrored in both
          // axes.
          CopyPixel(*this, width_ - 1 - c, height_ - 1 - r, out, c, bits);
          break;
      }
    }
  }
  // The members change only after the whole image is built, so an exception from the progress
  // callback leaves the bitmap as it was.
  pixels_ = std::move(rotated);
  width_ = newWidth;
  height_ = newHeight;
  stride_ = newStride;
}

int64_t TkqBitmapImage::BmpPixelOffset() const {
  // Pixel data follows the file header and the info header, then either the palette at 4 bytes per
  // entry or, for Rgb565, three 4-byte channel masks.
  int64_t info = kDibInfoHeaderSize;
  if (PaletteSize(format_) > 0)
    info += 4 * int64_t{PaletteSize(format_)};
  else if (format_ == TkqPixelFormat::Rgb565)
    info += 12;
  return kBmpFileHeaderSize + info;
}

std::string TkqBitmapImage::SaveToBmp() const {
  if (Empty()) throw EBitmapError("an empty bitmap cannot be saved");
  const int64_t offset = BmpPixelOffset();
  const int64_t pixelBytes = stride_ * height_;
  std::string out;
  out.reserve(static_cast<size_t>(offset + pixelBytes));
  out += "BM";
  // Files above 4 GiB cannot be written; the caps keep bitmaps far below that.
  Put32(out, static_cast<uint32_t>(offset + pixelBytes));
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(offset));
  Put32(out, kDibInfoHeaderSize);
  Put32(out, static_cast<uint32_t>(width_));
  Put32(out, static_cast<uint32_t>(-height_));  // negative: rows run top-down
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(Bits()));
  // Only Rgb565 is written with bit-field masks; every other format, Rgb555 included, uses the
  // plain RGB compression value.
  Put32(out, format_ == TkqPixelFormat::Rgb565 ? kBiBitfields : kBiRgb);
  Put32(out, static_cast<uint32_t>(pixelBytes));
  Put32(out, 3780);  // 96 dpi
  Put32(out, 3780);
  // The palette's entry count goes into the colours-used field, which is 0 for formats without a
  // palette.
  Put32(out, static_cast<uint32_t>(palette_.size()));
  Put32(out, 0);
  // SwapRedBlue makes each quad come out as the bytes blue, green, red, 0.
  for (uint32_t c : palette_) Put32(out, SwapRedBlue(c));
  if (format_ == TkqPixelFormat::Rgb565) {
    // The red, green and blue masks of the 5-6-5 layout, in that order.
    Put32(out, 0xF800);
    Put32(out, 0x07E0);
    Put32(out, 0x001F);
  }
  // Rows are written as stored, top-down with their 32-bit padding, matching the negative height
  // above.
  out.append(reinterpret_cast<const char*>(pixels_.data()), pixels_.size());
  return out;
}

TkqBitmapImage TkqBitmapImage::LoadFromBmp(std::string_view bytes) {
  return ReadBmp(bytes);
}

}  // namespace draftwell
