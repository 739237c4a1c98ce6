#pragma once
// TkqTableFonts: the installed TrueType and OpenType fonts, each with its file, family,
// style, full name and a display name such as "Liberation Sans Bold (TrueType)". The
// fonts are listed once per process through fontconfig; each drawing's table is a copy.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/TTF.h"

namespace draftwell {

class TkqTableFonts {
 public:
  /// The installed fonts (listed on first use in the process).
  TkqTableFonts();

  /// Index-aligned: the display name (the full name from the font file's naming table,
  /// or fontconfig's names when it has none, then " (TrueType)") and the file.
  std::vector<std::string> DisplayNames;
  std::vector<std::string> FileNames;
  std::vector<std::string> Families;
  std::vector<std::string> Styles;

  /// The file of a display name, letter case ignored; empty when none.
  std::string FileOfDisplayName(std::string_view displayName) const;
  /// The display name of a font file named by a drawing: a full path, or a file name
  /// ("arial.ttf", any letter case) matched against the files' names; empty when none.
  std::string DisplayNameOfFile(std::string_view file) const;
  /// The display name cut before the first of " (", " Bold" and " Italic".
  static std::string FaceNameOfDisplayName(std::string_view displayName);
  /// The installed face that draws a face name (FindFontFace).
  static TkqFontFace FindFace(std::string_view faceName, uint32_t styleBits) {
    return FindFontFace(faceName, styleBits);
  }
  int Count() const { return static_cast<int>(FileNames.size()); }
};

}  // namespace draftwell
