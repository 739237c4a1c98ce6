/*
 * Builds the empty section and table structure that non-DXF readers fill, adds text styles, and
 * finishes a load. Slots 0–2 go under the root and slots 3–6 under TablesSection(), so the first
 * loop must fill its slots before the second runs.
 */
#include "model/DrawingSections.h"

#include "model/DXFConv.h"
#include "model/Tables.h"
#include "model/Text.h"

namespace draftwell {

namespace {

// Indexed by slot. Entries 0–2 are sections and 3–6 are tables, which is the split the two loops
// below rely on.
constexpr const char* kSlotNames[] = {"TABLES", "BLOCKS", "ENTITIES", "LTYPE",
                                      "LAYERS", "STYLE",  "DIMSTYLE"};

}  // namespace

TkqDXFTable* AddTableTo(TkqDXFConverter& converter, std::unique_ptr<TkqDXFTable> table,
                        TkqDXFEntity& parent) {
  table->Converter = &converter;
  TkqDXFTable* raw = table.get();
  std::unique_ptr<TkqDXFEntity> owned = std::move(table);
  parent.AddEntity(owned);
  return raw;
}

void CreateDrawingSections(TkqDXFConverter& converter) {
  converter.Clear();
  for (int i = 0; i < 3; ++i) {
    auto section = std::make_unique<TkqDXFSection>();
    section->Name = kSlotNames[i];
    converter.SetSection(i, AddTableTo(converter, std::move(section), *converter.RootSection()));
  }
  for (int i = 3; i < 7; ++i) {
    auto table = std::make_unique<TkqDXFTable>();
    table->Name = kSlotNames[i];
    converter.SetSection(i, AddTableTo(converter, std::move(table), *converter.TablesSection()));
  }
}

void AddTextStyle(TkqDXFConverter& converter, const char* name, const char* fontFile) {
  auto style = std::make_unique<TkqDXFStyle>();
  style->Name = name;
  style->FontFile = fontFile;
  style->Converter = &converter;
  TkqDXFStyle* raw = style.get();
  std::unique_ptr<TkqDXFEntity> owned = std::move(style);
  // The style is loaded only when the table accepts it. On refusal `owned` still holds it and
  // frees it here.
  if (converter.Styles()->AddEntity(owned)) converter.LoadEntity(*raw);
}

TkqSectionsLoadedAtEnd::~TkqSectionsLoadedAtEnd() {
  // Loads the tables (slots 3–6) before TABLES, which contains them, then BLOCKS and ENTITIES,
  // skipping empty slots. Because this runs in a destructor, it also happens when a reader exits
  // by an exception.
  for (int i : {3, 4, 5, 6, 0, 1, 2})
    if (TkqDXFEntity* s = converter_.Section(i)) converter_.LoadEntity(*s);
  converter_.EndLoading();
}

}  // namespace draftwell
