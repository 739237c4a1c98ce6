#pragma once
// Dimensions. A dimension is a block reference: the file normally carries the block that
// draws it (an anonymous "*D..." block), and the dimension then draws exactly like an
// insert of that block. A dimension whose file names no block gets one generated from its
// definition points and its dimension style (model/DimStyle.h) while the drawing is read.
//
// Leaders. A leader is a path (straight segments or a spline through its vertices) with
// an arrowhead at its first vertex, drawn as a reference it owns to an arrow block.

#include <cstdint>
#include <memory>
#include <string>

#include "model/Blocks.h"
#include "model/Curves.h"
#include "model/DimStyle.h"

namespace draftwell {

/// Low bits of a dimension's type (DXF group 70).
enum class TkqDimensionKind : uint8_t {
  Rotated = 0,  // linear: horizontal, vertical or rotated
  Aligned = 1,
  Angular = 2,
  Diameter = 3,
  Radius = 4,
  Angular3Point = 5,
  Ordinate = 6,
};

/// Type bit: the text is at a position the user chose.
inline constexpr uint8_t kDimUserText = 128;

class TkqDXFDimension : public TkqDXFInsert {
 public:
  const char* ClassName() const override { return "TkqDXFDimension"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFDimension>();
  }
  bool IsDimension() const override { return true; }
  void Assign(const TkqDXFEntity& source) override;
  /// Generates the block when the file named none, during the drawing's load pass only
  /// (the converter's Progress.Loading), once; then places the block as an insert does.
  void Loaded(TkqDXFConverter* converter) override;
  /// Whether the block drawn is one generated from the definition points.
  bool Generated() const { return generated_ && Block == generated_.get(); }

  TkqDimensionKind Kind() const { return static_cast<TkqDimensionKind>(DimType & 7); }
  bool HasUserText() const { return (DimType & kDimUserText) != 0; }

  TPoint3 DefPoint;        // DXF group 10: on the dimension line, at the second extension line
  uint8_t DimType = 0;     // DXF group 70
  TPoint3 ExtPoint1;       // DXF group 13: origin of the first extension line
  TPoint3 ExtPoint2;       // DXF group 14: origin of the second extension line
  TPoint3 TextMidPoint;    // DXF group 11: middle of the text
  std::string StyleName;   // DXF group 3; empty: "STANDARD"
  std::string UserText;    // DXF group 1; empty or "<>": the measurement
  TPoint3 ExtPoint3;       // DXF group 15: diameter's far point, radius's point on the arc,
                           //   angular vertex or second line's start
  TPoint3 ArcPoint;        // DXF group 16: a point on the arc of a two-line angular dimension
  double LinearAngle = 0;  // DXF group 50: direction of a rotated dimension line, degrees
  /// An ARC_DIMENSION: the length of the arc about ExtPoint3 from ExtPoint1 to ExtPoint2,
  /// its dimension arc through DefPoint (its type bits say three-point angular).
  bool ArcLength = false;
  bool ArcLeader = false;    // the arc length's own group 71: a leader to a partial arc
  TPoint3 Leader1, Leader2;  // its groups 16 and 17
  /// The style's variables this dimension sets for itself (its "DSTYLE" extended data).
  std::vector<TkqDimVarValue> Overrides;

 private:
  void Generate(TkqDXFConverter& converter);
  std::unique_ptr<TkqDXFBlock> generated_;
  bool missingReported_ = false;
};

class TkqDXFLeader : public TkqDXFSpline {
 public:
  TkqDXFLeader();
  ~TkqDXFLeader() override;
  const char* ClassName() const override { return "TkqDXFLeader"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFLeader>(); }
  /// The path through Vertices, then the arrowhead: sized by the leader's own values or
  /// the header's "$DIMASZ" and "$DIMSCALE", found by ArrowBlockHandle among the blocks
  /// or made for this leader alone. Never changes a block another entity can see.
  void Loaded(TkqDXFConverter* converter) override;
  void Assign(const TkqDXFEntity& source) override;
  /// The path, then the arrowhead's block expanded (when it is shown).
  void Visit(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) override;
  void SetColor(TkqColor color) override;

  /// Whether the arrowhead is drawn: the file's choice, cleared by the load step when the
  /// arrow would be longer than 0.7 of the first segment.
  bool ArrowShown() const { return HasArrow && arrowFits_; }

  TPointList Vertices;       // as the file gives them (DXF group 10)
  bool HasArrow = true;      // DXF group 71
  TPoint3 ArrowTip;          // the first vertex, computed
  float DimScale = 0;        // 0: the header's "$DIMSCALE"
  float ArrowSizeValue = 0;  // 0: the header's "$DIMASZ"
  float ArrowAngle = 0;      // degrees, from the vertex before the tip to the tip; computed
  /// Handle of the block record of the arrow block ("#": none given).
  std::string ArrowBlockHandle = "#";
  std::unique_ptr<TkqDXFInsert> ArrowInsert;
  bool SplinePath = false;  // DXF group 72: the path is a spline through the vertices
  TPoint3 LastVertex;       // computed

 private:
  /// The filled arrow, made for this leader when the drawing names none.
  std::unique_ptr<TkqDXFBlock> ownArrow_;
  bool arrowFits_ = true;
};

}  // namespace draftwell
