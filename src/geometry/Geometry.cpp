/*
 * Vector, box and matrix helpers for drawing coordinates, plus the arbitrary-axis rule that turns
 * an extrusion normal into an object coordinate system. Matrices act on row vectors:
 * TransformPoint3 sums p.X times XAxis, p.Y times YAxis, p.Z times ZAxis, and Offset.
 * MultiplyMatrix3(a, b) applies a first and then b. Boxes keep TopLeft at the smallest X and Z and
 * the largest Y, with BottomRight at the opposite corner. OcsAxes is shared by the coordinate
 * conversions and by the extrusion and view matrices.
 */
#include "geometry/Geometry.h"

#include <cmath>

namespace draftwell {

namespace {
double Dot3(const TPoint3& a, const TPoint3& b) {
  return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}
TPoint3 Scale3(const TPoint3& v, double s) {
  return {v.X * s, v.Y * s, v.Z * s};
}
TPoint3 Add3(const TPoint3& a, const TPoint3& b) {
  return {a.X + b.X, a.Y + b.Y, a.Z + b.Z};
}

// A file may carry an extrusion of (0, 0, 0) or garbage; both mean "no extrusion".
TPoint3 UsableNormal(const TPoint3& n) {
  const double len = std::sqrt(Dot3(n, n));
  // The negated test also catches NaN lengths; such normals become the world Z axis.
  if (!(len > 0) || !std::isfinite(len)) return {0, 0, 1};
  return n;
}
}  // namespace

bool PointsDiffer(const TPoint3& a, const TPoint3& b) {
  // Each coordinate may differ by up to 1e-6, and a NaN coordinate makes the points differ.
  return !(std::fabs(a.X - b.X) <= 1e-6 && std::fabs(a.Y - b.Y) <= 1e-6 &&
           std::fabs(a.Z - b.Z) <= 1e-6);
}

double Distance3(const TPoint3& a, const TPoint3& b) {
  const double dx = a.X - b.X, dy = a.Y - b.Y, dz = a.Z - b.Z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double Length2(const TPoint2& v) {
  return std::sqrt(v.X * v.X + v.Y * v.Y);
}

TPoint3 CrossProduct3(const TPoint3& a, const TPoint3& b) {
  return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}

TPoint3 Normalize3(const TPoint3& v) {
  const double len = std::sqrt(Dot3(v, v));
  // A zero or non-finite vector comes back unchanged instead of being divided by zero.
  if (!(len > 0) || !std::isfinite(len)) return v;
  return Scale3(v, 1.0 / len);
}

TPoint3 RotatePoint2D(const TPoint3& p, double angleDeg) {
  const double a = DegToRad(angleDeg);
  const double c = std::cos(a), s = std::sin(a);
  // Rotates in the XY plane about the origin, counter-clockwise for a positive angle; Z is kept.
  return {p.X * c - p.Y * s, p.X * s + p.Y * c, p.Z};
}

TPoint3 RotateAroundAxis(const TPoint3& p, const TPoint3& axis, double t) {
  // t is in radians, and angles below 1e-6 return p unchanged.
  if (std::fabs(t) < 1e-6) return p;
  double c = std::cos(t), s = std::sin(t);
  if (!std::isfinite(c)) c = 0;
  if (!std::isfinite(s)) s = 0;
  TPoint3 k = axis;
  const double l = Dot3(k, k);
  // A zero axis has no direction, so p is returned as it is.
  if (l == 0) return p;
  // A non-unit axis is scaled to length 1 first, because the formula below assumes a unit k.
  if (l != 1) k = Scale3(k, 1.0 / std::sqrt(l));
  const double u = 1 - c;
  // Rodrigues' rotation matrix with u = 1 - cos t, applied to p. For example, turning (1, 0, 0) by
  // pi/2 about (0, 0, 1) gives (0, 1, 0).
  return {
      p.X * (c + k.X * k.X * u) + p.Y * (k.X * k.Y * u - k.Z * s) + p.Z * (k.X * k.Z * u + k.Y * s),
      p.X * (k.X * k.Y * u + k.Z * s) + p.Y * (c + k.Y * k.Y * u) + p.Z * (k.Y * k.Z * u - k.X * s),
      p.X * (k.X * k.Z * u - k.Y * s) + p.Y * (k.Y * k.Z * u + k.X * s) +
          p.Z * (c + k.Z * k.Z * u)};
}

int ClassifyPoint(const TPoint3& p, const TPoint3& a, const TPoint3& b) {
  // Returns 0 when p lies left of the line a to b in XY and 1 when it lies right. When the cross
  // product is within 1e-6 of 0, it returns 3 behind a, 2 beyond b, 5 at a, 6 at b, and 4 between.
  // With a = (0, 0) and b = (2, 0), p = (1, 1) gives c = 2 and returns 0, while p = (3, 0) returns
  // 2.
  const double dx = b.X - a.X, dy = b.Y - a.Y;
  const double ex = p.X - a.X, ey = p.Y - a.Y;
  const double c = dx * ey - ex * dy;
  if (c > 1e-6) return 0;
  if (c < -1e-6) return 1;
  if (dx * ex < 0 || dy * ey < 0) return 3;
  if (std::sqrt(ex * ex + ey * ey) > std::sqrt(dx * dx + dy * dy)) return 2;
  // The end points are matched exactly, not within a tolerance.
  if (p.X == a.X && p.Y == a.Y) return 5;
  if (p.X == b.X && p.Y == b.Y) return 6;
  return 4;
}

double ArcCos(double c) {
  // fabs keeps the root defined when rounding pushes c slightly past ±1, and atan2 then yields an
  // angle in 0..pi.
  return std::atan2(std::sqrt(std::fabs(1 - c * c)), c);
}

void ExpandBox3(TBox3& box, const TPoint3& p) {
  // Y grows upward, so TopLeft takes the largest Y and BottomRight the smallest.
  if (box.TopLeft.X > p.X) box.TopLeft.X = p.X;
  if (box.TopLeft.Y < p.Y) box.TopLeft.Y = p.Y;
  if (box.TopLeft.Z > p.Z) box.TopLeft.Z = p.Z;
  if (box.BottomRight.X < p.X) box.BottomRight.X = p.X;
  if (box.BottomRight.Y > p.Y) box.BottomRight.Y = p.Y;
  if (box.BottomRight.Z < p.Z) box.BottomRight.Z = p.Z;
}

void UnionBox3(TBox3& box, const TBox3& other) {
  // Inverted or NaN boxes are skipped so they cannot widen box.
  if (IsBadBox3(other)) return;
  ExpandBox3(box, other.TopLeft);
  ExpandBox3(box, other.BottomRight);
}

bool IsBadBox3(const TBox3& box) {
  // Written as a negation so any NaN coordinate counts as bad.
  return !(box.BottomRight.X >= box.TopLeft.X && box.TopLeft.Y >= box.BottomRight.Y &&
           box.BottomRight.Z >= box.TopLeft.Z);
}

bool IsBoxInRange(const TBox3& box) {
  for (double v : {box.TopLeft.X, box.TopLeft.Y, box.TopLeft.Z, box.BottomRight.X,
                   box.BottomRight.Y, box.BottomRight.Z})
    if (!(std::fabs(v) < kMaxDrawingValue)) return false;
  return true;
}

void NormalizeBox3(TBox3& box) {
  // Only X and Y are reordered; Z is left as it is.
  if (box.TopLeft.X > box.BottomRight.X) std::swap(box.TopLeft.X, box.BottomRight.X);
  if (box.BottomRight.Y > box.TopLeft.Y) std::swap(box.TopLeft.Y, box.BottomRight.Y);
}

void OffsetBox3(TBox3& box, double dx, double dy, double dz) {
  box.TopLeft = Add3(box.TopLeft, {dx, dy, dz});
  box.BottomRight = Add3(box.BottomRight, {dx, dy, dz});
}

void TransformBox3(TBox3& box, const TMatrix3& m) {
  TBox3 out = EmptyBox3();
  const double xs[2] = {box.TopLeft.X, box.BottomRight.X};
  const double ys[2] = {box.TopLeft.Y, box.BottomRight.Y};
  const double zs[2] = {box.TopLeft.Z, box.BottomRight.Z};
  // All eight corners are mapped, so a rotated box is still fully enclosed.
  for (double x : xs)
    for (double y : ys)
      for (double z : zs) ExpandBox3(out, TransformPoint3({x, y, z}, m));
  box = out;
}

int ClassifyBox3(const TBox3& a, const TBox3& b, const TMatrix3& m) {
  if (IsBadBox3(a) || IsBadBox3(b)) return -1;
  // Only a's two stored corners are mapped and then reordered in X and Y; Z plays no part in the
  // test.
  TBox3 t{TransformPoint3(a.TopLeft, m), TransformPoint3(a.BottomRight, m)};
  NormalizeBox3(t);
  const double aLeft = t.TopLeft.X, aRight = t.BottomRight.X;
  const double aTop = t.TopLeft.Y, aBottom = t.BottomRight.Y;
  const double bLeft = b.TopLeft.X, bRight = b.BottomRight.X;
  const double bTop = b.TopLeft.Y, bBottom = b.BottomRight.Y;
  // Returns -1 when either box is bad or the boxes do not meet, 1 when the transformed a lies
  // wholly inside b, and 0 when they only overlap.
  if (bLeft > aRight || bRight < aLeft || bBottom > aTop || bTop < aBottom) return -1;
  if (bLeft <= aLeft && aRight <= bRight && bBottom <= aBottom && aTop <= bTop) return 1;
  return 0;
}

TMatrix3 ScaleOffsetMatrix3(const TPoint3& s, const TPoint3& t) {
  return {{s.X, 0, 0}, {0, s.Y, 0}, {0, 0, s.Z}, t};
}

TPoint3 TransformPoint3(const TPoint3& p, const TMatrix3& m) {
  return {p.X * m.XAxis.X + p.Y * m.YAxis.X + p.Z * m.ZAxis.X + m.Offset.X,
          p.X * m.XAxis.Y + p.Y * m.YAxis.Y + p.Z * m.ZAxis.Y + m.Offset.Y,
          p.X * m.XAxis.Z + p.Y * m.YAxis.Z + p.Z * m.ZAxis.Z + m.Offset.Z};
}

TMatrix3 MultiplyMatrix3(const TMatrix3& a, const TMatrix3& b) {
  auto linear = [&b](const TPoint3& r) {
    return TPoint3{r.X * b.XAxis.X + r.Y * b.YAxis.X + r.Z * b.ZAxis.X,
                   r.X * b.XAxis.Y + r.Y * b.YAxis.Y + r.Z * b.ZAxis.Y,
                   r.X * b.XAxis.Z + r.Y * b.YAxis.Z + r.Z * b.ZAxis.Z};
  };
  // The offset of a passes through b's linear part before b's offset is added: (p A + oa) B + ob.
  return {linear(a.XAxis), linear(a.YAxis), linear(a.ZAxis), Add3(linear(a.Offset), b.Offset)};
}

bool HasRotation(const TMatrix3& m) {
  // Any off-diagonal term above 1e-6 counts, so shear is reported too.
  const double off[6] = {m.XAxis.Y, m.XAxis.Z, m.YAxis.X, m.YAxis.Z, m.ZAxis.X, m.ZAxis.Y};
  for (double v : off)
    if (std::fabs(v) > 1e-6) return true;
  return false;
}

TOcsAxes OcsAxes(const TPoint3& normal) {
  const TPoint3 n = UsableNormal(normal);
  // A normal whose X and Y are both below 1/64 is crossed with world Y, and any other with world
  // Z. For n = (0, 0, 1) this gives Ax = (1, 0, 0) and Ay = (0, 1, 0).
  const TPoint3 w = (std::fabs(n.X) >= 0.015625 || std::fabs(n.Y) >= 0.015625) ? TPoint3{0, 0, 1}
                                                                               : TPoint3{0, 1, 0};
  TOcsAxes r;
  r.Ax = Normalize3(CrossProduct3(w, n));
  r.Ay = Normalize3(CrossProduct3(n, r.Ax));
  r.Az = Normalize3(n);
  return r;
}

void WcsToOcs(TPoint3& p, const TPoint3& n) {
  const TOcsAxes a = OcsAxes(n);
  // Projects onto each axis, the inverse of OcsToWcs.
  p = {Dot3(p, a.Ax), Dot3(p, a.Ay), Dot3(p, a.Az)};
}

void OcsToWcs(TPoint3& p, const TPoint3& n) {
  // The OCS basis is orthonormal, so its transpose maps back to the world.
  const TOcsAxes a = OcsAxes(n);
  p = Add3(Add3(Scale3(a.Ax, p.X), Scale3(a.Ay, p.Y)), Scale3(a.Az, p.Z));
}

TMatrix3 ExtrusionMatrix(const TPoint3& n, float angleDeg) {
  // The rows of m are the OCS axes, so m maps OCS points into world space.
  const TOcsAxes a = OcsAxes(Normalize3(UsableNormal(n)));
  const TMatrix3 m{a.Ax, a.Ay, a.Az, {0, 0, 0}};
  const double r = angleDeg * kPi / 180;
  const TMatrix3 rot{{std::cos(r), std::sin(r), 0}, {-std::sin(r), std::cos(r), 0}, {0, 0, 1}, {}};
  // rot is applied first, turning the point by angleDeg within the OCS plane before m carries it
  // into the world.
  return MultiplyMatrix3(rot, m);
}

TMatrix3 ViewMatrix(const TPoint3& n, float angleDeg) {
  const TOcsAxes a = OcsAxes(n);
  // The in-plane axes are turned by the negative angle about the normal before they become the
  // matrix columns.
  const double t = -DegToRad(angleDeg);
  const TPoint3 ax = RotateAroundAxis(a.Ax, a.Az, t);
  const TPoint3 ay = RotateAroundAxis(a.Ay, a.Az, t);
  // Columns are the rotated axes: X = P.Ax', Y = P.Ay', Z = P.Az.
  return {{ax.X, ay.X, a.Az.X}, {ax.Y, ay.Y, a.Az.Y}, {ax.Z, ay.Z, a.Az.Z}, {0, 0, 0}};
}

bool IsFinite3(const TPoint3& p) {
  return std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z);
}

}  // namespace draftwell
