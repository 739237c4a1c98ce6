#pragma once
// Qt's font and PDF machinery needs a QGuiApplication. Tools and tests without a window
// create one for the time they draw; a host that already has one keeps it.

#include <QGuiApplication>
#include <memory>

namespace draftwell {

class TQtGuiScope {
 public:
  /// Creates a QGuiApplication unless one exists. Without a display the offscreen platform
  /// is chosen first, since Qt aborts when it finds no display.
  TQtGuiScope();
  ~TQtGuiScope();
  TQtGuiScope(const TQtGuiScope&) = delete;
  TQtGuiScope& operator=(const TQtGuiScope&) = delete;

 private:
  std::unique_ptr<QGuiApplication> app_;
};

}  // namespace draftwell
