/*
 * Turns the boundary paths of curve polygons and hatches into closed point loops and, for
 * patterned hatches, into dash strokes. Each edge (line, arc, ellipse, bulged polyline or spline)
 * is sampled into a run of points, and the runs of a path are chained end to end into loops.
 * Loaded rebuilds the loops, generates the pattern while the loops are still in plane object
 * coordinates, and only then moves loops and strokes to world coordinates. GeneratePattern cuts
 * each family of parallel pattern lines against the loops, using the even-odd or non-zero rule. It
 * stores strokes as pairs of end points and gives up with a warning once the count passes its
 * limit.
 */
#include "model/Hatch.h"

#include <algorithm>
#include <cmath>

#include "model/DXFConv.h"

namespace draftwell {

namespace {

// An arc or ellipse gives 47 samples including both ends; a bulge gives the 46 between its ends.
constexpr int kArcPoints = 47;
// Run ends closer than this, in drawing units, are joined.
constexpr double kChainTolerance = 0.0005;

double Reduce360(double a) {
  // Maps any angle into [0, 360): -30 gives 330 and 725 gives 5.
  return a - 360 * std::floor(a / 360);
}

// An ellipse angle given geometrically (as seen on the drawing) to the parameter of
// the ellipse equation.
double EllipseParameter(double deg, double ratio) {
  const double c = std::cos(deg * kDegToRad);
  // Near 90 or 270 degrees the tangent blows up, so the angle is kept as it is. A zero ratio would
  // divide by zero, so it is kept too.
  if (std::fabs(c) <= 1e-6 || ratio == 0) return deg;
  double t = std::atan(std::tan(deg * kDegToRad) / ratio) / kDegToRad;
  // atan only returns values in (-90, 90), so angles whose cosine is negative move half a turn.
  // Example: 135 degrees with ratio 0.5 gives atan(-2) = -63.43, then 116.57.
  if (c < 0) t += 180;
  return Reduce360(t);
}

void AddArc(std::vector<TPoint3>& out, const TPoint3& c, double a, double b, double rot,
            double start, double end, bool ccw) {
  if (!ccw) {
    // Clockwise edges have their angles negated and swapped, so start 30 and end 90 are sampled
    // from -90 up to -30.
    const double s = start;
    start = -end;
    end = -s;
  }
  // Both ends are brought near zero, and an end not past the start gains a turn. So 350 to 10
  // becomes -10 to 10, and 0 to 360 becomes 0 to 360 rather than an empty sweep.
  start -= 360 * std::round(start / 360);
  end -= 360 * std::round(end / 360);
  if (end <= start) end += 360;
  // `rot` is in radians; each sample on axes a and b is turned by it around the centre.
  const double cr = std::cos(rot), sr = std::sin(rot);
  for (int i = 0; i < kArcPoints; ++i) {
    const double t = (start + (end - start) * i / (kArcPoints - 1)) * kDegToRad;
    const double x = std::cos(t) * a, y = std::sin(t) * b;
    out.push_back({c.X + x * cr - y * sr, c.Y + x * sr + y * cr, 0});
  }
}

// The arc of a bulge from P to Q, without its end points.
void AddBulge(std::vector<TPoint3>& out, const TPoint3& p, const TPoint3& q, double bulge) {
  const double dx = q.X - p.X, dy = q.Y - p.Y;
  const double chord = std::hypot(dx, dy);
  // A zero chord or a non-finite bulge adds nothing, so the edge stays straight.
  if (chord == 0 || !std::isfinite(bulge)) return;
  // The bulge is the tangent of a quarter of the included angle. Bulge 1 gives theta = pi, a
  // semicircle with r = chord/2; a negative bulge turns clockwise.
  const double theta = 4 * std::atan(bulge);  // signed included angle
  const double r = chord / (2 * std::sin(theta / 2));
  // Centre: from the chord's midpoint along its normal.
  const double h = r * std::cos(theta / 2);
  const double mx = (p.X + q.X) / 2, my = (p.Y + q.Y) / 2;
  // The centre lies h along the chord's left normal from its midpoint; for bulge 1, h = 0 and the
  // centre is the midpoint.
  const double cx = mx - dy / chord * h, cy = my + dx / chord * h;
  const double a0 = std::atan2(p.Y - cy, p.X - cx);
  // The radius is measured again from P, so the samples start exactly on P.
  const double rr = std::hypot(p.X - cx, p.Y - cy);
  for (int i = 1; i < kArcPoints; ++i) {
    const double t = a0 + theta * i / kArcPoints;
    out.push_back({cx + rr * std::cos(t), cy + rr * std::sin(t), 0});
  }
}

// A B-spline of the control points and knots (Cox-de Boor, weights ignored): cubic, or of
// a lower degree when there are too few control points.
void AddSpline(std::vector<TPoint3>& out, const std::vector<TPoint3>& ctrl,
               std::vector<double> knots) {
  const size_t n = ctrl.size();
  if (n == 0) return;
  // Without knots, or with a single point, the control points are used as a plain polyline.
  if (knots.empty() || n < 2) {
    for (const TPoint3& p : ctrl) out.push_back({p.X, p.Y, 0});
    return;
  }
  // Three control points give a quadratic. A short knot vector is padded by repeating its last
  // knot.
  const int degree = static_cast<int>(std::min<size_t>(3, n - 1));
  while (knots.size() < n + degree + 1) knots.push_back(knots.back());
  out.push_back({ctrl.front().X, ctrl.front().Y, 0});
  std::vector<TPoint3> d(degree + 1);
  // Spans of zero length are skipped. Sampling starts at s = 1 so the start of a span is not
  // emitted twice.
  for (size_t span = degree; span < n; ++span) {
    const double k0 = knots[span], k1 = knots[span + 1];
    if (!(k1 > k0)) continue;
    constexpr int kSteps = 24;
    for (int s = 1; s <= kSteps; ++s) {
      const double u = k0 + (k1 - k0) * s / kSteps;
      for (int j = 0; j <= degree; ++j) d[j] = ctrl[span - degree + j];
      // Each round blends neighbouring points of the span's degree + 1 controls; after `degree`
      // rounds, d[degree] is the curve point at u. A zero knot difference blends with weight 0.
      for (int r = 1; r <= degree; ++r)
        for (int j = degree; j >= r; --j) {
          const size_t i = span - degree + j;
          const double den = knots[i + degree + 1 - r] - knots[i];
          const double alpha = den > 0 ? (u - knots[i]) / den : 0;
          d[j].X = (1 - alpha) * d[j - 1].X + alpha * d[j].X;
          d[j].Y = (1 - alpha) * d[j - 1].Y + alpha * d[j].Y;
        }
      out.push_back({d[degree].X, d[degree].Y, 0});
    }
  }
  // The curve is closed off at the last control point whatever the knots are.
  out.push_back({ctrl.back().X, ctrl.back().Y, 0});
}

double Distance2(const TPoint3& a, const TPoint3& b) {
  // The distance is measured in the plane; Z is ignored.
  return std::hypot(a.X - b.X, a.Y - b.Y);
}

// Chains the edges' point runs into loops: each run joins the loop at whichever end lies
// within the tolerance of the loop's end (or, failing that, its start). Runs that join
// nothing start loops of their own.
void ChainRuns(std::vector<std::vector<TPoint3>> runs, std::vector<std::vector<TPoint3>>& loops) {
  // Empty runs are removed so front() and back() stay valid below.
  std::erase_if(runs, [](const std::vector<TPoint3>& r) { return r.empty(); });
  std::vector<bool> used(runs.size(), false);
  for (size_t first = 0; first < runs.size(); ++first) {
    if (used[first]) continue;
    used[first] = true;
    std::vector<TPoint3> loop = runs[first];
    // The loop keeps growing until no unused run touches either end. The end is tried before the
    // start.
    for (bool grown = true; grown;) {
      grown = false;
      for (int atStart = 0; atStart < 2 && !grown; ++atStart) {
        const TPoint3 end = atStart ? loop.front() : loop.back();
        size_t best = runs.size();
        bool reversed = false;
        // Only ends strictly closer than the tolerance join, and the nearest one wins.
        double bestDist = kChainTolerance;
        for (size_t i = 0; i < runs.size(); ++i) {
          if (used[i]) continue;
          const double ds = Distance2(runs[i].front(), end), de = Distance2(runs[i].back(), end);
          // A run joins at the loop's end as it is when its front is near, and reversed when its
          // back is near; at the start the reverse holds. The joining point stays in the loop
          // twice.
          if (ds < bestDist) best = i, bestDist = ds, reversed = atStart != 0;
          if (de < bestDist) best = i, bestDist = de, reversed = atStart == 0;
        }
        if (best == runs.size()) continue;
        used[best] = true;
        std::vector<TPoint3> run = runs[best];
        if (reversed) std::reverse(run.begin(), run.end());
        if (atStart)
          loop.insert(loop.begin(), run.begin(), run.end());
        else
          loop.insert(loop.end(), run.begin(), run.end());
        grown = true;
      }
    }
    loops.push_back(std::move(loop));
  }
}

}  // namespace

void Tkq2DCurve::AddPoints(std::vector<TPoint3>& out) const {
  switch (Type) {
    case Line:
      // Both ends are emitted, so adjacent edges repeat their shared point until chaining keeps it
      // twice.
      out.push_back({P1.X, P1.Y, 0});
      out.push_back({P2.X, P2.Y, 0});
      break;
    case Arc:
      AddArc(out, P1, Radius, Radius, 0, StartAngle, EndAngle, CounterClockwise);
      break;
    case Ellipse: {
      // P2 is the major-axis vector from the centre, Radius the minor-to-major ratio, and the
      // angles are turned into ellipse parameters first.
      const double a = std::hypot(P2.X, P2.Y);
      AddArc(out, P1, a, a * Radius, std::atan2(P2.Y, P2.X), EllipseParameter(StartAngle, Radius),
             EllipseParameter(EndAngle, Radius), CounterClockwise);
      break;
    }
    case Polyline:
      for (size_t i = 0; i < Vertices.size(); ++i) {
        const TPoint3& v = Vertices[i];
        out.push_back({v.X, v.Y, 0});
        const bool last = i + 1 == Vertices.size();
        if (last && !Closed) break;
        const TPoint3& next = Vertices[last ? 0 : i + 1];
        // A vertex's Z holds its bulge. In a closed polyline the last vertex bulges back to the
        // first; in an open one it has no bulge.
        if (v.Z != 0) AddBulge(out, v, next, v.Z);
      }
      break;
    case Spline:
      AddSpline(out, Vertices, Knots);
      break;
    default:
      break;
  }
}

// Curve polygons ----------------------------------------------------------------------------

void TkqCADCurvePolygon::Loaded(TkqDXFConverter* converter) {
  if (converter) Converter = converter;
  // Loops are rebuilt from Boundaries on each call.
  Loops.clear();
  LoopFlags.clear();
  for (const Tkq2DBoundaryList& path : Boundaries) {
    std::vector<std::vector<TPoint3>> runs;
    for (const Tkq2DCurve& edge : path.Edges) {
      runs.emplace_back();
      edge.AddPoints(runs.back());
      // Points that are not finite are dropped per run before chaining.
      std::erase_if(runs.back(), [](const TPoint3& p) { return !IsFinite3(p); });
    }
    const size_t before = Loops.size();
    ChainRuns(std::move(runs), Loops);
    // Every loop chained from a path carries that path's flags.
    LoopFlags.resize(Loops.size(), path.Flags);
    (void)before;
  }
  // A two-point loop is closed back to its start, so it still fills a line.
  for (auto& loop : Loops)
    if (loop.size() == 2 && std::fabs(loop[0].X - loop[1].X) > 1e-6 &&
        std::fabs(loop[0].Y - loop[1].Y) > 1e-6)
      loop.push_back(loop[0]);
  // The pattern is generated in object coordinates, where the loops are plane.
  GeneratePattern();
  // Points are moved only when the extrusion is not +Z or an elevation is set.
  const bool ocs = Extrusion.X != 0 || Extrusion.Y != 0 || Extrusion.Z != 1 || Elevation.Z != 0;
  // With a zero or non-finite extrusion, points only get the elevation.
  const bool goodExtrusion =
      IsFinite3(Extrusion) && (Extrusion.X != 0 || Extrusion.Y != 0 || Extrusion.Z != 0);
  auto toWorld = [&](TPoint3& p) {
    p.Z = std::isfinite(Elevation.Z) ? Elevation.Z : 0;
    if (goodExtrusion) OcsToWcs(p, Extrusion);
  };
  Box = EmptyBox3();
  for (auto& loop : Loops)
    for (TPoint3& p : loop) {
      if (ocs) toWorld(p);
      ExpandBox3(Box, p);
    }
  // Strokes were generated in object coordinates too, so they need the same move. The box is taken
  // from the loops only.
  if (auto* hatch = dynamic_cast<TkqCADHatch*>(this); hatch && ocs)
    for (TPoint3& p : hatch->Strokes) toWorld(p);
}

std::vector<const std::vector<TPoint3>*> TkqCADCurvePolygon::FillLoops() const {
  std::vector<const std::vector<TPoint3>*> out;
  // Paths flagged external (1) or outermost (16) are the outer loops of the style.
  const int32_t wanted = IslandStyle == 2 ? 1 : IslandStyle == 1 ? (1 | 16) : 0;
  // If no loop carries a wanted flag, every loop is used rather than none.
  const bool flagged = wanted != 0 && std::any_of(LoopFlags.begin(), LoopFlags.end(),
                                                  [&](int32_t f) { return (f & wanted) != 0; });
  for (size_t i = 0; i < Loops.size(); ++i)
    if (!flagged || (LoopFlags[i] & wanted) != 0) out.push_back(&Loops[i]);
  return out;
}

bool TkqCADCurvePolygon::EnumPoints(bool all, TkqPointCallback callback, void* userData) {
  (void)all;
  for (const auto& loop : Loops)
    for (const TPoint3& p : loop) callback(userData, p);
  return true;
}

void TkqCADCurvePolygon::Assign(const TkqDXFEntity& source) {
  TkqDXFPenEntity::Assign(source);
  if (const auto* s = dynamic_cast<const TkqCADCurvePolygon*>(&source)) {
    Boundaries = s->Boundaries;
    Elevation = s->Elevation;
    Extrusion = s->Extrusion;
    IslandStyle = s->IslandStyle;
    Gradient = s->Gradient;
    GradientName = s->GradientName;
    SecondColor = s->SecondColor;
    GradientAngle = s->GradientAngle;
    GradientShift = s->GradientShift;
    GradientStops = s->GradientStops;
    GradientMatrix = s->GradientMatrix;
    GradientFocal = s->GradientFocal;
    Transparency = s->Transparency;
    NonZeroWinding = s->NonZeroWinding;
    // The derived loops and box are copied too, so a copy can draw before its own Loaded runs.
    Loops = s->Loops;
    LoopFlags = s->LoopFlags;
    Box = s->Box;
  }
}

// Hatches ---------------------------------------------------------------------------------

void TkqCADHatch::Assign(const TkqDXFEntity& source) {
  TkqCADCurvePolygon::Assign(source);
  if (const auto* s = dynamic_cast<const TkqCADHatch*>(&source)) {
    Solid = s->Solid;
    PatternName = s->PatternName;
    PatternLines = s->PatternLines;
    PatternLineCount = s->PatternLineCount;
    Strokes = s->Strokes;
    PatternTooDense = s->PatternTooDense;
  }
}

void TkqCADHatch::GeneratePattern() {
  Strokes.clear();
  PatternTooDense = false;
  // The box is taken from the loops while they are still in object coordinates.
  TBox3 box = EmptyBox3();
  for (const auto& loop : Loops)
    for (const TPoint3& p : loop) ExpandBox3(box, p);
  if (Solid || Loops.empty() || PatternLines.empty()) return;
  const double x0 = std::min(box.TopLeft.X, box.BottomRight.X);
  const double x1 = std::max(box.TopLeft.X, box.BottomRight.X);
  const double y0 = std::min(box.TopLeft.Y, box.BottomRight.Y);
  const double y1 = std::max(box.TopLeft.Y, box.BottomRight.Y);
  // A box with no width or no height yields no strokes.
  if (!(x1 > x0) || !(y1 > y0)) return;

  auto tooDense = [&] {
    Strokes.clear();
    PatternTooDense = true;
    if (Converter) Converter->Report.Warn("hatch pattern too dense: drawn as its boundary outline");
  };
  // By line index: along-line parameters, each with the direction the loop crosses in.
  std::vector<std::vector<std::pair<double, int>>> crossings;
  std::vector<std::pair<double, double>> inside;
  for (const TkqHatchPatternLine& rec : PatternLines) {
    const double a = rec.Angle * kDegToRad;
    const TPoint3 d{std::cos(a), std::sin(a), 0}, n{-d.Y, d.X, 0};
    const double offLen = std::hypot(rec.Offset.X, rec.Offset.Y);
    // `s` is the offset's component across the lines, the distance between neighbours. `along` is
    // the shift along the line from one neighbour to the next.
    const double s = rec.Offset.X * n.X + rec.Offset.Y * n.Y;  // spacing across the lines
    const double along = rec.Offset.X * d.X + rec.Offset.Y * d.Y;
    if (!std::isfinite(a) || !std::isfinite(offLen) || offLen == 0 || std::fabs(s) <= 1e-9 * offLen)
      continue;  // no family: the lines would all coincide
    auto across = [&](const TPoint3& p) {
      // A point on pattern line k has across(p) equal to k.
      return ((p.X - rec.Base.X) * n.X + (p.Y - rec.Base.Y) * n.Y) / s;
    };
    auto alongOf = [&](const TPoint3& p) {
      return (p.X - rec.Base.X) * d.X + (p.Y - rec.Base.Y) * d.Y;
    };
    double lo = INFINITY, hi = -INFINITY;
    // The box corners bound the lines that can meet the loops. For example, corners spanning -0.5
    // to 3.2 give lines -1 to 3.
    for (const TPoint3& c :
         {TPoint3{x0, y0, 0}, TPoint3{x1, y0, 0}, TPoint3{x0, y1, 0}, TPoint3{x1, y1, 0}}) {
      lo = std::min(lo, across(c));
      hi = std::max(hi, across(c));
    }
    lo = std::floor(lo);
    hi = std::floor(hi);
    // The negated comparison also sends NaN to tooDense().
    if (!(hi - lo + 1 <= kMaxLinesPerRecord)) return tooDense();
    const auto kmin = static_cast<int64_t>(lo);
    const auto lines = static_cast<size_t>(hi - lo + 1);
    crossings.assign(lines, {});
    // Each loop edge crosses line k when k lies in (min, max] of its ends' line
    // coordinates: a vertex on a line counts once where the loop passes through and
    // twice or not at all where it only touches, so the even-odd pairing holds.
    int64_t total = 0;
    for (const auto& loop : Loops) {
      for (size_t i = 0; i < loop.size(); ++i) {
        const TPoint3& p = loop[i];
        const TPoint3& q = loop[(i + 1) % loop.size()];
        const double u = across(p), w = across(q);
        if (u == w) continue;
        const double first = std::floor(std::min(u, w)) + 1, last = std::floor(std::max(u, w));
        if (last < first) continue;
        total += static_cast<int64_t>(last - first + 1);
        // The crossing count is checked before anything is stored, so a huge family fails early.
        if (total > 2 * kMaxStrokes) return tooDense();
        const double tu = alongOf(p), tw = alongOf(q);
        for (double k = first; k <= last; ++k) {
          const int64_t idx = static_cast<int64_t>(k) - kmin;
          if (idx < 0 || idx >= static_cast<int64_t>(lines)) continue;
          // Along the line through Base + k * Offset, measured from that point.
          crossings[idx].emplace_back(tu + (tw - tu) * (k - u) / (w - u) - k * along,
                                      w > u ? 1 : -1);
        }
      }
    }
    std::vector<double> dashes = rec.Dashes;
    // For angles of 180 or more the dash sequence is run backwards.
    if (Reduce360(rec.Angle) >= 180) std::reverse(dashes.begin(), dashes.end());
    double period = 0;
    bool gaps = false;
    // The period is the sum of the dash lengths. Gaps are present when any entry is zero or
    // negative.
    for (double v : dashes) {
      period += std::fabs(v);
      gaps |= v <= 0;
    }
    for (size_t idx = 0; idx < lines; ++idx) {
      std::vector<std::pair<double, int>>& ts = crossings[idx];
      std::sort(ts.begin(), ts.end());
      // The stretches of the line inside the fill: between pairs of crossings (even-odd),
      // or where the crossings so far wind round (non-zero).
      inside.clear();
      // Even-odd pairs the sorted crossings; an unpaired last crossing is dropped. Non-zero opens
      // a stretch where the running sum leaves 0 and closes it where the sum returns to 0.
      if (!NonZeroWinding) {
        for (size_t j = 0; j + 1 < ts.size(); j += 2)
          inside.emplace_back(ts[j].first, ts[j + 1].first);
      } else {
        int winding = 0;
        double from = 0;
        for (const auto& [t, direction] : ts) {
          const int before = winding;
          winding += direction;
          if (before == 0 && winding != 0) from = t;
          if (before != 0 && winding == 0) inside.emplace_back(from, t);
        }
      }
      const double k = static_cast<double>(kmin) + static_cast<double>(idx);
      // `o` is the base point of pattern line k, the point from which `t` is measured.
      const TPoint3 o{rec.Base.X + k * rec.Offset.X, rec.Base.Y + k * rec.Offset.Y, 0};
      auto stroke = [&](double t0, double t1) {
        Strokes.push_back({o.X + t0 * d.X, o.Y + t0 * d.Y, 0});
        Strokes.push_back({o.X + t1 * d.X, o.Y + t1 * d.Y, 0});
      };
      for (const auto& [t0, t1] : inside) {
        if (!(t1 > t0)) continue;  // a corner the line only touches
        // A stretch is drawn as one stroke when there are no gaps, the period is not positive, or
        // the stretch spans more than 1000 periods.
        if (!gaps || !(period > 0) || (t1 - t0) / period > 1000) {
          stroke(t0, t1);
        } else {
          // Dash phases are anchored at the line's own base point.
          double pos = std::floor(t0 / period) * period;
          for (size_t m = 0; pos <= t1; m = (m + 1) % dashes.size()) {
            const double v = dashes[m], end = pos + std::fabs(v);
            if (v > 0 && end > t0 && pos < t1) stroke(std::max(pos, t0), std::min(end, t1));
            // Zero entries are dots, kept as strokes of zero length.
            if (v == 0 && pos >= t0) stroke(pos, pos);
            pos = end;
            // The limit is checked for each dash, because one stretch can add many strokes.
            if (static_cast<int64_t>(Strokes.size()) > 2 * kMaxStrokes) return tooDense();
          }
        }
        if (static_cast<int64_t>(Strokes.size()) > 2 * kMaxStrokes) return tooDense();
      }
    }
  }
}

// Gradients --------------------------------------------------------------------------------

TkqColor GradientTintColor(TkqColor color, double tint) {
  // A non-finite tint becomes 0.5, which has weight 0 and leaves the colour unchanged.
  if (!std::isfinite(tint)) tint = 0.5;
  tint = std::clamp(tint, 0.0, 1.0);
  // Below the middle towards black (a shade), above it towards white (a tint).
  const double target = tint < 0.5 ? 0 : 255;
  // Example: tint 0.25 gives weight 0.5 towards black, so a channel of 200 becomes 100. Tint 1
  // gives white.
  const double weight = tint < 0.5 ? 1 - tint * 2 : tint * 2 - 1;
  TkqColor out = 0;
  // Only the three low bytes are rebuilt, so anything in the top byte is dropped.
  for (int shift = 0; shift < 24; shift += 8) {
    const double c = static_cast<double>(color >> shift & 0xFF);
    out |= static_cast<TkqColor>(std::lround(c + (target - c) * weight)) << shift;
  }
  return out;
}

// Each loop of three or more points becomes its own path, flagged external (1), with one closed
// polyline edge. Its Z is set to zero, so no bulges. Loaded must run afterwards to rebuild Loops.
void TkqCADCurvePolygon::AddPolygonLoops(const std::vector<std::vector<TPoint3>>& loops) {
  for (const auto& loop : loops) {
    if (loop.size() < 3) continue;
    Tkq2DBoundaryList path;
    path.Flags = 1;
    Tkq2DCurve edge;
    edge.Type = Tkq2DCurve::Polyline;
    edge.Closed = true;
    edge.Vertices.reserve(loop.size());
    for (const TPoint3& p : loop) edge.Vertices.push_back({p.X, p.Y, 0});
    path.Edges.push_back(std::move(edge));
    Boundaries.push_back(std::move(path));
  }
}

}  // namespace draftwell
