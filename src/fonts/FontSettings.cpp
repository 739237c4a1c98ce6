/*
 * Holds the process-wide font settings and works out where SHX font files are looked for.
 * BuildSHXSearchPath joins the AutoCAD folders (none here), the folders in the settings, the
 * drawing's folder and the XDG folders into one string that ends with ";". FindFontsFolder asks
 * fontconfig for the system fonts folder. TFolderIndex lists each folder once and answers file
 * look-ups that ignore letter case from that cached listing. The default SHX font name is kept in
 * the model's DefaultSHXFontName, so both sides read one value.
 */
#include "fonts/FontSettings.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "fonts/Fontconfig.h"
#include "geometry/TextHelpers.h"
#include "model/Text.h"

namespace draftwell {

namespace {

// An empty path stays empty rather than becoming "/".
std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

struct ShellFolder {
  int id;
  std::string_view name;
};
// ShellFolderName scans this table in order. Some names appear under two ids: "Desktop" for 0 and
// 16, and "PrintHood" for 4 and 27.
constexpr ShellFolder kShellFolders[] = {
    {0, "Desktop"},  {2, "Programs"}, {4, "PrintHood"},  {5, "Personal"},    {6, "Favorites"},
    {7, "Startup"},  {8, "Recent"},   {9, "SendTo"},     {11, "Start Menu"}, {16, "Desktop"},
    {19, "NetHood"}, {20, "Fonts"},   {21, "Templates"}, {26, "AppData"},    {27, "PrintHood"},
    {32, "Cache"},   {33, "Cookies"}, {34, "History"}};

}  // namespace

TFontSettings& FontSettings() {
  static TFontSettings settings;
  return settings;
}

std::string SHXDefaultFont() {
  return DefaultSHXFontName();
}

void SetSHXDefaultFont(std::string_view name) {
  DefaultSHXFontName() = std::string(name);
}

bool FindAutoCADSHXPaths(std::vector<std::string>& /*paths*/, std::string& message) {
  message = std::string(kNoAutoCADPathsMessage);
  return false;
}

bool FindFontsFolder(std::string& path) {
  path.clear();
  if (!StartFontconfig()) return false;
  // Folders come in fontconfig's configured order, and the first one that exists on disk wins. The
  // list is freed both when a folder is found and when none is.
  FcStrList* dirs = FcConfigGetFontDirs(FcConfigGetCurrent());
  if (!dirs) return false;
  while (FcChar8* dir = FcStrListNext(dirs)) {
    const std::string candidate = reinterpret_cast<const char*>(dir);
    if (IsFolder(candidate)) {
      path = WithSlash(candidate);
      break;
    }
  }
  FcStrListDone(dirs);
  return !path.empty();
}

std::string_view ShellFolderName(int folderId) {
  for (const ShellFolder& f : kShellFolders)
    if (f.id == folderId) return f.name;
  return {};
}

std::vector<std::string> XDGSHXFolders() {
  std::vector<std::string> folders;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // An XDG_DATA_HOME that is set but empty counts as unset. When HOME is missing as well, no
  // per-user folder is added.
  if (dataHome && *dataHome) {
    folders.push_back(WithSlash(dataHome) + "fonts/shx/");
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    folders.push_back(WithSlash(home) + ".local/share/fonts/shx/");
  }
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string_view dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  // Empty pieces are skipped: "/a::/b" gives "/a/fonts/shx/" and "/b/fonts/shx/".
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty()) folders.push_back(WithSlash(std::string(dir)) + "fonts/shx/");
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return folders;
}

std::string BuildSHXSearchPath(std::string_view drawingFolder) {
  std::string path;
  // Each piece goes through TrimText and is dropped when nothing is left, so an empty piece such
  // as the one in ";;" adds nothing.
  const auto add = [&path](std::string_view piece) {
    piece = TrimText(piece);
    if (piece.empty()) return;
    path += piece;
    path += ';';
  };
  if (FontSettings().UseAutoCADPaths) {
    std::vector<std::string> autocad;
    std::string message;
    // The answer and the message are ignored; only the folders found would be added.
    FindAutoCADSHXPaths(autocad, message);
    for (const std::string& p : autocad) add(p);
  }
  std::string_view settings = FontSettings().SHXSearchPaths;
  while (!settings.empty()) {
    const size_t semicolon = settings.find(';');
    add(settings.substr(0, semicolon));
    if (semicolon == std::string_view::npos) break;
    settings.remove_prefix(semicolon + 1);
  }
  // Example: with SHXSearchPaths "/opt/shx;;/srv/f" and drawing folder "/home/u/d/", the result
  // begins "/opt/shx;/srv/f;/home/u/d/;" and the XDG folders follow.
  add(drawingFolder);
  for (const std::string& folder : XDGSHXFolders()) add(folder);
  return path;
}

// The listing is cached under the exact folder string, also when listing fails. A missing or
// unreadable folder keeps its empty or partial listing for the life of the index, and "/a" and
// "/a/" are listed separately.
const TFolderIndex::Listing& TFolderIndex::List(const std::string& folder) {
  auto it = folders_.find(folder);
  if (it != folders_.end()) return it->second;
  Listing listing;
  std::error_code ec;
  for (std::filesystem::directory_iterator entry(folder, ec), end; !ec && entry != end;
       entry.increment(ec)) {
    std::error_code typeError;
    // An entry whose type cannot be read counts as a file.
    if (entry->is_directory(typeError)) continue;
    std::string name = entry->path().filename().string();
    // The first of names that differ in letter case only wins; exact matches are
    // checked first anyway.
    listing.byUpperName.emplace(UpperCase(name), name);
    listing.names.insert(std::move(name));
  }
  return folders_.emplace(folder, std::move(listing)).first->second;
}

std::string TFolderIndex::Find(const std::string& folder, std::string_view name) {
  if (name.empty()) return {};
  const Listing& listing = List(folder);
  // The result is the folder followed by the name, so the folder must end with "/".
  if (listing.names.count(std::string(name))) return folder + std::string(name);
  auto it = listing.byUpperName.find(UpperCase(name));
  return it == listing.byUpperName.end() ? std::string() : folder + it->second;
}

bool TFolderIndex::HasFileWithExtension(const std::string& folder, std::string_view extension) {
  // The name must be longer than the extension: "A.SHX" counts, but a file called just ".shx" does
  // not.
  const std::string upper = UpperCase(extension);
  for (const auto& [upperName, real] : List(folder).byUpperName)
    if (upperName.size() > upper.size() &&
        upperName.compare(upperName.size() - upper.size(), upper.size(), upper) == 0)
      return true;
  return false;
}

}  // namespace draftwell
