#pragma once
// Filled areas bounded by curves: the boundary fill of a hatch, a solid-filled region or
// a gradient, and the pattern lines of a hatch clipped to its boundary. Boundaries are
// chains of 2-D edges in the hatch's object coordinates; the load step turns them into
// closed point loops in drawing coordinates, and for patterns into stroke pairs.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geometry/Geometry.h"
#include "model/Entity.h"

namespace draftwell {

/// One boundary edge. Type: 0 polyline, 1 line, 2 circular arc, 3 elliptic arc,
/// 4 spline.
struct Tkq2DCurve {
  enum : uint8_t { Polyline = 0, Line = 1, Arc = 2, Ellipse = 3, Spline = 4 };
  uint8_t Type = Line;
  /// Line: start and end. Arc: centre in P1. Ellipse: centre in P1, major-axis end
  /// relative to the centre in P2.
  TPoint3 P1, P2;
  double Radius = 0;                      // arc radius; ellipse minor-to-major ratio
  double StartAngle = 0, EndAngle = 360;  // degrees
  bool CounterClockwise = true;
  /// Polyline: vertices with their bulges (Z holds the bulge). Spline: control points.
  std::vector<TPoint3> Vertices;
  bool Closed = true;         // polyline
  std::vector<double> Knots;  // spline

  /// Appends the edge's points (X, Y; Z = 0) to Out.
  void AddPoints(std::vector<TPoint3>& out) const;
};

/// One boundary path: its flags as read (1 external, 2 polyline, 16 outermost) and its
/// edges.
struct Tkq2DBoundaryList {
  int32_t Flags = 0;
  std::vector<Tkq2DCurve> Edges;
};

/// One line family of a pattern: angle (degrees), base point and offset between lines
/// (drawing units), and the dash list (positive dashes, negative gaps, 0 dots).
struct TkqHatchPatternLine {
  double Angle = 0;
  TPoint3 Base, Offset;
  std::vector<double> Dashes;
};

/// A region filled in its colour (or a gradient), bounded by curve loops; inner loops are
/// holes (even-odd, unless NonZeroWinding). Solid-filled hatches are of this class.
class TkqCADCurvePolygon : public TkqDXFPenEntity {
 public:
  const char* ClassName() const override { return "TkqCADCurvePolygon"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqCADCurvePolygon>();
  }
  TBox3 GetBox() override { return Box; }
  void Loaded(TkqDXFConverter* converter) override;
  bool EnumPoints(bool all, TkqPointCallback callback, void* userData) override;
  void Assign(const TkqDXFEntity& source) override;

  /// The loops the fill uses under the island style: 0 all (odd parity), 1 the outermost
  /// paths and their first islands, 2 the outermost paths only.
  std::vector<const std::vector<TPoint3>*> FillLoops() const;
  /// Adds each closed loop of three points or more as a boundary path of one polyline
  /// edge (readers that produce plain polygons: plotters, SVG).
  void AddPolygonLoops(const std::vector<std::vector<TPoint3>>& loops);

  std::vector<Tkq2DBoundaryList> Boundaries;
  TPoint3 Elevation;
  TPoint3 Extrusion{0, 0, 1};
  int IslandStyle = 0;
  /// Gradient: set when the region is drawn as one. Colours in model form; the name is
  /// as the file gives it ("LINEAR", "CYLINDER", "SPHERICAL", ...), Angle in degrees.
  bool Gradient = false;
  std::string GradientName;
  TkqColor SecondColor = static_cast<TkqColor>(-1);
  double GradientAngle = 0;
  double GradientShift = 0;
  /// A gradient that gives its own geometry (SVG), used instead of the name, colours and
  /// angle when it has stops: colours at offsets 0..1 with their alpha, and the map from
  /// gradient space to drawing coordinates. Linear: 0 to 1 along X. Radial: the unit
  /// circle, seen from GradientFocal (in gradient space, inside the circle).
  struct TkqGradientStop {
    double Offset = 0;
    TkqColor Color = 0;
    uint8_t Alpha = 255;
  };
  std::vector<TkqGradientStop> GradientStops;
  TMatrix3 GradientMatrix;
  TPoint3 GradientFocal;
  /// Transparency 0 (opaque) to 255, from the entity's transparency when given.
  uint8_t Transparency = 0;
  /// Filled where the loops wind round a point (non-zero winding) instead of where an
  /// odd number of them encloses it (even-odd, the rule of DXF hatches).
  bool NonZeroWinding = false;

  /// Closed loops in drawing coordinates, one per boundary path.
  std::vector<std::vector<TPoint3>> Loops;
  /// Loop index → the path flags of its boundary.
  std::vector<int32_t> LoopFlags;
  TBox3 Box = EmptyBox3();

 protected:
  virtual void GeneratePattern() {}
};

/// A pattern hatch: pattern line families clipped to the loops under the fill rule, as
/// stroke pairs in drawing coordinates.
class TkqCADHatch : public TkqCADCurvePolygon {
 public:
  /// Lines of one pattern record, and strokes of one hatch, beyond which the pattern is
  /// not generated: the hatch draws as its boundary outline instead.
  static constexpr int64_t kMaxLinesPerRecord = 100000;
  static constexpr int64_t kMaxStrokes = 1000000;

  const char* ClassName() const override { return "TkqCADHatch"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqCADHatch>(); }
  void Assign(const TkqDXFEntity& source) override;

  /// Filled in its colour (or its gradient) instead of patterned.
  bool Solid = false;
  std::string PatternName;
  std::vector<TkqHatchPatternLine> PatternLines;
  /// Group 78 as read: a hint only, the records read are what counts.
  int32_t PatternLineCount = -1;
  /// Pairs of stroke end points.
  std::vector<TPoint3> Strokes;
  /// Set when the pattern was too dense to generate: drawn as its boundary outline.
  bool PatternTooDense = false;

 protected:
  void GeneratePattern() override;
};

/// The second colour of a one-colour gradient: the colour darkened towards black below a
/// tint of 0.5 and lightened towards white above it (0 black, 0.5 the colour, 1 white).
TkqColor GradientTintColor(TkqColor color, double tint);

}  // namespace draftwell
