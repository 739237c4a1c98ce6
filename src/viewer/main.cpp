// The draftwell-viewer program: registers the picture formats, lets long loads keep the
// window alive through the message pump, and runs the main window.
#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>

#include "formats/AllFormats.h"
#include "platform/Memory.h"
#include "platform/MessagePump.h"
#include "viewer/MainWindow.h"

namespace {

constexpr const char* kUsage =
    "Usage: draftwell-viewer [FILE]\n"
    "Shows a CAD drawing (DXF, DWG, CGM) or a picture in a window: zoom, pan, layouts, layers,\n"
    "colour modes, the drawing's structure, text search, 3-D orbit, snap, print and export.\n"
    "FILE is opened at start; File > Open and dropping a file on the window open others.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this text and exit\n"
    "  --version      show the version and exit\n"
    "  Qt's own options also apply, e.g. -platform offscreen, -style NAME.\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so they work without a display.
  for (int i = 1; i < argc; ++i) {
    // Every argument is checked, so --help or -h anywhere on the line wins over a file name and
    // nothing else runs.
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("draftwell-viewer %s\n", DRAFTWELL_VERSION);
      return 0;
    }
  }
  draftwell::UseLargePages();
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Draftwell"));
  QCoreApplication::setApplicationName(QStringLiteral("draftwell-viewer"));
  QCoreApplication::setApplicationVersion(QStringLiteral(DRAFTWELL_VERSION));

  // Formats and the pump are set up before the window exists, so both are in place before any file
  // is opened at start.
  draftwell::RegisterAllFormats();
  draftwell::SetMessagePump([] { QCoreApplication::processEvents(); });

  draftwell::MainWindow window;
  window.show();
  const QStringList arguments = QCoreApplication::arguments();
  // Only the first argument after the program name is opened; any later ones are ignored.
  if (arguments.size() > 1) window.OpenAtStart(arguments.at(1));
  const int status = QApplication::exec();
  // The pump is cleared once the event loop has ended and before the application object goes out
  // of scope, so no later pump call reaches a finished Qt.
  draftwell::SetMessagePump({});
  return status;
}
