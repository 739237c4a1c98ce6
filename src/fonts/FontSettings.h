#pragma once
// The process-wide font settings (use SHX fonts, SHX search paths, default font) and the
// services that find font folders. Linux has no registry and no AutoCAD: the AutoCAD
// discovery finds nothing, and SHX fonts are searched in the settings' folders, the
// drawing's own folder and the XDG data folders ("fonts/shx" under each), in that order.
// Use from the user-interface thread only.

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace draftwell {

struct TFontSettings {
  /// Texts are laid out with SHX fonts when their style names one. The CGM and SVG
  /// images switch it off while they load (TSHXFontsOff).
  bool UseSHXFonts = false;
  /// Folders separated by ";".
  std::string SHXSearchPaths;
  /// Edited and stored by the viewer, not used for look-up.
  std::string SHXDefaultPath;
  /// The AutoCAD profile folders are searched too (there are none on Linux).
  bool UseAutoCADPaths = true;
};

/// The settings in force; a change applies to font lists created afterwards.
TFontSettings& FontSettings();
/// "SHX default font", "simplex.shx" unless changed. It is the model's default SHX font
/// name (the DXF reader stores it in styles that name no font), so there is one value.
std::string SHXDefaultFont();
void SetSHXDefaultFont(std::string_view name);

/// The settings file keys, section "General" of "Settings.ini" (the viewer and the
/// command-line tool read them).
inline constexpr std::string_view kFontSettingsSection = "General";
inline constexpr std::string_view kUseSHXKey = "Use SHX";
inline constexpr std::string_view kSHXSearchPathsKey = "SHX search paths";
inline constexpr std::string_view kSHXDefaultPathKey = "SHX default path";
inline constexpr std::string_view kSHXDefaultFontKey = "SHX default font";

/// Switches "use SHX fonts" off for its lifetime and restores the previous value.
class TSHXFontsOff {
 public:
  TSHXFontsOff() : saved_(FontSettings().UseSHXFonts) { FontSettings().UseSHXFonts = false; }
  ~TSHXFontsOff() { FontSettings().UseSHXFonts = saved_; }
  TSHXFontsOff(const TSHXFontsOff&) = delete;
  TSHXFontsOff& operator=(const TSHXFontsOff&) = delete;

 private:
  bool saved_;
};

/// What the AutoCAD discovery says when it finds no folder.
inline constexpr std::string_view kNoAutoCADPathsMessage = "There are no AutoCAD SHX fonts paths";

/// The SHX folders of installed AutoCAD profiles. There is no registry here, so none is
/// ever found: the list stays as it is, `message` gets kNoAutoCADPathsMessage and the
/// answer is false.
bool FindAutoCADSHXPaths(std::vector<std::string>& paths, std::string& message);

/// The system fonts folder with a trailing "/": the first existing folder fontconfig
/// reads fonts from. False when there is none.
bool FindFontsFolder(std::string& path);

/// The registry value name under which the shell keeps a special folder ("Fonts" for 20);
/// empty for an id the table does not list.
std::string_view ShellFolderName(int folderId);

/// "fonts/shx" under $XDG_DATA_HOME (default ~/.local/share) and under each folder of
/// $XDG_DATA_DIRS (default /usr/local/share:/usr/share), in that order, each with a
/// trailing "/"; whether they exist is not checked here.
std::vector<std::string> XDGSHXFolders();

/// The SHX search-path string of a new font list: the AutoCAD folders (when the setting
/// is on; none here), the SHX search-paths setting, the drawing's folder (when given) and
/// the XDG folders, joined with ";", without empty pieces, ending with ";".
std::string BuildSHXSearchPath(std::string_view drawingFolder);

/// Finds files in folders without regard to ASCII letter case: "SIMPLEX.SHX" finds
/// "simplex.shx". Each folder is listed once and the listing kept.
class TFolderIndex {
 public:
  /// The full path of the file `name` in `folder` (which ends with "/"): an exact match
  /// first, else one that differs in letter case only; empty when there is none.
  std::string Find(const std::string& folder, std::string_view name);
  /// Whether the folder holds a file whose name ends with the extension (".shx"),
  /// letter case ignored.
  bool HasFileWithExtension(const std::string& folder, std::string_view extension);

 private:
  struct Listing {
    std::unordered_map<std::string, std::string> byUpperName;  // upper-cased -> real name
    std::unordered_set<std::string> names;
  };
  const Listing& List(const std::string& folder);
  std::unordered_map<std::string, Listing> folders_;
};

}  // namespace draftwell
