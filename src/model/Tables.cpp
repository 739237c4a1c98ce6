/*
 * Gives table items, layers, groups, tables, sections and the sort table their load, copy and
 * child-handling steps. A group owns its children, and its Loaded recomputes its box from the
 * visible children. A table refuses end-of-sequence markers and numbers viewports as they are
 * added. A section hands layouts and sort tables to the converter's kept store instead of owning
 * them. The sort table later takes itself back from that store and installs itself as the
 * converter's sort table. Walks pick children by the converter's current layout index.
 */
#include "model/Tables.h"

#include <algorithm>

#include "geometry/TextHelpers.h"
#include "model/Blocks.h"
#include "model/DXFConv.h"
#include "model/Layout.h"

namespace draftwell {

std::string TkqDXFPenTableItem::GetEntityName() const {
  return Name.empty() ? TkqDXFPenEntity::GetEntityName() : Name;
}

void TkqDXFPenTableItem::Assign(const TkqDXFEntity& source) {
  TkqDXFPenEntity::Assign(source);
  // Name is copied only from another table item; any other source leaves Name as it was.
  if (const auto* t = dynamic_cast<const TkqDXFPenTableItem*>(&source)) Name = t->Name;
}

void TkqDXFLineType::Loaded(TkqDXFConverter*) {
  // The pattern is complete once its record is read; from here on it is only read.
  if (UpperCase(Name) == "CONTINUOUS") Pattern.Clear();
  Pattern.Normalize();
}

void TkqDXFLayer::Loaded(TkqDXFConverter* converter) {
  const auto c = static_cast<int32_t>(PenColor);
  // A negative colour marks a layer read as off: -5 becomes ACIToColor(5) with On false.
  if (c < 0) {
    PenColor = ACIToColor(-c);
    On = false;
  }
  // A layer without a handle takes the layer table's count at the moment it loads.
  if (Handle == -1 && converter && converter->Layers()) Handle = converter->Layers()->Count();
}

void TkqDXFLayer::Assign(const TkqDXFEntity& source) {
  TkqDXFPenTableItem::Assign(source);
  if (const auto* l = dynamic_cast<const TkqDXFLayer*>(&source)) {
    // Pattern is a non-owned pointer, so both layers then share one line type's pattern;
    // FrozenInViewport, LineWeight and Used are not copied.
    Flags = l->Flags;
    Pattern = l->Pattern;
    Plottable = l->Plottable;
    On = l->On;
  }
}

TkqDXFEntity* TkqDXFGroup::Child(int i) const {
  if (i < 0 || i >= static_cast<int>(Children.size())) return nullptr;
  return Children[static_cast<size_t>(i)].get();
}

void TkqDXFGroup::ComputeBox() {
  // Resetting first means a group with no visible child keeps the empty box.
  Box = EmptyBox3();
  for (const auto& child : Children)
    if (child->GetVisible()) UnionBox3(Box, child->GetBox());
}

void TkqDXFGroup::Loaded(TkqDXFConverter* converter) {
  // A null converter keeps the one set earlier.
  if (converter) Converter = converter;
  ComputeBox();
}

void TkqDXFGroup::Iterate(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) {
  // The whole group, children included, is skipped outside the current layout.
  if (LayoutIndex != context.Walk.CurrentLayoutIndex) return;
  // Children of a block are visited under the layout of the reference being walked.
  for (size_t i = 0; i < Children.size(); ++i) {
    TkqDXFEntity& child = *Children[i];
    // The child's own index is saved and restored after the visit, so only this visit sees it
    // under the group's layout.
    const int saved = child.GetLayoutIndex();
    child.SetLayoutIndex(LayoutIndex);
    child.Visit(context, callback, userData);
    child.SetLayoutIndex(saved);
  }
}

std::unique_ptr<TkqDXFEntity> TkqDXFGroup::Extract(const TkqDXFEntity* child) {
  auto it = std::find_if(Children.begin(), Children.end(),
                         [child](const auto& c) { return c.get() == child; });
  if (it == Children.end()) return nullptr;
  // Ownership passes to the caller; erase removes the empty slot and keeps the others in order.
  std::unique_ptr<TkqDXFEntity> out = std::move(*it);
  Children.erase(it);
  return out;
}

TkqDXFEntity* TkqDXFTable::AddEntity(std::unique_ptr<TkqDXFEntity>& entity) {
  // A refused entity stays with the caller, untouched.
  if (!entity || entity->Is(kIsSeqend)) return nullptr;
  // Numbered before the push, so NumberViewport sees the table without this viewport.
  if (entity->Is(kIsViewport)) NumberViewport(*this, static_cast<TkqDXFViewport&>(*entity));
  Children.push_back(std::move(entity));
  return Children.back().get();
}

std::string TkqDXFTable::GetEntityName() const {
  return Name.empty() ? TkqDXFGroup::GetEntityName() : Name;
}

TkqDXFEntity* TkqDXFSection::AddEntity(std::unique_ptr<TkqDXFEntity>& entity) {
  if (!entity) return nullptr;
  if (entity->ClassFlags() & (kIsLayout | kIsSortTable)) {
    TkqDXFConverter* converter = Converter ? Converter : entity->GetConverter();
    if (!converter) return nullptr;
    // The raw pointer is taken before the move empties the caller's pointer.
    TkqDXFEntity* kept = entity.get();
    converter->Keep(std::move(entity));
    return kept;
  }
  // Without a converter the entity is refused and stays with the caller.
  return TkqDXFTable::AddEntity(entity);
}

void TkqDXFSection::Loaded(TkqDXFConverter* converter) {
  TkqDXFGroup::Loaded(converter);
  // HeaderEnd becomes an offset into the source only when SourceEnd lies inside the converter's
  // range: a SourceEnd 1200 bytes past SourceBegin gives 1200.
  if (converter && UpperCase(Name) == "HEADER" && SourceEnd &&
      SourceEnd >= converter->SourceBegin() && SourceEnd <= converter->SourceEnd())
    converter->Header.HeaderEnd = static_cast<size_t>(SourceEnd - converter->SourceBegin());
}

void TkqDXFSection::Iterate(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) {
  const int current = context.Walk.CurrentLayoutIndex;
  for (size_t i = 0; i < Children.size(); ++i) {
    TkqDXFEntity& child = *Children[i];
    // Unlike a group, a section checks each child's own index and neither checks its own nor
    // re-stamps the children.
    if (child.GetLayoutIndex() == current) child.Visit(context, callback, userData);
  }
}

void TkqDXFSortEntsTable::Loaded(TkqDXFConverter* converter) {
  if (!converter) return;
  std::unique_ptr<TkqDXFEntity> self = converter->TakeKept(this);
  if (!self) return;
  // release stops self from freeing this at scope end; ownership moves from the kept store into
  // the converter's sort-table slot.
  self.release();
  converter->SetSortTable(std::unique_ptr<TkqDXFSortEntsTable>(this));
}

}  // namespace draftwell
