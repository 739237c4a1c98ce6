/*
 * Wraps a shared, immutable TkqBitmapImage in the TkqBitmap graphic, with copy-on-write. Assign
 * shares the image, and Own copies it before a change. Width, height and format are cached from
 * the image by TakeSize after loads and rotations, and set by Rebuild when the size or format
 * changes. PixelViewOf turns the image into the canvas's pixel view for Draw.
 */
#include "platform/Bitmap.h"

#include <istream>
#include <iterator>
#include <ostream>

namespace draftwell {

namespace {

// A single empty image, shared by default-constructed bitmaps and by ones given a null image.
const std::shared_ptr<const TkqBitmapImage>& EmptyImage() {
  static const auto empty = std::make_shared<const TkqBitmapImage>();
  return empty;
}

// Any format not listed maps to Bgrx32.
TPixelFormat CanvasFormat(TkqPixelFormat format) {
  switch (format) {
    case TkqPixelFormat::Bits1:
      return TPixelFormat::Indexed1;
    case TkqPixelFormat::Bits4:
      return TPixelFormat::Indexed4;
    case TkqPixelFormat::Bits8:
      return TPixelFormat::Indexed8;
    case TkqPixelFormat::Rgb555:
      return TPixelFormat::Rgb555;
    case TkqPixelFormat::Rgb565:
      return TPixelFormat::Rgb565;
    case TkqPixelFormat::Bgr24:
      return TPixelFormat::Bgr24;
    case TkqPixelFormat::Bgra32:
      return TPixelFormat::Bgra32;
    default:
      return TPixelFormat::Bgrx32;
  }
}

}  // namespace

// Data points into the image's pixels, so the view must not outlive the image. An empty image
// gives a default view.
TPixelView PixelViewOf(const TkqBitmapImage& image) {
  TPixelView view;
  if (image.Empty()) return view;
  view.Data = image.Pixels().data();
  view.Width = image.Width();
  view.Height = image.Height();
  view.Stride = image.Stride();
  view.Format = CanvasFormat(image.Format());
  view.Palette = image.Palette();
  return view;
}

TkqBitmap::TkqBitmap() : image_(EmptyImage()) {}

TkqBitmap::TkqBitmap(std::shared_ptr<const TkqBitmapImage> image)
    : image_(image ? std::move(image) : EmptyImage()) {
  TakeSize();
}

void TkqBitmap::TakeSize() {
  width_ = image_->Width();
  height_ = image_->Height();
  format_ = image_->Format();
}

void TkqBitmap::Draw(TCanvas& canvas, const TRect& rect) {
  if (Empty()) return;
  // The whole image is stretched onto rect with the current raster operation.
  canvas.StretchImage(PixelViewOf(*image_), TRect{0, 0, Width(), Height()}, rect, rop_);
}

void TkqBitmap::LoadFromStream(std::istream& stream) {
  // The stream is read to its end into memory before parsing.
  const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  try {
    // The image is replaced only when parsing succeeds. On a parse error, the old image and cached
    // sizes stay.
    image_ = std::make_shared<const TkqBitmapImage>(TkqBitmapImage::LoadFromBmp(bytes));
  } catch (const EBitmapError& e) {
    throw EInvalidGraphic(std::string("Bitmap image is not valid: ") + e.what());
  }
  TakeSize();
  // A loaded bitmap goes back to a plain copy when drawn.
  rop_ = kSrcCopy;
  Changed();
}

void TkqBitmap::SaveToStream(std::ostream& stream) const {
  std::string bytes;
  try {
    bytes = image_->SaveToBmp();
  } catch (const EBitmapError& e) {
    throw EInvalidGraphic(e.what());
  }
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream's state after write is checked, so a failed write throws instead of passing
  // silently.
  if (!stream) throw EInvalidGraphic("Cannot write the bitmap");
}

void TkqBitmap::LoadFromClipboardFormat(std::string_view, std::string_view) {
  throw EInvalidGraphic("Not implemented");
}

std::string TkqBitmap::SaveToClipboardFormat() const {
  throw EInvalidGraphic("Not implemented");
}

void TkqBitmap::Assign(const TkqBitmap& source) {
  if (&source == this) return;
  image_ = source.image_;
  width_ = source.width_;
  height_ = source.height_;
  format_ = source.format_;
  rop_ = source.rop_;
  Changed();
}

TkqBitmapImage& TkqBitmap::Own() {
  // Shared pixels are copied before a change, so the other holders keep theirs.
  if (image_.use_count() != 1 || image_ == EmptyImage())
    image_ = std::make_shared<const TkqBitmapImage>(*image_);
  return const_cast<TkqBitmapImage&>(*image_);
}

void TkqBitmap::Rebuild(int64_t width, int64_t height, TkqPixelFormat format) {
  // Made before anything changes: a size beyond the caps leaves the bitmap as it was.
  auto rebuilt = std::make_shared<const TkqBitmapImage>(width, height, format);
  image_ = std::move(rebuilt);
  // The cached sizes are narrowed to int32_t only after the new image has been built.
  width_ = static_cast<int32_t>(width);
  height_ = static_cast<int32_t>(height);
  format_ = format;
  Changed();
}

void TkqBitmap::SetPixelFormat(TkqPixelFormat format) {
  // Each setter rebuilds only on a real change. Rebuilding makes a new image and does not convert
  // the old pixels.
  if (format != format_) Rebuild(width_, height_, format);
}

void TkqBitmap::SetWidth(int64_t width) {
  if (width != width_) Rebuild(width, height_, format_);
}

void TkqBitmap::SetHeight(int64_t height) {
  if (height != height_) Rebuild(width_, height, format_);
}

void TkqBitmap::SetPalette(std::span<const uint32_t> colours) {
  // Only formats with a palette take colours; a PaletteSize of 0 means there is none.
  if (PaletteSize(format_) == 0 || Empty()) return;
  Own().SetPalette(colours);
  Changed();
}

uint8_t* TkqBitmap::ScanLine(int32_t row) {
  if (Empty()) return nullptr;
  // Handing out a writable row first unshares the image; Changed is not called here.
  return Own().ScanLine(row);
}

void TkqBitmap::Rotate(int angle) {
  // (angle / 90) & 3 counts quarter turns: 45 and 360 give 0 and do nothing, while 270 and -90
  // both give 3.
  if (Empty() || ((angle / 90) & 3) == 0) return;
  Own().Rotate(angle, OnRowProgress);
  // A quarter turn swaps width and height, so the cached size is taken again.
  TakeSize();
  Changed();
}

}  // namespace draftwell
