/*
 * Every drawing primitive the base canvas forwards to a Do method becomes a TCanvasRecord appended
 * to records_, stamped by Add with the pen, brush, font, text settings, modes and clip in force at
 * that moment. Text measuring returns metrics computed from the font's height and width alone, so
 * layout does not depend on installed fonts. Describe turns a record into one line for test
 * failure messages, and the size constructor builds capabilities with every feature on.
 */
#include "platform/RecordingCanvas.h"

#include <algorithm>
#include <cstdio>

#include "platform/Graphic.h"

namespace draftwell {

namespace {

// Indexed by TCanvasOp's value in Describe, so the names must follow the enum's exact order and
// grow with it.
constexpr const char* kOpNames[] = {
    "Polyline",       "PolyPolyline",   "Polygon",    "PolyPolygon",
    "StrokePath",     "SetPixel",       "Arc",        "Ellipse",
    "FillRect",       "InvertRect",     "FillRegion", "GradientFillRect",
    "LinearGradient", "RadialGradient", "TextOut",    "StretchImage",
    "DrawGraphic",
};

// Negative sizes are clamped to zero; the millimetre size follows from the capabilities' dpi, so
// 960 pixels at 96 dpi give 254 mm.
TCanvasCapabilities RecordingCaps(int32_t width, int32_t height) {
  TCanvasCapabilities caps;
  caps.Kind = TTargetKind::Recording;
  caps.PixelWidth = std::max(width, 0);
  caps.PixelHeight = std::max(height, 0);
  caps.WidthMm = caps.PixelWidth * 25.4 / caps.DpiX;
  caps.HeightMm = caps.PixelHeight * 25.4 / caps.DpiY;
  caps.RasterOps = caps.Alpha = caps.Gradients = caps.AdvancedFills = true;
  return caps;
}

// As #rrggbb, the way colours are usually written, not in the 0x00BBGGRR storage order.
std::string Hex(TColor c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", RedOf(c), GreenOf(c), BlueOf(c));
  return text;
}

std::string RectText(const TRect& r) {
  return "(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
         std::to_string(r.Right) + "," + std::to_string(r.Bottom) + ")";
}

// A positive font height is the cell height as given; a negative one is the character height and
// the cell is 7/6 of it, rounded: -12 gives (84 + 3) / 6 = 14. Zero uses 14.
int32_t CellHeight(const TFont& font) {
  if (font.Height == 0) return 14;
  return font.Height > 0 ? font.Height : (-font.Height * 7 + 3) / 6;
}

}  // namespace

std::string Describe(const TCanvasRecord& r) {
  std::string text = kOpNames[static_cast<int>(r.Op)];
  text += " pen=" + Hex(r.Pen.Color) + "/" + std::to_string(r.Pen.Width);
  if (r.Pen.Style == TPenStyle::Dot) text += "/dot";
  if (r.Pen.Style == TPenStyle::Clear) text += "/clear";
  // Only a solid brush shows its colour; any other style is written as clear.
  text += r.Brush.Style == TBrushStyle::Solid ? " brush=" + Hex(r.Brush.Color) : " brush=clear";
  // The fill rule is shown only for polygon records, the only ones that set it.
  if (r.Op == TCanvasOp::Polygon || r.Op == TCanvasOp::PolyPolygon)
    text += r.Rule == TFillRule::Winding ? " winding" : " alternate";
  if (!r.Rect.IsEmpty()) text += " rect=" + RectText(r.Rect);
  if (!r.Points.empty()) {
    text += " [";
    for (size_t i = 0; i < r.Points.size(); ++i) {
      if (i > 0) text += ' ';
      text += "(" + std::to_string(r.Points[i].X) + "," + std::to_string(r.Points[i].Y) + ")";
    }
    text += "]";
  }
  if (!r.Counts.empty()) {
    text += " counts=";
    for (size_t i = 0; i < r.Counts.size(); ++i)
      text += (i > 0 ? "," : "") + std::to_string(r.Counts[i]);
  }
  // The clip is shown only by its bounding box.
  if (r.Clip) text += " clip=" + RectText(r.Clip->BoundingBox());
  return text;
}

TRecordingCanvas::TRecordingCanvas(int32_t width, int32_t height)
    : TCanvas(RecordingCaps(width, height)) {}

TRecordingCanvas::TRecordingCanvas(const TCanvasCapabilities& caps) : TCanvas(caps) {}

std::vector<TCanvasRecord> TRecordingCanvas::RecordsOf(TCanvasOp op) const {
  std::vector<TCanvasRecord> out;
  for (const TCanvasRecord& r : records_)
    if (r.Op == op) out.push_back(r);
  return out;
}

// Every Do method starts here, so each record carries the state at the call; the returned
// reference is valid only until the next Add, since emplace_back may reallocate.
TCanvasRecord& TRecordingCanvas::Add(TCanvasOp op) {
  TCanvasRecord& r = records_.emplace_back();
  r.Op = op;
  r.Pen = Pen();
  r.Brush = Brush();
  r.Font = Font();
  r.TextColor = TextColor();
  r.TextAlign = TextAlign();
  r.Rop2 = Rop2();
  r.StretchMode = StretchMode();
  r.Clip = ClipRegion();
  return r;
}

void TRecordingCanvas::DoPolyline(std::span<const TDevicePoint> points) {
  Add(TCanvasOp::Polyline).Points.assign(points.begin(), points.end());
}

void TRecordingCanvas::DoPolyPolyline(std::span<const TDevicePoint> points,
                                      std::span<const int32_t> counts) {
  TCanvasRecord& r = Add(TCanvasOp::PolyPolyline);
  r.Points.assign(points.begin(), points.end());
  r.Counts.assign(counts.begin(), counts.end());
}

void TRecordingCanvas::DoPolygon(std::span<const TDevicePoint> points, TFillRule rule) {
  TCanvasRecord& r = Add(TCanvasOp::Polygon);
  r.Points.assign(points.begin(), points.end());
  r.Rule = rule;
}

void TRecordingCanvas::DoPolyPolygon(std::span<const TDevicePoint> points,
                                     std::span<const int32_t> counts, TFillRule rule) {
  TCanvasRecord& r = Add(TCanvasOp::PolyPolygon);
  r.Points.assign(points.begin(), points.end());
  r.Counts.assign(counts.begin(), counts.end());
  r.Rule = rule;
}

// All figures share one record: points concatenated, Counts holding each figure's size and Closed
// its flag, so a closed triangle then an open two-point line give 5 points, counts 3,2 and closed
// true,false.
void TRecordingCanvas::DoStrokePath(std::span<const TPathFigure> figures) {
  TCanvasRecord& r = Add(TCanvasOp::StrokePath);
  for (const TPathFigure& f : figures) {
    r.Points.insert(r.Points.end(), f.Points.begin(), f.Points.end());
    r.Counts.push_back(static_cast<int32_t>(f.Points.size()));
    r.Closed.push_back(f.Closed);
  }
}

void TRecordingCanvas::DoSetPixel(TDevicePoint point, TColor color) {
  TCanvasRecord& r = Add(TCanvasOp::SetPixel);
  r.Points = {point};
  r.Color1 = {color, 255};
}

void TRecordingCanvas::DoArc(const TRect& box, TDevicePoint start, TDevicePoint end) {
  TCanvasRecord& r = Add(TCanvasOp::Arc);
  r.Rect = box;
  r.Points = {start, end};
}

void TRecordingCanvas::DoEllipse(const TRect& box) {
  Add(TCanvasOp::Ellipse).Rect = box;
}

void TRecordingCanvas::DoFillRect(const TRect& rect) {
  Add(TCanvasOp::FillRect).Rect = rect;
}

void TRecordingCanvas::DoInvertRect(const TRect& rect) {
  Add(TCanvasOp::InvertRect).Rect = rect;
}

void TRecordingCanvas::DoFillRegion(const TRegion& region) {
  TCanvasRecord& r = Add(TCanvasOp::FillRegion);
  r.Region = region;
  r.Rect = region.BoundingBox();
}

void TRecordingCanvas::DoGradientFillRect(TDevicePoint p1, TColor c1, TDevicePoint p2, TColor c2,
                                          TGradientDirection direction) {
  TCanvasRecord& r = Add(TCanvasOp::GradientFillRect);
  r.Points = {p1, p2};
  // Points keeps the two vertices in call order, while Rect holds them as a normalised rectangle.
  r.Rect = NormalizeRect({p1.X, p1.Y, p2.X, p2.Y});
  r.Color1 = {c1, 255};
  r.Color2 = {c2, 255};
  r.Direction = direction;
}

void TRecordingCanvas::DoLinearGradientRect(const TRect& area, TDevicePoint from, TColorAlpha c1,
                                            TDevicePoint to, TColorAlpha c2) {
  TCanvasRecord& r = Add(TCanvasOp::LinearGradient);
  r.Rect = area;
  r.Points = {from, to};
  r.Color1 = c1;
  r.Color2 = c2;
}

void TRecordingCanvas::DoRadialGradientEllipse(const TRect& box, TDevicePoint centre,
                                               TColorAlpha centreColour,
                                               TColorAlpha surroundColour) {
  TCanvasRecord& r = Add(TCanvasOp::RadialGradient);
  r.Rect = box;
  r.Points = {centre};
  r.Color1 = centreColour;
  r.Color2 = surroundColour;
}

void TRecordingCanvas::DoTextOut(TDevicePoint origin, std::u16string_view text,
                                 std::span<const int32_t> advances) {
  TCanvasRecord& r = Add(TCanvasOp::TextOut);
  r.Points = {origin};
  r.Text = text;
  r.Counts.assign(advances.begin(), advances.end());
}

TSize TRecordingCanvas::DoTextExtent(std::u16string_view text) {
  const TTextMetrics m = DoGetTextMetrics();
  // Units times the average width, capped at kMaxDeviceCoord so a long string cannot overflow
  // int32: 10 units at average width 6 give 60.
  return {static_cast<int32_t>(
              std::min<size_t>(text.size() * static_cast<size_t>(m.AveCharWidth), kMaxDeviceCoord)),
          m.Height};
}

// The second and third values are the cell height less a fifth, and that fifth; the average width
// is the font's Width when positive, else half the em, where the em is the negated height or 6/7
// of the cell. Height 14 gives 12 and 2, em (84 + 3) / 7 = 12, width 6.
TTextMetrics TRecordingCanvas::DoGetTextMetrics() {
  const TFont& f = Font();
  const int32_t height = CellHeight(f);
  const int32_t descent = height / 5;
  const int32_t em = f.Height < 0 ? -f.Height : (height * 6 + 3) / 7;
  return {height, height - descent, descent, f.Width > 0 ? f.Width : std::max(1, em / 2)};
}

void TRecordingCanvas::DoStretchImage(const TPixelView& pixels, const TRect& source,
                                      const TRect& dest, uint32_t rop) {
  // Only the image's size and format are kept, not its pixels.
  TCanvasRecord& r = Add(TCanvasOp::StretchImage);
  r.Rect = dest;
  r.SourceRect = source;
  r.ImageSize = {pixels.Width, pixels.Height};
  r.ImageFormat = pixels.Format;
  r.Rop3 = rop;
}

void TRecordingCanvas::DoDrawGraphic(TGraphic& graphic, const TRect& rect) {
  // Logged before the base class draws the graphic, so the graphic's own primitives follow its
  // DrawGraphic record.
  Add(TCanvasOp::DrawGraphic).Rect = rect;
  TCanvas::DoDrawGraphic(graphic, rect);
}

}  // namespace draftwell
