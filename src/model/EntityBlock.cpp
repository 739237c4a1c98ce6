/*
 * Builds the private blocks that some entities draw through, and finds table records and blocks by
 * handle. TkqBlockBuilder makes lines, polylines, solids and arcs. Each one gets a colour and the
 * builder's layer, goes through the converter's creation hook and load step, and is then added to
 * the target block. TkqDXFBuiltInsert::Loaded makes that block once per instance, fills it through
 * the virtual Build, and resets the insert's transform to identity, because the block's contents
 * are already in world coordinates. RawColor unpacks 32-bit colour values, and the lookup
 * functions search the converter's tables and blocks section.
 */
#include "model/EntityBlock.h"

#include <cstdlib>

#include "model/DXFConv.h"
#include "model/Text.h"

namespace draftwell {

// Colour and layer are set before the hook and LoadEntity run, so both see the final values. The
// reference is taken while `entity` still holds the object, because `entity` is handed to
// AddEntity afterwards.
TkqDXFEntity& TkqBlockBuilder::Emit(std::unique_ptr<TkqDXFEntity> entity, TkqColor color) {
  entity->SetColor(color);
  entity->SetLayer(layer_);
  if (Converter.OnCreateEntity) Converter.OnCreateEntity(*entity);
  Converter.LoadEntity(*entity);
  TkqDXFEntity& raw = *entity;
  block_.AddEntity(entity);
  return raw;
}

void SetBuiltPattern(TkqDXFPenLine& entity, const TkqLines* pattern) {
  // A null pattern makes the entity follow the owning insert's line type.
  entity.LineTypeRule = pattern ? TkqLineTypeRule::Own : TkqLineTypeRule::ByBlock;
  entity.Pattern = pattern;
}

TkqDXFLine* TkqBlockBuilder::Line(const TPoint3& a, const TPoint3& b, TkqColor color,
                                  const TkqLines* pattern) {
  auto line = std::make_unique<TkqDXFLine>();
  line->Point1 = a;
  line->Point2 = b;
  SetBuiltPattern(*line, pattern);
  return static_cast<TkqDXFLine*>(&Emit(std::move(line), color));
}

TkqDXFPolyline* TkqBlockBuilder::Polyline(std::span<const TPoint3> points, bool closed,
                                          TkqColor color, const TkqLines* pattern) {
  auto polyline = std::make_unique<TkqDXFPolyline>();
  // Flag 1 marks a closed polyline.
  polyline->Flags = closed ? 1 : 0;
  for (const TPoint3& p : points) {
    TkqDXFVertex v;
    v.Point = p;
    polyline->Vertices.push_back(v);
  }
  // Vertices off the XY plane make a 3-D polyline (flag 8), drawn through every point.
  for (const TPoint3& p : points)
    if (p.Z != points.front().Z) {
      polyline->Flags |= 8;
      break;
    }
  // A planar polyline keeps its elevation in Point1.Z, so points all at Z = 5 give Point1 {0, 0,
  // 5}. An empty span leaves Point1 as it is.
  if (!(polyline->Flags & 8) && !points.empty()) polyline->Point1 = {0, 0, points.front().Z};
  SetBuiltPattern(*polyline, pattern);
  return static_cast<TkqDXFPolyline*>(&Emit(std::move(polyline), color));
}

void TkqBlockBuilder::Solid(const TPoint3& a, const TPoint3& b, const TPoint3& c, const TPoint3& d,
                            TkqColor color) {
  auto solid = std::make_unique<TkqDXFSolid>();
  solid->Point1 = a;
  solid->Point2 = b;
  solid->Point3 = c;
  solid->Point4 = d;
  Emit(std::move(solid), color);
}

void TkqBlockBuilder::Arc(const TPoint3& centre, double radius, double fromDeg, double toDeg,
                          TkqColor color) {
  // The negated test also rejects NaN as well as zero and negative radii; in those cases nothing
  // is emitted.
  if (!(radius > 0)) return;
  auto arc = std::make_unique<TkqDXFArc>();
  arc->Point1 = centre;
  arc->Radius = radius;
  arc->StartAngle = fromDeg;
  arc->EndAngle = toDeg;
  // Arcs have no pattern parameter, so they always follow the owner's line type.
  SetBuiltPattern(*arc, nullptr);
  Emit(std::move(arc), color);
}

void TkqDXFBuiltInsert::Loaded(TkqDXFConverter* converter) {
  if (converter) Converter = converter;
  // The built_ guard means the block is made only once; later calls reuse it. The counter is
  // post-incremented, so a class name "X" with the counter at 3 gives "X3" and leaves the counter
  // at 4.
  if (!built_ && Converter) {
    built_ = std::make_unique<TkqDXFBlock>();
    built_->Name = std::string(ClassName()) + std::to_string(Converter->DimBlockCounter++);
    built_->LayoutIndex = LayoutIndex;
    TkqBlockBuilder builder(*Converter, *built_, GetLayer());
    Build(builder);
    built_->Loaded(Converter);
    built_->PendingIndex = -1;
    built_->Complete = true;
  }
  // Without a converter nothing is built, and Block keeps whatever it held before.
  if (built_) Block = built_.get();
  // What the block holds is in world coordinates already.
  Point = {};
  Scale = {1, 1, 1};
  Angle = 0;
  Extrusion = {0, 0, 1};
  // The base load step runs last, so it sees the identity transform and the built block.
  TkqDXFInsert::Loaded(converter);
}

void TkqDXFBuiltInsert::Assign(const TkqDXFEntity& source) {
  TkqDXFInsert::Assign(source);
  // The copy builds its own block from the copied data.
  if (const auto* o = dynamic_cast<const TkqDXFBuiltInsert*>(&source); o && o->Built())
    Block = nullptr;
}

TkqColor RawColor(int32_t raw, TkqColor fallback) {
  // The value is reinterpreted as unsigned so the shift reads the top byte without sign extension.
  // For example, 0xC2FF8000 gives true colour 0xFF8000, and 0xC3000007 gives index 7.
  const uint32_t v = static_cast<uint32_t>(raw);
  switch (v >> 24) {
    case 0xC0:
      return clByLayer;
    case 0xC1:
      return clByBlock;
    case 0xC2:
      return TrueColorToColor(v & 0xFFFFFF);
    case 0xC3:
      return ACIToColor(static_cast<int>(v & 0xFF));
    default:
      return fallback;
  }
}

namespace {

template <typename T>
T* TableItemOfHandle(const TkqDXFTable* table, int32_t handle) {
  // A linear scan. A null table or a negative handle gives null, and a child with the right handle
  // but the wrong type is passed over.
  if (!table || handle < 0) return nullptr;
  for (const auto& child : table->Children)
    if (child->GetHandle() == handle)
      if (auto* item = dynamic_cast<T*>(child.get())) return item;
  return nullptr;
}

}  // namespace

TkqDXFLineType* LineTypeOfHandle(const TkqDXFConverter& converter, int32_t handle) {
  return TableItemOfHandle<TkqDXFLineType>(converter.LineTypes(), handle);
}

TkqDXFStyle* StyleOfHandle(const TkqDXFConverter& converter, int32_t handle) {
  return TableItemOfHandle<TkqDXFStyle>(converter.Styles(), handle);
}

TkqDXFBlock* BlockOfRecordHandle(const TkqDXFConverter& converter, int32_t handle) {
  const TkqDXFSection* blocks = converter.BlocksSection();
  if (!blocks || handle < 0) return nullptr;
  for (const auto& child : blocks->Children) {
    auto* block = dynamic_cast<TkqDXFBlock*>(child.get());
    // Blocks without an owner handle cannot match, so they are skipped before parsing.
    if (!block || block->OwnerHandle.empty()) continue;
    char* end = nullptr;
    // The owner handle is stored as hex text, so "1F" matches handle 31. Any trailing character
    // leaves `end` short of the terminator and rejects the block.
    const long long h = std::strtoll(block->OwnerHandle.c_str(), &end, 16);
    if (end && *end == 0 && h == handle) return block;
  }
  return nullptr;
}

}  // namespace draftwell
