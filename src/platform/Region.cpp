/*
 * Keeps a set of pixels as bands sorted by Y, each holding sorted x pairs stored in one shared
 * spans_ vector, and builds every result row by row through Builder so equal sets end up with the
 * same layout. Polygons are scan-converted by testing each row's centre line against the edge
 * crossings. Boolean combinations walk both band lists together, cut Y at every band boundary and
 * merge the two rows' spans with CombineSpans. Offset rebuilds through Builder too, while Contains
 * and Intersects binary-search bands by Bottom, which relies on bands being sorted and
 * non-overlapping.
 */
#include "platform/Region.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace draftwell {

// Appends rows from top to bottom; a row equal to the band above it extends that band, so
// the result is always in its one canonical form and regions compare with ==.
class TRegion::Builder {
 public:
  // Rows of zero height or with no spans are dropped, so no band ever has zero spans. A row is
  // merged only when it starts exactly at the last band's Bottom and holds the same spans: rows
  // [0,4) and [4,9) that both have spans (2,5) become one band [0,9). Callers must add rows in
  // increasing Y, with each row's spans already sorted and merged.
  void AddRow(int32_t top, int32_t bottom, std::span<const int32_t> spans) {
    if (bottom <= top || spans.empty()) return;
    if (!region_.bands_.empty()) {
      Band& last = region_.bands_.back();
      if (last.Bottom == top && std::ranges::equal(region_.SpansOf(last), spans)) {
        last.Bottom = bottom;
        return;
      }
    }
    // First counts pairs, not ints: with 6 ints already stored, the new band's spans start at pair
    // 3.
    const auto first = static_cast<uint32_t>(region_.spans_.size() / 2);
    region_.spans_.insert(region_.spans_.end(), spans.begin(), spans.end());
    region_.bands_.push_back({top, bottom, first, static_cast<uint32_t>(spans.size() / 2)});
  }
  // Moves the region out, which leaves the builder empty; it is not used again after this.
  TRegion Take() { return std::move(region_); }

 private:
  TRegion region_;
};

namespace {

// Decides, from whether an x interval is in a and in b, whether it is in the result. Copy keeps b.
// The final return is reached only for an op value outside the enum.
bool Apply(TRegionOp op, bool a, bool b) {
  switch (op) {
    case TRegionOp::And:
      return a && b;
    case TRegionOp::Or:
      return a || b;
    case TRegionOp::Xor:
      return a != b;
    case TRegionOp::Diff:
      return a && !b;
    case TRegionOp::Copy:
      return b;
  }
  return false;
}

// Both inputs are sorted, disjoint, non-abutting (x1, x2) pairs; so is the output.
void CombineSpans(std::span<const int32_t> a, std::span<const int32_t> b, TRegionOp op,
                  std::vector<int32_t>& out) {
  // The output is rebuilt from scratch because callers reuse one vector for every row.
  out.clear();
  size_t ia = 0;
  size_t ib = 0;
  bool inA = false;
  bool inB = false;
  bool inside = false;
  // Visits every endpoint of both lists in x order, toggles inA or inB as each one is passed, and
  // writes x whenever the combined state flips. Example with Or, a = (0,4) and b = (2,6): at 0 the
  // state turns on, at 2 and 4 it stays on, at 6 it turns off, so out = (0,6). Only flips are
  // written, so adjoining results merge by themselves.
  while (ia < a.size() || ib < b.size()) {
    // The max value marks a list with no points left. The loop condition ensures at least one list
    // still has a point, so x is always a real endpoint.
    int32_t x = std::numeric_limits<int32_t>::max();
    if (ia < a.size()) x = std::min(x, a[ia]);
    if (ib < b.size()) x = std::min(x, b[ib]);
    while (ia < a.size() && a[ia] == x) inA = !inA, ++ia;
    while (ib < b.size() && b[ib] == x) inB = !inB, ++ib;
    const bool now = Apply(op, inA, inB);
    if (now != inside) {
      out.push_back(x);
      inside = now;
    }
  }
}

// An edge stored so that it always runs downwards. Dir keeps its original direction for the
// winding count. Horizontal edges are never stored.
struct Edge {
  double YTop;
  double YBottom;
  double XTop;   // X at YTop
  double Slope;  // dX / dY
  int Dir;       // +1 downwards, -1 upwards
};

// Where one edge cuts a row's centre line, with that edge's direction.
struct Crossing {
  double X;
  int Dir;
};

// A row is covered where its centre line y + 0.5 crosses the polygon; vertices are whole
// pixels, so no centre line runs through one.
int64_t FirstRowAt(double y) {
  // Example: y = 3 gives ceil(2.5) = 3, and row 3 (centre 3.5) is the first row whose centre is at
  // or below 3. y = 3.7 gives row 4.
  return static_cast<int64_t>(std::ceil(y - 0.5));
}
// Within a row the pixels with xa < x + 0.5 <= xb are inside: a centre on a left edge is
// out, one on a right edge in. QPainter breaks such ties the same way, so regions agree
// with what is painted.
int64_t PixelAfter(double x) {
  // Example: x = 2.5 gives floor(3.0) = 3. A span that starts there begins at pixel 3, whose
  // centre 3.5 is greater than 2.5. A span that ends there stops before pixel 3, so it keeps pixel
  // 2, whose centre 2.5 is not greater than 2.5.
  return static_cast<int64_t>(std::floor(x + 0.5));
}

}  // namespace

// NormalizeRect comes first, so a rectangle given with swapped corners still covers its pixels. An
// empty rectangle leaves the default empty region.
TRegion::TRegion(const TRect& rect) {
  const TRect r = NormalizeRect(rect);
  if (r.IsEmpty()) return;
  spans_ = {r.Left, r.Right};
  bands_.push_back({r.Top, r.Bottom, 0, 1});
}

TRegion TRegion::FromPolygon(std::span<const TDevicePoint> points, TFillRule rule,
                             const TRect& limit) {
  // Passes the whole point list as one ring. A count above the int32 range is capped so the cast
  // cannot wrap.
  const int32_t count =
      static_cast<int32_t>(std::min<size_t>(points.size(), std::numeric_limits<int32_t>::max()));
  return FromPolyPolygon(points, std::span<const int32_t>(&count, 1), rule, limit);
}

TRegion TRegion::FromPolyPolygon(std::span<const TDevicePoint> points,
                                 std::span<const int32_t> counts, TFillRule rule,
                                 const TRect& limit) {
  // An empty limit yields no rows, so the region is empty and the points are never examined.
  const TRect bounds = NormalizeRect(limit);
  if (bounds.IsEmpty()) return {};

  std::vector<Edge> edges;
  size_t start = 0;
  // Rings are taken in order from one shared point list. Counts of zero or less are skipped and do
  // not advance start.
  for (const int32_t c : counts) {
    if (c <= 0) continue;
    // A count larger than the points left is cut to what remains. The loop breaks as soon as start
    // reaches the end, so points.size() - start never underflows.
    const size_t n = std::min<size_t>(static_cast<size_t>(c), points.size() - start);
    if (n >= 3) {
      for (size_t i = 0; i < n; ++i) {
        const TDevicePoint p = points[start + i];
        // The ring closes by itself: through the modulo, the last point joins back to the first.
        const TDevicePoint q = points[start + (i + 1) % n];
        // Horizontal edges never cross a row's centre line and would divide by zero in the slope,
        // so they are left out.
        if (p.Y == q.Y) continue;
        const bool down = p.Y < q.Y;
        const TDevicePoint& a = down ? p : q;
        const TDevicePoint& b = down ? q : p;
        const double ya = a.Y;
        const double yb = b.Y;
        const double xa = a.X;
        const double xb = b.X;
        // Example: p = (0,0) and q = (4,8) give YTop 0, YBottom 8, XTop 0, Slope 0.5 and Dir +1.
        // The same edge drawn the other way stores the same numbers with Dir -1.
        edges.push_back({ya, yb, xa, (xb - xa) / (yb - ya), down ? 1 : -1});
      }
    }
    start += n;
    if (start >= points.size()) break;
  }
  if (edges.empty()) return {};

  double yMin = edges.front().YTop;
  double yMax = edges.front().YBottom;
  for (const Edge& e : edges) yMin = std::min(yMin, e.YTop), yMax = std::max(yMax, e.YBottom);
  // Rows whose centre y + 0.5 lies in [yMin, yMax).
  const int64_t firstRow = std::max<int64_t>(bounds.Top, FirstRowAt(yMin));
  const int64_t endRow = std::min<int64_t>(bounds.Bottom, FirstRowAt(yMax));

  // Sorting by YTop lets edges join the active list in one forward pass as the rows move down.
  std::ranges::sort(edges, {}, &Edge::YTop);
  std::vector<const Edge*> active;
  std::vector<Crossing> crossings;
  std::vector<int32_t> row;
  size_t nextEdge = 0;
  Builder builder;
  for (int64_t y = firstRow; y < endRow; ++y) {
    const double yc = static_cast<double>(y) + 0.5;
    // An edge joins once its top is at or above the centre line and leaves once its bottom is. An
    // edge is therefore active while YTop <= yc < YBottom.
    while (nextEdge < edges.size() && edges[nextEdge].YTop <= yc)
      active.push_back(&edges[nextEdge++]);
    std::erase_if(active, [yc](const Edge* e) { return e->YBottom <= yc; });
    crossings.clear();
    // X at the centre line is interpolated from the edge's top: with XTop 0, Slope 0.5 and yc 4.5,
    // x = 2.25.
    for (const Edge* e : active)
      if (e->YTop <= yc) crossings.push_back({e->XTop + (yc - e->YTop) * e->Slope, e->Dir});
    std::ranges::sort(crossings, {}, &Crossing::X);

    row.clear();
    int winding = 0;
    // Every gap between neighbouring crossings is tested. Under Winding, the running winding
    // number after crossing i decides; Alternate takes every other gap, starting with the first.
    // Example: crossings 1(+1), 3(+1), 5(-1), 7(-1) fill gaps 1-3, 3-5 and 5-7 under Winding, but
    // only 1-3 and 5-7 under Alternate.
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      winding += crossings[i].Dir;
      const bool inside = rule == TFillRule::Winding ? winding != 0 : (i % 2) == 0;
      if (!inside) continue;
      // Both ends are clamped to the limit. A gap that holds no pixel centre, or that lies outside
      // the limit, gives x2 <= x1 and is skipped.
      const int64_t x1 = std::max<int64_t>(bounds.Left, PixelAfter(crossings[i].X));
      const int64_t x2 = std::min<int64_t>(bounds.Right, PixelAfter(crossings[i + 1].X));
      if (x2 <= x1) continue;
      // Under Winding, gaps next to each other touch (x1 equals the previous x2). They are merged
      // so the row's pairs stay disjoint and never touch, as AddRow and CombineSpans expect.
      if (!row.empty() && x1 <= row.back()) {
        row.back() = std::max<int32_t>(row.back(), static_cast<int32_t>(x2));
      } else {
        row.push_back(static_cast<int32_t>(x1));
        row.push_back(static_cast<int32_t>(x2));
      }
    }
    // Each scan row becomes its own one-pixel band. Builder folds identical rows that follow each
    // other, so a 100-row rectangle ends up as a single band.
    builder.AddRow(static_cast<int32_t>(y), static_cast<int32_t>(y + 1), row);
  }
  return builder.Take();
}

// Top and Bottom come from the first and last bands because bands are sorted by Y. Left and Right
// need every band, since any band may be the widest. Within a band the spans are sorted, so its
// first and last endpoints bound it.
TRect TRegion::BoundingBox() const {
  if (bands_.empty()) return {};
  TRect box{std::numeric_limits<int32_t>::max(), bands_.front().Top,
            std::numeric_limits<int32_t>::min(), bands_.back().Bottom};
  for (const Band& band : bands_) {
    const auto spans = SpansOf(band);
    box.Left = std::min(box.Left, spans.front());
    box.Right = std::max(box.Right, spans.back());
  }
  return box;
}

std::vector<TRect> TRegion::Rects() const {
  std::vector<TRect> rects;
  // The reserve is exact: each pair becomes one rectangle.
  rects.reserve(spans_.size() / 2);
  for (const Band& band : bands_) {
    const auto spans = SpansOf(band);
    for (size_t i = 0; i < spans.size(); i += 2)
      rects.push_back({spans[i], band.Top, spans[i + 1], band.Bottom});
  }
  return rects;
}

bool TRegion::Contains(TDevicePoint p) const {
  // The first band that ends below the point's row.
  const auto band = std::ranges::upper_bound(bands_, p.Y, {}, &Band::Bottom);
  // Bands are sorted and disjoint, so only this band can hold row p.Y. If it starts lower down,
  // the point falls in a gap between bands.
  if (band == bands_.end() || band->Top > p.Y) return false;
  const auto spans = SpansOf(*band);
  // Index of the first endpoint greater than X: odd means inside a span.
  const auto it = std::ranges::upper_bound(spans, p.X);
  // Example: spans (2,5,8,9) with X = 4 give index 1, which is odd, so the point is inside. X = 5
  // gives index 2, so it is outside, which matches the half-open span [2,5).
  return ((it - spans.begin()) % 2) == 1;
}

bool TRegion::Intersects(const TRect& rect) const {
  const TRect r = NormalizeRect(rect);
  if (r.IsEmpty()) return false;
  // Starts at the first band that reaches below r.Top and stops at the first band that starts at
  // or below r.Bottom.
  auto band = std::ranges::upper_bound(bands_, r.Top, {}, &Band::Bottom);
  for (; band != bands_.end() && band->Top < r.Bottom; ++band) {
    const auto spans = SpansOf(*band);
    // Spans are sorted, so the scan stops at the first span that starts right of the rectangle. A
    // span overlaps when it starts before r.Right and ends after r.Left.
    for (size_t i = 0; i < spans.size(); i += 2) {
      if (spans[i] >= r.Right) break;
      if (spans[i + 1] > r.Left) return true;
    }
  }
  return false;
}

void TRegion::Offset(int32_t dx, int32_t dy) {
  // Adds in 64-bit and clamps to the int32 range. Moving 2147483600 by 100 therefore pins the
  // value at the maximum instead of wrapping.
  const auto move = [](int32_t v, int32_t d) {
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(v) + d,
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
  };
  // Saturation can squeeze bands or spans to nothing, so rebuild instead of editing in place.
  Builder builder;
  std::vector<int32_t> row;
  for (const Band& band : bands_) {
    row.clear();
    const auto spans = SpansOf(band);
    for (size_t i = 0; i < spans.size(); i += 2) {
      const int32_t x1 = move(spans[i], dx);
      const int32_t x2 = move(spans[i + 1], dx);
      // When both ends are pinned at the same limit, the span is empty and is dropped.
      if (x2 <= x1) continue;
      // Clamping never reorders endpoints, so two spans can only meet when both are pinned
      // together at a limit. They are then joined by extending the previous span.
      if (!row.empty() && x1 <= row.back()) {
        row.back() = x2;
      } else {
        row.push_back(x1);
        row.push_back(x2);
      }
    }
    // A band squeezed to zero height, or one whose spans have all gone, is dropped by AddRow.
    builder.AddRow(move(band.Top, dy), move(band.Bottom, dy), row);
  }
  *this = builder.Take();
}

TRegion TRegion::Combined(const TRegion& other, TRegionOp op) const {
  // Copy returns the other region as it is, without looking at this one.
  if (op == TRegionOp::Copy) return other;
  Builder builder;
  std::vector<int32_t> row;
  const std::vector<Band>& a = bands_;
  const std::vector<Band>& b = other.bands_;
  size_t i = 0;
  size_t j = 0;
  // y starts at the lower of the two first Tops. When both regions are empty it stays at the max
  // value, and the loop ends on its first check.
  int64_t y = std::numeric_limits<int64_t>::max();
  if (!a.empty()) y = a.front().Top;
  if (!b.empty()) y = std::min<int64_t>(y, b.front().Top);
  // Each pass covers [y, next), a stretch where neither region changes. next is the nearest Bottom
  // among the bands covering y, or the Top of a band not yet reached. Example: a band [0,10) and a
  // b band [5,15) give the slices [0,5), [5,10) and [10,15).
  for (;;) {
    while (i < a.size() && a[i].Bottom <= y) ++i;
    while (j < b.size() && b[j].Bottom <= y) ++j;
    // Bands that end at or above y are passed over. Once both lists are used up, the result is
    // complete.
    if (i == a.size() && j == b.size()) break;
    int64_t next = std::numeric_limits<int64_t>::max();
    std::span<const int32_t> spansA;
    std::span<const int32_t> spansB;
    if (i < a.size()) {
      if (a[i].Top <= y) {
        spansA = SpansOf(a[i]);
        next = std::min<int64_t>(next, a[i].Bottom);
      } else {
        next = std::min<int64_t>(next, a[i].Top);
      }
    }
    if (j < b.size()) {
      if (b[j].Top <= y) {
        spansB = other.SpansOf(b[j]);
        next = std::min<int64_t>(next, b[j].Bottom);
      } else {
        next = std::min<int64_t>(next, b[j].Top);
      }
    }
    // A slice where one side has no band gets empty spans for it. For Diff this keeps a's spans as
    // they are; for And it yields an empty row, which AddRow discards.
    CombineSpans(spansA, spansB, op, row);
    builder.AddRow(static_cast<int32_t>(y), static_cast<int32_t>(next), row);
    y = next;
  }
  return builder.Take();
}

}  // namespace draftwell
