/*
 * Draws a table through a block reference that the table owns. Loaded resolves BlockName through
 * the converter and makes Insert with the table's handle, layer, colour, layout and visibility.
 * GetBox, SetLayoutIndex and Visit pass through to that reference, so a table whose block was not
 * found has an empty box and draws nothing.
 */
#include "model/AcadTable.h"

#include "model/DXFConv.h"

namespace draftwell {

TkqDXFAcadTable::TkqDXFAcadTable() = default;

TkqDXFAcadTable::~TkqDXFAcadTable() = default;

TBox3 TkqDXFAcadTable::GetBox() {
  return Insert ? Insert->GetBox() : EmptyBox3();
}

std::string TkqDXFAcadTable::GetEntityName() const {
  // The class name would give "ACADTABLE"; DWG tables have no record text to name them.
  return SourceStart ? TkqDXFObjectEntity::GetEntityName() : "ACAD_TABLE";
}

void TkqDXFAcadTable::SetLayoutIndex(int index) {
  TkqDXFObjectEntity::SetLayoutIndex(index);
  if (Insert) Insert->SetLayoutIndex(index);
}

void TkqDXFAcadTable::Visit(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) {
  if (!Insert || !Insert->Block || !Visible) return;
  // DrawFlags is forced on so the reference is expanded, then restored, so later entities of the
  // walk keep the caller's setting.
  const bool expand = context.Walk.DrawFlags;
  context.Walk.DrawFlags = true;
  Insert->Visit(context, callback, userData);
  context.Walk.DrawFlags = expand;
}

void TkqDXFAcadTable::Loaded(TkqDXFConverter* converter) {
  // A null converter keeps the one set before; the old reference is always dropped, so each load
  // rebuilds it.
  if (converter) Converter = converter;
  Insert.reset();
  if (!Converter) return;
  TkqDXFBlock* block = BlockName.empty() ? nullptr : Converter->FindBlock(BlockName);
  // The found block must carry exactly the table's name; otherwise it counts as missing.
  if (!block || block->Name != BlockName) {
    Converter->Report.Add(TkqLoadReport::TkqReportKind::Dropped,
                          "ACAD_TABLE whose block is missing");
    return;
  }
  Insert = std::make_unique<TkqDXFInsert>();
  Insert->Block = block;
  Insert->Point = InsertionPoint;
  Insert->SetConverter(Converter);
  Insert->SetHandle(Handle);
  Insert->SetLayer(Layer);
  Insert->SetColor(Color);
  Insert->SetLayoutIndex(LayoutIndex);
  Insert->SetVisible(Visible);
  // The creation hook sees the new reference before the converter loads it.
  if (Converter->OnCreateEntity) Converter->OnCreateEntity(*Insert);
  Converter->LoadEntity(*Insert);
}

void TkqDXFAcadTable::Assign(const TkqDXFEntity& source) {
  TkqDXFObjectEntity::Assign(source);
  if (const auto* t = dynamic_cast<const TkqDXFAcadTable*>(&source)) {
    Rows = t->Rows;
    Columns = t->Columns;
    InsertionPoint = t->InsertionPoint;
    BlockName = t->BlockName;
    Color = t->Color;
  }
}

}  // namespace draftwell
