/*
 * Packs many polylines, or many filled polygons, into flat float coordinate arrays with one shared
 * colour. Counts records how the points split into pieces. Callers ask CanTake first and then Add,
 * which appends points, skips points that are not finite, grows the box and extends Counts. The
 * first piece added fixes the container's colour, line weight and layer.
 */
#include "model/Flat.h"

#include <cmath>

namespace draftwell {

namespace {

// The test runs on the float value, so a double beyond float range, such as 1e39, counts as not
// finite and is dropped.
bool Finite2(const TPoint3& p) {
  return std::isfinite(static_cast<float>(p.X)) && std::isfinite(static_cast<float>(p.Y));
}

void Append(TkqFlatEntity& e, const TPoint3& p) {
  e.Coords.push_back(static_cast<float>(p.X));
  e.Coords.push_back(static_cast<float>(p.Y));
  // The box grows in the plane only, with Z held at 0.
  UnionBox3(e.Box, TBox3{{p.X, p.Y, 0}, {p.X, p.Y, 0}});
}

}  // namespace

void TkqFlatEntity::Assign(const TkqDXFEntity& source) {
  TkqDXFObjectEntity::Assign(source);
  if (const auto* f = dynamic_cast<const TkqFlatEntity*>(&source)) {
    Box = f->Box;
    Coords = f->Coords;
    Counts = f->Counts;
    Color = f->Color;
  }
}

void TkqFlatPoly::Assign(const TkqDXFEntity& source) {
  TkqFlatEntity::Assign(source);
  if (const auto* f = dynamic_cast<const TkqFlatPoly*>(&source)) LineWeight = f->LineWeight;
}

bool TkqFlatPoly::CanTake(size_t pointCount, bool closed, TkqColor color, float lineWeight) const {
  const size_t stored = pointCount + (closed ? 1 : 0);
  // Example: with 16380 points stored, a closed 3-point polyline needs 4 more, and 16384 reaches
  // 0x4000, so it is refused.
  if (PointCount() + stored >= kMaxPoints) return false;
  return Empty() || (color == Color && lineWeight == LineWeight);
}

void TkqFlatPoly::Add(std::span<const TPoint3> points, bool closed, TkqColor color,
                      float lineWeight, TkqDXFLayer* layer) {
  if (Empty()) {
    Color = color;
    LineWeight = lineWeight;
    Layer = layer;
  }
  const size_t before = PointCount();
  for (const TPoint3& p : points)
    if (Finite2(p)) Append(*this, p);
  const size_t added = PointCount() - before;
  // The closing point is copied from the stored floats, so it matches the first point exactly. A
  // polyline with no finite points gets no closing point.
  if (closed && added > 0) {
    const TPoint3 first{Coords[2 * before], Coords[2 * before + 1], 0};
    Append(*this, first);
  }
  // A count is pushed even when it is zero, so Counts keeps exactly one entry per Add.
  Counts.push_back(static_cast<int32_t>(PointCount() - before));
}

bool TkqFlatHatch::CanTake(std::span<const std::vector<TPoint3>> loops, TkqColor color) const {
  // A polygon takes its loop count, a count per loop and its total.
  if (Counts.size() + loops.size() + 2 >= kMaxCounts) return false;
  return Empty() || color == Color;
}

void TkqFlatHatch::Add(std::span<const std::vector<TPoint3>> loops, TkqColor color,
                       TkqDXFLayer* layer) {
  if (Empty()) {
    Color = color;
    Layer = layer;
  }
  // The loop count is reserved first and filled in once it is known.
  const size_t head = Counts.size();
  Counts.push_back(0);
  const size_t before = PointCount();
  int32_t kept = 0;
  for (const auto& loop : loops) {
    const size_t start = PointCount();
    for (const TPoint3& p : loop)
      if (Finite2(p)) Append(*this, p);
    // Loops with no finite points leave no entry and are not counted. For example, loops of 4 and
    // 0 points add 1, 4, 4.
    if (PointCount() == start) continue;
    Counts.push_back(static_cast<int32_t>(PointCount() - start));
    ++kept;
  }
  Counts[head] = kept;
  Counts.push_back(static_cast<int32_t>(PointCount() - before));
}

}  // namespace draftwell
