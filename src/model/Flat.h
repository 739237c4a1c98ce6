#pragma once
// Packed geometry: many small polylines, or many filled polygons, of one colour kept in
// one entity with 32-bit float coordinates. Large plots hold hundreds of thousands of
// short strokes; one object per stroke costs far more than its points.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "model/Entity.h"

namespace draftwell {

class TkqFlatEntity : public TkqDXFObjectEntity {
 public:
  const char* ClassName() const override { return "TkqFlatEntity"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqFlatEntity>();
  }
  TBox3 GetBox() override { return Box; }
  TkqColor GetColor() const override { return Color; }
  void SetColor(TkqColor color) override { Color = color; }
  void Assign(const TkqDXFEntity& source) override;
  bool Empty() const { return Counts.empty(); }
  /// Point count of the packed coordinates.
  size_t PointCount() const { return Coords.size() / 2; }

  TBox3 Box = EmptyBox3();
  std::vector<float> Coords;    // x0, y0, x1, y1, ...
  std::vector<int32_t> Counts;  // see the derived classes
  TkqColor Color = clByLayer;
};

/// Polylines: Counts holds the point count of each.
class TkqFlatPoly : public TkqFlatEntity {
 public:
  /// The points one container holds at most (less one): drawing procedures take a run
  /// of this size at once.
  static constexpr size_t kMaxPoints = 0x4000;

  const char* ClassName() const override { return "TkqFlatPoly"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqFlatPoly>(); }
  double GetLineWeight() const override { return LineWeight; }
  void Assign(const TkqDXFEntity& source) override;

  /// Whether the polyline fits: the points stay below kMaxPoints (a closed one stores its
  /// first point again), and an entity already holding polylines has the same colour and
  /// line weight.
  bool CanTake(size_t pointCount, bool closed, TkqColor color, float lineWeight) const;
  /// Appends the polyline; the first one gives the container its colour, line weight and
  /// layer. Points that are not finite are left out.
  void Add(std::span<const TPoint3> points, bool closed, TkqColor color, float lineWeight,
           TkqDXFLayer* layer);

  float LineWeight = 0;  // millimetres
};

/// Filled polygons with holes. For each polygon Counts holds the number of its loops,
/// then each loop's point count, then the polygon's total point count.
class TkqFlatHatch : public TkqFlatEntity {
 public:
  /// Counts entries one container holds at most (less one).
  static constexpr size_t kMaxCounts = 4097;

  const char* ClassName() const override { return "TkqFlatHatch"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqFlatHatch>(); }
  bool CanTake(std::span<const std::vector<TPoint3>> loops, TkqColor color) const;
  /// Appends the polygon's loops that hold points; the first polygon gives the colour and
  /// layer.
  void Add(std::span<const std::vector<TPoint3>> loops, TkqColor color, TkqDXFLayer* layer);
};

}  // namespace draftwell
