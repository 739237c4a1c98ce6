#pragma once
// TrueType glyph outlines: each character's outline as flattened closed contours that
// can be drawn through any affine matrix, independent of the device's own text output.
// Outlines come from FreeType at a fixed cell height of kGlyphReferenceHeight units (the
// font's ascent plus descent, as on the platform this design came from), unhinted. One
// process-wide container shares the glyph sets of all drawings. Use from the
// user-interface thread only.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fonts/MVFont.h"
#include "geometry/Errors.h"
#include "geometry/Geometry.h"

namespace draftwell {

/// A font file FreeType cannot read; the message names the file and the reason.
class ETrueTypeError : public EDraftwellError {
 public:
  using EDraftwellError::EDraftwellError;
};

/// The cell height outlines are read at, in outline units.
inline constexpr double kGlyphReferenceHeight = 5472;

struct TkqGlyphPoint {
  float X = 0;
  float Y = 0;
};

/// One character's outline in outline units, Y up, origin on the baseline at the pen.
struct TkqGlyph {
  // Box: Left is 0 and Right the advance; Top and Bottom the outline's extreme Y.
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;
  using TContours = std::vector<std::vector<TkqGlyphPoint>>;
  /// Closed contours: each ends with a copy of its first point.
  TContours Contours;
  float Advance() const { return Right - Left; }
  /// The contours for small text: no point within 2^level outline units (in X and in Y)
  /// of the last one kept, the first and closing points always kept. Level 0 and below
  /// give Contours; levels above kThinLevels - 1 are that level. Made on first use.
  static constexpr int kThinLevels = 13;
  const TContours& Thinned(int level) const;

 private:
  mutable std::unique_ptr<TContours> thinned_[kThinLevels];
};

/// Flattening of outline curves in outline units, as the glyphs use it: the points of
/// a quadratic piece from (x0, y0) over the control point to (x2, y2) are appended by
/// adaptive subdivision (its end point included); a cubic piece is split in halves until
/// each is close to one quadratic (within half a unit), flattened the same way.
void AppendQuadraticPoints(std::vector<TkqGlyphPoint>& out, double x0, double y0, double x1,
                           double y1, double x2, double y2);
void AppendCubicPoints(std::vector<TkqGlyphPoint>& out, double x0, double y0, double x1, double y1,
                       double x2, double y2, double x3, double y3);

/// Where a face was found: the file, the face index in it and fontconfig's names.
struct TkqFontFace {
  std::string File;
  int Index = 0;
  std::string Family;
  std::string Style;
  /// The requested face is not installed and nothing stands in for it by name: this is
  /// the default face.
  bool Fallback = false;
};

/// The installed face for a face name and style (fmBold, fmItalic), letter case
/// ignored, through fontconfig's substitution: "Arial" finds Liberation Sans when Arial
/// is absent. A name nothing matches gives the default face ("Arial"'s, else
/// "sans-serif"'s) with a font warning. An empty File when fontconfig knows no font.
TkqFontFace FindFontFace(std::string_view faceName, uint32_t styleBits);
/// Whether an installed face stands for the name (itself or a metric twin fontconfig
/// binds to it), so that a list of families can fall to the next one.
bool IsFaceInstalled(std::string_view faceName);

/// A device pixel position.
struct TkqDevicePoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TkqDevicePoint&, const TkqDevicePoint&) = default;
};

/// Receives the glyphs DrawText lays out; the drawing code fills them on its canvas.
class TkqGlyphPainter {
 public:
  virtual ~TkqGlyphPainter() = default;
  /// One glyph: its contours one after another, counts[i] points each, in device pixels,
  /// to be filled together with the winding rule in the text's colour.
  virtual void Glyph(std::span<const TkqDevicePoint> points, std::span<const int32_t> counts) = 0;
  /// A one-pixel line in the text's colour (underline, strike-out).
  virtual void Line(TkqDevicePoint from, TkqDevicePoint to) = 0;
};

/// The glyph cache of one face and style, with the scale that maps the font to drawing
/// heights.
class TkqTextGlyph {
 public:
  /// Opens the face. Throws ETrueTypeError for a file FreeType cannot read.
  explicit TkqTextGlyph(const std::string& file, int faceIndex = 0);
  /// The face FindFontFace gives for the name and style.
  static std::unique_ptr<TkqTextGlyph> ForFace(std::string_view faceName, uint32_t styleBits);
  ~TkqTextGlyph();
  TkqTextGlyph(const TkqTextGlyph&) = delete;
  TkqTextGlyph& operator=(const TkqTextGlyph&) = delete;

  /// Loads the glyph of every UTF-16 unit of `wideText` when it is not empty, else of
  /// every byte of `text`; computes Scale when it is still 0.
  void PrepareText(std::string_view text, std::u16string_view wideText);
  /// The glyph of a byte (code page 1252; a symbol font's own codes) or of a UTF-16 unit,
  /// loaded on first use. A character the font lacks gets its missing-glyph outline.
  const TkqGlyph& ByteGlyph(uint8_t code);
  const TkqGlyph& WideGlyph(char16_t code);

  /// The glyphs' boxes laid side by side from X = 0, their union carried by the matrix
  /// (eight corners), Z set to the matrix's Z offset. The UTF-16 text is used when not
  /// empty. EmptyBox3 for an empty text.
  TBox3 TextBox(std::string_view text, std::u16string_view wideText, const TMatrix3& matrix);

  /// Hands every glyph's contours to the painter in one call, each point carried by the
  /// matrix and rounded to device pixels; then the underline (at the bottom of "y") and
  /// strike-out (halfway between the top of "Q" and the bottom of "y") lines, when the
  /// style bits (fmUnderline, fmStrikeOut) ask for them.
  void DrawText(TkqGlyphPainter& painter, uint32_t styleBits, const TMatrix3& matrix,
                std::u16string_view wideText, std::string_view text);

  /// kGlyphReferenceHeight divided by the height of the font's reference glyph (chosen
  /// by its PANOSE class); 0 until PrepareText computes it.
  double Scale = 0;
  /// Outline units per font unit (kGlyphReferenceHeight over the cell height).
  double UnitsPerFontUnit() const { return cellScale_; }
  /// The face's PANOSE bytes (zeros without an OS/2 table) and the reference character
  /// they choose (0 when the scale comes from the cell height).
  uint8_t Panose[10] = {};
  char16_t ReferenceChar() const;
  const std::string& FileName() const { return file_; }
  /// The face's family name as the font file gives it ("Liberation Sans").
  std::string FamilyName() const;

 private:
  struct Impl;
  TkqGlyph LoadGlyph(uint32_t charCode);
  /// A face that has a character this one lacks, opened on first need; null when none.
  TkqTextGlyph* FallbackFor(uint32_t charCode);
  void ComputeScale();

  std::unique_ptr<Impl> impl_;
  std::string file_;
  double cellScale_ = 1;
  std::unique_ptr<TkqGlyph> bytes_[256];
  std::unordered_map<char16_t, std::unique_ptr<TkqGlyph>> wide_;
  std::vector<std::unique_ptr<TkqTextGlyph>> fallbacks_;
  bool isFallback_ = false;  // stands in for another face: looks no further
};

/// The process-wide cache of glyph sets, keyed by face name (exact) and style bits.
class TkqContainerOfTextGlyphs {
 public:
  static TkqContainerOfTextGlyphs& Instance();
  /// Index of the set of that face and style, -1 when none.
  int Find(std::string_view faceName, uint32_t styleBits) const;
  TkqTextGlyph& Get(int index) { return *cells_[static_cast<size_t>(index)].glyphs; }
  /// Appends a set for the font (its name and its bold and italic bits), Scale computed;
  /// returns its index. Throws ETrueTypeError when the face's file cannot be read.
  int CreateForFont(const TmvFont& font);
  /// The set for a face and style, made on first use (Scale computed).
  TkqTextGlyph& For(std::string_view faceName, uint32_t styleBits);
  /// Each drawing image uses the container while it lives; at the last release the sets
  /// are freed. Release never takes the count below 0.
  void Use() { ++usage_; }
  void Release();
  int Usage() const { return usage_; }
  int Count() const { return static_cast<int>(cells_.size()); }

 private:
  struct Cell {
    std::string face;
    uint32_t style = 0;
    std::unique_ptr<TkqTextGlyph> glyphs;
  };
  std::vector<Cell> cells_;
  int usage_ = 0;
};

}  // namespace draftwell
