#pragma once
// Text styles, single-line texts and attributes. The glyph layout of texts arrives with
// the font subsystem; until then a text measures as its insertion point.

#include <memory>
#include <string>

#include "model/SimpleEntities.h"
#include "model/Tables.h"

namespace draftwell {

/// Marks a second alignment point that the file did not give.
inline constexpr double kNoAlignmentPoint = -93823560581120.0;

/// The default SHX font file of styles that name none ("simplex.shx" unless the host
/// changed it). Use from the user-interface thread only.
std::string& DefaultSHXFontName();

class TkqDXFStyle : public TkqDXFPenTableItem {
 public:
  TkqDXFStyle() { Name = "STANDARD"; }
  const char* ClassName() const override { return "TkqDXFStyle"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFStyle>(); }
  void Loaded(TkqDXFConverter* converter) override;

  std::string BigFontFile;
  uint8_t Flags = 0;  // 4 = vertical text
  float FixedHeight = 0;
  std::string FaceName;
  float LastHeight = 2.5f;
  float ObliqueAngle = 0;
  std::string FontFile = "txt";
  uint8_t GenerationFlags = 0;  // 2 backward, 4 upside down
  float WidthFactor = 1;
};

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
  /// Stores the text after expanding its control codes.
  void SetText(std::string text);
  void ApplyStyle(TkqDXFStyle* style);
  bool HasPoint2() const { return Point2.X != kNoAlignmentPoint && Point2.Y != kNoAlignmentPoint; }

  TBox3 Box = EmptyBox3();
  TkqColor Color = clByLayer;
  uint8_t HAlign = 0;
  double Height = 0;
  float ObliqueAngle = 0;
  TPoint3 Point2{kNoAlignmentPoint, kNoAlignmentPoint, kNoAlignmentPoint};
  float Rotation = 0;
  float WidthFactor = 1;
  TPoint3 Extrusion{0, 0, 1};
  TkqDXFStyle* Style = nullptr;  // not owned
  std::string Text;
  std::string FontName = "Arial";
  uint8_t GenerationFlags = 0;
  float LineWeight = 0;
  uint8_t VAlign = 0;
  bool IsTrueType = false;
};

/// Attribute definition (in blocks).
class TkqDXFAttdef : public TkqDXFText {
 public:
  const char* ClassName() const override { return "TkqDXFAttdef"; }
  uint32_t ClassFlags() const override { return kIsAttdef; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFAttdef>(); }
  void Visit(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) override;
  void Assign(const TkqDXFEntity& source) override;
  std::string GetEntityName() const override;

  bool Replaced = false;
  std::string Tag;
  uint8_t AttrFlags = 0;  // 1 invisible, 2 constant, 4 verify, 8 preset
};

/// Attribute value (attached to an insert).
class TkqDXFAttrib : public TkqDXFAttdef {
 public:
  const char* ClassName() const override { return "TkqDXFAttrib"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFAttrib>(); }
};

}  // namespace draftwell
