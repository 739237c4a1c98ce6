#pragma once
// The fonts texts are laid out with: the font subsystem's implementation of the model's
// TkqTextFonts (model/TextFonts.h), over the drawing's SHX font list, the process-wide
// TrueType glyph cache, the installed-font table and the code-page conversions.

#include <string>
#include <string_view>

#include "model/TextFonts.h"

namespace draftwell {

class TkqDXFConverter;

/// The process-wide instance; readers and drawing images install it into converters.
TkqTextFonts& FontTextServices();

/// The code page a drawing's texts are written in: UTF-8 for DXF files of release 2007
/// and later, else the one $DWGCODEPAGE names (the DWG reader's when the source has no
/// text header), 1252 when none. Found once per load (kept in the converter).
int TextCodePageOf(TkqDXFConverter& converter);

/// The DOS code page of a drawing whose texts were written in the OEM character set:
/// the one $DWGCODEPAGE names when it is a DOS code page, else 437.
int OEMCodePageOf(TkqDXFConverter& converter);

}  // namespace draftwell
