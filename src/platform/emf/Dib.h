#pragma once
// Device-independent bitmaps as metafiles, presentation streams and BMP files carry them:
// an info header (core, 40-byte or later), a colour table and pixel rows, bottom-up unless
// the height is negative. Decoded into the top-down rows a canvas stretches.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Canvas.h"

namespace draftwell {

struct TDibImage {
  std::vector<uint8_t> Pixels;  // top-down rows, Stride bytes apart
  int32_t Width = 0;
  int32_t Height = 0;
  int64_t Stride = 0;
  TPixelFormat Format = TPixelFormat::Bgrx32;
  std::vector<TColor> Palette;
  TPixelView View() const { return {Pixels.data(), Width, Height, Stride, Format, Palette}; }
  /// The mean colour, for fills that cannot tile the picture.
  TColor AverageColor() const;
};

/// Largest pixel count a bitmap may have here; a larger one is refused, never truncated.
inline constexpr int64_t kMaxDibPixels = int64_t{1} << 28;

/// Decodes a DIB whose header and colour table are `info` and whose rows are `bits`
/// (metafile records keep them apart). Empty when the header is not one this reads
/// (compressed rows other than bit fields, sizes beyond the data or kMaxDibPixels).
std::optional<TDibImage> DecodeDib(std::string_view info, std::string_view bits);
/// A packed DIB: header, colour table and rows one after the other.
std::optional<TDibImage> DecodePackedDib(std::string_view dib);
/// A BMP file: the file header names where the rows start.
std::optional<TDibImage> DecodeBmpFile(std::string_view file);

}  // namespace draftwell
