/*
 * Copies multiline data between entities and builds a multiline from its vertices. Build first
 * offsets each vertex point along its miter once per element. It then draws each element as one
 * polyline, or as broken pieces, and can add fill between the outer elements, lines across the
 * joints and end caps. Cap reads the point lists Build computed. StyleFlags bits choose the fill,
 * the joint lines and the kinds of cap; Flags bits 4 and 8 suppress the start and end caps of an
 * open line.
 */
#include "model/MLine.h"

#include <algorithm>
#include <cmath>

#include "model/DXFConv.h"

namespace draftwell {

// A source of another class copies only the base fields.
void TkqDXFMLine::Assign(const TkqDXFEntity& source) {
  TkqDXFBuiltInsert::Assign(source);
  const auto* o = dynamic_cast<const TkqDXFMLine*>(&source);
  if (!o) return;
  Flags = o->Flags;
  Vertices = o->Vertices;
  StyleFlags = o->StyleFlags;
  FillColor = o->FillColor;
  Elements = o->Elements;
}

namespace {

TPoint3 Along(const TPoint3& p, const TPoint3& d, double t) {
  return {p.X + d.X * t, p.Y + d.Y * t, p.Z + d.Z * t};
}

// Half a circle from `a` to `c` through the side `away` points to.
std::vector<TPoint3> HalfCircle(const TPoint3& a, const TPoint3& c, const TPoint3& away) {
  // The centre is the midpoint and the radius is taken in XY only, so the arc lies flat at the
  // midpoint's Z.
  const TPoint3 m{(a.X + c.X) / 2, (a.Y + c.Y) / 2, (a.Z + c.Z) / 2};
  const TPoint3 r{a.X - m.X, a.Y - m.Y, a.Z - m.Z};
  const double radius = std::hypot(r.X, r.Y);
  // The half circle turns from `a` towards `away`: the sense follows from their cross
  // product.
  const double sense = r.X * away.Y - r.Y * away.X >= 0 ? 1 : -1;
  const double start = std::atan2(r.Y, r.X);
  constexpr int kSteps = 24;
  std::vector<TPoint3> points;
  // kSteps + 1 points; the last one lands on c.
  for (int i = 0; i <= kSteps; ++i) {
    const double t = start + sense * kPi * i / kSteps;
    points.push_back({m.X + radius * std::cos(t), m.Y + radius * std::sin(t), m.Z});
  }
  return points;
}

}  // namespace

void TkqDXFMLine::Build(TkqBlockBuilder& b) {
  const size_t n = Vertices.size();
  if (n < 2) return;
  // Uses the fewest element parameter lists found on any vertex, so every vertex has an entry for
  // each element drawn.
  size_t elements = Vertices.front().Params.size();
  for (const TkqMLineVertex& v : Vertices) elements = std::min(elements, v.Params.size());
  if (elements == 0) return;
  // Each element's point at each vertex; a closed line repeats the first at the end.
  const size_t stops = Closed() ? n + 1 : n;
  std::vector<std::vector<TPoint3>> lines(elements);
  for (size_t e = 0; e < elements; ++e)
    for (size_t i = 0; i < stops; ++i) {
      const TkqMLineVertex& v = Vertices[i % n];
      // The first parameter is the element's offset along the miter; a missing or non-finite value
      // gives 0.
      const double offset = v.Params[e].empty() ? 0 : v.Params[e][0];
      lines[e].push_back(Along(v.Point, v.Miter, std::isfinite(offset) ? offset : 0));
    }
  // The fill lies under the lines, between the outer elements.
  if ((StyleFlags & kMLineFill) && elements > 1) {
    const auto& a = lines.front();
    const auto& c = lines.back();
    // One solid per segment, spanning from the first element to the last.
    for (size_t i = 0; i + 1 < stops; ++i) b.Solid(a[i], c[i], a[i + 1], c[i + 1], FillColor);
  }
  for (size_t e = 0; e < elements; ++e) {
    // Elements beyond the style's list use a default element.
    const TkqMLineElement style = e < Elements.size() ? Elements[e] : TkqMLineElement{};
    const auto emit = [&](std::span<const TPoint3> points) {
      TkqDXFPolyline* p = b.Polyline(points, false, style.Color, style.Pattern);
      p->LineTypeRule = style.LineTypeRule;
    };
    bool broken = false;
    // An element counts as broken if any segment carries more than its offset. The values after
    // the offset come in pairs of distances along the segment.
    for (size_t i = 0; i + 1 < stops; ++i) broken |= Vertices[i % n].Params[e].size() > 2;
    if (!broken) {
      emit(lines[e]);
      continue;
    }
    // Broken elements: each segment draws the pieces between its pairs of distances.
    for (size_t i = 0; i + 1 < stops; ++i) {
      const std::vector<double>& p = Vertices[i % n].Params[e];
      const TPoint3& from = lines[e][i];
      const TPoint3& to = lines[e][i + 1];
      const double length = Distance3(from, to);
      // A segment without pairs, or with zero or NaN length, is drawn whole.
      if (p.size() <= 2 || !(length > 0)) {
        const TPoint3 piece[] = {from, to};
        emit(piece);
        continue;
      }
      const TPoint3 d{(to.X - from.X) / length, (to.Y - from.Y) / length, (to.Z - from.Z) / length};
      for (size_t k = 1; k + 1 < p.size(); k += 2) {
        // Example: length 10 and parameters {offset, 2, 4, 6, 12} draw pieces 2..4 and 6..10,
        // since 12 is clamped; a pair whose end is not after its start is skipped.
        const double s = std::clamp(p[k], 0.0, length), t = std::clamp(p[k + 1], 0.0, length);
        if (!(t > s)) continue;
        const TPoint3 piece[] = {Along(from, d, s), Along(from, d, t)};
        emit(piece);
      }
    }
  }
  // Lines across the joints between the outer elements.
  if ((StyleFlags & kMLineMiters) && elements > 1)
    for (size_t i = Closed() ? 0 : 1; i < (Closed() ? n : n - 1); ++i)
      b.Line(lines.front()[i], lines.back()[i], clByBlock);
  // A closed multiline gets no caps.
  if (!Closed()) {
    if (!(Flags & 4)) Cap(b, lines, true);
    if (!(Flags & 8)) Cap(b, lines, false);
  }
}

void TkqDXFMLine::Cap(TkqBlockBuilder& b, const std::vector<std::vector<TPoint3>>& lines,
                      bool start) {
  const uint32_t square = start ? kMLineStartSquare : kMLineEndSquare;
  const uint32_t round = start ? kMLineStartRound : kMLineEndRound;
  const uint32_t inner = start ? kMLineStartInnerArcs : kMLineEndInnerArcs;
  const size_t count = lines.size();
  // Index 0 for the start cap, the last point for the end cap; for a closed line that point
  // repeats the first.
  const size_t at = start ? 0 : lines.front().size() - 1;
  const auto point = [&](size_t e) { return lines[e][at]; };
  // Caps bulge away from the line: backwards at the start, forwards at the end.
  const TkqMLineVertex& v = start ? Vertices.front() : Vertices.back();
  // The end cap bulges along the direction stored on the second-to-last vertex; the start cap uses
  // the first vertex's direction, reversed, with Z dropped.
  const TkqMLineVertex& before = Vertices[Vertices.size() - 2];
  TPoint3 away = start ? TPoint3{-v.Direction.X, -v.Direction.Y, 0} : before.Direction;
  // With a single element both ends are the same point.
  if (StyleFlags & square) b.Line(point(0), point(count - 1), clByBlock);
  if (count < 2) return;
  if (StyleFlags & round) {
    std::vector<TPoint3> arc = HalfCircle(point(0), point(count - 1), away);
    // A round cap joins the outermost elements and takes the first element's colour.
    b.Polyline(arc, false, Elements.empty() ? clByBlock : Elements.front().Color);
  }
  // Inner arcs pair elements from both sides inwards: 6 elements give arcs 1–4 and 2–3, and the
  // middle element of an odd count gets no arc.
  if (StyleFlags & inner)
    for (size_t e = 1; e + 1 < count - e; ++e) {
      std::vector<TPoint3> arc = HalfCircle(point(e), point(count - 1 - e), away);
      b.Polyline(arc, false, e < Elements.size() ? Elements[e].Color : clByBlock);
    }
}

}  // namespace draftwell
