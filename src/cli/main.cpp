// draftwell: the drawing library without a display, for batch work.

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Commands.h"
#include "fonts/FontSettings.h"
#include "platform/IniFile.h"
#include "platform/Memory.h"
#include "svg/SVG.h"

namespace {

// GNU-style, which help2man turns into the man page's synopsis and sections.
constexpr const char* kUsage =
    "Usage: draftwell info FILE [--json]\n"
    "  or:  draftwell render FILE -o OUT.png|.bmp|.jpg|.pdf [OPTION]...\n"
    "  or:  draftwell render FILE|FOLDER... -o FOLDER [--format png|bmp|jpg|pdf] [--jobs N]\n"
    "  or:  draftwell render --thumbnail SIZE FILE OUT.png\n"
    "  or:  draftwell tree FILE\n"
    "  or:  draftwell --version\n"
    "\n"
    "Commands:\n"
    "  info      the format, version, layouts, entity counts and load report of a file\n"
    "  render    draws a drawing or picture into an image or PDF; several into a folder\n"
    "            (options: --width N, --height N, --layout NAME|INDEX,\n"
    "            --background white|black, --mode color|mono|gray, --no-lineweight,\n"
    "            --no-border, --quiet)\n"
    "  tree      the drawing's structure with the lines of the file each item came from\n"
    "\n"
    "Every command:\n"
    "  --shx-path DIR   a folder searched first for SHX fonts (repeatable); turns them on\n"
    "  --svg-strict     read SVG files as SVG 1.1 says (exponents in numbers, arc\n"
    "                   rotation, every colour keyword, the viewBox, opacity and stroke\n"
    "                   widths in drawing units) instead of as the older viewer read them\n"
    "  --help           the command's own usage\n";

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

// The viewer's settings file (Qt's config location for Draftwell/draftwell-viewer): the
// tool uses the same font settings.
void ReadViewerFontSettings() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path folder;
  if (config && *config) {
    folder = config;
  } else if (home && *home) {
    folder = std::filesystem::path(home) / ".config";
  } else {
    return;
  }
  try {
    using namespace draftwell;
    const TIniFile ini(folder / "Draftwell" / "draftwell-viewer" / "Settings.ini");
    const std::string_view section = kFontSettingsSection;
    TFontSettings& s = FontSettings();
    s.UseSHXFonts = ini.ReadBool(section, kUseSHXKey, s.UseSHXFonts);
    s.SHXSearchPaths = ini.ReadString(section, kSHXSearchPathsKey, s.SHXSearchPaths);
    s.SHXDefaultPath = ini.ReadString(section, kSHXDefaultPathKey, s.SHXDefaultPath);
    const std::string font = ini.ReadString(section, kSHXDefaultFontKey, "");
    if (!font.empty()) SetSHXDefaultFont(font);
  } catch (const draftwell::EIniFileError& e) {
    std::fprintf(stderr, "draftwell: warning: %s\n", e.what());
  }
}

// Takes the repeatable "--shx-path DIR" out of the arguments; its folders come before
// those of the settings file, and SHX fonts are used. False when a DIR is missing.
bool TakeSHXPaths(std::vector<std::string>& args) {
  std::string paths;
  for (size_t i = 0; i < args.size();) {
    if (args[i] != "--shx-path") {
      ++i;
      continue;
    }
    if (i + 1 >= args.size()) return false;
    paths += args[i + 1] + ";";
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
  }
  std::string& setting = draftwell::FontSettings().SHXSearchPaths;
  if (!paths.empty()) {
    setting = paths + setting;
    // Folders of SHX fonts named on the command line are asked for to be used.
    draftwell::FontSettings().UseSHXFonts = true;
  }
  return true;
}

// Takes "--svg-strict" out of the arguments: SVG files are then read as SVG 1.1 says.
void TakeSvgStrict(std::vector<std::string>& args) {
  const auto at = std::remove(args.begin(), args.end(), std::string("--svg-strict"));
  if (at == args.end()) return;
  args.erase(at, args.end());
  draftwell::SvgReadOptions().Strict = true;
}

}  // namespace

int main(int argc, char** argv) {
  draftwell::UseLargePages();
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
  ReadViewerFontSettings();
  if (!TakeSHXPaths(args)) {
    std::fprintf(stderr, "draftwell: --shx-path needs a folder\n%s", kUsage);
    return draftwell::cli::kExitUsage;
  }
  TakeSvgStrict(args);
  // Each command answers --help itself.
  for (const Command& c : kCommands)
    if (c.name == name) return c.run(args);
  if (name == "--version" || name == "-V") {
    std::printf("draftwell %s\n", DRAFTWELL_VERSION);
    return draftwell::cli::kExitOk;
  }
  if (name == "--help" || name == "-h") {
    std::fputs(kUsage, stdout);
    return draftwell::cli::kExitOk;
  }
  std::fprintf(stderr, "draftwell: unknown command '%s'\n%s", argv[1], kUsage);
  return draftwell::cli::kExitUsage;
}
