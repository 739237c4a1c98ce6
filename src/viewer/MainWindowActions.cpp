// The main window's commands: the action table, menus and toolbar built from it, the
// one place that sets every command's state, and the "?" menu.

#include <QActionGroup>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QUrl>
#include <optional>
#include <set>

#include "model/Layout.h"
#include "platform/PictureFormats.h"
#include "render/DXFImage.h"
#include "svg/SVG.h"
#include "viewer/KQImage.h"
#include "viewer/MainWindow.h"
#include "viewer/ViewerIcons.h"
#include "viewer/ViewerPrompts.h"

namespace draftwell {

namespace {

// An action of the menus or the toolbar: its object name, its text (menu caption, or the
// button's caption or hint), whether it stays down, and its glyph on the toolbar.
struct ActionSpec {
  // The key in actions_ and the object name that menus, toolbar and updateActions look the action
  // up by.
  const char* Name;
  const char* Text;
  bool Checkable;
  // When set, the action gets this icon and its text as a tooltip, for its toolbar button.
  std::optional<TGlyph> Glyph;
};

// QT_TRANSLATE_NOOP marks each text under the MainWindow context, so tr(spec.Text) in
// CreateActions finds its translation.
constexpr ActionSpec kActions[] = {
    // File
    {"miOpen", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Open..."), false, {}},
    {"miSaveAs", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Save As..."), false, {}},
    {"miSaveBigEMF", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Save as Big EMF"), false, {}},
    {"miPrint", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Print..."), false, {}},
    {"miClose", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Close"), false, {}},
    {"miExit", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Exit"), false, {}},
    // Edit
    {"miCopy", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Copy"), false, {}},
    {"miPaste", QT_TRANSLATE_NOOP("draftwell::MainWindow", "Paste"), false, {}},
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
    {"miSvgStrict",
     QT_TRANSLATE_NOOP("draftwell::MainWindow", "Read SVG as SVG 1.1 (strict)"),
     true,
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

// e.g. 25 gives "miScale25"; CreateActions, CreateMenus and updateActions all build the same names
// through this.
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

}  // namespace

// The map's std::less<> lets a string_view be looked up without building a std::string; an unknown
// name trips the assertion.
QAction* MainWindow::Action(std::string_view name) const {
  const auto it = actions_.find(name);
  Q_ASSERT(it != actions_.end());
  return it->second;
}

// The window owns the action as its parent; emplace leaves an existing entry alone, so with a
// duplicate name the first action stays in the map.
QAction* MainWindow::NewAction(const char* name, const QString& text, bool checkable) {
  auto* action = new QAction(text, this);
  action->setObjectName(QString::fromLatin1(name));
  action->setCheckable(checkable);
  actions_.emplace(name, action);
  return action;
}

// The order matters: every action exists before the groups, shortcuts and connections look them
// up.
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
    // The Latin-1 buffer lives until the call returns; NewAction copies it into the map key and
    // the object name.
    NewAction(name.toLatin1().constData(), tr("%1%").arg(percent), true);
  }
  percentGroup_ = new QActionGroup(this);
  // ExclusiveOptional lets every percentage item be unchecked, as updateActions does when
  // checkedPercent_ matches none of them.
  percentGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (int percent : kPercentages) {
    QAction* item = Action(PercentActionName(percent).toStdString());
    percentGroup_->addAction(item);
    connect(item, &QAction::triggered, this, [this, percent] { ScalePercent(percent); });
  }
  for (const auto& [first, second] : kButtonGroups) {
    // A group's default exclusive policy keeps at most one of the pair down; the first is checked
    // at start, and ApplyToolbarOptions reads only that one.
    auto* group = new QActionGroup(this);
    group->addAction(Action(first));
    group->addAction(Action(second));
    Action(first)->setChecked(true);
  }

  Action("miOpen")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  Action("miScaleAuto")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  Action("miScalePrevious")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  Action("miCopy")->setShortcut(QKeySequence::Copy);
  Action("miPaste")->setShortcut(QKeySequence::Paste);

  // Connects a command by action name; the slot may take the triggered signal's checked flag or
  // ignore it.
  const auto on = [this](const char* name, auto&& slot) {
    connect(Action(name), &QAction::triggered, this, std::forward<decltype(slot)>(slot));
  };
  on("miOpen", [this] { Open(); });
  on("BtnOpen", [this] { Open(); });
  on("miClose", [this] { CloseFile(); });
  on("miExit", [this] { close(); });
  on("miCopy", [this] { CopyToClipboard(); });
  on("miPaste", [this] { PasteFromClipboard(); });
  on("miOEMCharset", [this](bool checked) { ToggleOemCharset(checked); });
  on("miScaleAuto", [this] { ScaleAuto(); });
  on("miScalePrevious", [this] { viewer_->PreviousScale(); });
  on("BtnPrev", [this] { viewer_->PreviousScale(); });
  on("miReopenSameView", [this] { ReopenWithSameView(); });
  on("miReopenIsometric", [this] { ReopenWithIsometricView(); });
  // Applies to the SVG files opened next; an SVG drawing on show is read again.
  on("miSvgStrict", [this](bool checked) {
    SvgReadOptions().Strict = checked;
    // e.g. "plan.SVGZ" gives "svgz"; a pasted drawing has no file to read again.
    const QString suffix = QFileInfo(fileName_).suffix().toLower();
    if (!pasted_ && (suffix == "svg" || suffix == "svgz")) ReopenWithSameView();
  });
  // Disabled, Black and Normal map to draw modes 2, 1 and 0.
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
  // Both buttons of a pair run ApplyToolbarOptions, which reads every pair, so a click on either
  // brings the image in line.
  for (const auto& [first, second] : kButtonGroups) {
    on(first, [this] { ApplyToolbarOptions(); });
    on(second, [this] { ApplyToolbarOptions(); });
  }
  on("sbDrawingBox", [this] {
    ApplyDrawingBox();
    updateActions();
  });
  on("sb3DAxes", [this](bool checked) {
    if (image_) image_->Options.Show3DAxes = checked;
    viewer_->Refresh();
  });
  // Only the viewport is repainted; the drawing itself is not refreshed.
  on("sbDrid", [this] { viewer_->viewport()->update(); });
  on("sbShowBorder", [this](bool checked) { ToggleBitmapBorder(checked); });
}

void MainWindow::CreateMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  // Gives the menu an object name and returns it, so creation and naming fit on one line.
  const auto menu = [](QMenu* m, const char* name) {
    m->setObjectName(QString::fromLatin1(name));
    return m;
  };
  QMenu* file = menu(bar->addMenu(tr("File")), "mnFile");
  for (const char* name : {"miOpen", "miSaveAs", "miSaveBigEMF", "miPrint", "miClose"})
    file->addAction(Action(name));
  file->addSeparator();
  file->addAction(Action("miExit"));

  QMenu* edit = menu(bar->addMenu(tr("Edit")), "mnEdit");
  edit->addAction(Action("miCopy"));
  edit->addAction(Action("miPaste"));

  QMenu* view = menu(bar->addMenu(tr("View")), "mnView");
  view->addAction(Action("miOEMCharset"));
  QMenu* scale = menu(view->addMenu(tr("Scale")), "mnScale");
  scale->addAction(Action("miScaleAuto"));
  scale->addAction(Action("miScalePrevious"));
  scale->addSeparator();
  // The percentage items come in kPercentages order, below Auto and Previous.
  for (int percent : kPercentages)
    scale->addAction(Action(PercentActionName(percent).toStdString()));
  view->addSeparator();
  for (const char* name : {"miShowPoint", "miFindText"}) view->addAction(Action(name));
  view->addSeparator();
  for (const char* name : {"miReopenSameView", "miReopenIsometric"}) view->addAction(Action(name));
  view->addAction(Action("miSvgStrict"));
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
  // A null entry adds a separator between groups of buttons.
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

// Command states ------------------------------------------------------------------------

void MainWindow::updateActions() {
  // Three levels: idle means no load or build is running, drawing adds a drawing image, picture
  // adds any shown picture; every command is off while busy.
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
  set("miCopy", picture);
  set("miPaste", idle && clipboardHasPicture_);
  for (const char* name :
       {"miOEMCharset", "miColorsDisabled", "miColorsBlack", "miColorsNormal", "sbDrawingBox"})
    set(name, drawing);
  // Check states follow the image even where the action is disabled.
  Action("miOEMCharset")->setChecked(image_ && image_->Charset == 255);
  Action("miSvgStrict")->setChecked(SvgReadOptions().Strict);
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
  Action("btnIsWithoutBorder")->setChecked(image_ && image_->Options.IsWithoutBorder);
  set("sb3DAxes", drawing && !IsPaperLayout() && !Action("sbShowBorder")->isChecked());
  // Set last, so these commands stay disabled whatever the lines above set.
  for (const char* name : kLaterCommands) set(name, false);
}

// Paper when the current layout is not model space and its LayoutIndex is non-zero; no image or no
// layout counts as not paper.
bool MainWindow::IsPaperLayout() const {
  const TkqDXFLayout* layout = image_ ? image_->CurrentLayout() : nullptr;
  return layout && !layout->IsModelSpace() && layout->LayoutIndex != 0;
}

// About ----------------------------------------------------------------------------------

void MainWindow::ShowAbout() {
  // Formats sharing a description are listed once, in the order first met.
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

// The first candidate that is an existing file wins; cleanPath removes the ".." steps, e.g.
// "bin/../share/doc/draftwell/README.md" becomes "share/doc/draftwell/README.md".
QString MainWindow::ReadmeFile(const QString& programFolder) {
  // Installed, the README sits in the documentation folder next to the program's own
  // folder; a program run from its build tree has the sources' README instead.
  const QString candidates[] = {
      QDir(programFolder).filePath(QStringLiteral(DRAFTWELL_DOC_FROM_PROGRAM "/README.md")),
      QStringLiteral(DRAFTWELL_SOURCE_README)};
  for (const QString& file : candidates)
    if (QFileInfo(file).isFile()) return QDir::cleanPath(QFileInfo(file).absoluteFilePath());
  return {};
}

void MainWindow::OpenHomePage() {
  const QString readme = ReadmeFile(QCoreApplication::applicationDirPath());
  // The warning names the folder where the installed README is expected, relative to the program's
  // folder.
  if (readme.isEmpty()) {
    ShowMessage(
        this, TMessageKind::Warning,
        tr("The README is not installed: it belongs in %1.")
            .arg(QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                                     .filePath(QStringLiteral(DRAFTWELL_DOC_FROM_PROGRAM)))));
    return;
  }
  const QUrl url = QUrl::fromLocalFile(readme);
  // openUrl returns false when no program could be started for the file, and a warning names the
  // README.
  if (!QDesktopServices::openUrl(url))
    ShowMessage(
        this, TMessageKind::Warning,
        tr("No program could be started to show %1.").arg(QDir::toNativeSeparators(readme)));
}

}  // namespace draftwell
