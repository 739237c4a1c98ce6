/*
 * Wraps the three DIB readers so that a read that fails with EBitmapError becomes an empty
 * optional; each read is capped at kMaxDibPixels. Also estimates a bitmap's mean colour from a
 * sparse grid of samples.
 */
#include "platform/emf/Dib.h"

#include <algorithm>

#include "geometry/DibCodec.h"

namespace draftwell {

namespace {

template <typename Read>
std::optional<TkqBitmapImage> Decoded(Read&& read) {
  // Only EBitmapError becomes nullopt; any other exception from a reader still propagates.
  try {
    return read();
  } catch (const EBitmapError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<TkqBitmapImage> DecodeDib(std::string_view info, std::string_view bits) {
  return Decoded([&] { return ReadDib(info, bits, kMaxDibPixels); });
}

std::optional<TkqBitmapImage> DecodePackedDib(std::string_view dib) {
  return Decoded([&] { return ReadPackedDib(dib, kMaxDibPixels); });
}

std::optional<TkqBitmapImage> DecodeBmpFile(std::string_view file) {
  return Decoded([&] { return ReadBmp(file, kMaxDibPixels); });
}

TColor AverageColor(const TkqBitmapImage& image) {
  // Sampled, so a large pattern costs no more than a small one.
  uint64_t r = 0, g = 0, b = 0, n = 0;
  // Takes about 16 samples per axis: a 1000-pixel-wide image steps by 62 and samples 17 columns.
  // Images smaller than 16 pixels are sampled in full.
  const int32_t stepX = std::max(1, image.Width() / 16), stepY = std::max(1, image.Height() / 16);
  for (int32_t y = 0; y < image.Height(); y += stepY)
    for (int32_t x = 0; x < image.Width(); x += stepX) {
      const uint32_t c = image.PixelColor(x, y);  // 0xAABBGGRR
      r += c & 0xFF;
      g += (c >> 8) & 0xFF;
      b += (c >> 16) & 0xFF;
      ++n;
    }
  // An image with no pixels averages to black.
  if (n == 0) return 0;
  return RGBColor(static_cast<uint8_t>(r / n), static_cast<uint8_t>(g / n),
                  static_cast<uint8_t>(b / n));
}

}  // namespace draftwell
