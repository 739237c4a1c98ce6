/*
 * Decodes device-independent bitmaps into a TkqBitmapImage, from a BMP file, from a packed DIB, or
 * from a separate header and rows. ReadBmp and ReadPackedDib only work out where the header,
 * colour table and rows lie, then pass the two pieces to ReadDib. ReadDib parses the header, picks
 * a pixel format, and checks sizes against the caps and the data. It then builds the image and
 * fills its palette. Last, it copies rows as they are, widens masked channels pixel by pixel, or
 * hands run-length data to DecodeRle.
 */
#include "geometry/DibCodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "geometry/ByteOrder.h"

namespace draftwell {

namespace {

// The offset is int64 to match the callers' size arithmetic; each caller has already checked that
// four bytes exist there.
uint32_t Read32(std::string_view b, int64_t at) {
  return ReadLE32(b, static_cast<size_t>(at));
}

uint16_t Read16(std::string_view b, int64_t at) {
  return ReadLE16(b, static_cast<size_t>(at));
}

// Shift and width of a colour mask, to widen any bit-field channel to eight bits.
struct TMask {
  // The whole mask as read from the header; Of applies all of it before shifting.
  uint32_t Mask = 0;
  // Position of the lowest set bit, for example 5 for the green mask 0x03E0.
  int Shift = 0;
  // Count of consecutive set bits from Shift upward; it stays 0 for an empty mask, which makes Of
  // return 0.
  int Bits = 0;
  // The second loop stops at bit 31, so a mask reaching the top bit gives at most 32 without
  // shifting by 32.
  explicit TMask(uint32_t m) : Mask(m) {
    if (m == 0) return;
    while (((m >> Shift) & 1) == 0) ++Shift;
    while (Shift + Bits < 32 && ((m >> (Shift + Bits)) & 1)) ++Bits;
  }
  uint8_t Of(uint32_t v) const {
    if (Bits == 0) return 0;
    const uint32_t x = (v & Mask) >> Shift;
    // A full 32-bit field cannot use 1 << 32, which is undefined for a 32-bit shift.
    const uint32_t max = Bits >= 32 ? 0xFFFFFFFFu : ((1u << Bits) - 1);
    // Scales the field from 0..max to 0..255 in 64 bits: with the 5-bit red mask 0x7C00, field 31
    // gives 255 and field 16 gives 16 * 255 / 31 = 131.
    return static_cast<uint8_t>(static_cast<uint64_t>(x) * 255 / max);
  }
};

// Run-length coded rows (4 or 8 bits a pixel), always bottom-up. Every step reads at
// least one byte and writes at most 255 pixels, each checked against the bitmap, so
// neither a run nor a jump can leave it and the work is bounded by the data.
void DecodeRle(std::string_view data, int bits, TkqBitmapImage& image) {
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  const size_t n = data.size();
  const int64_t width = image.Width(), height = image.Height();
  int64_t x = 0, y = 0;  // y counts rows from the foot
  // Writes one index at (x, y) only when that lies inside the bitmap, and advances x either way,
  // so pixels past the right edge or the top are dropped.
  const auto put = [&](uint32_t index) {
    if (x < width && y < height) {
      uint8_t* row = image.ScanLine(static_cast<int32_t>(height - 1 - y));
      if (bits == 8) {
        row[x] = static_cast<uint8_t>(index);
      } else {
        // In 4-bit rows the even pixel is the high nibble: x = 2 fills the high half of byte 1,
        // and x = 3 fills its low half.
        const int shift = (x & 1) ? 0 : 4;
        row[x / 2] = static_cast<uint8_t>((row[x / 2] & ~(0xF << shift)) | (index & 0xF) << shift);
      }
    }
    ++x;
  };
  // Each step needs two bytes. The loop also ends once y passes the last row, after a row end or a
  // jump.
  for (size_t at = 0; at + 1 < n && y < height;) {
    const uint8_t count = p[at], value = p[at + 1];
    at += 2;
    if (count > 0) {  // a run: one index (8 bits) or two alternating (4 bits)
      // The x < width bound keeps a run from spilling onto the next row. In 4-bit data, a run of 3
      // with value 0x12 yields indexes 1, 2, 1.
      for (int i = 0; i < count && x < width; ++i)
        put(bits == 8 ? value : (i & 1) ? value & 0xF : value >> 4);
      continue;
    }
    if (value == 0) {  // end of the row
      x = 0, ++y;
    } else if (value == 1) {  // end of the bitmap
      break;
    } else if (value == 2) {  // a jump right and up
      // The jump needs two more bytes; without them decoding stops and keeps what was already
      // written.
      if (at + 1 >= n) break;
      // x and y may pass the bitmap here; put then writes nothing, and the loop ends once y
      // reaches the height.
      x += p[at], y += p[at + 1];
      at += 2;
    } else {  // that many indexes as they stand, padded to a whole word
      // Four-bit indexes pack two to a byte, so 5 indexes take 3 bytes.
      const size_t bytes = bits == 8 ? value : (value + 1u) / 2;
      if (at + bytes > n) break;
      for (int i = 0; i < value && x < width; ++i)
        put(bits == 8 ? p[at + i] : (i & 1) ? p[at + i / 2] & 0xF : p[at + i / 2] >> 4);
      // The pad keeps the consumed length even: 3 bytes of data advance at by 4.
      at += bytes + (bytes & 1);
    }
  }
}

}  // namespace

TkqBitmapImage ReadDib(std::string_view info, std::string_view bits, int64_t maxPixels) {
  const auto size = static_cast<int64_t>(info.size());
  if (size < 12) throw EBitmapError("bitmap header too short");
  // The header states its own size. It must be at least the 12-byte core header and must lie
  // within info.
  const int64_t infoSize = Read32(info, 0);
  if (infoSize < 12 || infoSize > size)
    throw EBitmapError("bitmap header size " + std::to_string(infoSize) + " does not fit the data");
  int64_t width = 0, height = 0;
  int bitCount = 0;
  uint32_t compression = kBiRgb;
  int64_t coloursUsed = 0;
  int64_t paletteEntrySize = 4;
  if (infoSize == 12) {  // the OS/2 core header: 16-bit sizes, three-byte palette entries
    // Core sizes are unsigned 16-bit values, so a core bitmap is never top-down.
    width = Read16(info, 4);
    height = Read16(info, 6);
    bitCount = Read16(info, 10);
    paletteEntrySize = 3;
  } else {
    if (infoSize < kDibInfoHeaderSize) throw EBitmapError("bitmap header too short");
    // The longer header's sizes are signed; a negative height marks rows stored top-down.
    width = static_cast<int32_t>(Read32(info, 4));
    height = static_cast<int32_t>(Read32(info, 8));
    bitCount = Read16(info, 14);
    compression = Read32(info, 16);
    coloursUsed = Read32(info, 32);
  }
  const bool topDown = height < 0;
  height = topDown ? -height : height;
  if (width <= 0 || height <= 0) throw EBitmapError("bitmap without pixels");

  TkqPixelFormat format = TkqPixelFormat::None;
  // 16 and 32 bits start as the formats of the uncompressed layouts; colour masks below may
  // replace them.
  switch (bitCount) {
    case 1:
      format = TkqPixelFormat::Bits1;
      break;
    case 4:
      format = TkqPixelFormat::Bits4;
      break;
    case 8:
      format = TkqPixelFormat::Bits8;
      break;
    case 16:
      format = TkqPixelFormat::Rgb555;
      break;
    case 24:
      format = TkqPixelFormat::Bgr24;
      break;
    case 32:
      format = TkqPixelFormat::Bgrx32;
      break;
    default:
      throw EBitmapError("bitmap with " + std::to_string(bitCount) + " bits per pixel");
  }
  // The colour table starts right after the header, unless colour masks sit between them.
  int64_t paletteAt = infoSize;
  // Masks of a layout the formats do not hold: each channel widened into 32 bits.
  std::optional<std::array<TMask, 3>> masks;
  // Run-length coding is accepted only with the bit count it is defined for; any other pairing is
  // refused below.
  const bool rle =
      (compression == kBiRle8 && bitCount == 8) || (compression == kBiRle4 && bitCount == 4);
  if (compression == kBiBitfields && (bitCount == 16 || bitCount == 32)) {
    // The masks follow a 40-byte header, or sit inside a larger one.
    if (kDibInfoHeaderSize + 12 > size)
      throw EBitmapError("bitmap colour masks beyond the end of the data");
    // Masks are read at offset 40, whether the header is exactly 40 bytes or a longer one that
    // holds them at that place.
    const uint32_t red = Read32(info, kDibInfoHeaderSize),
                   green = Read32(info, kDibInfoHeaderSize + 4),
                   blue = Read32(info, kDibInfoHeaderSize + 8);
    // An alpha mask is read only from headers of at least 56 bytes. Otherwise it counts as 0, and
    // 32-bit data stay Bgrx32.
    const uint32_t alpha = infoSize >= 56 && kDibInfoHeaderSize + 16 <= size
                               ? Read32(info, kDibInfoHeaderSize + 12)
                               : 0;
    // Only a bare 40-byte header is followed by the 12 mask bytes, which push the colour table
    // back.
    if (infoSize == kDibInfoHeaderSize) paletteAt += 12;
    // Masks that match a layout the image holds keep the pixels as they are. Any other set, such
    // as 16-bit 0x0F00/0x00F0/0x000F, falls to per-pixel widening into Bgrx32.
    if (bitCount == 16 && red == 0xF800 && green == 0x07E0 && blue == 0x001F)
      format = TkqPixelFormat::Rgb565;
    else if (bitCount == 16 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F)
      format = TkqPixelFormat::Rgb555;
    else if (bitCount == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF)
      format = alpha == 0xFF000000u ? TkqPixelFormat::Bgra32 : TkqPixelFormat::Bgrx32;
    else
      masks = std::array<TMask, 3>{TMask(red), TMask(green), TMask(blue)},
      format = TkqPixelFormat::Bgrx32;
  } else if (compression != kBiRgb && !rle) {
    // Reached for unknown compression values, and for bit fields or run lengths paired with a bit
    // count they do not take.
    throw EBitmapError("compressed bitmap (method " + std::to_string(compression) + ", " +
                       std::to_string(bitCount) + " bits per pixel) is not supported");
  }
  if (std::string problem = BitmapCapProblem(width, height, format); !problem.empty())
    throw EBitmapError(problem);
  // A few bytes of runs can describe far more pixels than they hold, so these bitmaps get the
  // tighter limit.
  if (rle) maxPixels = std::min(maxPixels, kMaxDibPixels);
  if (width * height > maxPixels)
    throw EBitmapError("bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels exceeds " + std::to_string(maxPixels) + " pixels");
  // The rows as the data hold them (the layout of the masks, not of the bitmap made).
  const int64_t stride = (width * bitCount + 31) / 32 * 4;
  // The source stride uses the header's bit count: 3 pixels at 24 bits take (72 + 31) / 32 * 4 =
  // 12 bytes. Run-length data skip this check because DecodeRle stops at the end of the data.
  if (!rle && stride * height > static_cast<int64_t>(bits.size()))
    throw EBitmapError("bitmap pixels beyond the end of the data");
  // DecodeRle fills rows from the foot upward, so top-down run-length data are refused.
  if (rle && topDown) throw EBitmapError("run-length coded bitmap stored top-down");

  // The image is allocated only after every size check above has passed.
  TkqBitmapImage image(width, height, format);
  if (const int maxColours = PaletteSize(format); maxColours > 0) {
    // A colour count of 0 means the full table; a count larger than the format holds is cut to
    // that size.
    int64_t count = coloursUsed > 0 ? std::min<int64_t>(coloursUsed, maxColours) : maxColours;
    // Only what the header's data hold after the header is palette.
    count = std::min(count, std::max<int64_t>(0, size - paletteAt) / paletteEntrySize);
    // Entries the data do not hold keep the black the constructor gave them, because SetPalette
    // leaves the rest as they were.
    std::vector<uint32_t> palette(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
      const auto* p =
          reinterpret_cast<const uint8_t*>(info.data()) + paletteAt + i * paletteEntrySize;
      // Entries are stored blue, green, red, so red goes to the lowest byte to give 0x00BBGGRR.
      palette[static_cast<size_t>(i)] = static_cast<uint32_t>(p[2]) |
                                        (static_cast<uint32_t>(p[1]) << 8) |
                                        (static_cast<uint32_t>(p[0]) << 16);
    }
    image.SetPalette(palette);
  }
  if (rle) {
    DecodeRle(bits, bitCount, image);
    return image;
  }
  // r counts destination rows top-down; bottom-up data take source row height - 1 - r.
  for (int64_t r = 0; r < height; ++r) {
    const auto* src =
        reinterpret_cast<const uint8_t*>(bits.data()) + stride * (topDown ? r : height - 1 - r);
    uint8_t* dst = image.ScanLine(static_cast<int32_t>(r));
    if (!masks) {
      // Without masks the image has the header's bit count and the same word-aligned stride, so
      // each row copies whole.
      std::memcpy(dst, src, static_cast<size_t>(stride));
      continue;
    }
    const auto& [red, green, blue] = *masks;
    for (int64_t x = 0; x < width; ++x) {
      // Sixteen-bit pixels are little-endian words, and 32-bit ones little-endian double words.
      const uint32_t v =
          bitCount == 16
              ? static_cast<uint32_t>(src[2 * x] | src[2 * x + 1] << 8)
              : static_cast<uint32_t>(src[4 * x] | src[4 * x + 1] << 8 | src[4 * x + 2] << 16) |
                    static_cast<uint32_t>(src[4 * x + 3]) << 24;
      dst[4 * x] = blue.Of(v);
      dst[4 * x + 1] = green.Of(v);
      dst[4 * x + 2] = red.Of(v);
      // Widened pixels are opaque; the fourth byte is the one Bgrx32 leaves unused.
      dst[4 * x + 3] = 255;
    }
  }
  return image;
}

TkqBitmapImage ReadPackedDib(std::string_view dib, int64_t maxPixels) {
  const auto size = static_cast<int64_t>(dib.size());
  if (size < 12) throw EBitmapError("bitmap header too short");
  const int64_t headerSize = Read32(dib, 0);
  if (headerSize < 12 || headerSize > size)
    throw EBitmapError("bitmap header size " + std::to_string(headerSize) +
                       " does not fit the data");
  // The rows follow the header, the masks of a 40-byte header and the colour table.
  int64_t at = headerSize;
  // A header between 12 and 40 bytes leaves at at the header's end, and ReadDib then rejects it.
  if (headerSize == 12) {
    // Core entries are 3 bytes, so an 8-bit core DIB has its rows at 12 + 3 * 256 = 780.
    const uint32_t bits = Read16(dib, 10);
    if (bits <= 8) at += 3 * (int64_t{1} << bits);
  } else if (headerSize >= kDibInfoHeaderSize) {
    const uint32_t bits = Read16(dib, 14);
    const uint32_t compression = Read32(dib, 16);
    const uint32_t used = Read32(dib, 32);
    // Only a bare 40-byte header has 12 mask bytes after it; longer headers hold the masks inside.
    if (headerSize == kDibInfoHeaderSize && compression == kBiBitfields) at += 12;
    // Each entry is 4 bytes, with at most 256 of them. A count of 0 means 2 to the bit count, so a
    // 4-bit DIB with no count adds 64 bytes.
    if (bits <= 8)
      at += 4 * static_cast<int64_t>(std::min<uint32_t>(used == 0 ? (1u << bits) : used, 256));
  }
  if (at > size) throw EBitmapError("bitmap colour table beyond the end of the data");
  return ReadDib(dib.substr(0, static_cast<size_t>(at)), dib.substr(static_cast<size_t>(at)),
                 maxPixels);
}

TkqBitmapImage ReadBmp(std::string_view file, int64_t maxPixels) {
  const auto size = static_cast<int64_t>(file.size());
  // A file needs the 14-byte file header, the smallest info header and the signature BM.
  if (size < kBmpFileHeaderSize + 12 || file.substr(0, 2) != "BM")
    throw EBitmapError("not a BMP file");
  // Offset of the rows from the start of the file.
  const int64_t dataOffset = Read32(file, 10);
  const int64_t infoSize = Read32(file, kBmpFileHeaderSize);
  if (infoSize < 12 || infoSize > size - kBmpFileHeaderSize)
    throw EBitmapError("BMP header size " + std::to_string(infoSize) + " does not fit the file");
  if (dataOffset < kBmpFileHeaderSize || dataOffset > size)
    throw EBitmapError("BMP pixels beyond the end of the file");
  // The palette is what lies between the header and the pixels.
  const int64_t infoEnd = std::max(dataOffset, kBmpFileHeaderSize + infoSize);
  // info runs from the info header up to the rows, or to the header's end if the rows start
  // earlier, so any palette in between is included; the bits start at the stated offset.
  return ReadDib(file.substr(kBmpFileHeaderSize, static_cast<size_t>(infoEnd - kBmpFileHeaderSize)),
                 file.substr(static_cast<size_t>(dataOffset)), maxPixels);
}

}  // namespace draftwell
