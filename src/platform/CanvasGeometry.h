#pragma once
// Floating-point geometry that canvases share: clipping of segments and polygons against a
// guard box before coordinates reach a rasterizer with narrow limits, and the points of
// GDI-style arcs and ellipses. Device pixels, Y down.

#include <span>
#include <vector>

#include "platform/DeviceTypes.h"

namespace draftwell {

struct TPointF {
  double X = 0;
  double Y = 0;
  friend bool operator==(const TPointF&, const TPointF&) = default;
};

/// A closed box (edges included) to clip against.
struct TRectF {
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;
};

/// Most segments an arc or ellipse is split into, so a huge ellipse stays bounded work.
inline constexpr int kMaxArcSegments = 65536;

/// Clips the segment A-B to the box in place (Liang-Barsky); false when none of it is
/// inside. An end that lies inside keeps its exact value.
bool ClipSegment(TPointF& a, TPointF& b, const TRectF& box);

/// The parts of an open polyline that lie inside the box, in order, each with at least two
/// points. A part ends wherever the polyline leaves the box.
std::vector<std::vector<TPointF>> ClipPolyline(std::span<const TPointF> points, const TRectF& box);

/// A closed polygon cut to the box (Sutherland-Hodgman). Every point inside the box keeps
/// its winding number, so either fill rule paints the same pixels there as with the
/// unclipped polygon; the new edges run along the box.
std::vector<TPointF> ClipPolygon(std::span<const TPointF> points, const TRectF& box);

/// The points of a GDI arc: the ellipse inscribed in the box (it passes through the columns
/// Left to Right - 1 and the rows Top to Bottom - 1), from where the ray from its centre
/// through Start meets it, counter-clockwise as seen on the screen, to the ray through End.
/// Equal rays give the whole ellipse. Chords stay within maxError pixels of the curve,
/// up to kMaxArcSegments segments.
std::vector<TPointF> ArcPoints(const TRect& box, TDevicePoint start, TDevicePoint end,
                               double maxError = 0.25);
/// The closed outline of the ellipse inscribed in the box, first point not repeated.
std::vector<TPointF> EllipsePoints(const TRect& box, double maxError = 0.25);

}  // namespace draftwell
