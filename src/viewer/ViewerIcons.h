#pragma once
// The glyphs of the viewer's toolbar and window. Each is drawn as vector art at whatever
// size and pixel density it is asked for (greyed when disabled); where the desktop's icon
// theme has a standard icon for the command, the theme's is preferred.

#include <QIcon>

namespace draftwell {

enum class TGlyph {
  Open,
  Save,
  Print,
  PrintOneToOne,
  PrintViewArea,
  ZoomIn,
  ZoomOut,
  RealSize,
  Previous,
  Layers,
  FitToScreen,
  WithoutBorder,
  AllColors,
  BlackWhite,
  WhiteBackground,
  BlackBackground,
  ShowLineWeight,
  HideLineWeight,
  SplitArcs,
  NormalArcs,
  Fonts,
  DrawingBox,
  Orbit,
  Axes,
  Grid,
  BitmapBorder,
  Application,
};

/// The icon of the glyph: the theme's icon of the same meaning when there is one, else
/// the drawn glyph.
QIcon GlyphIcon(TGlyph glyph);
/// Always the drawn glyph (tests and screenshots compare it).
QIcon DrawnGlyphIcon(TGlyph glyph);

}  // namespace draftwell
