#pragma once
// Text styles, single-line texts and attributes. A text's load step lays it out: it
// resolves its escapes, measures it with the SHX font of its style or with a TrueType
// face (through the converter's TkqTextFonts, model/TextFonts.h) and builds the matrix
// that carries glyph units to the coordinates of its parent, and its box.

#include <cstdint>
#include <memory>
#include <string>

#include "model/SimpleEntities.h"
#include "model/Tables.h"

namespace draftwell {

/// Marks a second alignment point that the file did not give.
inline constexpr double kNoAlignmentPoint = -93823560581120.0;
/// Height of texts (and of styles) whose height is missing or unusable.
inline constexpr double kDefaultTextHeight = 2.5;

/// The default SHX font file of styles that name none ("simplex.shx" unless the host
/// changed it). Use from the user-interface thread only.
std::string& DefaultSHXFontName();

/// Style bits of a text's font (the values of the font classes' style set).
enum TkqTextFontStyle : uint8_t {
  kTextBold = 1,
  kTextItalic = 2,
  kTextUnderline = 4,
  kTextOverline = 8,  // the strike-out bit of the font classes
};

class TkqDXFStyle : public TkqDXFPenTableItem {
 public:
  TkqDXFStyle() { Name = "STANDARD"; }
  const char* ClassName() const override { return "TkqDXFStyle"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFStyle>(); }
  /// Repairs the width factor, registers the style with the drawing's SHX fonts and
  /// finds its TrueType face name.
  void Loaded(TkqDXFConverter* converter) override;
  bool IsBackward() const { return (GenerationFlags & 2) != 0; }
  bool IsUpsideDown() const { return (GenerationFlags & 4) != 0; }
  /// Names a TrueType face (FaceName) and no font file: its texts are TrueType.
  bool IsFaceOnly() const { return FontFile.empty() && !FaceName.empty(); }

  std::string BigFontFile;
  uint8_t Flags = 0;  // 4 = vertical text
  float FixedHeight = 0;
  std::string FaceName;
  float LastHeight = 2.5f;
  float ObliqueAngle = 0;  // degrees
  std::string FontFile = "txt";
  /// The installed display name of a TrueType FontFile ("Arial Bold (TrueType)"), found
  /// by the load step; empty otherwise.
  std::string TrueTypeDisplayName;
  uint8_t GenerationFlags = 0;  // 2 backward, 4 upside down
  float WidthFactor = 1;
};

/// Single-line text (DXF TEXT). Readers fill the fields the file gives, call SetText
/// and ApplyStyle, and the load step does the rest.
class TkqDXFText : public TkqDXFCustomVertex {
 public:
  const char* ClassName() const override { return "TkqDXFText"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFText>(); }
  TBox3 GetBox() override { return Box; }
  TkqColor GetColor() const override { return Color; }
  void SetColor(TkqColor color) override { Color = color; }
  void Loaded(TkqDXFConverter* converter) override;
  void Assign(const TkqDXFEntity& source) override;
  std::string GetEntityName() const override;
  double GetLineWeight() const override { return LineWeight; }
  void SetLineWeight(int hundredths) override {
    if (LineWeight == 0) LineWeight = static_cast<float>(hundredths) / 100.f;
  }
  /// Stores the text (bytes in the drawing's code page) after expanding the %% codes
  /// (%%d, %%p, %%c, %%u, %%o); WideText is cleared.
  void SetText(std::string text);
  /// Takes the style and, from it, the TrueType face name and whether the text is
  /// TrueType.
  void ApplyStyle(TkqDXFStyle* style);
  void SetObliqueAngle(float angle) { ObliqueAngle = angle; }
  void SetGenerationFlags(uint8_t flags) { GenerationFlags = flags; }
  bool HasPoint2() const { return Point2.X != kNoAlignmentPoint && Point2.Y != kNoAlignmentPoint; }
  bool IsBackward() const;
  bool IsUpsideDown() const;

  /// Where a text of the given box width and height (drawing units) is placed: the
  /// reference point (Point2 for aligned texts, else Point1) and the offset of the
  /// text's origin from it before rotation.
  struct TkqAlignment {
    TPoint3 Reference;
    double DX = 0;
    double DY = 0;
  };
  virtual TkqAlignment GetAlignment(double width, double height) const;
  const TMatrix3& GetMatrix() const { return Matrix; }

  TBox3 Box = EmptyBox3();
  // The font: face name, style bits (TkqTextFontStyle) and colour. Texts take the face
  // from their style; multi-line text fragments keep the one they were given.
  std::string FontName = "Arial";
  uint8_t FontStyle = 0;
  TkqColor Color = clByLayer;
  uint8_t HAlign = 0;  // 0 left, 1 centre, 2 right, 3 aligned, 4 middle, 5 fit
  double Height = 0;
  bool IsMTextFragment = false;
  /// The matrix has been built by the last load step.
  bool SHXLaidOut = false;
  float ObliqueAngle = 0;  // degrees
  TPoint3 Point2{kNoAlignmentPoint, kNoAlignmentPoint, kNoAlignmentPoint};
  float Rotation = 0;  // degrees
  float WidthFactor = 1;
  TPoint3 Extrusion{0, 0, 1};
  /// The text's origin after alignment, in the coordinates of its parent.
  TPoint3 DrawPoint;
  /// An SHX font chosen for this text alone (multi-line text formatting); else empty.
  std::string SHXFontFile;
  /// What the SHX font shapes: bytes, or UTF-16 for Unicode fonts (then SHXText is empty).
  std::string SHXText;
  std::u16string SHXWideText;
  /// Glyph units (SHX font units or TrueType outline units) to the parent's coordinates.
  TMatrix3 Matrix;
  TkqDXFStyle* Style = nullptr;  // not owned: lives in the converter's style table
  std::string Text;
  uint8_t GenerationFlags = 0;  // 2 backward, 4 upside down
  float LineWeight = 0;
  uint8_t VAlign = 0;  // 0 baseline, 1 bottom, 2 middle, 3 top
  bool IsTrueType = false;
  /// The text as UTF-16: after Unicode escapes or code-page conversion.
  std::u16string WideText;

  // What the load step found, for the drawing procedure.
  /// Laid out with an SHX font (else with a TrueType face).
  bool DrawnWithSHX = false;
  /// The glyph box in glyph units: X over the advance, Y from below to above the
  /// baseline. Matrix carries it to the text's place.
  TBox3 GlyphBox = EmptyBox3();

 private:
  void ResolveEscapes();
  void RepairSizes();
  bool LayOutSHX(TkqDXFConverter& converter);
  void LayOutTrueType(TkqDXFConverter& converter);
  /// DrawPoint, Matrix and Box from the measured glyph box: `advance` in glyph units,
  /// `unit` drawing units per glyph unit (width factor 1), `middle` the vertical offset
  /// of HAlign 4 in drawing units.
  void Place(double advance, double unit, double middle);
};

/// Attribute definition (in blocks). Drawn as its tag outside any block reference.
class TkqDXFAttdef : public TkqDXFText {
 public:
  TkqDXFAttdef();
  ~TkqDXFAttdef() override;
  const char* ClassName() const override { return "TkqDXFAttdef"; }
  uint32_t ClassFlags() const override { return kIsAttdef; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFAttdef>(); }
  void Visit(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) override;
  void Loaded(TkqDXFConverter* converter) override;
  void Assign(const TkqDXFEntity& source) override;
  std::string GetEntityName() const override;
  /// The text that shows the tag, made and laid out on first use.
  TkqDXFText& GetTagText();

  bool Replaced = false;
  std::unique_ptr<TkqDXFText> TagText;
  std::string Tag;
  uint8_t AttrFlags = 0;  // 1 invisible, 2 constant, 4 verify, 8 preset
};

/// Attribute value (attached to an insert; its place is already in the coordinates of
/// the insert's parent).
class TkqDXFAttrib : public TkqDXFAttdef {
 public:
  const char* ClassName() const override { return "TkqDXFAttrib"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFAttrib>(); }
};

}  // namespace draftwell
