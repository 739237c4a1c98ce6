#include "platform/emf/Dib.h"

#include <algorithm>
#include <cstring>

#include "geometry/ByteOrder.h"

namespace draftwell {

namespace {

constexpr auto U16 = ReadLE16;
constexpr auto U32 = ReadLE32;

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitFields = 3;

// Shift and width of a colour mask, to widen any bit-field channel to eight bits.
struct TMask {
  uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;
  explicit TMask(uint32_t m) : Mask(m) {
    if (m == 0) return;
    while (((m >> Shift) & 1) == 0) ++Shift;
    while (Shift + Bits < 32 && ((m >> (Shift + Bits)) & 1)) ++Bits;
  }
  uint8_t Of(uint32_t v) const {
    if (Bits == 0) return 0;
    const uint32_t x = (v & Mask) >> Shift;
    const uint32_t max = Bits >= 32 ? 0xFFFFFFFFu : ((1u << Bits) - 1);
    return static_cast<uint8_t>(static_cast<uint64_t>(x) * 255 / max);
  }
};

}  // namespace

TColor TDibImage::AverageColor() const {
  // Sampled, so a large pattern costs no more than a small one.
  uint64_t r = 0, g = 0, b = 0, n = 0;
  const TPixelView view = View();
  const int32_t stepX = std::max(1, Width / 16), stepY = std::max(1, Height / 16);
  for (int32_t y = 0; y < Height; y += stepY)
    for (int32_t x = 0; x < Width; x += stepX) {
      const uint8_t* row = view.Data + y * Stride;
      TColor c = 0;
      switch (Format) {
        case TPixelFormat::Indexed1:
        case TPixelFormat::Indexed4:
        case TPixelFormat::Indexed8: {
          const int bits = Format == TPixelFormat::Indexed1   ? 1
                           : Format == TPixelFormat::Indexed4 ? 4
                                                              : 8;
          const size_t bit = static_cast<size_t>(x) * bits;
          const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
          c = index < Palette.size() ? Palette[index] : 0;
          break;
        }
        case TPixelFormat::Bgr24:
        case TPixelFormat::Bgrx32:
        case TPixelFormat::Bgra32: {
          const uint8_t* p = row + x * (Format == TPixelFormat::Bgr24 ? 3 : 4);
          c = RGBColor(p[2], p[1], p[0]);
          break;
        }
        case TPixelFormat::Rgb555:
        case TPixelFormat::Rgb565: {
          const uint16_t v = static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8);
          const bool six = Format == TPixelFormat::Rgb565;
          c = RGBColor(
              static_cast<uint8_t>(((v >> (six ? 11 : 10)) & 31) * 255 / 31),
              static_cast<uint8_t>(six ? ((v >> 5) & 63) * 255 / 63 : ((v >> 5) & 31) * 255 / 31),
              static_cast<uint8_t>((v & 31) * 255 / 31));
          break;
        }
      }
      r += RedOf(c);
      g += GreenOf(c);
      b += BlueOf(c);
      ++n;
    }
  if (n == 0) return 0;
  return RGBColor(static_cast<uint8_t>(r / n), static_cast<uint8_t>(g / n),
                  static_cast<uint8_t>(b / n));
}

std::optional<TDibImage> DecodeDib(std::string_view info, std::string_view bits) {
  if (info.size() < 12) return std::nullopt;
  const uint32_t headerSize = U32(info, 0);
  int64_t width = 0, height = 0;
  uint32_t bpp = 0, compression = kBiRgb, used = 0;
  size_t entrySize = 4;
  if (headerSize == 12) {
    width = U16(info, 4);
    height = static_cast<int16_t>(U16(info, 6));
    bpp = U16(info, 10);
    entrySize = 3;
  } else if (headerSize >= 40 && headerSize <= info.size()) {
    width = static_cast<int32_t>(U32(info, 4));
    height = static_cast<int32_t>(U32(info, 8));
    bpp = U16(info, 14);
    compression = U32(info, 16);
    used = U32(info, 32);
  } else {
    return std::nullopt;
  }
  const bool topDown = height < 0;
  height = height < 0 ? -height : height;
  if (width <= 0 || height <= 0 || width * height > kMaxDibPixels) return std::nullopt;
  size_t at = headerSize;
  uint32_t masks[3] = {0x7C00, 0x3E0, 0x1F};
  if (bpp == 32) {
    masks[0] = 0xFF0000;
    masks[1] = 0xFF00;
    masks[2] = 0xFF;
  }
  if (compression == kBiBitFields) {
    if (bpp != 16 && bpp != 32) return std::nullopt;
    // Masks follow a 40-byte header; later headers hold them inside.
    const size_t maskAt = headerSize == 40 ? headerSize : 40;
    if (info.size() < maskAt + 12) return std::nullopt;
    for (int i = 0; i < 3; ++i) masks[i] = U32(info, maskAt + 4 * static_cast<size_t>(i));
    if (headerSize == 40) at += 12;
  } else if (compression != kBiRgb) {
    return std::nullopt;
  }

  TDibImage out;
  out.Width = static_cast<int32_t>(width);
  out.Height = static_cast<int32_t>(height);
  if (bpp <= 8) {
    if (bpp != 1 && bpp != 4 && bpp != 8) return std::nullopt;
    const uint32_t count = std::min<uint32_t>(used == 0 ? (1u << bpp) : used, 256);
    for (uint32_t i = 0; i < count && at + entrySize <= info.size(); ++i, at += entrySize)
      out.Palette.push_back(RGBColor(static_cast<uint8_t>(info[at + 2]),
                                     static_cast<uint8_t>(info[at + 1]),
                                     static_cast<uint8_t>(info[at])));
  }
  const int64_t stride = (width * bpp + 31) / 32 * 4;
  if (stride <= 0 || static_cast<uint64_t>(stride) * static_cast<uint64_t>(height) > bits.size())
    return std::nullopt;

  TPixelFormat format;
  bool convert = false;
  switch (bpp) {
    case 1:
      format = TPixelFormat::Indexed1;
      break;
    case 4:
      format = TPixelFormat::Indexed4;
      break;
    case 8:
      format = TPixelFormat::Indexed8;
      break;
    case 16:
      if (masks[0] == 0x7C00 && masks[1] == 0x3E0 && masks[2] == 0x1F)
        format = TPixelFormat::Rgb555;
      else if (masks[0] == 0xF800 && masks[1] == 0x7E0 && masks[2] == 0x1F)
        format = TPixelFormat::Rgb565;
      else
        format = TPixelFormat::Bgrx32, convert = true;
      break;
    case 24:
      format = TPixelFormat::Bgr24;
      break;
    case 32:
      format = TPixelFormat::Bgrx32;
      convert = !(masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF);
      break;
    default:
      return std::nullopt;
  }
  out.Format = format;
  out.Stride = convert ? width * 4 : stride;
  out.Pixels.resize(static_cast<size_t>(out.Stride * height));
  const TMask r(masks[0]), g(masks[1]), b(masks[2]);
  for (int64_t y = 0; y < height; ++y) {
    const int64_t sourceRow = topDown ? y : height - 1 - y;
    const auto* src = reinterpret_cast<const uint8_t*>(bits.data()) + sourceRow * stride;
    uint8_t* dst = out.Pixels.data() + y * out.Stride;
    if (!convert) {
      std::memcpy(dst, src, static_cast<size_t>(stride));
      continue;
    }
    for (int64_t x = 0; x < width; ++x) {
      const uint32_t v =
          bpp == 16
              ? static_cast<uint32_t>(src[2 * x] | src[2 * x + 1] << 8)
              : static_cast<uint32_t>(src[4 * x] | src[4 * x + 1] << 8 | src[4 * x + 2] << 16 |
                                      static_cast<uint32_t>(src[4 * x + 3]) << 24);
      dst[4 * x] = b.Of(v);
      dst[4 * x + 1] = g.Of(v);
      dst[4 * x + 2] = r.Of(v);
      dst[4 * x + 3] = 255;
    }
  }
  return out;
}

std::optional<TDibImage> DecodePackedDib(std::string_view dib) {
  if (dib.size() < 12) return std::nullopt;
  const uint32_t headerSize = U32(dib, 0);
  if (headerSize > dib.size()) return std::nullopt;
  // The rows follow the header, the masks of a 40-byte header and the colour table.
  size_t at = headerSize;
  if (headerSize == 12) {
    const uint32_t bpp = U16(dib, 10);
    if (bpp <= 8) at += 3 * (size_t{1} << bpp);
  } else if (headerSize >= 40) {
    const uint32_t bpp = U16(dib, 14);
    const uint32_t compression = U32(dib, 16);
    const uint32_t used = U32(dib, 32);
    if (headerSize == 40 && compression == kBiBitFields) at += 12;
    if (bpp <= 8)
      at += 4 * static_cast<size_t>(
                    std::min<uint32_t>(used == 0 ? (1u << std::min<uint32_t>(bpp, 8)) : used, 256));
  }
  if (at > dib.size()) return std::nullopt;
  return DecodeDib(dib.substr(0, at), dib.substr(at));
}

std::optional<TDibImage> DecodeBmpFile(std::string_view file) {
  if (file.size() < 26 || file[0] != 'B' || file[1] != 'M') return std::nullopt;
  const uint32_t offBits = U32(file, 10);
  if (offBits < 14 || offBits > file.size()) return std::nullopt;
  return DecodeDib(file.substr(14, offBits - 14), file.substr(offBits));
}

}  // namespace draftwell
