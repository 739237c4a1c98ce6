/*
 * Turns the drawing model's font descriptions into logical fonts for the canvas, and measures the
 * average character width of installed faces. CanvasFont maps the style bits to weight, rotation
 * and the GDI style bits. TmvExtFont's version starts from that result and lets its non-zero
 * fields override it. For condensed text, AverageCharWidth calls MeasureFace once per face and
 * caches the sums for the process; MeasureFace finds the face's files through fontconfig and reads
 * their OS/2 metrics with FreeType.
 */
#include "fonts/MVFont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstdlib>
#include <map>

#include "fonts/Fontconfig.h"

namespace draftwell {

namespace {

// Summed average widths and heights, each per em, of the fonts of a face.
struct FaceWidths {
  double width = 0;
  double height = 0;
};

// A font that fails to open, lacks an OS/2 table or has a zero em size is left out of both sums,
// so every font counted adds to width and height together.
void AddFontFile(FT_Library library, const char* file, int index, FaceWidths& sums) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, file, index, &face) != 0) return;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && face->units_per_EM > 0 && os2->version != 0xFFFF) {
    const double em = face->units_per_EM;
    sums.width += os2->xAvgCharWidth / em;
    sums.height += (os2->usWinAscent + os2->usWinDescent) / em;
  }
  FT_Done_Face(face);
}

FaceWidths MeasureFace(const std::string& faceName) {
  FaceWidths sums;
  if (!StartFontconfig()) return sums;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return sums;
  FcPattern* pattern = FcPatternCreate();
  // Only the family is set, so every style of the family is listed and summed.
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  const auto addPattern = [&](FcPattern* font) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    AddFontFile(library, reinterpret_cast<const char*>(file), index, sums);
  };
  if (set) {
    for (int i = 0; i < set->nfont; ++i) addPattern(set->fonts[i]);
    FcFontSetDestroy(set);
  }
  if (sums.height == 0) {
    // No font has that family here ("Arial"): take the one fontconfig substitutes.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    // Substitution fills in the configured and default values that FcFontMatch needs to pick a
    // font.
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
      addPattern(match);
      FcPatternDestroy(match);
    }
  }
  // The set and the match are destroyed as soon as they are used; the object set, the pattern and
  // the FreeType library are released here.
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FT_Done_FreeType(library);
  return sums;
}

}  // namespace

void TmvFont::SetStyle(TmvFontStyles style) {
  constexpr TmvFontStyles both = fmUpward | fmDownward;
  // Example: with the old style fmUpward, the new style fmBold|fmUpward|fmDownward becomes
  // fmBold|fmDownward. When neither was set before, only fmBold stays.
  if ((style & both) == both) {
    style &= static_cast<TmvFontStyles>(~both);
    if (style_ & fmUpward) {
      style |= fmDownward;
    } else if (style_ & fmDownward) {
      style |= fmUpward;
    }
  }
  style_ = style;
}

TmvLogFont TmvFont::CanvasFont() const {
  TmvLogFont font;
  font.Face = Name();
  font.Style = style_ & (fmBold | fmItalic | fmUnderline | fmStrikeOut);
  font.Height = Height;
  // The width is measured only for condensed text, which costs a fontconfig look-up the first time
  // a face is used.
  font.Width = (style_ & fmCondensed) ? AverageCharWidth(font.Face, Height) : 0;
  // Escapement and orientation get the same angle, so the glyphs turn with the baseline.
  const int32_t turn = (style_ & fmUpward) ? 900 : (style_ & fmDownward) ? 2700 : 0;
  font.Escapement = turn;
  font.Orientation = turn;
  font.Weight = (style_ & fmBold) ? 700 : 400;
  font.Charset = Charset;
  return font;
}

void TmvExtFont::SetName(std::string_view name) {
  // substr clamps, so a name of 22 characters or fewer is kept whole.
  TmvFont::SetName(name.substr(0, kMaxFaceName));
}

std::string TmvExtFont::Name() const {
  // With no zero character, find gives npos and the whole name is returned.
  return name_.substr(0, name_.find('\0'));
}

TmvLogFont TmvExtFont::CanvasFont() const {
  TmvLogFont font;
  if (Width != 0) {
    // An explicit width: the condensed computation is not wanted.
    TmvExtFont plain = *this;
    // Clearing fmCondensed on a copy keeps AverageCharWidth from being called for a width that is
    // replaced anyway.
    plain.style_ &= static_cast<TmvFontStyles>(~fmCondensed);
    font = plain.TmvFont::CanvasFont();
    font.Width = Width;
  } else {
    font = TmvFont::CanvasFont();
  }
  if (Weight != 0) font.Weight = Weight;
  // Example: an Escapement of -900 becomes 2700. A value of 0 keeps the angle TmvFont derived from
  // fmUpward or fmDownward.
  if (Escapement != 0) font.Escapement = Escapement < 0 ? Escapement + 3600 : Escapement;
  if (Orientation != 0) font.Orientation = Orientation < 0 ? Orientation + 3600 : Orientation;
  return font;
}

bool SameFont(const TmvFont& a, const TmvFont& b) {
  // CanvasFont is virtual, so a TmvExtFont's width, weight and angles take part in the comparison.
  return a.Color == b.Color && a.CanvasFont() == b.CanvasFont();
}

int AverageCharWidth(std::string_view faceName, int32_t height) {
  // Measured once per face for the process.
  static std::map<std::string, FaceWidths, std::less<>> measured;
  auto it = measured.find(faceName);
  if (it == measured.end())
    it = measured.emplace(std::string(faceName), MeasureFace(std::string(faceName))).first;
  const FaceWidths& f = it->second;
  // A face that measures as nothing caches zeros, so it is not measured again and keeps giving 0.
  if (f.height <= 0) return 0;
  // Both sums run over the same fonts, so their ratio equals the ratio of the averages. Example:
  // two fonts with widths 0.5 and 0.4 and heights 1.2 and 1.0 give W = 0.9 and H = 2.2. At height
  // -12 the result is 12 × 0.9 × 2 / 6.6 ≈ 3.27, rounded to 3.
  return static_cast<int>(std::lround(std::abs(height) * f.width * 2 / (3 * f.height)));
}

}  // namespace draftwell
