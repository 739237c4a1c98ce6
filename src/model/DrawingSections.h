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

/// Adds a text style of that name and font file to the converter's STYLE table and loads
/// it (readers whose files name no styles of their own).
void AddTextStyle(TkqDXFConverter& converter, const char* name, const char* fontFile);

/// Ends a load, however it ends: the tables and sections are loaded after their
/// children (tables first), as the DXF reader does, and the converter leaves loading.
class TkqSectionsLoadedAtEnd {
 public:
  explicit TkqSectionsLoadedAtEnd(TkqDXFConverter& converter) : converter_(converter) {}
  ~TkqSectionsLoadedAtEnd();
  TkqSectionsLoadedAtEnd(const TkqSectionsLoadedAtEnd&) = delete;
  TkqSectionsLoadedAtEnd& operator=(const TkqSectionsLoadedAtEnd&) = delete;

 private:
  TkqDXFConverter& converter_;
};

}  // namespace draftwell
