/*
 * Loads and walks block definitions and block references. A block's load step measures its
 * children once, loads a referenced external file once, and stops at a child reference whose block
 * has not arrived yet. An insert's load step loads its block first, then builds its matrix and
 * takes its box from the block's box at the array's corner cells. Walking an insert draws its
 * attributes, then iterates the block once per array cell under a matrix set by TInsertExpansion,
 * which puts the shared walk state back afterwards. Recursion is cut by the InUse flag, nesting by
 * kMaxBlockNesting and the walk by the settings' visit limit.
 */
#include "model/Blocks.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "geometry/TextHelpers.h"
#include "model/DXFConv.h"
#include "model/Layout.h"
#include "model/Text.h"
#include "model/Xref.h"

namespace draftwell {

namespace {

// Marks a block as being loaded or walked for the life of the guard; refuses to enter
// a block that is already in use (a block that reaches itself) or too deep a nesting.
class TBlockEntryGuard {
 public:
  // When entry fails, neither the flag nor the counter is touched; entered_ records this so the
  // destructor undoes only what was done.
  TBlockEntryGuard(TkqDXFBlock& block, int& depth) : block_(block), depth_(depth) {
    entered_ = !block.InUse && depth < kMaxBlockNesting;
    if (entered_) {
      block.InUse = true;
      ++depth_;
    }
  }
  ~TBlockEntryGuard() {
    if (entered_) {
      block_.InUse = false;
      --depth_;
    }
  }
  TBlockEntryGuard(const TBlockEntryGuard&) = delete;
  TBlockEntryGuard& operator=(const TBlockEntryGuard&) = delete;
  bool Entered() const { return entered_; }

 private:
  TkqDXFBlock& block_;
  int& depth_;
  bool entered_;
};

// What expanding a reference changes on shared objects (the walk state, the outermost
// converter's matrix, the reference's links, the block's layout), put back when the
// expansion ends, also when a drawing procedure throws inside it: the next walk must find
// the model as the first one did.
class TInsertExpansion {
 public:
  // The outer converter matrix is replaced at once when the insert has a converter. The copies
  // taken before that are what Restore writes back.
  TInsertExpansion(TkqDXFInsert& insert, TkqDXFConverter& context)
      : insert_(insert),
        outer_(context.Outermost()),
        state_(context.State()),
        savedState_(context.State()),
        savedOuterMatrix_(outer_.Matrix),
        savedParentState_(insert.ParentState),
        savedLayout_(insert.Block->LayoutIndex) {
    if (insert.Converter)
      outer_.Matrix = MultiplyMatrix3(insert.Matrix, insert.Converter->AccumulatedMatrix());
  }
  ~TInsertExpansion() { Restore(); }
  TInsertExpansion(const TInsertExpansion&) = delete;
  TInsertExpansion& operator=(const TInsertExpansion&) = delete;

  /// The walk state as it was before the expansion.
  TkqDrawState& SavedState() { return savedState_; }
  /// A definition this reference's attribute replaces, for this expansion only.
  void MarkReplaced(TkqDXFAttdef& definition) {
    // The pointer is kept so Restore can clear Replaced again.
    definition.Replaced = true;
    replaced_.push_back(&definition);
  }
  /// Places the walk at one cell of the reference's array (the first cell is the
  /// reference itself).
  void EnterCell(int column, int row) {
    // The walk matrix is built from savedState_, not the current state, so entering cells one
    // after another does not compound their matrices.
    const TMatrix3 m = insert_.CellMatrix(column, row);
    state_.Matrix = MultiplyMatrix3(m, savedState_.Matrix);
    state_.ResetCache();
    if (insert_.Converter)
      outer_.Matrix = MultiplyMatrix3(m, insert_.Converter->AccumulatedMatrix());
  }

  // Runs at most once: Visit calls it before its last OnInsertEnter notice, and the destructor
  // then does nothing unless a throw skipped that call. state_ is restored before ParentInsert is
  // read from it, so ParentInsert ends as the enclosing level's insert.
  void Restore() {
    if (restored_) return;
    restored_ = true;
    for (TkqDXFAttdef* definition : replaced_) definition->Replaced = false;
    if (insert_.Block) insert_.Block->LayoutIndex = savedLayout_;
    insert_.ParentState = savedParentState_;
    state_ = savedState_;
    insert_.ParentInsert = state_.Insert;
    outer_.Matrix = savedOuterMatrix_;
    insert_.Expanding = false;
  }

 private:
  TkqDXFInsert& insert_;
  TkqDXFConverter& outer_;
  TkqDrawState& state_;
  TkqDrawState savedState_;
  TMatrix3 savedOuterMatrix_;
  TkqDrawState* savedParentState_;
  int savedLayout_;
  std::vector<TkqDXFAttdef*> replaced_;
  bool restored_ = false;
};

// One counter shared by every block's load step, so the nesting bound counts loads that reach each
// other through references.
int& LoadDepth() {
  static int depth = 0;
  return depth;
}

}  // namespace

// Blocks --------------------------------------------------------------------------------

TkqDXFEntity* TkqDXFBlock::AddEntity(std::unique_ptr<TkqDXFEntity>& entity) {
  // AddCount grows even for refused entities; a refused entity stays with the caller and nullptr
  // is returned.
  ++AddCount;
  if (!entity || Complete || entity->Is(kIsSeqend)) return nullptr;
  if (entity->Is(kIsViewport)) {
    auto& viewport = static_cast<TkqDXFViewport&>(*entity);
    NumberViewport(*this, viewport);
    viewport.OwnerBlock = this;
  }
  Children.push_back(std::move(entity));
  return Children.back().get();
}

std::string TkqDXFBlock::GetEntityName() const {
  return Name.empty() ? TkqDXFGroup::GetEntityName() : Name;
}

// A complete block is never measured again; one left with a pending reference is measured anew on
// each call until that reference's block has arrived.
void TkqDXFBlock::Loaded(TkqDXFConverter* converter) {
  if (Complete) return;
  if (converter) Converter = converter;
  TBlockEntryGuard guard(*this, LoadDepth());
  if (!guard.Entered()) return;
  // XrefTried is set before loading, so a file that fails is not looked for again; the child is
  // added only when the load succeeds.
  if (IsXref() && !XrefPath.empty() && !XrefTried && Converter) {
    XrefTried = true;
    auto xref = std::make_unique<TkqDXFXref>();
    xref->Layer = Layer;
    if (xref->LoadFile(XrefPath, *Converter)) {
      xref->Loaded(Converter);
      Xref = xref.get();
      Children.push_back(std::move(xref));
    }
  }
  // A paper space block is taken as it is: ComputeBox measures it, pending references are not
  // looked at, and it is complete at once. The name test is case-blind, so "*Paper_Space1" matches
  // too.
  if (!Children.empty() && UpperCase(Name).find("*PAPER_SPACE") != std::string::npos) {
    IsPaperSpace = true;
    LayoutIndex = 2;
    ComputeBox();
    Complete = true;
    return;
  }
  Box = EmptyBox3();
  PendingIndex = -1;
  for (size_t i = 0; i < Children.size(); ++i) {
    TkqDXFEntity& child = *Children[i];
    if (!child.GetVisible()) continue;
    // Only an exact TkqDXFAttdef with AttrFlags 0 is skipped; derived classes are measured like
    // any entity.
    if (typeid(child) == typeid(TkqDXFAttdef) && static_cast<TkqDXFAttdef&>(child).AttrFlags == 0)
      continue;
    // GetBox of a deferred insert runs Resolve first, so the test below sees whether that attempt
    // found its block; if not, the partial box is dropped and PendingIndex records the child.
    UnionBox3(Box, child.GetBox());
    auto* insert = dynamic_cast<TkqDXFInsert*>(&child);
    if (insert && insert->DeferredConverter) {
      Box = EmptyBox3();
      PendingIndex = static_cast<int>(i);
      break;
    }
  }
  Complete = PendingIndex == -1;
}

// Inserts -------------------------------------------------------------------------------

TkqDXFInsert::TkqDXFInsert() = default;
TkqDXFInsert::~TkqDXFInsert() = default;

TkqDXFEntity* TkqDXFInsert::Child(int i) const {
  if (i < 0 || i >= static_cast<int>(Attribs.size())) return nullptr;
  return Attribs[static_cast<size_t>(i)].get();
}

TkqDXFEntity* TkqDXFInsert::AddEntity(std::unique_ptr<TkqDXFEntity>& entity) {
  if (!entity) return nullptr;
  const TkqDXFEntity& offered = *entity;
  // Only exactly TkqDXFAttrib is taken; ownership leaves entity only then.
  if (typeid(offered) != typeid(TkqDXFAttrib)) return nullptr;
  Attribs.emplace_back(static_cast<TkqDXFAttrib*>(entity.release()));
  return Attribs.back().get();
}

std::string TkqDXFInsert::GetEntityName() const {
  std::string name = TkqDXFCustomVertex::GetEntityName();
  if (Block) name += " " + Block->Name;
  return name;
}

TkqDXFBlock* TkqDXFInsert::FindBlock(TkqDXFConverter& converter, const std::string& name) {
  if (TkqDXFBlock* block = converter.FindBlock(name)) {
    PendingBlockName.clear();
    return block;
  }
  // The first missing name is kept: a later failing lookup does not overwrite it, a successful one
  // clears it.
  if (PendingBlockName.empty()) PendingBlockName = name;
  return nullptr;
}

TkqDXFLayer* TkqDXFInsert::EffectiveLayer() const {
  const TkqDXFInsert* insert = this;
  // Example: an insert on layer "0" inside one on "Walls" yields "Walls". The counter bounds the
  // climb to kMaxBlockNesting + 1 steps should the ParentInsert links loop; past that the own
  // layer is returned.
  for (int guard = 0; insert && guard <= kMaxBlockNesting; ++guard) {
    if ((insert->Layer && insert->Layer->Name != "0") || !insert->ParentInsert)
      return insert->Layer;
    insert = insert->ParentInsert;
  }
  return Layer;
}

TkqDXFAttrib* TkqDXFInsert::FindAttrib(const std::string& tag, TPoint3* point) const {
  for (const auto& attrib : Attribs) {
    if (attrib->Tag != tag) continue;
    if (point)
      *point = ParentState ? TransformPoint3(attrib->Point, ParentState->Matrix) : attrib->Point;
    return attrib.get();
  }
  return nullptr;
}

void TkqDXFInsert::Resolve() {
  // resolving_ stops a resolve that reaches this insert again through its block's load step.
  if (!DeferredConverter || resolving_) return;
  resolving_ = true;
  // If the pending name is still not found, Block becomes nullptr and the load step measures
  // nothing.
  if (!PendingBlockName.empty()) Block = FindBlock(*DeferredConverter, PendingBlockName);
  // The insert's load step loads an incomplete block itself; loading it here as well
  // would double the work at every level of a chain of forward references.
  Loaded(DeferredConverter);
  resolving_ = false;
}

TBox3 TkqDXFInsert::GetBox() {
  if (DeferredConverter) Resolve();
  return Box;
}

// Requires Block. Factors in this order: base point to the origin, scale, rotation by Angle in the
// plane of Extrusion, move to the insertion point.
void TkqDXFInsert::BuildMatrix() {
  TMatrix3 m = IdentityMatrix3();
  m.Offset = Negate3(Block->BasePoint);
  m = MultiplyMatrix3(m, ScaleOffsetMatrix3(Scale, {0, 0, 0}));
  m = MultiplyMatrix3(m, ExtrusionMatrix(Extrusion, Angle));
  TMatrix3 move = IdentityMatrix3();
  move.Offset = Point;
  Matrix = MultiplyMatrix3(m, move);
}

int TkqDXFInsert::ArrayColumns() const {
  // Example: Columns 0 or -5 gives 1, 40000 gives kMaxArraySide.
  return std::clamp(Columns, 1, kMaxArraySide);
}

int TkqDXFInsert::ArrayRows() const {
  return std::clamp(Rows, 1, kMaxArraySide);
}

TMatrix3 TkqDXFInsert::CellMatrix(int column, int row) const {
  // Cell (0, 0) reuses Matrix, so it is right only after BuildMatrix has run. Example: column 2
  // with ColumnSpacing 10 gives an offset of 20 along the reference's x axis.
  if (column == 0 && row == 0) return Matrix;
  // The spacing is measured in the reference's own axes, turned with it but not scaled:
  // the offset goes between the scale and the turn.
  TMatrix3 m = IdentityMatrix3();
  m.Offset = Negate3(Block ? Block->BasePoint : TPoint3{});
  m = MultiplyMatrix3(m, ScaleOffsetMatrix3(Scale, {column * ColumnSpacing, row * RowSpacing, 0}));
  m = MultiplyMatrix3(m, ExtrusionMatrix(Extrusion, Angle));
  TMatrix3 move = IdentityMatrix3();
  move.Offset = Point;
  return MultiplyMatrix3(m, move);
}

void TkqDXFInsert::Loaded(TkqDXFConverter* converter) {
  if (converter) Converter = converter;
  Box = EmptyBox3();
  if (Block) {
    if (!Block->Complete) Block->Loaded(Converter);
    // DeferredConverter is cleared only once the block has no pending reference.
    if (Block->PendingIndex < 0) DeferredConverter = nullptr;
  }
  // A block that reaches itself is refused on re-entry: what it measured so far is only
  // a part of it, so the reference inside it adds nothing.
  const bool usable = Block && !Block->InUse && !(Block->Children.empty() && Attribs.empty()) &&
                      Block->PendingIndex < 0;
  if (usable) {
    // Each external reference enters the converter's BlockRefList once, however many inserts use
    // it.
    if (Block->Xref && Converter) {
      auto& refs = Converter->BlockRefList;
      if (std::find(refs.begin(), refs.end(), Block->Xref) == refs.end())
        refs.push_back(Block->Xref);
    }
    Box = Block->Children.empty() ? Block->Box : EmptyBox3();
    // pointInWorld_ makes the conversion happen once, so loading the insert again does not convert
    // an already converted point.
    if (IsExtruded(Extrusion) && !pointInWorld_) {
      OcsToWcs(Point, Extrusion);
      pointInWorld_ = true;
    }
    BuildMatrix();
    if (!Block->Children.empty() && !IsBadBox3(Block->Box)) {
      // The corner cells of an array bound all of them.
      for (int column : {0, ArrayColumns() - 1})
        for (int row : {0, ArrayRows() - 1}) {
          // Example: a 3 by 2 array uses cells (0,0), (0,1), (2,0), (2,1); for a plain reference
          // all four are cell (0,0).
          TBox3 cell = Block->Box;
          TransformBox3(cell, CellMatrix(column, row));
          UnionBox3(Box, cell);
        }
    }
    // Attributes with bit 1 of AttrFlags set stay out of the box.
    for (const auto& attrib : Attribs)
      if ((attrib->AttrFlags & 1) == 0) UnionBox3(Box, attrib->GetBox());
    // A scale of NaN or infinity gives a box nothing can be measured with.
    if (!IsFinite3(Box.TopLeft) || !IsFinite3(Box.BottomRight)) Box = EmptyBox3();
  }
  // An insert with no layer falls back to the converter's layer "0".
  if (!Layer && Converter) Layer = Converter->FindLayer("0");
}

void TkqDXFInsert::Assign(const TkqDXFEntity& source) {
  TkqDXFCustomVertex::Assign(source);
  const auto* o = dynamic_cast<const TkqDXFInsert*>(&source);
  if (!o) return;
  Angle = o->Angle;
  Columns = o->Columns;
  Rows = o->Rows;
  ColumnSpacing = o->ColumnSpacing;
  RowSpacing = o->RowSpacing;
  Pattern = o->Pattern;
  LineTypeRule = o->LineTypeRule;
  LineWeight = o->LineWeight;
  Attribs.clear();
  // Attributes are copied one by one and loaded with this insert's Converter; Block, ParentInsert
  // and DeferredConverter copy only the pointers, so both inserts share those objects.
  for (const auto& a : o->Attribs) {
    auto copy = std::make_unique<TkqDXFAttrib>();
    copy->Assign(*a);
    copy->Loaded(Converter);
    Attribs.push_back(std::move(copy));
  }
  Block = o->Block;
  Color = o->Color;
  Extrusion = o->Extrusion;
  Matrix = o->Matrix;
  PendingBlockName = o->PendingBlockName;
  ParentInsert = o->ParentInsert;
  DeferredConverter = o->DeferredConverter;
  Scale = o->Scale;
  pointInWorld_ = o->pointInWorld_;
}

void TkqDXFInsert::Visit(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) {
  // With no draw flags or no block the callback sees the insert itself; it may set Expanding to
  // have the block walked as well.
  Expanding = context.Walk.DrawFlags && Block;
  if (!Expanding) {
    callback(userData, *this);
    if (!Expanding) return;
  }
  if (!Block) {
    Expanding = false;
    return;
  }
  // The insert and each block child are counted before the guard, even when entry is then refused.
  context.Walk.WalkVisits += static_cast<int64_t>(Block->Children.size()) + 1;
  TBlockEntryGuard guard(*Block, context.Walk.WalkDepth);
  // Only passing the visit limit warns; a self-reaching block or too deep a nesting is skipped
  // silently.
  if (!guard.Entered() || context.Walk.WalkVisits > context.Settings.WalkVisitLimit) {
    if (context.Walk.WalkVisits > context.Settings.WalkVisitLimit)
      context.Outermost().Report.Warn("block references were expanded for " +
                                      std::to_string(context.Settings.WalkVisitLimit) +
                                      " entities and no further: the picture is incomplete");
    Expanding = false;
    return;
  }
  TInsertExpansion expansion(*this, context);
  TkqDrawState& state = context.State();
  // ParentState points at the enclosing level's saved state, which lives as long as expansion, so
  // FindAttrib can place attribute points during the walk.
  ParentState = &expansion.SavedState();
  ParentInsert = state.Insert;
  state.Insert = this;
  state.ResetCache();
  state.Color = GetColor();

  // Attributes are drawn in the enclosing level's coordinates.
  for (const auto& attrib : Attribs) {
    TkqDXFAttdef* definition = nullptr;
    for (const auto& child : Block->Children) {
      auto* d = dynamic_cast<TkqDXFAttdef*>(child.get());
      if (d && d->Tag == attrib->Tag) {
        definition = d;
        break;
      }
    }
    if (definition) {
      // A definition with bit 2 of AttrFlags clear is marked replaced for this expansion. A
      // matched attribute is drawn whatever its bit 1; an unmatched one only with bit 1 clear.
      if ((definition->AttrFlags & 2) == 0) expansion.MarkReplaced(*definition);
      attrib->Visit(context, callback, userData);
    } else if ((attrib->AttrFlags & 1) == 0) {
      attrib->Visit(context, callback, userData);
    }
  }

  // The block takes this reference's layout index; Restore puts the block's own back.
  Block->LayoutIndex = LayoutIndex;
  // Every cell of an array (MINSERT); a plain reference is the one cell (0, 0).
  const int columns = ArrayColumns(), rows = ArrayRows();
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      // Cell (0, 0) was counted before the guard; later cells add the block's children and stop
      // once the limit is passed. The break leaves only the column loop, so each later row stops
      // at its first cell.
      if ((row || column) && context.Walk.WalkVisits > context.Settings.WalkVisitLimit) break;
      if (row || column) context.Walk.WalkVisits += static_cast<int64_t>(Block->Children.size());
      expansion.EnterCell(column, row);
      // The listener hears of each cell once its matrix is set, and once more after Restore, when
      // the enclosing level is back.
      if (context.OnInsertEnter) context.OnInsertEnter(*this);
      Block->Iterate(context, callback, userData);
    }
  }
  expansion.Restore();
  if (context.OnInsertEnter) context.OnInsertEnter(*this);
}

// Viewport numbering --------------------------------------------------------------------

void NumberViewport(TkqDXFGroup& container, TkqDXFViewport& viewport) {
  // When the new viewport's handle compares below the first viewport's, the two swap numbers and
  // the new one becomes first. Example: handles 30 then 20 get numbers n and n+1, then swap,
  // leaving 20 first with n, so the first viewport keeps the number of the first arrival.
  viewport.Number = ++container.ViewportCount;
  auto* main = static_cast<TkqDXFViewport*>(container.FirstViewport);
  if (!main) {
    container.FirstViewport = &viewport;
    return;
  }
  if (viewport.Handle < main->Handle) {
    std::swap(viewport.Number, main->Number);
    container.FirstViewport = &viewport;
  }
}

}  // namespace draftwell
