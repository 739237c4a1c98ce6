#pragma once
// What the text load step asks of the fonts. Text layout (where the glyphs of a text go
// and how big its box is) needs SHX shapes, TrueType metrics and code pages, which live
// in the font subsystem, a layer above the model. The model declares this narrow
// interface; the font subsystem implements it (fonts/TextFontServices.h) and the readers
// and the drawing image install it into the converter. Without one, a text measures as
// its alignment point.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/Geometry.h"

namespace draftwell {

class TkqDXFConverter;
class TkqDXFStyle;

/// Advance and heights of an SHX text in font units (Y up, baseline at 0).
struct TkqSHXExtents {
  double Advance = 0;
  double Above = 0;  // the font's height above the baseline: its reference height
  double Below = 0;  // negative below the baseline
};

/// The strokes of one shape of a shape file, in shape units (Y up, the insertion point
/// at 0), arcs already split into chords.
struct TkqShapeStrokes {
  std::vector<std::vector<TPoint2>> Lines;
  /// Drawing units per shape unit at size 1: 1 / the file's height above the baseline
  /// when it has a font-information record that gives one, else 1.
  double UnitScale = 1;
};

enum class TkqShapeLookup : uint8_t { Found, NoFile, NoShape };

class TkqTextFonts {
 public:
  virtual ~TkqTextFonts() = default;

  /// Whether texts whose style names an SHX font are laid out with it (a process-wide
  /// setting of the font subsystem).
  virtual bool UseSHXFonts() const = 0;

  /// Registers the style with the drawing's SHX font list and fills its FaceName when
  /// empty. Never throws.
  virtual void RegisterStyle(TkqDXFConverter& converter, TkqDXFStyle& style) = 0;

  /// Whether the SHX font file (searched as styles' fonts are) is a Unicode font.
  virtual bool IsUnicodeSHXFont(TkqDXFConverter& converter, std::string_view fontFile) = 0;
  /// Extents of a text shaped with a registered style (fontFile empty) or with a font
  /// file. The UTF-16 text is used when not empty. False when there is no SHX font.
  virtual bool SHXTextExtents(TkqDXFConverter& converter, std::string_view styleName,
                              std::string_view fontFile, std::string_view text,
                              std::u16string_view wideText, TkqSHXExtents& extents) = 0;

  /// A shape of the shape file (searched as styles' fonts are, never replaced by the
  /// default font) by its name in the file, letter case ignored, or, when the name is
  /// empty, by its number. Never throws.
  virtual TkqShapeLookup SHXShape(TkqDXFConverter& converter, std::string_view shapeFile,
                                  std::string_view name, int number, TkqShapeStrokes& out) = 0;

  /// The installed display name of a TrueType file a drawing names ("arial.ttf"); for a
  /// Windows core font file that is not installed, its Windows display name; else empty.
  virtual std::string TrueTypeDisplayName(TkqDXFConverter& converter,
                                          std::string_view fontFile) = 0;
  /// The face name of a display name ("Liberation Sans Bold (TrueType)" gives
  /// "Liberation Sans").
  virtual std::string FaceOfDisplayName(std::string_view displayName) = 0;
  /// Drawing units per glyph unit at text height 1 for the face and style bits (bold 1,
  /// italic 2): the face's reference glyph is then one unit high. 0 when no face can be
  /// opened.
  virtual double TrueTypeUnitScale(std::string_view face, uint32_t styleBits) = 0;
  /// The glyph box of a UTF-16 text in glyph units: X from 0 to the summed advances, Y
  /// over the glyphs' outlines. Control characters (below U+0020) take no room.
  /// EmptyBox3 when there is no face or no glyph.
  virtual TBox3 TrueTypeTextBox(std::string_view face, uint32_t styleBits,
                                std::u16string_view text) = 0;

  /// A text of the drawing (bytes in its code page) as UTF-16. Never throws.
  virtual std::u16string ToUTF16(TkqDXFConverter& converter, std::string_view text) = 0;
};

}  // namespace draftwell
