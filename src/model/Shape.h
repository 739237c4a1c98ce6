#pragma once
// Shapes (SHAPE): one shape of an SHX shape file placed like a text character. The file
// is the font of a text style marked as a shape file (flag 1); a DXF shape names its
// shape, which is looked for in every such style's file, a DWG shape gives its style and
// the shape's number. The strokes come from the font subsystem (model/TextFonts.h).

#include <string>

#include "model/EntityBlock.h"

namespace draftwell {

class TkqDXFShape : public TkqDXFBuiltInsert {
 public:
  const char* ClassName() const override { return "TkqDXFShape"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFShape>(); }
  std::string GetEntityName() const override {
    return ShapeName.empty() ? "SHAPE" : "SHAPE " + ShapeName;
  }
  void Assign(const TkqDXFEntity& source) override;

  std::string ShapeName;              // DXF group 2
  int ShapeNumber = 0;                // DWG: the shape's number in its style's file
  TkqDXFStyle* ShapeStyle = nullptr;  // DWG: the style whose file holds it; null: any
  TPoint3 Insertion;                  // DXF group 10, in the object coordinate system
  double Size = 1;                    // DXF group 40
  double Rotation = 0;                // DXF group 50, degrees
  double WidthFactor = 1;             // DXF group 41
  double ObliqueAngle = 0;            // DXF group 51, degrees
  TPoint3 Normal{0, 0, 1};            // DXF group 210

 protected:
  void Build(TkqBlockBuilder& builder) override;
};

}  // namespace draftwell
