#pragma once
// Device-independent bitmaps as BMP files, metafile records and OLE presentation streams
// carry them, read into the large bitmap: one decoder for every place a DIB comes from.
// Headers: the OS/2 core header and the 40-byte header and its longer successors; 1, 4
// and 8 bits indexed (4 and 8 also run-length coded), 16 and 32 bits with any colour
// masks, 24 bits; rows bottom-up or top-down. Every size is checked against the data and
// the caps before anything is allocated.

#include <cstdint>
#include <limits>
#include <string_view>

#include "geometry/Bitmap.h"

namespace draftwell {

// Header values of the format.
inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiRle8 = 1;
inline constexpr uint32_t kBiRle4 = 2;
inline constexpr uint32_t kBiBitfields = 3;
inline constexpr int64_t kBmpFileHeaderSize = 14;  // BMP files only
inline constexpr int64_t kDibInfoHeaderSize = 40;

/// Largest pixel count of a bitmap in a metafile or an OLE picture, and of any run-length
/// coded one (besides the large bitmap's own caps): a few bytes of runs must not ask for
/// a gigabyte. A larger one is refused, never truncated.
inline constexpr int64_t kMaxDibPixels = int64_t{1} << 28;

inline constexpr int64_t kNoPixelLimit = std::numeric_limits<int64_t>::max();

/// A DIB whose header and colour table are `info` and whose rows are `bits` (metafile
/// records keep them apart). Throws EBitmapError naming what is wrong, also for more than
/// `maxPixels` pixels.
TkqBitmapImage ReadDib(std::string_view info, std::string_view bits,
                       int64_t maxPixels = kNoPixelLimit);
/// A packed DIB: header, colour masks or table, rows one after the other.
TkqBitmapImage ReadPackedDib(std::string_view dib, int64_t maxPixels = kNoPixelLimit);
/// A BMP file: its file header says where the rows start.
TkqBitmapImage ReadBmp(std::string_view file, int64_t maxPixels = kNoPixelLimit);

}  // namespace draftwell
