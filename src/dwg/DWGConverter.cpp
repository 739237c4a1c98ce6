/*
 * Sets up a DWG converter's empty drawing with the standard sections and an extra VPORT table, and
 * creates new converters held by one reference.
 */
#include "dwg/DWGConverter.h"

#include <memory>

#include "model/DrawingSections.h"
#include "model/Tables.h"

namespace draftwell {

void TkqDWGConverter::CreateSections() {
  // Runs first, because the VPORT table below goes into the TABLES section that this call creates.
  CreateDrawingSections(*this);
  auto vports = std::make_unique<TkqDXFTable>();
  vports->Name = "VPORT";
  VportTable = AddTableTo(*this, std::move(vports), *TablesSection());
}

TkqConverterRef MakeDWGConverter() {
  return TkqConverterRef::Adopt(new TkqDWGConverter());
}

}  // namespace draftwell
