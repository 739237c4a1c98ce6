#include "viewer/KQImage.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/Region.h"
#include "platform/qt/QtCanvas.h"
#include "render/SharedView.h"

namespace draftwell {

namespace {

// Each move event of the Alt+Ctrl drag zooms by one step: down in, up out.
constexpr double kDragZoomIn = 1.1;
constexpr double kDragZoomOut = 0.9;

double ScreenMillimetresPerPixel() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const double mm = screen->physicalSize().width();
    const double pixels = screen->geometry().width() * screen->devicePixelRatio();
    if (mm > 0 && pixels > 0) return mm / pixels;
  }
  return 25.4 / 96;  // what a screen of unknown size is taken to be
}

// The client area's size and the whole of it as the visible part, in the device
// coordinates the picture is drawn in, for the drawing image to read while it draws; the
// area is marked unknown again afterwards, also when drawing throws.
class TPublishedView {
 public:
  explicit TPublishedView(QSize client) {
    VisibleArea() = {0, 0, client.width(), client.height()};
    LastVisibleArea() = VisibleArea();
    VisibleClientSize() = {client.width(), client.height()};
  }
  ~TPublishedView() {
    VisibleArea().Left = INT32_MAX;
    VisibleArea().Top = INT32_MAX;
  }
  TPublishedView(const TPublishedView&) = delete;
  TPublishedView& operator=(const TPublishedView&) = delete;
};

class TFlagGuard {
 public:
  explicit TFlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagGuard() { flag_ = false; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& flag_;
};

TRegion ToRegion(const QRegion& region) {
  TRegion out;
  for (const QRect& r : region)
    out.Combine(TRegion(TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}),
                TRegionOp::Or);
  return out;
}

// Moves the pixels of a 32-bit image by (dx, dy); what moves out is lost, what is
// uncovered keeps old pixels for the caller to draw over.
void ShiftPixels(QImage& image, int dx, int dy) {
  const int width = image.width(), height = image.height();
  const int rowPixels = width - std::abs(dx);
  if (rowPixels <= 0 || std::abs(dy) >= height || image.depth() != 32) return;
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  const size_t bytes = static_cast<size_t>(rowPixels) * 4;
  const int from = std::max(0, -dx) * 4, to = std::max(0, dx) * 4;
  const auto move = [&](int y) {
    std::memmove(bits + y * stride + to, bits + (y - dy) * stride + from, bytes);
  };
  if (dy > 0) {
    for (int y = height - 1; y >= dy; --y) move(y);
  } else {
    for (int y = 0; y < height + dy; ++y) move(y);
  }
}

int32_t ToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, -kMaxDeviceCoord, kMaxDeviceCoord));
}

}  // namespace

TkqImage::TkqImage(QWidget* parent) : QAbstractScrollArea(parent) {
  // Scroll bars that come and go would change the client area, and with it the view
  // centre, in the middle of a zoom about that centre.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  MillimetresPerPixel = ScreenMillimetresPerPixel();
  picture_.OnChange = [this](TPicture&) { PictureChanged(); };
  picture_.OnProgress = [this](TGraphic& sender, TProgressStage stage, int percent,
                               const std::string& message) {
    if (OnProgress) OnProgress(sender, stage, percent, message);
  };
}

TkqImage::~TkqImage() {
  picture_.OnChange = nullptr;
  picture_.OnProgress = nullptr;
}

void TkqImage::LoadFromFile(const std::string& fileName) {
  picture_.LoadFromFile(fileName);
  ResetToPictureSize();
}

void TkqImage::LoadFromClipboardFormat(std::string_view format, std::string_view data) {
  picture_.LoadFromClipboardFormat(format, data);
  ResetToPictureSize();
}

bool TkqImage::IsEmpty() const {
  const TGraphic* graphic = picture_.Graphic();
  return graphic == nullptr || graphic->Empty() || graphic->Width() <= 0 || graphic->Height() <= 0;
}

bool TkqImage::PhysicalWidthKnown() const {
  return std::isfinite(PhysicalWidth) && PhysicalWidth > 0 && std::isfinite(MillimetresPerPixel) &&
         MillimetresPerPixel > 0;
}

QSize TkqImage::ClientSize() const {
  return viewport()->size();
}

TDevicePoint TkqImage::ViewCenter() const {
  const QSize client = ClientSize();
  return {client.width() / 2, client.height() / 2};
}

double TkqImage::Scale() const {
  if (IsEmpty() || rect_.IsEmpty()) return 1;
  const double width = static_cast<double>(rect_.Width());
  if (PhysicalWidthKnown()) return width * MillimetresPerPixel / PhysicalWidth;
  return width / picture_.Width();
}

void TkqImage::SetScale(double value) {
  ZoomAt(true, ViewCenter(), value);
}

double TkqImage::LimitScale(double scale) const {
  const double side = static_cast<double>(std::max(rect_.Width(), rect_.Height()));
  const double current = Scale();
  if (std::isnan(scale) || side <= 0 || !(current > 0)) return scale;
  if (side * scale / current > kMaxPictureSize) scale = current * kMaxPictureSize / side;
  if (side * scale / current < kMinPictureSide) scale = current * kMinPictureSide / side;
  return scale;
}

void TkqImage::ZoomAt(bool absolute, TDevicePoint point, double factor) {
  if (IsEmpty() || rect_.IsEmpty() || !(factor > 0)) return;
  const double width = static_cast<double>(rect_.Width());
  double ratio = factor;
  if (absolute) {
    const double scale = LimitScale(factor);
    if (PhysicalWidthKnown())
      ratio = std::round(scale * PhysicalWidth / MillimetresPerPixel) / width;
    else
      ratio = scale * picture_.Width() / width;
  } else if (ratio < 1) {
    // Zooming out stops where the larger side reaches the minimum; a picture that is
    // already smaller is left alone.
    const double side = std::max(width, static_cast<double>(rect_.Height()));
    if (side * ratio < kMinPictureSide) ratio = kMinPictureSide / side;
    if (ratio >= 1) return;
  }
  if (!std::isfinite(ratio) || !(ratio > 0)) return;
  ApplyScale(ZoomOrigin(absolute, point, ratio), ratio);
}

TDevicePoint TkqImage::ZoomOrigin(bool absolute, TDevicePoint point, double ratio) const {
  const TDevicePoint fixed = absolute ? ViewCenter() : point;
  const QSize client = ClientSize();
  const auto axis = [&](double position, double size, double clientSize, double fixedAt) {
    // A picture that fits the client area is centred in it; growing it about its own
    // centre keeps it where the centring will put it.
    if (size > clientSize || virtual_) return fixedAt - ratio * (fixedAt - position);
    return position - (ratio - 1) * size / 2;
  };
  return {
      ClampToDevice(axis(rect_.Left, static_cast<double>(rect_.Width()), client.width(), fixed.X)),
      ClampToDevice(
          axis(rect_.Top, static_cast<double>(rect_.Height()), client.height(), fixed.Y))};
}

void TkqImage::ApplyScale(TDevicePoint topLeft, double factor) {
  if (IsEmpty() || rect_.IsEmpty() || !(factor > 0) || !std::isfinite(factor)) return;
  const double width = static_cast<double>(rect_.Width());
  // The height follows the graphic's aspect ratio, so that rounding does not pile up over
  // many zooms.
  const double height = std::round(width * picture_.Height() / picture_.Width());
  const double newWidth = std::round(width * factor);
  const double newHeight = std::round(height * factor);
  const double side = std::max(newWidth, newHeight);
  if (side > kMaxPictureSize || (side > kMaxControlSide && !IsBigScale)) return;
  if (newWidth < 1 || newHeight < 1) return;
  const TRect target = Arranged(topLeft.X, topLeft.Y, static_cast<int64_t>(newWidth),
                                static_cast<int64_t>(newHeight));
  if (target == rect_) return;
  // One continuous zoom drag is one step back, however many moves it took.
  if (!(zoomDragging_ && zoomDragPushed_)) history_.push_back({rect_, virtual_});
  if (zoomDragging_) zoomDragPushed_ = true;
  align_ = TkqAlign::None;
  Place(target.Left, target.Top, target.Width(), target.Height());
  DoScaling();
}

void TkqImage::ZoomToRect(const TRect& rect) {
  const TRect band = NormalizeRect(rect);
  if (IsEmpty() || rect_.IsEmpty() || band.Width() < 1 || band.Height() < 1) return;
  const QSize client = ClientSize();
  double factor = std::min(client.width() / static_cast<double>(band.Width()),
                           client.height() / static_cast<double>(band.Height()));
  const double side = static_cast<double>(std::max(rect_.Width(), rect_.Height()));
  const double limit = IsBigScale ? kMaxPictureSize : kMaxControlSide;
  if (side * factor > limit) factor = limit / side;
  if (factor < 1) return;
  // The rectangle's centre comes to the view centre.
  const double centreX = (band.Left + static_cast<double>(band.Right)) / 2;
  const double centreY = (band.Top + static_cast<double>(band.Bottom)) / 2;
  const TDevicePoint view = ViewCenter();
  ApplyScale({ClampToDevice(view.X - factor * (centreX - rect_.Left)),
              ClampToDevice(view.Y - factor * (centreY - rect_.Top))},
             factor);
}

TRect TkqImage::Arranged(int64_t left, int64_t top, int64_t width, int64_t height) const {
  if (width < 1 || height < 1) return {};
  const QSize client = ClientSize();
  const auto axis = [](int64_t position, int64_t size, int64_t clientSize) {
    if (size < clientSize) return (clientSize - size) / 2;
    return std::clamp<int64_t>(position, clientSize - size, 0);
  };
  const int64_t x = axis(left, width, client.width());
  const int64_t y = axis(top, height, client.height());
  return {ToInt32(x), ToInt32(y), ToInt32(x + width), ToInt32(y + height)};
}

void TkqImage::Place(int64_t left, int64_t top, int64_t width, int64_t height) {
  rect_ = Arranged(left, top, width, height);
  client_ = ClientSize();
  virtual_ = std::max(rect_.Width(), rect_.Height()) > kMaxControlSide;
  SyncScrollBars();
  viewport()->update();
}

void TkqImage::SyncScrollBars() {
  TFlagGuard syncing(syncing_);
  const QSize client = ClientSize();
  const auto sync = [](QScrollBar& bar, int64_t position, int64_t size, int clientSize) {
    const int64_t range = std::max<int64_t>(0, size - clientSize);
    bar.setRange(0, static_cast<int>(range));
    bar.setPageStep(std::max(1, clientSize));
    bar.setSingleStep(std::max(1, clientSize / 20));
    bar.setValue(static_cast<int>(std::clamp<int64_t>(-position, 0, range)));
  };
  sync(*horizontalScrollBar(), rect_.Left, rect_.Width(), client.width());
  sync(*verticalScrollBar(), rect_.Top, rect_.Height(), client.height());
}

void TkqImage::scrollContentsBy(int, int) {
  if (syncing_ || rect_.IsEmpty()) return;
  const QSize client = ClientSize();
  if (rect_.Width() > client.width()) {
    const int64_t width = rect_.Width();
    rect_.Left = -horizontalScrollBar()->value();
    rect_.Right = ToInt32(rect_.Left + width);
  }
  if (rect_.Height() > client.height()) {
    const int64_t height = rect_.Height();
    rect_.Top = -verticalScrollBar()->value();
    rect_.Bottom = ToInt32(rect_.Top + height);
  }
  viewport()->update();
}

void TkqImage::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  if (align_ == TkqAlign::Client) {
    Fit();
    return;
  }
  if (width < 1 || height < 1) return;
  double w = width, h = height;
  const double limit = IsBigScale ? kMaxPictureSize : kMaxControlSide;
  if (std::max(w, h) > limit) {
    const double k = limit / std::max(w, h);
    w = std::max(1.0, std::floor(w * k));
    h = std::max(1.0, std::floor(h * k));
  }
  Place(left, top, static_cast<int64_t>(w), static_cast<int64_t>(h));
}

void TkqImage::SetAlign(TkqAlign align) {
  align_ = align;
  if (align_ == TkqAlign::Client) Fit();
}

void TkqImage::Fit() {
  const QSize client = ClientSize();
  if (IsEmpty() || client.width() < 1 || client.height() < 1) {
    client_ = client;  // fitted once the view has a size (resizeEvent)
    return;
  }
  const double gw = picture_.Width(), gh = picture_.Height();
  double w = client.width();
  double h = std::round(w * gh / gw);
  if (h > client.height()) {
    h = client.height();
    w = std::round(h * gw / gh);
  }
  // An extremely thin picture still shows as a line one pixel wide.
  w = std::clamp<double>(w, 1, kMaxControlSide);
  h = std::clamp<double>(h, 1, kMaxControlSide);
  Place(0, 0, static_cast<int64_t>(w), static_cast<int64_t>(h));
}

void TkqImage::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  const QSize client = ClientSize();
  if (client == client_) return;
  if (align_ == TkqAlign::Client) {
    Fit();
    return;
  }
  if (rect_.IsEmpty()) {
    client_ = client;
    SyncScrollBars();
    return;
  }
  // The drawing point at the view centre stays there; a small picture is centred again.
  const int64_t left = rect_.Left + (client.width() - client_.width()) / 2;
  const int64_t top = rect_.Top + (client.height() - client_.height()) / 2;
  Place(left, top, rect_.Width(), rect_.Height());
}

void TkqImage::PreviousScale() {
  if (history_.empty()) return;
  const TkqScale entry = history_.back();
  history_.pop_back();
  align_ = TkqAlign::None;
  Place(entry.Bounds.Left, entry.Bounds.Top, entry.Bounds.Width(), entry.Bounds.Height());
  DoScaling();
}

void TkqImage::ResetToPictureSize() {
  history_.clear();
  if (IsEmpty()) {
    rect_ = {};
    virtual_ = false;
    SyncScrollBars();
    viewport()->update();
  } else if (align_ == TkqAlign::Client) {
    Fit();
  } else {
    SetBounds(rect_.Left, rect_.Top, picture_.Width(), picture_.Height());
  }
  DoScaling();
}

void TkqImage::PictureChanged() {
  // A graphic that reports a change while it draws must not start another render.
  if (rendering_) return;
  ++serial_;
  const TGraphic* graphic = picture_.Graphic();
  const bool replaced = graphic != shownGraphic_;
  shownGraphic_ = graphic;
  if (IsEmpty()) {
    history_.clear();
    rect_ = {};
    virtual_ = false;
    SyncScrollBars();
  } else if (replaced || rect_.IsEmpty()) {
    // The history holds places of the old picture; a new one starts its own.
    history_.clear();
    if (align_ == TkqAlign::Client)
      Fit();
    else if (rect_.IsEmpty())
      SetBounds(0, 0, picture_.Width(), picture_.Height());
  }
  viewport()->update();
}

bool TkqImage::ShowDrawingPoint(const TPoint3& point, const TBox3& extents, double percent) {
  const double left = extents.TopLeft.X, right = extents.BottomRight.X;
  const double top = extents.TopLeft.Y, bottom = extents.BottomRight.Y;
  if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) ||
      !std::isfinite(bottom))
    return false;
  if (!(point.X >= left && point.X <= right && point.Y >= bottom && point.Y <= top)) return false;
  if (IsEmpty() || rect_.IsEmpty()) return false;
  ZoomAt(true, ViewCenter(), percent / 100);
  const double fx = right > left ? (point.X - left) / (right - left) : 0.5;
  const double fy = top > bottom ? (top - point.Y) / (top - bottom) : 0.5;
  const TDevicePoint centre = ViewCenter();
  const double width = static_cast<double>(rect_.Width());
  const double height = static_cast<double>(rect_.Height());
  Place(std::llround(centre.X - width * fx), std::llround(centre.Y - height * fy), rect_.Width(),
        rect_.Height());
  DoScaling();
  return true;
}

void TkqImage::DoScaling() {
  if (OnScaling) OnScaling(*this);
}

void TkqImage::Refresh() {
  ++serial_;
  viewport()->update();
}

void TkqImage::RenderFrame() {
  const QSize client = ClientSize();
  const TFrameKey key{rect_, client.width(), client.height(), serial_};
  if (frameValid_ && key == frameKey_) return;
  const TFrameKey last = frameKey_;
  const bool hadFrame = frameValid_ && paintError_.empty();
  frameKey_ = key;
  frameValid_ = true;
  paintError_.clear();
  if (client.isEmpty()) {
    frame_ = QImage();
    return;
  }
  const QColor background = viewport()->palette().color(viewport()->backgroundRole());
  TGraphic* graphic = picture_.Graphic();
  // After a pan the frame keeps what is still in view, and only the uncovered strips are
  // drawn: the graphic culls against the clip, so a pan costs the strips, not the view.
  const int64_t dx = static_cast<int64_t>(rect_.Left) - last.Picture.Left;
  const int64_t dy = static_cast<int64_t>(rect_.Top) - last.Picture.Top;
  std::optional<TRegion> uncovered;
  if (hadFrame && last.Serial == serial_ && last.Width == client.width() &&
      last.Height == client.height() && last.Picture.Width() == rect_.Width() &&
      last.Picture.Height() == rect_.Height() && !rect_.IsEmpty() &&
      std::abs(dx) < client.width() && std::abs(dy) < client.height() && frame_.size() == client) {
    ShiftPixels(frame_, static_cast<int>(dx), static_cast<int>(dy));
    const TRect all{0, 0, client.width(), client.height()};
    uncovered = TRegion(all).Combined(
        TRegion(OffsetRect(all, static_cast<int32_t>(dx), static_cast<int32_t>(dy))),
        TRegionOp::Diff);
  } else {
    if (frame_.size() != client) frame_ = QImage(client, QImage::Format_RGB32);
    if (MillimetresPerPixel > 0 && std::isfinite(MillimetresPerPixel)) {
      // Canvas millimetres (line weights) then match the screen's.
      const int dotsPerMetre = static_cast<int>(std::clamp(1000 / MillimetresPerPixel, 1.0, 1e6));
      frame_.setDotsPerMeterX(dotsPerMetre);
      frame_.setDotsPerMeterY(dotsPerMetre);
    }
    frame_.fill(background);
  }
  TFlagGuard rendering(rendering_);
  try {
    TQtCanvas canvas(static_cast<QPaintDevice&>(frame_), TTargetKind::Screen);
    const bool drawable = graphic != nullptr && !IsEmpty() && !rect_.IsEmpty();
    if (uncovered) {
      canvas.SetBrush({TBrushStyle::Solid, RGBColor(static_cast<uint8_t>(background.red()),
                                                    static_cast<uint8_t>(background.green()),
                                                    static_cast<uint8_t>(background.blue()))});
      // One strip at a time: a plain rectangle lets the painter cut long lines short,
      // where a region of two strips would have them rasterized whole.
      for (const TRect& strip : uncovered->Rects()) {
        canvas.SetClipRect(strip);
        canvas.FillRect(strip);
        if (drawable) graphic->Draw(canvas, rect_);
      }
    } else if (drawable) {
      graphic->Draw(canvas, rect_);
    }
  } catch (const std::exception& e) {
    // Drawing errors do not escape a paint: the frame says what went wrong and keeps
    // what was drawn before the failure.
    paintError_ = e.what();
    QPainter painter(&frame_);
    painter.setPen(Qt::red);
    painter.drawText(
        QRect(QPoint(8, 8), client - QSize(16, 16)), Qt::AlignLeft | Qt::TextWordWrap,
        tr("The picture could not be drawn: %1").arg(QString::fromStdString(e.what())));
  }
}

const QImage& TkqImage::VisibleFrame() {
  TPublishedView published(ClientSize());
  RenderFrame();
  return frame_;
}

void TkqImage::paintEvent(QPaintEvent* event) {
  TPublishedView published(ClientSize());
  RenderFrame();
  {
    QPainter painter(viewport());
    if (!frame_.isNull()) painter.drawImage(event->rect(), frame_, event->rect());
  }
  if (!OnPaint && !selecting_) return;
  TQtCanvas canvas(*viewport(), TTargetKind::Screen, ToRegion(event->region()));
  try {
    if (OnPaint) OnPaint(*this, canvas);
  } catch (const std::exception& e) {
    paintError_ = e.what();
  }
  if (selecting_) DrawZoomRect(canvas);
}

TRect TkqImage::ZoomRect() const {
  if (!selecting_) return {};
  return NormalizeRect({bandStart_.X, bandStart_.Y, bandEnd_.X, bandEnd_.Y});
}

void TkqImage::DrawZoomRect(TCanvas& canvas) const {
  // Drawn over the last rendered frame, which every paint puts back, so no raster
  // operation is needed to take it away again: white under black dots shows on any
  // picture.
  const TRect band = ZoomRect();
  const TDevicePoint corners[] = {{band.Left, band.Top},
                                  {band.Right, band.Top},
                                  {band.Right, band.Bottom},
                                  {band.Left, band.Bottom},
                                  {band.Left, band.Top}};
  TCanvasStateGuard saved(canvas);
  canvas.SetPen({0xFFFFFF, 0, TPenStyle::Solid});
  canvas.Polyline(corners);
  canvas.SetPen({0x000000, 0, TPenStyle::Dot});
  canvas.Polyline(corners);
}

TDevicePoint TkqImage::ClampToVisiblePicture(QPoint p) const {
  const QSize client = ClientSize();
  const TRect visible = IntersectRect(rect_, {0, 0, client.width(), client.height()});
  return {std::clamp(p.x(), visible.Left, std::max(visible.Left, visible.Right)),
          std::clamp(p.y(), visible.Top, std::max(visible.Top, visible.Bottom))};
}

void TkqImage::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const Qt::MouseButton button = event->button();
  const bool alt = event->modifiers().testFlag(Qt::AltModifier);
  const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
  event->accept();
  if (button == Qt::LeftButton && !MouseRect) return;
  if (MouseActionRunning() || IsEmpty()) return;
  if (button == Qt::LeftButton && alt && ctrl) {
    zoomDragging_ = true;
    zoomDragPushed_ = false;
    zoomOrigin_ = {pos.x(), pos.y()};
    zoomDragLastY_ = pos.y();
    return;
  }
  const bool panButton =
      button == Qt::RightButton || button == Qt::MiddleButton || (button == Qt::LeftButton && alt);
  if (Drag && panButton) {
    panning_ = true;
    panButton_ = button;
    panLast_ = pos;
    restoreCursor_ = viewport()->testAttribute(Qt::WA_SetCursor);
    savedCursor_ = viewport()->cursor();
    viewport()->setCursor(Qt::ClosedHandCursor);
    return;
  }
  if (Zoom && button == Qt::LeftButton && !event->buttons().testFlag(Qt::RightButton)) {
    selecting_ = true;
    bandStart_ = bandEnd_ = ClampToVisiblePicture(pos);
    viewport()->update();
  }
}

void TkqImage::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  event->accept();
  if (panning_) {
    // The drawing point under the mouse follows the mouse.
    const QPoint delta = panLast_ - pos;
    panLast_ = pos;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + delta.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + delta.y());
  }
  if (selecting_) {
    bandEnd_ = ClampToVisiblePicture(pos);
    viewport()->update();
  }
  if (zoomDragging_) {
    const int dy = pos.y() - zoomDragLastY_;
    zoomDragLastY_ = pos.y();
    if (dy > 0) ZoomAt(false, zoomOrigin_, kDragZoomIn);
    if (dy < 0) ZoomAt(false, zoomOrigin_, kDragZoomOut);
  }
}

void TkqImage::mouseReleaseEvent(QMouseEvent* event) {
  const Qt::MouseButton button = event->button();
  event->accept();
  if (zoomDragging_) {
    zoomDragging_ = false;
    return;
  }
  // The pan ends with the button that started it, whatever the modifiers are by then.
  if (panning_ && button == panButton_) {
    EndPan();
    return;
  }
  if (selecting_ && button == Qt::LeftButton) {
    const TRect band = ZoomRect();
    selecting_ = false;
    viewport()->update();
    ZoomToRect(band);
  }
}

void TkqImage::EndPan() {
  panning_ = false;
  panButton_ = Qt::NoButton;
  if (restoreCursor_)
    viewport()->setCursor(savedCursor_);
  else
    viewport()->unsetCursor();
}

void TkqImage::CancelMouseAction() {
  if (selecting_) {
    selecting_ = false;
    viewport()->update();
  }
  if (panning_) EndPan();
  zoomDragging_ = false;
}

void TkqImage::keyPressEvent(QKeyEvent* event) {
  // A key ends a mouse action and does nothing else, so Escape cancels a rubber band
  // without also reaching the window.
  if (MouseActionRunning()) {
    CancelMouseAction();
    event->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

bool TkqImage::event(QEvent* event) {
  if (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Hide)
    CancelMouseAction();
  return QAbstractScrollArea::event(event);
}

}  // namespace draftwell
