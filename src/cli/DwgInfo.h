#pragma once
// The part of `draftwell info` that only DWG files have: the version and release, the
// header values the reader uses, the class list and the objects of the map by type.

#include <string>

namespace draftwell {
class TkqDXFConverter;
}

namespace draftwell::cli {

/// The file's version string ("AC1015") when the drawing came from a DWG file, else empty.
std::string DwgVersion(const TkqDXFConverter& converter);
/// Prints the DWG structure as text; nothing for other drawings.
void PrintDwgStructure(const TkqDXFConverter& converter);
/// `, "dwg": {...}` for the JSON form; empty for other drawings.
std::string DwgStructureJson(const TkqDXFConverter& converter);

}  // namespace draftwell::cli
