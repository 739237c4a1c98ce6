/*
 * Resolves SHX font file names against a list of search folders, loads each font file once, and
 * keeps named text styles that point at those fonts so texts can be shaped into polylines or
 * measured. The constructor splits the search path and locates the default font first.
 * FindFontFile caches every name look-up in fileByName_, and FontIndexOfPath makes one font per
 * distinct path and records its index in fontByPath_. RegisterStyle ties the two together and
 * falls back to the default font path. Indices kept in styles stay valid because fonts_ is only
 * appended to here, and every shaping entry point ends in Shape.
 */
#include "fonts/SHXFontList.h"

#include <filesystem>
#include <system_error>

#include "fonts/FontWarnings.h"
#include "geometry/TextHelpers.h"

namespace draftwell {

namespace {

// The last part of a path written with "/" or "\" (drawings made on Windows name
// "C:\ACAD\FONTS\romans.shx").
std::string_view BaseName(std::string_view name) {
  // Either separator counts; with none the whole name is kept, and a name ending in a separator
  // gives an empty view.
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Trims, drops any folder, trims again, then adds ".shx" only when the base has no dot: " txt "
// becomes "txt.shx", "romans.SHX" and "my.font" stay as they are, and an empty base stays empty.
std::string WithExtension(std::string_view name) {
  std::string file(TrimText(BaseName(TrimText(name))));
  if (!file.empty() && file.find('.') == std::string::npos) file += ".shx";
  return file;
}

bool IsRegularFile(const std::string& path) {
  // The error_code overload turns a missing or unreadable path into false instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

TkqSHXFontList::TkqSHXFontList(std::string_view searchPath, std::string_view defaultFontName)
    : DefaultFontName(UpperCase(TrimText(defaultFontName))) {
  // Splits on ';': "a; ;b" visits "a", "" and "b". A trailing ';' leaves an empty remainder, which
  // ends the loop.
  while (!searchPath.empty()) {
    const size_t semicolon = searchPath.find(';');
    std::string piece(TrimText(searchPath.substr(0, semicolon)));
    if (!piece.empty()) {
      std::error_code ec;
      if (std::filesystem::is_directory(piece, ec)) {
        // Every stored folder ends with '/', whatever form the piece had.
        if (piece.back() != '/') piece += '/';
        SearchPaths.push_back(std::move(piece));
      }
    }
    // The last piece has no ';' after it, so npos ends the loop before remove_prefix would be
    // called with an overflowing count.
    if (semicolon == std::string_view::npos) break;
    searchPath.remove_prefix(semicolon + 1);
  }
  // The default font is looked for once, in folder order, and the first folder that has it wins;
  // DefaultFontPath stays empty when none does.
  const std::string file = WithExtension(DefaultFontName);
  for (const std::string& folder : SearchPaths) {
    DefaultFontPath = folders_.Find(folder, file);
    if (!DefaultFontPath.empty()) break;
  }
}

TkqSHXFontList::~TkqSHXFontList() = default;

// A set OnWarning replaces the shared FontWarning sink entirely.
void TkqSHXFontList::Warn(std::string_view text) {
  if (OnWarning)
    OnWarning(text);
  else
    FontWarning(text);
}

std::string TkqSHXFontList::FindFontFile(std::string_view fileName) {
  // The trimmed name is the cache key, so " romans" and "romans" share one entry, while names that
  // differ in letter case get separate entries.
  const std::string key(TrimText(fileName));
  if (key.empty()) return {};
  auto known = fileByName_.find(key);
  if (known != fileByName_.end()) return known->second;
  std::string path;
  // Only a name containing '/' is tried as a direct path; a name with only backslashes goes
  // straight to the folder search by its base name.
  if (key.find('/') != std::string::npos && IsRegularFile(key)) path = key;
  const std::string file = WithExtension(key);
  // Folders are tried in order, and the loop stops at the first hit.
  for (size_t k = 0; path.empty() && k < SearchPaths.size(); ++k)
    path = folders_.Find(SearchPaths[k], file);
  // Misses are cached too, as an empty path, so a missing name is never searched again for the
  // life of the list.
  fileByName_.emplace(key, path);
  return path;
}

int TkqSHXFontList::FontIndexOfPath(const std::string& path) {
  // Returning -1 for an empty path lets a style with neither its own font nor a default font keep
  // FontIndex -1.
  if (path.empty()) return -1;
  auto it = fontByPath_.find(path);
  if (it != fontByPath_.end()) return it->second;
  // A font that fails to load is still stored and indexed, so later calls for the same path return
  // its index without loading or warning again; callers check Loaded.
  auto font = std::make_unique<TkqSHXFont>(path);
  if (!font->Load()) Warn("SHX font " + path + " does not load: " + font->LoadError);
  const int index = static_cast<int>(fonts_.size());
  fonts_.push_back(std::move(font));
  fontByPath_.emplace(path, index);
  return index;
}

const TkqTextStyle& TkqSHXFontList::RegisterStyle(std::string_view name, std::string_view fontFile,
                                                  double widthFactor, double obliqueAngle,
                                                  bool backward, bool upsideDown, bool vertical,
                                                  std::string_view bigFontFile) {
  auto style = std::make_unique<TkqTextStyle>();
  style->Name = UpperCase(name);
  style->WidthFactor = widthFactor;
  style->ObliqueAngle = obliqueAngle;
  style->Backward = backward;
  style->UpsideDown = upsideDown;
  style->Vertical = vertical;
  style->FontPath = FindFontFile(fontFile);
  style->FontFound = !style->FontPath.empty();
  // FontFound records whether the style's own file was found, before the path is replaced by the
  // default font's.
  if (!style->FontFound) style->FontPath = DefaultFontPath;
  style->FontIndex = FontIndexOfPath(style->FontPath);
  // A blank big font name leaves BigFontIndex at -1. A named big font that is not found gets an
  // empty path and index -1, with no default-font fallback.
  if (!TrimText(bigFontFile).empty()) {
    style->BigFontPath = FindFontFile(bigFontFile);
    style->BigFontIndex = FontIndexOfPath(style->BigFontPath);
  }
  // emplace adds the next index only for a new name. For a name already registered, the slot keeps
  // its index and the old style object is destroyed and replaced.
  auto [it, added] = styleByName_.emplace(style->Name, styles_.size());
  if (added) {
    styles_.push_back(std::move(style));
  } else {
    styles_[it->second] = std::move(style);
  }
  return *styles_[it->second];
}

const TkqTextStyle* TkqSHXFontList::FindStyle(std::string_view name) const {
  // Names are upper-cased both when stored and when looked up, so the look-up ignores letter case.
  auto it = styleByName_.find(UpperCase(name));
  return it == styleByName_.end() ? nullptr : styles_[it->second].get();
}

TkqSHXFont* TkqSHXFontList::FontOfFile(std::string_view fileName) {
  std::string path = FindFontFile(fileName);
  // An unknown name takes the default font; when that is absent too, the empty path gives index -1
  // and null.
  if (path.empty()) path = DefaultFontPath;
  const int index = FontIndexOfPath(path);
  // Fonts that failed to load stay in fonts_, so Loaded is checked here.
  if (index < 0 || !fonts_[static_cast<size_t>(index)]->Loaded) return nullptr;
  return fonts_[static_cast<size_t>(index)].get();
}

TkqSHXFont* TkqSHXFontList::FontOfStyle(std::string_view styleName) {
  const TkqTextStyle* style = FindStyle(styleName);
  // FontIndex is -1 when neither the style's font nor a default font was found.
  if (!style || style->FontIndex < 0) return nullptr;
  TkqSHXFont* font = fonts_[static_cast<size_t>(style->FontIndex)].get();
  return font->Loaded ? font : nullptr;
}

bool TkqSHXFontList::IsUnicodeFont(std::string_view fontFile) {
  const TkqSHXFont* font = FontOfFile(fontFile);
  return font && font->FontType == TkqSHXFontType::Unicode;
}

bool TkqSHXFontList::Shape(TkqSHXFont* primary, TkqSHXFont* bigFont, bool vertical,
                           std::string_view text, std::u16string_view wideText,
                           TkqSHXTextResult& result, bool withPoints) {
  // Cleared first, so a false return always leaves an empty result.
  result.Clear();
  if (!primary || !primary->Loaded) return false;
  // An unloaded big font is passed as null, so shaping uses the primary font alone.
  ShapeSHXText(*primary, bigFont && bigFont->Loaded ? bigFont : nullptr, text, wideText, vertical,
               result, withPoints);
  return true;
}

bool TkqSHXFontList::ShapeStyle(std::string_view styleName, std::string_view text,
                                std::u16string_view wideText, TkqSHXTextResult& result,
                                bool withPoints) {
  const TkqTextStyle* style = FindStyle(styleName);
  if (!style || style->FontIndex < 0) {
    result.Clear();
    return false;
  }
  // Only style shaping uses a big font and the vertical flag; the by-font calls pass null and
  // false.
  TkqSHXFont* big =
      style->BigFontIndex >= 0 ? fonts_[static_cast<size_t>(style->BigFontIndex)].get() : nullptr;
  return Shape(fonts_[static_cast<size_t>(style->FontIndex)].get(), big, style->Vertical, text,
               wideText, result, withPoints);
}

bool TkqSHXFontList::ShapeTextByStyle(std::string_view styleName, std::string_view text,
                                      std::u16string_view wideText, TkqSHXTextResult& result) {
  // withPoints true fills the polylines; the extents variants pass false and keep only the
  // measures.
  return ShapeStyle(styleName, text, wideText, result, true);
}

bool TkqSHXFontList::TextExtentsByStyle(std::string_view styleName, std::string_view text,
                                        std::u16string_view wideText, TkqSHXTextResult& result) {
  return ShapeStyle(styleName, text, wideText, result, false);
}

bool TkqSHXFontList::ShapeTextByFont(std::string_view fontFile, std::string_view text,
                                     std::u16string_view wideText, TkqSHXTextResult& result) {
  return Shape(FontOfFile(fontFile), nullptr, false, text, wideText, result, true);
}

bool TkqSHXFontList::TextExtentsByFont(std::string_view fontFile, std::string_view text,
                                       std::u16string_view wideText, TkqSHXTextResult& result) {
  return Shape(FontOfFile(fontFile), nullptr, false, text, wideText, result, false);
}

}  // namespace draftwell
