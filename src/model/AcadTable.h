#pragma once
// A table (ACAD_TABLE). Its cells, lines and texts are kept by the writer in an anonymous
// block ("*T..."); the table draws as a reference to that block at its insertion point.

#include <cstdint>
#include <memory>
#include <string>

#include "model/Blocks.h"

namespace draftwell {

class TkqDXFAcadTable : public TkqDXFObjectEntity {
 public:
  TkqDXFAcadTable();
  ~TkqDXFAcadTable() override;
  const char* ClassName() const override { return "TkqDXFAcadTable"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFAcadTable>();
  }
  TBox3 GetBox() override;
  std::string GetEntityName() const override;
  TkqColor GetColor() const override { return Color; }
  void SetColor(TkqColor color) override { Color = color; }
  void SetLayoutIndex(int index) override;
  /// Walks the table's block as a reference, also where references are visited whole.
  void Visit(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) override;
  /// Looks up the block by its exact name and makes the reference; a missing block is
  /// counted in the load report.
  void Loaded(TkqDXFConverter* converter) override;
  void Assign(const TkqDXFEntity& source) override;

  int32_t Rows = 1;
  int32_t Columns = 1;
  TPoint3 InsertionPoint;
  std::string BlockName;
  TkqColor Color = clByLayer;
  /// The reference to the table's block; owned by the table (not a section's entity, so
  /// the table is not drawn twice).
  std::unique_ptr<TkqDXFInsert> Insert;
};

}  // namespace draftwell
