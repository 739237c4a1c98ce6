/*
 * Drives a shown MainWindow through its actions, widgets, keys, mouse and clipboard, and checks
 * how it opens, shows, copies, browses and reopens files. Each test gets a fresh 1000x700 window.
 * SetUp routes the platform message pump to Qt's event loop and sends messages and file-choice
 * prompts to hooks, so nothing waits on a dialog. Helpers find actions and widgets by object name
 * and open files with a result the test asserts. DuringNextLoad schedules code for the first pump
 * of a load, so a test can act while the load is still running. Every reported message lands in
 * messages_, which most tests expect to end empty or to hold exactly one entry.
 */
#include "viewer/MainWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QWheelEvent>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "formats/AllFormats.h"
#include "model/DXFConv.h"
#include "model/Layout.h"
#include "model/Text.h"
#include "platform/MessagePump.h"
#include "platform/PlatformTestSupport.h"
#include "platform/RecordingCanvas.h"
#include "render/DXFImage.h"
#include "viewer/KQImage.h"
#include "viewer/LoadingDialog.h"
#include "viewer/ViewerPrompts.h"
#include "viewer/ViewerTestSupport.h"

namespace draftwell {
namespace {

namespace fs = std::filesystem;

// One message the window passed to the message hook, kept with its kind so a test can check both
// whether it was an error and what it said.
struct ShownMessage {
  TMessageKind Kind;
  QString Text;
};

using test::InkedPixels;
using test::OutputDir;
using test::Q;
using test::SampleDrawing;

// Scans every top-level widget for a LoadingDialog. An empty result shows that no loading window
// outlived a load. A single entry is how a test finds the Break button while a load runs.
std::vector<LoadingDialog*> LoadingWindows() {
  std::vector<LoadingDialog*> found;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<LoadingDialog*>(w)) found.push_back(dialog);
  return found;
}

// The fixture owns the window under test and the state the installed hooks write into. Hooks are
// installed before the window is built and cleared after it is destroyed.
class MainWindowTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, before any fixture builds a window, so format registration is
  // not repeated per test.
  static void SetUpTestSuite() {
    // Settings go to a test folder, never to the user's own configuration.
    QStandardPaths::setTestModeEnabled(true);
    RegisterAllFormats();
  }

  void SetUp() override {
    // Installed before the window exists, so any pumping the window does while loading processes
    // Qt events. This is what lets the zero-delay timers queued by DuringNextLoad fire in the
    // middle of a load.
    SetMessagePump([] { QCoreApplication::processEvents(); });
    // Captures this, so it must be cleared in TearDown before the fixture goes away; every message
    // is appended in order with its kind.
    SetMessageHook([this](TMessageKind kind, const QString& text) {
      messages_.push_back({kind, text});
    });
    // Answers every file prompt with chosenFile_ and ignores both arguments. chosenFile_ stays an
    // empty string unless a test assigns it.
    SetFileChoiceHook([this](const QString&, const QString&) { return chosenFile_; });
    // A fixed window size keeps viewport geometry, picture rectangles and grabbed images
    // comparable from run to run.
    window_ = std::make_unique<MainWindow>();
    window_->resize(1000, 700);
    window_->show();
    // Asserting in SetUp stops the test before its body if the window never became exposed, since
    // painting and grabbing need a mapped window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  void TearDown() override {
    // The window is destroyed while the hooks still point at this fixture, so anything it reports
    // or pumps while closing still lands here. Only then are the hooks cleared.
    window_.reset();
    SetFileChoiceHook({});
    SetMessageHook({});
    SetMessagePump({});
  }

  // Looks the action up by object name among the window's descendants. A missing name records a
  // failure that names it but does not end the test.
  QAction& Action(const char* name) const {
    auto* action = window_->findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_NE(action, nullptr) << name;
    return *action;
  }
  // Same lookup for any widget type. An object with the right name but another type does not
  // match, and is reported as missing.
  template <typename T>
  T& Widget(const char* name) const {
    auto* widget = window_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return *widget;
  }
  // Every viewing check goes through the window's own picture widget rather than a separate
  // instance.
  TkqImage& Viewer() const { return window_->Viewer(); }

  // Opens a file; the caller asserts the result, so that a test stops where it fails
  // (an assertion inside a helper would only end the helper).
  ::testing::AssertionResult Open(const fs::path& file) {
    // The failure text carries the path and the last message, which normally holds the reason the
    // window gave for refusing.
    if (window_->OpenFile(Q(file))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << file << ": " << LastMessage().toStdString();
  }
  // Returns an empty string when nothing was reported, so streaming it into a passing expectation
  // adds nothing.
  QString LastMessage() const { return messages_.empty() ? QString() : messages_.back().Text; }

  // Runs the action at the first pump of the next load, while the load is in progress.
  void DuringNextLoad(std::function<void()> action) {
    // A zero-delay timer with the window as context only fires when events are next processed,
    // which during a load happens through the pump set in SetUp. ranDuringLoad_ records whether
    // the window was busy at that moment. This lets a test tell a callback run inside the load
    // from one run after it returned.
    QTimer::singleShot(0, window_.get(), [this, action = std::move(action)] {
      ranDuringLoad_ = window_->IsBusy();
      action();
    });
  }

  // Writes a 64x48 single-colour BMP, overwriting the same path on each call. A failed save is
  // reported, but the path is still returned.
  fs::path WriteBitmap() {
    const fs::path file = OutputDir() / "picture.bmp";
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    EXPECT_TRUE(image.save(Q(file), "BMP"));
    return file;
  }

  ::testing::AssertionResult ChooseLayout(const QString& name) {
    // Picks a layout by its shown name and returns failure without touching the combo when the
    // name is absent.
    auto& combo = Widget<QComboBox>("cbLayouts");
    const int index = combo.findText(name);
    if (index < 0) return ::testing::AssertionFailure() << "no layout " << name.toStdString();
    combo.setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which Qt only sends for user choices.
    // Emitting it by hand runs the window's handler as a user pick would.
    emit combo.activated(index);
    return ::testing::AssertionSuccess();
  }

  // Owned by the fixture and reset in TearDown before the hooks are cleared.
  std::unique_ptr<MainWindow> window_;
  // Filled by the message hook in the order messages were shown. Tests clear it before the step
  // whose messages they count.
  std::vector<ShownMessage> messages_;
  QString chosenFile_;
  // Set by the DuringNextLoad callback. Tests that queue several loads reset it between them.
  bool ranDuringLoad_ = false;
};

// --- Opening ------------------------------------------------------------------------------

TEST_F(MainWindowTest, CorpusDrawingFillsTheLayoutsAndShowsItsName) {
  // The corpus drawing lives outside the fixtures, so its absence skips the test instead of
  // failing it.
  const fs::path file = test::CorpusDir() / "dxf/acadsharp/sample_AC1015_ascii.dxf";
  if (!fs::exists(file)) GTEST_SKIP() << "corpus drawing missing: " << file;
  ASSERT_TRUE(Open(file));
  // The title is fixed text and does not carry the file name; naming the file is the status line's
  // job.
  EXPECT_EQ(window_->windowTitle(), "Draftwell Viewer demo");
  ASSERT_NE(window_->DrawingImage(), nullptr);
  auto& combo = Widget<QComboBox>("cbLayouts");
  const TkqDXFConverter& converter = window_->DrawingImage()->Converter();
  // At least three layouts: model space plus paper layouts.
  ASSERT_GE(converter.LayoutCount(), 3) << "model space and paper layouts";
  ASSERT_EQ(combo.count(), converter.LayoutCount());
  // The combo lists the converter's layouts in the same order, so index i always names layout i.
  for (int i = 0; i < combo.count(); ++i)
    EXPECT_EQ(combo.itemText(i).toStdString(), converter.Layout(i)->Name);
  EXPECT_EQ(combo.itemText(0), "Model");
  // The combo's selection and the image's current layout must agree after a load.
  EXPECT_EQ(window_->DrawingImage()->CurrentLayout(), converter.Layout(combo.currentIndex()));
  EXPECT_TRUE(Widget<QWidget>("LayoutsPanel").isVisible());
  // The name, then what the drawing holds that is not read yet (its hatches and others).
  EXPECT_TRUE(Widget<QLabel>("StatusMessage").text().startsWith("SAMPLE_AC1015_ASCII.DXF"));
  EXPECT_FALSE(Viewer().IsEmpty());
  EXPECT_EQ(Viewer().Align(), TkqAlign::Client);
  // The spin box shows the converter's circle setting as loaded.
  EXPECT_EQ(Widget<QSpinBox>("seCircleParts").value(), converter.Settings.NumberOfPartsInCircle);
  // No loading window remains and nothing was reported, so the load completed quietly.
  EXPECT_TRUE(LoadingWindows().empty());
  EXPECT_TRUE(messages_.empty()) << LastMessage().toStdString();
}

TEST_F(MainWindowTest, PaperLayoutShowsItsViewportsInTheWindow) {
  // The drawing of the render test's paper layout: two viewports at their scales, one
  // turned and clipped to a triangle, one with a layer frozen.
  ASSERT_TRUE(Open(fs::path(DRAFTWELL_FIXTURES_DIR) / "dxf/layout-viewports.dxf"));
  auto& combo = Widget<QComboBox>("cbLayouts");
  // The fixture holds model space and one paper layout, so two entries are expected.
  ASSERT_EQ(combo.count(), 2);
  ASSERT_TRUE(ChooseLayout("Layout1"));
  ASSERT_EQ(window_->DrawingImage()->CurrentLayout(),
            window_->DrawingImage()->Converter().Layout(1));
  // Lets the events raised by the layout change be handled before the viewport is grabbed and
  // compared with the stored reference.
  QApplication::processEvents();
  const QImage shot = Viewer().viewport()->grab().toImage();
  EXPECT_TRUE(test::MatchesReferenceIn("viewer", shot, "layout-viewports", {24, 0, 60}));
  EXPECT_TRUE(messages_.empty()) << LastMessage().toStdString();
}

TEST_F(MainWindowTest, CommandStatesFollowWhatIsOpen) {
  // One row per action, giving its expected enabled state with no file, with a bitmap and with a
  // drawing open.
  struct StateCase {
    const char* action;
    bool withoutFile, withBitmap, withDrawing;
  };
  // Drawing-only commands stay off for a bitmap; zoom and scale work on any picture;
  // commands of later work stay off throughout.
  constexpr StateCase kCases[] = {
      {"miOpen", true, true, true},
      {"miClose", false, true, true},
      {"miOEMCharset", false, false, true},
      {"miScale100", false, true, true},
      {"BtnPlus", false, true, true},
      {"btnFitToScreen", false, true, true},
      {"btnIsWithoutBorder", false, false, true},
      {"btnDrawAllColor", false, false, true},
      {"btnBlackBackground", false, false, true},
      {"btnHideLineWeight", false, false, true},
      {"btnArcNormal", false, false, true},
      {"sbDrid", false, false, true},
      {"sbShowBorder", false, false, true},
      {"sbDrawingBox", false, false, true},
      {"sb3DAxes", false, false, true},
      {"miColorsBlack", false, false, true},
      {"miSaveAs", false, false, false},
      {"BtnPrint", false, false, false},
      {"btnLayers", false, false, false},
      {"sb3DOrbit", false, false, false},
  };
  // The generic lambda takes a column selector. SCOPED_TRACE names the stage and the action, so a
  // failure points at one row.
  const auto check = [&](const char* stage, auto expected) {
    for (const StateCase& c : kCases) {
      SCOPED_TRACE(std::string(stage) + " " + c.action);
      EXPECT_EQ(Action(c.action).isEnabled(), expected(c));
    }
  };
  check("no file", [](const StateCase& c) { return c.withoutFile; });

  ASSERT_TRUE(Open(WriteBitmap()));
  check("bitmap", [](const StateCase& c) { return c.withBitmap; });
  const auto& tabs = Widget<QTabWidget>("PageControl");
  // The structure tab is hidden for a bitmap, which has no drawing structure to show.
  EXPECT_FALSE(tabs.isTabVisible(tabs.indexOf(&Widget<QWidget>("tsStructure"))));
  EXPECT_FALSE(Widget<QWidget>("LayoutsPanel").isVisible());
  EXPECT_EQ(window_->DrawingImage(), nullptr);
  // One press of BtnPlus must double the picture width, for example from 400 to 800 pixels.
  const int width = Viewer().PictureRect().Width();
  Action("BtnPlus").trigger();
  EXPECT_EQ(Viewer().PictureRect().Width(), 2 * width) << "zoom works on a bitmap";

  ASSERT_TRUE(Open(SampleDrawing()));
  check("drawing", [](const StateCase& c) { return c.withDrawing; });
  EXPECT_TRUE(tabs.isTabVisible(tabs.indexOf(&Widget<QWidget>("tsStructure"))));

  // Closing must return every action to its no-file state and leave the viewer empty.
  Action("miClose").trigger();
  check("closed", [](const StateCase& c) { return c.withoutFile; });
  EXPECT_TRUE(Viewer().IsEmpty());
}

TEST_F(MainWindowTest, FilesThatCannotOpenSayWhyAndLeaveAUsableWindow) {
  const fs::path binary = OutputDir() / "binary.dxf";
  // Writes a file that starts with a binary DXF header and is followed by 40 zero bytes. The
  // reader sees the binary form, then finds no record where the first should begin.
  std::ofstream(binary, std::ios::binary) << "AutoCAD Binary DXF\r\n\x1a" << std::string(40, '\0');
  struct FailureCase {
    fs::path file;
    const char* reason;
  };
  const FailureCase kCases[] = {
      {OutputDir() / "drawing.xyz", "Unknown picture file extension (.xyz)"},
      {OutputDir() / "missing.dxf", "No such file or directory"},
      {binary, "the binary DXF does not start with a record"},
  };
  // Each case first opens a good drawing and clears messages. The test then checks that a failed
  // open closes the previous file, reports exactly one error naming the file and the reason, and
  // leaves no loading window or busy state.
  for (const FailureCase& c : kCases) {
    SCOPED_TRACE(c.file.string());
    ASSERT_TRUE(Open(SampleDrawing()));
    messages_.clear();
    EXPECT_FALSE(window_->OpenFile(Q(c.file)));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].Kind, TMessageKind::Error);
    EXPECT_TRUE(messages_[0].Text.contains(c.reason)) << messages_[0].Text.toStdString();
    EXPECT_TRUE(messages_[0].Text.contains(Q(c.file.filename())))
        << messages_[0].Text.toStdString();
    EXPECT_TRUE(LoadingWindows().empty());
    EXPECT_FALSE(window_->IsBusy());
    EXPECT_TRUE(Action("miOpen").isEnabled());
    EXPECT_FALSE(Action("miClose").isEnabled()) << "the previous file was closed first";
    EXPECT_TRUE(Viewer().IsEmpty());
  }
  // A final good open shows the window still opens files after all the failures.
  ASSERT_TRUE(Open(SampleDrawing()));
}

// What a load could not read, and a bound a repaint met, show in the status line.
TEST_F(MainWindowTest, TheStatusLineSaysWhatTheDrawingLacks) {
  const fs::path file = OutputDir() / "lacking.dxf";
  // B2 holds one line whose end point is set through group 11.
  std::string blocks = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB2\n0\nLINE\n11\n1\n0\nENDBLK\n";
  // Blocks are written innermost first, B1 before B0, each holding fifty inserts of the next
  // deeper block, with X taken from the loop index. A single insert of B0 therefore reaches 50 ×
  // 50 = 2500 lines.
  for (int level : {1, 0}) {
    blocks += "0\nBLOCK\n2\nB" + std::to_string(level) + "\n";
    for (int i = 0; i < 50; ++i)
      blocks += "0\nINSERT\n2\nB" + std::to_string(level + 1) + "\n10\n" + std::to_string(i) + "\n";
    blocks += "0\nENDBLK\n";
  }
  // The entity section holds one entity type the reader does not know and one insert of B0.
  std::ofstream(file) << blocks
                      << "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nACME_PART\n0\nINSERT\n2\nB0\n"
                         "0\nENDSEC\n0\nEOF\n";
  ASSERT_TRUE(Open(file));
  const QString status = Widget<QLabel>("StatusMessage").text();
  EXPECT_TRUE(status.contains("LACKING.DXF")) << status.toStdString();
  // The unread entity is counted once by its type name.
  EXPECT_TRUE(status.contains("not read: ACME_PART 1")) << status.toStdString();

  // Lowering the visit limit to 100, far below the 2500 lines the insert reaches, makes the next
  // paint stop early. The status line is read only after pending events are processed.
  window_->DrawingImage()->Converter().Settings.WalkVisitLimit = 100;
  Viewer().repaint();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Widget<QLabel>("StatusMessage").text().contains("picture is incomplete"))
      << Widget<QLabel>("StatusMessage").text().toStdString();
}

TEST_F(MainWindowTest, BreakLoadingStopsTheLoadAndLeavesAUsableWindow) {
  ASSERT_TRUE(Open(SampleDrawing()));
  // Entity count of a full load, the baseline for the broken and the following loads.
  const int complete = window_->DrawingImage()->Converter().EntityCount();
  bool pressed = false;
  // An assertion inside the callback only ends the callback. The pressed flag and ranDuringLoad_
  // are asserted afterwards to prove the click happened inside the load.
  DuringNextLoad([&] {
    const std::vector<LoadingDialog*> windows = LoadingWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->windowTitle(), "Loading...");
    EXPECT_TRUE(windows[0]->isVisible());
    EXPECT_EQ(windows[0]->BreakButton().text(), "Break loading");
    QTest::mouseClick(&windows[0]->BreakButton(), Qt::LeftButton);
    pressed = true;
  });
  ASSERT_TRUE(Open(SampleDrawing()));
  ASSERT_TRUE(pressed && ranDuringLoad_);
  ASSERT_NE(window_->DrawingImage(), nullptr);
  // A stopped load keeps what it had read so far, fewer entities than a full load.
  EXPECT_LT(window_->DrawingImage()->Converter().EntityCount(), complete);
  EXPECT_TRUE(Widget<QLabel>("StatusMessage").text().contains("loading stopped"));
  EXPECT_TRUE(LoadingWindows().empty());
  EXPECT_FALSE(window_->IsBusy());
  EXPECT_TRUE(Action("miOpen").isEnabled());
  EXPECT_TRUE(Widget<QWidget>("Central").isEnabled());
  // The next load is not stopped by the earlier request.
  ASSERT_TRUE(Open(SampleDrawing()));
  EXPECT_EQ(window_->DrawingImage()->Converter().EntityCount(), complete);
}

// While a load pumps the message loop, nothing may free the drawing it is filling.
TEST_F(MainWindowTest, CommandsDuringALoadWaitUntilItUnwinds) {
  // Each case acts while a load is pumping. windowCloses says whether the window should be hidden
  // once the deferred commands have run.
  struct DuringLoadCase {
    const char* name;
    std::function<void()> act;
    bool windowCloses;
  };
  const DuringLoadCase kCases[] = {
      {"Close pressed, then CloseFile called",
       [this] {
         // During a load, Close, Open and the layouts combo are disabled. The actions are still
         // triggered, and a second OpenFile is refused, so the drawing being filled is never freed
         // under the load.
         EXPECT_FALSE(Action("miClose").isEnabled());
         EXPECT_FALSE(Action("miOpen").isEnabled());
         EXPECT_FALSE(Widget<QComboBox>("cbLayouts").isEnabled());
         Action("miClose").trigger();
         QTest::mouseClick(&Widget<QToolButton>("BtnOpen"), Qt::LeftButton);
         EXPECT_FALSE(window_->OpenFile(Q(SampleDrawing()))) << "one load at a time";
         // Called directly, the close is postponed until the load unwinds rather than carried out
         // inside it.
         window_->CloseFile();
       },
       false},
      {"Escape and the window's close",
       [this] {
         QTest::keyClick(window_.get(), Qt::Key_Escape);
         window_->close();
       },
       true},
  };
  for (const DuringLoadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // A case that hid the window leaves it hidden; showing it again keeps the cases independent of
    // their order.
    if (!window_->isVisible()) window_->show();
    ASSERT_TRUE(Open(SampleDrawing()));
    ranDuringLoad_ = false;
    DuringNextLoad(c.act);
    // The result is not checked, since the case's own action may close the file during the load.
    window_->OpenFile(Q(SampleDrawing()));
    ASSERT_TRUE(ranDuringLoad_);
    // When OpenFile returns, the postponed commands have not yet run; the short wait that follows
    // lets them run.
    EXPECT_TRUE(window_->isVisible()) << "nothing happens before the load has unwound";
    QTest::qWait(20);
    EXPECT_FALSE(window_->IsBusy());
    EXPECT_TRUE(LoadingWindows().empty());
    if (c.windowCloses) {
      EXPECT_FALSE(window_->isVisible());
    } else {
      EXPECT_TRUE(window_->isVisible());
      // The postponed close ran after the load, so the freshly loaded drawing is gone again.
      EXPECT_EQ(window_->DrawingImage(), nullptr) << "the close was carried out afterwards";
      EXPECT_TRUE(Viewer().IsEmpty());
      EXPECT_TRUE(Action("miOpen").isEnabled());
    }
  }
}

// --- Viewing ------------------------------------------------------------------------------

TEST_F(MainWindowTest, WheelZoomsAboutTheMouse) {
  ASSERT_TRUE(Open(SampleDrawing()));
  // Larger than the view both ways: a picture that fits along an axis stays centred there.
  Viewer().ZoomAt(false, Viewer().ViewCenter(), 4);
  // The mouse sits a third of the way across and a quarter of the way down the viewport, away from
  // the centre.
  const QPoint at(Viewer().viewport()->width() / 3, Viewer().viewport()->height() / 4);
  // Drawing units per screen pixel. The tolerance below allows the point under the mouse to drift
  // two pixels.
  const double unitsPerPixel =
      (window_->DrawingImage()->AbsWidth()) / Viewer().PictureRect().Width();
  struct WheelCase {
    int delta;
    double factor;
  };
  // One notch (120) zooms by 1.2 and one notch back by 0.8, not by 1/1.2. Two notches at once give
  // 1.2 × 1.2 = 1.44. Each case compares with the width just before it, so the factors are per
  // event.
  for (const WheelCase c : {WheelCase{120, 1.2}, WheelCase{-120, 0.8}, WheelCase{240, 1.44}}) {
    SCOPED_TRACE(c.delta);
    const TPoint3 before = window_->PointUnderMouse(at);
    const double width = Viewer().PictureRect().Width();
    // The wheel turn goes in the angle delta, with no pixel delta, as from a notched wheel.
    QWheelEvent wheel(at, Viewer().viewport()->mapToGlobal(at), QPoint(), QPoint(0, c.delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewer().viewport(), &wheel);
    EXPECT_TRUE(wheel.isAccepted());
    EXPECT_NEAR(Viewer().PictureRect().Width() / width, c.factor, 0.01);
    const TPoint3 after = window_->PointUnderMouse(at);
    // The drawing point under the mouse stays put within two pixels, which is what zooming about
    // the mouse means.
    EXPECT_NEAR(after.X, before.X, 2 * unitsPerPixel);
    EXPECT_NEAR(after.Y, before.Y, 2 * unitsPerPixel);
  }
}

TEST_F(MainWindowTest, KeysScrollAndScaleTheZoomedPicture) {
  ASSERT_TRUE(Open(SampleDrawing()));
  // An 8x zoom gives both scroll bars a range, which the key cases need.
  Viewer().ZoomAt(false, Viewer().ViewCenter(), 8);
  Viewer().setFocus();
  QScrollBar& h = *Viewer().horizontalScrollBar();
  QScrollBar& v = *Viewer().verticalScrollBar();
  ASSERT_GT(h.maximum(), 0);
  ASSERT_GT(v.maximum(), 0);
  struct KeyCase {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::function<void()> expect;
  };
  // The cases run in order and each starts where the last one stopped. Ctrl+End goes to the bottom
  // right, and PageUp moves up one page. Home resets only the horizontal bar. Right moves one step
  // and Ctrl+Right one page more. Ctrl+Home returns to the top left, and keypad * selects 100%.
  const KeyCase kCases[] = {
      {Qt::Key_End, Qt::ControlModifier,
       [&] { EXPECT_TRUE(h.value() == h.maximum() && v.value() == v.maximum()); }},
      {Qt::Key_PageUp, Qt::NoModifier, [&] { EXPECT_EQ(v.value(), v.maximum() - v.pageStep()); }},
      {Qt::Key_Home, Qt::NoModifier,
       [&] { EXPECT_TRUE(h.value() == 0 && v.value() == v.maximum() - v.pageStep()); }},
      {Qt::Key_Right, Qt::NoModifier, [&] { EXPECT_EQ(h.value(), h.singleStep()); }},
      {Qt::Key_Right, Qt::ControlModifier,
       [&] { EXPECT_EQ(h.value(), h.singleStep() + h.pageStep()); }},
      {Qt::Key_Home, Qt::ControlModifier, [&] { EXPECT_TRUE(h.value() == 0 && v.value() == 0); }},
      {Qt::Key_Asterisk, Qt::KeypadModifier,
       [&] { EXPECT_TRUE(Action("miScale100").isChecked()); }},
  };
  for (const KeyCase& c : kCases) {
    // Names the key and modifiers in the trace, so a failing case is identified.
    SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
    QTest::keyClick(&Viewer(), c.key, c.modifiers);
    c.expect();
  }
  const int width = Viewer().PictureRect().Width();
  // Keypad + doubles the width and, as any zoom does, unchecks the percentage command.
  QTest::keyClick(&Viewer(), Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(Viewer().PictureRect().Width(), 2 * width);
  EXPECT_FALSE(Action("miScale100").isChecked()) << "a zoom clears the percentage";
}

// Keys reach the picture after a load without a click on it: they go where the user's
// focus is, and the picture has it, not the layouts combo.
TEST_F(MainWindowTest, AfterEveryLoadKeysGoToThePicture) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  // Keys go to whichever widget has the focus rather than to the viewer directly, so the test
  // fails if the picture did not get the focus.
  const auto pressOnFocus = [](Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, key, modifiers);
  };
  for (const char* load : {"first open", "open over an open drawing", "reopen"}) {
    SCOPED_TRACE(load);
    // string_view compares the text, not the pointer to the literal.
    if (std::string_view(load) == "reopen") {
      // Reopening uses the drawing already open from the previous iteration.
      Action("miReopenSameView").trigger();
    } else {
      ASSERT_TRUE(Open(SampleDrawing()));
    }
    // The window is active again once the "Loading..." window has gone, and whatever had
    // the focus before (the combo after the layouts were filled, a spin box the user typed
    // into) has given it up.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    EXPECT_EQ(QApplication::focusWidget(), &Viewer());
    const int layout = Widget<QComboBox>("cbLayouts").currentIndex();
    Viewer().ZoomAt(false, Viewer().ViewCenter(), 4);
    QScrollBar& v = *Viewer().verticalScrollBar();
    const int before = v.value();
    pressOnFocus(Qt::Key_Down, Qt::NoModifier);
    // Down must scroll one step and leave the layout selection alone, which would change if the
    // combo had the keys.
    EXPECT_EQ(v.value(), before + v.singleStep());
    EXPECT_EQ(Widget<QComboBox>("cbLayouts").currentIndex(), layout);
    const int width = Viewer().PictureRect().Width();
    pressOnFocus(Qt::Key_Minus, Qt::KeypadModifier);
    // Keypad minus halves the picture width.
    EXPECT_EQ(Viewer().PictureRect().Width(), width / 2);
    // Moving the focus to a spin box makes the next load prove it takes the focus back for the
    // picture.
    Widget<QSpinBox>("seColumns").setFocus();
  }
}

TEST_F(MainWindowTest, EscapeClosesTheWindowButFirstEndsARubberBand) {
  ASSERT_TRUE(Open(SampleDrawing()));
  QWidget* viewport = Viewer().viewport();
  // Pressing and dragging starts a rubber band in the viewport.
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
  QTest::mouseMove(viewport, QPoint(120, 110));
  ASSERT_TRUE(Viewer().MouseActionRunning());
  // The first Escape only ends the rubber band, and the window stays open.
  QTest::keyClick(window_.get(), Qt::Key_Escape);
  EXPECT_FALSE(Viewer().MouseActionRunning());
  EXPECT_TRUE(window_->isVisible());
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(120, 110));
  // With no mouse action running, Escape closes the window.
  QTest::keyClick(window_.get(), Qt::Key_Escape);
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(MainWindowTest, ScaleCommandsKeepTheirChecksAndStates) {
  ASSERT_TRUE(Open(SampleDrawing()));
  // Opening fits the picture, so the fit command is off until the scale changes.
  EXPECT_FALSE(Action("miScaleAuto").isEnabled()) << "fitted after opening";
  Action("miScale200").trigger();
  EXPECT_TRUE(Action("miScale200").isChecked());
  // The 200% command gives a scale near 2 and enables 1:1, fit and previous-scale.
  EXPECT_NEAR(Viewer().Scale(), 2.0, 0.04);
  EXPECT_TRUE(Action("BtnReal").isEnabled());
  EXPECT_TRUE(Action("miScaleAuto").isEnabled());
  EXPECT_TRUE(Action("BtnPrev").isEnabled());
  Action("BtnReal").trigger();
  EXPECT_TRUE(Action("miScale100").isChecked());
  EXPECT_FALSE(Action("miScale200").isChecked());
  EXPECT_FALSE(Action("BtnReal").isEnabled()) << "already at 1:1";
  // Going back to the previous scale restores 2 without checking any percentage command.
  Action("miScalePrevious").trigger();
  EXPECT_FALSE(Action("miScale100").isChecked());
  EXPECT_NEAR(Viewer().Scale(), 2.0, 0.04);
  // Fitting again disables the fit command and aligns the picture to the client area.
  Action("miScaleAuto").trigger();
  EXPECT_FALSE(Action("miScaleAuto").isEnabled());
  EXPECT_EQ(Viewer().Align(), TkqAlign::Client);
}

TEST_F(MainWindowTest, ToolbarOptionsApplyNowAndToTheNextDrawing) {
  ASSERT_TRUE(Open(SampleDrawing()));
  // Turns four toolbar options on while a drawing is open.
  for (const char* name :
       {"btnBlackBackground", "btnBlackWhite", "btnHideLineWeight", "btnArcNormal"})
    Action(name).trigger();
  const auto expectOptions = [&] {
    const TkqDXFImage& image = *window_->DrawingImage();
    EXPECT_EQ(image.Options.BackgroundColor, 0x000000u);
    EXPECT_EQ(image.Options.DefaultColor, 0xFFFFFFu);
    EXPECT_EQ(image.Options.DrawMode, 1);
    EXPECT_FALSE(image.Options.IsShowLineWeight);
    EXPECT_TRUE(image.Options.NativeArcs);
  };
  expectOptions();
  // Opening again shows the options carry over to the next drawing, not only the current one.
  ASSERT_TRUE(Open(SampleDrawing()));
  expectOptions();

  // The drawing box draws the right half of the layout.
  const TBox3 layout = window_->DrawingImage()->CurrentLayout()->Box;
  // The drawing box spans the layout box from its X midpoint to its right edge, over its full
  // height. For a layout running X 0..100, that is 50..100.
  Action("sbDrawingBox").trigger();
  const TBox3 box = window_->DrawingImage()->Fit.DrawingBox;
  EXPECT_DOUBLE_EQ(box.TopLeft.X, (layout.TopLeft.X + layout.BottomRight.X) / 2);
  EXPECT_DOUBLE_EQ(box.BottomRight.X, layout.BottomRight.X);
  EXPECT_DOUBLE_EQ(box.TopLeft.Y, layout.TopLeft.Y);
  EXPECT_DOUBLE_EQ(box.BottomRight.Y, layout.BottomRight.Y);
  // Toggling again clears the drawing box to a bad box.
  Action("sbDrawingBox").trigger();
  EXPECT_TRUE(IsBadBox3(window_->DrawingImage()->Fit.DrawingBox));
}

TEST_F(MainWindowTest, GridStepsAtLeastOnePixel) {
  ASSERT_TRUE(Open(SampleDrawing()));
  // Turns the grid on and sets seColumns to 300, more than the 200-pixel picture width used below.
  Action("sbDrid").trigger();
  Widget<QSpinBox>("seColumns").setValue(300);
  // Without client alignment the bounds can be set by hand.
  Viewer().SetAlign(TkqAlign::None);
  const TRect shown = Viewer().PictureRect();
  // Width 200 with the shown aspect kept: a 500x300 picture becomes 200x120.
  Viewer().SetBounds(0, 0, 200, 200 * shown.Height() / shown.Width());
  const TRect r = Viewer().PictureRect();
  ASSERT_EQ(r.Width(), 200);
  // Paints into a recording canvas so the grid's draw calls can be inspected; exactly one
  // PolyPolyline must be the grid.
  TRecordingCanvas canvas(Viewer().viewport()->width(), Viewer().viewport()->height());
  Viewer().OnPaint(Viewer(), canvas);
  const auto records = canvas.RecordsOf(TCanvasOp::PolyPolyline);
  ASSERT_EQ(records.size(), 1u);
  const TCanvasRecord& grid = records[0];
  EXPECT_EQ(grid.Pen.Color, 0x808080u);
  std::vector<int32_t> verticals;
  // Points come in pairs. A pair with equal X is a vertical line, and its X is kept.
  for (size_t i = 0; i + 1 < grid.Points.size(); i += 2)
    if (grid.Points[i].X == grid.Points[i + 1].X) verticals.push_back(grid.Points[i].X);
  // Asking for more lines than pixels clamps the step to one pixel, so 201 lines sit at r.Left,
  // r.Left+1, ... r.Left+200.
  ASSERT_EQ(verticals.size(), 201u) << "lines at 0, 1, ... 200";
  for (size_t i = 0; i < verticals.size(); ++i) EXPECT_EQ(verticals[i], r.Left + int32_t(i));
  // Half as many polylines as points, as for two-point segments.
  EXPECT_EQ(grid.Counts.size() * 2, grid.Points.size());
}

TEST_F(MainWindowTest, CoordinatesShowTheDrawingPointUnderTheMouse) {
  ASSERT_TRUE(Open(SampleDrawing()));
  const TRect r = Viewer().PictureRect();
  const TBox3& e = window_->DrawingImage()->Fit.Extents;
  // The picture maps linearly onto the extents (the border included), Y up.
  for (const QPointF fraction : {QPointF(0.25, 0.25), QPointF(0.5, 0.9), QPointF(0.9, 0.1)}) {
    // Each chosen fraction of the picture is turned into an integer client point.
    const QPoint client(r.Left + int(fraction.x() * r.Width()),
                        r.Top + int(fraction.y() * r.Height()));
    // The fractions are recomputed from that integer point, so truncation does not move the
    // expected coordinates.
    const double fx = (client.x() - r.Left) / double(r.Width());
    const double fy = (client.y() - r.Top) / double(r.Height());
    QTest::mouseMove(Viewer().viewport(), client);
    const TPoint3 p = window_->PointUnderMouse(client);
    // X runs from the left extent and Y down from the top extent. At fy 0.9 the point lies 90% of
    // the way from top Y to bottom Y.
    EXPECT_NEAR(p.X, e.TopLeft.X + fx * (e.BottomRight.X - e.TopLeft.X), 1e-9);
    EXPECT_NEAR(p.Y, e.TopLeft.Y - fy * (e.TopLeft.Y - e.BottomRight.Y), 1e-9);
    // The status line shows X, Y and a zero Z, each with three decimals.
    EXPECT_EQ(Widget<QLabel>("StatusCoordinates").text(),
              QString("(%1; %2; 0.000)").arg(p.X, 0, 'f', 3).arg(p.Y, 0, 'f', 3));
  }
}

// --- Clipboard ----------------------------------------------------------------------------

TEST_F(MainWindowTest, CopyPutsTheDrawingAndItsImageOnTheClipboardAndPasteShowsThem) {
  QClipboard& clipboard = *QGuiApplication::clipboard();
  // With only text on the clipboard and no file open, neither copy nor paste is enabled.
  clipboard.setText(QStringLiteral("not a picture"));
  EXPECT_FALSE(Action("miCopy").isEnabled());
  EXPECT_FALSE(Action("miPaste").isEnabled()) << "text is nothing to paste";

  ASSERT_TRUE(Open(SampleDrawing()));
  const int entities = window_->DrawingImage()->Converter().EntityCount();
  const TRect shown = Viewer().PictureRect();
  // Copy puts the file's exact bytes under the drawing's own clipboard format, plus an image the
  // size of the picture on screen.
  Action("miCopy").trigger();
  const QMimeData& copied = *clipboard.mimeData();
  EXPECT_EQ(copied.data("Korvane DXF Image").toStdString(), test::ReadFile(SampleDrawing()));
  const QImage image = qvariant_cast<QImage>(copied.imageData());
  EXPECT_EQ(image.size(), QSize(shown.Width(), shown.Height())) << "the picture as shown";
  EXPECT_GT(InkedPixels(image), 100);

  // After closing, paste reads the drawing back from the clipboard: the same entity count, the
  // status "(clipboard)", and the picture fitted with the keys.
  Action("miClose").trigger();
  ASSERT_TRUE(Action("miPaste").isEnabled());
  Action("miPaste").trigger();
  ASSERT_NE(window_->DrawingImage(), nullptr) << LastMessage().toStdString();
  EXPECT_EQ(window_->DrawingImage()->Converter().EntityCount(), entities);
  EXPECT_EQ(Widget<QLabel>("StatusMessage").text(), "(clipboard)");
  EXPECT_EQ(Viewer().Align(), TkqAlign::Client);
  EXPECT_EQ(window_->focusWidget(), &Viewer()) << "the picture has the keys";
  // Reopening would read the file opened before the paste, not the pasted drawing.
  Action("miReopenSameView").trigger();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(messages_[0].Text.contains("clipboard")) << messages_[0].Text.toStdString();
  EXPECT_EQ(window_->DrawingImage()->Converter().EntityCount(), entities);

  // A zoomed picture is copied smaller, never as a giant image.
  Viewer().ZoomAt(false, Viewer().ViewCenter(), 16);
  ASSERT_GT(Viewer().PictureRect().Width(), MainWindow::kMaxCopiedImageSide);
  Action("miCopy").trigger();
  const QImage large = qvariant_cast<QImage>(clipboard.mimeData()->imageData());
  EXPECT_EQ(std::max(large.width(), large.height()), MainWindow::kMaxCopiedImageSide);

  // Another program's image comes as an image only.
  QImage picture(30, 20, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  // A plain image from elsewhere pastes as a bitmap of its own size, with no drawing behind it.
  clipboard.setImage(picture);
  ASSERT_TRUE(Action("miPaste").isEnabled());
  Action("miPaste").trigger();
  EXPECT_EQ(window_->DrawingImage(), nullptr);
  ASSERT_FALSE(Viewer().IsEmpty()) << LastMessage().toStdString();
  EXPECT_EQ(Viewer().Picture().Width(), 30);
  EXPECT_EQ(Viewer().Picture().Height(), 20);
}

TEST_F(MainWindowTest, ClipboardDataThatCannotBeReadSaysWhyAndLeavesAUsableWindow) {
  // Empty data under the drawing's clipboard format. QClipboard takes ownership of the QMimeData
  // passed to setMimeData.
  auto* data = new QMimeData;
  data->setData("Korvane DXF Image", QByteArray());
  QGuiApplication::clipboard()->setMimeData(data);
  // A drawing is open first, to show that the failed paste closes it and leaves the window idle.
  ASSERT_TRUE(Open(SampleDrawing()));
  messages_.clear();
  EXPECT_FALSE(window_->PasteFromClipboard());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].Kind, TMessageKind::Error);
  // The single error message starts with a fixed prefix naming the clipboard format, followed by
  // the reason on the next line.
  EXPECT_TRUE(messages_[0].Text.startsWith("Cannot paste the clipboard's \"Korvane DXF Image\":\n"))
      << messages_[0].Text.toStdString();
  EXPECT_TRUE(Viewer().IsEmpty());
  EXPECT_FALSE(window_->IsBusy());
  EXPECT_TRUE(LoadingWindows().empty());
  // A good open afterwards shows the window still works.
  ASSERT_TRUE(Open(SampleDrawing()));
}

// --- Structure ----------------------------------------------------------------------------

TEST_F(MainWindowTest, StructureTreeShowsSectionsAndEachItemsSourceLines) {
  ASSERT_TRUE(Open(SampleDrawing()));
  auto& tabs = Widget<QTabWidget>("PageControl");
  auto& tree = Widget<QTreeWidget>("tvStructure");
  // The tree stays empty until its tab is shown for the first time.
  EXPECT_EQ(tree.topLevelItemCount(), 0) << "built when the tab is first shown";
  tabs.setCurrentWidget(&Widget<QWidget>("tsStructure"));
  QStringList sections;
  for (int i = 0; i < tree.topLevelItemCount(); ++i) sections << tree.topLevelItem(i)->text(0);
  for (const char* name : {"HEADER", "TABLES", "BLOCKS", "ENTITIES"})
    EXPECT_TRUE(sections.contains(name)) << name << " in " << sections.join(",").toStdString();
  // The progress bar used while building returns to zero afterwards.
  EXPECT_EQ(Widget<QProgressBar>("ProgressBar").value(), 0) << "reset after the build";

  const auto entities = tree.findItems("ENTITIES", Qt::MatchExactly);
  ASSERT_EQ(entities.size(), 1);
  QTreeWidgetItem* line = nullptr;
  // Takes the first LINE among the ENTITIES children.
  for (int i = 0; i < entities[0]->childCount() && !line; ++i)
    if (entities[0]->child(i)->text(0) == "LINE") line = entities[0]->child(i);
  ASSERT_NE(line, nullptr);
  tree.setCurrentItem(line);
  // Selecting the item fills lbSource with that record's lines. The first is the group code 0,
  // trimmed because it may be padded, and the second is the entity name.
  const QAbstractItemModel& list = *Widget<QListView>("lbSource").model();
  ASSERT_GT(list.rowCount(), 4);
  EXPECT_EQ(list.index(0, 0).data().toString().trimmed(), "0");
  EXPECT_EQ(list.index(1, 0).data().toString(), "LINE");
  // Every line of the item's text, in order, with the line ends taken off.
  const std::string source = test::ReadFile(SampleDrawing());
  std::string shown;
  for (int i = 0; i < list.rowCount(); ++i)
    shown += list.index(i, 0).data().toString().toStdString() + "\n";
  // Joined with newlines, the shown rows must occur in the file's text. Followed by the next
  // record's padded 0 code, they show the list stops at the end of this record.
  EXPECT_NE(source.find(shown), std::string::npos) << shown;
  EXPECT_NE(source.find(shown + "  0\n"), std::string::npos) << "the whole record, no more";

  // Closing empties the tree and the source list and switches back to the image tab.
  Action("miClose").trigger();
  EXPECT_EQ(tree.topLevelItemCount(), 0);
  EXPECT_EQ(list.rowCount(), 0);
  EXPECT_EQ(tabs.currentWidget(), &Widget<QWidget>("tsImage"));
}

// --- Reopening ----------------------------------------------------------------------------

TEST_F(MainWindowTest, ReopenWithTheSameViewKeepsCentreAndScale) {
  ASSERT_TRUE(Open(SampleDrawing()));
  const TDevicePoint centre = Viewer().ViewCenter();
  // Zooms 4x about a quarter-point of the view, so the point under the centre differs from a
  // fitted view's.
  Viewer().ZoomAt(false, {centre.X / 2, centre.Y / 2}, 4);
  const QPoint middle(centre.X, centre.Y);
  const TPoint3 before = window_->PointUnderMouse(middle);
  const double scale = Viewer().Scale();
  const double unitsPerPixel = window_->DrawingImage()->AbsWidth() / Viewer().PictureRect().Width();
  Action("miReopenSameView").trigger();
  ASSERT_NE(window_->DrawingImage(), nullptr);
  const TPoint3 after = window_->PointUnderMouse(middle);
  // After reopening, the scale is within 1% and the point under the centre within two pixels of
  // what they were.
  EXPECT_NEAR(Viewer().Scale(), scale, scale * 0.01);
  EXPECT_NEAR(after.X, before.X, 2 * unitsPerPixel);
  EXPECT_NEAR(after.Y, before.Y, 2 * unitsPerPixel);
  EXPECT_TRUE(messages_.empty()) << LastMessage().toStdString();
}

TEST_F(MainWindowTest, IsometricReopenTurnsModelSpaceAndRefusesPaper) {
  const fs::path file = test::CorpusDir() / "dxf/acadsharp/sample_AC1015_ascii.dxf";
  if (!fs::exists(file)) GTEST_SKIP() << "corpus drawing missing: " << file;
  ASSERT_TRUE(Open(file));
  // The paper layout is chosen first so the isometric reopen has something to refuse.
  ASSERT_TRUE(ChooseLayout("Layout1"));
  Action("miReopenIsometric").trigger();
  // The refusal is one fixed message, and the drawing and combo keep the paper layout.
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].Text,
            "The current layout of this file is not model. This operation does not work.");
  ASSERT_NE(window_->DrawingImage(), nullptr);
  EXPECT_EQ(window_->DrawingImage()->CurrentLayout()->Name, "Layout1");
  EXPECT_EQ(Widget<QComboBox>("cbLayouts").currentText(), "Layout1");

  messages_.clear();
  ASSERT_TRUE(ChooseLayout("Model"));
  Action("miReopenIsometric").trigger();
  EXPECT_TRUE(messages_.empty()) << LastMessage().toStdString();
  const TMatrix3& view = window_->DrawingImage()->CurrentLayout()->ViewMatrix;
  // The X and Y parts of the view's Z axis must together exceed 0.5, which the test takes as the
  // view being turned.
  EXPECT_GT(std::fabs(view.ZAxis.X) + std::fabs(view.ZAxis.Y), 0.5) << "the view is turned";
  EXPECT_EQ(Viewer().Align(), TkqAlign::Client);
}

TEST_F(MainWindowTest, ReopenCommandsNeedADrawing) {
  // Runs first with nothing open, then with a bitmap. Each reopen command must give exactly one
  // fixed message in both states.
  for (const bool withBitmap : {false, true}) {
    if (withBitmap) {
      ASSERT_TRUE(Open(WriteBitmap()));
    }
    for (const char* command : {"miReopenSameView", "miReopenIsometric"}) {
      SCOPED_TRACE(std::string(command) + (withBitmap ? " with a bitmap" : " with no file"));
      messages_.clear();
      Action(command).trigger();
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_EQ(messages_[0].Text, "It is not CAD file. This operation does not work.");
    }
  }
}

// --- Start-up and the Open dialog ----------------------------------------------------------

TEST_F(MainWindowTest, SettingsComeFromTheUserFileThenTheOneBesideTheProgram) {
  // The user file sits in the config location that test mode redirects; the other file sits beside
  // the test executable.
  const fs::path userDir =
      QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
          .toStdString();
  const fs::path userFile = userDir / "Settings.ini";
  const fs::path portableFile =
      fs::path(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString()) /
      "Settings.ini";
  fs::create_directories(userDir);
  // The user file sets SHX use and a default font. The file beside the program sets another
  // default font and the search paths.
  std::ofstream(userFile) << "[General]\nUse SHX=1\nSHX default font=txt.shx\n";
  std::ofstream(portableFile) << "[General]\nSHX default font=other.shx\nSHX search paths=/fonts\n";
  const std::string savedFont = DefaultSHXFontName();
  MainWindow window;
  // Both files are removed right after construction, so the checks below prove the window read its
  // settings while being built.
  fs::remove(userFile);
  fs::remove(portableFile);
  EXPECT_TRUE(window.Settings().UseSHX);
  // Where both files set a key, the user's value wins; a key only the program's file sets is still
  // taken from it.
  EXPECT_EQ(window.Settings().SHXDefaultFont, "txt.shx");
  EXPECT_EQ(window.Settings().SHXSearchPaths, "/fonts");
  // A key neither file sets comes back empty.
  EXPECT_EQ(window.Settings().SHXDefaultPath, "");
  // Building the window also sets the global default SHX font name. The old value is saved and
  // restored so later tests see it unchanged.
  EXPECT_EQ(DefaultSHXFontName(), "txt.shx");
  // The settings file the window keeps is the user's file.
  EXPECT_EQ(window.SettingsFile().FileName(), userFile);
  DefaultSHXFontName() = savedFont;
}

// Takes the addresses the window asks the desktop to open, so no program starts.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  // Every URL handed to the handler, in the order it arrived.
  std::vector<QUrl> Opened;

 public slots:
  // Found by name through QDesktopServices::setUrlHandler, so it must stay a slot with this name
  // and a const QUrl& argument.
  void Open(const QUrl& url) { Opened.push_back(url); }
};

TEST_F(MainWindowTest, HomePageItemOpensTheInstalledReadme) {
  const fs::path prefix = OutputDir() / "installed";
  const fs::path readme = prefix / "share/doc/draftwell/README.md";
  fs::create_directories(prefix / "bin");
  fs::create_directories(readme.parent_path());
  std::ofstream(readme) << "# Draftwell\n";
  const fs::path sourceReadme = fs::canonical(fs::path(DRAFTWELL_SAMPLES_DIR) / "../README.md");
  // Given a bin directory, ReadmeFile prefers the README under share/doc in that directory's
  // parent prefix.
  EXPECT_EQ(MainWindow::ReadmeFile(Q(prefix / "bin")), Q(readme));
  fs::remove(readme);
  // Without that file it falls back to the README of the source tree.
  EXPECT_EQ(MainWindow::ReadmeFile(Q(prefix / "bin")), Q(sourceReadme))
      << "a program in its build tree shows the sources' README";

  UrlCatcher catcher;
  // Catches file URLs for the duration of the trigger only, so the test binary, which runs in its
  // build tree, opens nothing. The catcher should receive the sources' README exactly once.
  QDesktopServices::setUrlHandler("file", &catcher, "Open");
  Action("miHomePage").trigger();
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(catcher.Opened.size(), 1u) << LastMessage().toStdString();
  EXPECT_EQ(catcher.Opened[0], QUrl::fromLocalFile(Q(sourceReadme)));
  EXPECT_TRUE(messages_.empty()) << LastMessage().toStdString();
}

}  // namespace
}  // namespace draftwell

#include "MainWindowTest.moc"
