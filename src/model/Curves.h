#pragma once
// Circles, arcs, ellipses and splines: polylines whose load step turns their defining
// data into points. Dashes, thickness copies and the box then come from the polyline.

#include <memory>
#include <vector>

#include "model/SimpleEntities.h"

namespace draftwell {

/// The shape of a circle-family curve: semi-axes, angular range (degrees) and the
/// direction of the first axis.
struct TkqCurveParams {
  double RX = 0, RY = 0;
  double StartDeg = 0, EndDeg = 360;
  double SinA = 0, CosA = 1;
};

/// A circle: centre Point1 in the object coordinate system of Extrusion.
class TkqDXFCircle : public TkqDXFPolyline {
 public:
  const char* ClassName() const override { return "TkqDXFCircle"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFCircle>(); }
  void Loaded(TkqDXFConverter* converter) override;
  void Assign(const TkqDXFEntity& source) override;
  void GeneratePoints() override;
  void SelectDrawPoints() override;
  virtual TkqCurveParams GetCurveParams() const;
  /// The world point at an angle (degrees) of the circle through Radius.
  TPoint3 PointAtAngle(double angleDeg) const;

  double Radius = 0;

 protected:
  virtual bool ClosedCurve() const { return true; }
  bool OutlineIsVertexPath() const override { return false; }
};

/// An arc: counter-clockwise from StartAngle to EndAngle (degrees, from the OCS X axis).
class TkqDXFArc : public TkqDXFCircle {
 public:
  const char* ClassName() const override { return "TkqDXFArc"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFArc>(); }
  void Assign(const TkqDXFEntity& source) override;
  TkqCurveParams GetCurveParams() const override;
  TPoint3 StartPoint() const { return PointAtAngle(StartAngle); }
  TPoint3 EndPoint() const { return PointAtAngle(EndAngle); }

  double EndAngle = 360;
  double StartAngle = 0;

 protected:
  bool ClosedCurve() const override { return false; }
};

/// An ellipse or elliptic arc; StartAngle and EndAngle are parameters in degrees.
/// Centre and MajorAxis are read in world coordinates and carried into the OCS once.
class TkqDXFEllipse : public TkqDXFArc {
 public:
  const char* ClassName() const override { return "TkqDXFEllipse"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFEllipse>();
  }
  void Loaded(TkqDXFConverter* converter) override;
  void Assign(const TkqDXFEntity& source) override;
  TkqCurveParams GetCurveParams() const override;

  double MajorAngle = 0;  // radians
  bool NeedsOcs = true;
  TPoint3 MajorAxis;  // end of the major axis relative to the centre
  double Ratio = 1;   // minor / major
};

/// A spline through control points (B-spline) or fit points (cubic interpolation).
/// Points one curve may generate beyond its own defining points.
inline constexpr size_t kMaxCurvePoints = 200'000;

class TkqDXFSpline : public TkqDXFLWPolyline {
 public:
  /// The largest degree evaluated; files naming a larger or invalid one are read as
  /// cubic.
  static constexpr int kMaxDegree = 25;

  const char* ClassName() const override { return "TkqDXFSpline"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFSpline>(); }
  void Loaded(TkqDXFConverter* converter) override;
  void Assign(const TkqDXFEntity& source) override;
  void GeneratePoints() override;
  void SelectDrawPoints() override;
  bool UsesSplineParts() const override { return true; }
  bool OutlineIsVertexPath() const override { return false; }

  void EvaluateControlPoints(int n);
  void InterpolateFitPoints(int n);

  TPoint3 StartTangent;
  TPointList ControlPoints;
  TPoint3 EndTangent;
  TPointList FitPoints;
  std::vector<float> Knots;
  double FitLength = 0;
  /// Degree as the file gives it (0: not given, read as cubic).
  int Degree = 0;
  /// Weights of the control points as the file gives them (empty: not rational).
  std::vector<double> Weights;

 protected:
  // The curve's points come from the load's budget of curve points: kept, not redone.
  bool CanDeferPoints() const override { return false; }

 private:
  void EvaluateCubic(int n);
  void EvaluateRational(int n, int degree, bool useWeights);
};

}  // namespace draftwell
