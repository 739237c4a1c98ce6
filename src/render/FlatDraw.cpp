/*
 * Draws packed flat geometry whose points sit as x, y pairs in Coords, with Counts telling how to
 * split them into runs. The polyline procedure takes each count as the length of the next run and
 * draws it as a polyline, or as a dot when it falls on one pixel. The hatch procedure reads Counts
 * in groups: a loop count, then each loop's point count, then one trailing entry that it skips. It
 * fills each group's loops together, even-odd, in the pen colour. Both procedures stop at the
 * first count that would reach past the stored points.
 */
#include "render/FlatDraw.h"

#include <vector>

#include "model/Flat.h"
#include "platform/Canvas.h"
#include "render/DXFImage.h"
#include "render/DrawProcs.h"

namespace draftwell {

namespace {

// The points of one stored run, in world coordinates.
void RunPoints(const TkqFlatEntity& e, size_t first, size_t count, std::vector<TPoint3>& out) {
  out.clear();
  for (size_t i = first; i < first + count; ++i)
    out.push_back({e.Coords[2 * i], e.Coords[2 * i + 1], 0});
}

void DrawFlatPoly(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& flat = static_cast<TkqFlatPoly&>(entity);
  SetPen(call, flat);
  TCanvas& canvas = *call.Image.Canvas();
  std::vector<TPoint3> run;
  size_t at = 0;
  const size_t total = flat.PointCount();
  for (int32_t count : flat.Counts) {
    const auto n = static_cast<size_t>(count);
    // Comparing with total - at cannot wrap, because at never exceeds total. For example, total 5,
    // at 3, n 4 gives 4 > 2, so drawing stops.
    if (n > total - at) break;
    RunPoints(flat, at, n, run);
    at += n;
    // Runs of zero or one point still advance at, so later runs stay aligned.
    if (run.size() < 2) continue;
    // A run that falls on one pixel still leaves a dot.
    PolylineOrDot(canvas, ToDevicePoints(call, run));
  }
}

void DrawFlatHatch(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& flat = static_cast<TkqFlatHatch&>(entity);
  SetPen(call, flat);
  TCanvas& canvas = *call.Image.Canvas();
  TPen pen = canvas.Pen();
  // A zero-width pen and a solid brush in the pen colour make the edge and the fill the same
  // colour.
  pen.Width = 0;
  canvas.SetPen(pen);
  canvas.SetBrush({TBrushStyle::Solid, pen.Color, 255});
  std::vector<TPoint3> run;
  std::vector<TDevicePoint> points;
  std::vector<int32_t> counts;
  size_t at = 0, c = 0;
  const size_t total = flat.PointCount();
  // Per polygon: its loop count, each loop's point count, its total.
  while (c < flat.Counts.size()) {
    const auto loops = static_cast<size_t>(flat.Counts[c++]);
    // A loop count larger than the entries left means the counts are cut short.
    if (loops > flat.Counts.size() - c) break;
    points.clear();
    counts.clear();
    for (size_t l = 0; l < loops; ++l) {
      const auto n = static_cast<size_t>(flat.Counts[c++]);
      if (n > total - at) return;
      RunPoints(flat, at, n, run);
      at += n;
      const std::vector<TDevicePoint>& pts = ToDevicePoints(call, run);
      // A loop that collapses to fewer than two device points is dropped, but its points were
      // already consumed.
      if (pts.size() < 2) continue;
      points.insert(points.end(), pts.begin(), pts.end());
      counts.push_back(static_cast<int32_t>(pts.size()));
    }
    // For example, Counts {2, 4, 3, 7} gives two loops of 4 and 3 points, and the 7 is skipped.
    if (c < flat.Counts.size()) ++c;  // the polygon's total
    if (!counts.empty()) canvas.PolyPolygon(points, counts, TFillRule::Alternate);
  }
  canvas.SetBrush({TBrushStyle::Clear, 0, 255});
}

}  // namespace

const TkqDrawProc kFlatPolyDrawProc{nullptr, &DrawFlatPoly};
const TkqDrawProc kFlatHatchDrawProc{nullptr, &DrawFlatHatch};

}  // namespace draftwell
