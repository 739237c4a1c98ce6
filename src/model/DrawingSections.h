#pragma once
// The sections and tables every reader of a format without its own table structure (DWG,
// CGM, HP-GL/2) starts from.

#include <memory>

namespace draftwell {

class TkqDXFConverter;
class TkqDXFEntity;
class TkqDXFTable;

/// Puts the table (or section) under `parent`, owned there, and makes it the
/// converter's; returns it.
TkqDXFTable* AddTableTo(TkqDXFConverter& converter, std::unique_ptr<TkqDXFTable> table,
                        TkqDXFEntity& parent);

/// Empties the converter and gives it the sections "TABLES", "BLOCKS", "ENTITIES" under
/// the root and the tables "LTYPE", "LAYERS", "STYLE", "DIMSTYLE" in TABLES, each in its
/// slot.
void CreateDrawingSections(TkqDXFConverter& converter);

}  // namespace draftwell
