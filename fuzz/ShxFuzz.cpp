// libFuzzer target of the SHX font reader: loads the bytes as a font, interprets every
// shape horizontally and vertically, and shapes a text of bytes, of UTF-16 units and of
// big-font pairs with the font as primary and as big font. Crashes, sanitizer reports
// and hangs are the findings; a refused file is not.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fonts/SHX.h"

namespace draftwell {
namespace {

// Real SHX fonts are at most a few MB; the shapes of larger inputs only slow the search.
constexpr size_t kMaxInputBytes = 1 << 20;

volatile double gSink = 0;

void Touch(const TkqSHXPoints& points) {
  double sum = 0;
  for (const TkqSHXPoint& p : points) sum += p.X + p.Y + p.Bulge + p.PenDown;
  for (const auto& line : SHXPolylines(points, 8))
    for (const auto& p : line) sum += p.X - p.Y;
  gSink = gSink + sum;
}

void FuzzOneFont(const std::string& bytes) {
  TkqSHXFont font;
  if (!font.LoadFromBytes(bytes)) return;
  for (size_t i = 0; i < font.Shapes.size(); ++i)
    for (bool vertical : {false, true})
      if (const TkqSHXShapeForm* form = font.Shape(static_cast<int>(i), vertical))
        Touch(form->Points);
  // A text of every byte once, then the first shapes' numbers as UTF-16 and as pairs.
  std::string text;
  for (int b = 1; b < 256; ++b) text.push_back(static_cast<char>(b));
  std::u16string wide;
  for (size_t i = 0; i < font.Shapes.size() && i < 64; ++i) {
    wide.push_back(static_cast<char16_t>(font.Shapes[i].Number));
    text.push_back(static_cast<char>(font.Shapes[i].Number >> 8));
    text.push_back(static_cast<char>(font.Shapes[i].Number & 0xFF));
  }
  TkqSHXTextResult result;
  for (bool vertical : {false, true}) {
    ShapeSHXText(font, &font, text, {}, vertical, result);
    Touch(result.Points);
    ShapeSHXText(font, nullptr, {}, wide, vertical, result);
    Touch(result.Points);
  }
  gSink = gSink + result.Advance + result.Above + result.Below;
}

}  // namespace
}  // namespace draftwell

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > draftwell::kMaxInputBytes) return -1;  // not added to the corpus
  draftwell::FuzzOneFont(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
