/*
 * Routes the viewer's modal prompts through two process-wide hooks. ShowMessage and
 * ChooseOpenFileName first consult their hook and, when one is set, return its answer without
 * opening any window; otherwise they fall back to Qt's message boxes and file dialog. Each Set
 * function swaps a hook in and hands back the old one, so a caller can put it back.
 */
#include "viewer/ViewerPrompts.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <utility>

namespace draftwell {

namespace {

// A function-local static, so the hook exists on first use whatever order the files are
// initialised in.
TMessageHook& MessageHook() {
  static TMessageHook hook;
  return hook;
}

TFileChoiceHook& FileChoiceHook() {
  static TFileChoiceHook hook;
  return hook;
}

}  // namespace

void ShowMessage(QWidget* parent, TMessageKind kind, const QString& text) {
  // The hook is copied before the call, so a hook that replaces itself while running still
  // finishes this call.
  if (const TMessageHook hook = MessageHook()) {
    hook(kind, text);
    return;
  }
  const QString title = QCoreApplication::translate("ViewerPrompts", "Draftwell Viewer demo");
  switch (kind) {
    case TMessageKind::Information:
      QMessageBox::information(parent, title, text);
      break;
    case TMessageKind::Warning:
      QMessageBox::warning(parent, title, text);
      break;
    case TMessageKind::Error:
      QMessageBox::critical(parent, title, text);
      break;
  }
}

TMessageHook SetMessageHook(TMessageHook hook) {
  return std::exchange(MessageHook(), std::move(hook));
}

QString ChooseOpenFileName(QWidget* parent, const QString& caption, const QString& filter,
                           const std::function<QString()>& dialog) {
  // The hook wins over a caller's dialog, and that dialog wins over the standard one.
  if (const TFileChoiceHook hook = FileChoiceHook()) return hook(caption, filter);
  if (dialog) return dialog();
  return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

TFileChoiceHook SetFileChoiceHook(TFileChoiceHook hook) {
  return std::exchange(FileChoiceHook(), std::move(hook));
}

}  // namespace draftwell
