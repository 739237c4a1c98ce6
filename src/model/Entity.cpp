/*
 * Gives every drawing object its default behaviour: visibility from layer and flag, the walk's
 * clip test, the DXF record name, and box-corner points. It also copies fields down the Assign
 * chain of the object and pen classes. Each Assign calls its parent's Assign first and copies its
 * own fields only when the source is of its class.
 */
#include "model/Entity.h"

#include <algorithm>

#include "geometry/TextHelpers.h"
#include "model/DXFConv.h"
#include "model/Tables.h"

namespace draftwell {

bool TkqDXFEntity::IsVisible() const {
  const TkqDXFLayer* layer = GetLayer();
  if (layer && (layer->IsFrozen() || !layer->IsVisible())) return false;
  return GetVisible();
}

void TkqDXFEntity::Visit(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) {
  if (PassesClip(context)) callback(userData, *this);
}

bool TkqDXFEntity::PassesClip(TkqDXFConverter& context) {
  // Only clip mode 1 with clipping on tests the box; every other walk passes all entities. An
  // entity is dropped only when ClassifyBox3 returns -1 for its box against the clip box under the
  // accumulated matrix.
  if (context.Walk.ClipMode != 1 || !context.Walk.UseClip) return true;
  return ClassifyBox3(GetBox(), context.Walk.ClipBox, context.AccumulatedMatrix()) != -1;
}

void TkqDXFEntity::Loaded(TkqDXFConverter*) {}

void TkqDXFEntity::Assign(const TkqDXFEntity&) {}

TkqDXFEntity* TkqDXFEntity::AddEntity(std::unique_ptr<TkqDXFEntity>&) {
  return nullptr;
}

std::string TkqDXFEntity::GetEntityName() const {
  const char* start = GetSourceStart();
  const char* end = GetSourceEnd();
  if (start && end && start < end) {
    const char* cursor = start;
    // Source text starts with a "0" group-code line followed by the record name, so "0" then
    // "LINE" gives "LINE".
    if (TrimText(ReadTextLine(cursor, end)) == "0") {
      const std::string_view name = TrimText(ReadTextLine(cursor, end));
      if (!name.empty()) return std::string(name);
    }
  }
  const std::string upper = UpperCase(ClassName());
  // For example, "TkqDXFLine" becomes "TKQDXFLINE", and dropping its first six characters leaves
  // "LINE".
  return upper.rfind("TKQ", 0) == 0 ? upper.substr(std::min<size_t>(6, upper.size())) : upper;
}

bool TkqDXFEntity::EnumPoints(bool all, TkqPointCallback callback, void* userData) {
  const TBox3 box = GetBox();
  if (IsBadBox3(box)) return false;
  callback(userData, box.TopLeft);
  callback(userData, box.BottomRight);
  if (all) {
    const TPoint3& a = box.TopLeft;
    const TPoint3& b = box.BottomRight;
    const TPoint3 others[6] = {{b.X, a.Y, a.Z}, {a.X, b.Y, a.Z}, {b.X, b.Y, a.Z},
                               {a.X, a.Y, b.Z}, {b.X, a.Y, b.Z}, {a.X, b.Y, b.Z}};
    for (const TPoint3& p : others) callback(userData, p);
  }
  // Box corners are not exact points, so the result is false even after the callbacks.
  return false;
}

void TkqDXFObjectEntity::Assign(const TkqDXFEntity& source) {
  TkqDXFEntity::Assign(source);
  const auto* o = dynamic_cast<const TkqDXFObjectEntity*>(&source);
  if (!o) return;
  Converter = o->Converter;
  Layer = o->Layer;
  DrawProc = o->DrawProc;
  LayoutIndex = o->LayoutIndex;
  SourceStart = o->SourceStart;
  SourceEnd = o->SourceEnd;
  Visible = o->Visible;
  Handle = o->Handle;
}

void TkqDXFObjectEntity::Draw(void* owner) {
  if (DrawProc && DrawProc->Proc) DrawProc->Proc(owner, *this);
}

void TkqDXFPenEntity::Assign(const TkqDXFEntity& source) {
  TkqDXFObjectEntity::Assign(source);
  if (const auto* p = dynamic_cast<const TkqDXFPenEntity*>(&source)) {
    PenColor = p->PenColor;
    LineTypeScale = p->LineTypeScale;
  }
}

}  // namespace draftwell
