#pragma once
// Entities drawn through a block of their own that their load step builds from their
// data: multileaders, multilines, feature control frames and meshes. The block holds
// plain lines, solids, texts and references, so these entities draw, measure, snap and
// walk as any block reference does, with the drawing procedures that already exist.

#include <memory>
#include <span>

#include "model/Blocks.h"
#include "model/Curves.h"

namespace draftwell {

class TkqDXFMText;
class TkqDXFStyle;

/// Adds entities to a generated block: each gets the owner's layer, its colour, the
/// drawing procedure of its class and its load step.
class TkqBlockBuilder {
 public:
  TkqBlockBuilder(TkqDXFConverter& converter, TkqDXFBlock& block, TkqDXFLayer* layer)
      : Converter(converter), block_(block), layer_(layer) {}

  TkqDXFEntity& Emit(std::unique_ptr<TkqDXFEntity> entity, TkqColor color);
  /// A line; `pattern` null: by block (the owner's line type).
  TkqDXFLine* Line(const TPoint3& a, const TPoint3& b, TkqColor color,
                   const TkqLines* pattern = nullptr);
  /// A polyline through the points (a closed one joins the last to the first).
  TkqDXFPolyline* Polyline(std::span<const TPoint3> points, bool closed, TkqColor color,
                           const TkqLines* pattern = nullptr);
  /// A filled quadrilateral (a triangle repeats its last corner).
  void Solid(const TPoint3& a, const TPoint3& b, const TPoint3& c, const TPoint3& d,
             TkqColor color);
  void Arc(const TPoint3& centre, double radius, double fromDeg, double toDeg, TkqColor color);

  TkqDXFConverter& Converter;

 private:
  TkqDXFBlock& block_;
  TkqDXFLayer* layer_;
};

/// Sets an emitted pen entity's line type: its own pattern, or by block when null.
void SetBuiltPattern(TkqDXFPenLine& entity, const TkqLines* pattern);

/// A block reference to a block the entity builds for itself at its first load step with
/// a converter. The block's coordinates are world coordinates.
class TkqDXFBuiltInsert : public TkqDXFInsert {
 public:
  const char* ClassName() const override { return "TkqDXFBuiltInsert"; }
  void Loaded(TkqDXFConverter* converter) override;
  void Assign(const TkqDXFEntity& source) override;
  /// Whether the built block is the one drawn.
  bool Built() const { return built_ && Block == built_.get(); }

 protected:
  virtual void Build(TkqBlockBuilder& builder) { (void)builder; }

 private:
  std::unique_ptr<TkqDXFBlock> built_;
};

/// The colour of a 32-bit colour value as multileaders and table cells keep it: by layer
/// (0xC0 in the top byte), by block (0xC1), a true colour (0xC2) or an index (0xC3);
/// anything else gives `fallback`.
TkqColor RawColor(int32_t raw, TkqColor fallback);

/// The line type whose record has the handle, or null.
TkqDXFLineType* LineTypeOfHandle(const TkqDXFConverter& converter, int32_t handle);
/// The text style whose record has the handle, or null.
TkqDXFStyle* StyleOfHandle(const TkqDXFConverter& converter, int32_t handle);

/// The block whose block record has the handle, or null.
TkqDXFBlock* BlockOfRecordHandle(const TkqDXFConverter& converter, int32_t handle);

}  // namespace draftwell
