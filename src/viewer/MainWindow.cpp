#include "viewer/MainWindow.h"

#include <QAbstractSlider>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "fonts/FontSettings.h"
#include "model/DXFConv.h"
#include "model/Layout.h"
#include "model/Tables.h"
#include "model/Text.h"
#include "platform/Canvas.h"
#include "platform/MessagePump.h"
#include "platform/PictureFormats.h"
#include "render/DXFImage.h"
#include "viewer/KQImage.h"
#include "viewer/LoadingDialog.h"
#include "viewer/PictureOpenDialog.h"
#include "viewer/SourceLinesModel.h"
#include "viewer/ViewerIcons.h"
#include "viewer/ViewerPrompts.h"

namespace draftwell {

namespace {

// An action of the menus or the toolbar: its object name, its text (menu caption, or the
// button's caption or hint), whether it stays down, and its glyph on the toolbar.
struct ActionSpec {
  const char* Name;
  const char* Text;
  bool Checkable;
  std::optional<TGlyph> Glyph;
};

constexpr ActionSpec kActions[] = {
    // File
    {"miOpen", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Open..."), false, {}},
    {"miSaveAs", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Save As..."), false, {}},
    {"miSaveBigEMF", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Save as Big EMF"), false, {}},
    {"miPrint", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Print..."), false, {}},
    {"miClose", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Close"), false, {}},
    {"miExit", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Exit"), false, {}},
    // View
    {"miOEMCharset", QT_TRANSLATE_NOOP("draftwell::MainWindow", "OEM Charset"), true, {}},
    {"miScaleAuto", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Auto"), false, {}},
    {"miScalePrevious", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Previous"), false, {}},
    {"miShowPoint", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Show point..."), false, {}},
    {"miFindText", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Find text..."), false, {}},
    {"miReopenSameView",
     QT_TRANSLATE_NOOP("draftwell::MainWindow", "Reopen CAD file with same view"),
     false,
     {}},
    {"miReopenIsometric",
     QT_TRANSLATE_NOOP("draftwell::MainWindow", "Reopen CAD file with SW isometric view"),
     false,
     {}},
    {"miFonts", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Fonts"), false, {}},
    // ImageColors
    {"miColorsDisabled", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Disabled"), false, {}},
    {"miColorsBlack", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Black"), false, {}},
    {"miColorsNormal", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Normal"), false, {}},
    // Snap, ?
    {"miSnap", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Snap"), false, {}},
    {"miAbout", QT_TRANSLATE_NOOP("draftwell::MainWindow", "About"), false, {}},
    {"miHomePage", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Korvane Home Page"), false, {}},
    // Toolbar
    {"BtnOpen", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Open"), false, TGlyph::Open},
    {"BtnSave", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Save as"), false, TGlyph::Save},
    {"BtnPrint", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Print"), false, TGlyph::Print},
    {"BtnPrint1", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Print 1:1"), false,
     TGlyph::PrintOneToOne},
    {"BtnPrint2", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Print view area"), false,
     TGlyph::PrintViewArea},
    {"BtnPlus", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Zoom in"), false, TGlyph::ZoomIn},
    {"BtnMinus", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Zoom out"), false, TGlyph::ZoomOut},
    {"BtnReal", QT_TRANSLATE_NOOP("draftwell::MainWindow", "1:1"), false, TGlyph::RealSize},
    {"BtnPrev", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Previous scale"), false,
     TGlyph::Previous},
    {"btnLayers", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Layers"), false, TGlyph::Layers},
    {"btnFitToScreen", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Fit to screen"), false,
     TGlyph::FitToScreen},
    {"btnIsWithoutBorder", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Without border"), true,
     TGlyph::WithoutBorder},
    {"btnDrawAllColor", QT_TRANSLATE_NOOP("draftwell::MainWindow", "All colors"), true,
     TGlyph::AllColors},
    {"btnBlackWhite", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Black and white"), true,
     TGlyph::BlackWhite},
    {"btnWhiteBackground", QT_TRANSLATE_NOOP("draftwell::MainWindow", "White background"), true,
     TGlyph::WhiteBackground},
    {"btnBlackBackground", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Black background"), true,
     TGlyph::BlackBackground},
    {"btnShowLineWeight", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Show line weights"), true,
     TGlyph::ShowLineWeight},
    {"btnHideLineWeight", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Hide line weights"), true,
     TGlyph::HideLineWeight},
    {"btnSplittedArc", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Arcs as split polylines"), true,
     TGlyph::SplitArcs},
    {"btnArcNormal", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Arcs as normal arcs"), true,
     TGlyph::NormalArcs},
    {"sbFonts", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Fonts"), false, TGlyph::Fonts},
    {"sbDrawingBox", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Drawing box"), true,
     TGlyph::DrawingBox},
    {"sb3DOrbit", QT_TRANSLATE_NOOP("draftwell::MainWindow", "3DOrbit"), true, TGlyph::Orbit},
    {"sb3DAxes", QT_TRANSLATE_NOOP("draftwell::MainWindow", "3DAxes"), true, TGlyph::Axes},
    {"sbDrid", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Grid"), true, TGlyph::Grid},
    {"sbShowBorder", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Show with bitmap border"), true,
     TGlyph::BitmapBorder},
};

// The percentage items of "Scale": absolute scales of number / 100.
constexpr int kPercentages[] = {10, 25, 50, 100, 200, 400, 800};

QString PercentActionName(int percent) {
  return QStringLiteral("miScale%1").arg(percent);
}

// Commands whose work arrives with the layers, fonts, show-point, find-text, snap, orbit,
// printing and export commands; until then they are shown disabled.
constexpr const char* kLaterCommands[] = {
    "miSaveAs", "miSaveBigEMF", "miPrint",   "miShowPoint", "miFindText", "miFonts", "miSnap",
    "BtnSave",  "BtnPrint",     "BtnPrint1", "BtnPrint2",   "btnLayers",  "sbFonts", "sb3DOrbit",
};

// The buttons enabled exactly when a drawing is shown.
constexpr const char* kDrawingButtons[] = {
    "btnIsWithoutBorder", "btnDrawAllColor",
    "btnBlackWhite",      "btnWhiteBackground",
    "btnBlackBackground", "btnShowLineWeight",
    "btnHideLineWeight",  "btnSplittedArc",
    "btnArcNormal",       "sbDrid",
    "sbShowBorder",
};

// The mutually exclusive toolbar buttons, each pair's first one down at start.
constexpr std::pair<const char*, const char*> kButtonGroups[] = {
    {"btnDrawAllColor", "btnBlackWhite"},
    {"btnWhiteBackground", "btnBlackBackground"},
    {"btnShowLineWeight", "btnHideLineWeight"},
    {"btnSplittedArc", "btnArcNormal"},
};

// The toolbar, left to right; null separates groups.
constexpr const char* kToolBarLayout[] = {
    "BtnOpen",
    "BtnSave",
    "BtnPrint",
    "BtnPrint1",
    "BtnPrint2",
    nullptr,
    "BtnPlus",
    "BtnMinus",
    "BtnReal",
    "BtnPrev",
    "btnLayers",
    "btnFitToScreen",
    nullptr,
    "btnIsWithoutBorder",
    "btnDrawAllColor",
    "btnBlackWhite",
    "btnWhiteBackground",
    "btnBlackBackground",
    "btnShowLineWeight",
    "btnHideLineWeight",
    "btnSplittedArc",
    "btnArcNormal",
    nullptr,
    "sbFonts",
    "sbDrawingBox",
    "sb3DOrbit",
    "sb3DAxes",
    "sbDrid",
    "sbShowBorder",
};

// The keys that scroll the view: what they do alone and with Ctrl, in scroll-bar actions.
enum class TBar { Horizontal, Vertical };
struct TScrollStep {
  TBar Bar;
  QAbstractSlider::SliderAction Action;
};
constexpr TScrollStep kNoStep{TBar::Vertical, QAbstractSlider::SliderNoAction};
struct TScrollKey {
  int Key;
  TScrollStep Plain;
  TScrollStep Ctrl[2];
};
constexpr TScrollKey kScrollKeys[] = {
    {Qt::Key_PageUp,
     {TBar::Vertical, QAbstractSlider::SliderPageStepSub},
     {{TBar::Vertical, QAbstractSlider::SliderToMinimum}, kNoStep}},
    {Qt::Key_PageDown,
     {TBar::Vertical, QAbstractSlider::SliderPageStepAdd},
     {{TBar::Vertical, QAbstractSlider::SliderToMaximum}, kNoStep}},
    {Qt::Key_Home,
     {TBar::Horizontal, QAbstractSlider::SliderToMinimum},
     {{TBar::Horizontal, QAbstractSlider::SliderToMinimum},
      {TBar::Vertical, QAbstractSlider::SliderToMinimum}}},
    {Qt::Key_End,
     {TBar::Horizontal, QAbstractSlider::SliderToMaximum},
     {{TBar::Horizontal, QAbstractSlider::SliderToMaximum},
      {TBar::Vertical, QAbstractSlider::SliderToMaximum}}},
    {Qt::Key_Left,
     {TBar::Horizontal, QAbstractSlider::SliderSingleStepSub},
     {{TBar::Horizontal, QAbstractSlider::SliderPageStepSub}, kNoStep}},
    {Qt::Key_Right,
     {TBar::Horizontal, QAbstractSlider::SliderSingleStepAdd},
     {{TBar::Horizontal, QAbstractSlider::SliderPageStepAdd}, kNoStep}},
    {Qt::Key_Up,
     {TBar::Vertical, QAbstractSlider::SliderSingleStepSub},
     {{TBar::Vertical, QAbstractSlider::SliderPageStepSub}, kNoStep}},
    {Qt::Key_Down,
     {TBar::Vertical, QAbstractSlider::SliderSingleStepAdd},
     {{TBar::Vertical, QAbstractSlider::SliderPageStepAdd}, kNoStep}},
};

// The wheel zooms one step per notch: out by 0.8 turning down, in by 1.2 turning up.
constexpr int kWheelNotch = 120;
constexpr double kWheelOut = 0.8;
constexpr double kWheelIn = 1.2;

// Part counts beyond these only make loads slow and memory run out; a screen cannot show
// the difference.
constexpr int kMaxCircleParts = 1000;
constexpr int kMaxSplineParts = 1000;
constexpr int kMaxColumns = 300;

// The structure tree's build pumps the message loop once per unit of this many
// milliseconds, as loads do.
constexpr int64_t kPumpUnitMs = 256;

// The look of the overlays.
constexpr TColor kFoundTextColor = 0x0000FF;  // red
constexpr int32_t kFoundTextMargin = 10;      // pixels around the found text's box
constexpr TColor kGridColor = 0x808080;

class TOverrideCursor {
 public:
  explicit TOverrideCursor(Qt::CursorShape shape) { QApplication::setOverrideCursor(shape); }
  ~TOverrideCursor() { QApplication::restoreOverrideCursor(); }
  TOverrideCursor(const TOverrideCursor&) = delete;
  TOverrideCursor& operator=(const TOverrideCursor&) = delete;
};

int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TkqDXFEntity* EntityOf(const QTreeWidgetItem* item) {
  if (!item) return nullptr;
  return reinterpret_cast<TkqDXFEntity*>(item->data(0, Qt::UserRole).value<quintptr>());
}

bool IsTextInput(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
        qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractItemView*>(w))
      return true;
  return false;
}

TDevicePoint DevicePoint(double x, double y) {
  return {ClampToDevice(x), ClampToDevice(y)};
}

}  // namespace

// Marks the window busy for a scope: commands and input refused until it ends. Scopes
// nest; the outermost one, ending, carries out what was asked for meanwhile.
class MainWindow::TBusyScope {
 public:
  explicit TBusyScope(MainWindow& window) : window_(window) {
    if (window_.busy_++ == 0) window_.LockInput(true);
  }
  ~TBusyScope() {
    if (--window_.busy_ != 0) return;
    window_.LockInput(false);
    window_.RunDeferred();
  }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  MainWindow& window_;
};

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

  viewer_->OnScaling = [this](TkqImage&) { OnScaling(); };
  viewer_->OnProgress = [this](TGraphic& sender, TProgressStage stage, int percent,
                               const std::string& text) {
    OnProgress(sender, stage, percent, text);
  };
  viewer_->OnPaint = [this](TkqImage&, TCanvas& canvas) { OnViewerPaint(canvas); };
  viewer_->viewport()->setMouseTracking(true);
  // The window sees every key before the widget with the focus does, and the viewer's
  // wheel and mouse moves.
  qApp->installEventFilter(this);

  layoutsPanel_->hide();
  tabs_->setTabVisible(tabs_->indexOf(structureTab_), false);
  resize(900, 640);
  updateActions();
}

MainWindow::~MainWindow() {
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

// Construction --------------------------------------------------------------------------

QAction* MainWindow::Action(std::string_view name) const {
  const auto it = actions_.find(name);
  Q_ASSERT(it != actions_.end());
  return it->second;
}

QAction* MainWindow::NewAction(const char* name, const QString& text, bool checkable) {
  auto* action = new QAction(text, this);
  action->setObjectName(QString::fromLatin1(name));
  action->setCheckable(checkable);
  actions_.emplace(name, action);
  return action;
}

void MainWindow::CreateActions() {
  for (const ActionSpec& spec : kActions) {
    QAction* action = NewAction(spec.Name, tr(spec.Text), spec.Checkable);
    if (spec.Glyph) {
      action->setIcon(GlyphIcon(*spec.Glyph));
      action->setToolTip(tr(spec.Text));
    }
  }
  for (int percent : kPercentages) {
    const QString name = PercentActionName(percent);
    NewAction(name.toLatin1().constData(), tr("%1%").arg(percent), true);
  }
  percentGroup_ = new QActionGroup(this);
  percentGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (int percent : kPercentages) {
    QAction* item = Action(PercentActionName(percent).toStdString());
    percentGroup_->addAction(item);
    connect(item, &QAction::triggered, this, [this, percent] { ScalePercent(percent); });
  }
  for (const auto& [first, second] : kButtonGroups) {
    auto* group = new QActionGroup(this);
    group->addAction(Action(first));
    group->addAction(Action(second));
    Action(first)->setChecked(true);
  }

  Action("miOpen")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  Action("miScaleAuto")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  Action("miScalePrevious")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));

  const auto on = [this](const char* name, auto&& slot) {
    connect(Action(name), &QAction::triggered, this, std::forward<decltype(slot)>(slot));
  };
  on("miOpen", [this] { Open(); });
  on("BtnOpen", [this] { Open(); });
  on("miClose", [this] { CloseFile(); });
  on("miExit", [this] { close(); });
  on("miOEMCharset", [this](bool checked) { ToggleOemCharset(checked); });
  on("miScaleAuto", [this] { ScaleAuto(); });
  on("miScalePrevious", [this] { viewer_->PreviousScale(); });
  on("BtnPrev", [this] { viewer_->PreviousScale(); });
  on("miReopenSameView", [this] { ReopenWithSameView(); });
  on("miReopenIsometric", [this] { ReopenWithIsometricView(); });
  on("miColorsDisabled", [this] { SetColorMode(2); });
  on("miColorsBlack", [this] { SetColorMode(1); });
  on("miColorsNormal", [this] { SetColorMode(0); });
  on("miAbout", [this] { ShowAbout(); });
  on("miHomePage", [this] { OpenHomePage(); });
  on("BtnPlus", [this] { Zoom(2); });
  on("BtnMinus", [this] { Zoom(0.5); });
  on("BtnReal", [this] { ScalePercent(100); });
  on("btnFitToScreen", [this] { FitToScreen(); });
  on("btnIsWithoutBorder", [this](bool checked) {
    if (image_) image_->SetWithoutBorder(checked);
    updateActions();
  });
  for (const auto& [first, second] : kButtonGroups) {
    on(first, [this] { ApplyToolbarOptions(); });
    on(second, [this] { ApplyToolbarOptions(); });
  }
  on("sbDrawingBox", [this] {
    ApplyDrawingBox();
    updateActions();
  });
  on("sb3DAxes", [this](bool checked) {
    if (image_) image_->Show3DAxes = checked;
    viewer_->Refresh();
  });
  on("sbDrid", [this] { viewer_->viewport()->update(); });
  on("sbShowBorder", [this](bool checked) { ToggleBitmapBorder(checked); });
}

void MainWindow::CreateMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  const auto menu = [](QMenu* m, const char* name) {
    m->setObjectName(QString::fromLatin1(name));
    return m;
  };
  QMenu* file = menu(bar->addMenu(tr("File")), "mnFile");
  for (const char* name : {"miOpen", "miSaveAs", "miSaveBigEMF", "miPrint", "miClose"})
    file->addAction(Action(name));
  file->addSeparator();
  file->addAction(Action("miExit"));

  QMenu* view = menu(bar->addMenu(tr("View")), "mnView");
  view->addAction(Action("miOEMCharset"));
  QMenu* scale = menu(view->addMenu(tr("Scale")), "mnScale");
  scale->addAction(Action("miScaleAuto"));
  scale->addAction(Action("miScalePrevious"));
  scale->addSeparator();
  for (int percent : kPercentages)
    scale->addAction(Action(PercentActionName(percent).toStdString()));
  view->addSeparator();
  for (const char* name : {"miShowPoint", "miFindText"}) view->addAction(Action(name));
  view->addSeparator();
  for (const char* name : {"miReopenSameView", "miReopenIsometric"}) view->addAction(Action(name));
  view->addSeparator();
  view->addAction(Action("miFonts"));

  QMenu* colors = menu(bar->addMenu(tr("ImageColors")), "mnImageColors");
  for (const char* name : {"miColorsDisabled", "miColorsBlack", "miColorsNormal"})
    colors->addAction(Action(name));
  menu(bar->addMenu(tr("Snap")), "mnSnap")->addAction(Action("miSnap"));
  QMenu* help = menu(bar->addMenu(tr("?")), "mnHelp");
  help->addAction(Action("miAbout"));
  help->addAction(Action("miHomePage"));
}

void MainWindow::CreateToolBar() {
  toolBar_ = addToolBar(tr("Tools"));
  toolBar_->setObjectName(QStringLiteral("ToolBar"));
  toolBar_->setMovable(false);
  toolBar_->setIconSize(QSize(24, 24));
  toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (const char* name : kToolBarLayout) {
    if (!name) {
      toolBar_->addSeparator();
      continue;
    }
    QAction* action = Action(name);
    toolBar_->addAction(action);
    // The button carries the action's name too, so a test can press the real button.
    if (QWidget* button = toolBar_->widgetForAction(action))
      button->setObjectName(action->objectName());
  }
}

void MainWindow::CreateCentralWidgets() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("Central"));
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  layoutsPanel_ = new QWidget(central);
  layoutsPanel_->setObjectName(QStringLiteral("LayoutsPanel"));
  auto* row = new QHBoxLayout(layoutsPanel_);
  row->setContentsMargins(6, 3, 6, 3);
  const auto label = [this](const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, layoutsPanel_);
    l->setBuddy(buddy);
    return l;
  };
  layouts_ = new QComboBox(layoutsPanel_);
  layouts_->setObjectName(QStringLiteral("cbLayouts"));
  layouts_->setMinimumContentsLength(16);
  layouts_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  const auto spin = [this](const char* name, int minimum, int maximum, int value) {
    auto* s = new QSpinBox(layoutsPanel_);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(minimum, maximum);
    s->setValue(value);
    // A typed number takes effect once it is complete, not at each digit: every change
    // regenerates the drawing's curves.
    s->setKeyboardTracking(false);
    return s;
  };
  circleParts_ = spin("seCircleParts", 2, kMaxCircleParts, 47);
  splineParts_ = spin("seSplineParts", 2, kMaxSplineParts, 24);
  columns_ = spin("seColumns", 1, kMaxColumns, 10);
  row->addWidget(label(tr("Layouts:"), layouts_));
  row->addWidget(layouts_);
  row->addSpacing(12);
  row->addWidget(label(tr("Circle parsing parts:"), circleParts_));
  row->addWidget(circleParts_);
  row->addSpacing(12);
  row->addWidget(label(tr("Spline parsing parts:"), splineParts_));
  row->addWidget(splineParts_);
  row->addSpacing(12);
  row->addWidget(label(tr("Columns count:"), columns_));
  row->addWidget(columns_);
  row->addStretch(1);
  column->addWidget(layoutsPanel_);

  tabs_ = new QTabWidget(central);
  tabs_->setObjectName(QStringLiteral("PageControl"));
  tabs_->setDocumentMode(true);
  imageTab_ = new QWidget(tabs_);
  imageTab_->setObjectName(QStringLiteral("tsImage"));
  auto* imageLayout = new QVBoxLayout(imageTab_);
  imageLayout->setContentsMargins(0, 0, 0, 0);
  viewer_ = new TkqImage(imageTab_);
  viewer_->setObjectName(QStringLiteral("kqPaintBox"));
  imageLayout->addWidget(viewer_);
  tabs_->addTab(imageTab_, tr("Image"));

  auto* splitter = new QSplitter(Qt::Horizontal, tabs_);
  structureTab_ = splitter;
  structureTab_->setObjectName(QStringLiteral("tsStructure"));
  tree_ = new QTreeWidget(splitter);
  tree_->setObjectName(QStringLiteral("tvStructure"));
  tree_->setHeaderHidden(true);
  tree_->setUniformRowHeights(true);
  sourceList_ = new QListView(splitter);
  sourceList_->setObjectName(QStringLiteral("lbSource"));
  sourceList_->setUniformItemSizes(true);
  sourceList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sourceLines_ = new TSourceLinesModel(sourceList_);
  sourceList_->setModel(sourceLines_);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);
  tabs_->addTab(structureTab_, tr("Structure"));
  column->addWidget(tabs_, 1);
  setCentralWidget(central);

  connect(layouts_, &QComboBox::activated, this, &MainWindow::ChooseLayout);
  connect(circleParts_, &QSpinBox::valueChanged, this, [this](int value) {
    if (!image_) return;
    image_->Converter().SetNumberOfPartsInCircle(value);
    viewer_->Refresh();
  });
  connect(splineParts_, &QSpinBox::valueChanged, this, [this](int value) {
    if (!image_) return;
    image_->Converter().SetNumberOfPartsInSpline(value);
    viewer_->Refresh();
  });
  connect(columns_, &QSpinBox::valueChanged, this, [this] { viewer_->viewport()->update(); });
  connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::TabChanged);
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { ShowSourceOf(item); });
}

void MainWindow::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar"));
  bar->setSizeGripEnabled(true);
  message_ = new QLabel(bar);
  message_->setObjectName(QStringLiteral("StatusMessage"));
  elapsed_ = new QLabel(bar);
  elapsed_->setObjectName(QStringLiteral("StatusTime"));
  elapsed_->setFixedWidth(60);
  coordinates_ = new QLabel(bar);
  coordinates_->setObjectName(QStringLiteral("StatusCoordinates"));
  coordinates_->setMinimumWidth(140);
  coordinates_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  progress_ = new QProgressBar(bar);
  progress_->setObjectName(QStringLiteral("ProgressBar"));
  progress_->setFixedWidth(87);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  bar->addWidget(message_, 1);
  bar->addPermanentWidget(elapsed_);
  bar->addPermanentWidget(coordinates_);
  bar->addPermanentWidget(progress_);
}

void MainWindow::ReadSettings() {
  namespace fs = std::filesystem;
  const fs::path userFile =
      fs::path(
          QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
              .toStdString()) /
      kSettingsFileName;
  const fs::path besideProgram =
      fs::path(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString()) /
      kSettingsFileName;
  QStringList problems;
  try {
    settingsFile_ = std::make_unique<TIniFile>(userFile);
  } catch (const EIniFileError& e) {
    problems << QString::fromStdString(e.what());
    // An unreadable file is not written over: writes go nowhere until it is mended.
    settingsFile_ = std::make_unique<TIniFile>(fs::path());
  }
  std::optional<TIniFile> portable;
  if (besideProgram != userFile) {
    try {
      portable.emplace(besideProgram);
    } catch (const EIniFileError& e) {
      problems << QString::fromStdString(e.what());
    }
  }
  // The user's own file decides; a file beside the program fills in what it leaves out.
  const auto source = [&](std::string_view key) -> const TIniFile* {
    if (settingsFile_->ValueExists(kSettingsSection, key)) return settingsFile_.get();
    if (portable && portable->ValueExists(kSettingsSection, key)) return &*portable;
    return nullptr;
  };
  if (const TIniFile* ini = source("Use SHX"))
    settings_.UseSHX = ini->ReadBool(kSettingsSection, "Use SHX", settings_.UseSHX);
  if (const TIniFile* ini = source("SHX search paths"))
    settings_.SHXSearchPaths =
        ini->ReadString(kSettingsSection, "SHX search paths", settings_.SHXSearchPaths);
  if (const TIniFile* ini = source("SHX default path"))
    settings_.SHXDefaultPath =
        ini->ReadString(kSettingsSection, "SHX default path", settings_.SHXDefaultPath);
  settings_.SHXDefaultFont = DefaultSHXFontName();
  if (const TIniFile* ini = source("SHX default font"))
    settings_.SHXDefaultFont =
        ini->ReadString(kSettingsSection, "SHX default font", settings_.SHXDefaultFont);
  if (!settings_.SHXDefaultFont.empty()) DefaultSHXFontName() = settings_.SHXDefaultFont;
  FontSettings().UseSHXFonts = settings_.UseSHX;
  FontSettings().SHXSearchPaths = settings_.SHXSearchPaths;
  FontSettings().SHXDefaultPath = settings_.SHXDefaultPath;
  if (!problems.isEmpty()) message_->setText(problems.join(QStringLiteral("; ")));
}

// Command states ------------------------------------------------------------------------

void MainWindow::updateActions() {
  const bool idle = busy_ == 0;
  const bool drawing = idle && image_ != nullptr;
  const bool picture = idle && !viewer_->IsEmpty();
  const auto set = [this](std::string_view name, bool enabled) {
    Action(name)->setEnabled(enabled);
  };
  for (const char* name : {"miOpen", "BtnOpen", "miExit", "miReopenSameView", "miReopenIsometric",
                           "miAbout", "miHomePage"})
    set(name, idle);
  set("miClose", idle && documentOpen_);
  for (const char* name :
       {"miOEMCharset", "miColorsDisabled", "miColorsBlack", "miColorsNormal", "sbDrawingBox"})
    set(name, drawing);
  Action("miOEMCharset")->setChecked(image_ && image_->Charset == 255);
  set("miScaleAuto", picture && viewer_->Align() != TkqAlign::Client);
  const bool previous = idle && viewer_->HasPreviousScale();
  set("miScalePrevious", previous);
  set("BtnPrev", previous);
  for (int percent : kPercentages) {
    QAction* item = Action(PercentActionName(percent).toStdString());
    item->setEnabled(picture);
    item->setChecked(checkedPercent_ == percent);
  }
  for (const char* name : {"BtnPlus", "BtnMinus", "btnFitToScreen"}) set(name, picture);
  set("BtnReal", picture && checkedPercent_ != 100);
  for (const char* name : kDrawingButtons) set(name, drawing);
  Action("btnIsWithoutBorder")->setChecked(image_ && image_->IsWithoutBorder);
  set("sb3DAxes", drawing && !IsPaperLayout() && !Action("sbShowBorder")->isChecked());
  for (const char* name : kLaterCommands) set(name, false);
}

bool MainWindow::IsPaperLayout() const {
  const TkqDXFLayout* layout = image_ ? image_->CurrentLayout() : nullptr;
  return layout && !layout->IsModelSpace() && layout->LayoutIndex != 0;
}

void MainWindow::LockInput(bool locked) {
  centralWidget()->setEnabled(!locked);
  menuBar()->setEnabled(!locked);
  toolBar_->setEnabled(!locked);
  updateActions();
}

void MainWindow::RequestStop() {
  stopRequested_ = true;
  if (TkqDXFImage* loading = TkqDXFImage::Loading()) loading->StopLoading();
}

void MainWindow::RunDeferred() {
  // Queued, so that the command that was busy finishes with the drawing it was given
  // before the drawing (or the window) goes.
  if (std::exchange(pendingCloseFile_, false)) QTimer::singleShot(0, this, [this] { CloseFile(); });
  if (std::exchange(pendingWindowClose_, false)) QTimer::singleShot(0, this, [this] { close(); });
}

// Open and close -------------------------------------------------------------------------

void MainWindow::Open() {
  if (busy_) return;
  const QString chosen =
      ChooseOpenFileName(this, tr("Open"), OpenDialogNameFilters(PictureFormats()).join(";;"),
                         [this] { return PictureOpenDialog(this, fileName_).Choose(); });
  if (chosen.isEmpty()) return;
  OpenFile(chosen);
}

void MainWindow::OpenAtStart(const QString& fileName) {
  if (fileName.isEmpty()) return;
  fileName_ = fileName;
  QTimer::singleShot(0, this, [this, fileName] { OpenFile(fileName); });
}

QString MainWindow::ShownFileName() const {
  return QFileInfo(fileName_).fileName().toUpper();
}

bool MainWindow::OpenFile(const QString& fileName) {
  if (busy_) return false;
  CloseFile();
  fileName_ = fileName;
  stopRequested_ = false;
  loadBroken_ = false;
  viewer_->IsBigScale = false;
  loadClock_.start();
  QString error;
  {
    TOverrideCursor cursor(Qt::BusyCursor);
    TBusyScope busy(*this);
    LoadingDialog loading(this);
    connect(&loading, &LoadingDialog::breakRequested, this, &MainWindow::RequestStop);
    loading.show();
    try {
      viewer_->LoadFromFile(QFile::encodeName(fileName).toStdString());
    } catch (const std::exception& e) {
      error = QString::fromStdString(e.what());
    }
    loadBroken_ = stopRequested_;
  }
  progress_->setValue(0);
  if (!error.isEmpty()) {
    updateActions();
    ShowMessage(this, TMessageKind::Error,
                tr("Cannot open \"%1\":\n%2").arg(QDir::toNativeSeparators(fileName), error));
    return false;
  }

  documentOpen_ = true;
  image_ = dynamic_cast<TkqDXFImage*>(viewer_->Picture().Graphic());
  ReleaseAxes();
  layoutsPanel_->hide();
  if (image_) {
    viewer_->IsBigScale = true;
    ApplyToolbarOptions();
    tabs_->setTabVisible(tabs_->indexOf(structureTab_), true);
    FillLayouts();
    const QSignalBlocker circleBlock(circleParts_), splineBlock(splineParts_);
    circleParts_->setValue(image_->Converter().NumberOfPartsInCircle);
    splineParts_->setValue(image_->Converter().NumberOfPartsInSpline);
    viewer_->PhysicalWidth = image_->AbsWidth();
  }
  FitToWindow();
  message_->setText(
      loadBroken_ ? tr("%1 (loading stopped: the drawing shows what was read)").arg(ShownFileName())
                  : ShownFileName());
  updateActions();
  return true;
}

void MainWindow::CloseFile() {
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
  Action("sbDrawingBox")->setChecked(false);
  ReleaseAxes();
  checkedPercent_ = 0;
  found_ = {};
  updateActions();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (busy_) {
    // The load unwinds first; the window closes when it has.
    pendingWindowClose_ = true;
    RequestStop();
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void MainWindow::OnProgress(TGraphic&, TProgressStage stage, int percent, const std::string& text) {
  if (stage == TProgressStage::Starting) {
    message_->setText(QString::fromStdString(text));
    message_->repaint();
  }
  progress_->setValue(std::clamp(percent, 0, 100));
  ShowElapsed();
  elapsed_->repaint();
  if (stage == TProgressStage::Ending) {
    progress_->setValue(0);
    message_->setText(ShownFileName());
  }
}

void MainWindow::ShowElapsed() {
  const qint64 seconds = loadClock_.isValid() ? loadClock_.elapsed() / 1000 : 0;
  elapsed_->setText(QStringLiteral("%1:%2")
                        .arg(seconds / 60, 2, 10, QChar('0'))
                        .arg(seconds % 60, 2, 10, QChar('0')));
}

// Scaling --------------------------------------------------------------------------------

void MainWindow::OnScaling() {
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
  viewer_->SetAlign(TkqAlign::None);
  viewer_->SetAlign(TkqAlign::Client);
  OnScaling();
}

void MainWindow::ScalePercent(int percent) {
  if (viewer_->IsEmpty()) return;
  viewer_->SetScale(percent / 100.0);
  checkedPercent_ = percent;
  updateActions();
}

void MainWindow::Zoom(double factor) {
  if (viewer_->IsEmpty()) return;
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
  layouts_->clear();
  if (!image_) return;
  TkqDXFConverter& converter = image_->Converter();
  const int codePage = converter.CodePage();
  for (int i = 0; i < converter.LayoutCount(); ++i)
    if (const TkqDXFLayout* layout = converter.Layout(i))
      layouts_->addItem(DecodeDrawingText(layout->Name, codePage, false), i);
  const int tile = std::clamp(converter.TileLayout(), 0, std::max(0, layouts_->count() - 1));
  layouts_->setCurrentIndex(tile);
  bool ok = false;
  const int index = layouts_->itemData(tile).toInt(&ok);
  if (ok) image_->SetCurrentLayout(converter.Layout(index));
  layoutsPanel_->show();
  ReleaseAxes();
}

void MainWindow::ChooseLayout(int comboIndex) {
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
  if (image_ && image_->Show3DAxes) {
    image_->Show3DAxes = false;
    viewer_->Refresh();
  }
}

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
    box.TopLeft.X = (box.TopLeft.X + box.BottomRight.X) / 2;
    image_->SetDrawingBox(box);
  } else {
    image_->SetDrawingBox(EmptyBox3());
  }
  RefitDrawing();
}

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
  if (!Action("sbShowBorder")->isChecked()) borderPicture_.SetGraphic(nullptr);
  viewer_->viewport()->update();
  updateActions();
}

// Overlays and coordinates ---------------------------------------------------------------

void MainWindow::OnViewerPaint(TCanvas& canvas) {
  if (!image_ || viewer_->IsEmpty()) return;
  DrawFoundText(canvas);
  DrawGrid(canvas);
  DrawBitmapBorder(canvas);
}

void MainWindow::DrawFoundText(TCanvas& canvas) {
  if (found_.Mode != 2 || !found_.Found) return;
  const TBox3& e = image_->Extents;
  const double width = e.BottomRight.X - e.TopLeft.X, height = e.TopLeft.Y - e.BottomRight.Y;
  if (!(width > 0) || !(height > 0)) return;
  const TRect r = viewer_->PictureRect();
  const auto map = [&](const TPoint3& p) {
    return DevicePoint(r.Left + r.Width() * (p.X - e.TopLeft.X) / width,
                       r.Top + r.Height() * (1 - (p.Y - e.BottomRight.Y) / height));
  };
  const TDevicePoint a = map(found_.TopLeft), b = map(found_.BottomRight);
  const TRect box =
      InflateRect(NormalizeRect({a.X, a.Y, b.X, b.Y}), kFoundTextMargin, kFoundTextMargin);
  TCanvasStateGuard saved(canvas);
  canvas.SetPen({kFoundTextColor, 0, TPenStyle::Solid});
  canvas.SetBrush({TBrushStyle::Clear, 0, 255});
  canvas.Ellipse(box);
}

void MainWindow::DrawGrid(TCanvas& canvas) {
  if (!Action("sbDrid")->isChecked()) return;
  const TRect r = viewer_->PictureRect();
  const int64_t width = r.Width(), height = r.Height();
  if (width < 1 || height < 1) return;
  const int64_t step = std::max<int64_t>(1, std::llround(double(width) / columns_->value()));
  // Lines outside the client area are left out: a zoomed picture can be millions of
  // pixels wide, and its grid with it.
  const QSize client = viewer_->viewport()->size();
  const int64_t left = std::max<int64_t>(r.Left, -1),
                right = std::min<int64_t>(r.Left + width, client.width() + 1);
  const int64_t top = std::max<int64_t>(r.Top, -1),
                bottom = std::min<int64_t>(r.Top + height, client.height() + 1);
  std::vector<TDevicePoint> points;
  const auto firstLine = [step](int64_t origin, int64_t from) {
    return from <= origin ? int64_t{0} : (from - origin + step - 1) / step;
  };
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
  const std::vector<int32_t> counts(points.size() / 2, 2);
  TCanvasStateGuard saved(canvas);
  canvas.SetPen({kGridColor, 0, TPenStyle::Solid});
  canvas.PolyPolyline(points, counts);
}

void MainWindow::DrawBitmapBorder(TCanvas& canvas) {
  QAction* border = Action("sbShowBorder");
  if (!border->isEnabled() || !border->isChecked() || !borderPicture_.Graphic()) return;
  const TRect r = viewer_->PictureRect();
  const int64_t width = r.Width(), height = r.Height();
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
  return image_->PointFromFraction(fx, image_->Converter().YAxisUp ? 1 - fv : fv);
}

TPoint3 MainWindow::PointUnderMouse(QPoint client) {
  const TRect r = viewer_->PictureRect();
  if (!image_ || r.Width() < 1 || r.Height() < 1) return {};
  return PointAtFraction((client.x() - double(r.Left)) / double(r.Width()),
                         (client.y() - double(r.Top)) / double(r.Height()));
}

void MainWindow::ShowCoordinates(QPoint client) {
  if (!image_ || busy_) return;
  const TPoint3 p = PointUnderMouse(client);
  coordinates_->setText(tr("(%1; %2; 0.000)").arg(p.X, 0, 'f', 3).arg(p.Y, 0, 'f', 3));
}

// Reopening -------------------------------------------------------------------------------

void MainWindow::ReopenWithSameView() {
  if (busy_) return;
  if (!image_) {
    ShowMessage(this, TMessageKind::Information,
                tr("It is not CAD file. This operation does not work."));
    return;
  }
  const QString file = fileName_;
  const std::string layoutName = image_->CurrentLayout() ? image_->CurrentLayout()->Name : "";
  const TDevicePoint centre = viewer_->ViewCenter();
  const TPoint3 point = PointUnderMouse({centre.X, centre.Y});
  std::optional<TRect> bounds;
  if (viewer_->IsVirtual()) bounds = viewer_->PictureRect();
  const double scale = viewer_->Scale();
  CloseFile();
  if (!OpenFile(file) || !image_) return;
  SelectLayoutByName(layoutName);
  if (bounds) {
    viewer_->SetAlign(TkqAlign::None);
    viewer_->SetBounds(bounds->Left, bounds->Top, bounds->Width(), bounds->Height());
  }
  viewer_->ShowDrawingPoint(point, image_->Extents, scale * 100);
}

void MainWindow::ReopenWithIsometricView() {
  if (busy_) return;
  if (!image_) {
    ShowMessage(this, TMessageKind::Information,
                tr("It is not CAD file. This operation does not work."));
    return;
  }
  if (fileName_.isEmpty()) return;
  const QString file = fileName_;
  const std::string layoutName = image_->CurrentLayout() ? image_->CurrentLayout()->Name : "";
  CloseFile();
  if (!OpenFile(file) || !image_) return;
  SelectLayoutByName(layoutName);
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

// Structure -------------------------------------------------------------------------------

void MainWindow::TabChanged(int index) {
  if (tabs_->widget(index) != structureTab_) return;
  if (!image_) {
    tabs_->setCurrentWidget(imageTab_);
    return;
  }
  if (tree_->topLevelItemCount() == 0) BuildStructureTree();
}

void MainWindow::BuildStructureTree() {
  if (!image_ || busy_ || tree_->topLevelItemCount() > 0) return;
  const TkqDXFSection* root = image_->Converter().RootSection();
  if (!root) return;
  TBusyScope busy(*this);
  stopRequested_ = false;
  struct ProgressReset {
    QProgressBar& bar;
    ~ProgressReset() {
      bar.setRange(0, 100);
      bar.setValue(0);
    }
  } reset{*progress_};

  // Counted first, so that the bar ends full.
  int64_t total = 0;
  std::vector<const TkqDXFEntity*> pending{root};
  while (!pending.empty()) {
    const TkqDXFEntity* e = pending.back();
    pending.pop_back();
    for (int i = 0; i < e->Count(); ++i)
      if (const TkqDXFEntity* child = e->Child(i)) {
        ++total;
        pending.push_back(child);
      }
  }
  progress_->setRange(0, static_cast<int>(std::clamp<int64_t>(total, 1, INT32_MAX)));
  progress_->setValue(0);
  message_->clear();

  try {
    const int codePage = image_->Converter().CodePage();
    const auto makeItem = [codePage](TkqDXFEntity& entity) {
      auto* item = new QTreeWidgetItem;
      item->setText(0, DecodeDrawingText(entity.GetEntityName(), codePage, false));
      item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(&entity)));
      return item;
    };
    std::vector<std::unique_ptr<QTreeWidgetItem>> sections;
    std::vector<std::pair<TkqDXFEntity*, QTreeWidgetItem*>> stack;
    int64_t done = 0;
    int64_t lastUnit = MonotonicMs() / kPumpUnitMs;
    for (int i = 0; i < root->Count() && !stopRequested_; ++i) {
      TkqDXFEntity* section = root->Child(i);
      if (!section) continue;
      sections.emplace_back(makeItem(*section));
      stack.assign(1, {section, sections.back().get()});
      while (!stack.empty() && !stopRequested_) {
        const auto [entity, item] = stack.back();
        stack.pop_back();
        QList<QTreeWidgetItem*> children;
        for (int c = 0; c < entity->Count(); ++c)
          if (TkqDXFEntity* child = entity->Child(c)) {
            children.push_back(makeItem(*child));
            stack.emplace_back(child, children.back());
          }
        item->addChildren(children);
        done += children.size();
        const int64_t unit = MonotonicMs() / kPumpUnitMs;
        if (unit != lastUnit) {
          lastUnit = unit;
          progress_->setValue(static_cast<int>(std::min<int64_t>(done, progress_->maximum())));
          ProcessMessages();
        }
      }
      ++done;
    }
    // A build cut short (the window is closing) would look complete: it is dropped.
    if (stopRequested_) return;
    QList<QTreeWidgetItem*> top;
    for (auto& section : sections) top.push_back(section.release());
    tree_->addTopLevelItems(top);
  } catch (const std::exception& e) {
    ShowMessage(this, TMessageKind::Error,
                tr("The structure of \"%1\" cannot be shown:\n%2")
                    .arg(QDir::toNativeSeparators(fileName_), QString::fromStdString(e.what())));
  }
}

void MainWindow::ShowSourceOf(QTreeWidgetItem* item) {
  const TkqDXFEntity* entity = EntityOf(item);
  const char* start = entity ? entity->GetSourceStart() : nullptr;
  const char* end = entity ? entity->GetSourceEnd() : nullptr;
  if (!image_ || !start || !end || end <= start) {
    sourceLines_->Clear();
    return;
  }
  TkqDXFConverter& converter = image_->Converter();
  const std::string_view source = converter.Source();
  if (start < source.data() || end > source.data() + source.size()) {
    sourceLines_->Clear();
    return;
  }
  sourceLines_->SetText(std::string_view(start, static_cast<size_t>(end - start)),
                        converter.CodePage(), image_->Charset == 255);
}

// Input ------------------------------------------------------------------------------------

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == viewer_->viewport()) {
    if (event->type() == QEvent::Wheel) return HandleWheel(*static_cast<QWheelEvent*>(event));
    if (event->type() == QEvent::MouseMove)
      ShowCoordinates(static_cast<QMouseEvent*>(event)->position().toPoint());
  }
  if (event->type() == QEvent::KeyPress) {
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this)
      return HandleKey(*static_cast<QKeyEvent*>(event), *widget);
  }
  return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::HandleWheel(QWheelEvent& event) {
  if (busy_) return true;
  if (viewer_->IsEmpty() || tabs_->currentWidget() != imageTab_) return false;
  // A touchpad sends small steps: they add up to notches.
  wheelRemainder_ += event.angleDelta().y();
  const QPoint at = event.position().toPoint();
  while (wheelRemainder_ >= kWheelNotch) {
    wheelRemainder_ -= kWheelNotch;
    viewer_->ZoomAt(false, {at.x(), at.y()}, kWheelIn);
  }
  while (wheelRemainder_ <= -kWheelNotch) {
    wheelRemainder_ += kWheelNotch;
    viewer_->ZoomAt(false, {at.x(), at.y()}, kWheelOut);
  }
  event.accept();
  return true;
}

bool MainWindow::HandleKey(QKeyEvent& event, const QWidget& receiver) {
  // A key ends a rubber band or pan and does nothing else, so Escape there keeps the
  // window.
  if (viewer_->MouseActionRunning()) {
    viewer_->CancelMouseAction();
    return true;
  }
  if (event.key() == Qt::Key_Escape) {
    close();
    return true;
  }
  if (busy_) return true;
  if (viewer_->IsEmpty() || tabs_->currentWidget() != imageTab_) return false;
  // Keys that edit or move within an input field stay with it.
  if (IsTextInput(&receiver) || IsTextInput(QApplication::focusWidget())) return false;
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  if (modifiers & ~Qt::ControlModifier) return false;
  if (event.modifiers() & Qt::KeypadModifier) {
    switch (event.key()) {
      case Qt::Key_Asterisk:
        ScalePercent(100);
        return true;
      case Qt::Key_Plus:
        Zoom(2);
        return true;
      case Qt::Key_Minus:
        Zoom(0.5);
        return true;
      default:
        break;
    }
  }
  const bool ctrl = modifiers & Qt::ControlModifier;
  for (const TScrollKey& key : kScrollKeys) {
    if (key.Key != event.key()) continue;
    const TScrollStep plain[2] = {key.Plain, kNoStep};
    const TScrollStep* steps = ctrl ? key.Ctrl : plain;
    for (int i = 0; i < 2; ++i) {
      const TScrollStep& step = steps[i];
      if (step.Action == QAbstractSlider::SliderNoAction) continue;
      QScrollBar* bar = step.Bar == TBar::Horizontal ? viewer_->horizontalScrollBar()
                                                     : viewer_->verticalScrollBar();
      bar->triggerAction(step.Action);
    }
    return true;
  }
  return false;
}

// About ----------------------------------------------------------------------------------

void MainWindow::ShowAbout() {
  std::set<std::string> seen;
  QStringList formats;
  for (const TPictureFormat& format : PictureFormats().Formats())
    if (seen.insert(format.Description).second)
      formats << QString::fromStdString(format.Description);
  ShowMessage(this, TMessageKind::Information,
              tr("Draftwell Viewer demo, version %1\n\n"
                 "A viewer for CAD drawings and pictures. It opens: %2.\n\n"
                 "Free software under the MIT licence.")
                  .arg(QCoreApplication::applicationVersion(), formats.join(QStringLiteral(", "))));
}

void MainWindow::OpenHomePage() {
  const QUrl url(QString::fromLatin1(kHomePageUrl));
  if (!QDesktopServices::openUrl(url))
    ShowMessage(this, TMessageKind::Warning,
                tr("No web browser could be started for %1.").arg(url.toString()));
}

}  // namespace draftwell
