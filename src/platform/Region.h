#pragma once
// A set of device pixels, shared by every canvas so that clipping, culling and tests agree
// whatever the backend. Stored as horizontal bands of disjoint spans, the way regions are
// usually kept for clipping; all coordinates are device pixels, Y down, half-open.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/DeviceTypes.h"

namespace draftwell {

/// How two regions combine, with the GDI numbers (RGN_AND ... RGN_COPY).
enum class TRegionOp { And = 1, Or = 2, Xor = 3, Diff = 4, Copy = 5 };

/// A region of device pixels: empty, a rectangle, a scan-converted polygon or any
/// combination of those. A value type; copies are independent.
class TRegion {
 public:
  /// The empty region.
  TRegion() = default;
  /// The pixels of a rectangle (normalized first).
  explicit TRegion(const TRect& rect);

  /// The pixels whose centres lie inside the polygon under the fill rule (a centre exactly
  /// on an edge counts when the edge is on its right), limited to Limit.
  /// The work grows with the rows of Limit the polygon spans, so callers pass the surface
  /// they draw on (or a little more), never the whole coordinate range.
  static TRegion FromPolygon(std::span<const TDevicePoint> points, TFillRule rule,
                             const TRect& limit);
  /// As FromPolygon for several closed rings under one fill rule (a ring with fewer than
  /// three points adds nothing). Counts beyond the points given are cut to what is there.
  static TRegion FromPolyPolygon(std::span<const TDevicePoint> points,
                                 std::span<const int32_t> counts, TFillRule rule,
                                 const TRect& limit);

  bool IsEmpty() const { return bands_.empty(); }
  /// The smallest rectangle holding every pixel; empty (all zero) for the empty region.
  TRect BoundingBox() const;
  /// The region as rectangles, sorted by Y then X, not overlapping, and never abutting
  /// horizontally within a band.
  std::vector<TRect> Rects() const;
  bool Contains(TDevicePoint p) const;
  /// True when the region holds at least one pixel of the rectangle.
  bool Intersects(const TRect& rect) const;

  /// Moves every pixel by (dx, dy); coordinates saturate at the device limits.
  void Offset(int32_t dx, int32_t dy);
  /// This region combined with another.
  TRegion Combined(const TRegion& other, TRegionOp op) const;
  void Combine(const TRegion& other, TRegionOp op) { *this = Combined(other, op); }

  friend bool operator==(const TRegion&, const TRegion&) = default;

 private:
  // Rows Top <= y < Bottom hold the spans spans_[2*First ...] as (x1, x2) pairs.
  struct Band {
    int32_t Top = 0;
    int32_t Bottom = 0;
    uint32_t First = 0;
    uint32_t Count = 0;
    friend bool operator==(const Band&, const Band&) = default;
  };
  class Builder;

  std::span<const int32_t> SpansOf(const Band& band) const {
    return std::span<const int32_t>(spans_).subspan(2 * size_t{band.First}, 2 * size_t{band.Count});
  }

  std::vector<Band> bands_;
  std::vector<int32_t> spans_;
};

}  // namespace draftwell
