#include "render/HatchDraw.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "model/Hatch.h"
#include "model/Wipeout.h"
#include "platform/Canvas.h"
#include "render/DXFImage.h"
#include "render/DrawProcs.h"

namespace draftwell {

namespace {

// The fill's loops in device points, each with its count.
struct TDeviceLoops {
  std::vector<TDevicePoint> Points;
  std::vector<int32_t> Counts;
};

TDeviceLoops DeviceLoops(TkqDrawCall& call, const TkqCADCurvePolygon& poly) {
  TDeviceLoops out;
  for (const std::vector<TPoint3>* loop : poly.FillLoops()) {
    const std::vector<TDevicePoint>& pts = ToDevicePoints(call, *loop);
    if (pts.size() < 3) continue;
    out.Points.insert(out.Points.end(), pts.begin(), pts.end());
    out.Counts.push_back(static_cast<int32_t>(pts.size()));
  }
  return out;
}

TFillRule FillRule(const TkqCADCurvePolygon& poly) {
  return poly.NonZeroWinding ? TFillRule::Winding : TFillRule::Alternate;
}

TColor Mix(TColor a, TColor b) {
  TColor out = 0;
  for (int shift = 0; shift < 24; shift += 8)
    out |= (((a >> shift & 0xFF) + (b >> shift & 0xFF)) / 2) << shift;
  return out;
}

bool IsRadial(const std::string& name) {
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find("SPHER") != std::string::npos || upper.find("HEMISP") != std::string::npos ||
         upper.find("CURVED") != std::string::npos || upper.find("RADIAL") != std::string::npos;
}

// A gradient inside the loops: clipped to their region, spread over their device box.
void DrawGradient(TCanvas& canvas, const TkqCADCurvePolygon& poly, const TDeviceLoops& loops,
                  TColor first, uint8_t alpha) {
  const TColor second =
      poly.SecondColor == static_cast<TkqColor>(-1) ? 0xFFFFFF : poly.SecondColor & 0xFFFFFF;
  TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const TDevicePoint& p : loops.Points) {
    box.Left = std::min(box.Left, p.X);
    box.Top = std::min(box.Top, p.Y);
    box.Right = std::max(box.Right, p.X + 1);
    box.Bottom = std::max(box.Bottom, p.Y + 1);
  }
  TCanvasStateGuard guard(canvas);
  canvas.CombineClipRegion(canvas.PolygonRegion(loops.Points, loops.Counts, FillRule(poly)),
                           TRegionOp::And);
  if (IsRadial(poly.GradientName)) {
    const TDevicePoint centre{box.Left + (box.Right - box.Left) / 2,
                              box.Top + (box.Bottom - box.Top) / 2};
    // The corners of the box, outside the ellipse, take the surround colour.
    canvas.SetBrush({TBrushStyle::Solid, second, alpha});
    canvas.FillRect(box);
    canvas.RadialGradientEllipse(box, centre, {first, alpha}, {second, alpha});
    return;
  }
  // Along the gradient's angle (counter-clockwise from +X, device Y down), across the
  // whole box; the shift moves the middle of the blend along the same line.
  const double a = poly.GradientAngle * kPi / 180;
  const double cx = (box.Left + box.Right) / 2.0, cy = (box.Top + box.Bottom) / 2.0;
  const double half = (std::fabs(std::cos(a)) * (box.Right - box.Left) +
                       std::fabs(std::sin(a)) * (box.Bottom - box.Top)) /
                      2;
  const double shift = std::clamp(poly.GradientShift, -1.0, 1.0) * half;
  const double dx = std::cos(a), dy = -std::sin(a);
  const TDevicePoint from{static_cast<int32_t>(std::lround(cx - dx * half + dx * shift)),
                          static_cast<int32_t>(std::lround(cy - dy * half + dy * shift))};
  const TDevicePoint to{static_cast<int32_t>(std::lround(cx + dx * half)),
                        static_cast<int32_t>(std::lround(cy + dy * half))};
  canvas.LinearGradientRect(box, from, {first, alpha}, to, {second, alpha});
}

// The colour and alpha of a stopped gradient at `t`, padded beyond its first and last
// stops.
TColorAlpha StopColour(const std::vector<TkqCADCurvePolygon::TkqGradientStop>& stops, double t,
                       uint8_t alpha) {
  auto mix = [](uint32_t a, uint32_t b, double f) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const double ca = a >> shift & 0xFF, cb = b >> shift & 0xFF;
      out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * f)) << shift;
    }
    return out;
  };
  size_t i = 0;
  while (i < stops.size() && stops[i].Offset < t) ++i;
  uint32_t rgb;
  double a;
  if (i == 0 || i == stops.size()) {
    const auto& s = stops[i == 0 ? 0 : stops.size() - 1];
    rgb = s.Color & 0xFFFFFF;
    a = s.Alpha;
  } else {
    const auto& s0 = stops[i - 1];
    const auto& s1 = stops[i];
    const double span = s1.Offset - s0.Offset;
    const double f = span > 0 ? (t - s0.Offset) / span : 1;
    rgb = mix(s0.Color & 0xFFFFFF, s1.Color & 0xFFFFFF, f);
    a = s0.Alpha + (s1.Alpha - s0.Alpha) * f;
  }
  return {rgb, static_cast<uint8_t>(std::lround(a * alpha / 255))};
}

// A gradient with its own geometry, inside the clip the caller set: bands of one colour
// each, across a linear gradient or as rings of a radial one, computed in gradient space
// and carried through the gradient's and the walk's matrices, so that a gradient in a
// turned or scaled block turns and scales with it.
void DrawStoppedGradient(TkqDrawCall& call, const TkqCADCurvePolygon& poly, uint8_t alpha) {
  TCanvas& canvas = *call.Image.Canvas();
  const TMatrix3& g = poly.GradientMatrix;
  const double det = g.XAxis.X * g.YAxis.Y - g.XAxis.Y * g.YAxis.X;
  if (!(std::fabs(det) > 1e-300)) return;
  auto toGradient = [&](const TPoint3& p) {
    const double dx = p.X - g.Offset.X, dy = p.Y - g.Offset.Y;
    return TPoint3{(dx * g.YAxis.Y - dy * g.YAxis.X) / det, (dy * g.XAxis.X - dx * g.XAxis.Y) / det,
                   0};
  };
  auto toDrawing = [&](double u, double v) {
    return TPoint3{g.XAxis.X * u + g.YAxis.X * v + g.Offset.X,
                   g.XAxis.Y * u + g.YAxis.Y * v + g.Offset.Y, 0};
  };
  double minU = 0, maxU = 1, minV = -1, maxV = 1;
  for (const auto& loop : poly.Loops)
    for (const TPoint3& p : loop) {
      const TPoint3 q = toGradient(p);
      minU = std::min(minU, q.X);
      maxU = std::max(maxU, q.X);
      minV = std::min(minV, q.Y);
      maxV = std::max(maxV, q.Y);
    }
  if (!std::isfinite(minU + maxU + minV + maxV)) return;
  // About one band for every two device pixels of the gradient's length.
  const TDevicePoint d0 = call.Image.ToDevice(toDrawing(0, 0));
  const TDevicePoint d1 = call.Image.ToDevice(toDrawing(1, 0));
  const TDevicePoint d2 = call.Image.ToDevice(toDrawing(0, 1));
  const double length = std::max(std::hypot(double(d1.X) - d0.X, double(d1.Y) - d0.Y),
                                 std::hypot(double(d2.X) - d0.X, double(d2.Y) - d0.Y));
  const int bands = static_cast<int>(std::clamp(length / 2, 8.0, 256.0));
  const auto& stops = poly.GradientStops;
  TPen pen = canvas.Pen();
  pen.Style = TPenStyle::Clear;
  canvas.SetPen(pen);
  // Loops of `points` of `counts` points each, in the colour at `t`; a small loop may lose
  // points that fall on the same device pixel.
  auto fill = [&](const std::vector<TPoint3>& points, const std::vector<int32_t>& counts,
                  double t) {
    std::vector<TDevicePoint> device;
    std::vector<int32_t> deviceCounts;
    size_t at = 0;
    for (const int32_t count : counts) {
      const std::vector<TDevicePoint>& loop =
          ToDevicePoints(call, std::span<const TPoint3>(points).subspan(at, count));
      at += static_cast<size_t>(count);
      if (loop.size() < 3) continue;
      device.insert(device.end(), loop.begin(), loop.end());
      deviceCounts.push_back(static_cast<int32_t>(loop.size()));
    }
    if (deviceCounts.empty()) return;
    const TColorAlpha colour = StopColour(stops, t, alpha);
    canvas.SetBrush({TBrushStyle::Solid, colour.Color, colour.Alpha});
    canvas.PolyPolygon(device, deviceCounts, TFillRule::Alternate);
  };
  if (IsRadial(poly.GradientName)) {
    constexpr int kSides = 72;
    const TPoint3 f = poly.GradientFocal;
    // The circle at t: centred between the focal point (t = 0) and the centre (t = 1).
    auto circle = [&](double t, std::vector<TPoint3>& out) {
      for (int k = 0; k < kSides; ++k) {
        const double a = 2 * kPi * k / kSides;
        out.push_back(toDrawing(f.X * (1 - t) + t * std::cos(a), f.Y * (1 - t) + t * std::sin(a)));
      }
    };
    // Beyond the circle: its last colour, a frame around the outer circle.
    std::vector<TPoint3> pts = {toDrawing(minU - 1, minV - 1), toDrawing(maxU + 1, minV - 1),
                                toDrawing(maxU + 1, maxV + 1), toDrawing(minU - 1, maxV + 1)};
    circle(1, pts);
    fill(pts, {4, kSides}, 1);
    for (int k = bands; k >= 1; --k) {
      pts.clear();
      circle(static_cast<double>(k) / bands, pts);
      std::vector<int32_t> counts{kSides};
      if (k > 1) {
        circle(static_cast<double>(k - 1) / bands, pts);
        counts.push_back(kSides);
      }
      fill(pts, counts, (k - 0.5) / bands);
    }
  } else {
    for (int k = 0; k < bands; ++k) {
      const double u0 = k == 0 ? minU - 1 : static_cast<double>(k) / bands;
      const double u1 = k == bands - 1 ? maxU + 1 : static_cast<double>(k + 1) / bands;
      fill({toDrawing(u0, minV - 1), toDrawing(u1, minV - 1), toDrawing(u1, maxV + 1),
            toDrawing(u0, maxV + 1)},
           {4}, (k + 0.5) / bands);
    }
  }
}

void DrawCurvePolygon(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& poly = static_cast<TkqCADCurvePolygon&>(entity);
  SetPen(call, poly);
  TCanvas& canvas = *call.Image.Canvas();
  TPen pen = canvas.Pen();
  const auto* hatch = dynamic_cast<const TkqCADHatch*>(&poly);
  const bool filled = !hatch || hatch->Solid || poly.Gradient;
  if (!filled && !hatch->PatternTooDense) {
    DrawPairs(call, hatch->Strokes, pen.Width);
    return;
  }
  if (!filled) {
    // Too dense to pattern: its outline shows where the hatch is.
    for (const auto& loop : poly.Loops) {
      std::vector<TDevicePoint>& pts = ToDevicePoints(call, loop);
      if (pts.size() < 2) continue;
      pts.push_back(pts.front());
      canvas.Polyline(pts);
    }
    return;
  }
  const TDeviceLoops loops = DeviceLoops(call, poly);
  if (loops.Counts.empty()) return;
  pen.Width = 0;
  canvas.SetPen(pen);
  const auto alpha = static_cast<uint8_t>(255 - poly.Transparency);
  const bool advanced = canvas.Capabilities().AdvancedFills;
  if (poly.Gradient && advanced && !poly.GradientStops.empty()) {
    TCanvasStateGuard guard(canvas);
    canvas.CombineClipRegion(canvas.PolygonRegion(loops.Points, loops.Counts, TFillRule::Alternate),
                             TRegionOp::And);
    DrawStoppedGradient(call, poly, alpha);
    canvas.SetBrush({TBrushStyle::Clear, 0, 255});
    return;
  }
  if (poly.Gradient && advanced) {
    DrawGradient(canvas, poly, loops, pen.Color, alpha);
    return;
  }
  TColor color = pen.Color;
  // Without gradients the fill takes the middle colour of the blend.
  if (poly.Gradient && poly.SecondColor != static_cast<TkqColor>(-1))
    color = Mix(color, poly.SecondColor & 0xFFFFFF);
  canvas.SetBrush({TBrushStyle::Solid, color, alpha});
  canvas.PolyPolygon(loops.Points, loops.Counts, FillRule(poly));
  canvas.SetBrush({TBrushStyle::Clear, 0, 255});
}

// A wipeout hides what lies under it: filled and outlined in the background colour, then
// framed in its own colour when the drawing shows wipeout frames.
void DrawWipeout(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& wipeout = static_cast<TkqDXFWipeout&>(entity);
  SetPen(call, wipeout);
  TCanvas& canvas = *call.Image.Canvas();
  const TPen pen = canvas.Pen();
  const TDeviceLoops loops = DeviceLoops(call, wipeout);
  if (loops.Counts.empty()) return;
  const TColor background = call.Image.Options.BackgroundColor;
  TPen mask = pen;
  mask.Width = 0;
  mask.Color = background;
  canvas.SetPen(mask);
  canvas.SetBrush({TBrushStyle::Solid, background, 255});
  canvas.PolyPolygon(loops.Points, loops.Counts, TFillRule::Alternate);
  canvas.SetBrush({TBrushStyle::Clear, 0, 255});
  canvas.SetPen(pen);
  if (WipeoutFrame(call.Image.Converter()) == 0) return;
  size_t at = 0;
  for (const int32_t count : loops.Counts) {
    std::vector<TDevicePoint> ring(loops.Points.begin() + static_cast<ptrdiff_t>(at),
                                   loops.Points.begin() + static_cast<ptrdiff_t>(at + count));
    ring.push_back(ring.front());
    canvas.Polyline(ring);
    at += static_cast<size_t>(count);
  }
}

}  // namespace

const TkqDrawProc kCurvePolygonDrawProc{nullptr, &DrawCurvePolygon};
const TkqDrawProc kWipeoutDrawProc{nullptr, &DrawWipeout};

}  // namespace draftwell
