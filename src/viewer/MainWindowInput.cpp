// The main window's keyboard and wheel: it previews every key of its widgets, scrolls and
// scales the picture with them, and zooms with the wheel about the mouse.

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QWheelEvent>

#include "viewer/KQImage.h"
#include "viewer/MainWindow.h"

namespace draftwell {

namespace {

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

bool IsTextInput(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
        qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractItemView*>(w))
      return true;
  return false;
}

}  // namespace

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

}  // namespace draftwell
