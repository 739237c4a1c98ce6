#pragma once
// Table items (line types, layers, block records), groups with owned children, the
// tables and sections built on them, and the entity sort table.

#include <memory>
#include <string>
#include <vector>

#include "model/Entity.h"
#include "model/KQLines.h"

namespace draftwell {

/// A named pen object kept in a table.
class TkqDXFPenTableItem : public TkqDXFPenEntity {
 public:
  const char* ClassName() const override { return "TkqDXFPenTableItem"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFPenTableItem>();
  }
  std::string GetEntityName() const override;
  void Assign(const TkqDXFEntity& source) override;

  std::string Name;
};

/// A line type; owns its dash pattern.
class TkqDXFLineType : public TkqDXFPenTableItem {
 public:
  const char* ClassName() const override { return "TkqDXFLineType"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFLineType>();
  }
  void Loaded(TkqDXFConverter* converter) override;

  TkqLines Pattern;
};

/// A layer: colour (negative when read as off), frozen bit, line-type pattern.
class TkqDXFLayer : public TkqDXFPenTableItem {
 public:
  const char* ClassName() const override { return "TkqDXFLayer"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFLayer>(); }
  bool IsVisible() const override { return On; }
  void SetOn(bool on) override { On = on; }
  void Loaded(TkqDXFConverter* converter) override;
  void Assign(const TkqDXFEntity& source) override;
  bool IsFrozen() const { return (Flags & 1) != 0; }

  uint8_t Flags = 0;                  // bit 0: frozen
  bool FrozenInViewport = false;      // set only while a viewport that freezes it is walked
  const TkqLines* Pattern = nullptr;  // not owned: the pattern of the layer's line type
  bool Plottable = true;
  float LineWeight = 0;  // millimetres; 0 the default
  bool Used = false;     // an entity referred to the layer while reading
  bool On = true;
};

class TkqDXFBlockRecord : public TkqDXFPenTableItem {
 public:
  const char* ClassName() const override { return "TkqDXFBlockRecord"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFBlockRecord>();
  }
};

/// An object with owned children and the box of its visible children.
class TkqDXFGroup : public TkqDXFObjectEntity {
 public:
  const char* ClassName() const override { return "TkqDXFGroup"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFGroup>(); }
  TBox3 GetBox() override { return Box; }
  int Count() const override { return static_cast<int>(Children.size()); }
  TkqDXFEntity* Child(int i) const override;
  void Loaded(TkqDXFConverter* converter) override;
  /// Walks the children under the group's own layout index (blocks are drawn in the
  /// layout of the reference being walked).
  virtual void Iterate(TkqDXFConverter& context, TkqWalkCallback callback, void* userData);
  /// Box = union of the boxes of the children whose own visible flag is set.
  void ComputeBox();
  /// Frees every child.
  void ClearChildren() { Children.clear(); }
  /// Removes a child without freeing it; nullptr when it is not a child.
  std::unique_ptr<TkqDXFEntity> Extract(const TkqDXFEntity* child);

  TBox3 Box = EmptyBox3();
  std::vector<std::unique_ptr<TkqDXFEntity>> Children;
  int ViewportCount = -1;
  TkqDXFEntity* FirstViewport = nullptr;  // not owned: the main viewport among the children
};

/// A named list of table items. Refuses only end-of-sequence markers.
class TkqDXFTable : public TkqDXFGroup {
 public:
  const char* ClassName() const override { return "TkqDXFTable"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFTable>(); }
  bool ExpectsChildren() const override { return true; }
  TkqDXFEntity* AddEntity(std::unique_ptr<TkqDXFEntity>& entity) override;
  std::string GetEntityName() const override;
  /// Box of the children; a table repeated in the file gives its children to the first.
  void Loaded(TkqDXFConverter* converter) override;

  std::string Name;
  /// Made for a lookup before the file's own table was read: the file's table replaces
  /// it rather than adding to it.
  bool MadeOnDemand = false;
};

/// A section of the file (HEADER, TABLES, BLOCKS, ENTITIES...). Layouts and sort tables
/// offered to a section are handed to the converter, which keeps them.
class TkqDXFSection : public TkqDXFTable {
 public:
  const char* ClassName() const override { return "TkqDXFSection"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFSection>();
  }
  TkqDXFEntity* AddEntity(std::unique_ptr<TkqDXFEntity>& entity) override;
  void Loaded(TkqDXFConverter* converter) override;
  /// Visits the children whose layout index is the converter's current one.
  void Iterate(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) override;
};

/// Draw order of entities: pairs (entity handle, sort handle).
class TkqDXFSortEntsTable : public TkqDXFObjectEntity {
 public:
  const char* ClassName() const override { return "TkqDXFSortEntsTable"; }
  uint32_t ClassFlags() const override { return kIsSortTable; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFSortEntsTable>();
  }
  void Loaded(TkqDXFConverter* converter) override;

  std::vector<int32_t> SortHandles;
  std::vector<int32_t> EntityHandles;
};

}  // namespace draftwell
