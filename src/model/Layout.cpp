#include "model/Layout.h"

#include <algorithm>
#include <cmath>

#include "geometry/TextHelpers.h"
#include "model/Blocks.h"
#include "model/DXFConv.h"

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
  if (Block) {
    BlockName = std::string(TrimText(Block->Name));
  } else if (BlockRecordHandle != -1) {
    BlockName = std::string(TrimText(converter->BlockRecordName(BlockRecordHandle)));
  }
  Block = nullptr;
  if (const TkqDXFSection* blocks = converter->BlocksSection()) {
    const std::string wanted = UpperCase(BlockName);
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

void TkqDXFVport::Loaded(TkqDXFConverter* converter) {
  if (converter) converter->ActiveViewTaken = true;
}

}  // namespace draftwell
