// What the main window draws over the picture (found text, grid, bitmap border) and the
// drawing point under the mouse.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "platform/Canvas.h"
#include "render/DXFImage.h"
#include "viewer/KQImage.h"
#include "viewer/MainWindow.h"
#include "viewer/ViewerPrompts.h"

namespace draftwell {

namespace {

// The look of the overlays.
constexpr TColor kFoundTextColor = 0x0000FF;  // red
constexpr int32_t kFoundTextMargin = 10;      // pixels around the found text's box
constexpr TColor kGridColor = 0x808080;

// Each coordinate goes through ClampToDevice separately; the found-text box and the bitmap border
// use this to turn doubles or 64-bit sums into device points.
TDevicePoint DevicePoint(double x, double y) {
  return {ClampToDevice(x), ClampToDevice(y)};
}

}  // namespace

// Turning the border on asks for a bitmap first. A cancelled dialog or a failed load unchecks the
// action again, so the action's check state alone decides below whether a loaded picture stays.
void MainWindow::ToggleBitmapBorder(bool checked) {
  if (checked) {
    const QString file = ChooseOpenFileName(this, tr("Border bitmap"), tr("Bitmaps (*.bmp)"));
    if (file.isEmpty()) {
      Action("sbShowBorder")->setChecked(false);
    } else {
      try {
        borderPicture_.LoadFromFile(QFile::encodeName(file).toStdString());
      } catch (const std::exception& e) {
        Action("sbShowBorder")->setChecked(false);
        ShowMessage(this, TMessageKind::Error,
                    tr("Cannot open \"%1\":\n%2")
                        .arg(QDir::toNativeSeparators(file), QString::fromStdString(e.what())));
      }
    }
  }
  // Reached for an unchecked box, a cancel and a failure alike: the graphic is dropped so
  // DrawBitmapBorder finds none, and the viewport repaints in every case.
  if (!Action("sbShowBorder")->isChecked()) borderPicture_.SetGraphic(nullptr);
  viewer_->viewport()->update();
  updateActions();
}

// Overlays and coordinates ---------------------------------------------------------------

void MainWindow::OnViewerPaint(TCanvas& canvas) {
  // Runs on each viewer paint; with no image or an empty viewer there is nothing to overlay.
  if (!image_ || viewer_->IsEmpty()) return;
  // A draw that met a bound (references expanded no further) says so in the report.
  const TkqLoadReport& report = image_->Converter().Report;
  // A report whose entry and warning count differs from the count last shown brings up the
  // document message; while busy it waits for a later paint.
  if (report.Entries().size() + report.Warnings().size() != shownReportItems_ && !busy_)
    ShowDocumentMessage();
  // The order sets the layering: the found-text ellipse, then the grid over it, then the border
  // bitmap with the picture redrawn in its middle on top.
  DrawFoundText(canvas);
  DrawGrid(canvas);
  DrawBitmapBorder(canvas);
}

void MainWindow::DrawFoundText(TCanvas& canvas) {
  if (found_.Mode != 2 || !found_.Found) return;
  const TBox3& e = image_->Extents;
  const double width = e.BottomRight.X - e.TopLeft.X, height = e.TopLeft.Y - e.BottomRight.Y;
  // Written as !(x > 0) so that a NaN extent returns too, as does a flat or inverted one; the
  // mapping below divides by both.
  if (!(width > 0) || !(height > 0)) return;
  const TRect r = viewer_->PictureRect();
  // Maps a drawing point linearly onto the picture rectangle with Y flipped: with extents X
  // 0..100, Y 0..50 and a 200x100 rectangle at left 10, top 20, the point (50, 50) lands at (110,
  // 20), on the top edge.
  const auto map = [&](const TPoint3& p) {
    return DevicePoint(r.Left + r.Width() * (p.X - e.TopLeft.X) / width,
                       r.Top + r.Height() * (1 - (p.Y - e.BottomRight.Y) / height));
  };
  const TDevicePoint a = map(found_.TopLeft), b = map(found_.BottomRight);
  // NormalizeRect orders the corners however the two mapped points fall, and the margin is added
  // around that box before the ellipse is drawn in it.
  const TRect box =
      InflateRect(NormalizeRect({a.X, a.Y, b.X, b.Y}), kFoundTextMargin, kFoundTextMargin);
  TCanvasStateGuard saved(canvas);
  canvas.SetPen({kFoundTextColor, 0, TPenStyle::Solid});
  // A clear brush leaves the ellipse unfilled, so the text it circles stays visible.
  canvas.SetBrush({TBrushStyle::Clear, 0, 255});
  canvas.Ellipse(box);
}

void MainWindow::DrawGrid(TCanvas& canvas) {
  if (!Action("sbDrid")->isChecked()) return;
  const TRect r = viewer_->PictureRect();
  const int64_t width = r.Width(), height = r.Height();
  if (width < 1 || height < 1) return;
  // One step serves both columns and rows, so the cells are square: a 1000-pixel-wide picture with
  // 8 columns gives a step of 125.
  const int64_t step = std::max<int64_t>(1, std::llround(double(width) / columns_->value()));
  // Lines outside the client area are left out: a zoomed picture can be millions of
  // pixels wide, and its grid with it.
  const QSize client = viewer_->viewport()->size();
  // Bounds stop one pixel beyond each client edge, so line ends fall just outside the view while
  // the int32 casts below stay in range.
  const int64_t left = std::max<int64_t>(r.Left, -1),
                right = std::min<int64_t>(r.Left + width, client.width() + 1);
  const int64_t top = std::max<int64_t>(r.Top, -1),
                bottom = std::min<int64_t>(r.Top + height, client.height() + 1);
  std::vector<TDevicePoint> points;
  // Index of the first line at or after from: with origin -1000, from -1 and step 125, (999 + 124)
  // / 125 = 8, the line at 0.
  const auto firstLine = [step](int64_t origin, int64_t from) {
    return from <= origin ? int64_t{0} : (from - origin + step - 1) / step;
  };
  // k * step <= width ends at the picture's right edge; a width of 1000 with step 125 draws 9
  // lines, k 0 to 8, the last on the edge.
  for (int64_t k = firstLine(r.Left, left); r.Left + k * step <= right && k * step <= width; ++k) {
    const auto x = static_cast<int32_t>(r.Left + k * step);
    points.push_back({x, static_cast<int32_t>(top)});
    points.push_back({x, static_cast<int32_t>(bottom)});
  }
  for (int64_t k = firstLine(r.Top, top); r.Top + k * step <= bottom && k * step <= height; ++k) {
    const auto y = static_cast<int32_t>(r.Top + k * step);
    points.push_back({static_cast<int32_t>(left), y});
    points.push_back({static_cast<int32_t>(right), y});
  }
  if (points.empty()) return;
  // Every segment is one pair of points, so each count is 2 and all lines go out in one
  // PolyPolyline call.
  const std::vector<int32_t> counts(points.size() / 2, 2);
  TCanvasStateGuard saved(canvas);
  canvas.SetPen({kGridColor, 0, TPenStyle::Solid});
  canvas.PolyPolyline(points, counts);
}

void MainWindow::DrawBitmapBorder(TCanvas& canvas) {
  QAction* border = Action("sbShowBorder");
  // A border left checked while its action is disabled draws nothing.
  if (!border->isEnabled() || !border->isChecked() || !borderPicture_.Graphic()) return;
  const TRect r = viewer_->PictureRect();
  const int64_t width = r.Width(), height = r.Height();
  // The bitmap fills the picture rectangle, then the picture is drawn again into its middle half:
  // a 400x200 rectangle at (0, 0) puts it at (100, 50)-(300, 150).
  borderPicture_.Graphic()->Draw(canvas, r);
  const int64_t left = r.Left + width / 4, top = r.Top + height / 4;
  const TDevicePoint topLeft = DevicePoint(double(left), double(top));
  const TDevicePoint bottomRight = DevicePoint(double(left + width / 2), double(top + height / 2));
  image_->Draw(canvas, {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y});
}

TPoint3 MainWindow::PointAtFraction(double fx, double fv) {
  if (!image_) return {};
  // The image counts the vertical fraction from the edge where the smallest Y shows: the
  // bottom for drawings whose Y axis points up.
  return image_->PointFromFraction(fx, image_->Converter().Settings.YAxisUp ? 1 - fv : fv);
}

TPoint3 MainWindow::PointUnderMouse(QPoint client) {
  const TRect r = viewer_->PictureRect();
  // A rectangle under one pixel would divide by zero, so it gives a default point; outside the
  // picture the fractions fall below 0 or above 1 and pass on as they are.
  if (!image_ || r.Width() < 1 || r.Height() < 1) return {};
  return PointAtFraction((client.x() - double(r.Left)) / double(r.Width()),
                         (client.y() - double(r.Top)) / double(r.Height()));
}

void MainWindow::ShowCoordinates(QPoint client) {
  if (!image_ || busy_) return;
  const TPoint3 p = PointUnderMouse(client);
  // X and Y show three decimals; Z is printed as the fixed text 0.000.
  coordinates_->setText(tr("(%1; %2; 0.000)").arg(p.X, 0, 'f', 3).arg(p.Y, 0, 'f', 3));
}

}  // namespace draftwell
