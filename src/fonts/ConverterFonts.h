#pragma once
// The font lists a converter owns, made by the font subsystem on first use so that the
// model needs no font code. The SHX font list takes the font settings in force and the
// folder of the drawing, and says what it had to work around in the converter's report.

namespace draftwell {

class TkqDXFConverter;
class TkqSHXFontList;
class TkqTableFonts;

/// The converter's SHX font list, created on first use with BuildSHXSearchPath(the
/// drawing's folder) and the SHX default font setting.
TkqSHXFontList& SHXFontListOf(TkqDXFConverter& converter);

/// The converter's table of installed TrueType fonts, created on first use.
TkqTableFonts& TableFontsOf(TkqDXFConverter& converter);

}  // namespace draftwell
