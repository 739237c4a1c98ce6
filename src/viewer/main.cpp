// The draftwell-viewer program: registers the picture formats, lets long loads keep the
// window alive through the message pump, and runs the main window.
#include <QApplication>
#include <QCoreApplication>
#include <QStringList>

#include "formats/AllFormats.h"
#include "platform/Memory.h"
#include "platform/MessagePump.h"
#include "viewer/MainWindow.h"

int main(int argc, char** argv) {
  draftwell::UseLargePages();
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Draftwell"));
  QCoreApplication::setApplicationName(QStringLiteral("draftwell-viewer"));
  QCoreApplication::setApplicationVersion(QStringLiteral(DRAFTWELL_VERSION));

  draftwell::RegisterAllFormats();
  draftwell::SetMessagePump([] { QCoreApplication::processEvents(); });

  draftwell::MainWindow window;
  window.show();
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() > 1) window.OpenAtStart(arguments.at(1));
  const int status = QApplication::exec();
  draftwell::SetMessagePump({});
  return status;
}
