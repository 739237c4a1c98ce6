#pragma once
// A canvas that draws nothing and logs every call with its device points and the state
// in force (pen, brush, font, text colour, modes, clip), so draw procedures can be tested
// by the primitives they produce. Its surface size, system clip and capabilities are set
// by the test; RectVisible answers from them, so culling can be tested too.

#include <optional>
#include <string>
#include <vector>

#include "platform/Canvas.h"

namespace draftwell {

enum class TCanvasOp {
  Polyline,
  PolyPolyline,
  Polygon,
  PolyPolygon,
  StrokePath,
  SetPixel,
  Arc,
  Ellipse,
  FillRect,
  InvertRect,
  FillRegion,
  GradientFillRect,
  LinearGradient,
  RadialGradient,
  TextOut,
  StretchImage,
  DrawGraphic,
};

/// One logged call. Fields not used by an operation keep their defaults.
struct TCanvasRecord {
  TCanvasOp Op = TCanvasOp::Polyline;
  /// Polylines, polygons and path figures: their points in order. Arc: start and end.
  /// SetPixel and TextOut: the point. Gradients: the two vertices (or from, to, centre).
  std::vector<TDevicePoint> Points;
  /// Poly-polylines and poly-polygons: the counts. Paths: the figure sizes. TextOut: the
  /// advances.
  std::vector<int32_t> Counts;
  /// Paths: which figures are closed.
  std::vector<bool> Closed;
  /// Arc and ellipse boxes, filled, inverted and gradient rectangles, image destination,
  /// graphic rectangle.
  TRect Rect;
  /// StretchImage: the source rectangle and the image size.
  TRect SourceRect;
  TSize ImageSize;
  TPixelFormat ImageFormat = TPixelFormat::Bgrx32;
  uint32_t Rop3 = 0;
  TFillRule Rule = TFillRule::Alternate;
  /// SetPixel colour; gradient colours (first, second).
  TColorAlpha Color1;
  TColorAlpha Color2;
  TGradientDirection Direction = TGradientDirection::Horizontal;
  std::u16string Text;
  /// FillRegion: the region filled.
  TRegion Region;
  // The state in force at the call.
  TPen Pen;
  TBrush Brush;
  TFont Font;
  TColor TextColor = 0;
  TTextAlign TextAlign;
  TRop2 Rop2 = TRop2::Copy;
  TStretchMode StretchMode = TStretchMode::BlackOnWhite;
  std::optional<TRegion> Clip;
};

/// A readable one-line form of a record for failure messages:
/// "Polyline pen=#ff0000/0 brush=clear [(1,2) (3,4)]" (colours as #rrggbb).
std::string Describe(const TCanvasRecord& record);

class TRecordingCanvas : public TCanvas {
 public:
  /// A recording surface of the given size at 96 dpi, kind Recording, culling by clip,
  /// with every capability on.
  TRecordingCanvas(int32_t width, int32_t height);
  /// A recording canvas that claims the given capabilities (kind, size, culling).
  explicit TRecordingCanvas(const TCanvasCapabilities& caps);

  /// Restricts what RectVisible and VisibleRegion admit, like the exposed part of a window;
  /// none means the whole surface.
  void SetVisibleArea(std::optional<TRegion> area) { SetSystemClip(std::move(area)); }

  const std::vector<TCanvasRecord>& Records() const { return records_; }
  /// The records of one operation, in order.
  std::vector<TCanvasRecord> RecordsOf(TCanvasOp op) const;
  void Clear() { records_.clear(); }

 protected:
  void DoPolyline(std::span<const TDevicePoint> points) override;
  void DoPolyPolyline(std::span<const TDevicePoint> points,
                      std::span<const int32_t> counts) override;
  void DoPolygon(std::span<const TDevicePoint> points, TFillRule rule) override;
  void DoPolyPolygon(std::span<const TDevicePoint> points, std::span<const int32_t> counts,
                     TFillRule rule) override;
  void DoStrokePath(std::span<const TPathFigure> figures) override;
  void DoSetPixel(TDevicePoint point, TColor color) override;
  void DoArc(const TRect& box, TDevicePoint start, TDevicePoint end) override;
  void DoEllipse(const TRect& box) override;
  void DoFillRect(const TRect& rect) override;
  void DoInvertRect(const TRect& rect) override;
  void DoFillRegion(const TRegion& region) override;
  void DoGradientFillRect(TDevicePoint p1, TColor c1, TDevicePoint p2, TColor c2,
                          TGradientDirection direction) override;
  void DoLinearGradientRect(const TRect& area, TDevicePoint from, TColorAlpha c1, TDevicePoint to,
                            TColorAlpha c2) override;
  void DoRadialGradientEllipse(const TRect& box, TDevicePoint centre, TColorAlpha centreColour,
                               TColorAlpha surroundColour) override;
  /// Logged; metrics below are fixed so tests do not depend on installed fonts.
  void DoTextOut(TDevicePoint origin, std::u16string_view text,
                 std::span<const int32_t> advances) override;
  /// Each UTF-16 unit is the font's average width (its Width, else half the pixel height)
  /// wide; the height is the cell height.
  TSize DoTextExtent(std::u16string_view text) override;
  TTextMetrics DoGetTextMetrics() override;
  void DoStretchImage(const TPixelView& pixels, const TRect& source, const TRect& dest,
                      uint32_t rop) override;
  /// Logs the call, then lets the graphic draw into this canvas under a state guard.
  void DoDrawGraphic(TGraphic& graphic, const TRect& rect) override;

 private:
  TCanvasRecord& Add(TCanvasOp op);

  std::vector<TCanvasRecord> records_;
};

}  // namespace draftwell
