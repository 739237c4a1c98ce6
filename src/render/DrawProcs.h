#pragma once
// The drawing procedures of the entity classes and the class table that chooses them.
// The walk hands each procedure a TkqDrawCall as its owner argument: the image that
// draws (its canvas and device matrix) and the scratch of this one entity's draw.

#include <span>
#include <vector>

#include "geometry/Geometry.h"
#include "model/Entity.h"
#include "model/KQLines.h"
#include "platform/DeviceTypes.h"

namespace draftwell {

class TCanvas;
class TkqDXFImage;

/// One entity's draw: the image that draws, and what the walk measured of the entity
/// before calling its procedure. Lives on the walk's stack for that one call.
struct TkqDrawCall {
  explicit TkqDrawCall(TkqDXFImage& image) : Image(image) {}
  TkqDXFImage& Image;
  /// The entity's first device points as the walk measured them, how many points there
  /// were, and whether they are exact (end points) rather than corners of its box.
  TDevicePoint ExactPoints[8] = {};
  int PointCount = 0;
  bool ExactCount = false;
  /// The entity's device rectangle, line weight included.
  TRect EntityRect;
  /// Set when the entity is drawn inside a reference whose line type, by layer or by
  /// block, differs from the pattern the entity was dashed with when it loaded: the
  /// procedure dashes its outline with this one instead.
  const TkqLines* Pattern = nullptr;
  /// While set, ToDevicePoints keeps every point (dash pairs, solids): pairs must stay
  /// pairs even when both ends fall on one pixel.
  bool PairsMode = false;
};

/// The procedure of the entity's class, walking towards its base classes; null for
/// classes that are not drawn (they do not count for the extents either).
const TkqDrawProc* DrawProcFor(const TkqDXFEntity& entity);

/// Pen set-up shared by every procedure: line weight as width, colour mode.
void SetPen(TkqDrawCall& call, const TkqDXFEntity& entity);
/// World points to device points in the image's Scratch list. Points that are not
/// finite are dropped. Unless the call's PairsMode is set, a point within one pixel of
/// the last two kept points is dropped too; in pairs mode a zero-length pair keeps one
/// pixel.
std::vector<TDevicePoint>& ToDevicePoints(TkqDrawCall& call, std::span<const TPoint3> points);
/// A polyline, or the pixel it lands on when all its points are one.
void PolylineOrDot(TCanvas& canvas, std::span<const TDevicePoint> pts);
/// Dash pairs: one poly-polyline for thin pens, one polyline per pair for wide ones.
void DrawPairs(TkqDrawCall& call, std::span<const TPoint3> pairs, int penWidth);

}  // namespace draftwell
