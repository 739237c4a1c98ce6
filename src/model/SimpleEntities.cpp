/*
 * Loads and measures the simple pen entities: lines, points, construction lines, solids, 3D faces,
 * vertices and the old-style polylines built from them. Each entity's Loaded settles its layer and
 * line pattern, then fills its draw points, dashing them against the converter's shared dash
 * budget until it is spent. Polylines walk their vertices once to make an outline with bulges
 * turned into arc points; outlines that can be made again are not kept after load and are
 * regenerated by EnsurePoints when a draw or query needs them. BuildWidthPolygons relies on that
 * outline having exactly one point per straight vertex and n + 2 per arc.
 */
#include "model/SimpleEntities.h"

#include <algorithm>
#include <cmath>

#include "model/DXFConv.h"
#include "model/KQLines.h"
#include "model/Tables.h"

namespace draftwell {

namespace {

// Bulges smaller than this are straight: the centre would be at infinity.
constexpr double kMinBulge = 1e-10;

// Points the load's shared outline buffer may keep between loads (24 MB).
constexpr size_t kMaxSharedOutline = size_t{1} << 20;

// The circle of a bulged segment from p1 to p2: centre, radius, and the angles of p1 and
// p2 on it, ordered so the arc runs from A1 to A2 the way the bulge's sign says.
struct TBulgeCircle {
  // Centre X and Y, radius, then the start and end angles in radians.
  double X, Y, R, A1, A2;
};

// The arc's middle point lies bulge times the half chord off the chord's middle, and the centre
// lies (1 - bulge²) / (2 * bulge) half chords off it the other way. For p1 (1,0), p2 (-1,0) and
// bulge 1: middle (0,1), centre (0,0), radius 1, A1 0 and A2 pi.
TBulgeCircle BulgeCircle(const TPoint3& p1, const TPoint3& p2, double bulge) {
  const double mx = (p1.X + p2.X) / 2, my = (p1.Y + p2.Y) / 2;
  const double hx = p1.X - mx, hy = p1.Y - my;
  const double midX = mx - bulge * hy, midY = my + bulge * hx;
  const double v = (1 - bulge * bulge) / (2 * bulge);
  const double cx = mx + hy * v, cy = my - hx * v;
  auto angle = [cx, cy](const TPoint3& p) {
    double a = std::atan2(p.Y - cy, p.X - cx);
    if (a < 0) a += 2 * kPi;
    return a;
  };
  double a1 = angle(p1), a2 = angle(p2);
  // Angles lie in [0, 2pi): a positive bulge runs counterclockwise, so A1 must come below A2, and
  // a negative one clockwise, so A2 must come below A1.
  if (bulge > 0 && a1 > a2) a1 -= 2 * kPi;
  if (bulge < 0 && a1 < a2) a2 -= 2 * kPi;
  return {cx, cy, std::hypot(midX - cx, midY - cy), a1, a2};
}

// A bearing in degrees measured from +Y towards +X, in [0, 360); from (0,0) to (1,0) it is 90.
double DirectionAngle(const TPoint3& from, const TPoint3& to) {
  double a = RadToDeg(std::atan2(to.X - from.X, to.Y - from.Y));
  if (a < 0) a += 360;
  return a;
}

// Intersection of the lines p + t*d and q + s*e in XY; false when parallel.
bool IntersectLines(const TPoint3& p, const TPoint3& d, const TPoint3& q, const TPoint3& e,
                    TPoint3& out) {
  // The cross product of the two directions; near zero they are parallel and no single point
  // exists. The result takes p's Z.
  const double den = d.X * e.Y - d.Y * e.X;
  if (std::fabs(den) < 1e-12) return false;
  const double t = ((q.X - p.X) * e.Y - (q.Y - p.Y) * e.X) / den;
  out = {p.X + d.X * t, p.Y + d.Y * t, p.Z};
  return std::isfinite(out.X) && std::isfinite(out.Y);
}

void AddCallbackPoint(TkqPointCallback callback, void* userData, const TPoint3& p) {
  callback(userData, p);
}

}  // namespace

// Beyond the base entity's fields, only the point is copied.
void TkqDXFCustomVertex::Assign(const TkqDXFEntity& source) {
  TkqDXFObjectEntity::Assign(source);
  if (const auto* v = dynamic_cast<const TkqDXFCustomVertex*>(&source)) Point = v->Point;
}

// Face indexes are copied with their flag, so a copied face record still reads as one.
void TkqDXFVertex::CopyFrom(const TkqDXFVertex& o) {
  Point = o.Point;
  Bulge = o.Bulge;
  EndWidth = o.EndWidth;
  Flags = o.Flags;
  StartWidth = o.StartWidth;
  faceIndices_ = o.faceIndices_;
  hasFaceIndices_ = o.hasFaceIndices_;
}

// Only the vertex fields are copied; a source of another class leaves this vertex unchanged.
void TkqDXFVertex::Assign(const TkqDXFEntity& source) {
  if (const auto* v = dynamic_cast<const TkqDXFVertex*>(&source)) CopyFrom(*v);
}

// Indexes 0 to 3 only; any other is ignored without marking the vertex as having face indexes.
void TkqDXFVertex::SetFaceIndex(int i, int32_t value) {
  if (i < 0 || i > 3) return;
  hasFaceIndices_ = true;
  faceIndices_[static_cast<size_t>(i)] = value;
}

// Pen lines ---------------------------------------------------------------------------

void TkqDXFPenLine::SetLineType(TkqDXFLineType* lineType) {
  // No line type means the continuous pattern, so Pattern is never left null by this call.
  Pattern = lineType ? &lineType->Pattern : &ContinuousPattern();
}

// Only the first weight given sticks; 35 hundredths becomes 0.35.
void TkqDXFPenLine::SetLineWeight(int hundredths) {
  if (LineWeight == 0) LineWeight = static_cast<float>(hundredths) / 100.f;
}

void TkqDXFPenLine::Assign(const TkqDXFEntity& source) {
  TkqDXFPenEntity::Assign(source);
  if (const auto* p = dynamic_cast<const TkqDXFPenLine*>(&source)) {
    Extrusion = p->Extrusion;
    Pattern = p->Pattern;
    LineTypeRule = p->LineTypeRule;
    Point1 = p->Point1;
    LineWeight = p->LineWeight;
    Thickness = p->Thickness;
  }
}

// Order matters: the layer must be settled first, since its pattern is the fallback. After this
// Pattern is never null.
void TkqDXFPenLine::PreparePattern() {
  if (!Pattern) Pattern = (Layer && Layer->Pattern) ? Layer->Pattern : &ContinuousPattern();
}

// Without a converter the walk is capped by the lines module's own element limit.
TkqDashCall TkqDXFPenLine::DashCall() const {
  if (!Converter) return {GetLineTypeScale(), TkqLines::kMaxElementsWalked};
  return Converter->DashCall(GetLineTypeScale());
}

// Half the weight on each side in X and Y; TopLeft holds the larger Y. A weight of 0.5 widens each
// side by 0.25.
void TkqDXFPenLine::WidenByLineWeight(TBox3& box) const {
  if (!(LineWeight > 0) || IsBadBox3(box)) return;
  const double h = LineWeight / 2.0;
  box.TopLeft.X -= h;
  box.BottomRight.Y -= h;
  box.BottomRight.X += h;
  box.TopLeft.Y += h;
}

// Lines, points, solids, faces ---------------------------------------------------------

TBox3 TkqDXFLine::GetBox() {
  // A thickness raises both ends along Z, so the box covers the raised copies too.
  TBox3 box{Point1, Point1};
  ExpandBox3(box, Point2);
  if (Thickness != 0) {
    ExpandBox3(box, {Point1.X, Point1.Y, Point1.Z + Thickness});
    ExpandBox3(box, {Point2.X, Point2.Y, Point2.Z + Thickness});
  }
  WidenByLineWeight(box);
  return box;
}

// A missing layer falls back to layer 0 before the pattern is chosen, since PreparePattern reads
// the layer. Once the converter's dash budget is spent, lines keep only their two ends; each
// dashed line takes its point count off the budget.
void TkqDXFLine::Loaded(TkqDXFConverter* converter) {
  if (converter) Converter = converter;
  if (!Layer && Converter) Layer = Converter->FindLayer("0");
  PreparePattern();
  Points.clear();
  if (Pattern->IsSolid() || (Converter && Converter->Budgets.DashBudget <= 0)) {
    Points.push_back(Point1);
    Points.push_back(Point2);
  } else {
    Pattern->Line(Point1, Point2, Points, DashCall());
    if (Converter) Converter->Budgets.DashBudget -= static_cast<int64_t>(Points.size());
  }
}

// A thick line is a box in space, so the base class enumerates it.
bool TkqDXFLine::EnumPoints(bool all, TkqPointCallback callback, void* userData) {
  if (Thickness != 0) return TkqDXFEntity::EnumPoints(all, callback, userData);
  AddCallbackPoint(callback, userData, Point1);
  AddCallbackPoint(callback, userData, Point2);
  return true;
}

void TkqDXFLine::Assign(const TkqDXFEntity& source) {
  TkqDXFPenLine::Assign(source);
  if (const auto* l = dynamic_cast<const TkqDXFLine*>(&source)) {
    Points = l->Points;
    Point2 = l->Point2;
  }
}

// A point is loaded as a line of no length from the point to itself.
void TkqDXFPoint::Loaded(TkqDXFConverter* converter) {
  Point2 = Point1;
  TkqDXFLine::Loaded(converter);
}

bool TkqDXFPoint::EnumPoints(bool, TkqPointCallback callback, void* userData) {
  AddCallbackPoint(callback, userData, Point1);
  return true;
}

// Point2 holds the direction here, not a second point.
void TkqDXFXLine::Loaded(TkqDXFConverter* converter) {
  if (converter) Converter = converter;
  if (!Layer && Converter) Layer = Converter->FindLayer("0");
  PreparePattern();
  // The direction is a unit vector in the file; one that is not is made one, and one of
  // no length leaves nothing to draw.
  const double len = std::sqrt(Point2.X * Point2.X + Point2.Y * Point2.Y + Point2.Z * Point2.Z);
  // Points ends up as the base point and one unit along the direction, e.g. (3,4,0) becomes
  // (0.6,0.8,0); a zero, endless or non-finite direction leaves Points empty.
  Points.clear();
  if (!(len > 0) || !std::isfinite(len) || !IsFinite3(Point1)) return;
  Point2 = {Point2.X / len, Point2.Y / len, Point2.Z / len};
  Points = {Point1, {Point1.X + Point2.X, Point1.Y + Point2.Y, Point1.Z + Point2.Z}};
}

// An empty Points marks a line with nothing to draw, so no point is given then.
bool TkqDXFXLine::EnumPoints(bool, TkqPointCallback callback, void* userData) {
  // The base point for snapping; nothing else of an endless line is characteristic.
  if (!Points.empty()) AddCallbackPoint(callback, userData, Point1);
  return true;
}

TBox3 TkqDXFSolid::GetBox() {
  TBox3 box = TkqDXFLine::GetBox();
  ExpandBox3(box, Point3);
  ExpandBox3(box, Point4);
  WidenByLineWeight(box);
  return box;
}

// The line loading runs on the corners as read; only afterwards are all four carried from the
// object coordinate system to the world.
void TkqDXFSolid::Loaded(TkqDXFConverter* converter) {
  TkqDXFLine::Loaded(converter);
  if (IsExtruded(Extrusion)) {
    OcsToWcs(Point1, Extrusion);
    OcsToWcs(Point2, Extrusion);
    OcsToWcs(Point3, Extrusion);
    OcsToWcs(Point4, Extrusion);
  }
}

bool TkqDXFSolid::EnumPoints(bool all, TkqPointCallback callback, void* userData) {
  if (Thickness != 0) return TkqDXFEntity::EnumPoints(all, callback, userData);
  for (const TPoint3* p : {&Point1, &Point2, &Point3, &Point4})
    AddCallbackPoint(callback, userData, *p);
  return true;
}

void TkqDXFSolid::Assign(const TkqDXFEntity& source) {
  TkqDXFLine::Assign(source);
  if (const auto* s = dynamic_cast<const TkqDXFSolid*>(&source)) {
    Point3 = s->Point3;
    Point4 = s->Point4;
  }
}

// Calls the line loading directly, so a face's corners are taken as world coordinates and never
// pass through an extrusion.
void TkqDXF3dFace::Loaded(TkqDXFConverter* converter) {
  TkqDXFLine::Loaded(converter);
}

void TkqDXF3dFace::Assign(const TkqDXFEntity& source) {
  TkqDXFSolid::Assign(source);
  if (const auto* f = dynamic_cast<const TkqDXF3dFace*>(&source)) EdgeFlags = f->EdgeFlags;
}

// Polylines -----------------------------------------------------------------------------

int TkqDXFPolyline::Count() const {
  // With vertices as children the raw vertices are listed; otherwise the generated parts.
  if (!Converter || Converter->Settings.VerticesAsChildren)
    return static_cast<int>(Vertices.size());
  return static_cast<int>(Parts.size());
}

TkqDXFEntity* TkqDXFPolyline::Child(int i) const {
  if (i < 0 || i >= Count()) return nullptr;
  if (!Converter || Converter->Settings.VerticesAsChildren)
    return const_cast<TkqDXFVertex*>(&Vertices[static_cast<size_t>(i)]);
  return Parts[static_cast<size_t>(i)].get();
}

// The vertex is copied into Vertices and the caller's entity is destroyed; anything else returns
// null and stays with the caller. The returned pointer lives only until Vertices next grows.
TkqDXFEntity* TkqDXFPolyline::AddEntity(std::unique_ptr<TkqDXFEntity>& entity) {
  auto* vertex = dynamic_cast<TkqDXFVertex*>(entity.get());
  if (!vertex) return nullptr;
  Vertices.push_back(*vertex);
  entity.reset();
  return &Vertices.back();
}

void TkqDXFPolyline::Assign(const TkqDXFEntity& source) {
  TkqDXFPenLine::Assign(source);
  const auto* p = dynamic_cast<const TkqDXFPolyline*>(&source);
  if (!p) return;
  Box = p->Box;
  Vertices = p->Vertices;
  Flags = p->Flags;
  MeshM = p->MeshM;
  MeshN = p->MeshN;
  FaceList = p->FaceList;
  Points = p->Points;
  DashPoints = p->DashPoints;
  drawIsPoints_ = p->drawIsPoints_;
  pointsTrimmed_ = p->pointsTrimmed_;
  pointsDeferred_ = p->pointsDeferred_;
  regenerated_ = p->regenerated_;
  DefaultStartWidth = p->DefaultStartWidth;
  DefaultEndWidth = p->DefaultEndWidth;
  GlobalWidth = p->GlobalWidth;
}

// Arc segments are split into this many steps; 47 without a converter.
int TkqDXFPolyline::PartsInCircle() const {
  return Converter ? Converter->Settings.NumberOfPartsInCircle : 47;
}

// The product is taken in 64 bits so a large M and N cannot overflow; before points exist, the
// counts alone decide.
bool TkqDXFPolyline::IsPolygonMesh() const {
  if (!(MeshM > 1 && MeshN > 1)) return false;
  return Points.empty() || static_cast<int64_t>(MeshM) * static_cast<int64_t>(MeshN) ==
                               static_cast<int64_t>(Points.size());
}

// Needs flags of exactly 64 and face records, plus either mesh counts or more than one face index.
bool TkqDXFPolyline::IsPolyfaceMesh() const {
  if (FaceList.empty() || Flags != 64) return false;
  return (MeshM > 1 && MeshN > 0) || FaceList.size() > 1;
}

TPoint3 TkqDXFPolyline::ToWorld(const TPoint3& p) const {
  TPoint3 q = p;
  if (IsExtruded(Extrusion)) OcsToWcs(q, Extrusion);
  return q;
}

// Polylines that can be made again as they are now keep no outline after load. A plain vertex path
// is only measured; others are generated into a thread-local buffer and either handed back to it,
// deferred until EnsurePoints, or copied to a list of their own size.
void TkqDXFPolyline::Loaded(TkqDXFConverter* converter) {
  if (converter) Converter = converter;
  Box = EmptyBox3();
  PreparePattern();
  if (!Layer && Converter) Layer = Converter->FindLayer("0");
  if (Thickness != 0 && !IsPolygonMesh() && (Flags & 1) != 0) Flags = 32;
  pointsDeferred_ = false;
  regenerated_ = false;
  // An outline that can be made again as it is now is generated into a buffer shared by
  // all loads, measured and dropped; the others keep their points.
  const bool mayDefer = CanDeferPoints() && Thickness == 0 && !(MeshM > 1 && MeshN > 1) &&
                        (!Pattern || Pattern->IsSolid());
  // A plain vertex path is measured without making its points at all: they are
  // deferred to the draw as below, and the box is the one they would have.
  if (mayDefer && OutlineIsVertexPath() && VertexPathBox(Box)) {
    // Swapping with an empty list frees the capacity, which clear alone would keep.
    TPointList().swap(Points);
    DashPoints.clear();
    FaceList.clear();
    Parts.clear();
    pointsTrimmed_ = false;
    ResolveGlobalWidth();
    SelectDrawPoints();
    WidenBox();
    pointsDeferred_ = true;
    return;
  }
  // The buffer keeps its capacity between polylines on this thread, so each new outline reuses the
  // storage instead of growing a fresh list.
  static thread_local TPointList shared;
  if (mayDefer) {
    Points = TPointList();
    Points.swap(shared);
  }
  GeneratePoints();
  SelectDrawPoints();
  AddThickness();
  ComputeBox();
  if (!mayDefer) return;
  // Only an outline drawn from Points with no faces or parts can be dropped: the points go back to
  // the buffer and are regenerated when needed.
  if (drawIsPoints_ && FaceList.empty() && Parts.empty()) {
    pointsDeferred_ = true;
    Points.swap(shared);
  } else {
    // The outline is copied to a list sized to fit, and the large buffer is returned for the next
    // polyline.
    TPointList kept(Points.begin(), Points.end());
    Points.swap(shared);
    Points = std::move(kept);
  }
  shared.clear();
  // One huge outline must not pin its memory for the rest of the process.
  if (shared.capacity() > kMaxSharedOutline) TPointList().swap(shared);
}

// Regenerates a deferred outline; regenerated_ lets DropOutline release it again afterwards. A
// deferred outline has a solid pattern, so no dash budget is spent here.
void TkqDXFPolyline::EnsurePoints() {
  if (!pointsDeferred_) return;
  pointsDeferred_ = false;
  regenerated_ = true;
  GeneratePoints();
  SelectDrawPoints();
}

// Outlines kept since load are never dropped here, only those regenerated by EnsurePoints.
void TkqDXFPolyline::DropOutline() {
  if (!regenerated_) return;
  regenerated_ = false;
  pointsDeferred_ = true;
  TPointList().swap(Points);
  TPointList().swap(DashPoints);
}

// Appends n + 2 points: p1, the n samples at A1 + k * step for k = 1..n (the last one at p2's
// angle), then p2 itself, with Z rising evenly from p1 to p2. BuildWidthPolygons and the reserve
// in GeneratePoints count on that length. For a semicircle with n = 2 the samples fall at 90 and
// 180 degrees.
void TkqDXFPolyline::BulgeArc(const TPoint3& p1, const TPoint3& p2, double bulge, int n,
                              TPointList& list) {
  const TBulgeCircle c = BulgeCircle(p1, p2, bulge);
  const double cx = c.X, cy = c.Y, r = c.R, a1 = c.A1, a2 = c.A2;
  list.push_back(p1);
  // Equal angular steps: the unit vector is turned by the step rather than evaluated.
  const double step = (a2 - a1) / n;
  const double cs = std::cos(step), ss = std::sin(step);
  // Each step turns (cos, sin) by the step angle with the addition formulas, starting one step
  // past A1.
  double ca = std::cos(a1 + step), sa = std::sin(a1 + step);
  for (int k = 1; k <= n; ++k) {
    list.push_back({cx + r * ca, cy + r * sa, p1.Z + k * (p2.Z - p1.Z) / n});
    const double next = ca * cs - sa * ss;
    sa = sa * cs + ca * ss;
    ca = next;
  }
  list.push_back(p2);
}

// The box GeneratePoints would give, made without any points. It returns false for what is not a
// plain vertex path (an extrusion, a mesh grid, face records, a degenerate step), and the caller
// then generates the outline.
bool TkqDXFPolyline::VertexPathBox(TBox3& box) const {
  box = EmptyBox3();
  if (Vertices.empty() || IsExtruded(Extrusion)) return false;
  if (static_cast<int64_t>(MeshM) * static_cast<int64_t>(MeshN) ==
      static_cast<int64_t>(Vertices.size()))
    return false;
  const int n = std::max(1, PartsInCircle());
  size_t firstDrawable = Vertices.size();
  for (size_t i = 0; i < Vertices.size(); ++i) {
    if (Vertices[i].IsFaceRecord()) return false;
    if (firstDrawable == Vertices.size() && !Vertices[i].IsFrameControlPoint()) firstDrawable = i;
  }
  const bool closed = IsClosed();
  // The same walk as GeneratePoints: each vertex adds itself, and a bulge the points of
  // its arc, made by BulgeArc at the angles a1 + k * step, k = 1..n.
  for (size_t i = 0; i < Vertices.size(); ++i) {
    const TkqDXFVertex& v = Vertices[i];
    if (v.IsFrameControlPoint()) continue;
    ExpandBox3(box, v.Point);
    size_t next = i + 1;
    while (next < Vertices.size() && Vertices[next].IsFrameControlPoint()) ++next;
    if (next >= Vertices.size()) {
      if (!closed || firstDrawable == i) continue;
      next = firstDrawable;
    }
    const TPoint3& p = v.Point;
    const TPoint3& q = Vertices[next].Point;
    if (!PointsDiffer(p, q) || !(std::fabs(v.Bulge) > kMinBulge && std::isfinite(v.Bulge)))
      continue;
    ExpandBox3(box, q);
    const TBulgeCircle c = BulgeCircle(p, q, v.Bulge);
    const double cx = c.X, cy = c.Y, r = c.R, a1 = c.A1, a2 = c.A2;
    const double step = (a2 - a1) / n;
    if (!(step != 0) || !std::isfinite(step)) return false;
    const double mid = (a1 + a2) / 2;
    // A polygon of points on a circle reaches furthest in X or Y at the sample nearest to 0, 90,
    // 180 or 270 degrees, so four samples an arc bound it.
    for (int quarter = 0; quarter < 4; ++quarter) {
      // The sample nearest to this extreme of the circle, taken on the sweep's side.
      double phi = quarter * kPi / 2;
      // Shifted by whole turns to lie nearest the sweep's middle. For A1 0, A2 pi and n 2 the 90
      // degree extreme gives k 1 and the sample (0,1); an extreme outside the sweep clamps to an
      // end sample.
      phi += 2 * kPi * std::round((mid - phi) / (2 * kPi));
      const double k = std::clamp(std::round((phi - a1) / step), 1.0, static_cast<double>(n));
      const double a = a1 + k * step;
      ExpandBox3(box, {cx + r * std::cos(a), cy + r * std::sin(a), p.Z});
    }
  }
  return IsFinite3(box.TopLeft) && IsFinite3(box.BottomRight);
}

// A mesh grid keeps its vertices as read, with face records giving four indexes each to FaceList.
// Any other path gets one world point per straight vertex and n + 2 per arc, closing back to the
// first drawable vertex when closed, and dash points when the pattern is dashed and the budget
// lasts.
void TkqDXFPolyline::GeneratePoints() {
  Points.clear();
  DashPoints.clear();
  FaceList.clear();
  Parts.clear();
  pointsTrimmed_ = false;
  if (Vertices.empty()) return;
  const int64_t vertexCount = static_cast<int64_t>(Vertices.size());
  if (static_cast<int64_t>(MeshM) * static_cast<int64_t>(MeshN) == vertexCount) {
    for (const TkqDXFVertex& v : Vertices) {
      if (v.IsFrameControlPoint()) continue;
      if (v.IsFaceRecord()) {
        for (int k = 0; k < 4; ++k) FaceList.push_back(v.FaceIndex(k));
      } else {
        Points.push_back(v.Point);
      }
    }
    return;
  }
  const int n = std::max(1, PartsInCircle());
  const bool dashed =
      Pattern && !Pattern->IsSolid() && (!Converter || Converter->Budgets.DashBudget > 0);
  const bool closed = IsClosed();
  auto drawable = [](const TkqDXFVertex& v) {
    return !v.IsFrameControlPoint() && !v.IsFaceRecord();
  };
  // The first drawable vertex closes a closed outline.
  size_t firstDrawable = Vertices.size();
  for (size_t i = 0; i < Vertices.size(); ++i)
    if (drawable(Vertices[i])) {
      firstDrawable = i;
      break;
    }
  // Reserve the exact outline: bulged polylines are most of a drawing's points.
  size_t expected = 0;
  for (const TkqDXFVertex& v : Vertices)
    expected +=
        (std::fabs(v.Bulge) > kMinBulge && std::isfinite(v.Bulge)) ? static_cast<size_t>(n) + 2 : 1;
  // The estimate counts every vertex, so it is an upper bound when frame control points or face
  // records are skipped.
  Points.reserve(expected);
  TPointList scratch, dashes;
  for (size_t i = 0; i < Vertices.size(); ++i) {
    const TkqDXFVertex& v = Vertices[i];
    if (v.IsFrameControlPoint()) continue;
    if (v.IsFaceRecord()) {
      for (int k = 0; k < 4; ++k) FaceList.push_back(v.FaceIndex(k));
      continue;
    }
    size_t next = i + 1;
    while (next < Vertices.size() && !drawable(Vertices[next])) ++next;
    // The last drawable vertex ends an open outline with itself alone; a closed one takes its
    // segment back to the first drawable vertex.
    if (next >= Vertices.size()) {
      if (!closed || firstDrawable == i) {
        Points.push_back(ToWorld(v.Point));
        continue;
      }
      next = firstDrawable;
    }
    const TPoint3& p = v.Point;
    const TPoint3& q = Vertices[next].Point;
    // Coincident ends give no arc or dash, just the point, matching the one point
    // BuildWidthPolygons counts for them.
    if (!PointsDiffer(p, q)) {
      Points.push_back(ToWorld(p));
    } else if (std::fabs(v.Bulge) > kMinBulge && std::isfinite(v.Bulge)) {
      scratch.clear();
      BulgeArc(p, q, v.Bulge, n, scratch);
      for (TPoint3& s : scratch) s = ToWorld(s);
      if (dashed) {
        dashes.clear();
        Pattern->Curve(scratch, dashes, false, DashCall());
        DashPoints.insert(DashPoints.end(), dashes.begin(), dashes.end());
        if (Converter) Converter->Budgets.DashBudget -= static_cast<int64_t>(dashes.size());
      }
      Points.insert(Points.end(), scratch.begin(), scratch.end());
    } else {
      const TPoint3 pw = ToWorld(p);
      Points.push_back(pw);
      if (dashed) {
        dashes.clear();
        Pattern->Line(pw, ToWorld(q), dashes, DashCall());
        DashPoints.insert(DashPoints.end(), dashes.begin(), dashes.end());
        if (Converter) Converter->Budgets.DashBudget -= static_cast<int64_t>(dashes.size());
      }
    }
  }
  DropNonFinitePoints();
  ResolveGlobalWidth();
}

void TkqDXFPolyline::DashAlongPoints(bool closed) {
  if (drawIsPoints_) return;
  DashPoints.clear();
  if (Converter && Converter->Budgets.DashBudget <= 0) {
    drawIsPoints_ = true;
    return;
  }
  Pattern->Curve(Points, DashPoints, closed, DashCall());
  if (Converter) Converter->Budgets.DashBudget -= static_cast<int64_t>(DashPoints.size());
}

// Removing points shifts the arc runs against the vertices, so pointsTrimmed_ tells
// BuildWidthPolygons not to use them, and dashes made from the untrimmed outline are dropped.
void TkqDXFPolyline::DropNonFinitePoints() {
  auto bad = [](const TPoint3& p) { return !IsFinite3(p); };
  if (std::none_of(Points.begin(), Points.end(), bad)) return;
  Points.erase(std::remove_if(Points.begin(), Points.end(), bad), Points.end());
  DashPoints.clear();
  pointsTrimmed_ = true;
}

// Points are drawn directly for a solid pattern, a polygon mesh, or when dashing made nothing
// because the budget was spent.
void TkqDXFPolyline::SelectDrawPoints() {
  drawIsPoints_ =
      !Pattern || Pattern->IsSolid() || IsPolygonMesh() ||
      (DashPoints.empty() && !Points.empty() && Converter && Converter->Budgets.DashBudget <= 0);
  if (drawIsPoints_) DashPoints.clear();
}

// Each point's copy raised by the thickness is appended after all originals, so point i pairs with
// i + n; three points become six. The lift follows the extrusion when there is one.
void TkqDXFPolyline::AddThickness() {
  if (Thickness == 0 || IsPolygonMesh()) return;
  TPoint3 t{0, 0, Thickness};
  if (IsExtruded(Extrusion)) OcsToWcs(t, Extrusion);
  auto lift = [&t](TPointList& list) {
    const size_t n = list.size();
    list.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
      const TPoint3 p = list[i];
      list.push_back({p.X + t.X, p.Y + t.Y, p.Z + t.Z});
    }
  };
  lift(Points);
  if (!drawIsPoints_) lift(DashPoints);
}

void TkqDXFPolyline::ComputeBox() {
  Box = EmptyBox3();
  for (const TPoint3& p : Points) ExpandBox3(Box, p);
  WidenBox();
}

void TkqDXFPolyline::WidenBox() {
  WidenByLineWeight(Box);
  if (GlobalWidth != 0 && !IsBadBox3(Box)) {
    const double h = std::fabs(GlobalWidth) / 2.0;
    Box.TopLeft.X -= h;
    Box.BottomRight.Y -= h;
    Box.BottomRight.X += h;
    Box.TopLeft.Y += h;
  }
}

// When the first vertex starts wide, every vertex but the last has equal start and end widths, and
// all starts agree, that width becomes the global one; (2,2), (2,2), (0,0) gives 2. A first vertex
// without width takes the default start width if no global width is set.
void TkqDXFPolyline::ResolveGlobalWidth() {
  // Common width: the first vertex starts wide and every vertex but the last keeps it.
  if (!Vertices.empty() && Vertices[0].StartWidth > 0) {
    bool same = Vertices.size() > 1;
    for (size_t i = 0; same && i + 1 < Vertices.size(); ++i) {
      const TkqDXFVertex& v = Vertices[i];
      if (v.EndWidth != v.StartWidth || (i > 0 && v.StartWidth != Vertices[i - 1].StartWidth))
        same = false;
    }
    if (same) GlobalWidth = Vertices[0].StartWidth;
  } else if (GlobalWidth == 0) {
    GlobalWidth = DefaultStartWidth;
  }
}

bool TkqDXFPolyline::HasWidth() const {
  if (GlobalWidth != 0) return true;
  for (const TkqDXFVertex& v : Vertices)
    if (v.StartWidth != 0 || v.EndWidth != 0) return true;
  return false;
}

// Fills out with quadrilaterals, four corners each: one for each wide straight segment and one for
// each step of a wide arc run. Straight segments meeting a straight wide neighbour are mitred to
// meet it. Widths are half widths from here on.
void TkqDXFPolyline::BuildWidthPolygons(TPointList& out) {
  out.clear();
  EnsurePoints();
  // Polygon meshes are drawn as their grid: no widths or bulges.
  const bool meshGrid = static_cast<int64_t>(MeshM) * static_cast<int64_t>(MeshN) ==
                        static_cast<int64_t>(Vertices.size());
  // Points that overflowed were dropped: the arc runs no longer line up with the vertices.
  if (!HasWidth() || meshGrid || pointsTrimmed_) return;

  // The drawable vertices and where each one's output starts in Points.
  struct Seg {
    size_t vertex;
    size_t next;
    size_t pointIndex;  // first point of this vertex's output in Points
    bool arc;
  };
  std::vector<Seg> segs;
  {
    const bool closed = IsClosed();
    std::vector<size_t> drawableIdx;
    for (size_t i = 0; i < Vertices.size(); ++i)
      if (!Vertices[i].IsFrameControlPoint() && !Vertices[i].IsFaceRecord())
        drawableIdx.push_back(i);
    // Mirrors GeneratePoints' output: one point per straight or coincident vertex and n + 2 per
    // arc, so pointIndex finds each arc's run in Points.
    size_t at = 0;
    const int n = std::max(1, PartsInCircle());
    for (size_t k = 0; k < drawableIdx.size(); ++k) {
      const size_t i = drawableIdx[k];
      const bool last = k + 1 == drawableIdx.size();
      if (last && (!closed || k == 0)) break;
      const size_t next = last ? drawableIdx[0] : drawableIdx[k + 1];
      const TkqDXFVertex& v = Vertices[i];
      const bool arc = PointsDiffer(v.Point, Vertices[next].Point) &&
                       std::fabs(v.Bulge) > kMinBulge && std::isfinite(v.Bulge);
      segs.push_back({i, next, at, arc});
      at += arc ? static_cast<size_t>(n) + 2 : 1;
    }
  }
  if (segs.empty()) return;
  const bool extruded = IsExtruded(Extrusion);
  auto halfWidths = [this](const TkqDXFVertex& v) {
    if (GlobalWidth != 0) return std::pair<double, double>(GlobalWidth / 2.0, GlobalWidth / 2.0);
    return std::pair<double, double>(v.StartWidth / 2.0, v.EndWidth / 2.0);
  };
  auto isWide = [this](const TkqDXFVertex& v) {
    return GlobalWidth != 0 || v.StartWidth != 0 || v.EndWidth != 0;
  };
  auto straightWide = [&](const Seg& s) {
    return !s.arc && isWide(Vertices[s.vertex]) &&
           PointsDiffer(Vertices[s.vertex].Point, Vertices[s.next].Point);
  };
  const bool closed = IsClosed();
  for (size_t k = 0; k < segs.size(); ++k) {
    const Seg& s = segs[k];
    const TkqDXFVertex& v = Vertices[s.vertex];
    if (!isWide(v)) continue;
    auto [ws, we] = halfWidths(v);
    const TPoint3& a = v.Point;
    const TPoint3& b = Vertices[s.next].Point;
    if (s.arc) {
      const size_t runLen = static_cast<size_t>(std::max(1, PartsInCircle())) + 2;
      if (s.pointIndex + runLen > Points.size()) continue;
      const TPoint3* run = &Points[s.pointIndex];
      const double chordHalf = Distance3(run[0], run[runLen - 1]) / 2;
      // A width wider than the half chord is cut to it so the inner edge does not cross the
      // centre.
      ws = std::min(std::fabs(ws), chordHalf);
      we = std::min(std::fabs(we), chordHalf);
      // Centre of the arc, carried to the world like the run.
      const double mx = (a.X + b.X) / 2, my = (a.Y + b.Y) / 2;
      const double hx = a.X - mx, hy = a.Y - my;
      // The same centre as BulgeCircle gives, rebuilt here so it can be carried through the
      // extrusion like the run.
      const double vv = (1 - v.Bulge * v.Bulge) / (2 * v.Bulge);
      const TPoint3 centre = ToWorld({mx + hy * vv, my - hx * vv, a.Z});
      auto radial = [&centre](const TPoint3& p, double w, bool outward) {
        TPoint3 d{p.X - centre.X, p.Y - centre.Y, p.Z - centre.Z};
        const double len = std::sqrt(d.X * d.X + d.Y * d.Y + d.Z * d.Z);
        if (!(len > 0)) return p;
        const double f = (outward ? w : -w) / len;
        return TPoint3{p.X + d.X * f, p.Y + d.Y * f, p.Z + d.Z * f};
      };
      for (size_t j = 0; j + 1 < runLen; ++j) {
        // The width changes linearly along the run, from the start width at its first point to the
        // end width at its last.
        const double w0 = ws + (we - ws) * static_cast<double>(j) / static_cast<double>(runLen - 1);
        const double w1 =
            ws + (we - ws) * static_cast<double>(j + 1) / static_cast<double>(runLen - 1);
        const TPoint3 q[4] = {radial(run[j], w0, true), radial(run[j], w0, false),
                              radial(run[j + 1], w1, false), radial(run[j + 1], w1, true)};
        if (std::all_of(std::begin(q), std::end(q), [](const TPoint3& p) { return IsFinite3(p); }))
          out.insert(out.end(), std::begin(q), std::end(q));
      }
      continue;
    }
    if (!PointsDiffer(a, b)) continue;
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    const double len = std::hypot(dx, dy);
    if (!(len > 0) || !std::isfinite(len)) continue;
    const TPoint3 d{dx / len, dy / len, 0};
    const TPoint3 l{-d.Y, d.X, 0};
    // Corners go right of a, left of a, left of b, right of b, with l the left normal of the
    // direction.
    TPoint3 c[4] = {{a.X - l.X * ws, a.Y - l.Y * ws, a.Z},
                    {a.X + l.X * ws, a.Y + l.Y * ws, a.Z},
                    {b.X + l.X * we, b.Y + l.Y * we, b.Z},
                    {b.X - l.X * we, b.Y - l.Y * we, b.Z}};
    if (extruded) {
      for (TPoint3& p : c) p = ToWorld(p);
    } else {
      // Mitre against a straight wide neighbour when the turn is wide enough.
      auto mitre = [&](const Seg& other, bool atStart) {
        const TkqDXFVertex& ov = Vertices[other.vertex];
        const TPoint3& oa = ov.Point;
        const TPoint3& ob = Vertices[other.next].Point;
        const TPoint3& shared = atStart ? a : b;
        const TPoint3& farThis = atStart ? b : a;
        const TPoint3& farOther = atStart ? oa : ob;
        // When the two far ends lie within 29 degrees of each other as seen from the shared
        // vertex, the corners keep their square ends.
        if (std::fabs(DirectionAngle(shared, farThis) - DirectionAngle(shared, farOther)) < 29)
          return;
        auto [ows, owe] = halfWidths(ov);
        const double odx = ob.X - oa.X, ody = ob.Y - oa.Y;
        const double olen = std::hypot(odx, ody);
        const TPoint3 od{odx / olen, ody / olen, 0};
        const TPoint3 ol{-od.Y, od.X, 0};
        // At this segment's start the neighbour ends there, so its end width applies; at this
        // segment's end, its start width.
        const double ow = atStart ? owe : ows;  // the neighbour's width at the shared vertex
        const int minus = atStart ? 0 : 3, plus = atStart ? 1 : 2;
        TPoint3 hit;
        // Each corner slides along this segment's edge to where it meets the neighbour's edge on
        // the same side.
        if (IntersectLines(c[minus], d, {shared.X - ol.X * ow, shared.Y - ol.Y * ow, shared.Z}, od,
                           hit))
          c[minus] = {hit.X, hit.Y, c[minus].Z};
        if (IntersectLines(c[plus], d, {shared.X + ol.X * ow, shared.Y + ol.Y * ow, shared.Z}, od,
                           hit))
          c[plus] = {hit.X, hit.Y, c[plus].Z};
      };
      const bool hasPrev = k > 0 || closed;
      const bool hasNext = k + 1 < segs.size() || closed;
      if (hasPrev && segs.size() > 1) {
        const Seg& prev = segs[k > 0 ? k - 1 : segs.size() - 1];
        if (straightWide(prev)) mitre(prev, true);
      }
      if (hasNext && segs.size() > 1) {
        const Seg& next = segs[(k + 1) % segs.size()];
        if (straightWide(next)) mitre(next, false);
      }
    }
    if (std::all_of(std::begin(c), std::end(c), [](const TPoint3& p) { return IsFinite3(p); }))
      out.insert(out.end(), std::begin(c), std::end(c));
  }
}

// The shoelace sum over Points in XY, closed back to the first point. For the unit square (0,0),
// (1,0), (1,1), (0,1) the terms add to -2, so the area is 1.
double TkqDXFPolyline::GetArea() {
  EnsurePoints();
  if (Points.size() <= 2) return 0;
  double sum = 0;
  for (size_t i = 0; i < Points.size(); ++i) {
    const TPoint3& p = Points[i];
    const TPoint3& q = Points[(i + 1) % Points.size()];
    sum += (p.X + q.X) * (p.Y - q.Y);
  }
  return std::fabs(sum) / 2;
}

void TkqDXFPolyline::VisitParts(TkqDXFConverter& context, TkqWalkCallback callback,
                                void* userData) {
  for (const auto& part : Parts) part->Visit(context, callback, userData);
}

// A small outline with a valid box gives its draw points directly; larger ones and partial
// enumerations go to the base class.
bool TkqDXFPolyline::EnumPoints(bool all, TkqPointCallback callback, void* userData) {
  if (all) EnsurePoints();
  const TPointList& draw = DrawPoints();
  if (all && !IsBadBox3(Box) && draw.size() < 9) {
    for (const TPoint3& p : draw) callback(userData, p);
    return true;
  }
  return TkqDXFEntity::EnumPoints(all, callback, userData);
}

}  // namespace draftwell
