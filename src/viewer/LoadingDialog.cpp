#include "viewer/LoadingDialog.h"

#include <QPushButton>

namespace draftwell {

namespace {

// The window's designed size and the button's place in it, in device-independent pixels;
// a larger font makes both grow.
constexpr QSize kWindowSize(151, 76);
constexpr QRect kButtonRect(8, 8, 125, 23);

}  // namespace

LoadingDialog::LoadingDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                          Qt::WindowCloseButtonHint),
      breakButton_(new QPushButton(tr("Break loading"), this)) {
  setObjectName(QStringLiteral("LoadingDialog"));
  setWindowTitle(tr("Loading..."));
  setModal(false);
  breakButton_->setObjectName(QStringLiteral("BreakLoading"));
  const QSize button = breakButton_->sizeHint().expandedTo(kButtonRect.size());
  breakButton_->setGeometry(QRect(kButtonRect.topLeft(), button));
  // The margins around the button stay as designed when the button grows.
  setFixedSize(kWindowSize.expandedTo(button + (kWindowSize - kButtonRect.size())));
  connect(breakButton_, &QPushButton::clicked, this, &LoadingDialog::breakRequested);
}

void LoadingDialog::reject() {
  // The window stays until the load has unwound; the main window removes it then.
  emit breakRequested();
}

}  // namespace draftwell
