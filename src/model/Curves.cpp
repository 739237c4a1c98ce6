/*
 * Turns circles, arcs, ellipses and splines into point lists for drawing. Circles, arcs and
 * ellipses share TkqDXFCircle::GeneratePoints and differ only through GetCurveParams, which each
 * subclass refines on top of its parent's result (radii, start and end angles, major-axis
 * direction). Splines compute their points in Loaded: by cubic Hermite interpolation when there
 * are more fit points than control points, otherwise by B-spline evaluation of the control points.
 * GeneratePoints then keeps those points.
 */
#include "model/Curves.h"

#include <algorithm>
#include <cmath>

#include "model/DXFConv.h"
#include "model/KQLines.h"

namespace draftwell {

namespace {

bool Finite(double v) {
  return std::isfinite(v);
}

int PartsInSpline(const TkqDXFConverter* c) {
  // A missing converter or a setting of zero or less falls back to 24 parts.
  const int n = c ? c->Settings.NumberOfPartsInSpline : 24;
  return n > 0 ? n : 24;
}

// The four cubic basis functions that are not zero on the span k[i] <= t < k[i+1]:
// N(3, i-3, t) .. N(3, i, t) of the Cox-de Boor recursion, computed together as a
// triangle; terms with a zero denominator are 0.
void CubicBasis(const std::vector<double>& k, size_t i, double t, double (&n)[4]) {
  double left[4] = {}, right[4] = {};
  n[0] = 1;
  // Builds the basis degree by degree: after pass j, n[0..j] hold the degree-j functions. left and
  // right are t's distances to the knots behind and ahead, so knots k[i-2] through k[i+3] must
  // exist.
  for (size_t j = 1; j <= 3; ++j) {
    left[j] = t - k[i + 1 - j];
    right[j] = k[i + j] - t;
    double saved = 0;
    for (size_t r = 0; r < j; ++r) {
      const double den = right[r + 1] + left[j - r];
      const double temp = den != 0 ? n[r] / den : 0;
      n[r] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    n[j] = saved;
  }
}

}  // namespace

// Circles and arcs ---------------------------------------------------------------------

void TkqDXFCircle::Loaded(TkqDXFConverter* converter) {
  if (ClosedCurve())
    Flags |= 1;
  else
    Flags &= ~1;
  TkqDXFPolyline::Loaded(converter);
}

void TkqDXFCircle::Assign(const TkqDXFEntity& source) {
  TkqDXFPolyline::Assign(source);
  if (const auto* c = dynamic_cast<const TkqDXFCircle*>(&source)) Radius = c->Radius;
}

TkqCurveParams TkqDXFCircle::GetCurveParams() const {
  TkqCurveParams p;
  p.RX = p.RY = Radius;
  return p;
}

TPoint3 TkqDXFCircle::PointAtAngle(double angleDeg) const {
  const double a = DegToRad(angleDeg);
  TPoint3 p{Point1.X + Radius * std::cos(a), Point1.Y + Radius * std::sin(a), Point1.Z};
  // The point is computed in the entity's own coordinates and mapped to world coordinates when
  // IsExtruded says so.
  if (IsExtruded(Extrusion)) OcsToWcs(p, Extrusion);
  return p;
}

void TkqDXFCircle::GeneratePoints() {
  Points.clear();
  DashPoints.clear();
  FaceList.clear();
  Parts.clear();
  const TkqCurveParams c = GetCurveParams();
  if (!Finite(c.RX) || !Finite(c.RY) || !Finite(c.StartDeg) || !Finite(c.EndDeg) ||
      !Finite(c.SinA) || !Finite(c.CosA) || !IsFinite3(Point1))
    return;
  const double a0 = DegToRad(c.StartDeg), a1 = DegToRad(c.EndDeg);
  // With no converter, or a count of zero or less, there are 47 segments. n segments give n + 1
  // points, so on a full circle the last point repeats the first up to rounding.
  int n = Converter ? Converter->Settings.NumberOfPartsInCircle : 47;
  if (n <= 0) n = 47;
  const double step = (a1 - a0) / n;
  Points.reserve(static_cast<size_t>(n) + 1);
  // The angle advances by a fixed step: turning (cos t, sin t) by the step each time
  // gives the same points without a sine and cosine per point, which dominate loading
  // drawings full of circles.
  double ct = std::cos(a0), st = std::sin(a0);
  const double cs = std::cos(step), ss = std::sin(step);
  for (int k = 0; k <= n; ++k) {
    // The unit-circle point is scaled by RX along the axis and RY across it, turned by (CosA,
    // SinA), then shifted by Point1.
    Points.push_back({c.RX * ct * c.CosA - c.RY * st * c.SinA + Point1.X,
                      c.RX * ct * c.SinA + c.RY * st * c.CosA + Point1.Y, Point1.Z});
    // This is angle addition. Both new values need the old ct, hence the temporary.
    const double next = ct * cs - st * ss;
    st = st * cs + ct * ss;
    ct = next;
  }
  if (IsExtruded(Extrusion))
    for (TPoint3& p : Points) OcsToWcs(p, Extrusion);
  DropNonFinitePoints();
}

void TkqDXFCircle::SelectDrawPoints() {
  TkqDXFPolyline::SelectDrawPoints();
  DashAlongPoints(ClosedCurve());
}

void TkqDXFArc::Assign(const TkqDXFEntity& source) {
  TkqDXFCircle::Assign(source);
  if (const auto* a = dynamic_cast<const TkqDXFArc*>(&source)) {
    EndAngle = a->EndAngle;
    StartAngle = a->StartAngle;
  }
}

TkqCurveParams TkqDXFArc::GetCurveParams() const {
  TkqCurveParams p = TkqDXFCircle::GetCurveParams();
  double start = StartAngle, end = EndAngle;
  // Rounded to nearest, ties to even, as the angles were always normalised.
  if (start > end) start -= std::nearbyint(start / 360) * 360;
  if (end < start) end += 360;
  p.StartDeg = start;
  p.EndDeg = end;
  return p;
}

void TkqDXFEllipse::Loaded(TkqDXFConverter* converter) {
  // Clearing NeedsOcs makes the conversion to object coordinates happen only once, even if Loaded
  // runs again.
  if (NeedsOcs && IsExtruded(Extrusion)) {
    NeedsOcs = false;
    WcsToOcs(Point1, Extrusion);
    WcsToOcs(MajorAxis, Extrusion);
  }
  Radius = std::hypot(MajorAxis.X, MajorAxis.Y);
  MajorAngle = std::atan2(MajorAxis.Y, MajorAxis.X);
  TkqDXFArc::Loaded(converter);
}

void TkqDXFEllipse::Assign(const TkqDXFEntity& source) {
  TkqDXFArc::Assign(source);
  if (const auto* e = dynamic_cast<const TkqDXFEllipse*>(&source)) {
    MajorAngle = e->MajorAngle;
    NeedsOcs = e->NeedsOcs;
    MajorAxis = e->MajorAxis;
    Ratio = e->Ratio;
  }
}

TkqCurveParams TkqDXFEllipse::GetCurveParams() const {
  TkqCurveParams p = TkqDXFArc::GetCurveParams();
  // A sweep ending at or past 360 keeps the raw angles but is capped at one turn: start 0, end 720
  // draws 0..360, where the arc rules would give 0..720.
  if (EndAngle > StartAngle && EndAngle >= 360) {
    p.StartDeg = StartAngle;
    p.EndDeg = std::min(EndAngle, StartAngle + 360);
  }
  p.RX = Radius;
  p.RY = Radius * Ratio;
  // A near-zero major axis has no direction, so a fixed one avoids dividing by it.
  if (Radius <= 1e-10) {
    p.CosA = 0;
    p.SinA = 1;
  } else {
    p.CosA = MajorAxis.X / Radius;
    p.SinA = MajorAxis.Y / Radius;
  }
  return p;
}

// Splines ------------------------------------------------------------------------------

void TkqDXFSpline::Assign(const TkqDXFEntity& source) {
  TkqDXFLWPolyline::Assign(source);
  if (const auto* s = dynamic_cast<const TkqDXFSpline*>(&source)) {
    StartTangent = s->StartTangent;
    ControlPoints = s->ControlPoints;
    EndTangent = s->EndTangent;
    FitPoints = s->FitPoints;
    Knots = s->Knots;
    FitLength = s->FitLength;
    Degree = s->Degree;
    Weights = s->Weights;
  }
}

void TkqDXFSpline::Loaded(TkqDXFConverter* converter) {
  if (converter) Converter = converter;
  Points.clear();
  Extrusion = {0, 0, 1};
  // Segments per span, lowered for a curve of very many spans so that the points it
  // generates stay bounded (a spline of a million fit points is drawn through them).
  const bool fromFit = FitPoints.size() > ControlPoints.size();
  // The span count is approximated by the point count and is at least 1, so the division below
  // never divides by zero.
  const size_t spans = std::max<size_t>(1, (fromFit ? FitPoints : ControlPoints).size());
  int n = PartsInSpline(Converter);
  if (Converter)
    n = Converter->CurveParts(spans, n);
  else
    n = static_cast<int>(std::clamp<size_t>(kMaxCurvePoints / spans, 1, static_cast<size_t>(n)));
  if (fromFit)
    InterpolateFitPoints(n);
  else
    EvaluateControlPoints(n);
  DropNonFinitePoints();
  TkqDXFPolyline::Loaded(converter);
}

void TkqDXFSpline::GeneratePoints() {
  DashPoints.clear();
  FaceList.clear();
  Parts.clear();
  // Points from Loaded are kept. Only a fit-based spline with no points falls back to its fit
  // points, flattened to Z = 0.
  if (Points.empty() && FitPoints.size() > ControlPoints.size())
    for (const TPoint3& f : FitPoints) Points.push_back({f.X, f.Y, 0});
}

void TkqDXFSpline::SelectDrawPoints() {
  TkqDXFPolyline::SelectDrawPoints();
  DashAlongPoints((Flags & 1) != 0);
}

void TkqDXFSpline::EvaluateControlPoints(int n) {
  if (ControlPoints.empty()) return;
  if (Knots.empty()) {
    Points = ControlPoints;
    return;
  }
  // Weights count only when they are usable: one positive, finite value per point.
  bool useWeights = Weights.size() == ControlPoints.size();
  bool allOne = true;
  for (double w : Weights) {
    if (!(w > 0) || !std::isfinite(w)) useWeights = false;
    if (w != 1) allOne = false;
  }
  // Weights that are all 1 do not force the rational path.
  useWeights = useWeights && !allOne;
  int degree = Degree;
  if (degree <= 0 || degree > kMaxDegree) degree = 3;
  if (degree == 3 && !useWeights)
    EvaluateCubic(n);
  else
    EvaluateRational(n, degree, useWeights);
}

void TkqDXFSpline::EvaluateCubic(int n) {
  const size_t count = ControlPoints.size();
  // f is the fraction of a span per step. It is 1/n, or 0.01 when there are fewer than two fit
  // points, more than four control points, and the fourth and fifth share X and Y.
  double f = 1.0 / n;
  if (FitPoints.size() < 2 && count > 4 && ControlPoints[3].X == ControlPoints[4].X &&
      ControlPoints[3].Y == ControlPoints[4].Y)
    f = 0.01;
  std::vector<double> k(Knots.begin(), Knots.end());
  while (k.size() < count + 4) k.push_back(k.back());
  // Repeated addition walks a span in 1/f steps; bounded in case the knots are so large
  // that a step no longer moves the sum.
  const long maxSteps = static_cast<long>(std::ceil(1 / f)) + 2;
  Points.push_back(ControlPoints[0]);
  // Span i covers k[i]..k[i+1] and uses control points i-3..i. The padding to count + 4 knots
  // supplies k[i+3] for the last span. Example: n = 8 over span 0..1 samples t = 0, 0.125, ...,
  // 0.875.
  for (size_t i = 3; i < count; ++i) {
    const double a = k[i], b = k[i + 1];
    const double dt = std::fabs(b - a) * f;
    if (!(dt > 0)) continue;
    double t = a;
    for (long step = 0; t < b && step < maxSteps; ++step, t += dt) {
      TPoint3 p;
      double basis[4];
      CubicBasis(k, i, t, basis);
      for (size_t j = 0; j < 4; ++j) {
        const double w = basis[j];
        const TPoint3& c = ControlPoints[i - 3 + j];
        p.X += w * c.X;
        p.Y += w * c.Y;
        p.Z += w * c.Z;
      }
      Points.push_back(p);
    }
  }
  Points.push_back(ControlPoints.back());
}

void TkqDXFSpline::EvaluateRational(int n, int degree, bool useWeights) {
  const size_t count = ControlPoints.size();
  // The degree cannot exceed count - 1, so a single control point is drawn as it stands.
  const int p = std::min(degree, static_cast<int>(count) - 1);
  if (p < 1) {
    Points = ControlPoints;
    return;
  }
  std::vector<double> k(Knots.begin(), Knots.end());
  while (k.size() < count + static_cast<size_t>(p) + 1) k.push_back(k.back());
  struct H {
    double x, y, z, w;
  };
  std::vector<H> d(static_cast<size_t>(p) + 1);
  // De Boor in homogeneous coordinates for the span k[span] <= t <= k[span + 1].
  auto evaluate = [&](size_t span, double t, TPoint3& out) {
    for (int j = 0; j <= p; ++j) {
      const size_t idx = span - static_cast<size_t>(p) + static_cast<size_t>(j);
      const TPoint3& c = ControlPoints[idx];
      const double w = useWeights ? Weights[idx] : 1.0;
      d[static_cast<size_t>(j)] = {c.X * w, c.Y * w, c.Z * w, w};
    }
    for (int r = 1; r <= p; ++r) {
      for (int j = p; j >= r; --j) {
        const size_t lo = span - static_cast<size_t>(p) + static_cast<size_t>(j);
        const size_t hi = span + 1 + static_cast<size_t>(j) - static_cast<size_t>(r);
        const double den = k[hi] - k[lo];
        // A zero knot gap gives alpha 0, which keeps the previous point b.
        const double alpha = den != 0 ? (t - k[lo]) / den : 0;
        H& a = d[static_cast<size_t>(j)];
        const H& b = d[static_cast<size_t>(j) - 1];
        a = {(1 - alpha) * b.x + alpha * a.x, (1 - alpha) * b.y + alpha * a.y,
             (1 - alpha) * b.z + alpha * a.z, (1 - alpha) * b.w + alpha * a.w};
      }
    }
    const H& r = d[static_cast<size_t>(p)];
    // A zero or non-finite final weight cannot be divided out, so that sample is skipped.
    if (r.w == 0 || !std::isfinite(r.w)) return false;
    out = {r.x / r.w, r.y / r.w, r.z / r.w};
    return true;
  };
  const double f = 1.0 / n;
  const long maxSteps = static_cast<long>(n) + 2;
  size_t lastSpan = 0;
  double lastEnd = 0;
  for (size_t span = static_cast<size_t>(p); span < count; ++span) {
    const double a = k[span], b = k[span + 1];
    const double dt = std::fabs(b - a) * f;
    if (!(dt > 0) || !(b > a)) continue;
    double t = a;
    for (long step = 0; t < b && step < maxSteps; ++step, t += dt) {
      TPoint3 q;
      if (evaluate(span, t, q)) Points.push_back(q);
    }
    lastSpan = span;
    lastEnd = b;
  }
  TPoint3 end;
  // Spans stop short of their ends, so the curve's end is evaluated once at the last used span's
  // upper knot. lastSpan stays 0 only if no span was used, since spans start at p >= 1.
  if (lastSpan != 0 && evaluate(lastSpan, lastEnd, end)) Points.push_back(end);
}

void TkqDXFSpline::InterpolateFitPoints(int n) {
  FitLength = 0;
  TPointList fit;
  fit.reserve(FitPoints.size());
  std::vector<double> chord;
  // Consecutive duplicate fit points are dropped, and the chords between the remaining ones sum to
  // FitLength.
  for (const TPoint3& q : FitPoints) {
    if (!fit.empty()) {
      const double d = Distance3(fit.back(), q);
      if (d == 0) continue;
      chord.push_back(d);
      FitLength += d;
    }
    fit.push_back(q);
  }
  FitPoints = fit;
  if (fit.size() < 2 || !(FitLength > 0) || !std::isfinite(FitLength)) {
    // Every fit point in one place: the spline is that point.
    if (!fit.empty()) Points.assign(1, fit[0]);
    return;
  }
  const int count = static_cast<int>(fit.size());
  // These are chord-length parameters: (0,0), (3,0), (3,4) give chords 3 and 4, FitLength 7 and u
  // = 0, 3/7, 1. The last value is set to exactly 1 to remove rounding.
  TkqDoubleArray u(count);
  for (int i = 1; i < count; ++i)
    u.Set(i, u.Get(i - 1) + chord[static_cast<size_t>(i - 1)] / FitLength);
  u.Set(count - 1, 1);

  Points.assign(static_cast<size_t>(count - 1) * static_cast<size_t>(n), TPoint3{});
  TkqDoubleArray y(count), deriv(count), diag(count), upper(count), rhs(count);
  for (int axis = 0; axis < 3; ++axis) {
    auto coord = [axis](const TPoint3& q) { return axis == 0 ? q.X : axis == 1 ? q.Y : q.Z; };
    for (int i = 0; i < count; ++i) y.Set(i, coord(fit[static_cast<size_t>(i)]));
    deriv.Clear();
    // The end tangents are multiplied by FitLength to serve as derivatives per unit of u, because
    // u spans the whole length in 0..1.
    deriv.Set(0, coord(StartTangent) * FitLength);
    deriv.Set(count - 1, coord(EndTangent) * FitLength);
    // Interior first derivatives from the continuity of the second derivative:
    // h[i] D[i-1] + 2 (h[i-1] + h[i]) D[i] + h[i-1] D[i+1] = rhs[i], a tridiagonal
    // system solved by forward elimination and back substitution.
    if (count > 2) {
      diag.Clear();
      upper.Clear();
      rhs.Clear();
      for (int i = 1; i < count - 1; ++i) {
        const double h0 = u.Get(i) - u.Get(i - 1), h1 = u.Get(i + 1) - u.Get(i);
        double b = 2 * (h0 + h1);
        double r = 3 * (h0 * (y.Get(i + 1) - y.Get(i)) / h1 + h1 * (y.Get(i) - y.Get(i - 1)) / h0);
        const double lower = h1;  // coefficient of D[i-1]
        const double up = h0;     // coefficient of D[i+1]
        // The known end derivatives move to the right-hand side of the first and last interior
        // rows.
        if (i == 1) r -= lower * deriv.Get(0);
        if (i == count - 2) r -= up * deriv.Get(count - 1);
        if (i > 1) {
          const double m = lower / diag.Get(i - 1);
          b -= m * upper.Get(i - 1);
          r -= m * rhs.Get(i - 1);
        }
        diag.Set(i, b);
        // The last interior row has nothing to its right to solve, since D[count-1] is already
        // fixed.
        upper.Set(i, i < count - 2 ? up : 0);
        rhs.Set(i, r);
      }
      for (int i = count - 2; i >= 1; --i) {
        double v = rhs.Get(i);
        if (i < count - 2) v -= upper.Get(i) * deriv.Get(i + 1);
        deriv.Set(i, diag.Get(i) != 0 ? v / diag.Get(i) : 0);
      }
    }
    for (int d = 0; d < count - 1; ++d) {
      const double h = u.Get(d + 1) - u.Get(d);
      for (int k = 0; k < n; ++k) {
        // s runs 0, 1/n, ..., (n-1)/n, so each piece starts on its fit point and stops short of
        // the next.
        const double s = static_cast<double>(k) / n;
        // This is the cubic Hermite form: it gives y[d] at s = 0 and y[d+1] at s = 1. The
        // derivative terms are multiplied by h because D is per unit of u, not per unit of s.
        const double v =
            (1 - s) * (1 - s) * (1 + 2 * s) * y.Get(d) + s * s * (3 - 2 * s) * y.Get(d + 1) +
            s * (1 - s) * (1 - s) * h * deriv.Get(d) - s * s * (1 - s) * h * deriv.Get(d + 1);
        TPoint3& out =
            Points[static_cast<size_t>(d) * static_cast<size_t>(n) + static_cast<size_t>(k)];
        (axis == 0 ? out.X : axis == 1 ? out.Y : out.Z) = v;
      }
    }
  }
  // The final sample, at s = (n-1)/n of the last piece, is replaced by the last fit point so the
  // curve ends exactly on it.
  Points.back() = fit.back();
}

}  // namespace draftwell
