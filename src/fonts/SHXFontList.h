#pragma once
// TkqSHXFontList: the SHX fonts of one drawing, its registered text styles, the folders
// fonts are searched in and the default font. Each converter has one (made by
// SHXFontListOf, fonts/ConverterFonts.h); the text layer registers styles with it and asks
// it for the polylines and extents of texts.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fonts/FontSettings.h"
#include "fonts/SHX.h"

namespace draftwell {

/// A registered text style.
struct TkqTextStyle {
  std::string FontPath;     // full path of the primary font; the default font's when not found
  std::string BigFontPath;  // empty when none
  std::string Name;         // upper-cased
  double ObliqueAngle = 0;  // degrees
  double WidthFactor = 1;
  bool Vertical = false;
  bool UpsideDown = false;
  bool Backward = false;
  int FontIndex = -1;     // into the list's fonts; -1 when no font file was found
  int BigFontIndex = -1;  // -1 = none
  bool FontFound = false;
};

class TkqSHXFontList {
 public:
  /// `searchPath`: folders separated by ";" (see BuildSHXSearchPath); blank pieces and
  /// pieces that name no existing folder are dropped. `defaultFontName`: the font of
  /// styles whose font is in no folder (".shx" added when it has no extension).
  TkqSHXFontList(std::string_view searchPath, std::string_view defaultFontName);
  ~TkqSHXFontList();
  TkqSHXFontList(const TkqSHXFontList&) = delete;
  TkqSHXFontList& operator=(const TkqSHXFontList&) = delete;

  /// The full path of a font file in the search folders, letter case ignored; the name
  /// may carry a folder (only its last part is searched) and gets ".shx" when it has no
  /// extension. A name with "/" that names an existing file is taken as it is. Empty when
  /// not found.
  std::string FindFontFile(std::string_view fileName);

  /// Registers (or replaces) a style. A font file that is in no folder takes the default
  /// font (FontFound false).
  const TkqTextStyle& RegisterStyle(std::string_view name, std::string_view fontFile,
                                    double widthFactor, double obliqueAngle, bool backward,
                                    bool upsideDown, bool vertical, std::string_view bigFontFile);
  /// The style of that name, letter case ignored; null when not registered.
  const TkqTextStyle* FindStyle(std::string_view name) const;

  /// The loaded font of a file name (searched as FindFontFile, the default font when not
  /// found); null when there is no such file or it does not load.
  TkqSHXFont* FontOfFile(std::string_view fileName);
  /// The primary font of a style, loaded; null when none loads.
  TkqSHXFont* FontOfStyle(std::string_view styleName);
  /// Whether the font file (loaded on demand) is a Unicode font.
  bool IsUnicodeFont(std::string_view fontFile);

  /// The polylines of a text in font units, by style or by font file: the points, the
  /// advance, above and below. The UTF-16 text is used when not empty. False (and an
  /// empty result) when the style or its font is missing.
  bool ShapeTextByStyle(std::string_view styleName, std::string_view text,
                        std::u16string_view wideText, TkqSHXTextResult& result);
  bool ShapeTextByFont(std::string_view fontFile, std::string_view text,
                       std::u16string_view wideText, TkqSHXTextResult& result);
  /// As the two above without the points.
  bool TextExtentsByStyle(std::string_view styleName, std::string_view text,
                          std::u16string_view wideText, TkqSHXTextResult& result);
  bool TextExtentsByFont(std::string_view fontFile, std::string_view text,
                         std::u16string_view wideText, TkqSHXTextResult& result);

  int FontCount() const { return static_cast<int>(fonts_.size()); }
  TkqSHXFont& Font(int index) { return *fonts_[static_cast<size_t>(index)]; }

  std::string DefaultFontName;           // upper-cased
  std::string DefaultFontPath;           // empty when the default font is in no folder
  std::vector<std::string> SearchPaths;  // existing folders, each ending with "/"
  /// Where warnings go (a font that does not load); FontWarning when not set.
  std::function<void(std::string_view)> OnWarning;

 private:
  int FontIndexOfPath(const std::string& path);
  bool Shape(TkqSHXFont* primary, TkqSHXFont* bigFont, bool vertical, std::string_view text,
             std::u16string_view wideText, TkqSHXTextResult& result, bool withPoints);
  bool ShapeStyle(std::string_view styleName, std::string_view text, std::u16string_view wideText,
                  TkqSHXTextResult& result, bool withPoints);
  void Warn(std::string_view text);

  std::vector<std::unique_ptr<TkqSHXFont>> fonts_;
  std::unordered_map<std::string, int> fontByPath_;
  std::vector<std::unique_ptr<TkqTextStyle>> styles_;
  std::unordered_map<std::string, size_t> styleByName_;      // upper-cased name -> index
  std::unordered_map<std::string, std::string> fileByName_;  // look-ups already made
  TFolderIndex folders_;
};

}  // namespace draftwell
