#pragma once
// Scopes the main window's source files share: the busy state of a load or a tree build,
// and the busy cursor. Only the window's own files include this.

#include <QApplication>

#include "viewer/MainWindow.h"

namespace draftwell {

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

class TOverrideCursor {
 public:
  explicit TOverrideCursor(Qt::CursorShape shape) { QApplication::setOverrideCursor(shape); }
  ~TOverrideCursor() { QApplication::restoreOverrideCursor(); }
  TOverrideCursor(const TOverrideCursor&) = delete;
  TOverrideCursor& operator=(const TOverrideCursor&) = delete;
};

}  // namespace draftwell
