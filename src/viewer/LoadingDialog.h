#pragma once
// LoadingDialog: the small modeless "Loading..." window shown while a file loads, with
// the one command that may act during a load, "Break loading". It only reports the
// request; the main window stops the load.

#include <QDialog>

class QPushButton;

namespace draftwell {

class LoadingDialog : public QDialog {
  Q_OBJECT

 public:
  explicit LoadingDialog(QWidget* parent);

  QPushButton& BreakButton() const { return *breakButton_; }

 signals:
  /// "Break loading" was pressed, or the window was asked to close (Escape, close box):
  /// both mean the user wants the load to end.
  void breakRequested();

 protected:
  void reject() override;

 private:
  QPushButton* breakButton_;
};

}  // namespace draftwell
