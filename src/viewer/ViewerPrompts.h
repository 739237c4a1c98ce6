#pragma once
// The one road by which the viewer asks the user something modal: message boxes and file
// choices. Tests replace both with hooks so that nothing waits for a click, and can see
// what the user would have been told.

#include <QString>
#include <functional>

class QWidget;

namespace draftwell {

enum class TMessageKind { Information, Warning, Error };

/// Shows a modal message box, or hands the message to the hook when one is set.
void ShowMessage(QWidget* parent, TMessageKind kind, const QString& text);

using TMessageHook = std::function<void(TMessageKind kind, const QString& text)>;
/// Replaces message boxes with the hook (empty: boxes again); returns the previous hook.
TMessageHook SetMessageHook(TMessageHook hook);

/// Asks for an existing file with a filter in Qt's form ("Bitmaps (*.bmp)"); empty when
/// cancelled. The hook, when set, answers instead of any dialog; otherwise Dialog runs when
/// given (a dialog of the caller's own), else the standard file dialog.
QString ChooseOpenFileName(QWidget* parent, const QString& caption, const QString& filter,
                           const std::function<QString()>& dialog = {});

using TFileChoiceHook = std::function<QString(const QString& caption, const QString& filter)>;
/// Replaces file dialogs with the hook (empty: dialogs again); returns the previous hook.
TFileChoiceHook SetFileChoiceHook(TFileChoiceHook hook);

}  // namespace draftwell
