#pragma once
// Colour values of the drawing model: 32-bit platform colours 0x00BBGGRR (red in the
// lowest byte) plus three reserved values, and the AutoCAD Color Index palette.

#include <cstdint>

namespace draftwell {

using TkqColor = uint32_t;

/// Take the colour of the entity's layer.
inline constexpr TkqColor clByLayer = 0x2FFFFFFF;
/// Take the colour of the enclosing block reference.
inline constexpr TkqColor clByBlock = 0x3FFFFFFF;
/// The drawing's foreground: black on a light background, white on a dark one.
inline constexpr TkqColor clForeground = 0x1FFFFFFF;
/// The colour behind the drawing (masks and text backgrounds "in the window colour").
inline constexpr TkqColor clBackground = 0x4FFFFFFF;

/// The 256-entry AutoCAD Color Index palette in platform order (0x00BBGGRR).
const TkqColor* AciPalette();

/// DXF colour index to colour: negative indexes come back unchanged (a negative layer
/// colour marks a layer that is off), 0 is clByBlock, 7 clForeground, 256 and above
/// clByLayer, the rest the palette entry.
TkqColor ACIToColor(int index);

/// A true colour as DXF and DWG store it (0x00RRGGBB, group 420) as a platform colour.
inline constexpr TkqColor TrueColorToColor(uint32_t rgb) {
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

/// Plain RGB bytes of a platform colour (not meaningful for the reserved values).
inline constexpr uint8_t ColorRed(TkqColor c) {
  return static_cast<uint8_t>(c & 0xFF);
}
inline constexpr uint8_t ColorGreen(TkqColor c) {
  return static_cast<uint8_t>((c >> 8) & 0xFF);
}
inline constexpr uint8_t ColorBlue(TkqColor c) {
  return static_cast<uint8_t>((c >> 16) & 0xFF);
}

}  // namespace draftwell
