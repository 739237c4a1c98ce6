#include "viewer/PictureOpenDialog.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <utility>

#include "platform/MessagePump.h"
#include "platform/Picture.h"
#include "platform/PictureFormats.h"
#include "platform/qt/QtCanvas.h"
#include "render/SharedView.h"

namespace draftwell {

namespace {

// Keeps browsing with the arrow keys smooth: a file is previewed once the selection has
// rested this long.
constexpr int kPreviewDelayMs = 150;

QString Translate(const char* text) {
  return QCoreApplication::translate("PictureOpenDialog", text);
}

// Sets a process-wide value for a scope and puts the old one back, also on throw.
template <typename T>
class TScopedValue {
 public:
  TScopedValue(T& slot, T value) : slot_(slot), saved_(std::exchange(slot, std::move(value))) {}
  ~TScopedValue() { slot_ = std::move(saved_); }
  TScopedValue(const TScopedValue&) = delete;
  TScopedValue& operator=(const TScopedValue&) = delete;

 private:
  T& slot_;
  T saved_;
};

class TPumpPause {
 public:
  TPumpPause() : saved_(SetMessagePump({})) {}
  ~TPumpPause() { SetMessagePump(std::move(saved_)); }
  TPumpPause(const TPumpPause&) = delete;
  TPumpPause& operator=(const TPumpPause&) = delete;

 private:
  std::function<void()> saved_;
};

}  // namespace

QStringList OpenDialogNameFilters(const TPictureFormats& formats) {
  QStringList filters;
  const std::vector<TFileFilter> entries = formats.OpenDialogFilter();
  for (size_t i = 0; i < entries.size(); ++i) {
    TFileFilter entry = entries[i];
    // The first entry gathers every format; its name is the viewer's to translate.
    if (i == 0) entry.Description = Translate("All supported files").toStdString();
    filters << QString::fromStdString(entry.Text());
  }
  return filters;
}

QImage RenderPicturePreview(const QString& fileName, int side, QString* reason) {
  const auto fail = [reason](const QString& why) {
    if (reason) *reason = why;
    return QImage();
  };
  const QFileInfo info(fileName);
  if (!info.isFile()) return fail(Translate("No file selected"));
  if (info.size() > PictureOpenDialog::kMaxPreviewBytes)
    return fail(Translate("Too large to preview"));
  if (side < 1) return fail(Translate("No room for a preview"));
  // The dialog's event loop is running below this call; pumping it from a load here
  // would let the next selection start another load inside this one.
  TPumpPause pause;
  try {
    TPicture picture;
    picture.LoadFromFile(QFile::encodeName(fileName).toStdString());
    const double width = picture.Width(), height = picture.Height();
    if (!picture.Graphic() || picture.Graphic()->Empty() || !(width > 0) || !(height > 0))
      return fail(Translate("Empty picture"));
    const double k = std::min(side / width, side / height);
    const int w = std::clamp(static_cast<int>(std::lround(width * k)), 1, side);
    const int h = std::clamp(static_cast<int>(std::lround(height * k)), 1, side);
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      TQtCanvas canvas(image);
      const int left = (side - w) / 2, top = (side - h) / 2;
      picture.Graphic()->Draw(canvas, TRect{left, top, left + w, top + h});
    }
    if (reason) reason->clear();
    return image;
  } catch (const std::exception& e) {
    return fail(QString::fromStdString(e.what()));
  }
}

PictureOpenDialog::PictureOpenDialog(QWidget* parent, const QString& initialFile)
    : QFileDialog(parent, Translate("Open")),
      preview_(new QLabel(this)),
      previewDelay_(new QTimer(this)) {
  setObjectName(QStringLiteral("OpenPictureDialog"));
  // The preview pane needs the dialog's own widgets; a desktop's native dialog has no
  // place for it.
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  setNameFilters(OpenDialogNameFilters(PictureFormats()));
  preview_->setObjectName(QStringLiteral("Preview"));
  preview_->setFixedSize(kPreviewSide + 4, kPreviewSide + 4);
  preview_->setAlignment(Qt::AlignCenter);
  preview_->setWordWrap(true);
  preview_->setFrameShape(QFrame::StyledPanel);
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(preview_, 1, grid->columnCount(), std::max(1, grid->rowCount() - 1), 1,
                    Qt::AlignTop);
  previewDelay_->setSingleShot(true);
  previewDelay_->setInterval(kPreviewDelayMs);
  connect(previewDelay_, &QTimer::timeout, this, &PictureOpenDialog::ShowPreview);
  // The name the dialog would open changes in three ways, and the preview follows each:
  // the current item moves, a name is typed, or an item is clicked (the current one too,
  // after a name was typed over it).
  connect(this, &QFileDialog::currentChanged, this, &PictureOpenDialog::Follow);
  if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
    connect(name, &QLineEdit::textEdited, this, [this](const QString& text) {
      Follow(text.isEmpty() ? QString() : directory().absoluteFilePath(text));
    });
  for (const char* viewName : {"listView", "treeView"})
    if (auto* view = findChild<QAbstractItemView*>(QString::fromLatin1(viewName)))
      connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex& item) {
        Follow(item.data(QFileSystemModel::FilePathRole).toString());
      });
  if (!initialFile.isEmpty()) {
    const QFileInfo info(initialFile);
    setDirectory(info.absolutePath());
    selectFile(info.fileName());
    Follow(info.absoluteFilePath());
  }
}

void PictureOpenDialog::Follow(const QString& path) {
  pending_ = path;
  previewDelay_->start();
}

QString PictureOpenDialog::Choose() {
  const TScopedValue<bool> previewMode(PreviewMode(), true);
  const TScopedValue<int> previewSize(PreviewSize(), kPreviewSide);
  if (exec() != QDialog::Accepted || selectedFiles().isEmpty()) return {};
  return selectedFiles().front();
}

void PictureOpenDialog::ShowPreview() {
  QString reason;
  const QImage image = RenderPicturePreview(pending_, kPreviewSide, &reason);
  if (image.isNull()) {
    preview_->setPixmap(QPixmap());
    preview_->setText(QFileInfo(pending_).isFile() ? reason : QString());
  } else {
    preview_->setPixmap(QPixmap::fromImage(image));
  }
}

}  // namespace draftwell
