#pragma once
// The pixels of a large device-independent bitmap: one block of rows, top-down, with its
// palette. It lives here, below the model and the platform, because the readers make
// bitmaps (PCL raster rows, CGM cell arrays, embedded SVG pictures, DWG and DXF images),
// the model holds them, and the platform draws and saves them; none of these may reach
// the others. The graphic that draws a bitmap on a canvas is TkqBitmap (platform/Bitmap.h).
// Copies share one TkqBitmapImage through std::shared_ptr and make their own before they
// change it.
//
// The interface is plain on purpose: width, height, bits per pixel, palette, rows. Sizes
// are checked against the caps before anything is allocated, and every byte count is
// computed in 64 bits, so a hostile header can neither wrap a size nor ask for more
// memory than the caps allow.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/Errors.h"

namespace draftwell {

/// Pixel layouts, numbered as the platform's pixel formats: 1, 4 and 8 bits index the
/// palette (most significant bits first); Rgb555 and Rgb565 are little-endian words; Bgr24
/// and Bgrx32 hold blue, green, red (and an unused byte); Bgra32 carries straight alpha.
enum class TkqPixelFormat : uint8_t {
  None = 0,
  Bits1 = 1,
  Bits4 = 2,
  Bits8 = 3,
  Rgb555 = 4,
  Rgb565 = 5,
  Bgr24 = 6,
  Bgrx32 = 7,
  Bgra32 = 8,
};

/// Largest width or height of a bitmap (the 16-bit fields of the file headers).
inline constexpr int64_t kMaxBitmapSide = 65535;
/// Largest pixel block of one bitmap.
inline constexpr int64_t kMaxBitmapBytes = int64_t{1} << 30;

/// A bitmap that cannot be made, read or written; the message says why.
class EBitmapError : public EDraftwellError {
 public:
  using EDraftwellError::EDraftwellError;
};

int BitsPerPixel(TkqPixelFormat format);
/// Palette entries of a format: 2, 16 or 256 for the indexed ones, else 0.
int PaletteSize(TkqPixelFormat format);
/// Bytes of one row: whole 32-bit words, as device-independent bitmaps store them.
int64_t BitmapStride(TkqPixelFormat format, int64_t width);
/// Empty when the size and format fit the caps, else the reason ("width 70000 exceeds
/// 65535 pixels").
std::string BitmapCapProblem(int64_t width, int64_t height, TkqPixelFormat format);

class TkqBitmapImage {
 public:
  /// Called before each destination row of a rotation: the row and the number of rows.
  using TRowProgress = std::function<void(int32_t row, int32_t rows)>;

  TkqBitmapImage() = default;
  /// A bitmap of the size and format, every pixel 0 and the palette black. Throws
  /// EBitmapError when the size is negative or beyond the caps.
  TkqBitmapImage(int64_t width, int64_t height, TkqPixelFormat format);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  TkqPixelFormat Format() const { return format_; }
  int Bits() const { return BitsPerPixel(format_); }
  int64_t Stride() const { return stride_; }
  /// No pixels: a side or the format is 0.
  bool Empty() const { return pixels_.empty(); }

  /// The row, top-down; null when the row is outside the bitmap.
  uint8_t* ScanLine(int32_t row);
  const uint8_t* ScanLine(int32_t row) const;
  std::span<const uint8_t> Pixels() const { return pixels_; }

  /// Colours of the indexed formats, 0x00BBGGRR (red in the lowest byte, as the canvas's).
  const std::vector<uint32_t>& Palette() const { return palette_; }
  /// Copies up to PaletteSize entries; the rest stay as they were.
  void SetPalette(std::span<const uint32_t> colours);

  /// The palette index or packed value of a pixel (B | G << 8 | R << 16 for 24 and 32
  /// bits, with alpha << 24 for Bgra32); 0 outside the bitmap.
  uint32_t PixelValue(int32_t x, int32_t y) const;
  /// The colour of a pixel as 0xAABBGGRR (alpha 255 unless Bgra32 says otherwise).
  uint32_t PixelColor(int32_t x, int32_t y) const;
  /// A one-bit bitmap: drawn inverted on black backgrounds so its lines stay visible.
  bool IsMonochrome() const { return format_ == TkqPixelFormat::Bits1; }

  /// Turns the bitmap by (angle div 90) mod 4 quarter turns counter-clockwise, division
  /// truncating toward zero (so -90 turns three times and -45 not at all). The pixels
  /// move into one new block; `progress` is called before each of its rows.
  void Rotate(int angle, const TRowProgress& progress = {});

  /// The bitmap as a BMP file: top-down rows, the palette of indexed formats, colour
  /// masks for 16-bit 565.
  std::string SaveToBmp() const;
  /// Size in bytes of the BMP header before the pixels (14 + info + palette or masks).
  int64_t BmpPixelOffset() const;
  /// Reads a BMP file: 1, 4, 8, 16, 24 and 32 bits, uncompressed or with colour masks
  /// of the common layouts, rows top-down or bottom-up. Throws EBitmapError naming what
  /// is wrong for anything else, for sizes beyond the caps and for data the file does
  /// not hold.
  static TkqBitmapImage LoadFromBmp(std::string_view bytes);

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  TkqPixelFormat format_ = TkqPixelFormat::None;
  int64_t stride_ = 0;
  std::vector<uint32_t> palette_;
  std::vector<uint8_t> pixels_;
};

}  // namespace draftwell
