#include "platform/qt/QtCanvas.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygon>
#include <QPolygonF>
#include <QRadialGradient>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/CanvasGeometry.h"

namespace draftwell {

namespace {

// How far outside the surface geometry is cut, beyond the pen's own width: far enough that
// caps and joins at the cut never show, small enough for QPainter's fixed-point rasterizer.
constexpr double kGuardMargin = 64;
// Wider pens cover any surface anyway; the limit keeps stroker arithmetic small.
constexpr int32_t kMaxPenWidth = 1 << 16;
// Text beyond this em height is not drawn: QFont cannot rasterize it sensibly and a single
// glyph would be far larger than any surface.
constexpr double kMaxFontPixels = 1 << 15;
// How far beyond the surface an image's destination may reach before QPainter's scaling
// loses precision; beyond it the visible pixels are picked here.
constexpr double kImageReach = 4096;

QColor ToQColor(TColor c, uint8_t alpha = 255) {
  return QColor(RedOf(c), GreenOf(c), BlueOf(c), alpha);
}

QPen ToQPen(const TPen& pen) {
  if (pen.Style == TPenStyle::Clear) return QPen(Qt::NoPen);
  const int32_t width = std::clamp(pen.Width, 0, kMaxPenWidth);
  if (width <= 1) {
    // GDI's one-pixel pen; flat caps leave out the last pixel of an open line, as GDI does.
    QPen q(ToQColor(pen.Color), 0, pen.Style == TPenStyle::Dot ? Qt::DotLine : Qt::SolidLine,
           Qt::FlatCap, Qt::MiterJoin);
    q.setCosmetic(true);
    return q;
  }
  return QPen(ToQColor(pen.Color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

bool IsRasterOpImage(const QImage& image) {
  return image.format() == QImage::Format_RGB32 ||
         image.format() == QImage::Format_ARGB32_Premultiplied;
}

TCanvasCapabilities DeviceCaps(const QPaintDevice& device, TTargetKind kind, bool rasterOps) {
  TCanvasCapabilities caps;
  caps.Kind = kind;
  caps.PixelWidth = std::max(device.width(), 0);
  caps.PixelHeight = std::max(device.height(), 0);
  caps.DpiX = device.logicalDpiX() > 0 ? device.logicalDpiX() : 96;
  caps.DpiY = device.logicalDpiY() > 0 ? device.logicalDpiY() : 96;
  caps.WidthMm = caps.PixelWidth * 25.4 / caps.DpiX;
  caps.HeightMm = caps.PixelHeight * 25.4 / caps.DpiY;
  caps.CullsByClip = true;
  caps.RasterOps = rasterOps;
  caps.Alpha = caps.Gradients = caps.AdvancedFills = true;
  caps.LargestSafeCoordinate = kMaxDeviceCoord;
  return caps;
}

TRectF Guard(const TRect& bounds, double margin) {
  return {bounds.Left - margin, bounds.Top - margin, bounds.Right + margin, bounds.Bottom + margin};
}

bool Inside(std::span<const TDevicePoint> points, const TRectF& guard) {
  return std::ranges::all_of(points, [&](const TDevicePoint& p) {
    return p.X >= guard.Left && p.X <= guard.Right && p.Y >= guard.Top && p.Y <= guard.Bottom;
  });
}

std::vector<TPointF> ToPointsF(std::span<const TDevicePoint> points) {
  std::vector<TPointF> out;
  out.reserve(points.size());
  for (const TDevicePoint& p : points) out.push_back({double(p.X), double(p.Y)});
  return out;
}

QPolygon ToQPolygon(std::span<const TDevicePoint> points) {
  QPolygon polygon(static_cast<qsizetype>(points.size()));
  for (size_t i = 0; i < points.size(); ++i)
    polygon[static_cast<qsizetype>(i)] = QPoint(points[i].X, points[i].Y);
  return polygon;
}

QPolygonF ToQPolygonF(std::span<const TPointF> points) {
  QPolygonF polygon(static_cast<qsizetype>(points.size()));
  for (size_t i = 0; i < points.size(); ++i)
    polygon[static_cast<qsizetype>(i)] = QPointF(points[i].X, points[i].Y);
  return polygon;
}

QRect ToQRect(const TRect& r) {
  return QRect(r.Left, r.Top, static_cast<int>(r.Width()), static_cast<int>(r.Height()));
}

Qt::FillRule ToQFillRule(TFillRule rule) {
  return rule == TFillRule::Winding ? Qt::WindingFill : Qt::OddEvenFill;
}

// Centre and radii of the ellipse GDI inscribes in a half-open box.
struct EllipseFrame {
  double Cx, Cy, Rx, Ry;
};
EllipseFrame FrameOf(const TRect& r) {
  const double right = std::max<double>(r.Left, r.Right - 1.0);
  const double bottom = std::max<double>(r.Top, r.Bottom - 1.0);
  return {(r.Left + right) / 2, (r.Top + bottom) / 2, (right - r.Left) / 2, (bottom - r.Top) / 2};
}

// Ternary raster operations that do not involve the brush are functions of source and
// destination only: the low four bits of the operation index, bit (2 * S + D).
enum class ImageOp { Compose, Black, White, Nothing, InvertDestination };
struct RopEntry {
  ImageOp Op;
  QPainter::CompositionMode Mode;
};
constexpr RopEntry kSourceDestOps[16] = {
    {ImageOp::Black, QPainter::CompositionMode_SourceOver},
    {ImageOp::Compose, QPainter::RasterOp_NotSourceAndNotDestination},
    {ImageOp::Compose, QPainter::RasterOp_NotSourceAndDestination},
    {ImageOp::Compose, QPainter::RasterOp_NotSource},
    {ImageOp::Compose, QPainter::RasterOp_SourceAndNotDestination},
    {ImageOp::InvertDestination, QPainter::RasterOp_NotDestination},
    {ImageOp::Compose, QPainter::RasterOp_SourceXorDestination},
    {ImageOp::Compose, QPainter::RasterOp_NotSourceOrNotDestination},
    {ImageOp::Compose, QPainter::RasterOp_SourceAndDestination},
    {ImageOp::Compose, QPainter::RasterOp_NotSourceXorDestination},
    {ImageOp::Nothing, QPainter::CompositionMode_SourceOver},
    {ImageOp::Compose, QPainter::RasterOp_NotSourceOrDestination},
    {ImageOp::Compose, QPainter::CompositionMode_SourceOver},
    {ImageOp::Compose, QPainter::RasterOp_SourceOrNotDestination},
    {ImageOp::Compose, QPainter::RasterOp_SourceOrDestination},
    {ImageOp::White, QPainter::CompositionMode_SourceOver},
};

// The pixels as a QImage, wrapped without copying where Qt reads the layout directly.
QImage WrapPixels(const TPixelView& v, std::vector<uint8_t>& scratch) {
  const auto bytesPerLine = static_cast<qsizetype>(v.Stride);
  QList<QRgb> table;
  const auto makeTable = [&](size_t size) {
    table.resize(static_cast<qsizetype>(size));
    for (size_t i = 0; i < size; ++i) {
      const TColor c = i < v.Palette.size() ? v.Palette[i] : 0;
      table[static_cast<qsizetype>(i)] = qRgb(RedOf(c), GreenOf(c), BlueOf(c));
    }
  };
  QImage image;
  switch (v.Format) {
    case TPixelFormat::Indexed1:
      image = QImage(v.Data, v.Width, v.Height, bytesPerLine, QImage::Format_Mono);
      makeTable(2);
      break;
    case TPixelFormat::Indexed4: {
      // Qt has no 4-bit format: widen to 8 bits per pixel.
      const auto width = static_cast<size_t>(v.Width);
      scratch.resize(width * static_cast<size_t>(v.Height));
      for (int32_t y = 0; y < v.Height; ++y) {
        const uint8_t* row = v.Data + static_cast<ptrdiff_t>(y) * v.Stride;
        uint8_t* out = scratch.data() + static_cast<size_t>(y) * width;
        for (size_t x = 0; x < width; ++x)
          out[x] = (x % 2 == 0) ? static_cast<uint8_t>(row[x / 2] >> 4) : (row[x / 2] & 0x0F);
      }
      image = QImage(scratch.data(), v.Width, v.Height, static_cast<qsizetype>(width),
                     QImage::Format_Indexed8);
      makeTable(16);
      break;
    }
    case TPixelFormat::Indexed8:
      image = QImage(v.Data, v.Width, v.Height, bytesPerLine, QImage::Format_Indexed8);
      makeTable(256);
      break;
    case TPixelFormat::Rgb555:
      image = QImage(v.Data, v.Width, v.Height, bytesPerLine, QImage::Format_RGB555);
      break;
    case TPixelFormat::Rgb565:
      image = QImage(v.Data, v.Width, v.Height, bytesPerLine, QImage::Format_RGB16);
      break;
    case TPixelFormat::Bgr24:
      image = QImage(v.Data, v.Width, v.Height, bytesPerLine, QImage::Format_BGR888);
      break;
    case TPixelFormat::Bgrx32:
      image = QImage(v.Data, v.Width, v.Height, bytesPerLine, QImage::Format_RGB32);
      break;
    case TPixelFormat::Bgra32:
      image = QImage(v.Data, v.Width, v.Height, bytesPerLine, QImage::Format_ARGB32);
      break;
  }
  if (!table.isEmpty()) image.setColorTable(table);
  return image;
}

}  // namespace

TQtCanvas::TQtCanvas(QImage& image)
    : TCanvas(DeviceCaps(image, TTargetKind::RasterImage, IsRasterOpImage(image))) {
  if (image.isNull()) return;
  ownPainter_ = std::make_unique<QPainter>();
  if (ownPainter_->begin(&image)) painter_ = ownPainter_.get();
  const QImage::Format f = image.format();
  if (painter_ && (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
                   f == QImage::Format_ARGB32_Premultiplied))
    image_ = &image;
}

TQtCanvas::TQtCanvas(QPaintDevice& device, TTargetKind kind, std::optional<TRegion> exposed)
    : TCanvas(DeviceCaps(device, kind, false)) {
  ownPainter_ = std::make_unique<QPainter>();
  if (ownPainter_->begin(&device)) painter_ = ownPainter_.get();
  // An image behind a screen frame still takes the direct pixel path for thin lines.
  if (auto* image = dynamic_cast<QImage*>(&device); image && painter_) {
    const QImage::Format f = image->format();
    if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
        f == QImage::Format_ARGB32_Premultiplied)
      image_ = image;
  }
  if (exposed) SetSystemClip(std::move(exposed));
}

TQtCanvas::TQtCanvas(QPainter& painter, TTargetKind kind)
    : TCanvas(DeviceCaps(*painter.device(), kind, false)), borrowed_(true) {
  if (!painter.isActive()) return;
  painter_ = &painter;
  painter_->save();
  painter_->resetTransform();
}

TQtCanvas::~TQtCanvas() {
  if (borrowed_ && painter_ != nullptr) painter_->restore();
}

void TQtCanvas::StateChanged(unsigned parts) {
  if ((parts & kClipPart) != 0) clipDirty_ = true;
}

void TQtCanvas::ApplyClip() {
  if (!clipDirty_) return;
  clipDirty_ = false;
  if (!IsClipped()) {
    painter_->setClipping(false);
    return;
  }
  const std::vector<TRect> rects = VisibleRegion().Rects();
  std::vector<QRect> qrects;
  qrects.reserve(rects.size());
  for (const TRect& r : rects) qrects.push_back(ToQRect(r));
  QRegion region;
  if (!qrects.empty()) region.setRects(qrects.data(), static_cast<int>(qrects.size()));
  painter_->setClipRegion(region);
}

bool TQtCanvas::Prepare(Use use) {
  if (painter_ == nullptr) return false;
  ApplyClip();
  if (IsClipped() && VisibleRegion().IsEmpty()) return false;
  QPainter& p = *painter_;
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
  const bool penOrBrush = use == Use::Pen || use == Use::Brush || use == Use::PenAndBrush;
  if (penOrBrush && applied_.Valid && applied_.Kind == use && applied_.Pen == Pen() &&
      applied_.Brush == Brush() && applied_.Rop == Rop2())
    return true;
  applied_.Valid = false;
  switch (use) {
    case Use::Pen:
    case Use::Brush:
    case Use::PenAndBrush: {
      if (Rop2() == TRop2::Nop) return false;
      const QPen pen = use == Use::Brush ? QPen(Qt::NoPen) : ToQPen(Pen());
      const QBrush brush = use == Use::Pen || Brush().Style == TBrushStyle::Clear
                               ? QBrush(Qt::NoBrush)
                               : QBrush(ToQColor(Brush().Color, Brush().Alpha));
      if (pen.style() == Qt::NoPen && brush.style() == Qt::NoBrush) return false;
      p.setPen(pen);
      p.setBrush(brush);
      if (Capabilities().RasterOps && Rop2() == TRop2::NotXor)
        mode = QPainter::RasterOp_NotSourceXorDestination;
      if (Capabilities().RasterOps && Rop2() == TRop2::Not)
        mode = QPainter::RasterOp_NotDestination;
      break;
    }
    case Use::Fill:
      p.setPen(Qt::NoPen);
      break;
    case Use::Text:
      p.setBrush(Qt::NoBrush);
      break;
    case Use::Image:
      p.setRenderHint(QPainter::SmoothPixmapTransform, StretchMode() == TStretchMode::Halftone);
      break;
  }
  p.setCompositionMode(mode);
  if (penOrBrush) applied_ = {true, use, Pen(), Brush(), Rop2()};
  return true;
}

void TQtCanvas::DrawOpenRuns(std::span<const TDevicePoint> points,
                             std::span<const int32_t> counts) {
  const TRectF guard = Guard(Bounds(), kGuardMargin + std::clamp(Pen().Width, 0, kMaxPenWidth));
  size_t start = 0;
  for (const int32_t c : counts) {
    const auto run = points.subspan(start, static_cast<size_t>(c));
    start += static_cast<size_t>(c);
    if (Inside(run, guard)) {
      painter_->drawPolyline(ToQPolygon(run));
      continue;
    }
    for (const std::vector<TPointF>& part : ClipPolyline(ToPointsF(run), guard))
      painter_->drawPolyline(ToQPolygonF(part));
  }
}

void TQtCanvas::DrawPolygons(std::span<const TDevicePoint> points, std::span<const int32_t> counts,
                             TFillRule rule) {
  const TRectF guard = Guard(Bounds(), kGuardMargin + std::clamp(Pen().Width, 0, kMaxPenWidth));
  if (counts.size() == 1 && Inside(points, guard)) {
    painter_->drawPolygon(ToQPolygon(points), ToQFillRule(rule));
    return;
  }
  QPainterPath path;
  path.setFillRule(ToQFillRule(rule));
  size_t start = 0;
  for (const int32_t c : counts) {
    const auto ring = points.subspan(start, static_cast<size_t>(c));
    start += static_cast<size_t>(c);
    // Clipping each ring keeps every winding number inside the guard, so the fill rule
    // across rings gives the same pixels.
    const QPolygonF polygon = Inside(ring, guard)
                                  ? QPolygonF(ToQPolygon(ring))
                                  : ToQPolygonF(ClipPolygon(ToPointsF(ring), guard));
    if (polygon.size() < 2) continue;
    path.addPolygon(polygon);
    path.closeSubpath();
  }
  painter_->drawPath(path);
}

std::optional<TQtCanvas::DirectPixels> TQtCanvas::DirectTarget(int32_t maxWidth) {
  if (image_ == nullptr || painter_ == nullptr) return std::nullopt;
  const TPen& pen = Pen();
  if (pen.Style != TPenStyle::Solid || pen.Width > maxWidth || Rop2() != TRop2::Copy)
    return std::nullopt;
  // The clip must be one rectangle (or none) for the pixels to be written directly.
  TRect clip = Bounds();
  if (IsClipped()) {
    const std::vector<TRect> rects = VisibleRegion().Rects();
    if (rects.size() > 1) return std::nullopt;
    clip = rects.empty() ? TRect{} : IntersectRect(rects.front(), clip);
  }
  return DirectPixels{image_->bits(), image_->bytesPerLine(), clip,
                      qRgb(RedOf(pen.Color), GreenOf(pen.Color), BlueOf(pen.Color))};
}

bool TQtCanvas::DrawThinRuns(std::span<const TDevicePoint> points,
                             std::span<const int32_t> counts) {
  const std::optional<DirectPixels> target = DirectTarget(1);
  if (!target) return false;
  const TRect clip = target->Clip;
  if (clip.IsEmpty()) return true;
  const QRgb colour = target->Colour;
  uchar* bits = target->Bits;
  const qsizetype stride = target->Stride;
  const int32_t left = clip.Left, top = clip.Top, right = clip.Right - 1, bottom = clip.Bottom - 1;
  const auto spanX = static_cast<uint32_t>(right - left),
             spanY = static_cast<uint32_t>(bottom - top);
  // Bresenham from a towards b, b itself excluded, as GDI draws lines. The ends lie
  // within a few pixels of the clip, so 32 bits are enough and each pixel costs one
  // unsigned comparison per axis.
  auto line = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int32_t err = dx + dy;
    while (x0 != x1 || y0 != y1) {
      if (static_cast<uint32_t>(x0 - left) <= spanX && static_cast<uint32_t>(y0 - top) <= spanY)
        reinterpret_cast<QRgb*>(bits + static_cast<qsizetype>(y0) * stride)[x0] = colour;
      const int32_t e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  };
  const TRectF guard{static_cast<double>(left) - 2, static_cast<double>(top) - 2,
                     static_cast<double>(right) + 3, static_cast<double>(bottom) + 3};
  size_t start = 0;
  for (const int32_t c : counts) {
    const auto run = points.subspan(start, static_cast<size_t>(c));
    start += static_cast<size_t>(c);
    for (size_t i = 0; i + 1 < run.size(); ++i) {
      const TDevicePoint a = run[i], b = run[i + 1];
      if (Inside(run.subspan(i, 2), guard)) {
        line(a.X, a.Y, b.X, b.Y);
        continue;
      }
      // Far ends are cut to the guard box first so that no walk runs through millions
      // of pixels outside the image.
      const std::vector<TPointF> segment{{static_cast<double>(a.X), static_cast<double>(a.Y)},
                                         {static_cast<double>(b.X), static_cast<double>(b.Y)}};
      for (const std::vector<TPointF>& part : ClipPolyline(segment, guard)) {
        for (size_t k = 0; k + 1 < part.size(); ++k)
          line(static_cast<int32_t>(std::lround(part[k].X)),
               static_cast<int32_t>(std::lround(part[k].Y)),
               static_cast<int32_t>(std::lround(part[k + 1].X)),
               static_cast<int32_t>(std::lround(part[k + 1].Y)));
      }
    }
  }
  return true;
}

bool TQtCanvas::DrawWideRuns(std::span<const TDevicePoint> points,
                             std::span<const int32_t> counts) {
  // Wider pens are few and large; QPainter's outline is cheap next to their pixels.
  constexpr int32_t kMaxDirectWidth = 16;
  const std::optional<DirectPixels> target = DirectTarget(kMaxDirectWidth);
  if (!target || Pen().Width < 2) return false;
  const TRect clip = target->Clip;
  if (clip.IsEmpty()) return true;
  const double r = Pen().Width / 2.0;
  // QPainter fills a pixel whose centre lies on the outline only on the outline's right or
  // bottom side; a tiny shift of the geometry does the same with closed intervals.
  constexpr double kShift = 1.0 / 256;
  const TRectF guard = Guard(clip, r + 2);
  // Fills the pixels of row y whose centres lie in [lo, hi].
  auto span = [&](int32_t y, double lo, double hi) {
    const double first = std::max(std::ceil(lo - 0.5), static_cast<double>(clip.Left));
    const double last = std::min(std::floor(hi - 0.5), static_cast<double>(clip.Right - 1));
    if (first > last) return;
    auto* row = reinterpret_cast<QRgb*>(target->Bits + static_cast<qsizetype>(y) * target->Stride);
    std::fill(row + static_cast<int32_t>(first), row + static_cast<int32_t>(last) + 1,
              target->Colour);
  };
  // The capsule of one segment: every point within r of it. Its cut with a row's centre
  // line is one interval (the capsule is convex): the union of the cuts of the two end
  // discs and of the band between them.
  auto capsule = [&](TPointF a, TPointF b) {
    a = {a.X + kShift, a.Y + kShift};
    b = {b.X + kShift, b.Y + kShift};
    const double dx = b.X - a.X, dy = b.Y - a.Y, length = std::hypot(dx, dy);
    const int32_t y0 = std::max(static_cast<int32_t>(std::floor(std::min(a.Y, b.Y) - r)), clip.Top);
    const int32_t y1 =
        std::min(static_cast<int32_t>(std::ceil(std::max(a.Y, b.Y) + r)), clip.Bottom - 1);
    // The band between the end discs: along the segment 0 <= t <= length, across it
    // |s| <= r. On the row at height ry above a, t and s are linear in x, so each bounds x
    // between two values that move linearly with ry; a bound whose coefficient is nil
    // holds for every x of a row or for none.
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    constexpr double kFlat = 1e-12;
    const double ux = length > 0 ? dx / length : 0, uy = length > 0 ? dy / length : 0;
    const bool alongX = std::abs(ux) >= kFlat, acrossX = std::abs(uy) >= kFlat;
    const double alongSlope = alongX ? -uy / ux : 0, alongFar = alongX ? length / ux : 0;
    const double acrossSlope = acrossX ? ux / uy : 0, acrossHalf = acrossX ? std::abs(r / uy) : 0;
    for (int32_t y = y0; y <= y1; ++y) {
      const double yc = y + 0.5, ry = yc - a.Y;
      double lo = kInfinity, hi = -kInfinity;
      for (const TPointF& end : {a, b}) {
        const double h = r * r - (yc - end.Y) * (yc - end.Y);
        if (h < 0) continue;
        const double half = std::sqrt(h);
        lo = std::min(lo, end.X - half);
        hi = std::max(hi, end.X + half);
      }
      if (length > 0) {
        double bandLo = -kInfinity, bandHi = kInfinity;
        if (alongX) {
          const double base = a.X + ry * alongSlope;
          bandLo = base + std::min(0.0, alongFar);
          bandHi = base + std::max(0.0, alongFar);
        } else if (ry * uy < 0 || ry * uy > length) {
          bandHi = -kInfinity;
        }
        if (acrossX) {
          const double base = a.X + ry * acrossSlope;
          bandLo = std::max(bandLo, base - acrossHalf);
          bandHi = std::min(bandHi, base + acrossHalf);
        } else if (std::abs(ry * ux) > r) {
          bandHi = -kInfinity;
        }
        if (bandLo <= bandHi) {
          lo = std::min(lo, bandLo);
          hi = std::max(hi, bandHi);
        }
      }
      if (lo <= hi) span(y, lo, hi);
    }
  };
  size_t start = 0;
  for (const int32_t c : counts) {
    const auto run = points.subspan(start, static_cast<size_t>(c));
    start += static_cast<size_t>(c);
    for (size_t i = 0; i + 1 < run.size(); ++i) {
      const TPointF a{static_cast<double>(run[i].X), static_cast<double>(run[i].Y)};
      const TPointF b{static_cast<double>(run[i + 1].X), static_cast<double>(run[i + 1].Y)};
      if (Inside(run.subspan(i, 2), guard)) {
        capsule(a, b);
        continue;
      }
      // A far end is cut at the guard, beyond which no pixel of the capsule can show.
      const TPointF segment[] = {a, b};
      for (const std::vector<TPointF>& part : ClipPolyline(segment, guard))
        for (size_t k = 0; k + 1 < part.size(); ++k) capsule(part[k], part[k + 1]);
    }
  }
  return true;
}

void TQtCanvas::DoPolyline(std::span<const TDevicePoint> points) {
  if (!Prepare(Use::Pen)) return;
  const int32_t count = static_cast<int32_t>(points.size());
  if (DrawThinRuns(points, std::span<const int32_t>(&count, 1))) return;
  if (DrawWideRuns(points, std::span<const int32_t>(&count, 1))) return;
  DrawOpenRuns(points, std::span<const int32_t>(&count, 1));
}

void TQtCanvas::DoPolyPolyline(std::span<const TDevicePoint> points,
                               std::span<const int32_t> counts) {
  if (!Prepare(Use::Pen)) return;
  if (DrawThinRuns(points, counts)) return;
  if (DrawWideRuns(points, counts)) return;
  DrawOpenRuns(points, counts);
}

void TQtCanvas::DoPolygon(std::span<const TDevicePoint> points, TFillRule rule) {
  const int32_t count = static_cast<int32_t>(points.size());
  DoPolyPolygon(points, std::span<const int32_t>(&count, 1), rule);
}

void TQtCanvas::DoPolyPolygon(std::span<const TDevicePoint> points, std::span<const int32_t> counts,
                              TFillRule rule) {
  // A one-pixel outline is cheaper drawn as lines over the fill than stroked by QPainter,
  // which turns every ring into a path first.
  const TPen& pen = Pen();
  if (image_ != nullptr && pen.Style == TPenStyle::Solid && pen.Width <= 1 &&
      Rop2() == TRop2::Copy) {
    if (Brush().Style != TBrushStyle::Clear && Prepare(Use::Brush))
      DrawPolygons(points, counts, rule);
    if (!Prepare(Use::Pen)) return;
    std::vector<TDevicePoint> rings;
    std::vector<int32_t> ringCounts;
    rings.reserve(points.size() + counts.size());
    size_t start = 0;
    for (const int32_t c : counts) {
      const auto ring = points.subspan(start, static_cast<size_t>(c));
      start += static_cast<size_t>(c);
      if (ring.empty()) continue;
      rings.insert(rings.end(), ring.begin(), ring.end());
      rings.push_back(ring.front());
      ringCounts.push_back(c + 1);
    }
    if (DrawThinRuns(rings, ringCounts)) return;
    DrawOpenRuns(rings, ringCounts);
    return;
  }
  if (Prepare(Use::PenAndBrush)) DrawPolygons(points, counts, rule);
}

void TQtCanvas::DoStrokePath(std::span<const TPathFigure> figures) {
  if (!Prepare(Use::Pen)) return;
  const TRectF guard = Guard(Bounds(), kGuardMargin + std::clamp(Pen().Width, 0, kMaxPenWidth));
  QPainterPath path;
  for (const TPathFigure& f : figures) {
    if (Inside(f.Points, guard)) {
      path.addPolygon(QPolygonF(ToQPolygon(f.Points)));
      if (f.Closed) path.closeSubpath();
      continue;
    }
    std::vector<TPointF> line = ToPointsF(f.Points);
    if (f.Closed) line.push_back(line.front());
    for (const std::vector<TPointF>& part : ClipPolyline(line, guard))
      path.addPolygon(ToQPolygonF(part));
  }
  painter_->setBrush(Qt::NoBrush);
  painter_->drawPath(path);
}

void TQtCanvas::DoSetPixel(TDevicePoint point, TColor color) {
  if (!Bounds().Contains(point) || !Prepare(Use::Fill)) return;
  painter_->fillRect(QRect(point.X, point.Y, 1, 1), ToQColor(color));
}

void TQtCanvas::DoArc(const TRect& box, TDevicePoint start, TDevicePoint end) {
  if (!Prepare(Use::Pen)) return;
  const TRectF guard = Guard(Bounds(), kGuardMargin + std::clamp(Pen().Width, 0, kMaxPenWidth));
  for (const std::vector<TPointF>& part : ClipPolyline(ArcPoints(box, start, end), guard))
    painter_->drawPolyline(ToQPolygonF(part));
}

void TQtCanvas::DoEllipse(const TRect& box) {
  if (!Prepare(Use::PenAndBrush)) return;
  const TRectF guard = Guard(Bounds(), kGuardMargin + std::clamp(Pen().Width, 0, kMaxPenWidth));
  const QPolygonF polygon = ToQPolygonF(ClipPolygon(EllipsePoints(box), guard));
  if (polygon.size() >= 2) painter_->drawPolygon(polygon);
}

void TQtCanvas::FillDeviceRect(const TRect& rect, const QBrush& brush) {
  const TRect visible = IntersectRect(rect, InflateRect(Bounds(), 1, 1));
  if (!visible.IsEmpty()) painter_->fillRect(ToQRect(visible), brush);
}

void TQtCanvas::DoFillRect(const TRect& rect) {
  if (Prepare(Use::Fill)) FillDeviceRect(rect, ToQColor(Brush().Color, Brush().Alpha));
}

void TQtCanvas::DoInvertRect(const TRect& rect) {
  if (!Capabilities().RasterOps || !Prepare(Use::Fill)) return;
  painter_->setCompositionMode(QPainter::RasterOp_NotDestination);
  FillDeviceRect(rect, Qt::white);
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  applied_.Valid = false;
}

void TQtCanvas::DoFillRegion(const TRegion& region) {
  if (!Prepare(Use::Fill)) return;
  const QColor colour = ToQColor(Brush().Color, Brush().Alpha);
  const TRegion visible = region.Combined(TRegion(Bounds()), TRegionOp::And);
  for (const TRect& r : visible.Rects()) painter_->fillRect(ToQRect(r), colour);
}

void TQtCanvas::DoGradientFillRect(TDevicePoint p1, TColor c1, TDevicePoint p2, TColor c2,
                                   TGradientDirection direction) {
  if (!Prepare(Use::Fill)) return;
  const bool horizontal = direction == TGradientDirection::Horizontal;
  QLinearGradient gradient(horizontal ? QPointF(p1.X, 0) : QPointF(0, p1.Y),
                           horizontal ? QPointF(p2.X, 0) : QPointF(0, p2.Y));
  gradient.setColorAt(0, ToQColor(c1));
  gradient.setColorAt(1, ToQColor(c2));
  FillDeviceRect(NormalizeRect({p1.X, p1.Y, p2.X, p2.Y}), QBrush(gradient));
}

void TQtCanvas::DoLinearGradientRect(const TRect& area, TDevicePoint from, TColorAlpha c1,
                                     TDevicePoint to, TColorAlpha c2) {
  // Two equal points define no direction; like a brush that could not be made, the area
  // stays unfilled.
  if (from == to || !Prepare(Use::Fill)) return;
  QLinearGradient gradient(QPointF(from.X, from.Y), QPointF(to.X, to.Y));
  gradient.setSpread(QGradient::RepeatSpread);
  gradient.setColorAt(0, ToQColor(c1.Color, c1.Alpha));
  gradient.setColorAt(1, ToQColor(c2.Color, c2.Alpha));
  FillDeviceRect(area, QBrush(gradient));
}

void TQtCanvas::DoRadialGradientEllipse(const TRect& box, TDevicePoint centre,
                                        TColorAlpha centreColour, TColorAlpha surroundColour) {
  const EllipseFrame e = FrameOf(box);
  if (e.Rx <= 0 || e.Ry <= 0 || !Prepare(Use::Fill)) return;
  // The gradient lives on the unit circle and is carried onto the ellipse by the brush
  // transform; the centre point becomes the focal point, kept inside the circle.
  double fx = (centre.X - e.Cx) / e.Rx;
  double fy = (centre.Y - e.Cy) / e.Ry;
  const double distance = std::hypot(fx, fy);
  if (distance > 0.999) fx *= 0.999 / distance, fy *= 0.999 / distance;
  QRadialGradient gradient(QPointF(0, 0), 1.0, QPointF(fx, fy));
  gradient.setColorAt(0, ToQColor(centreColour.Color, centreColour.Alpha));
  gradient.setColorAt(1, ToQColor(surroundColour.Color, surroundColour.Alpha));
  QBrush brush(gradient);
  brush.setTransform(QTransform(e.Rx, 0, 0, e.Ry, e.Cx, e.Cy));
  painter_->setBrush(brush);
  applied_.Valid = false;
  const TRectF guard = Guard(Bounds(), kGuardMargin);
  painter_->drawPolygon(ToQPolygonF(ClipPolygon(EllipsePoints(box), guard)));
}

const QFont& TQtCanvas::CurrentFont() {
  const TFont& f = Font();
  if (fontFor_ && *fontFor_ == f) return font_;
  QFont font(QString::fromUtf8(f.Face.data(), static_cast<qsizetype>(f.Face.size())));
  const int weight = f.Weight > 0 ? f.Weight : ((f.Style & kFontBold) != 0 ? 700 : 400);
  font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
  font.setItalic((f.Style & kFontItalic) != 0);
  font.setUnderline((f.Style & kFontUnderline) != 0);
  font.setStrikeOut((f.Style & kFontStrikeOut) != 0);
  const QPaintDevice* device = painter_ != nullptr ? painter_->device() : nullptr;
  double em = 12;
  if (f.Height < 0) {
    em = -static_cast<double>(f.Height);
  } else if (f.Height > 0) {
    // A positive height is the cell (ascent + descent); find the em size that gives it.
    QFont probe(font);
    probe.setPixelSize(1000);
    const double cell = QFontMetricsF(probe, device).height();
    em = cell > 0 ? f.Height * 1000.0 / cell : f.Height;
  }
  font.setPixelSize(static_cast<int>(std::clamp(std::round(em), 1.0, kMaxFontPixels + 1)));
  if (f.Width > 0) {
    const double natural = QFontMetricsF(font, device).averageCharWidth();
    if (natural > 0)
      font.setStretch(
          static_cast<int>(std::clamp(std::round(100.0 * f.Width / natural), 1.0, 4000.0)));
  }
  font_ = font;
  fontFor_ = f;
  rawFont_.reset();
  return font_;
}

bool TQtCanvas::DrawPlacedGlyphs(const QString& string, std::span<const int32_t> advances,
                                 QPointF origin) {
  // One glyph run for the whole text instead of a shaped drawText per character: the
  // glyphs of the font's own face at the given advances. A character the face lacks (Qt
  // would take it from another face) or a surrogate pair leaves it to the per-character
  // path.
  if (static_cast<size_t>(string.size()) != advances.size()) return false;
  if (!rawFont_) rawFont_ = QRawFont::fromFont(font_);
  if (!rawFont_->isValid()) return false;
  const QList<quint32> glyphs = rawFont_->glyphIndexesForString(string);
  if (glyphs.size() != string.size()) return false;
  for (qsizetype i = 0; i < string.size(); ++i)
    if (glyphs[i] == 0 || string.at(i).isSurrogate()) return false;
  QList<QPointF> positions;
  positions.reserve(glyphs.size());
  double x = origin.x();
  for (const int32_t a : advances) {
    positions.append(QPointF(x, origin.y()));
    x += a;
  }
  QGlyphRun run;
  run.setRawFont(*rawFont_);
  run.setGlyphIndexes(glyphs);
  run.setPositions(positions);
  run.setUnderline(font_.underline());
  run.setStrikeOut(font_.strikeOut());
  painter_->drawGlyphRun(QPointF(0, 0), run);
  return true;
}

void TQtCanvas::DoTextOut(TDevicePoint origin, std::u16string_view text,
                          std::span<const int32_t> advances) {
  const QFont& font = CurrentFont();
  if (font.pixelSize() > kMaxFontPixels || !Prepare(Use::Text)) return;
  const QString string = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  const QFontMetricsF metrics(font, painter_->device());
  double width = 0;
  if (advances.empty()) {
    width = metrics.horizontalAdvance(string);
  } else {
    for (const int32_t a : advances) width += a;
  }
  // Skip text that cannot reach the surface, before far coordinates reach the painter.
  const double reach = std::abs(width) + metrics.height() + kGuardMargin;
  const TRectF guard = Guard(Bounds(), reach);
  if (origin.X < guard.Left || origin.X > guard.Right || origin.Y < guard.Top ||
      origin.Y > guard.Bottom)
    return;

  double dx = 0;
  if (TextAlign().Horz == TTextHAlign::Center) dx = -width / 2;
  if (TextAlign().Horz == TTextHAlign::Right) dx = -width;
  double baseline = 0;
  if (TextAlign().Vert == TTextVAlign::Top) baseline = metrics.ascent();
  if (TextAlign().Vert == TTextVAlign::Bottom) baseline = -metrics.descent();

  QPainter& p = *painter_;
  p.save();
  p.translate(origin.X, origin.Y);
  // Escapement turns counter-clockwise on the screen; QPainter turns clockwise with Y down.
  p.rotate(-Font().Escapement / 10.0);
  if (Brush().Style == TBrushStyle::Solid)
    p.fillRect(QRectF(dx, baseline - metrics.ascent(), width, metrics.height()),
               ToQColor(Brush().Color, Brush().Alpha));
  p.setFont(font);
  p.setPen(ToQColor(TextColor()));
  applied_.Valid = false;
  if (advances.empty()) {
    p.drawText(QPointF(dx, baseline), string);
  } else if (!DrawPlacedGlyphs(string, advances, QPointF(dx, baseline))) {
    double x = dx;
    for (qsizetype i = 0; i < string.size(); ++i) {
      const qsizetype length = string.at(i).isHighSurrogate() && i + 1 < string.size() &&
                                       string.at(i + 1).isLowSurrogate()
                                   ? 2
                                   : 1;
      p.drawText(QPointF(x, baseline), string.mid(i, length));
      for (qsizetype k = 0; k < length; ++k) x += advances[static_cast<size_t>(i + k)];
      i += length - 1;
    }
  }
  p.restore();
}

TSize TQtCanvas::DoTextExtent(std::u16string_view text) {
  const QFont& font = CurrentFont();
  const QFontMetricsF metrics(font, painter_ != nullptr ? painter_->device() : nullptr);
  const QString string = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  return {ClampToDevice(metrics.horizontalAdvance(string)), ClampToDevice(metrics.height())};
}

TTextMetrics TQtCanvas::DoGetTextMetrics() {
  const QFont& font = CurrentFont();
  const QFontMetricsF metrics(font, painter_ != nullptr ? painter_->device() : nullptr);
  // Rounded as a whole, so ascent + descent is the same cell height TextExtent gives.
  const int32_t height = ClampToDevice(metrics.height());
  const int32_t ascent = std::min(height, ClampToDevice(metrics.ascent()));
  return {height, ascent, height - ascent, ClampToDevice(metrics.averageCharWidth())};
}

void TQtCanvas::DoStretchImage(const TPixelView& pixels, const TRect& source, const TRect& dest,
                               uint32_t rop) {
  if (!Prepare(Use::Image)) return;
  const unsigned index = (rop >> 16) & 0xFF;
  // An operation that involves the brush pattern has no QPainter mode; it is drawn as a
  // plain copy, which keeps the picture visible.
  const bool usesPattern = (index >> 4) != (index & 0x0F);
  const RopEntry entry = usesPattern ? kSourceDestOps[0x0C] : kSourceDestOps[index & 0x0F];

  // The source cut to the image and where that part lands, in floating point.
  const double sx = static_cast<double>(dest.Width()) / static_cast<double>(source.Width());
  const double sy = static_cast<double>(dest.Height()) / static_cast<double>(source.Height());
  const int32_t srcL = std::max(source.Left, 0);
  const int32_t srcT = std::max(source.Top, 0);
  const int32_t srcR = std::min(source.Right, pixels.Width);
  const int32_t srcB = std::min(source.Bottom, pixels.Height);
  if (srcR <= srcL || srcB <= srcT) return;
  const auto destX = [&](double x) { return dest.Left + (x - source.Left) * sx; };
  const auto destY = [&](double y) { return dest.Top + (y - source.Top) * sy; };
  const TRectF guard = Guard(Bounds(), 2);
  const double vL = std::max(destX(srcL), guard.Left);
  const double vT = std::max(destY(srcT), guard.Top);
  const double vR = std::min(destX(srcR), guard.Right);
  const double vB = std::min(destY(srcB), guard.Bottom);
  if (vR <= vL || vB <= vT) return;

  QPainter& p = *painter_;
  switch (entry.Op) {
    case ImageOp::Nothing:
      return;
    case ImageOp::Black:
    case ImageOp::White:
      p.fillRect(QRectF(vL, vT, vR - vL, vB - vT),
                 entry.Op == ImageOp::Black ? Qt::black : Qt::white);
      return;
    case ImageOp::InvertDestination:
      if (!Capabilities().RasterOps) return;
      p.setCompositionMode(QPainter::RasterOp_NotDestination);
      p.fillRect(QRectF(vL, vT, vR - vL, vB - vT), Qt::white);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      applied_.Valid = false;
      return;
    case ImageOp::Compose:
      break;
  }
  std::vector<uint8_t> scratch;
  const QImage image = WrapPixels(pixels, scratch);
  if (image.isNull()) return;
  if (entry.Mode != QPainter::CompositionMode_SourceOver && Capabilities().RasterOps)
    p.setCompositionMode(entry.Mode);

  // Only whole source pixels go to QPainter: it handles fractional source rectangles of
  // a heavily magnified image imprecisely. Keep the source pixels that reach the visible
  // part, and their exact destination.
  const int32_t k0x = std::clamp(
      static_cast<int32_t>(std::floor(source.Left + (vL - dest.Left) / sx)), srcL, srcR - 1);
  const int32_t k0y = std::clamp(
      static_cast<int32_t>(std::floor(source.Top + (vT - dest.Top) / sy)), srcT, srcB - 1);
  const int32_t k1x = std::clamp(
      static_cast<int32_t>(std::ceil(source.Left + (vR - dest.Left) / sx)), k0x + 1, srcR);
  const int32_t k1y =
      std::clamp(static_cast<int32_t>(std::ceil(source.Top + (vB - dest.Top) / sy)), k0y + 1, srcB);
  const QRectF target(destX(k0x), destY(k0y), destX(k1x) - destX(k0x), destY(k1y) - destY(k0y));
  const TRectF reach = Guard(Bounds(), kImageReach);
  if (target.left() >= reach.Left && target.right() <= reach.Right && target.top() >= reach.Top &&
      target.bottom() <= reach.Bottom) {
    p.drawImage(target, image, QRectF(k0x, k0y, k1x - k0x, k1y - k0y));
  } else {
    // Magnified so far that one source pixel covers more than the surface: pick the
    // pixel under each visible pixel centre.
    const int x0 = static_cast<int>(std::floor(vL));
    const int y0 = static_cast<int>(std::floor(vT));
    const int w = static_cast<int>(std::ceil(vR)) - x0;
    const int h = static_cast<int>(std::ceil(vB)) - y0;
    QImage part(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
      const int sy0 =
          std::clamp(static_cast<int>(std::floor(source.Top + (y0 + y + 0.5 - dest.Top) / sy)),
                     srcT, srcB - 1);
      for (int x = 0; x < w; ++x) {
        const int sx0 =
            std::clamp(static_cast<int>(std::floor(source.Left + (x0 + x + 0.5 - dest.Left) / sx)),
                       srcL, srcR - 1);
        part.setPixel(x, y, image.pixel(sx0, sy0));
      }
    }
    p.drawImage(QPoint(x0, y0), part);
  }
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  applied_.Valid = false;
}

}  // namespace draftwell
