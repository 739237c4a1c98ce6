// The main window's settings: the font settings of "Settings.ini", read at start-up.

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QStandardPaths>
#include <QStringList>
#include <filesystem>
#include <optional>

#include "fonts/FontSettings.h"
#include "model/Text.h"
#include "viewer/MainWindow.h"

namespace draftwell {

// Each key is read from the user's file if it holds it, else from the file beside the program,
// else the current value stays; the problems of both files end up in the message label.
void MainWindow::ReadSettings() {
  namespace fs = std::filesystem;
  const fs::path userFile =
      fs::path(
          QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
              .toStdString()) /
      kSettingsFileName;
  const fs::path besideProgram =
      fs::path(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString()) /
      kSettingsFileName;
  QStringList problems;
  try {
    settingsFile_ = std::make_unique<TIniFile>(userFile);
  } catch (const EIniFileError& e) {
    problems << QString::fromStdString(e.what());
    // An unreadable file is not written over: writes go nowhere until it is mended.
    settingsFile_ = std::make_unique<TIniFile>(fs::path());
  }
  std::optional<TIniFile> portable;
  // When both paths name one file it is opened only once.
  if (besideProgram != userFile) {
    try {
      portable.emplace(besideProgram);
    } catch (const EIniFileError& e) {
      problems << QString::fromStdString(e.what());
    }
  }
  // The user's own file decides; a file beside the program fills in what it leaves out.
  const auto source = [&](std::string_view key) -> const TIniFile* {
    if (settingsFile_->ValueExists(kSettingsSection, key)) return settingsFile_.get();
    if (portable && portable->ValueExists(kSettingsSection, key)) return &*portable;
    return nullptr;
  };
  if (const TIniFile* ini = source("Use SHX"))
    settings_.UseSHX = ini->ReadBool(kSettingsSection, "Use SHX", settings_.UseSHX);
  if (const TIniFile* ini = source("SHX search paths"))
    settings_.SHXSearchPaths =
        ini->ReadString(kSettingsSection, "SHX search paths", settings_.SHXSearchPaths);
  if (const TIniFile* ini = source("SHX default path"))
    settings_.SHXDefaultPath =
        ini->ReadString(kSettingsSection, "SHX default path", settings_.SHXDefaultPath);
  // The built-in name is set first, so it is the fallback the read returns.
  settings_.SHXDefaultFont = DefaultSHXFontName();
  if (const TIniFile* ini = source("SHX default font"))
    settings_.SHXDefaultFont =
        ini->ReadString(kSettingsSection, "SHX default font", settings_.SHXDefaultFont);
  // An empty name leaves the global default as it was, though settings_ keeps the empty name.
  if (!settings_.SHXDefaultFont.empty()) DefaultSHXFontName() = settings_.SHXDefaultFont;
  // The global font settings take the merged values from here on.
  FontSettings().UseSHXFonts = settings_.UseSHX;
  FontSettings().SHXSearchPaths = settings_.SHXSearchPaths;
  FontSettings().SHXDefaultPath = settings_.SHXDefaultPath;
  if (const TIniFile* ini = source("Block walk limit")) {
    const int32_t limit = ini->ReadInteger(kSettingsSection, "Block walk limit", 0);
    // A value of 0 or below, including the 0 the read falls back to, keeps the limit already held.
    if (limit > 0) settings_.BlockWalkLimit = limit;
  }
  // Messages are joined on one line; the label is set only when something failed.
  if (!problems.isEmpty()) message_->setText(problems.join(QStringLiteral("; ")));
}

}  // namespace draftwell
