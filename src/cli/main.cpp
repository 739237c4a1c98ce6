// draftwell: the drawing library without a display, for batch work.

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Commands.h"

namespace {

constexpr const char* kUsage =
    "usage: draftwell info FILE [--json]\n"
    "       draftwell render FILE -o OUT [--width N] [--height N] [--layout NAME|INDEX]\n"
    "                        [--background white|black] [--mode color|mono|gray]\n"
    "                        [--no-lineweight] [--no-border]\n"
    "       draftwell tree FILE\n";

struct Command {
  std::string_view name;
  int (*run)(const std::vector<std::string>&);
};
constexpr Command kCommands[] = {{"info", &draftwell::cli::RunInfo},
                                 {"render", &draftwell::cli::RunRender},
                                 {"tree", &draftwell::cli::RunTree}};

// Stderr is for the tool's own messages. Qt's notes about its environment (no
// XDG_RUNTIME_DIR, a font fallback) say nothing about the drawing and would read as
// problems with it; DRAFTWELL_QT_DEBUG lets them through. Critical and fatal messages
// always pass.
bool gShowQtMessages = false;

void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (gShowQtMessages || type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "draftwell: Qt: %s\n", message.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv) {
  gShowQtMessages = std::getenv("DRAFTWELL_QT_DEBUG") != nullptr;
  qInstallMessageHandler(&QtMessages);
  // Qt aborts without a display unless told to draw offscreen; the tool never shows a window.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return draftwell::cli::kExitUsage;
  }
  const std::string_view name = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const Command& c : kCommands)
    if (c.name == name) return c.run(args);
  if (name == "--help" || name == "-h") {
    std::fputs(kUsage, stdout);
    return draftwell::cli::kExitOk;
  }
  std::fprintf(stderr, "draftwell: unknown command '%s'\n%s", argv[1], kUsage);
  return draftwell::cli::kExitUsage;
}
