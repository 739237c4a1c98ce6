#include "model/Layout.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "geometry/TextHelpers.h"
#include "model/Blocks.h"
#include "model/DXFConv.h"
#include "model/Tables.h"

namespace draftwell {

std::unique_ptr<TkqDXFLayout> TkqDXFLayout::ForIndex(int index) {
  auto layout = std::make_unique<TkqDXFLayout>();
  layout->LayoutIndex = index;
  if (index == 0) {
    layout->Kind = 1;
  } else if (index == 1) {
    layout->Name = "Layout1";
    layout->BlockName = "*PAPER_SPACE";
  } else {
    layout->Name.clear();
    layout->BlockName.clear();
  }
  return layout;
}

int TkqDXFLayout::Count() const {
  if (Block) return Block->Count();
  const TkqDXFSection* entities = Converter ? Converter->EntitiesSection() : nullptr;
  return entities ? entities->Count() : 0;
}

TkqDXFEntity* TkqDXFLayout::Child(int i) const {
  if (Block) return Block->Child(i);
  const TkqDXFSection* entities = Converter ? Converter->EntitiesSection() : nullptr;
  return entities ? entities->Child(i) : nullptr;
}

bool TkqDXFLayout::IsModelSpace() const {
  return UpperCase(BlockName) == "*MODEL_SPACE";
}

void TkqDXFLayout::Loaded(TkqDXFConverter* converter) {
  if (!converter) return;
  Converter = converter;
  // DWG layouts point at their block; DXF layouts name its record.
  const bool blockGiven = Block != nullptr;
  if (Block) {
    BlockName = std::string(TrimText(Block->Name));
  } else if (BlockRecordHandle != -1) {
    BlockName = std::string(TrimText(converter->BlockRecordName(BlockRecordHandle)));
  }
  Block = nullptr;
  const std::string wanted = UpperCase(BlockName);
  if (const TkqDXFSection* blocks = converter->BlocksSection()) {
    for (const auto& child : blocks->Children) {
      auto* block = dynamic_cast<TkqDXFBlock*>(child.get());
      if (block && UpperCase(block->Name) == wanted) {
        Block = block;
        break;
      }
    }
  }
  if (Block && !Block->IsPaperSpace) Block = nullptr;
  if (Block) {
    LayoutIndex = 2;
    Box = Block->Box;
    EmptyExtents = IsBadBox3(Box);
  } else if (!blockGiven && wanted.size() > 12 && wanted.compare(0, 12, "*PAPER_SPACE") == 0) {
    // An empty further sheet ("*Paper_Space0") is still a sheet of its own: taking the
    // first sheet's place would show the first sheet's content under its name. (A DWG
    // file gives every sheet's block the same name, and the empty one is the sheet whose
    // entities the file keeps with model space.)
    LayoutIndex = 2;
  }
  std::unique_ptr<TkqDXFEntity> owned = converter->TakeKept(this);
  if (!owned) return;  // already placed
  std::unique_ptr<TkqDXFLayout> self(static_cast<TkqDXFLayout*>(owned.release()));
  if (IsModelSpace() || LayoutIndex == 0) {
    Kind = 1;
    if (LayoutIndex < 0) LayoutIndex = 0;
    converter->SetModelLayout(std::move(self));
    return;
  }
  Kind = 2;
  // Two empty DWG sheets cannot both be the first one: the second is kept beside it.
  const TkqDXFLayout* first = converter->Layout(1);
  if (LayoutIndex < 2 && blockGiven && first && first->BlockRecordHandle != -1) LayoutIndex = 2;
  if (LayoutIndex < 2) {
    LayoutIndex = 1;
    converter->SetPaperLayout(std::move(self));
  } else {
    converter->AppendLayout(std::move(self));
    LayoutIndex = std::min(LayoutIndex, converter->LayoutCount() - 1);
  }
}

void TkqDXFLayout::Iterate(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) {
  TkqDrawState& state = context.State();
  context.Walk.WalkVisits = 0;
  state.Insert = nullptr;
  state.Color = clByLayer;
  state.ResetCache();
  if (Block) {
    // The block of a further sheet walks under whichever index the sheet was given.
    const int saved = Block->LayoutIndex;
    Block->LayoutIndex = context.Walk.CurrentLayoutIndex;
    Block->Iterate(context, callback, userData);
    Block->LayoutIndex = saved;
  } else if (TkqDXFSection* entities = context.EntitiesSection()) {
    entities->Iterate(context, callback, userData);
  }
}

void TkqDXFLayout::FinishBox() {
  if (Kind != 2 || IsBadBox3(Limits) || IsBadBox3(Box)) return;
  // Limits that hold none of the sheet's content do not describe its paper (it was
  // drawn beyond them): clipping to them would lose the whole sheet.
  if (Box.BottomRight.X < Limits.TopLeft.X || Box.TopLeft.X > Limits.BottomRight.X ||
      Box.TopLeft.Y < Limits.BottomRight.Y || Box.BottomRight.Y > Limits.TopLeft.Y) {
    Limits = EmptyBox3();
    return;
  }
  Box.TopLeft.X = std::max(Box.TopLeft.X, Limits.TopLeft.X);
  Box.TopLeft.Y = std::min(Box.TopLeft.Y, Limits.TopLeft.Y);
  Box.BottomRight.X = std::min(Box.BottomRight.X, Limits.BottomRight.X);
  Box.BottomRight.Y = std::max(Box.BottomRight.Y, Limits.BottomRight.Y);
}

TBox3 TkqDXFViewport::GetBox() {
  return (IsActive() || Status == 0) ? PaperBox : EmptyBox3();
}

bool TkqDXFViewport::IsActive() const {
  if ((StatusFlags & 0x20000) != 0) return false;
  if (OwnerBlock) return Number > 0;
  if (Status <= 0) return false;
  if (ID == 1 && Number <= 0) return false;
  return true;
}

void TkqDXFViewport::Loaded(TkqDXFConverter* converter) {
  if (converter) Converter = converter;
  PaperBox = MakeBox3(Center.X - Width / 2.0, Center.Y + Height / 2.0, 0, Center.X + Width / 2.0,
                      Center.Y - Height / 2.0, 0);
  SavedPaperBox = PaperBox;
  const double h = Height == 0 ? 1.0 : Height;
  const double vh = ViewHeight == 0 ? h : ViewHeight;
  Scale = h / vh;
  if (!std::isfinite(Scale)) Scale = 1;
  ZScale = Scale;
  if (IsZero3(ViewDirection)) ViewDirection = {0, 0, 1};
  ModelMatrix = ViewMatrix(ViewDirection, Twist);
  const TPoint3 t = TransformPoint3(ViewTarget, ModelMatrix);
  ModelMatrix = MultiplyMatrix3(
      ModelMatrix,
      ScaleOffsetMatrix3({Scale, Scale, ZScale},
                         {Center.X - (t.X + ViewCenter.X) * Scale,
                          Center.Y - (t.Y + ViewCenter.Y) * Scale, Center.Z - t.Z * ZScale}));
  LayoutIndex = 1;
}

namespace {

// What a viewport's walk of model space changes on shared objects (the walk state, the
// clip window, the outermost converter's matrix, the current layout, the layers it
// freezes), put back when the walk ends, also when a drawing procedure throws: the
// next viewport and the next repaint must find the model as the first one did.
class TViewportWalk {
 public:
  TViewportWalk(TkqDXFViewport& viewport, TkqDXFConverter& context)
      : context_(context),
        outer_(context.Outermost()),
        state_(context.State()),
        savedState_(context.State()),
        savedOuterMatrix_(outer_.Matrix),
        savedLayout_(context.Walk.CurrentLayoutIndex) {
    if (viewport.Converter)
      outer_.Matrix =
          MultiplyMatrix3(viewport.ModelMatrix, viewport.Converter->AccumulatedMatrix());
    TBox3 clip = viewport.PaperBox;
    TransformBox3(clip, state_.Matrix);
    NormalizeBox3(clip);
    context.Walk.ClipBox = clip;
    context.Walk.UseClip = true;
    context.Walk.InViewport = true;
    Freeze(viewport);
    state_.Matrix = MultiplyMatrix3(viewport.ModelMatrix, savedState_.Matrix);
    state_.Insert = nullptr;
    state_.ResetCache();
    state_.Carried = 0;
    context.Walk.CurrentLayoutIndex = 0;
  }
  ~TViewportWalk() {
    state_ = savedState_;
    context_.Walk.CurrentLayoutIndex = savedLayout_;
    context_.Walk.ClipBox = EmptyBox3();
    context_.Walk.UseClip = false;
    context_.Walk.InViewport = false;
    for (TkqDXFLayer* layer : frozen_) layer->FrozenInViewport = false;
    outer_.Matrix = savedOuterMatrix_;
  }
  TViewportWalk(const TViewportWalk&) = delete;
  TViewportWalk& operator=(const TViewportWalk&) = delete;

 private:
  void Freeze(const TkqDXFViewport& viewport) {
    auto mark = [this](TkqDXFLayer* layer) {
      if (layer && !layer->FrozenInViewport) {
        layer->FrozenInViewport = true;
        frozen_.push_back(layer);
      }
    };
    for (TkqDXFLayer* layer : viewport.FrozenLayerRefs) mark(layer);
    if (viewport.FrozenLayers.empty()) return;
    // A layer without a handle (-1) is never frozen by handle: every layer made for a
    // name would match.
    std::unordered_set<int32_t> handles(viewport.FrozenLayers.begin(), viewport.FrozenLayers.end());
    handles.erase(-1);
    const TkqDXFTable* layers = context_.Layers();
    if (!layers) return;
    for (const auto& child : layers->Children) {
      auto* layer = dynamic_cast<TkqDXFLayer*>(child.get());
      if (layer && handles.count(layer->Handle)) mark(layer);
    }
  }

  TkqDXFConverter& context_;
  TkqDXFConverter& outer_;
  TkqDrawState& state_;
  TkqDrawState savedState_;
  TMatrix3 savedOuterMatrix_;
  int savedLayout_;
  std::vector<TkqDXFLayer*> frozen_;
};

}  // namespace

void TkqDXFViewport::Visit(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) {
  const bool active = IsActive();
  if (!active && Status != 0) return;
  TkqDXFEntity::Visit(context, callback, userData);
  // A viewport met while model space is already walked for another one (through a block
  // that holds it) would walk model space inside itself without end.
  if (active && !context.Walk.InViewport) {
    TViewportWalk walk(*this, context);
    if (context.OnInsertEnter) context.OnInsertEnter(*this);
    context.Iterate(0, callback, userData);
  }
  if (context.OnInsertEnter) context.OnInsertEnter(*this);
  if (context.OnInsertLeave) context.OnInsertLeave(*this);
}

TkqDXFEntity* TkqDXFViewport::ClipBoundary() {
  if (clipBoundarySought_) return clipBoundary_;
  clipBoundarySought_ = true;
  if (ClipBoundaryHandle == -1) return nullptr;
  const TkqDXFGroup* sheet = dynamic_cast<const TkqDXFGroup*>(OwnerBlock);
  if (!sheet && Converter) sheet = Converter->EntitiesSection();
  if (!sheet) return nullptr;
  for (const auto& child : sheet->Children)
    if (child.get() != this && child->GetHandle() == ClipBoundaryHandle) {
      clipBoundary_ = child.get();
      break;
    }
  return clipBoundary_;
}

void TkqDXFVport::Loaded(TkqDXFConverter*) {
  // Only the first "*ACTIVE" entry gives the view, which its record's commit takes; named
  // views read before it must not keep it from doing so.
}

}  // namespace draftwell
