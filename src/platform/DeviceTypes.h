#pragma once
// Device-space values shared by every canvas: integer pixel points with Y pointing down,
// half-open rectangles, and colours packed the way GDI packs them.

#include <cstdint>
#include <limits>

namespace draftwell {

/// Colour with red in the lowest byte: 0x00BBGGRR. Canvases ignore bits 24-31, so a
/// model colour that still carries a flag there cannot turn into a different colour.
using TColor = uint32_t;

constexpr TColor RGBColor(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}
constexpr uint8_t RedOf(TColor c) {
  return static_cast<uint8_t>(c & 0xFF);
}
constexpr uint8_t GreenOf(TColor c) {
  return static_cast<uint8_t>((c >> 8) & 0xFF);
}
constexpr uint8_t BlueOf(TColor c) {
  return static_cast<uint8_t>((c >> 16) & 0xFF);
}

/// A colour with coverage: Alpha 255 is opaque, 0 invisible.
struct TColorAlpha {
  TColor Color = 0;
  uint8_t Alpha = 255;
  friend bool operator==(const TColorAlpha&, const TColorAlpha&) = default;
};

/// Largest magnitude of a device coordinate. The negative limit is the same magnitude, so
/// negating a clamped value never overflows.
inline constexpr int32_t kMaxDeviceCoord = std::numeric_limits<int32_t>::max();

/// A computed device position rounded to the nearest pixel (halves to even). Values out of
/// range keep their sign: -3e9 becomes -2147483647 and stays left of every visible pixel,
/// it never wraps around to the right. NaN gives 0.
int32_t ClampToDevice(double value);

/// A pixel position: X to the right, Y down.
struct TDevicePoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TDevicePoint&, const TDevicePoint&) = default;
};

struct TSize {
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

/// Half-open pixel rectangle: Left <= x < Right, Top <= y < Bottom. Empty when Right <= Left
/// or Bottom <= Top. Width and Height are 64-bit so extreme corners cannot overflow them.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  int64_t Width() const { return static_cast<int64_t>(Right) - Left; }
  int64_t Height() const { return static_cast<int64_t>(Bottom) - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool Contains(TDevicePoint p) const {
    return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom;
  }
  friend bool operator==(const TRect&, const TRect&) = default;
};

/// The rectangle with Left <= Right and Top <= Bottom.
TRect NormalizeRect(const TRect& r);
/// The common part; an empty rectangle (all zero) when they do not overlap.
TRect IntersectRect(const TRect& a, const TRect& b);
/// The smallest rectangle holding both; empty inputs are ignored.
TRect UnionRect(const TRect& a, const TRect& b);
/// True when the rectangles share at least one pixel.
bool RectsIntersect(const TRect& a, const TRect& b);
/// Grown by dx on the left and right and dy on top and bottom, saturating at the limits.
TRect InflateRect(const TRect& r, int32_t dx, int32_t dy);
/// Moved by (dx, dy), saturating at the limits.
TRect OffsetRect(const TRect& r, int32_t dx, int32_t dy);

/// Polygon fill rules with their GDI numbers (ALTERNATE, WINDING).
enum class TFillRule { Alternate = 1, Winding = 2 };

}  // namespace draftwell
