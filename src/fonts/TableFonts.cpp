/*
 * Builds the table of installed scalable fonts. ListFonts asks fontconfig for every scalable font
 * and keeps only those whose format is TrueType or CFF. It names each one by the full name read
 * from its file, else fontconfig's full name, else family plus a non-Regular style, and appends "
 * (TrueType)". It then sorts them by file path. InstalledFonts keeps that list in a function-local
 * static, so each TkqTableFonts constructor copies the same list into its four index-aligned
 * vectors, which the look-ups scan linearly.
 */
#include "fonts/TableFonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>

#include "fonts/Fontconfig.h"
#include "fonts/NameTable.h"
#include "geometry/TextHelpers.h"

namespace draftwell {

namespace {

struct FontEntry {
  std::string display, file, family, style;
};

// Gives the first value of the pattern's string property, or an empty string when it is absent or
// not a string; the std::string copy no longer depends on the pattern's storage.
std::string StringOf(FcPattern* p, const char* object) {
  FcChar8* value = nullptr;
  return FcPatternGetString(p, object, 0, &value) == FcResultMatch
             ? std::string(reinterpret_cast<const char*>(value))
             : std::string();
}

std::vector<FontEntry> ListFonts() {
  std::vector<FontEntry> fonts;
  // Without fontconfig the list is empty, and because InstalledFonts keeps the first result, every
  // table stays empty for the rest of the process.
  if (!StartFontconfig()) return fonts;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcObjectSet* objects =
      FcObjectSetBuild(FC_FILE, FC_FAMILY, FC_STYLE, FC_FULLNAME, FC_FONTFORMAT, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* font = set->fonts[i];
      const std::string format = StringOf(font, FC_FONTFORMAT);
      // CFF-flavoured faces are kept as well and get the same " (TrueType)" suffix; any other
      // format is skipped.
      if (format != "TrueType" && format != "CFF") continue;
      FontEntry e;
      e.file = StringOf(font, FC_FILE);
      e.family = StringOf(font, FC_FAMILY);
      e.style = StringOf(font, FC_STYLE);
      std::string full = ReadFontFullNameFromFile(e.file);
      if (full.empty()) full = StringOf(font, FC_FULLNAME);
      if (full.empty())
        full = e.family + (e.style.empty() || SameText(e.style, "Regular") ? "" : " " + e.style);
      e.display = full + " (TrueType)";
      fonts.push_back(std::move(e));
    }
    FcFontSetDestroy(set);
  }
  // The object set and pattern are freed whether or not FcFontList returned a set.
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  // fontconfig lists in no fixed order: sort so that look-ups are stable.
  std::sort(fonts.begin(), fonts.end(),
            [](const FontEntry& a, const FontEntry& b) { return a.file < b.file; });
  return fonts;
}

const std::vector<FontEntry>& InstalledFonts() {
  // Initialised on the first call only; fonts installed later while the process runs are not seen.
  static const std::vector<FontEntry> fonts = ListFonts();
  return fonts;
}

// Both slash kinds separate, so Windows paths named by drawings split too; a path with neither is
// its own file name.
std::string_view FileNamePart(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

TkqTableFonts::TkqTableFonts() {
  for (const FontEntry& e : InstalledFonts()) {
    DisplayNames.push_back(e.display);
    FileNames.push_back(e.file);
    Families.push_back(e.family);
    Styles.push_back(e.style);
  }
}

std::string TkqTableFonts::FileOfDisplayName(std::string_view displayName) const {
  // First match wins; display names compare with letter case ignored.
  for (size_t i = 0; i < DisplayNames.size(); ++i)
    if (SameText(DisplayNames[i], displayName)) return FileNames[i];
  return {};
}

std::string TkqTableFonts::DisplayNameOfFile(std::string_view file) const {
  // Surrounding blanks are trimmed; a blank name matches nothing instead of falling into the
  // file-name scan.
  const std::string_view wanted = TrimText(file);
  if (wanted.empty()) return {};
  // An exact path match is tried over the whole table first, so a full path wins over a same-named
  // file in another directory.
  for (size_t i = 0; i < FileNames.size(); ++i)
    if (FileNames[i] == wanted) return DisplayNames[i];
  const std::string_view name = FileNamePart(wanted);
  // Only the last path component is compared, letter case ignored: "C:\Fonts\ARIAL.TTF" finds
  // ".../arial.ttf"; with several such files the first in sorted path order wins.
  for (size_t i = 0; i < FileNames.size(); ++i)
    if (SameText(FileNamePart(FileNames[i]), name)) return DisplayNames[i];
  return {};
}

std::string TkqTableFonts::FaceNameOfDisplayName(std::string_view displayName) {
  // A marker that is absent gives npos, which min ignores, so a name with none keeps its full
  // length; "Arial Bold Italic (TrueType)" cuts at " Bold" and gives "Arial".
  size_t cut = displayName.size();
  for (std::string_view marker : {" (", " Bold", " Italic"})
    cut = std::min(cut, displayName.find(marker));
  return std::string(displayName.substr(0, cut));
}

}  // namespace draftwell
