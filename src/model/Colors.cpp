#include "model/Colors.h"

#include <array>
#include <cstddef>

namespace draftwell {

namespace {

constexpr TkqColor Rgb(int r, int g, int b) {
  return static_cast<TkqColor>(r) | (static_cast<TkqColor>(g) << 8) |
         (static_cast<TkqColor>(b) << 16);
}

// Indexes 10..249 run through 24 hues 15 degrees apart. Each hue has five brightness
// levels, each as a full colour and a pale one (its smallest component at half the
// brightness); components between are truncated, as the classic palette has them.
constexpr std::array<TkqColor, 256> MakePalette() {
  std::array<TkqColor, 256> p{};
  const TkqColor basics[10] = {
      Rgb(0, 0, 0),   Rgb(255, 0, 0),   Rgb(255, 255, 0),   Rgb(0, 255, 0),     Rgb(0, 255, 255),
      Rgb(0, 0, 255), Rgb(255, 0, 255), Rgb(255, 255, 255), Rgb(128, 128, 128), Rgb(192, 192, 192)};
  for (int i = 0; i < 10; ++i) p[static_cast<std::size_t>(i)] = basics[i];
  const int levels[5] = {255, 204, 153, 127, 76};
  for (int i = 10; i < 250; ++i) {
    const int group = (i - 10) / 10;
    const int level = levels[((i - 10) % 10) / 2];
    const bool pale = (i % 2) == 1;
    const int low = pale ? level / 2 : 0;
    // Hue in quarter steps of 60 degrees: sector 0..5, position 0..3 inside it.
    const int sector = group / 4;
    const int quarter = group % 4;
    const int rising = low + (level - low) * quarter / 4;
    const int falling = low + (level - low) * (4 - quarter) / 4;
    int r = 0, g = 0, b = 0;
    switch (sector) {
      case 0:
        r = level, g = rising, b = low;
        break;
      case 1:
        r = falling, g = level, b = low;
        break;
      case 2:
        r = low, g = level, b = rising;
        break;
      case 3:
        r = low, g = falling, b = level;
        break;
      case 4:
        r = rising, g = low, b = level;
        break;
      default:
        r = level, g = low, b = falling;
        break;
    }
    p[static_cast<std::size_t>(i)] = Rgb(r, g, b);
  }
  const int greys[6] = {51, 91, 132, 173, 214, 255};
  for (int i = 0; i < 6; ++i)
    p[static_cast<std::size_t>(250 + i)] = Rgb(greys[i], greys[i], greys[i]);
  return p;
}

constexpr std::array<TkqColor, 256> kPalette = MakePalette();

}  // namespace

const TkqColor* AciPalette() {
  return kPalette.data();
}

TkqColor ACIToColor(int index) {
  if (index < 0) return static_cast<TkqColor>(index);
  if (index == 0) return clByBlock;
  if (index == 7) return clForeground;
  if (index >= 256) return clByLayer;
  return kPalette[static_cast<std::size_t>(index)];
}

}  // namespace draftwell
