#pragma once
// PictureOpenDialog: the viewer's "Open" dialog. Its filter comes from the picture-format
// registry, and a pane beside the file list previews the selected picture small. While
// the dialog runs, drawings load in preview mode at the small preview size, so previews
// stay fast (a DWG shows only its embedded preview bitmap).

#include <QFileDialog>
#include <QImage>
#include <QString>

class QLabel;
class QTimer;

namespace draftwell {

class TPictureFormats;

/// The Open dialog filter in Qt's form: all registered formats first, then one entry per
/// format.
QStringList OpenDialogNameFilters(const TPictureFormats& formats);

/// Renders the file small enough to fit a square of Side pixels (aspect kept, centred on
/// white). Returns a null image and the reason when the file cannot be previewed: too
/// large to load while browsing, no registered class, or a reader's error. Never pumps
/// the message loop, since it runs inside the dialog's own.
QImage RenderPicturePreview(const QString& fileName, int side, QString* reason = nullptr);

class PictureOpenDialog : public QFileDialog {
  Q_OBJECT

 public:
  /// Files larger than this are not loaded for a preview.
  static constexpr qint64 kMaxPreviewBytes = 8 * 1024 * 1024;
  /// The side of the preview square, in pixels.
  static constexpr int kPreviewSide = 140;

  explicit PictureOpenDialog(QWidget* parent, const QString& initialFile = {});

  /// Runs the dialog with the shared preview flag and size set for its duration; returns
  /// the chosen file, or an empty string when cancelled.
  QString Choose();

 private:
  // Previews this file (empty: none) once the choice has rested for a moment.
  void Follow(const QString& path);
  void ShowPreview();

  QLabel* preview_;
  QTimer* previewDelay_;
  QString pending_;
};

}  // namespace draftwell
