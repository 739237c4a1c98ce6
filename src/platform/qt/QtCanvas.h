#pragma once
// The canvas over QPainter: on a QImage, on any paint device (a widget in its paint event),
// and on a painter that a page surface (printer, PDF) keeps open. Device coordinates are
// the device's pixels. Everything is clipped in floating point against a guard box just
// outside the surface before it reaches QPainter, whose raster engine breaks down near
// 2^23 pixels.

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <memory>
#include <optional>

#include "platform/Canvas.h"

namespace draftwell {

class TQtCanvas : public TCanvas {
 public:
  /// Draws on the image (kind RasterImage). Raster operations work on 32-bit RGB images
  /// (Format_RGB32, Format_ARGB32_Premultiplied); on other formats the canvas reports none.
  /// A null image gives a canvas of size 0 that draws nothing.
  explicit TQtCanvas(QImage& image);
  /// Draws on any paint device, such as a widget inside its paint event. Kind says what it
  /// is; Exposed limits RectVisible to the part that needs painting.
  TQtCanvas(QPaintDevice& device, TTargetKind kind, std::optional<TRegion> exposed = {});
  /// Draws through a painter that is already active on its device; the painter's state is
  /// saved here and restored when the canvas goes.
  TQtCanvas(QPainter& painter, TTargetKind kind);
  ~TQtCanvas() override;

 protected:
  void StateChanged(unsigned parts) override;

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
  void DoTextOut(TDevicePoint origin, std::u16string_view text,
                 std::span<const int32_t> advances) override;
  TSize DoTextExtent(std::u16string_view text) override;
  // Draws the text as one glyph run of the font's face; false when it cannot.
  bool DrawPlacedGlyphs(const QString& string, std::span<const int32_t> advances, QPointF origin);
  TTextMetrics DoGetTextMetrics() override;
  void DoStretchImage(const TPixelView& pixels, const TRect& source, const TRect& dest,
                      uint32_t rop) override;

 private:
  enum class Use { Pen, Brush, PenAndBrush, Fill, Text, Image };
  // Sets pen, brush, composition and clip on the painter for one kind of operation; false
  // when nothing is to be drawn (inactive painter, ROP2 nop, clear pen and brush).
  bool Prepare(Use use);
  void ApplyClip();
  const QFont& CurrentFont();
  void DrawPolygons(std::span<const TDevicePoint> points, std::span<const int32_t> counts,
                    TFillRule rule);
  void DrawOpenRuns(std::span<const TDevicePoint> points, std::span<const int32_t> counts);
  // One-pixel solid lines straight into the image's pixels: drawings send millions of
  // short segments, and QPainter spends far more per segment than the pixels cost.
  // False (nothing drawn) when the pen, the raster operation, the clip or the image
  // format needs QPainter.
  bool DrawThinRuns(std::span<const TDevicePoint> points, std::span<const int32_t> counts);
  // Solid pens a few pixels wide, with their round caps and joins, the same way: each
  // segment fills the pixels whose centres lie within half the width of it. QPainter
  // strokes such a pen into an outline of arcs before filling it, which cost plots of
  // many short strokes most of their drawing time.
  bool DrawWideRuns(std::span<const TDevicePoint> points, std::span<const int32_t> counts);
  // Where DrawThinRuns and DrawWideRuns may write: the image's pixels inside the clip.
  struct DirectPixels {
    uchar* Bits = nullptr;
    qsizetype Stride = 0;
    TRect Clip;
    QRgb Colour = 0;
  };
  // Empty when the pen (other than solid and at most `maxWidth` wide), the raster
  // operation, the clip (more than one rectangle) or the image format needs QPainter.
  std::optional<DirectPixels> DirectTarget(int32_t maxWidth);
  void FillDeviceRect(const TRect& rect, const QBrush& brush);

  QImage* image_ = nullptr;  // the target pixels, when drawing on an image
  std::unique_ptr<QPainter> ownPainter_;
  QPainter* painter_ = nullptr;
  bool borrowed_ = false;
  bool clipDirty_ = true;
  // What Prepare last set on the painter for pen and brush drawing: a drawing sends
  // thousands of primitives with the same pen, and setting it again is not free.
  struct Applied {
    bool Valid = false;
    Use Kind = Use::Pen;
    TPen Pen;
    TBrush Brush;
    TRop2 Rop = TRop2::Copy;
  } applied_;
  std::optional<TFont> fontFor_;
  QFont font_;
  // The face of font_ as a raw font, for texts placed glyph by glyph; made when first used.
  std::optional<QRawFont> rawFont_;
};

}  // namespace draftwell
