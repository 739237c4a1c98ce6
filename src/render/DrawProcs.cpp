#include "render/DrawProcs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "model/AcadTable.h"
#include "model/Acis.h"
#include "model/Blocks.h"
#include "model/Curves.h"
#include "model/DXFConv.h"
#include "model/Flat.h"
#include "model/Hatch.h"
#include "model/Image.h"
#include "model/KQLines.h"
#include "model/Layout.h"
#include "model/Ole.h"
#include "model/SimpleEntities.h"
#include "model/Tables.h"
#include "model/Text.h"
#include "model/Wipeout.h"
#include "platform/Canvas.h"
#include "render/AcisDraw.h"
#include "render/DXFImage.h"
#include "render/FlatDraw.h"
#include "render/HatchDraw.h"
#include "render/ImageDraw.h"
#include "render/MTextDraw.h"
#include "render/OleDraw.h"
#include "render/TextDraw.h"
#include "render/ViewportDraw.h"

namespace draftwell {

namespace {

TPoint3 Lift(const TPoint3& p, double t) {
  return {p.X, p.Y, p.Z + t};
}

// The pattern of this draw: the entity's own, unless the enclosing reference gives
// another (by layer on layer "0", or by block).
const TkqLines* PatternOf(const TkqDrawCall& call, const TkqDXFPenLine& e) {
  return call.Pattern ? call.Pattern : e.Pattern;
}

bool PatternSolid(const TkqDrawCall& call, const TkqDXFPenLine& e) {
  const TkqLines* pattern = PatternOf(call, e);
  return !pattern || pattern->IsSolid();
}

void DrawOutline(TkqDrawCall& call, std::span<const TPoint3> points, bool closed) {
  std::vector<TDevicePoint>& pts = ToDevicePoints(call, points);
  if (closed && pts.size() > 2) pts.push_back(pts.front());
  PolylineOrDot(*call.Image.Canvas(), pts);
}

// An outline dashed now with the draw's pattern, instead of the dashes of the load.
void DrawRedashed(TkqDrawCall& call, const TkqDXFPenLine& e, const TPointList& outline,
                  bool closed) {
  if (call.Pattern->IsSolid()) {
    DrawOutline(call, outline, closed);
    return;
  }
  TPointList dashes;
  call.Pattern->Curve(outline, dashes, closed, e.DashCall());
  DrawPairs(call, dashes, call.Image.Canvas()->Pen().Width);
}

// Draws the points as the entity's outline: one polyline when solid, dash pairs else.
void DrawPoints(TkqDrawCall& call, const TkqDXFPenLine& e, std::span<const TPoint3> points,
                bool dashed, bool closed) {
  if (dashed) {
    DrawPairs(call, points, call.Image.Canvas()->Pen().Width);
  } else {
    DrawOutline(call, points, closed);
  }
  (void)e;
}

void DrawLine(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& line = static_cast<TkqDXFLine&>(entity);
  SetPen(call, line);
  TCanvas& canvas = *call.Image.Canvas();
  const bool solid = PatternSolid(call, line);
  if (line.Thickness != 0) {
    const std::span<const TPoint3> pts(line.Points);
    for (size_t i = 0; i + 1 < pts.size(); i += solid ? pts.size() : 2) {
      const TPoint3& p = pts[i];
      const TPoint3& q = pts[i + 1];
      const TPoint3 quad[4] = {p, q, Lift(q, line.Thickness), Lift(p, line.Thickness)};
      DrawOutline(call, quad, true);
    }
    return;
  }
  if (call.ExactCount && solid && call.PointCount >= 2) {
    const TDevicePoint seg[2] = {call.ExactPoints[0], call.ExactPoints[1]};
    PolylineOrDot(canvas, seg);
    return;
  }
  if (call.Pattern) {
    DrawRedashed(call, line, {line.Point1, line.Point2}, false);
  } else if (solid) {
    DrawOutline(call, line.Points, false);
  } else {
    DrawPairs(call, line.Points, canvas.Pen().Width);
  }
}

// A point in the style of $PDMODE: a dot (0), nothing (1), a plus (2), a cross (3) or a
// tick (4), with a circle (+32) and/or a square (+64) around it, $PDSIZE big.
void DrawPoint(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& point = static_cast<TkqDXFPoint&>(entity);
  SetPen(call, point);
  if (!IsFinite3(point.Point1)) return;
  const TDevicePoint d = call.ExactCount && call.PointCount >= 1
                             ? call.ExactPoints[0]
                             : call.Image.ToDevice(point.Point1);
  TCanvas& canvas = *call.Image.Canvas();
  const TColor color = canvas.Pen().Color;
  TkqDXFConverter& converter = call.Image.Converter();
  const int mode = converter.PointMode();
  if (mode == 0) {
    canvas.SetPixel(d, color);
    return;
  }
  const double size = converter.PointSize();
  double pixels = 0;
  if (size > 0) {
    call.Image.DrawState().EnsureFactors();
    pixels = size * std::fabs(static_cast<double>(call.Image.DrawState().ScaleX));
  } else {
    pixels = canvas.Bounds().Height() * (size == 0 ? 5.0 : -size) / 100;
  }
  const auto h = static_cast<int32_t>(std::clamp(std::round(pixels / 2), 1.0, 4096.0));
  auto line = [&canvas](TDevicePoint a, TDevicePoint b) {
    const TDevicePoint seg[2] = {a, b};
    canvas.Polyline(seg);
  };
  switch (mode % 32) {
    case 1:
      break;
    case 2:
      line({d.X - h, d.Y}, {d.X + h + 1, d.Y});
      line({d.X, d.Y - h}, {d.X, d.Y + h + 1});
      break;
    case 3:
      line({d.X - h, d.Y - h}, {d.X + h + 1, d.Y + h + 1});
      line({d.X - h, d.Y + h}, {d.X + h + 1, d.Y - h - 1});
      break;
    case 4:
      line(d, {d.X, d.Y - h - 1});
      break;
    default:
      canvas.SetPixel(d, color);
      break;
  }
  if (mode & 32) {
    canvas.SetBrush({TBrushStyle::Clear, 0, 255});
    canvas.Ellipse({d.X - h, d.Y - h, d.X + h + 1, d.Y + h + 1});
  }
  if (mode & 64) {
    const TDevicePoint square[5] = {{d.X - h, d.Y - h},
                                    {d.X + h, d.Y - h},
                                    {d.X + h, d.Y + h},
                                    {d.X - h, d.Y + h},
                                    {d.X - h, d.Y - h}};
    canvas.Polyline(square);
  }
}

void DrawSolid(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& solid = static_cast<TkqDXFSolid&>(entity);
  SetPen(call, solid);
  TCanvas& canvas = *call.Image.Canvas();
  TPen pen = canvas.Pen();
  pen.Width = 0;
  canvas.SetPen(pen);
  canvas.SetBrush({TBrushStyle::Solid, pen.Color, 255});
  // The third and fourth corners of a solid are stored crosswise.
  const TPoint3 corners[4] = {solid.Point1, solid.Point2, solid.Point4, solid.Point3};
  call.PairsMode = true;
  std::vector<TDevicePoint>& pts = ToDevicePoints(call, corners);
  call.PairsMode = false;
  if (pts.size() >= 2) canvas.Polygon(pts, TFillRule::Alternate);
  canvas.SetBrush({TBrushStyle::Clear, 0, 255});
}

void DrawFace(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& face = static_cast<TkqDXF3dFace&>(entity);
  SetPen(call, face);
  const TPoint3 corners[4] = {face.Point1, face.Point2, face.Point3, face.Point4};
  TPointList pairs;
  for (int edge = 0; edge < 4; ++edge) {
    if (face.EdgeFlags & (1 << edge)) continue;
    const TPoint3& a = corners[edge];
    const TPoint3& b = corners[(edge + 1) % 4];
    if (PatternSolid(call, face)) {
      pairs.push_back(a);
      pairs.push_back(b);
    } else {
      TPointList dashes;
      PatternOf(call, face)->Line(a, b, dashes, face.DashCall());
      pairs.insert(pairs.end(), dashes.begin(), dashes.end());
    }
  }
  call.PairsMode = true;
  DrawPairs(call, pairs, call.Image.Canvas()->Pen().Width);
  call.PairsMode = false;
}

void DrawMesh(TkqDrawCall& call, const TkqDXFPolyline& poly) {
  const TPointList& pts = poly.DrawPoints();
  const int64_t m = poly.MeshM, n = poly.MeshN;
  if (m * n > static_cast<int64_t>(pts.size()) || m <= 0 || n <= 0) return;
  const bool closedN = (poly.Flags & 32) != 0, closedM = (poly.Flags & 1) != 0;
  TPointList line;
  for (int64_t i = 0; i < m; ++i) {
    line.assign(pts.begin() + i * n, pts.begin() + (i + 1) * n);
    DrawOutline(call, line, closedN);
  }
  for (int64_t j = 0; j < n; ++j) {
    line.clear();
    for (int64_t i = 0; i < m; ++i) line.push_back(pts[static_cast<size_t>(i * n + j)]);
    DrawOutline(call, line, closedM);
  }
}

void DrawThick(TkqDrawCall& call, const TkqDXFPolyline& poly) {
  // The load step appended the lifted copy of every point: bottom half, top half.
  const TPointList& pts = poly.Points;
  const size_t half = pts.size() / 2;
  const std::span<const TPoint3> bottom(pts.data(), half), top(pts.data() + half, half);
  const bool dashed = !PatternSolid(call, poly);
  if (dashed) {
    const TPointList& dash = poly.DashPoints;
    DrawPairs(call, dash, call.Image.Canvas()->Pen().Width);
  } else {
    DrawOutline(call, bottom, poly.IsClosed());
    DrawOutline(call, top, poly.IsClosed());
  }
  TPointList verticals;
  for (size_t i = 0; i < half; ++i) {
    verticals.push_back(bottom[i]);
    verticals.push_back(top[i]);
  }
  call.PairsMode = true;
  DrawPairs(call, verticals, call.Image.Canvas()->Pen().Width);
  call.PairsMode = false;
}

void DrawPolyface(TkqDrawCall& call, const TkqDXFPolyline& poly) {
  const TPointList& pts = poly.Points;
  const auto count = static_cast<int32_t>(pts.size());
  std::vector<TDevicePoint> all;
  std::vector<int32_t> counts;
  auto point = [&](int32_t number) {
    return call.Image.ToDevice(pts[static_cast<size_t>(number - 1)]);
  };
  for (size_t f = 0; f + 3 < poly.FaceList.size(); f += 4) {
    const int32_t* v = &poly.FaceList[f];
    std::vector<TDevicePoint> outline;
    // The visible vertices in order; hidden ones (negative) are left out.
    int k = 0;
    for (int i = 0; i < 4; ++i) {
      if (v[i] > 0 && v[i] <= count) {
        outline.push_back(point(v[i]));
        ++k;
      }
    }
    if (k == 4) {
      outline.push_back(outline.front());
    } else if (k == 2 || k == 3) {
      const int32_t next = v[k];
      if (next < 0 && -next <= count) {
        outline.push_back(point(-next));
      } else if (next == 0 || next > count) {
        outline.push_back(outline.front());
      }
    }
    if (v[0] < 0 && -v[0] <= count) outline.push_back(point(-v[0]));
    if (outline.size() < 2) continue;
    all.insert(all.end(), outline.begin(), outline.end());
    counts.push_back(static_cast<int32_t>(outline.size()));
  }
  if (!counts.empty()) call.Image.Canvas()->PolyPolyline(all, counts);
}

void DrawWidths(TkqDrawCall& call, TkqDXFPolyline& poly) {
  if (!poly.HasWidth()) return;
  // A width narrower than a pixel on the device fills nothing that the outline does not
  // already cover.
  double widest = std::fabs(poly.GlobalWidth);
  for (const TkqDXFVertex& v : poly.Vertices)
    widest = std::max({widest, std::fabs(static_cast<double>(v.StartWidth)),
                       std::fabs(static_cast<double>(v.EndWidth))});
  TkqDrawState& state = call.Image.DrawState();
  state.EnsureFactors();
  const double scale = std::max(std::fabs(state.ScaleX), std::fabs(state.ScaleY));
  if (widest * scale < 1) return;
  TPointList quads;
  poly.BuildWidthPolygons(quads);
  if (quads.empty()) return;
  TCanvas& canvas = *call.Image.Canvas();
  canvas.SetBrush({TBrushStyle::Solid, canvas.Pen().Color, 255});
  // All quadrilaterals of the outline in one fill: with the winding rule they make the
  // same area as one polygon each, and a wide bulged outline has hundreds of them.
  call.PairsMode = true;
  std::vector<TDevicePoint>& pts = ToDevicePoints(call, quads);
  call.PairsMode = false;
  if (pts.size() == quads.size() && pts.size() >= 4) {
    std::vector<int32_t> counts(pts.size() / 4, 4);
    canvas.PolyPolygon(pts, counts, TFillRule::Winding);
  } else {
    // Some corner was not finite: fill the quadrilaterals that are whole, one by one.
    for (size_t i = 0; i + 3 < quads.size(); i += 4) {
      call.PairsMode = true;
      std::vector<TDevicePoint>& q = ToDevicePoints(call, std::span<const TPoint3>(&quads[i], 4));
      call.PairsMode = false;
      if (q.size() == 4) canvas.Polygon(q, TFillRule::Winding);
    }
  }
  canvas.SetBrush({TBrushStyle::Clear, 0, 255});
}

// The outline the load dropped, made again for this draw. An image that keeps none drops
// it again at the end, unless the entity belongs to a block: those are drawn once per
// reference and would be made again each time.
class TOutlineScope {
 public:
  TOutlineScope(TkqDrawCall& call, TkqDXFPolyline& poly)
      : poly_(poly),
        drop_(!call.Image.Options.KeepOutlines && !call.Image.DrawState().Insert &&
              poly.PointsDeferred()) {
    poly.EnsurePoints();
  }
  ~TOutlineScope() {
    if (drop_) poly_.DropOutline();
  }
  TOutlineScope(const TOutlineScope&) = delete;
  TOutlineScope& operator=(const TOutlineScope&) = delete;

 private:
  TkqDXFPolyline& poly_;
  bool drop_;
};

void DrawPolylineOf(TkqDrawCall& call, TkqDXFPolyline& poly) {
  TOutlineScope outline(call, poly);
  if (poly.IsPolygonMesh()) {
    DrawMesh(call, poly);
    return;
  }
  if (poly.Thickness != 0) {
    DrawThick(call, poly);
    return;
  }
  if (poly.IsPolyfaceMesh()) {
    DrawPolyface(call, poly);
    return;
  }
  TCanvas& canvas = *call.Image.Canvas();
  if (call.Image.Options.UseLineWeightAsWidth && poly.LineWeight != 0) {
    call.Image.DrawState().EnsureFactors();
    TPen pen = canvas.Pen();
    pen.Width = std::max<int32_t>(
        1, static_cast<int32_t>(std::min(
               1e6, std::round(std::fabs(poly.LineWeight *
                                         static_cast<double>(call.Image.DrawState().ScaleX))))));
    canvas.SetPen(pen);
  }
  const bool dashed = !PatternSolid(call, poly) && !poly.DashPoints.empty();
  if (call.Pattern) {
    DrawRedashed(call, poly, poly.Points, poly.IsClosed());
  } else if (dashed) {
    DrawPairs(call, poly.DashPoints, canvas.Pen().Width);
  } else {
    std::vector<TDevicePoint>& pts = ToDevicePoints(call, poly.Points);
    if (!pts.empty() && canvas.Pen().Width <= 1) {
      // A one-pixel pen has no joins to take care of: a polyline is the same and cheaper.
      if (poly.IsClosed() && pts.size() > 2) pts.push_back(pts.front());
      PolylineOrDot(canvas, pts);
    } else if (!pts.empty()) {
      TPathFigure figure{std::move(pts), poly.IsClosed()};
      canvas.StrokePath(std::span<const TPathFigure>(&figure, 1));
      pts = std::move(figure.Points);
    }
  }
  DrawWidths(call, poly);
}

void DrawPolyline(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& poly = static_cast<TkqDXFPolyline&>(entity);
  SetPen(call, poly);
  DrawPolylineOf(call, poly);
}

// GDI arcs can stand for a curve only when the whole mapping to the device is a uniform
// scale and a turn (the Y flip of the device included) and, for ellipses, the axes stay
// on the device axes: a scaled insert, a mirror or a turned ellipse would draw wrong.
bool NativeCurvePossible(TkqDrawCall& call, const TkqDXFCircle& c, bool circle) {
  if (!call.Image.Options.NativeArcs || !PatternSolid(call, c)) return false;
  const TkqDXFConverter& conv = call.Image.Converter();
  if (!(conv.ViewDirection == TPoint3{0, 0, 1})) return false;
  if (circle && conv.Is3DView) return false;
  auto identity = [](const TMatrix3& m) {
    const double a[9] = {m.XAxis.X - 1, m.XAxis.Y, m.XAxis.Z, m.YAxis.X,    m.YAxis.Y - 1,
                         m.YAxis.Z,     m.ZAxis.X, m.ZAxis.Y, m.ZAxis.Z - 1};
    for (double v : a)
      if (std::fabs(v) > 1e-6) return false;
    return true;
  };
  if (!identity(conv.ViewMatrix)) return false;
  if (call.Image.CurrentLayout() && !identity(call.Image.CurrentLayout()->ViewMatrix)) return false;
  if (IsExtruded(c.Extrusion)) return false;
  const TMatrix3& m = call.Image.DrawState().Matrix;
  const double ax = m.XAxis.X, ay = m.XAxis.Y, bx = m.YAxis.X, by = m.YAxis.Y;
  const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
  if (!(la > 0) || std::fabs(la - lb) > 1e-9 * la || std::fabs(ax * bx + ay * by) > 1e-9 * la * lb)
    return false;
  // Device Y points down: a drawing seen without mirror has a negative determinant.
  const double det = ax * by - ay * bx;
  if ((det < 0) != call.Image.Converter().Settings.YAxisUp) return false;
  if (!circle) {
    const auto* ellipse = dynamic_cast<const TkqDXFEllipse*>(&c);
    if (ellipse && ellipse->Ratio != 1) {
      const TkqCurveParams p = c.GetCurveParams();
      const double dx = p.CosA * ax + p.SinA * bx, dy = p.CosA * ay + p.SinA * by;
      if (std::fabs(dx) > 1e-9 * la && std::fabs(dy) > 1e-9 * la) return false;
    }
  }
  return true;
}

void DrawCircle(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& circle = static_cast<TkqDXFCircle&>(entity);
  SetPen(call, circle);
  if (NativeCurvePossible(call, circle, true)) {
    const TkqCurveParams p = circle.GetCurveParams();
    const TDevicePoint c = call.Image.ToDevice(circle.Point1);
    const TMatrix3& m = call.Image.DrawState().Matrix;
    const double scale = std::hypot(m.XAxis.X, m.XAxis.Y);
    const auto r = static_cast<int32_t>(std::min(1e9, std::round(p.RX * scale)));
    TCanvas& canvas = *call.Image.Canvas();
    if (r == 0) {
      canvas.SetPixel(c, canvas.Pen().Color);
      return;
    }
    canvas.SetBrush({TBrushStyle::Clear, 0, 255});
    canvas.Ellipse({c.X - r, c.Y - r, c.X + r + 1, c.Y + r + 1});
    return;
  }
  DrawPolylineOf(call, circle);
}

// The arc as the canvas's own curve, its ends taken from its outline.
void DrawNativeArc(TkqDrawCall& call, const TkqDXFArc& arc) {
  const TkqCurveParams p = arc.GetCurveParams();
  const TMatrix3& m = call.Image.DrawState().Matrix;
  const double scale = std::hypot(m.XAxis.X, m.XAxis.Y);
  const TDevicePoint c = call.Image.ToDevice(arc.Point1);
  // The device axes of the curve: RX along the major axis as it lands on the device.
  const double dx = std::fabs(p.CosA * m.XAxis.X + p.SinA * m.YAxis.X);
  const bool majorAlongX = dx >= std::fabs(p.CosA * m.XAxis.Y + p.SinA * m.YAxis.Y);
  const double rx = (majorAlongX ? p.RX : p.RY) * scale, ry = (majorAlongX ? p.RY : p.RX) * scale;
  const auto hx = static_cast<int32_t>(std::min(1e9, std::round(rx)));
  const auto hy = static_cast<int32_t>(std::min(1e9, std::round(ry)));
  const TDevicePoint s = call.Image.ToDevice(arc.Points.front()),
                     e = call.Image.ToDevice(arc.Points.back());
  // Counter-clockwise in the drawing is clockwise on the Y-down device: the device arc
  // runs from the end to the start.
  if (hx == 0 && hy == 0) {
    call.Image.Canvas()->SetPixel(c, call.Image.Canvas()->Pen().Color);
    return;
  }
  call.Image.Canvas()->Arc({c.X - hx, c.Y - hy, c.X + hx + 1, c.Y + hy + 1}, e, s);
}

void DrawArc(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& arc = static_cast<TkqDXFArc&>(entity);
  SetPen(call, arc);
  if (NativeCurvePossible(call, arc, false)) {
    TOutlineScope outline(call, arc);
    if (arc.Points.size() >= 2) {
      DrawNativeArc(call, arc);
      return;
    }
  }
  DrawPolylineOf(call, arc);
}

void DrawSpline(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& spline = static_cast<TkqDXFSpline&>(entity);
  SetPen(call, spline);
  if (spline.FitPoints.size() > spline.ControlPoints.size()) {
    DrawPolylineOf(call, spline);
    return;
  }
  if (call.Pattern) {
    DrawRedashed(call, spline, spline.Points, (spline.Flags & 1) != 0);
    return;
  }
  const bool dashed = !PatternSolid(call, spline) && !spline.DashPoints.empty();
  DrawPoints(call, spline,
             dashed ? std::span<const TPoint3>(spline.DashPoints)
                    : std::span<const TPoint3>(spline.Points),
             dashed, false);
}

// An endless line is the part of it inside the canvas's clip box: the base point and the
// direction go to the device, the line is cut by the box (Liang-Barsky), from the base
// point on for a ray.
void DrawXLine(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& xline = static_cast<TkqDXFXLine&>(entity);
  if (xline.Points.size() < 2) return;
  SetPen(call, xline);
  TCanvas& canvas = *call.Image.Canvas();
  const TMatrix3& m = call.Image.DrawState().Matrix;
  const TPoint3 a = TransformPoint3(xline.Points[0], m), b = TransformPoint3(xline.Points[1], m);
  const double dx = b.X - a.X, dy = b.Y - a.Y;
  if (!(std::fabs(dx) + std::fabs(dy) > 0) || !std::isfinite(dx) || !std::isfinite(dy)) return;
  const TRect clip = InflateRect(canvas.ClipBox(), 2, 2);
  double t0 = xline.IsRay() ? 0 : -std::numeric_limits<double>::infinity();
  double t1 = std::numeric_limits<double>::infinity();
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.X - clip.Left, clip.Right - a.X, a.Y - clip.Top, clip.Bottom - a.Y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
  }
  if (!(t0 <= t1)) return;
  const TDevicePoint seg[2] = {{static_cast<int32_t>(std::lround(a.X + t0 * dx)),
                                static_cast<int32_t>(std::lround(a.Y + t0 * dy))},
                               {static_cast<int32_t>(std::lround(a.X + t1 * dx)),
                                static_cast<int32_t>(std::lround(a.Y + t1 * dy))}};
  canvas.Polyline(seg);
}

void DrawInsert(void*, TkqDXFEntity& entity) {
  auto& insert = static_cast<TkqDXFInsert&>(entity);
  if (insert.Block) insert.Expanding = true;
}

// One shared instance per procedure: procedures find their image through the running
// draw, so entities never point into an image that may go away.
const TkqDrawProc kLine{nullptr, &DrawLine};
const TkqDrawProc kPoint{nullptr, &DrawPoint};
const TkqDrawProc kSolid{nullptr, &DrawSolid};
const TkqDrawProc kFace{nullptr, &DrawFace};
const TkqDrawProc kPolyline{nullptr, &DrawPolyline};
const TkqDrawProc kCircle{nullptr, &DrawCircle};
const TkqDrawProc kArc{nullptr, &DrawArc};
const TkqDrawProc kSpline{nullptr, &DrawSpline};
const TkqDrawProc kInsert{nullptr, &DrawInsert};
const TkqDrawProc kXLine{nullptr, &DrawXLine};
const TkqDrawProc kText{nullptr, &DrawText};

template <typename T>
bool Is(const TkqDXFEntity& e) {
  return dynamic_cast<const T*>(&e) != nullptr;
}

// Most derived classes first, so the first match is the nearest ancestor in the table.
struct ClassEntry {
  bool (*matches)(const TkqDXFEntity&);
  const TkqDrawProc* proc;
};
const ClassEntry kClassTable[] = {
    {&IsMText, &kMTextDrawProc},
    {&Is<TkqDXFSpline>, &kSpline},
    {&Is<TkqDXFArc>, &kArc},
    {&Is<TkqDXFCircle>, &kCircle},
    {&Is<TkqDXFPolyline>, &kPolyline},
    {&Is<TkqDXFImageEnt>, &kImageDrawProc},
    {&Is<TkqDXF3dFace>, &kFace},
    {&Is<TkqDXFSolid>, &kSolid},
    {&Is<TkqDXFPoint>, &kPoint},
    {&Is<TkqDXFXLine>, &kXLine},
    {&Is<TkqDXFLine>, &kLine},
    {&Is<TkqDXFInsert>, &kInsert},
    {&Is<TkqDXFText>, &kText},
    {&Is<TkqDXFWipeout>, &kWipeoutDrawProc},
    {&Is<TkqDXFOle2Frame>, &kOleDrawProc},
    {&Is<TkqCADCurvePolygon>, &kCurvePolygonDrawProc},
    {&Is<TkqDXFViewport>, &kViewportDrawProc},
    {&Is<TkqDXFACISEntity>, &kAcisDrawProc},
    {&Is<TkqDXFAcadTable>, &kAcadTableDrawProc},
    {&Is<TkqFlatPoly>, &kFlatPolyDrawProc},
    {&Is<TkqFlatHatch>, &kFlatHatchDrawProc},
};

}  // namespace

// A figure that lands on one pixel (a tiny circle, a polyline of equal vertices at this
// scale) still shows as that pixel, as a zero-length line does: the canvas draws
// nothing for a polyline without length.
void PolylineOrDot(TCanvas& canvas, std::span<const TDevicePoint> pts) {
  if (pts.empty()) return;
  if (std::all_of(pts.begin() + 1, pts.end(), [&](const TDevicePoint& p) { return p == pts[0]; })) {
    canvas.SetPixel(pts[0], canvas.Pen().Color);
    return;
  }
  canvas.Polyline(pts);
}

const TkqDrawProc* DrawProcFor(const TkqDXFEntity& entity) {
  // Every entity of a load asks: remember the answer per class (its name is one static
  // string per class).
  struct Cached {
    const char* className;
    const TkqDrawProc* proc;
  };
  static std::vector<Cached> cache;
  const char* name = entity.ClassName();
  for (const Cached& c : cache)
    if (c.className == name) return c.proc;
  const TkqDrawProc* proc = nullptr;
  for (const ClassEntry& c : kClassTable)
    if (c.matches(entity)) {
      proc = c.proc;
      break;
    }
  cache.push_back({name, proc});
  return proc;
}

void SetPen(TkqDrawCall& call, const TkqDXFEntity& entity) {
  TCanvas& canvas = *call.Image.Canvas();
  TPen pen = canvas.Pen();
  double width = 0;
  const auto* penLine = dynamic_cast<const TkqDXFPenLine*>(&entity);
  const bool dashed = penLine && !PatternSolid(call, *penLine);
  if (!dashed && call.Image.Options.IsShowLineWeight) {
    const double lw =
        call.Image.Converter().ResolveLineWeight(entity, call.Image.DrawState().Insert);
    if (lw != 0)
      width = std::ceil(call.Image.GetLineWeightScale() * lw / call.Image.Fit.MillimetresPerPixel);
  }
  if (!(width >= 1)) width = call.Image.Options.DefaultPenWidth;
  pen.Width = static_cast<int32_t>(std::min(width, 1e4));
  pen.Style = TPenStyle::Solid;
  if ((pen.Color & 0xFFFFFF) != 0xFFFFFF && !entity.Is(kIsMask)) {
    if (call.Image.Options.DrawMode == 1) pen.Color = call.Image.Options.DefaultColor;
    if (call.Image.Options.DrawMode == 2) pen.Color = 0x808080;
  }
  canvas.SetPen(pen);
}

std::vector<TDevicePoint>& ToDevicePoints(TkqDrawCall& call, std::span<const TPoint3> points) {
  std::vector<TDevicePoint>& out = call.Image.Scratch;
  out.clear();
  out.reserve(points.size());
  size_t index = 0;
  for (const TPoint3& p : points) {
    const size_t i = index++;
    if (!IsFinite3(p)) continue;
    TDevicePoint d = call.Image.ToDevice(p);
    if (call.PairsMode) {
      // A zero-length dash still leaves a pixel.
      if (i % 2 == 1 && !out.empty() && out.back() == d && d.X < kMaxDeviceCoord) ++d.X;
      out.push_back(d);
      continue;
    }
    if (out.size() >= 2) {
      const TDevicePoint& a = out[out.size() - 1];
      const TDevicePoint& b = out[out.size() - 2];
      auto near = [&d](const TDevicePoint& q) {
        return std::llabs(static_cast<int64_t>(d.X) - q.X) <= 1 &&
               std::llabs(static_cast<int64_t>(d.Y) - q.Y) <= 1;
      };
      if (near(a) && near(b)) continue;
    }
    out.push_back(d);
  }
  return out;
}

void DrawPairs(TkqDrawCall& call, std::span<const TPoint3> pairs, int penWidth) {
  const bool saved = call.PairsMode;
  call.PairsMode = true;
  TCanvas& canvas = *call.Image.Canvas();
  // Pairs with a point that is not finite are dropped whole, not shifted by one.
  std::vector<TPoint3> kept;
  kept.reserve(pairs.size());
  for (size_t i = 0; i + 1 < pairs.size(); i += 2)
    if (IsFinite3(pairs[i]) && IsFinite3(pairs[i + 1])) {
      kept.push_back(pairs[i]);
      kept.push_back(pairs[i + 1]);
    }
  std::vector<TDevicePoint>& pts = ToDevicePoints(call, kept);
  call.PairsMode = saved;
  if (pts.size() < 2) return;
  if (penWidth <= 1) {
    std::vector<int32_t> counts(pts.size() / 2, 2);
    canvas.PolyPolyline(std::span<const TDevicePoint>(pts.data(), counts.size() * 2), counts);
  } else {
    for (size_t i = 0; i + 1 < pts.size(); i += 2)
      canvas.Polyline(std::span<const TDevicePoint>(&pts[i], 2));
  }
}

}  // namespace draftwell
