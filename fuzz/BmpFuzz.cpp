// libFuzzer target of the large bitmap's BMP loader: headers of every size, palettes,
// colour masks, top-down and bottom-up rows, sizes at and beyond the caps. What loads is
// turned, saved and loaded again, and must come back the same. Crashes, sanitizer
// reports, leaks, hangs and a round trip that changes the pixels are the findings; a
// refused file (EBitmapError) is not.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "geometry/Bitmap.h"

namespace draftwell {
namespace {

// Big enough for every header form and a few thousand pixels.
constexpr size_t kMaxInputBytes = 1 << 20;

void FuzzOneBmp(std::string_view bytes) {
  TkqBitmapImage image;
  try {
    image = TkqBitmapImage::LoadFromBmp(bytes);
  } catch (const EBitmapError&) {
    return;
  }
  int rows = 0;
  image.Rotate(90, [&](int32_t, int32_t) { ++rows; });
  if (rows != image.Height()) std::abort();
  image.Rotate(-90);
  const TkqBitmapImage again = TkqBitmapImage::LoadFromBmp(image.SaveToBmp());
  if (again.Width() != image.Width() || again.Height() != image.Height() ||
      again.Format() != image.Format() || again.Palette() != image.Palette())
    std::abort();
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x)
      if (again.PixelValue(x, y) != image.PixelValue(x, y)) std::abort();
}

}  // namespace
}  // namespace draftwell

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > draftwell::kMaxInputBytes) return -1;  // not added to the corpus
  draftwell::FuzzOneBmp(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
