#pragma once
// Device-independent bitmaps as metafiles and presentation streams carry them, decoded by
// the large bitmap's DIB reader (geometry/DibCodec.h) into the bitmap a canvas stretches.
// A bitmap that cannot be read is left out, never guessed at.

#include <cstdint>
#include <optional>
#include <string_view>

#include "geometry/Bitmap.h"
#include "geometry/DibCodec.h"
#include "platform/Canvas.h"

namespace draftwell {

// Bitmaps of metafiles and OLE pictures may have kMaxDibPixels pixels at the most.

/// Decodes a DIB whose header and colour table are `info` and whose rows are `bits`
/// (metafile records keep them apart). Empty when it is not one the reader takes or does
/// not fit its data or the caps.
std::optional<TkqBitmapImage> DecodeDib(std::string_view info, std::string_view bits);
/// A packed DIB: header, colour table and rows one after the other.
std::optional<TkqBitmapImage> DecodePackedDib(std::string_view dib);
/// A BMP file: the file header names where the rows start.
std::optional<TkqBitmapImage> DecodeBmpFile(std::string_view file);
/// The mean colour, for fills that cannot tile the picture.
TColor AverageColor(const TkqBitmapImage& image);

}  // namespace draftwell
