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
