#include "model/Wipeout.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "geometry/TextHelpers.h"
#include "model/DXFConv.h"

namespace draftwell {

namespace {

double Dot(const TPoint3& a, const TPoint3& b) {
  return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

}  // namespace

void TkqDXFWipeout::Loaded(TkqDXFConverter* converter) {
  // The clip corners of a rectangle, or the whole image when clipping is off.
  std::vector<TPoint3> pixels = ClipPoints;
  const bool whole = !Clipping || pixels.size() < 2;
  if (whole) pixels = {{-0.5, -0.5, 0}, {Size.X - 0.5, Size.Y - 0.5, 0}};
  if (pixels.size() == 2 || (ClipType == 1 && !whole)) {
    const TPoint3 a = pixels.front(), b = pixels[1];
    pixels = {a, {b.X, a.Y, 0}, b, {a.X, b.Y, 0}};
  }
  // Pixel rows count downwards from the image's top, pixel centres at whole numbers.
  std::vector<TPoint3> world;
  world.reserve(pixels.size());
  for (const TPoint3& p : pixels) {
    const double u = p.X + 0.5, v = Size.Y - p.Y - 0.5;
    world.push_back({Insertion.X + UVector.X * u + VVector.X * v,
                     Insertion.Y + UVector.Y * u + VVector.Y * v,
                     Insertion.Z + UVector.Z * u + VVector.Z * v});
  }
  // The fill works in the plane of U and V: its normal is the extrusion, the distance of
  // that plane from the origin the elevation.
  TPoint3 normal = Normalize3(CrossProduct3(UVector, VVector));
  Boundaries.clear();
  if (!IsFinite3(normal) || std::fabs(Dot(normal, normal) - 1) > 1e-6) {
    // U and V along one line (or zero): there is no area to cover.
    if (converter)
      converter->Report.Add(TkqLoadReport::TkqReportKind::Dropped, "WIPEOUT without an area");
    TkqCADCurvePolygon::Loaded(converter);
    return;
  }
  Extrusion = normal;
  Tkq2DCurve outline;
  outline.Type = Tkq2DCurve::Polyline;
  outline.Closed = true;
  for (TPoint3 p : world) {
    WcsToOcs(p, normal);
    Elevation = {0, 0, p.Z};
    outline.Vertices.push_back({p.X, p.Y, 0});
  }
  Boundaries.emplace_back();
  Boundaries.back().Flags = 1 | 2;
  Boundaries.back().Edges.push_back(std::move(outline));
  TkqCADCurvePolygon::Loaded(converter);
}

void TkqDXFWipeout::Assign(const TkqDXFEntity& source) {
  TkqCADCurvePolygon::Assign(source);
  if (const auto* s = dynamic_cast<const TkqDXFWipeout*>(&source)) {
    Insertion = s->Insertion;
    UVector = s->UVector;
    VVector = s->VVector;
    Size = s->Size;
    Clipping = s->Clipping;
    ClipType = s->ClipType;
    ClipPoints = s->ClipPoints;
  }
}

int WipeoutFrame(TkqDXFConverter& converter) {
  // Asked at every draw of a wipeout: the header's value is kept once found.
  if (converter.Header.WipeoutFrame < 0) {
    const std::string header = converter.HeaderValue("$WIPEOUTFRAME", 70);
    converter.Header.WipeoutFrame = ParseIntDef(TrimText(header), 1);
  }
  const int value = converter.Header.WipeoutFrame;
  return value >= 0 && value <= 2 ? value : 1;
}

}  // namespace draftwell
