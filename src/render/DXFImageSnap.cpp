// The drawing image's snap points: a walk that collects the characteristic points of
// the visible entities into a grid of device cells, which the viewer's snap cursor reads.

#include <cmath>

#include "model/Blocks.h"
#include "model/Curves.h"
#include "model/DXFConv.h"
#include "model/SimpleEntities.h"
#include "render/DXFImage.h"
#include "render/SharedView.h"

namespace draftwell {

// Sets the grid to the visible client size and empties it; mode 0 or no converter leaves it empty.
// Otherwise it runs the layout walk through DrawEntity with CollectOnly set and no canvas, then
// restores the converter's walk flags and state and the canvas. Mode 5 collects only insertion
// points.
void TkqDXFImage::CollectSnapPoints(int mode) {
  Snap.SnapMode = mode;
  snapGrid_.clear();
  snapColumns_ = VisibleClientSize().Width;
  snapRows_ = VisibleClientSize().Height;
  if (mode == 0 || !converter_) return;
  TkqDXFConverter& conv = *converter_;
  const bool savedFlags = conv.Walk.DrawFlags;
  TkqDrawState* savedState = conv.Walk.DrawState;
  conv.Walk.DrawFlags = mode == 1;
  conv.Walk.DrawState = &drawState_;
  Snap.CollectOnly = true;
  // Starts from the last SetupScale matrix so the cells match the picture as drawn.
  drawState_.Matrix = Fit.DeviceMatrix;
  drawState_.Insert = nullptr;
  drawState_.ResetCache();
  TCanvas* savedCanvas = canvas_;
  // With no canvas, the walk records snap points without painting anything.
  canvas_ = nullptr;
  conv.Iterate(
      conv.Walk.CurrentLayoutIndex,
      [](void* image, TkqDXFEntity& e) { static_cast<TkqDXFImage*>(image)->DrawEntity(e); }, this);
  canvas_ = savedCanvas;
  Snap.CollectOnly = false;
  // The converter's walk fields are shared with ordinary draws, so they must be put back after the
  // walk.
  conv.Walk.DrawFlags = savedFlags;
  conv.Walk.DrawState = savedState;
}

const TSnapRecord* TkqDXFImage::SnapPointAt(TDevicePoint cell) const {
  if (cell.X < 1 || cell.Y < 1 || cell.X > snapColumns_ || cell.Y > snapRows_) return nullptr;
  // The key row * (columns + 1) + column is unique because X runs from 1 to columns. For example,
  // with 800 columns, cell (3, 2) gives 2 * 801 + 3 = 1605.
  auto it = snapGrid_.find(static_cast<int64_t>(cell.Y) * (snapColumns_ + 1) + cell.X);
  return it == snapGrid_.end() ? nullptr : &it->second;
}

void TkqDXFImage::RecordSnapPoint(const TPoint3& p, TSnapKind kind) {
  if (!IsFinite3(p)) return;
  TDevicePoint d = ToDevice(p);
  const TVisibleArea& area = VisibleArea();
  // Shifts device coordinates so that the visible area's corner becomes the grid origin.
  if (area.Known()) {
    d.X -= area.Left;
    d.Y -= area.Top;
  }
  // Sizes the grid when it has not been sized yet.
  if (snapColumns_ == 0 && snapRows_ == 0) {
    snapColumns_ = VisibleClientSize().Width;
    snapRows_ = VisibleClientSize().Height;
  }
  if (d.X < 1 || d.Y < 1 || d.X > snapColumns_ || d.Y > snapRows_) return;
  TSnapRecord record;
  record.Entity = Snap.SnapEntity;
  record.Kind = kind;
  // Stores the point in the drawing's own coordinates. A later point in the same cell overwrites
  // the earlier one.
  record.Point = TransformPoint3(p, converter_->Matrix);
  snapGrid_[static_cast<int64_t>(d.Y) * (snapColumns_ + 1) + d.X] = record;
}

void TkqDXFImage::RecordSnapPoints(TkqDXFEntity& entity) {
  Snap.SnapEntity = &entity;
  if (Snap.SnapMode == 5) {
    auto* insert = dynamic_cast<TkqDXFInsert*>(&entity);
    // Only references at the top level count; inside a block reference drawState_.Insert is set.
    if (!insert || drawState_.Insert) return;
    RecordSnapPoint(insert->Point, TSnapKind::Insertion);
    return;
  }
  // Extruded centres are converted from the entity's own coordinate system to world coordinates.
  auto centre = [](const TkqDXFCircle& c) {
    TPoint3 p = c.Point1;
    if (IsExtruded(c.Extrusion)) OcsToWcs(p, c.Extrusion);
    return p;
  };
  if (auto* solid = dynamic_cast<TkqDXFSolid*>(&entity)) {
    for (const TPoint3* p : {&solid->Point1, &solid->Point2, &solid->Point3, &solid->Point4})
      RecordSnapPoint(*p, TSnapKind::EndPoint);
  } else if (auto* line = dynamic_cast<TkqDXFLine*>(&entity)) {
    RecordSnapPoint(line->Point1, TSnapKind::EndPoint);
    RecordSnapPoint(line->Point2, TSnapKind::EndPoint);
  } else if (auto* ellipse = dynamic_cast<TkqDXFEllipse*>(&entity)) {
    RecordSnapPoint(centre(*ellipse), TSnapKind::Centre);
    // A span of 360 degrees, such as 0 to 360, is a full ellipse and has no end points.
    const bool full = std::fabs(ellipse->EndAngle - ellipse->StartAngle - 360) <= 1e-6;
    if (!full && !ellipse->OutlinePoints().empty()) {
      RecordSnapPoint(ellipse->Points.front(), TSnapKind::EndPoint);
      RecordSnapPoint(ellipse->Points.back(), TSnapKind::EndPoint);
    }
  } else if (auto* arc = dynamic_cast<TkqDXFArc*>(&entity)) {
    RecordSnapPoint(centre(*arc), TSnapKind::Centre);
    RecordSnapPoint(arc->StartPoint(), TSnapKind::EndPoint);
    RecordSnapPoint(arc->EndPoint(), TSnapKind::EndPoint);
  } else if (auto* circle = dynamic_cast<TkqDXFCircle*>(&entity)) {
    RecordSnapPoint(centre(*circle), TSnapKind::Centre);
  } else if (auto* spline = dynamic_cast<TkqDXFSpline*>(&entity)) {
    if (!spline->Points.empty()) {
      RecordSnapPoint(spline->Points.front(), TSnapKind::EndPoint);
      RecordSnapPoint(spline->Points.back(), TSnapKind::EndPoint);
    }
  } else if (auto* poly = dynamic_cast<TkqDXFPolyline*>(&entity)) {
    for (const TPoint3& p : poly->OutlinePoints()) RecordSnapPoint(p, TSnapKind::EndPoint);
  }
}

}  // namespace draftwell
