#pragma once
// MainWindow: the viewer program's only main window and the root of its workflow. It
// opens a file into the viewer control, fits it, switches layouts, applies the drawing
// options of the toolbar, shows the drawing's structure, and hosts the commands that the
// dialogs, tools, printing and export hang off.
//
// Loads and the structure tree's build pump the message loop from their progress
// reports. While one runs, the window is "busy": every command is disabled and input to
// the window is refused, so nothing can free or change the drawing the operation still
// uses. Only "Break loading" (in its own window) and repaints act; closing the window or
// the file is remembered and carried out once the operation has unwound.

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "geometry/Geometry.h"
#include "platform/IniFile.h"
#include "platform/Picture.h"

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QSpinBox;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class QWheelEvent;
class QKeyEvent;

namespace draftwell {

class TCanvas;
class TGraphic;
class TkqDXFImage;
class TkqDXFLayout;
class TkqImage;
class TSourceLinesModel;
enum class TProgressStage;

/// The font settings kept in "Settings.ini", section "General". They are read at start-up
/// and written by the fonts dialog.
struct TViewerSettings {
  bool UseSHX = false;                         // "Use SHX"
  std::string SHXSearchPaths;                  // "SHX search paths", folders separated by ";"
  std::string SHXDefaultPath;                  // "SHX default path"
  std::string SHXDefaultFont = "simplex.shx";  // "SHX default font"
  /// "Block walk limit": entities one repaint may reach through block references. Lower
  /// than a batch render's bound, so that a file of multiplying references cannot stall
  /// the window; a user who needs more raises it.
  int64_t BlockWalkLimit = 5'000'000;
};

/// What the find-text command found, for the ellipse drawn around it (mode 2).
struct TFoundText {
  int Mode = 0;  // 0 no selection, 1 rectangle around, 2 ellipse around
  bool Found = false;
  TPoint3 TopLeft, BottomRight;  // the found text's box, drawing coordinates
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr const char* kSettingsFileName = "Settings.ini";
  static constexpr const char* kSettingsSection = "General";
  /// The copied picture's larger side, in pixels, at most: a zoomed picture can be far
  /// larger than any clipboard image other programs take.
  static constexpr int kMaxCopiedImageSide = 4096;

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // The workflow the dialogs and tools use.
  TkqImage& Viewer() const { return *viewer_; }
  /// The current drawing image; null with no file or a plain picture.
  TkqDXFImage* DrawingImage() const { return image_; }
  /// Closes the current file and opens this one (registered extension decides the class).
  /// Errors are shown in a message box naming the file; the window stays usable. False
  /// when nothing was opened (also when busy: one load at a time).
  bool OpenFile(const QString& fileName);
  /// Closes the file. While busy, the close is carried out once the operation unwinds.
  void CloseFile();
  /// Fits the picture to the window ("Auto").
  void FitToWindow();
  /// The drawing point under a point of the viewer's client area; (0, 0, 0) for a plain
  /// picture.
  TPoint3 PointUnderMouse(QPoint client);
  /// The file last opened (kept after closing, for the reopen commands).
  const QString& FileName() const { return fileName_; }
  /// A load or the structure tree's build is running.
  bool IsBusy() const { return busy_ > 0; }
  TFoundText& FoundText() { return found_; }
  const TViewerSettings& Settings() const { return settings_; }
  /// The settings file the fonts dialog writes (the user's configuration folder).
  TIniFile& SettingsFile() { return *settingsFile_; }
  /// Opens a file named on the command line, once the window is shown and has its size.
  void OpenAtStart(const QString& fileName);
  /// Puts the shown picture on the clipboard: in its class's own clipboard format (the
  /// drawing's source for a drawing) and as an image of the picture as shown, at most
  /// kMaxCopiedImageSide pixels on its larger side.
  void CopyToClipboard();
  /// Closes the file and shows the clipboard's picture: the first registered clipboard
  /// format it holds, else its image. False when nothing was pasted (errors are shown).
  bool PasteFromClipboard();
  /// The project's README that the "Korvane Home Page" item opens: the installed one
  /// beside the program (ProgramFolder/../share/doc/draftwell), else the one in the source
  /// tree the program was built from. Empty when neither is there.
  static QString ReadmeFile(const QString& programFolder);

  /// Sets every action's enabled and checked state from the document and the view.
  void updateActions();

  // Commands with more to them than one call; the menu items and buttons run these.
  void ReopenWithSameView();
  void ReopenWithIsometricView();
  /// Builds the structure tree now if it is empty (the "Structure" tab does this when it
  /// is first shown).
  void BuildStructureTree();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  class TBusyScope;

  // Construction.
  QAction* NewAction(const char* name, const QString& text, bool checkable = false);
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreateCentralWidgets();
  void CreateStatusBar();
  void ReadSettings();

  // Commands.
  void Open();
  void ScaleAuto();
  void ScalePercent(int percent);
  void FitToScreen();
  void Zoom(double factor);
  void ToggleOemCharset(bool checked);
  void SetColorMode(int mode);
  void ApplyToolbarOptions();
  void ApplyDrawingBox();
  void ToggleBitmapBorder(bool checked);
  void ShowAbout();
  void OpenHomePage();
  void ClipboardChanged();
  // Says why a reopen command cannot run (no drawing, or one pasted), when it cannot.
  bool CanReopen();

  // Workflow pieces.
  // Runs a load with the "Loading..." window up and the window busy, then shows what was
  // loaded; on failure shows Failure, a line break and the reader's message.
  bool LoadDocument(const std::function<void()>& load, const QString& failure);
  void RequestStop();
  void LockInput(bool locked);
  void RunDeferred();
  void OnScaling();
  void OnProgress(TGraphic& sender, TProgressStage stage, int percent, const std::string& text);
  void OnViewerPaint(TCanvas& canvas);
  void DrawFoundText(TCanvas& canvas);
  void DrawGrid(TCanvas& canvas);
  void DrawBitmapBorder(TCanvas& canvas);
  void FillLayouts();
  void ChooseLayout(int comboIndex);
  bool SelectLayoutByName(const std::string& name);
  void ReleaseAxes();
  void RefitDrawing();
  void TabChanged(int index);
  void ShowSourceOf(QTreeWidgetItem* item);
  void ShowCoordinates(QPoint client);
  bool HandleWheel(QWheelEvent& event);
  bool HandleKey(QKeyEvent& event, const QWidget& receiver);
  void ShowElapsed();
  QString ShownFileName() const;
  /// The status line of an open document: its name, a stopped load, and the summary of
  /// what the load report holds (shown again when a draw adds to it).
  void ShowDocumentMessage();
  TPoint3 PointAtFraction(double fx, double fv);
  bool IsPaperLayout() const;

  TkqImage* viewer_ = nullptr;    // owned by the Image tab
  TkqDXFImage* image_ = nullptr;  // not owned: the viewer's graphic, when it is a drawing
  QString fileName_;
  bool documentOpen_ = false;
  bool pasted_ = false;  // the document came from the clipboard, not from fileName_
  bool clipboardHasPicture_ = false;
  int busy_ = 0;
  bool stopRequested_ = false;
  bool pendingCloseFile_ = false;
  bool pendingWindowClose_ = false;
  bool loadBroken_ = false;
  size_t shownReportItems_ = 0;  // report entries and warnings the status line shows
  int checkedPercent_ = 0;
  int wheelRemainder_ = 0;
  QElapsedTimer loadClock_;
  TFoundText found_;
  TViewerSettings settings_;
  std::unique_ptr<TIniFile> settingsFile_;
  TPicture borderPicture_;

  std::map<std::string, QAction*, std::less<>> actions_;  // by object name
  QActionGroup* percentGroup_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  QWidget* layoutsPanel_ = nullptr;
  QComboBox* layouts_ = nullptr;
  QSpinBox* circleParts_ = nullptr;
  QSpinBox* splineParts_ = nullptr;
  QSpinBox* columns_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QWidget* imageTab_ = nullptr;
  QWidget* structureTab_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QListView* sourceList_ = nullptr;
  TSourceLinesModel* sourceLines_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* elapsed_ = nullptr;
  QLabel* coordinates_ = nullptr;
  QProgressBar* progress_ = nullptr;

  QAction* Action(std::string_view name) const;
};

}  // namespace draftwell
