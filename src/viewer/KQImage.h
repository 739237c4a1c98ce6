#pragma once
// TkqImage: the scrollable view in which the viewer shows a picture (a drawing image or a
// raster picture). It never draws the drawing itself: it keeps the picture's logical
// rectangle in its client area, scrolls it, zooms it, and asks the graphic to draw the part
// that is visible. Pictures whose side exceeds 32 767 pixels ("virtual mode", allowed with
// IsBigScale) work the same way, since only the visible part is ever rendered.
//
// Coordinates: "client" coordinates are the pixels of the view's client area (the
// viewport), Y down. PictureRect gives the whole picture in them; it may reach far outside
// the client area when zoomed in.

#include <QAbstractScrollArea>
#include <QCursor>
#include <QImage>
#include <QPoint>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/Geometry.h"
#include "platform/Canvas.h"
#include "platform/DeviceTypes.h"
#include "platform/Graphic.h"
#include "platform/Picture.h"

namespace draftwell {

/// One step of the scale history: where the picture was before a zoom.
struct TkqScale {
  TRect Bounds;          // PictureRect at the time, client coordinates
  bool Virtual = false;  // whether the picture was larger than 32 767 pixels then
  friend bool operator==(const TkqScale&, const TkqScale&) = default;
};

/// How the picture follows the client area: None keeps its size and position; Client fits
/// it inside the client area with its aspect ratio, centred, and again after every resize.
enum class TkqAlign { None, Client };

class TkqImage : public QAbstractScrollArea {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(TkqImage& sender)>;
  /// The canvas draws on the client area (client coordinates) after the picture; it is
  /// valid only during the call.
  using TPaintEvent = std::function<void(TkqImage& sender, TCanvas& canvas)>;

  /// Largest side of a picture outside virtual mode, and without IsBigScale at all.
  static constexpr int32_t kMaxControlSide = 32767;
  /// Largest side of a picture in virtual mode, in pixels.
  static constexpr int32_t kMaxPictureSize = 180'000'000;
  /// An absolute zoom or a zoom out never makes the larger side smaller than this.
  static constexpr int32_t kMinPictureSide = 100;

  explicit TkqImage(QWidget* parent = nullptr);
  ~TkqImage() override;

  /// The picture shown; replacing or changing its graphic redraws the view. A new graphic
  /// clears the history and is fitted when aligned to Client; otherwise it takes the
  /// picture's rectangle, or its own size when the view held none.
  TPicture& Picture() { return picture_; }
  /// Loads the file through the picture (the class registered for its extension), then
  /// ResetToPictureSize. Errors pass to the caller; the previous picture then stays.
  void LoadFromFile(const std::string& fileName);
  /// Loads clipboard data through the picture (the class linked to the format), then
  /// ResetToPictureSize. Errors pass to the caller; the previous picture then stays.
  void LoadFromClipboardFormat(std::string_view format, std::string_view data);

  /// The current scale. With PhysicalWidth known it is the physical scale (1.0 shows one
  /// drawing unit as one millimetre of screen), otherwise the picture's width over the
  /// graphic's own width. 1 for an empty view.
  double Scale() const;
  /// Zooms absolutely to the scale about the view centre (ZoomAt).
  void SetScale(double value);
  /// Absolute: goes to scale Factor (LimitScale first) keeping the view centre fixed.
  /// Relative: multiplies the picture's size by Factor keeping the drawing point under
  /// Point (client coordinates) fixed. Zooms beyond kMaxPictureSize, beyond 32 767 pixels
  /// without IsBigScale, by a factor that is not positive, or that change nothing are
  /// ignored: no history entry, no OnScaling.
  void ZoomAt(bool absolute, TDevicePoint point, double factor);
  /// Clamps an absolute scale so that the picture's larger side stays between
  /// kMinPictureSide and kMaxPictureSize pixels.
  double LimitScale(double scale) const;
  /// Scales the picture by Factor about its graphic's aspect ratio and puts its top-left
  /// corner at TopLeft (client coordinates, after scaling); pushes the history entry and
  /// fires OnScaling. Refused as ZoomAt says.
  void ApplyScale(TDevicePoint topLeft, double factor);
  /// Where the picture's top-left corner goes when it is scaled by Ratio about Point
  /// (absolute zooms use the view centre). Along an axis on which the picture is not
  /// larger than the client area it grows about its own centre instead.
  TDevicePoint ZoomOrigin(bool absolute, TDevicePoint point, double ratio) const;
  /// Zooms so that the rectangle (client coordinates) fills the view, centred, never
  /// zooming out. A rectangle of zero width or height does nothing.
  void ZoomToRect(const TRect& rect);

  /// Sets the picture's rectangle in client coordinates. Aligned to Client the picture is
  /// fitted instead. A side above 32 767 pixels (kMaxPictureSize with IsBigScale) shrinks
  /// both sides in proportion; a side below 1 changes nothing. A picture narrower (lower)
  /// than the client area is centred in it; a larger one is kept covering it.
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  TkqAlign Align() const { return align_; }
  void SetAlign(TkqAlign align);

  /// Returns to the picture's rectangle before the last zoom, if there is one.
  void PreviousScale();
  bool HasPreviousScale() const { return !history_.empty(); }
  /// The history, oldest first.
  const std::vector<TkqScale>& ScaleHistory() const { return history_; }
  /// Forgets the history; the picture stays where it is.
  void ClearScaleHistory() { history_.clear(); }

  /// No graphic, or an empty one.
  bool IsEmpty() const;
  /// The picture's larger side exceeds 32 767 pixels.
  bool IsVirtual() const { return virtual_; }
  /// Half the client width and height.
  TDevicePoint ViewCenter() const;
  /// The whole picture in client coordinates; empty when the view shows nothing.
  TRect PictureRect() const { return rect_; }

  /// Forgets the history and shows the graphic at its own size (fitted when aligned to
  /// Client); fires OnScaling.
  void ResetToPictureSize();
  /// Ends a rectangle selection (without zooming), a pan or a zoom drag in progress.
  void CancelMouseAction();
  /// True while a rectangle selection, a pan or a zoom drag is running.
  bool MouseActionRunning() const { return selecting_ || panning_ || zoomDragging_; }
  /// The rectangle selection in progress (client coordinates, normalized); empty when none.
  TRect ZoomRect() const;
  /// Zooms to Percent / 100 and brings the drawing point to the view centre (as near as the
  /// picture's edges allow). Extents map linearly onto the picture. False, and nothing
  /// changes, when the point lies outside the extents (the border counts as inside) or the
  /// view is empty.
  bool ShowDrawingPoint(const TPoint3& point, const TBox3& extents, double percent);

  /// Renders the picture again at the next paint, for changes the graphic does not report.
  void Refresh();
  /// The client area as the last render left it (the picture without overlays), rendered
  /// now when the view has changed since.
  const QImage& VisibleFrame();
  /// The message of the last failure to draw the picture; empty after a good render.
  const std::string& LastPaintError() const { return paintError_; }

  /// Left-button rectangle zoom is allowed.
  bool Zoom = true;
  /// Panning by dragging is allowed.
  bool Drag = true;
  /// Left-button actions are allowed at all.
  bool MouseRect = true;
  /// Pictures larger than 32 767 pixels (virtual mode) are allowed.
  bool IsBigScale = false;
  /// Width of the drawing in drawing units, set by the owner after loading; -1 (or 0) when
  /// unknown.
  double PhysicalWidth = -1;
  /// The screen's millimetres per pixel, read from the screen at construction.
  double MillimetresPerPixel = 0;

  /// After every change of scale or position this view makes (zooms, Previous, reset,
  /// ShowDrawingPoint).
  TNotifyEvent OnScaling;
  /// After the picture has been painted, to draw overlays.
  TPaintEvent OnPaint;
  /// Load progress of the picture's graphic.
  TGraphic::TProgressEvent OnProgress;

 protected:
  /// Fires OnScaling.
  virtual void DoScaling();

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct TFrameKey {
    TRect Picture;
    int32_t Width = 0;
    int32_t Height = 0;
    uint64_t Serial = 0;
    friend bool operator==(const TFrameKey&, const TFrameKey&) = default;
  };

  void PictureChanged();
  void Fit();
  // The rectangle a picture of that size takes when asked to go to (left, top): centred
  // along an axis on which it is smaller than the client area, otherwise moved as little
  // as needed to cover the client area. Empty for a size below 1.
  TRect Arranged(int64_t left, int64_t top, int64_t width, int64_t height) const;
  // Puts the picture where Arranged says and moves the scroll bars to match. Sizes are
  // not checked here.
  void Place(int64_t left, int64_t top, int64_t width, int64_t height);
  void SyncScrollBars();
  QSize ClientSize() const;
  bool PhysicalWidthKnown() const;
  void RenderFrame();
  void DrawZoomRect(TCanvas& canvas) const;
  TDevicePoint ClampToVisiblePicture(QPoint p) const;
  void EndPan();

  TPicture picture_;
  const TGraphic* shownGraphic_ = nullptr;  // not owned: the picture's graphic, to see it replaced
  TRect rect_;
  QSize client_;  // the client size rect_ was arranged for
  TkqAlign align_ = TkqAlign::None;
  bool virtual_ = false;
  std::vector<TkqScale> history_;  // oldest first

  QImage frame_;
  TFrameKey frameKey_;
  bool frameValid_ = false;
  uint64_t serial_ = 0;
  bool rendering_ = false;
  bool syncing_ = false;
  std::string paintError_;

  bool selecting_ = false;
  TDevicePoint bandStart_, bandEnd_;
  bool panning_ = false;
  Qt::MouseButton panButton_ = Qt::NoButton;
  QPoint panLast_;
  bool restoreCursor_ = false;
  QCursor savedCursor_;
  bool zoomDragging_ = false;
  bool zoomDragPushed_ = false;
  TDevicePoint zoomOrigin_;
  int zoomDragLastY_ = 0;
};

}  // namespace draftwell
