#pragma once
// Decoding of raster files that drawings name or embed (BMP, JPEG, PNG, GIF, and TIFF
// where Qt has its plugin) into large bitmaps. Only these formats are accepted, whatever
// the file is called: a drawing must not make us open another drawing, a vector picture
// or anything else through a picture class. Qt's allocation limit and the bitmap caps
// bound the memory a file can ask for.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/Bitmap.h"

namespace draftwell {

/// The pixels of a raster file: one bit per pixel for two-colour pictures, else 32 bits
/// (with alpha when the picture has transparency). Throws EBitmapError naming the file
/// and the reason when it cannot be opened, is not of an allowed format, is larger than
/// the caps or cannot be decoded.
TkqBitmapImage DecodeRasterFile(const std::filesystem::path& file);
/// The same for file data in memory.
TkqBitmapImage DecodeRasterBytes(std::string_view bytes);
/// The formats accepted, as Qt names them ("bmp", "jpeg", ...), those Qt can read here.
std::vector<std::string> AllowedRasterFormats();

}  // namespace draftwell
