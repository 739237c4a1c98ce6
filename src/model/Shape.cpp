#include "model/Shape.h"

#include <algorithm>
#include <cmath>

#include "model/DXFConv.h"
#include "model/Text.h"
#include "model/TextFonts.h"

namespace draftwell {

void TkqDXFShape::Assign(const TkqDXFEntity& source) {
  TkqDXFBuiltInsert::Assign(source);
  if (const auto* o = dynamic_cast<const TkqDXFShape*>(&source)) {
    ShapeName = o->ShapeName;
    ShapeNumber = o->ShapeNumber;
    ShapeStyle = o->ShapeStyle;
    Insertion = o->Insertion;
    Size = o->Size;
    Rotation = o->Rotation;
    WidthFactor = o->WidthFactor;
    ObliqueAngle = o->ObliqueAngle;
    Normal = o->Normal;
  }
}

void TkqDXFShape::Build(TkqBlockBuilder& b) {
  TkqDXFConverter& conv = b.Converter;
  TkqLoadReport& report = conv.Outermost().Report;
  using Kind = TkqLoadReport::TkqReportKind;
  TkqTextFonts* fonts = conv.Settings.TextFonts;
  if (!fonts) {
    report.Add(Kind::NotDrawn, "SHAPE");
    return;
  }
  // The shape files to look in: the DWG shape's own style, else every style that names
  // a shape file, in table order (the first that has the name draws it).
  std::vector<const TkqDXFStyle*> styles;
  if (ShapeStyle) {
    styles.push_back(ShapeStyle);
  } else if (const TkqDXFTable* table = conv.Styles()) {
    for (const auto& child : table->Children)
      if (const auto* style = dynamic_cast<const TkqDXFStyle*>(child.get());
          style && (style->Flags & 1) != 0)
        styles.push_back(style);
  }
  TkqShapeStrokes strokes;
  std::vector<std::string> missing;
  bool found = false;
  for (const TkqDXFStyle* style : styles) {
    const TkqShapeLookup result = fonts->SHXShape(
        conv, style->FontFile, ShapeStyle ? std::string_view{} : ShapeName, ShapeNumber, strokes);
    if (result == TkqShapeLookup::Found) {
      found = true;
      break;
    }
    if (result == TkqShapeLookup::NoFile && !style->FontFile.empty())
      missing.push_back(style->FontFile);
  }
  if (!found) {
    // The shape may be in a file that is missing: that file is what to name then.
    for (const std::string& file : missing)
      report.Add(Kind::NotDrawn, "shape file not found: " + file);
    if (missing.empty())
      report.Add(Kind::NotDrawn,
                 ShapeStyle && ShapeName.empty()
                     ? "SHAPE not in its shape file: number " + std::to_string(ShapeNumber)
                     : "SHAPE not in its shape file: " + ShapeName);
    return;
  }
  // Shape units to the shape's own axes: scaled by the size, stretched by the width
  // factor and slanted by the oblique angle as a text's characters are; then turned and
  // placed in the object coordinate system of the normal.
  const double s = (std::isfinite(Size) && Size != 0 ? Size : 1) * strokes.UnitScale;
  const double wf = std::isfinite(WidthFactor) && WidthFactor != 0 ? WidthFactor : 1;
  const double oblique = std::clamp(std::isfinite(ObliqueAngle) ? ObliqueAngle : 0, -85.0, 85.0);
  const double slant = std::tan(DegToRad(oblique));
  TMatrix3 m = ExtrusionMatrix(Normal, static_cast<float>(std::isfinite(Rotation) ? Rotation : 0));
  TPoint3 origin = Insertion;
  OcsToWcs(origin, Normal);
  m.Offset = origin;
  std::vector<TPoint3> points;
  for (const auto& line : strokes.Lines) {
    points.clear();
    for (const TPoint2& p : line)
      points.push_back(TransformPoint3({s * (p.X * wf + p.Y * slant), s * p.Y, 0}, m));
    if (points.size() >= 2) b.Polyline(points, false, clByBlock);
  }
}

}  // namespace draftwell
