/*
 * Clips segments, open polylines and closed polygons against a guard box, and turns GDI-style arcs
 * and ellipses into point lists. ClipPolyline clips each segment with ClipSegment and joins the
 * pieces again. ClipPolygon runs four one-edge passes of ClipAgainst. ArcPoints and EllipsePoints
 * both use FrameOf to get a centre and radii, then Sweep to pick enough chords to stay within
 * maxError.
 */
#include "platform/CanvasGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace draftwell {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

struct EllipseFrame {
  double Cx;
  double Cy;
  double Rx;
  double Ry;
};

// Example: box (0,0)-(10,6) gives right 9 and bottom 5, so the centre is (4.5, 2.5) and the radii
// are 4.5 and 2.5. An empty box gives radius 0, never a negative one.
EllipseFrame FrameOf(const TRect& box) {
  const TRect r = NormalizeRect(box);
  // The last column and row inside the half-open box are Right - 1 and Bottom - 1.
  const double left = r.Left;
  const double top = r.Top;
  const double right = std::max(left, static_cast<double>(r.Right) - 1);
  const double bottom = std::max(top, static_cast<double>(r.Bottom) - 1);
  return {(left + right) / 2, (top + bottom) / 2, (right - left) / 2, (bottom - top) / 2};
}

// Parameter of the point where the ray from the centre towards P meets the ellipse,
// counted counter-clockwise on the screen (Y up for the angle).
double RayParameter(const EllipseFrame& e, TDevicePoint p) {
  // Scaling each offset by the other radius makes the angle the parameter t of the point (Cx + Rx
  // cos t, Cy - Ry sin t) on the ray. P at the centre gives 0.
  return std::atan2(-(p.Y - e.Cy) * e.Rx, (p.X - e.Cx) * e.Ry);
}

std::vector<TPointF> Sweep(const EllipseFrame& e, double t0, double sweep, double maxError) {
  const double r = std::max(e.Rx, e.Ry);
  // A chord over angle step on radius r strays r(1 - cos(step/2)) from the curve, and solving for
  // maxError gives this step. For example, r = 100 and 0.25 give about 0.141, so a full turn takes
  // 45 chords.
  const double step = r > maxError ? 2 * std::acos(1 - maxError / r) : std::numbers::pi / 2;
  const int n = static_cast<int>(
      std::clamp(std::ceil(sweep / step), 1.0, static_cast<double>(kMaxArcSegments)));
  std::vector<TPointF> points;
  points.reserve(static_cast<size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) {
    const double t = t0 + sweep * i / n;
    points.push_back({e.Cx + e.Rx * std::cos(t), e.Cy - e.Ry * std::sin(t)});
  }
  return points;
}

template <typename Inside, typename Cross>
std::vector<TPointF> ClipAgainst(const std::vector<TPointF>& in, Inside inside, Cross cross) {
  std::vector<TPointF> out;
  if (in.empty()) return out;
  out.reserve(in.size() + 4);
  // Starting from the last point makes the closing edge the first one tested. A crossing emits the
  // intersection, and an inside point emits itself.
  TPointF prev = in.back();
  bool prevIn = inside(prev);
  for (const TPointF& cur : in) {
    const bool curIn = inside(cur);
    if (curIn != prevIn) out.push_back(cross(prev, cur));
    if (curIn) out.push_back(cur);
    prev = cur;
    prevIn = curIn;
  }
  return out;
}

// These are only called for points on opposite sides of the edge, so the divisor is never zero.
TPointF AtX(const TPointF& a, const TPointF& b, double x) {
  return {x, a.Y + (b.Y - a.Y) * (x - a.X) / (b.X - a.X)};
}
TPointF AtY(const TPointF& a, const TPointF& b, double y) {
  return {a.X + (b.X - a.X) * (y - a.Y) / (b.Y - a.Y), y};
}

}  // namespace

bool ClipSegment(TPointF& a, TPointF& b, const TRectF& box) {
  const double dx = b.X - a.X;
  const double dy = b.Y - a.Y;
  double t0 = 0;
  double t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.X - box.Left, box.Right - a.X, a.Y - box.Top, box.Bottom - a.Y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    // When p < 0 the segment enters across this edge, which raises the start parameter; otherwise
    // it leaves and lowers the end. Once the start would pass the end, nothing of the segment is
    // inside.
    if (p[i] < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  const TPointF start = a;
  if (t1 < 1) b = {start.X + t1 * dx, start.Y + t1 * dy};
  if (t0 > 0) a = {start.X + t0 * dx, start.Y + t0 * dy};
  return true;
}

std::vector<std::vector<TPointF>> ClipPolyline(std::span<const TPointF> points, const TRectF& box) {
  std::vector<std::vector<TPointF>> parts;
  std::vector<TPointF> current;
  const auto flush = [&] {
    if (current.size() >= 2) parts.push_back(std::move(current));
    current.clear();
  };
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    TPointF a = points[i];
    TPointF b = points[i + 1];
    if (!ClipSegment(a, b, box)) {
      flush();
      continue;
    }
    // A piece that does not start where the last one ended begins a new part, and an end moved by
    // clipping closes the part. For example, (-5,5), (5,5), (15,5) against 0-10 give one part:
    // (0,5), (5,5), (10,5).
    if (!current.empty() && !(current.back() == a)) flush();
    if (current.empty()) current.push_back(a);
    current.push_back(b);
    if (!(b == points[i + 1])) flush();
  }
  flush();
  return parts;
}

std::vector<TPointF> ClipPolygon(std::span<const TPointF> points, const TRectF& box) {
  std::vector<TPointF> ring(points.begin(), points.end());
  ring = ClipAgainst(
      ring, [&](const TPointF& p) { return p.X >= box.Left; },
      [&](const TPointF& a, const TPointF& b) { return AtX(a, b, box.Left); });
  ring = ClipAgainst(
      ring, [&](const TPointF& p) { return p.X <= box.Right; },
      [&](const TPointF& a, const TPointF& b) { return AtX(a, b, box.Right); });
  ring = ClipAgainst(
      ring, [&](const TPointF& p) { return p.Y >= box.Top; },
      [&](const TPointF& a, const TPointF& b) { return AtY(a, b, box.Top); });
  ring = ClipAgainst(
      ring, [&](const TPointF& p) { return p.Y <= box.Bottom; },
      [&](const TPointF& a, const TPointF& b) { return AtY(a, b, box.Bottom); });
  return ring;
}

std::vector<TPointF> ArcPoints(const TRect& box, TDevicePoint start, TDevicePoint end,
                               double maxError) {
  const EllipseFrame e = FrameOf(box);
  const double t0 = RayParameter(e, start);
  // atan2 lies in [-pi, pi], so the difference is brought into (0, 2pi], and equal rays give a
  // full turn.
  double sweep = RayParameter(e, end) - t0;
  while (sweep <= 0) sweep += kTwoPi;
  if (sweep > kTwoPi) sweep = kTwoPi;
  return Sweep(e, t0, sweep, maxError);
}

std::vector<TPointF> EllipsePoints(const TRect& box, double maxError) {
  std::vector<TPointF> points = Sweep(FrameOf(box), 0, kTwoPi, maxError);
  // Sweep's last point, at t = 2pi, repeats the first, and Sweep always returns at least two
  // points.
  points.pop_back();
  return points;
}

}  // namespace draftwell
