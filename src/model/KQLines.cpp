/*
 * Cuts segments and polylines into dash strokes with a pattern that stays read-only during
 * dashing. Line and Curve walk the pattern from the first point, with the first element sized so
 * the dashes sit centred unless StartAtBeginning is set. LineFromBase takes its phase from a base
 * point instead. Each falls back to one solid stroke per segment when the length is zero or not
 * finite, spans too many repetitions, or would walk more elements than the call allows.
 * ElementsWalked counts every step of every call.
 */
#include "model/KQLines.h"

#include <cmath>

namespace draftwell {

namespace {
TPoint3 Lerp(const TPoint3& a, const TPoint3& b, double t) {
  return {a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t, a.Z + (b.Z - a.Z) * t};
}
}  // namespace

void TkqLines::Add(double tick) {
  // sum_ adds the magnitude of the stored float, so it always matches ticks_.
  ticks_.push_back(std::isfinite(tick) ? static_cast<float>(tick) : 0.f);
  sum_ += std::fabs(ticks_.back());
}

void TkqLines::SetScale(double value) {
  const double a = std::fabs(value);
  // Example: -0.5 gives 0.5; 1e-7 or infinity gives 1.
  scale_ = (a < 1e-6 || !std::isfinite(a)) ? 1 : a;
}

void TkqLines::Assign(const TkqLines& other) {
  scale_ = other.scale_;
  ticks_ = other.ticks_;
  sum_ = other.sum_;
  StartAtBeginning = other.StartAtBeginning;
}

double TkqLines::FirstLength(double total, double n) const {
  if (n == 0) return total;
  const double e0 = std::fabs(ticks_[0]);
  // The leftover beyond n whole repetitions is split between both ends. Example: ticks {10, -5},
  // sum 15, total 40, n 2: leftover 10, so first = (10 + 10) / 2 = 10, giving strokes 0–10, 15–25
  // and 30–40. When n is 0, one element spans the whole length.
  return StartAtBeginning ? e0 : (e0 + (total - n * sum_)) / 2;
}

bool TkqLines::TooMany(double total, long walkLimit) const {
  // Example: 4 ticks, total 100, sum 1: 101 × 4 = 404 elements, which is too many for a limit of
  // 200. Negative limits clamp to 0.
  const double repetitions = total / sum_ + 1;
  const long limit = std::clamp(walkLimit, 0L, kMaxElementsWalked);
  return repetitions * static_cast<double>(ticks_.size()) > static_cast<double>(limit);
}

void TkqLines::Line(const TPoint3& p1, const TPoint3& p2, TPointList& result,
                    const TkqDashCall& call) const {
  if (ticks_.size() <= 1) throw EListError("TkqLines.Line: FTicks.Count <= 1");
  if (!result.empty()) throw EListError("TkqLines.Line: DottedSingPts.Count > 0");
  const double d = Distance3(p1, p2) / (scale_ * call.Scale);
  // A zero sum_ makes d / sum_ infinite or NaN, and the negated comparison catches both. The
  // fallback is one stroke from P1 to P2, or a dot at P1 for a zero length.
  if (d == 0 || !std::isfinite(d) || !(d / sum_ <= kMaxRepetitions) || TooMany(d, call.WalkLimit)) {
    result.push_back(p1);
    result.push_back(d == 0 ? p1 : p2);
    return;
  }
  const double n = std::floor(d / sum_);
  const double first = FirstLength(d, n);
  const size_t count = ticks_.size();
  // Starts at the last index so the first increment wraps to element 0.
  size_t index = count - 1;
  double p = 0;
  result.push_back(p1);
  bool firstElement = true;
  while (p < d - 1e-6) {
    ++ElementsWalked;
    index = (index + 1) % count;
    // Every element end is pushed after P1, so the points pair up as the 1st, 3rd, 5th… elements
    // walked; the others fall between pairs.
    p += firstElement ? first : std::fabs(ticks_[index]);
    firstElement = false;
    // The last element is cut so the walk ends exactly at P2.
    if (p > d) p = d;
    result.push_back(Lerp(p1, p2, p / d));
  }
  // An odd count means the walk ended on an unpaired element; its lone end point is dropped.
  if (result.size() % 2 != 0) result.pop_back();
}

void TkqLines::Curve(const TPointList& points, TPointList& result, bool closed,
                     const TkqDashCall& call) const {
  if (ticks_.size() <= 1) throw EListError("TkqLines.Curve: FTicks.Count <= 1");
  if (!result.empty()) throw EListError("TkqLines.Curve: DottedSingPts.Count > 0");
  const double scale = scale_ * call.Scale;
  TPointList pts;
  pts.reserve(points.size() + 1);
  for (const TPoint3& q : points)
    if (pts.empty() || !(pts.back() == q)) pts.push_back(q);
  // Closing repeats the first vertex only when the deduplicated list does not already end on it.
  if (closed && !points.empty() && !(pts.back() == points.front())) pts.push_back(points.front());
  if (pts.empty()) return;
  // A polyline of one distinct point becomes a dot.
  if (pts.size() == 1) {
    result.push_back(pts[0]);
    result.push_back(pts[0]);
    return;
  }
  // Cumulative positions of the vertices, in pattern units.
  std::vector<double> at(pts.size(), 0.0);
  // A pattern of only dots, or any segment longer than kMaxRepetitions patterns, makes the whole
  // polyline solid.
  bool solid = !(sum_ > 0);
  for (size_t i = 1; i < pts.size(); ++i) {
    const double len = Distance3(pts[i - 1], pts[i]) / scale;
    if (!std::isfinite(len) || !(len <= kMaxRepetitions * sum_)) solid = true;
    at[i] = at[i - 1] + len;
  }
  const double total = at.back();
  if (solid || TooMany(total, call.WalkLimit)) {
    for (size_t i = 1; i < pts.size(); ++i) {
      result.push_back(pts[i - 1]);
      result.push_back(pts[i]);
    }
    return;
  }
  const double n = std::floor(total / sum_);
  const double first = FirstLength(total, n);
  const size_t count = ticks_.size();
  auto pointAt = [&](double pos, size_t seg) {
    const double len = at[seg + 1] - at[seg];
    return len > 0 ? Lerp(pts[seg], pts[seg + 1], (pos - at[seg]) / len) : pts[seg];
  };
  size_t index = count - 1;
  double p = 0;
  size_t seg = 0;  // the segment that holds position p
  result.push_back(pts[0]);
  bool firstElement = true;
  while (p < total - 1e-6) {
    ++ElementsWalked;
    index = (index + 1) % count;
    // Only even-indexed elements emit the bend vertices below.
    const bool drawn = (index % 2) == 0;
    double next = p + (firstElement ? first : std::fabs(ticks_[index]));
    firstElement = false;
    if (next > total) next = total;
    // Vertices passed inside this element: a dash bends there as two strokes.
    while (seg + 1 < pts.size() - 1 && at[seg + 1] < next) {
      ++seg;
      if (drawn) {
        result.push_back(pts[seg]);
        result.push_back(pts[seg]);
      }
    }
    p = next;
    result.push_back(p >= total ? pts.back() : pointAt(p, seg));
  }
  if (result.size() % 2 != 0) result.pop_back();
}

void TkqLines::LineFromBase(const TPoint3& p1, const TPoint3& p2, TPointList& result,
                            const TPoint3& base, const TkqDashCall& call) const {
  if (ticks_.size() <= 1) throw EListError("TkqLines.Line: FTicks.Count <= 1");
  if (!result.empty()) throw EListError("TkqLines.Line: DottedSingPts.Count > 0");
  const double scale = scale_ * call.Scale;
  const double dx = p2.X - p1.X, dy = p2.Y - p1.Y;
  const double d = std::sqrt(dx * dx + dy * dy) / scale;
  if (d < 1e-4 || !std::isfinite(d) || !(d / sum_ <= kMaxRepetitions) ||
      TooMany(d, call.WalkLimit)) {
    result.push_back(p1);
    result.push_back(p2);
    return;
  }
  // Phase: where the segment start falls in the pattern anchored at the base point,
  // measured along the segment's direction.
  const double ux = dx / (d * scale), uy = dy / (d * scale);
  // The projection of base→P1 on the unit direction, in pattern units. Example: sum 15 and
  // fromBase -20 give fmod -5, so phase 10.
  const double fromBase = ((p1.X - base.X) * ux + (p1.Y - base.Y) * uy) / scale;
  double phase = std::fmod(fromBase, sum_);
  if (phase < 0) phase += sum_;
  const size_t count = ticks_.size();
  size_t index = 0;
  double into = phase;  // how far into element `index` the segment starts
  // Skips whole elements. Example: ticks {10, -5} and phase 12 give index 1 with into 2.
  while (index < count && into >= std::fabs(ticks_[index])) {
    ++ElementsWalked;
    into -= std::fabs(ticks_[index]);
    ++index;
  }
  // Reached only if rounding leaves into at the full pattern length; restarts at element 0.
  if (index >= count) index = 0, into = 0;
  double p = -into;  // position of the current element's start relative to P1
  while (p < d - 1e-9) {
    ++ElementsWalked;
    const double len = std::fabs(ticks_[index]);
    const double s = std::max(p, 0.0), e = std::min(p + len, d);
    // Each drawn element pushes its own pair, so no unpaired point can remain. A zero-length dot
    // gives two equal points.
    if (index % 2 == 0 && e >= s) {
      result.push_back(Lerp(p1, p2, s / d));
      result.push_back(Lerp(p1, p2, e / d));
    }
    p += len;
    index = (index + 1) % count;
  }
}

const TkqLines& ContinuousPattern() {
  // Built once on first use and only reachable as const, so it keeps no elements and is always
  // solid.
  static const TkqLines pattern;
  return pattern;
}

}  // namespace draftwell
