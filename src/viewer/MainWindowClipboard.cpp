// The clipboard: the shown picture goes out in its class's own format and as an image;
// a paste shows what the clipboard holds as an opened document would be shown.

#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/PictureFormats.h"
#include "platform/qt/QtCanvas.h"
#include "platform/qt/RasterGraphic.h"
#include "viewer/KQImage.h"
#include "viewer/MainWindow.h"
#include "viewer/ViewerPrompts.h"

namespace draftwell {

namespace {

struct TClipboardPicture {
  std::string Format;  // a registered clipboard format
  QByteArray Data;     // empty when only asked whether there is one
};

bool IsRegisteredClipboardFormat(const std::string& format) {
  const std::vector<std::string> formats = PictureFormats().ClipboardFormats();
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// What a paste would load: the first registered format the clipboard holds (drawings
// are registered before images), else its image handed to the raster class as PNG, as
// another program's copied image usually comes in a form of the platform's own.
std::optional<TClipboardPicture> PastablePicture(const QMimeData* mime, bool withData) {
  if (!mime) return std::nullopt;
  for (const std::string& format : PictureFormats().ClipboardFormats()) {
    const QString name = QString::fromStdString(format);
    if (mime->hasFormat(name)) return TClipboardPicture{format, withData ? mime->data(name) : ""};
  }
  const std::string png = TRasterGraphic::kClipboardFormat;
  if (!mime->hasImage() || !IsRegisteredClipboardFormat(png)) return std::nullopt;
  TClipboardPicture picture{png, {}};
  if (withData) {
    QBuffer buffer(&picture.Data);
    buffer.open(QIODevice::WriteOnly);
    if (!qvariant_cast<QImage>(mime->imageData()).save(&buffer, "png")) return std::nullopt;
  }
  return picture;
}

// The picture as it is shown (its size in the view, its options), made smaller when its
// larger side exceeds MaxSide.
QImage ShownImage(TGraphic& graphic, const TRect& shown, int maxSide, double millimetresPerPixel) {
  const double width = double(std::max<int64_t>(shown.Width(), 1));
  const double height = double(std::max<int64_t>(shown.Height(), 1));
  const double k = std::min(1.0, maxSide / std::max(width, height));
  QImage image(std::max(1, static_cast<int>(std::lround(width * k))),
               std::max(1, static_cast<int>(std::lround(height * k))), QImage::Format_RGB32);
  if (millimetresPerPixel > 0 && std::isfinite(millimetresPerPixel)) {
    // Line weights in millimetres come out as wide as on the screen.
    const int dotsPerMetre = static_cast<int>(std::clamp(1000 / millimetresPerPixel, 1.0, 1e6));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
  }
  image.fill(Qt::white);
  TQtCanvas canvas(image);
  graphic.Draw(canvas, {0, 0, image.width(), image.height()});
  return image;
}

}  // namespace

void MainWindow::CopyToClipboard() {
  if (busy_ || viewer_->IsEmpty()) return;
  TGraphic& graphic = *viewer_->Picture().Graphic();
  auto data = std::make_unique<QMimeData>();
  try {
    const std::string format = graphic.ClipboardFormat();
    if (!format.empty()) {
      const std::string bytes = graphic.SaveToClipboardFormat();
      data->setData(QString::fromStdString(format),
                    QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
    data->setImageData(ShownImage(graphic, viewer_->PictureRect(), kMaxCopiedImageSide,
                                  viewer_->MillimetresPerPixel));
  } catch (const std::exception& e) {
    ShowMessage(this, TMessageKind::Error,
                tr("The picture cannot be copied:\n%1").arg(QString::fromStdString(e.what())));
    return;
  }
  QGuiApplication::clipboard()->setMimeData(data.release());
}

bool MainWindow::PasteFromClipboard() {
  if (busy_) return false;
  // Taken now: the clipboard may change while the load pumps the message loop.
  const std::optional<TClipboardPicture> picture =
      PastablePicture(QGuiApplication::clipboard()->mimeData(), true);
  if (!picture) {
    ShowMessage(this, TMessageKind::Information,
                tr("The clipboard holds no drawing or picture to paste."));
    return false;
  }
  CloseFile();
  pasted_ = true;
  const bool loaded = LoadDocument(
      [this, &picture] {
        viewer_->LoadFromClipboardFormat(
            picture->Format,
            std::string_view(picture->Data.constData(), static_cast<size_t>(picture->Data.size())));
      },
      tr("Cannot paste the clipboard's \"%1\":").arg(QString::fromStdString(picture->Format)));
  if (!loaded) pasted_ = false;
  return loaded;
}

void MainWindow::ClipboardChanged() {
  // Asked once per change, not at every command update: on some desktops each question
  // is a round trip to the program that owns the clipboard.
  clipboardHasPicture_ =
      PastablePicture(QGuiApplication::clipboard()->mimeData(), false).has_value();
  updateActions();
}

}  // namespace draftwell
