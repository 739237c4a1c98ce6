#include "dwg/DWGConverter.h"

#include <memory>

#include "model/Tables.h"

namespace draftwell {

namespace {

// Section and table names by slot, as the DWG converter names them.
constexpr const char* kSlotNames[] = {"TABLES", "BLOCKS", "ENTITIES", "LTYPE",
                                      "LAYERS", "STYLE",  "DIMSTYLE"};

}  // namespace

void TkqDWGConverter::CreateSections() {
  Clear();
  VportTable = nullptr;
  auto add = [this](std::unique_ptr<TkqDXFTable> table, TkqDXFEntity& parent) {
    table->Converter = this;
    TkqDXFTable* raw = table.get();
    std::unique_ptr<TkqDXFEntity> owned = std::move(table);
    parent.AddEntity(owned);
    return raw;
  };
  for (int i = 0; i < 3; ++i) {
    auto section = std::make_unique<TkqDXFSection>();
    section->Name = kSlotNames[i];
    SetSection(i, add(std::move(section), *RootSection()));
  }
  for (int i = 3; i < 7; ++i) {
    auto table = std::make_unique<TkqDXFTable>();
    table->Name = kSlotNames[i];
    SetSection(i, add(std::move(table), *TablesSection()));
  }
  auto vports = std::make_unique<TkqDXFTable>();
  vports->Name = "VPORT";
  VportTable = add(std::move(vports), *TablesSection());
}

TkqConverterRef MakeDWGConverter() {
  return TkqConverterRef::Adopt(new TkqDWGConverter());
}

}  // namespace draftwell
