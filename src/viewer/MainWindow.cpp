/*
 * Builds the main window and carries its load and view workflow. Open and OpenAtStart lead to
 * OpenFile, which closes the current document and hands LoadDocument a reader call. LoadDocument
 * runs that call with the window busy and the Loading window up, then takes the viewer's graphic
 * as image_ when it is a drawing and fills the layouts, options and status line from it.
 * CloseFile, closeEvent and RequestStop share busy_, stopRequested_ and the two pending flags:
 * while busy, a close is only recorded, and RunDeferred queues it for after the load unwinds. Most
 * layout, option and reopen commands return at once without image_.
 */
#include "viewer/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "model/DXFConv.h"
#include "model/Layout.h"
#include "platform/PictureFormats.h"
#include "render/DXFImage.h"
#include "viewer/KQImage.h"
#include "viewer/LoadingDialog.h"
#include "viewer/MainWindowScopes.h"
#include "viewer/PictureOpenDialog.h"
#include "viewer/SourceLinesModel.h"
#include "viewer/ViewerIcons.h"
#include "viewer/ViewerPrompts.h"

namespace draftwell {

// Actions are created first because the menus, the toolbar and updateActions all look them up by
// name through Action, which asserts that the name exists.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(tr("Draftwell Viewer demo"));
  setWindowIcon(GlyphIcon(TGlyph::Application));
  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreateCentralWidgets();
  CreateStatusBar();
  ReadSettings();

  // The three callbacks capture this; the destructor resets them to null before the window's
  // members go.
  viewer_->OnScaling = [this](TkqImage&) { OnScaling(); };
  viewer_->OnProgress = [this](TGraphic& sender, TProgressStage stage, int percent,
                               const std::string& text) {
    OnProgress(sender, stage, percent, text);
  };
  viewer_->OnPaint = [this](TkqImage&, TCanvas& canvas) { OnViewerPaint(canvas); };
  // Without mouse tracking the viewport reports moves only while a button is held; with it, every
  // move reaches the application-wide event filter below.
  viewer_->viewport()->setMouseTracking(true);
  // The window sees every key before the widget with the focus does, and the viewer's
  // wheel and mouse moves.
  qApp->installEventFilter(this);
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
          &MainWindow::ClipboardChanged);
  // Run once now, so the Paste state matches what the clipboard holds at start and not only after
  // its next change.
  ClipboardChanged();

  // With no document yet, the layouts panel and the Structure tab stay hidden; LoadDocument shows
  // them only for a drawing.
  layoutsPanel_->hide();
  tabs_->setTabVisible(tabs_->indexOf(structureTab_), false);
  resize(900, 640);
  updateActions();
}

MainWindow::~MainWindow() {
  // Removed first, so that no event reaches eventFilter while the window's parts are taken down.
  qApp->removeEventFilter(this);
  // Children that go after this part of the window (the tabs, the tree) may still signal
  // while they are taken down; nothing here may answer by then.
  for (QObject* sender : std::initializer_list<QObject*>{tabs_, tree_, layouts_, circleParts_,
                                                         splineParts_, columns_})
    disconnect(sender, nullptr, this, nullptr);
  viewer_->OnScaling = nullptr;
  viewer_->OnProgress = nullptr;
  viewer_->OnPaint = nullptr;
  // The tree and the list point into the drawing, which the viewer frees with its picture.
  tree_->clear();
  sourceLines_->Clear();
}

// Locks or unlocks the central widgets, the menus and the toolbar together, then refreshes every
// action so that its state follows busy_.
void MainWindow::LockInput(bool locked) {
  centralWidget()->setEnabled(!locked);
  menuBar()->setEnabled(!locked);
  toolBar_->setEnabled(!locked);
  updateActions();
}

// The flag is set even when no image is loading at that moment; LoadDocument copies it into
// loadBroken_ once load() returns.
void MainWindow::RequestStop() {
  stopRequested_ = true;
  if (TkqDXFImage* loading = TkqDXFImage::Loading()) loading->StopLoading();
}

void MainWindow::RunDeferred() {
  // Queued, so that the command that was busy finishes with the drawing it was given
  // before the drawing (or the window) goes.
  if (std::exchange(pendingCloseFile_, false)) QTimer::singleShot(0, this, [this] { CloseFile(); });
  // Both timers run in the order they were posted, so when both were asked for, the file closes
  // before the window does.
  if (std::exchange(pendingWindowClose_, false)) QTimer::singleShot(0, this, [this] { close(); });
}

// Open and close -------------------------------------------------------------------------

void MainWindow::Open() {
  // One load at a time: a second Open while busy does nothing.
  if (busy_) return;
  const QString chosen =
      ChooseOpenFileName(this, tr("Open"), OpenDialogNameFilters(PictureFormats()).join(";;"),
                         [this] { return PictureOpenDialog(this, fileName_).Choose(); });
  // An empty name opens nothing and leaves the current document as it is.
  if (chosen.isEmpty()) return;
  OpenFile(chosen);
}

void MainWindow::OpenAtStart(const QString& fileName) {
  if (fileName.isEmpty()) return;
  fileName_ = fileName;
  // The zero timer runs the load from the event loop once the window is shown and sized; fileName_
  // is set beforehand, so the name is known before the queued load runs.
  QTimer::singleShot(0, this, [this, fileName] { OpenFile(fileName); });
}

// The bare file name in upper case, e.g. "dir/plan.dxf" shows as "PLAN.DXF".
QString MainWindow::ShownFileName() const {
  if (pasted_) return tr("(clipboard)");
  return QFileInfo(fileName_).fileName().toUpper();
}

bool MainWindow::OpenFile(const QString& fileName) {
  if (busy_) return false;
  // CloseFile runs while not busy, so the tree and the list are emptied before the old drawing
  // goes; fileName_ is kept even if the load then fails.
  CloseFile();
  fileName_ = fileName;
  // The lambda holds fileName by reference; LoadDocument calls it before returning, while the
  // argument still lives.
  return LoadDocument(
      [this, &fileName] { viewer_->LoadFromFile(QFile::encodeName(fileName).toStdString()); },
      tr("Cannot open \"%1\":").arg(QDir::toNativeSeparators(fileName)));
}

// Every load starts with clean stop flags and a restarted clock, which ShowElapsed reads while
// progress reports arrive.
bool MainWindow::LoadDocument(const std::function<void()>& load, const QString& failure) {
  stopRequested_ = false;
  loadBroken_ = false;
  viewer_->IsBigScale = false;
  loadClock_.start();
  std::optional<QString> error;
  bool keyboardHere = false;
  {
    TOverrideCursor cursor(Qt::BusyCursor);
    TBusyScope busy(*this);
    LoadingDialog loading(this);
    connect(&loading, &LoadingDialog::breakRequested, this, &MainWindow::RequestStop);
    loading.show();
    // Only std::exception is caught; its text becomes the second line of the failure message.
    try {
      load();
    } catch (const std::exception& e) {
      error = QString::fromStdString(e.what());
    }
    // Read while still inside the scope: a stop asked for during the load marks the drawing as
    // partly read, and ShowDocumentMessage then says so.
    loadBroken_ = stopRequested_;
    // The "Loading..." window had the keyboard; it comes back here unless the user went
    // on to another program meanwhile.
    keyboardHere = QApplication::activeWindow() == &loading || isActiveWindow();
  }
  progress_->setValue(0);
  if (keyboardHere && isVisible()) activateWindow();
  // Keys go to the picture after every load. Left to itself, the focus would fall on the
  // first widget that takes it, the layouts combo, and the arrow keys would switch layouts.
  viewer_->setFocus(Qt::OtherFocusReason);
  // On failure documentOpen_ is not set, so Close stays disabled, and no layouts or options are
  // applied.
  if (error) {
    updateActions();
    ShowMessage(this, TMessageKind::Error, failure + QLatin1Char('\n') + *error);
    return false;
  }

  documentOpen_ = true;
  // dynamic_cast yields null for a plain picture, which leaves the Structure tab, the layouts and
  // the drawing-only commands off.
  image_ = dynamic_cast<TkqDXFImage*>(viewer_->Picture().Graphic());
  ReleaseAxes();
  layoutsPanel_->hide();
  if (image_) {
    viewer_->IsBigScale = true;
    ApplyToolbarOptions();
    tabs_->setTabVisible(tabs_->indexOf(structureTab_), true);
    FillLayouts();
    // Blocked so that loading the drawing's values into the spin boxes does not fire their change
    // handlers.
    const QSignalBlocker circleBlock(circleParts_), splineBlock(splineParts_);
    circleParts_->setValue(image_->Converter().Settings.NumberOfPartsInCircle);
    splineParts_->setValue(image_->Converter().Settings.NumberOfPartsInSpline);
    viewer_->PhysicalWidth = image_->AbsWidth();
  }
  // The repaint walk limit comes from the "Block walk limit" setting for each drawing opened.
  if (image_) image_->Converter().Settings.WalkVisitLimit = settings_.BlockWalkLimit;
  FitToWindow();
  ShowDocumentMessage();
  updateActions();
  return true;
}

void MainWindow::ShowDocumentMessage() {
  QString text =
      loadBroken_ ? tr("%1 (loading stopped: the drawing shows what was read)").arg(ShownFileName())
                  : ShownFileName();
  // Counted even when the report is empty, so a later draw that adds entries or warnings can be
  // noticed by comparing with this count.
  shownReportItems_ = 0;
  if (image_) {
    const TkqLoadReport& report = image_->Converter().Report;
    shownReportItems_ = report.Entries().size() + report.Warnings().size();
    if (!report.Empty())
      text += QStringLiteral(" \u2014 ") + QString::fromStdString(report.Summary());
  }
  message_->setText(text);
}

void MainWindow::CloseFile() {
  // While busy, the close is only recorded and the load is asked to stop; RunDeferred carries it
  // out once the load has unwound.
  if (busy_) {
    pendingCloseFile_ = true;
    RequestStop();
    return;
  }
  // The tree and the list point into the drawing: they go first.
  sourceLines_->Clear();
  tree_->clear();
  image_ = nullptr;
  documentOpen_ = false;
  pasted_ = false;
  // Clearing the graphic frees the drawing image_ pointed to, which is why image_ was nulled
  // first.
  viewer_->Picture().SetGraphic(nullptr);
  viewer_->SetAlign(TkqAlign::None);
  viewer_->PhysicalWidth = -1;
  viewer_->IsBigScale = false;
  message_->clear();
  elapsed_->clear();
  coordinates_->clear();
  tabs_->setCurrentWidget(imageTab_);
  tabs_->setTabVisible(tabs_->indexOf(structureTab_), false);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  layoutsPanel_->hide();
  layouts_->clear();
  // Unchecked so that the next drawing starts without the drawing box.
  Action("sbDrawingBox")->setChecked(false);
  ReleaseAxes();
  // Zero matches no percentage, so no Scale item shows as checked.
  checkedPercent_ = 0;
  found_ = {};
  updateActions();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (busy_) {
    // The load unwinds first; the window closes when it has.
    pendingWindowClose_ = true;
    RequestStop();
    // Ignoring the event keeps the window open; RunDeferred calls close() again once the load is
    // over.
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void MainWindow::OnProgress(TGraphic&, TProgressStage stage, int percent, const std::string& text) {
  if (stage == TProgressStage::Starting) {
    message_->setText(QString::fromStdString(text));
    // repaint rather than update: during a load, painting happens only when these reports pump the
    // loop, so the labels are drawn at once.
    message_->repaint();
  }
  // Out-of-range reports are clamped, e.g. 130 shows as 100 and -5 as 0.
  progress_->setValue(std::clamp(percent, 0, 100));
  ShowElapsed();
  elapsed_->repaint();
  if (stage == TProgressStage::Ending) {
    progress_->setValue(0);
    ShowDocumentMessage();
  }
}

// Minutes and seconds, each padded to two digits, e.g. 125000 ms gives 125 s, shown as "02:05"; an
// invalid clock shows "00:00".
void MainWindow::ShowElapsed() {
  const qint64 seconds = loadClock_.isValid() ? loadClock_.elapsed() / 1000 : 0;
  elapsed_->setText(QStringLiteral("%1:%2")
                        .arg(seconds / 60, 2, 10, QChar('0'))
                        .arg(seconds % 60, 2, 10, QChar('0')));
}

// Scaling --------------------------------------------------------------------------------

void MainWindow::OnScaling() {
  // Any scale change made by the viewer clears the checked percentage item, since the view no
  // longer matches it.
  checkedPercent_ = 0;
  updateActions();
}

void MainWindow::ScaleAuto() {
  OnScaling();
  viewer_->SetAlign(TkqAlign::Client);
  updateActions();
}

void MainWindow::FitToWindow() {
  ScaleAuto();
}

void MainWindow::FitToScreen() {
  // Going through None makes Client a change even when the viewer was already aligned to the
  // client area.
  viewer_->SetAlign(TkqAlign::None);
  viewer_->SetAlign(TkqAlign::Client);
  OnScaling();
}

void MainWindow::ScalePercent(int percent) {
  // With no picture there is nothing to scale; e.g. 200 sets a scale of 2.0 and checks the "200%"
  // item through checkedPercent_.
  if (viewer_->IsEmpty()) return;
  viewer_->SetScale(percent / 100.0);
  checkedPercent_ = percent;
  updateActions();
}

void MainWindow::Zoom(double factor) {
  if (viewer_->IsEmpty()) return;
  // Zooms about the view's centre, e.g. factor 2 doubles and 0.5 halves the shown size.
  viewer_->ZoomAt(false, viewer_->ViewCenter(), factor);
}

void MainWindow::RefitDrawing() {
  // The picture took another shape: places remembered for the old one no longer fit it.
  viewer_->ClearScaleHistory();
  if (image_) viewer_->PhysicalWidth = image_->AbsWidth();
  viewer_->SetAlign(TkqAlign::None);
  viewer_->SetAlign(TkqAlign::Client);
  viewer_->Refresh();
  OnScaling();
}

// Layouts and drawing options ------------------------------------------------------------

void MainWindow::FillLayouts() {
  // Each combo item carries the converter's layout index as its data, because layouts the
  // converter returns null for are skipped: with layout 1 null, combo item 1 holds index 2.
  layouts_->clear();
  if (!image_) return;
  TkqDXFConverter& converter = image_->Converter();
  const int codePage = converter.CodePage();
  for (int i = 0; i < converter.LayoutCount(); ++i)
    if (const TkqDXFLayout* layout = converter.Layout(i))
      layouts_->addItem(DecodeDrawingText(layout->Name, codePage, false), i);
  // Clamped to the combo's positions; with an empty combo it is 0, itemData is invalid, ok stays
  // false and no layout is set.
  const int tile = std::clamp(converter.TileLayout(), 0, std::max(0, layouts_->count() - 1));
  layouts_->setCurrentIndex(tile);
  bool ok = false;
  const int index = layouts_->itemData(tile).toInt(&ok);
  if (ok) image_->SetCurrentLayout(converter.Layout(index));
  layoutsPanel_->show();
  ReleaseAxes();
}

void MainWindow::ChooseLayout(int comboIndex) {
  // Ignored while busy, so a layout switch cannot change the drawing a load still uses; the index
  // is checked again because the combo may be out of step with the converter.
  if (!image_ || busy_) return;
  bool ok = false;
  const int index = layouts_->itemData(comboIndex).toInt(&ok);
  TkqDXFConverter& converter = image_->Converter();
  if (!ok || index < 0 || index >= converter.LayoutCount() || !converter.Layout(index)) return;
  image_->SetCurrentLayout(converter.Layout(index));
  ApplyDrawingBox();
  ReleaseAxes();
  updateActions();
}

// Matches the raw layout name, not the decoded combo text, and the first match wins; ChooseLayout
// is called directly whether or not the combo's own signal also runs it.
bool MainWindow::SelectLayoutByName(const std::string& name) {
  if (!image_) return false;
  TkqDXFConverter& converter = image_->Converter();
  for (int i = 0; i < layouts_->count(); ++i) {
    bool ok = false;
    const int index = layouts_->itemData(i).toInt(&ok);
    if (ok && index >= 0 && index < converter.LayoutCount() && converter.Layout(index) &&
        converter.Layout(index)->Name == name) {
      layouts_->setCurrentIndex(i);
      ChooseLayout(i);
      return true;
    }
  }
  return false;
}

void MainWindow::ReleaseAxes() {
  Action("sb3DAxes")->setChecked(false);
  // The picture is refreshed only when the axes were actually on.
  if (image_ && image_->Show3DAxes) {
    image_->Show3DAxes = false;
    viewer_->Refresh();
  }
}

// Reads the first button of each pair: draw mode 0 for all colours, 1 for black and white; a white
// background pairs with a black default colour and a black background with a white one.
void MainWindow::ApplyToolbarOptions() {
  if (!image_) return;
  image_->SetShowLineWeight(Action("btnShowLineWeight")->isChecked());
  image_->SetNativeArcs(!Action("btnSplittedArc")->isChecked());
  image_->SetDrawMode(Action("btnDrawAllColor")->isChecked() ? 0 : 1);
  const bool white = Action("btnWhiteBackground")->isChecked();
  image_->SetBackgroundColor(white ? 0xFFFFFF : 0x000000);
  image_->SetDefaultColor(white ? 0x000000 : 0xFFFFFF);
  image_->SetWithoutBorder(Action("btnIsWithoutBorder")->isChecked());
}

void MainWindow::SetColorMode(int mode) {
  if (!image_) return;
  image_->SetDrawMode(mode);
  // The toolbar's pair shows the two modes it has; grey has no button of its own.
  if (mode == 0) Action("btnDrawAllColor")->setChecked(true);
  if (mode == 1) Action("btnBlackWhite")->setChecked(true);
}

void MainWindow::ToggleOemCharset(bool checked) {
  if (!image_) return;
  // updateActions reads the check state back from Charset == 255, and the source list follows the
  // same choice.
  image_->Charset = checked ? 255 : 1;
  sourceLines_->SetOem(checked);
  viewer_->Refresh();
  updateActions();
}

void MainWindow::ApplyDrawingBox() {
  if (!image_) return;
  const TkqDXFLayout* layout = image_->CurrentLayout();
  if (Action("sbDrawingBox")->isChecked() && layout && !IsBadBox3(layout->Box)) {
    // Only the right half of the layout is drawn.
    TBox3 box = layout->Box;
    // The left edge moves to the midpoint, e.g. a box from X 0 to 100 keeps X 50 to 100.
    box.TopLeft.X = (box.TopLeft.X + box.BottomRight.X) / 2;
    image_->SetDrawingBox(box);
  } else {
    image_->SetDrawingBox(EmptyBox3());
  }
  // The drawn area changed shape, so the scale history is dropped and the picture refitted.
  RefitDrawing();
}

// Reopening -------------------------------------------------------------------------------

bool MainWindow::CanReopen() {
  if (busy_) return false;
  if (!image_) {
    ShowMessage(this, TMessageKind::Information,
                tr("It is not CAD file. This operation does not work."));
    return false;
  }
  if (pasted_) {
    ShowMessage(this, TMessageKind::Information,
                tr("The drawing came from the clipboard: there is no file to reopen."));
    return false;
  }
  return true;
}

void MainWindow::ReopenWithSameView() {
  // The layout's name, the drawing point at the view's centre, the bounds (virtual viewer only)
  // and the scale are all taken before CloseFile frees the drawing they come from.
  if (!CanReopen()) return;
  const QString file = fileName_;
  const std::string layoutName = image_->CurrentLayout() ? image_->CurrentLayout()->Name : "";
  const TDevicePoint centre = viewer_->ViewCenter();
  const TPoint3 point = PointUnderMouse({centre.X, centre.Y});
  std::optional<TRect> bounds;
  if (viewer_->IsVirtual()) bounds = viewer_->PictureRect();
  const double scale = viewer_->Scale();
  CloseFile();
  // Stops when the file no longer opens or no longer yields a drawing.
  if (!OpenFile(file) || !image_) return;
  SelectLayoutByName(layoutName);
  if (bounds) {
    viewer_->SetAlign(TkqAlign::None);
    // Set after alignment is turned off, so Client alignment does not resize the viewer over the
    // kept bounds.
    viewer_->SetBounds(bounds->Left, bounds->Top, bounds->Width(), bounds->Height());
  }
  // The old scale is passed times 100, e.g. 1.5 as 150.
  viewer_->ShowDrawingPoint(point, image_->Extents, scale * 100);
}

void MainWindow::ReopenWithIsometricView() {
  if (!CanReopen()) return;
  if (fileName_.isEmpty()) return;
  const QString file = fileName_;
  const std::string layoutName = image_->CurrentLayout() ? image_->CurrentLayout()->Name : "";
  CloseFile();
  if (!OpenFile(file) || !image_) return;
  SelectLayoutByName(layoutName);
  // The turned view is applied only to a model layout.
  if (IsPaperLayout()) {
    ShowMessage(this, TMessageKind::Information,
                tr("The current layout of this file is not model. This operation does not work."));
  } else {
    constexpr int kSouthWestIsometric = 6;
    image_->SetView(kSouthWestIsometric);
    // The extents follow the turned view, so the whole drawing is fitted.
    image_->SetCurrentLayout(image_->CurrentLayout());
    RefitDrawing();
  }
  viewer_->Refresh();
}

}  // namespace draftwell
