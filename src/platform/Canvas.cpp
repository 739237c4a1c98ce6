/*
 * Checks and normalizes the arguments of each public canvas operation, then forwards it to the
 * backend's Do functions, dropping calls that would draw nothing. The state setters store a value
 * and call StateChanged only when it differs from the current one. Save pushes a copy of the state
 * under an increasing id, and Restore pops back to it. The visible region is built lazily from the
 * surface, the system clip and the clip, and is cleared whenever any of them changes. The default
 * Do functions build arcs, ellipses, paths, regions and gradients out of the backend's required
 * primitives, briefly swapping the brush or pen and then putting it back.
 */
#include "platform/Canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/CanvasGeometry.h"
#include "platform/Graphic.h"

namespace draftwell {

namespace {

// Points and counts with every run of fewer than minPoints points dropped and counts cut
// to the points that exist. Returns false when nothing is left.
bool SanitizeRuns(std::span<const TDevicePoint>& points, std::span<const int32_t>& counts,
                  size_t minPoints, std::vector<TDevicePoint>& pointStore,
                  std::vector<int32_t>& countStore) {
  // The first pass only checks whether every run already has at least minPoints points and fits
  // the points, so well-formed input is passed through without copying. A count of zero or less
  // consumes no points and marks the input as needing a rebuild.
  size_t used = 0;
  bool clean = true;
  for (const int32_t c : counts) {
    // n never exceeds the points still unused, so used stays within points.size() and the
    // subtraction cannot wrap. Example: 3 points left and a count of 5 gives n = 3.
    const size_t n = c > 0 ? std::min<size_t>(static_cast<size_t>(c), points.size() - used) : 0;
    if (n < minPoints || n != static_cast<size_t>(c)) clean = false;
    used += n;
  }
  if (clean) {
    // Points beyond the last run are dropped. Clean input returns false only when counts is empty.
    points = points.first(used);
    return used > 0;
  }
  // Example: 7 points with counts {2, 1, 4}. The run of 1 is skipped but its point is still
  // stepped over, giving counts {2, 4} over points 0-1 and 3-6.
  size_t start = 0;
  for (const int32_t c : counts) {
    const size_t n = c > 0 ? std::min<size_t>(static_cast<size_t>(c), points.size() - start) : 0;
    if (n >= minPoints) {
      pointStore.insert(pointStore.end(), points.begin() + static_cast<ptrdiff_t>(start),
                        points.begin() + static_cast<ptrdiff_t>(start + n));
      countStore.push_back(static_cast<int32_t>(n));
    }
    start += n;
  }
  // From here the spans refer to the caller's stores, which must outlive their use; both callers
  // keep them as locals until the Do call returns.
  points = pointStore;
  counts = countStore;
  return !countStore.empty();
}

std::vector<TDevicePoint> RoundPoints(const std::vector<TPointF>& points) {
  std::vector<TDevicePoint> out;
  out.reserve(points.size());
  for (const TPointF& p : points) out.push_back({ClampToDevice(p.X), ClampToDevice(p.Y)});
  return out;
}

uint8_t Mix(uint8_t a, uint8_t b, double t) {
  // Example: Mix(0, 255, 0.5) = lround(127.5) = 128.
  return static_cast<uint8_t>(std::lround(a + (b - a) * t));
}

TColor MixColor(TColor a, TColor b, double t) {
  return RGBColor(Mix(RedOf(a), RedOf(b), t), Mix(GreenOf(a), GreenOf(b), t),
                  Mix(BlueOf(a), BlueOf(b), t));
}

}  // namespace

int64_t MinimumStride(TPixelFormat format, int32_t width) {
  // Bits per pixel, indexed in the order of TPixelFormat. Example: Indexed4 with width 3 gives (12
  // + 7) / 8 = 2 bytes. A negative width counts as 0.
  static constexpr int kBits[] = {1, 4, 8, 16, 16, 24, 32, 32};
  const int bits = kBits[static_cast<int>(format)];
  return (static_cast<int64_t>(std::max(width, 0)) * bits + 7) / 8;
}

bool IsValidPixelView(const TPixelView& view) {
  return view.Data != nullptr && view.Width > 0 && view.Height > 0 &&
         view.Stride >= MinimumStride(view.Format, view.Width);
}

double TCanvas::MillimetresPerPixel() const {
  // The guard avoids dividing by zero when the pixel width is unknown.
  return caps_.PixelWidth > 0 ? caps_.WidthMm / caps_.PixelWidth : 0;
}

void TCanvas::SetPen(const TPen& pen) {
  // Setting an equal value is a no-op, so backends see StateChanged only for real changes. The
  // setters below follow the same rule.
  if (pen == state_.Pen) return;
  state_.Pen = pen;
  StateChanged(kPenPart);
}

void TCanvas::SetBrush(const TBrush& brush) {
  if (brush == state_.Brush) return;
  state_.Brush = brush;
  StateChanged(kBrushPart);
}

void TCanvas::SetFont(const TFont& font) {
  if (font == state_.Font) return;
  state_.Font = font;
  StateChanged(kFontPart);
}

void TCanvas::SetTextColor(TColor color) {
  if (color == state_.TextColor) return;
  state_.TextColor = color;
  StateChanged(kTextColorPart);
}

void TCanvas::SetTextAlign(TTextAlign align) {
  if (align == state_.TextAlign) return;
  state_.TextAlign = align;
  StateChanged(kTextAlignPart);
}

void TCanvas::SetRop2(TRop2 rop) {
  if (rop == state_.Rop2) return;
  state_.Rop2 = rop;
  StateChanged(kRop2Part);
}

void TCanvas::SetStretchMode(TStretchMode mode) {
  if (mode == state_.StretchMode) return;
  state_.StretchMode = mode;
  StateChanged(kStretchModePart);
}

TCanvasSaveToken TCanvas::Save() {
  // Ids start at 1, so a default token (Id 0) never names a save.
  const uint64_t id = nextSaveId_++;
  saved_.push_back({id, state_});
  return {id};
}

bool TCanvas::Restore(TCanvasSaveToken token) {
  const auto it = std::ranges::find(saved_, token.Id, &SavedState::Id);
  if (token.Id == 0 || it == saved_.end()) return false;
  state_ = std::move(it->Saved);
  // Erasing from the match to the end drops every later save, so an inner token restored after
  // this returns false.
  saved_.erase(it, saved_.end());
  // The restored clip may differ, so the cached visible region is dropped. Every part is reported
  // changed, even when nothing differs.
  visible_.reset();
  StateChanged(kAllParts);
  return true;
}

void TCanvas::ChangeClip(std::optional<TRegion> clip) {
  state_.Clip = std::move(clip);
  visible_.reset();
  StateChanged(kClipPart);
}

void TCanvas::SetClipRect(const TRect& rect) {
  ChangeClip(TRegion(rect));
}

void TCanvas::SetClipRegion(const TRegion& region) {
  ChangeClip(region);
}

void TCanvas::ResetClip() {
  ChangeClip(std::nullopt);
}

void TCanvas::IntersectClipRect(const TRect& rect) {
  CombineClipRegion(TRegion(rect), TRegionOp::And);
}

void TCanvas::CombineClipRegion(const TRegion& region, TRegionOp op) {
  // With no clip, the surface stands in. Example: no clip followed by IntersectClipRect(r) gives
  // Bounds() intersected with r.
  const TRegion current = state_.Clip ? *state_.Clip : TRegion(Bounds());
  ChangeClip(current.Combined(region, op));
}

void TCanvas::SetSystemClip(std::optional<TRegion> region) {
  systemClip_ = std::move(region);
  visible_.reset();
  StateChanged(kClipPart);
}

const TRegion& TCanvas::VisibleRegion() const {
  // Rebuilt only after ChangeClip, SetSystemClip or Restore has cleared the cache.
  if (!visible_) {
    TRegion visible(Bounds());
    if (systemClip_) visible.Combine(*systemClip_, TRegionOp::And);
    if (state_.Clip) visible.Combine(*state_.Clip, TRegionOp::And);
    visible_ = std::move(visible);
  }
  return *visible_;
}

TRect TCanvas::ClipBox() const {
  return VisibleRegion().BoundingBox();
}

bool TCanvas::RectVisible(const TRect& rect) const {
  // Without any clip, a plain rectangle test against the surface answers the question without
  // building a region.
  if (!IsClipped()) return RectsIntersect(NormalizeRect(rect), Bounds());
  return VisibleRegion().Intersects(rect);
}

void TCanvas::Polyline(std::span<const TDevicePoint> points) {
  if (points.size() >= 2) DoPolyline(points);
}

void TCanvas::PolyPolyline(std::span<const TDevicePoint> points, std::span<const int32_t> counts) {
  std::vector<TDevicePoint> pointStore;
  std::vector<int32_t> countStore;
  // Each polyline needs at least two points; shorter runs are removed and counts are cut to the
  // points.
  if (SanitizeRuns(points, counts, 2, pointStore, countStore)) DoPolyPolyline(points, counts);
}

void TCanvas::Polygon(std::span<const TDevicePoint> points, TFillRule rule) {
  if (points.size() >= 2) DoPolygon(points, rule);
}

void TCanvas::PolyPolygon(std::span<const TDevicePoint> points, std::span<const int32_t> counts,
                          TFillRule rule) {
  std::vector<TDevicePoint> pointStore;
  std::vector<int32_t> countStore;
  if (SanitizeRuns(points, counts, 2, pointStore, countStore)) DoPolyPolygon(points, counts, rule);
}

void TCanvas::StrokePath(std::span<const TPathFigure> figures) {
  const auto tooShort = [](const TPathFigure& f) { return f.Points.size() < 2; };
  // The figures are copied only when at least one of them must be dropped.
  if (std::ranges::none_of(figures, tooShort)) {
    if (!figures.empty()) DoStrokePath(figures);
    return;
  }
  std::vector<TPathFigure> kept;
  for (const TPathFigure& f : figures)
    if (!tooShort(f)) kept.push_back(f);
  if (!kept.empty()) DoStrokePath(kept);
}

void TCanvas::SetPixel(TDevicePoint point, TColor color) {
  DoSetPixel(point, color);
}

void TCanvas::Arc(const TRect& box, TDevicePoint start, TDevicePoint end) {
  const TRect r = NormalizeRect(box);
  if (!r.IsEmpty()) DoArc(r, start, end);
}

void TCanvas::Ellipse(const TRect& box) {
  const TRect r = NormalizeRect(box);
  if (!r.IsEmpty()) DoEllipse(r);
}

void TCanvas::FillRect(const TRect& rect) {
  const TRect r = NormalizeRect(rect);
  // A clear brush would fill nothing, so the backend is not called.
  if (!r.IsEmpty() && state_.Brush.Style != TBrushStyle::Clear) DoFillRect(r);
}

void TCanvas::InvertRect(const TRect& rect) {
  const TRect r = NormalizeRect(rect);
  if (!r.IsEmpty()) DoInvertRect(r);
}

void TCanvas::FillRegion(const TRegion& region) {
  if (!region.IsEmpty() && state_.Brush.Style != TBrushStyle::Clear) DoFillRegion(region);
}

void TCanvas::GradientFillRect(TDevicePoint p1, TColor c1, TDevicePoint p2, TColor c2,
                               TGradientDirection direction) {
  // Only the emptiness test uses the normalized rectangle. The raw points go on so that the order
  // of P1 and P2 still decides which side gets which colour.
  if (!NormalizeRect({p1.X, p1.Y, p2.X, p2.Y}).IsEmpty())
    DoGradientFillRect(p1, c1, p2, c2, direction);
}

void TCanvas::LinearGradientRect(const TRect& area, TDevicePoint from, TColorAlpha c1,
                                 TDevicePoint to, TColorAlpha c2) {
  const TRect r = NormalizeRect(area);
  if (!r.IsEmpty()) DoLinearGradientRect(r, from, c1, to, c2);
}

void TCanvas::RadialGradientEllipse(const TRect& box, TDevicePoint centre, TColorAlpha centreColour,
                                    TColorAlpha surroundColour) {
  const TRect r = NormalizeRect(box);
  if (!r.IsEmpty()) DoRadialGradientEllipse(r, centre, centreColour, surroundColour);
}

void TCanvas::TextOut(TDevicePoint origin, std::u16string_view text,
                      std::span<const int32_t> advances) {
  if (text.empty()) return;
  // Advances that do not match the text length are ignored, and the text is drawn with natural
  // spacing.
  if (!advances.empty() && advances.size() != text.size()) advances = {};
  DoTextOut(origin, text, advances);
}

TSize TCanvas::TextExtent(std::u16string_view text) {
  return DoTextExtent(text);
}

TTextMetrics TCanvas::GetTextMetrics() {
  return DoGetTextMetrics();
}

void TCanvas::StretchImage(const TPixelView& pixels, const TRect& source, const TRect& dest,
                           uint32_t rop) {
  const TRect s = NormalizeRect(source);
  const TRect d = NormalizeRect(dest);
  // Normalizing both rectangles means swapped corners draw unmirrored, as the backend contract
  // requires.
  if (IsValidPixelView(pixels) && !s.IsEmpty() && !d.IsEmpty()) DoStretchImage(pixels, s, d, rop);
}

void TCanvas::DrawGraphic(TGraphic& graphic, const TRect& rect) {
  DoDrawGraphic(graphic, rect);
}

void TCanvas::DoPolyPolyline(std::span<const TDevicePoint> points,
                             std::span<const int32_t> counts) {
  size_t start = 0;
  for (const int32_t c : counts) {
    // The counts were sanitized by PolyPolyline, so every subspan lies within the points and has
    // at least two of them.
    DoPolyline(points.subspan(start, static_cast<size_t>(c)));
    start += static_cast<size_t>(c);
  }
}

void TCanvas::DoStrokePath(std::span<const TPathFigure> figures) {
  for (const TPathFigure& f : figures) {
    if (!f.Closed) {
      DoPolyline(f.Points);
      continue;
    }
    std::vector<TDevicePoint> ring = f.Points;
    // A closed figure is drawn as a polyline that repeats its first point. Front is valid because
    // figures have at least two points.
    ring.push_back(ring.front());
    DoPolyline(ring);
  }
}

void TCanvas::DoArc(const TRect& box, TDevicePoint start, TDevicePoint end) {
  const std::vector<TDevicePoint> points = RoundPoints(ArcPoints(box, start, end));
  // After rounding, fewer than two points cannot be passed to DoPolyline, which requires two.
  if (points.size() >= 2) DoPolyline(points);
}

void TCanvas::DoEllipse(const TRect& box) {
  const std::vector<TDevicePoint> points = RoundPoints(EllipsePoints(box));
  // The ellipse becomes a polygon, so the brush fill and pen outline come from DoPolygon.
  if (points.size() >= 2) DoPolygon(points, TFillRule::Alternate);
}

// The default leaves the pixels unchanged; backends with raster operations override it.
void TCanvas::DoInvertRect(const TRect&) {}

void TCanvas::DoFillRegion(const TRegion& region) {
  // A region is a set of rectangles, and each one is filled with the current brush.
  for (const TRect& r : region.Rects()) DoFillRect(r);
}

void TCanvas::DoGradientFillRect(TDevicePoint p1, TColor c1, TDevicePoint p2, TColor c2,
                                 TGradientDirection direction) {
  // Bands of solid colour, at most one per pixel and at most 256 of them.
  const TRect r = NormalizeRect({p1.X, p1.Y, p2.X, p2.Y});
  const bool horizontal = direction == TGradientDirection::Horizontal;
  const int64_t length = horizontal ? r.Width() : r.Height();
  const bool reversed = horizontal ? p1.X > p2.X : p1.Y > p2.Y;
  // Example: length 100 gives 100 bands of one pixel. Length 1000 gives 256 bands of 3 or 4
  // pixels, with band i spanning 1000*i/256 to 1000*(i+1)/256.
  const int64_t bands = std::clamp<int64_t>(length, 1, 256);
  const TBrush saved = state_.Brush;
  for (int64_t i = 0; i < bands; ++i) {
    const auto from = static_cast<int32_t>((horizontal ? r.Left : r.Top) + length * i / bands);
    const auto to = static_cast<int32_t>((horizontal ? r.Left : r.Top) + length * (i + 1) / bands);
    if (to <= from) continue;
    // Each band takes the colour at its centre. Example: a single band gets t = 0.5.
    double t = (static_cast<double>(i) + 0.5) / static_cast<double>(bands);
    // When P1 lies right of or below P2, the bands run from C2 to C1, so C1 still lands on P1's
    // side.
    if (reversed) t = 1 - t;
    SetBrush({TBrushStyle::Solid, MixColor(c1, c2, t), 255});
    DoFillRect(horizontal ? TRect{from, r.Top, to, r.Bottom} : TRect{r.Left, from, r.Right, to});
  }
  // SetBrush restores the caller's brush through the setter, so the backend sees the change.
  SetBrush(saved);
}

void TCanvas::DoLinearGradientRect(const TRect& area, TDevicePoint, TColorAlpha c1, TDevicePoint,
                                   TColorAlpha c2) {
  // Without gradient support the area takes the average colour, as a plain GDI fill would.
  const TBrush saved = state_.Brush;
  // Colour and alpha are both the midpoint of the two ends, e.g. alpha 0 and 255 give 128.
  SetBrush({TBrushStyle::Solid, MixColor(c1.Color, c2.Color, 0.5), Mix(c1.Alpha, c2.Alpha, 0.5)});
  DoFillRect(area);
  SetBrush(saved);
}

void TCanvas::DoRadialGradientEllipse(const TRect& box, TDevicePoint, TColorAlpha centreColour,
                                      TColorAlpha surroundColour) {
  const TBrush savedBrush = state_.Brush;
  const TPen savedPen = state_.Pen;
  SetBrush({TBrushStyle::Solid, MixColor(centreColour.Color, surroundColour.Color, 0.5),
            Mix(centreColour.Alpha, surroundColour.Alpha, 0.5)});
  // A clear pen leaves only the fill, with no outline around the ellipse.
  SetPen({0, 0, TPenStyle::Clear});
  DoEllipse(box);
  SetPen(savedPen);
  SetBrush(savedBrush);
}

void TCanvas::DoDrawGraphic(TGraphic& graphic, const TRect& rect) {
  // The guard restores exactly this save at scope exit, also when Draw throws, so the graphic's
  // pen, clip and other changes stay inside it.
  TCanvasStateGuard saved(*this);
  graphic.Draw(*this, rect);
}

}  // namespace draftwell
