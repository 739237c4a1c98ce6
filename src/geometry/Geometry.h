#pragma once
// Points, boxes, affine matrices and the object coordinate system (extrusion)
// of the DXF/DWG world. Plain value records and free functions; no state.
// Coordinates are drawing units with Y pointing up; angles are in degrees unless
// a name or comment says radians.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace draftwell {

inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;
inline constexpr double kPi = 3.14159265358979323846;

/// A point or vector in 3-D.
struct TPoint3 {
  double X = 0;
  double Y = 0;
  double Z = 0;
  friend bool operator==(const TPoint3&, const TPoint3&) = default;
};

/// A point in 2-D (planar outlines of hatches, CGM and SVG).
struct TPoint2 {
  double X = 0;
  double Y = 0;
  friend bool operator==(const TPoint2&, const TPoint2&) = default;
};

/// Axis-aligned box. TopLeft holds the smallest X, the largest Y and the smallest Z;
/// BottomRight the largest X, the smallest Y and the largest Z. A box that breaks this
/// order is "bad": nothing has been measured into it yet.
struct TBox3 {
  TPoint3 TopLeft;
  TPoint3 BottomRight;
  friend bool operator==(const TBox3&, const TBox3&) = default;
};

/// Affine map in row-vector form: P -> P.X*XAxis + P.Y*YAxis + P.Z*ZAxis + Offset.
struct TMatrix3 {
  TPoint3 XAxis{1, 0, 0};
  TPoint3 YAxis{0, 1, 0};
  TPoint3 ZAxis{0, 0, 1};
  TPoint3 Offset{0, 0, 0};
  friend bool operator==(const TMatrix3&, const TMatrix3&) = default;
};

using TPointList = std::vector<TPoint3>;

/// Fixed-length array of reals, zero-filled; used by the fit-point spline solve.
/// Get and Set do no range check: callers keep 0 <= index < Count.
class TkqDoubleArray {
 public:
  explicit TkqDoubleArray(int count) : values_(count > 0 ? static_cast<size_t>(count) : 0) {}
  int Count() const { return static_cast<int>(values_.size()); }
  void Clear() { std::fill(values_.begin(), values_.end(), 0.0); }
  double Get(int index) const { return values_[static_cast<size_t>(index)]; }
  void Set(int index, double value) { values_[static_cast<size_t>(index)] = value; }

 private:
  std::vector<double> values_;
};

// Points and vectors.
inline TPoint3 MakePoint3(double x, double y, double z) {
  return {x, y, z};
}
inline TPoint3 MakePoint3XY(double x, double y) {
  return {x, y, 0};
}
inline TPoint2 MakePoint2(double x, double y) {
  return {x, y};
}
/// True unless all three coordinates agree within 1e-6.
bool PointsDiffer(const TPoint3& a, const TPoint3& b);
inline bool IsZero3(const TPoint3& v) {
  return v.X == 0 && v.Y == 0 && v.Z == 0;
}
/// True unless the extrusion direction is exactly (0, 0, 1).
inline bool IsExtruded(const TPoint3& n) {
  return !(n.X == 0 && n.Y == 0 && n.Z == 1);
}
double Distance3(const TPoint3& a, const TPoint3& b);
double Length2(const TPoint2& v);
TPoint3 CrossProduct3(const TPoint3& a, const TPoint3& b);
/// V divided by its length; a zero (or non-finite length) vector comes back unchanged,
/// so a degenerate extrusion never produces NaN.
TPoint3 Normalize3(const TPoint3& v);
inline TPoint3 Negate3(const TPoint3& v) {
  return {-v.X, -v.Y, -v.Z};
}
/// X and Y turned counter-clockwise about the origin by an angle in degrees; Z kept.
TPoint3 RotatePoint2D(const TPoint3& p, double angleDeg);
/// P rotated about the axis through the origin by an angle in radians (Rodrigues).
TPoint3 RotateAroundAxis(const TPoint3& p, const TPoint3& axis, double angleRad);
/// Where P lies against the segment A->B in XY: 0 left, 1 right, 2 beyond B,
/// 3 behind A, 4 between, 5 at A, 6 at B.
int ClassifyPoint(const TPoint3& p, const TPoint3& a, const TPoint3& b);
inline double DegToRad(double a) {
  return a * kDegToRad;
}
inline double RadToDeg(double a) {
  return a * kRadToDeg;
}
/// The angle in [0, pi] whose cosine is c (|c| <= 1).
double ArcCos(double c);

// Boxes.
inline TBox3 MakeBox3(double left, double top, double z1, double right, double bottom, double z2) {
  return {{left, top, z1}, {right, bottom, z2}};
}
/// The largest magnitude a coordinate or size of a drawing may have: the corners of the
/// empty box below. Readers read larger values as 0; extents beyond it count as empty.
inline constexpr double kMaxDrawingValue = 1e20;
/// The start value of every extents accumulation; bad until a point is added.
inline TBox3 EmptyBox3() {
  return {{1e20, -1e20, 1e20}, {-1e20, 1e20, -1e20}};
}
/// Extents of a drawing with nothing to measure.
inline TBox3 UnitBox3() {
  return {{0, 1, 0}, {1, 0, 0}};
}
void ExpandBox3(TBox3& box, const TPoint3& p);
void UnionBox3(TBox3& box, const TBox3& other);
bool IsBadBox3(const TBox3& box);
/// False when a corner is not finite or lies beyond kMaxDrawingValue.
bool IsBoxInRange(const TBox3& box);
void NormalizeBox3(TBox3& box);
void OffsetBox3(TBox3& box, double dx, double dy, double dz);
/// Replaces the box by the box around its eight transformed corners.
void TransformBox3(TBox3& box, const TMatrix3& m);
/// Box A carried by M against the clip window B: -1 disjoint (or a bad box),
/// 0 overlapping, 1 wholly inside. Z is not compared.
int ClassifyBox3(const TBox3& a, const TBox3& b, const TMatrix3& m);

// Matrices.
inline TMatrix3 IdentityMatrix3() {
  return {};
}
TMatrix3 ScaleOffsetMatrix3(const TPoint3& s, const TPoint3& t);
inline void SetMatrixOffset(TMatrix3& m, const TPoint3& t) {
  m.Offset = t;
}
TPoint3 TransformPoint3(const TPoint3& p, const TMatrix3& m);
/// The matrix that applies A first and then B.
TMatrix3 MultiplyMatrix3(const TMatrix3& a, const TMatrix3& b);
bool HasRotation(const TMatrix3& m);

// Object coordinate system. A zero or non-finite normal is read as (0, 0, 1).
struct TOcsAxes {
  TPoint3 Ax, Ay, Az;
};
TOcsAxes OcsAxes(const TPoint3& n);
void WcsToOcs(TPoint3& p, const TPoint3& n);
void OcsToWcs(TPoint3& p, const TPoint3& n);
/// Rotation about Z by an angle in degrees, then OCS-to-world for N; no offset.
TMatrix3 ExtrusionMatrix(const TPoint3& n, float angleDeg);
/// World-to-OCS for N, then a counter-clockwise turn about the new Z (degrees).
TMatrix3 ViewMatrix(const TPoint3& n, float angleDeg);

/// True when every coordinate is a finite number.
bool IsFinite3(const TPoint3& p);

}  // namespace draftwell
