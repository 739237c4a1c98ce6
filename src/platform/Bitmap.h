#pragma once
// The large bitmap graphic: a TkqBitmapImage (geometry/Bitmap.h) drawn stretched into a
// rectangle with a raster operation, saved as and loaded from BMP. It is for raster data
// too large or too often rebuilt for a picture decoded by Qt: PCL raster rows, drawing
// images, cell arrays. Copies share the pixels and make their own before they change
// them. BMP files opened by the user go through the Qt raster pictures, which also read
// the compressed forms; this class is what the readers and the image entities draw with.

#include <memory>
#include <span>
#include <string>

#include "geometry/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Graphic.h"

namespace draftwell {

class TkqBitmap : public TGraphic {
 public:
  using TRowProgress = TkqBitmapImage::TRowProgress;

  TkqBitmap();
  /// Shares the pixels.
  explicit TkqBitmap(std::shared_ptr<const TkqBitmapImage> image);

  void Draw(TCanvas& canvas, const TRect& rect) override;
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  bool Empty() const override { return image_->Empty(); }
  /// Reads a BMP file; the content stays as it was when the data cannot be read.
  void LoadFromStream(std::istream& stream) override;
  void SaveToStream(std::ostream& stream) const override;
  /// Bitmaps have no clipboard format of their own: both raise "Not implemented".
  void LoadFromClipboardFormat(std::string_view format, std::string_view data) override;
  std::string SaveToClipboardFormat() const override;

  /// Takes the size, format and raster operation of the other and shares its pixels.
  void Assign(const TkqBitmap& source);

  TkqPixelFormat PixelFormat() const { return format_; }
  /// A change of format or size rebuilds the pixels (all 0); throws EBitmapError beyond
  /// the caps, keeping the bitmap as it was.
  void SetPixelFormat(TkqPixelFormat format);
  void SetWidth(int64_t width);
  void SetHeight(int64_t height);
  void SetPalette(std::span<const uint32_t> colours);
  /// The row for writing (the pixels become this bitmap's own first); null outside.
  uint8_t* ScanLine(int32_t row);
  /// Turns the bitmap by quarter turns (TkqBitmapImage::Rotate), calling OnRowProgress
  /// before each new row.
  void Rotate(int angle);

  uint32_t RasterOperation() const { return rop_; }
  void SetRasterOperation(uint32_t rop) { rop_ = rop; }
  /// The pixels, shared.
  const std::shared_ptr<const TkqBitmapImage>& Image() const { return image_; }

  TRowProgress OnRowProgress;

 private:
  TkqBitmapImage& Own();
  void Rebuild(int64_t width, int64_t height, TkqPixelFormat format);
  void TakeSize();

  std::shared_ptr<const TkqBitmapImage> image_;
  // Kept apart from the pixels: a reader sets them one by one, and the bitmap stays
  // empty until all three are non-zero.
  int32_t width_ = 0;
  int32_t height_ = 0;
  TkqPixelFormat format_ = TkqPixelFormat::None;
  uint32_t rop_ = kSrcCopy;
};

/// The canvas view of a bitmap's pixels; valid while the bitmap is alive and unchanged.
/// Empty (no data) for an empty bitmap.
TPixelView PixelViewOf(const TkqBitmapImage& image);

}  // namespace draftwell
