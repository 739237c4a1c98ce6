#pragma once
// Layouts (model space and paper sheets), paper-space viewports and the VPORT table
// item.

#include <memory>
#include <string>
#include <vector>

#include "model/Entity.h"

namespace draftwell {

class TkqDXFBlock;
class TkqDXFLayer;

/// One entry of the converter's layouts: 0 model space, 1 the first paper sheet, then
/// the others.
class TkqDXFLayout : public TkqDXFObjectEntity {
 public:
  TkqDXFLayout() { LayoutIndex = -1; }
  /// A layout for an index: 0 model space ("Model"), 1 "Layout1", others unnamed.
  static std::unique_ptr<TkqDXFLayout> ForIndex(int index);
  const char* ClassName() const override { return "TkqDXFLayout"; }
  uint32_t ClassFlags() const override { return kIsLayout; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFLayout>(); }
  TBox3 GetBox() override { return Box; }
  int Count() const override;
  TkqDXFEntity* Child(int i) const override;
  /// Replaces the converter's model or paper layout, or is appended (the converter
  /// takes ownership of the layout from wherever it was kept).
  void Loaded(TkqDXFConverter* converter) override;
  std::string GetEntityName() const override { return Name; }
  /// Walks the layout's block, or the entities section when it has none.
  void Iterate(TkqDXFConverter& context, TkqWalkCallback callback, void* userData);
  bool IsModelSpace() const;
  /// Ends an extents accumulation: a sheet with paper limits keeps its box inside them.
  void FinishBox();

  TBox3 Box = EmptyBox3();
  TBox3 Limits = EmptyBox3();
  uint8_t Kind = 2;  // 0 external picture, 1 model space, 2 paper space
  std::string Name = "Model";
  TkqDXFBlock* Block = nullptr;  // not owned
  std::string BlockName = "*MODEL_SPACE";
  int32_t BlockRecordHandle = -1;
  int32_t Reserved = 1;
  TMatrix3 ViewMatrix;
  bool EmptyExtents = false;
  /// Rotation about Z (degrees) that views have added to ViewMatrix so far.
  double AccumulatedRotation = 0;
};

/// A paper-space viewport: shows model space clipped to its rectangle.
class TkqDXFViewport : public TkqDXFPenEntity {
 public:
  const char* ClassName() const override { return "TkqDXFViewport"; }
  uint32_t ClassFlags() const override { return kIsViewport; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFViewport>();
  }
  TBox3 GetBox() override;
  /// Visits the viewport itself (its frame and clip, set up by its drawing procedure),
  /// then walks model space through ModelMatrix with the frozen layers marked; fires
  /// OnInsertLeave when done. Clip, marks and matrices are put back also on throw.
  void Visit(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) override;
  void Loaded(TkqDXFConverter* converter) override;
  bool IsActive() const;
  /// The entity that bounds a non-rectangular viewport (group 340), found among the
  /// sheet's entities on first use; null when there is none.
  TkqDXFEntity* ClipBoundary();

  TBox3 PaperBox = EmptyBox3();
  int32_t StatusFlags = 0;  // DXF group 90; 0x20000 = switched off
  std::vector<int32_t> FrozenLayers;
  /// Layers frozen by name (extended data): a layer made for an unknown name has no
  /// handle to be found by.
  std::vector<TkqDXFLayer*> FrozenLayerRefs;  // not owned
  int32_t ClipBoundaryHandle = -1;
  TMatrix3 ModelMatrix;
  TPoint2 ViewCenter;
  float ViewHeight = 0;
  int Number = -1;
  TkqDXFEntity* OwnerBlock = nullptr;  // not owned
  TPoint3 Center;
  float Height = 0;
  float Width = 0;
  TBox3 SavedPaperBox = EmptyBox3();
  double Scale = 1;
  double ZScale = 1;
  int32_t Status = 1;
  int32_t ID = 1;
  TPoint3 ViewDirection{0, 0, 1};
  TPoint3 ViewTarget;
  float Twist = 0;

 private:
  TkqDXFEntity* clipBoundary_ = nullptr;  // not owned
  bool clipBoundarySought_ = false;
};

/// A VPORT table entry; its load step marks the converter's active view as taken.
class TkqDXFVport : public TkqDXFObjectEntity {
 public:
  const char* ClassName() const override { return "TkqDXFVport"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFVport>(); }
  void Loaded(TkqDXFConverter* converter) override;
};

}  // namespace draftwell
