#pragma once
// The drawing procedures of the entity classes and the class table that chooses them.
// Procedures draw the entity onto the running image's canvas (TkqDXFImage::Current())
// with the device matrix of the walk.

#include <span>
#include <vector>

#include "geometry/Geometry.h"
#include "model/Entity.h"
#include "platform/DeviceTypes.h"

namespace draftwell {

class TkqDXFImage;

/// The procedure of the entity's class, walking towards its base classes; null for
/// classes that are not drawn (they do not count for the extents either).
const TkqDrawProc* DrawProcFor(const TkqDXFEntity& entity);

/// Pen set-up shared by every procedure: line weight as width, colour mode.
void SetPen(TkqDXFImage& image, const TkqDXFEntity& entity);
/// World points to device points in the image's Scratch list. Points that are not
/// finite are dropped. Unless the image's PairsMode is set, a point within one pixel of
/// the last two kept points is dropped too; in pairs mode a zero-length pair keeps one
/// pixel.
std::vector<TDevicePoint>& ToDevicePoints(TkqDXFImage& image, std::span<const TPoint3> points);
/// Dash pairs: one poly-polyline for thin pens, one polyline per pair for wide ones.
void DrawPairs(TkqDXFImage& image, std::span<const TPoint3> pairs, int penWidth);

}  // namespace draftwell
