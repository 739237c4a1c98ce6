#pragma once
// TkqDWGConverter: the converter of a drawing read from a DWG file. Besides the drawing it
// keeps what the reader found of the file's structure and, when only the preview was
// asked for, the embedded preview picture.

#include <string>

#include "dwg/DWG.h"
#include "model/DXFConv.h"

namespace draftwell {

class TkqDXFTable;

class TkqDWGConverter : public TkqDXFConverter {
 public:
  /// Empties the drawing and sets up what a DWG file fills: the sections "TABLES",
  /// "BLOCKS" and "ENTITIES" and the tables "LTYPE", "LAYERS", "STYLE", "DIMSTYLE" in
  /// their slots, plus a "VPORT" table for the viewport entries.
  void CreateSections();

  /// Version, header values, classes and object counts of the last load.
  TdwgStructure Structure;
  /// The embedded preview as the bytes of a BMP file; empty when none was loaded (it is
  /// loaded only in preview mode).
  std::string PreviewBitmap;
  /// The table of viewport entries; not owned (it lives in the TABLES section).
  TkqDXFTable* VportTable = nullptr;
};

/// A new DWG converter, held by one reference.
TkqConverterRef MakeDWGConverter();

}  // namespace draftwell
