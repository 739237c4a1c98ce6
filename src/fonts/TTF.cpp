/*
 * Reads TrueType and OpenType outlines through FreeType, picks the font file for a face name
 * through fontconfig, and flattens glyph outlines into polylines cached per character code.
 * FindFontFace turns a face name into a file and falls back to a default face with a warning.
 * TkqTextGlyph opens that file, scales outlines so that the font's cell height equals
 * kGlyphReferenceHeight, and caches glyphs by byte and by UTF-16 code. A character the face lacks
 * is loaded from another face that fontconfig ranks, kept in fallbacks_. TextBox and DrawText walk
 * the cached glyphs while advancing a pen, and TkqContainerOfTextGlyphs shares one TkqTextGlyph
 * per face name and style bits across the process.
 */
#include "fonts/TTF.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>

#include "fonts/CodePages.h"
#include "fonts/FontWarnings.h"
#include "fonts/Fontconfig.h"
#include "fonts/MVFont.h"
#include "geometry/TextHelpers.h"

namespace draftwell {

namespace {

// Recursion cap for FlattenQuadratic; a piece reached beyond it adds no point.
constexpr int kMaxFlattenDepth = 16;
// Asked for when the face name is blank, and tried first when a name is not installed.
constexpr const char* kDefaultFace = "Arial";

// The FreeType library of the process, made on first use.
FT_Library Library() {
  // A function-local static is set up once, even with concurrent first calls. If the initializer
  // throws, the static stays unset and the next call tries again.
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) throw ETrueTypeError("TrueType: FreeType cannot start");
    return lib;
  }();
  return library;
}

std::string FreeTypeMessage(FT_Error error) {
  // FT_Error_String can return null, in which case the numeric code is reported instead.
  const char* text = FT_Error_String(error);
  return text ? text : "FreeType error " + std::to_string(error);
}

// Builds a fontconfig query with the family, bold or regular weight, italic or roman slant and
// scalable-only, then applies the configuration's and the default substitutions. The caller owns
// the pattern and must destroy it.
FcPattern* FacePattern(std::string_view faceName, uint32_t styleBits) {
  FcPattern* pattern = FcPatternCreate();
  const std::string name(faceName);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT,
                      (styleBits & fmBold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, (styleBits & fmItalic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Substitution appends the configured alias families with their bindings, which MatchFace reads
  // back.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  return pattern;
}

// An empty string when the pattern has no such string value.
std::string StringOf(FcPattern* p, const char* object) {
  FcChar8* value = nullptr;
  return FcPatternGetString(p, object, 0, &value) == FcResultMatch
             ? std::string(reinterpret_cast<const char*>(value))
             : std::string();
}

// The face fontconfig matches, and whether it stands for the name: its family is the
// name or one that the configuration binds strongly to it (the metric aliases: Arial,
// Arimo, Liberation Sans), not one of the weak defaults every name falls back on.
TkqFontFace MatchFace(std::string_view faceName, uint32_t styleBits, bool& byName) {
  TkqFontFace face;
  byName = false;
  // Without fontconfig the face stays empty and byName stays false.
  if (!StartFontconfig()) return face;
  FcPattern* pattern = FacePattern(faceName, styleBits);
  std::vector<std::string> strong;
  FcValue value;
  FcValueBinding binding;
  // Collects the family names bound strongly after substitution, so they can be compared with the
  // matched font's families.
  for (int i = 0; FcPatternGetWithBinding(pattern, FC_FAMILY, i, &value, &binding) == FcResultMatch;
       ++i)
    if (binding == FcValueBindingStrong && value.type == FcTypeString)
      strong.emplace_back(reinterpret_cast<const char*>(value.u.s));
  FcResult result = FcResultNoMatch;
  // The matched pattern is owned here and destroyed once its file, index, style and families are
  // copied.
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    face.File = StringOf(match, FC_FILE);
    // The index picks the face within a collection file.
    FcPatternGetInteger(match, FC_INDEX, 0, &face.Index);
    face.Style = StringOf(match, FC_STYLE);
    // A font may carry several family names; any of them counts.
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
      const std::string name(reinterpret_cast<const char*>(family));
      if (face.Family.empty()) face.Family = name;
      // byName turns true when any family of the match equals any strong family, as compared by
      // SameText.
      for (const std::string& s : strong) byName = byName || SameText(s, name);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return face;
}

// Adaptive flattening of a quadratic piece: its midpoints, depth first; the caller adds
// the end point.
void FlattenQuadratic(std::vector<TkqGlyphPoint>& out, double x0, double y0, double x1, double y1,
                      double x2, double y2, int depth) {
  // Depth 0 is the caller's piece, so at most 17 levels of halving add points.
  if (depth > kMaxFlattenDepth) return;
  const double cx = x2 - x0, cy = y2 - y0;
  const double ex = x1 - x2, ey = y1 - y2;
  // k is twice the area of the triangle formed by start, control and end, so k / |chord| is the
  // control point's distance from the chord. The test k² > |chord|²/2 splits when that distance
  // exceeds about 0.71 outline units. For example, start (0,0), control (1,2) and end (2,0) give k
  // = 4 and 16 > 2, so the piece splits.
  const double k = std::abs(ex * cy - ey * cx);
  bool split;
  // Per axis the sum is 2·x1 − x0 − x2, twice the control's offset from the chord midpoint. Ends
  // (0,0) and (2,0) with control (5,0) give 8 > 4, so the piece splits.
  if (k <= 1e-30) {
    // The control point lies on the chord's line: split when it is not between the ends.
    split = std::abs(ex + (x1 - x0)) + std::abs(ey + (y1 - y0)) > 4;
  } else {
    split = k * k > (cx * cx + cy * cy) * 0.5;
  }
  // de Casteljau halving at t = 0.5; (mx, my) is the curve's own midpoint and is shared by both
  // halves.
  const double m01x = (x0 + x1) / 2, m01y = (y0 + y1) / 2;
  const double m12x = (x1 + x2) / 2, m12y = (y1 + y2) / 2;
  const double mx = (m01x + m12x) / 2, my = (m01y + m12y) / 2;
  if (!split) {
    // A flat piece adds only its midpoint, and the caller's end point makes it two segments.
    out.push_back({static_cast<float>(mx), static_cast<float>(my)});
    return;
  }
  FlattenQuadratic(out, x0, y0, m01x, m01y, mx, my, depth + 1);
  FlattenQuadratic(out, mx, my, m12x, m12y, x2, y2, depth + 1);
}

// A cubic piece (CFF outlines) is split in halves until each half is close to one
// quadratic, which is then flattened the same way.
void FlattenCubic(std::vector<TkqGlyphPoint>& out, double x0, double y0, double x1, double y1,
                  double x2, double y2, double x3, double y3, int depth) {
  // The quadratic that best stands for the cubic, and how far the cubic strays from it.
  const double qx = (3 * (x1 + x2) - x0 - x3) / 4, qy = (3 * (y1 + y2) - y0 - y3) / 4;
  // d is the cubic's third difference. error2 ≤ 0.25 means the cubic stays within 0.5 units of q;
  // |d| = 10 gives 300 / 1296 ≈ 0.23, which is accepted.
  const double dx = x3 - 3 * x2 + 3 * x1 - x0, dy = y3 - 3 * y2 + 3 * y1 - y0;
  const double error2 = (dx * dx + dy * dy) * 3 / 1296;  // (sqrt(3) / 36 |d|)^2
  // Depth 8 caps splitting at 256 pieces. Unlike FlattenQuadratic, this appends each piece's end
  // point itself.
  if (error2 <= 0.25 || depth >= 8) {
    FlattenQuadratic(out, x0, y0, qx, qy, x3, y3, 0);
    out.push_back({static_cast<float>(x3), static_cast<float>(y3)});
    return;
  }
  // de Casteljau split at t = 0.5 into two cubics that meet at (mx, my).
  const double ax = (x0 + x1) / 2, ay = (y0 + y1) / 2, bx = (x1 + x2) / 2, by = (y1 + y2) / 2;
  const double cx = (x2 + x3) / 2, cy = (y2 + y3) / 2;
  const double abx = (ax + bx) / 2, aby = (ay + by) / 2, bcx = (bx + cx) / 2, bcy = (by + cy) / 2;
  const double mx = (abx + bcx) / 2, my = (aby + bcy) / 2;
  FlattenCubic(out, x0, y0, ax, ay, abx, aby, mx, my, depth + 1);
  FlattenCubic(out, mx, my, bcx, bcy, cx, cy, x3, y3, depth + 1);
}

// The decomposer's state: FreeType's 26.6 coordinates scaled to outline units.
struct Decomposer {
  // glyph is the glyph being filled, and sx and sy convert 26.6 values to outline units. x and y
  // are the current pen point in outline units, where the next segment starts.
  TkqGlyph* glyph;
  double sx, sy;
  double x = 0, y = 0;
  // Makes the last contour a closed polyline by repeating its first point when the ends differ; a
  // single-point contour is left as it is.
  void Close() {
    if (glyph->Contours.empty()) return;
    auto& c = glyph->Contours.back();
    if (c.size() > 1 && (c.back().X != c.front().X || c.back().Y != c.front().Y))
      c.push_back(c.front());
  }
  void To(const FT_Vector* v, double& px, double& py) const {
    px = static_cast<double>(v->x) * sx;
    py = static_cast<double>(v->y) * sy;
  }
  std::vector<TkqGlyphPoint>& Contour() { return glyph->Contours.back(); }
};

int MoveTo(const FT_Vector* to, void* user) {
  auto& d = *static_cast<Decomposer*>(user);
  // The previous contour is closed before a new one starts; LoadGlyph closes the final one after
  // decomposition.
  d.Close();
  d.To(to, d.x, d.y);
  d.glyph->Contours.emplace_back();
  d.Contour().push_back({static_cast<float>(d.x), static_cast<float>(d.y)});
  return 0;
}

int LineTo(const FT_Vector* to, void* user) {
  auto& d = *static_cast<Decomposer*>(user);
  // A segment that arrives before any move_to starts a contour, so Contour() always has a back
  // element.
  if (d.glyph->Contours.empty()) d.glyph->Contours.emplace_back();
  d.To(to, d.x, d.y);
  d.Contour().push_back({static_cast<float>(d.x), static_cast<float>(d.y)});
  return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto& d = *static_cast<Decomposer*>(user);
  if (d.glyph->Contours.empty()) d.glyph->Contours.emplace_back();
  double cx, cy, ex, ey;
  d.To(control, cx, cy);
  d.To(to, ex, ey);
  // Starts from the current pen point and adds the midpoints, then the end point below.
  FlattenQuadratic(d.Contour(), d.x, d.y, cx, cy, ex, ey, 0);
  d.Contour().push_back({static_cast<float>(ex), static_cast<float>(ey)});
  d.x = ex;
  d.y = ey;
  return 0;
}

int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto& d = *static_cast<Decomposer*>(user);
  if (d.glyph->Contours.empty()) d.glyph->Contours.emplace_back();
  double ax, ay, bx, by, ex, ey;
  d.To(c1, ax, ay);
  d.To(c2, bx, by);
  d.To(to, ex, ey);
  // FlattenCubic appends the end point itself, so none is pushed here.
  FlattenCubic(d.Contour(), d.x, d.y, ax, ay, bx, by, ex, ey, 0);
  d.x = ex;
  d.y = ey;
  return 0;
}

// NaN fails v == v and maps to 0. Other values, infinities included, are clamped to ±2^30 before
// rounding, so 1e12 gives 1073741824 and the cast to int32_t stays in range.
int32_t DeviceCoord(double v) {
  constexpr double kLimit = 1 << 30;
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(v, -kLimit, kLimit)));
}

}  // namespace

// The start point is not appended, only the midpoints and the end, so consecutive pieces share
// their joints.
void AppendQuadraticPoints(std::vector<TkqGlyphPoint>& out, double x0, double y0, double x1,
                           double y1, double x2, double y2) {
  FlattenQuadratic(out, x0, y0, x1, y1, x2, y2, 0);
  out.push_back({static_cast<float>(x2), static_cast<float>(y2)});
}

// FlattenCubic already appends the end point.
void AppendCubicPoints(std::vector<TkqGlyphPoint>& out, double x0, double y0, double x1, double y1,
                       double x2, double y2, double x3, double y3) {
  FlattenCubic(out, x0, y0, x1, y1, x2, y2, x3, y3, 0);
}

// True only for a non-blank name whose fontconfig match has a file and a family bound strongly to
// the name.
bool IsFaceInstalled(std::string_view faceName) {
  bool byName = false;
  return !TrimText(faceName).empty() && !MatchFace(TrimText(faceName), 0, byName).File.empty() &&
         byName;
}

TkqFontFace FindFontFace(std::string_view faceName, uint32_t styleBits) {
  bool byName = false;
  // A blank name asks for the default face.
  const std::string_view wanted = TrimText(faceName).empty() ? kDefaultFace : TrimText(faceName);
  TkqFontFace face = MatchFace(wanted, styleBits, byName);
  // Returned as it is when matched by name, or when nothing matched at all (empty File).
  if (byName || face.File.empty()) return face;
  // Tries the default face, then the generic sans-serif, which is not checked for byName. When
  // that gives no file, the first match is used.
  TkqFontFace fallback = MatchFace(kDefaultFace, styleBits, byName);
  if (!byName) fallback = MatchFace("sans-serif", styleBits, byName);
  if (fallback.File.empty()) fallback = face;
  // Marks that the face does not stand for the asked name.
  fallback.Fallback = true;
  FontWarning("TrueType face \"" + std::string(wanted) + "\" is not installed: " + fallback.Family +
              " draws its texts");
  return fallback;
}

// Owns the FreeType face, which is released when the glyph source is destroyed.
struct TkqTextGlyph::Impl {
  FT_Face face = nullptr;
  double sx = 1, sy = 1;  // outline units per 26.6 unit in X and Y
  bool symbol = false;    // the face has only a symbol character map
  ~Impl() {
    if (face) FT_Done_Face(face);
  }
};

TkqTextGlyph::TkqTextGlyph(const std::string& file, int faceIndex)
    : impl_(std::make_unique<Impl>()), file_(file) {
  FT_Error error = FT_New_Face(Library(), file.c_str(), faceIndex, &impl_->face);
  if (error != 0) {
    // Cleared before throwing, so ~Impl, which runs as the half-built object unwinds, never passes
    // this handle to FT_Done_Face.
    impl_->face = nullptr;
    throw ETrueTypeError("TrueType: " + file + " cannot be read: " + FreeTypeMessage(error));
  }
  // The throws below leave the face set, and ~Impl frees it during unwinding.
  FT_Face face = impl_->face;
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0)
    throw ETrueTypeError("TrueType: " + file + " has no outlines");
  // A Unicode map is preferred. A face with only the MS symbol map sets symbol, which makes
  // LoadGlyph retry low codes at 0xF000 | code.
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0)
    impl_->symbol = FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0;
  // The cell height (ascent plus descent) maps to the reference height, as the platform
  // this design comes from sizes outline fonts by a positive height.
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  double cell = 0;
  // FreeType gives an OS/2 version of 0xFFFF when the font has no real OS/2 table.
  if (os2 && os2->version != 0xFFFF) {
    cell = static_cast<double>(os2->usWinAscent) + os2->usWinDescent;
    std::copy(std::begin(os2->panose), std::end(os2->panose), std::begin(Panose));
  }
  // The hhea descender is negative, so subtracting it adds the depth.
  if (cell <= 0) cell = static_cast<double>(face->ascender) - face->descender;
  if (cell <= 0) cell = face->units_per_EM;
  // Outline units per font unit; a cell of 2000 font units maps to kGlyphReferenceHeight / 2000.
  cellScale_ = kGlyphReferenceHeight / cell;
  // Outlines are loaded at that size, unhinted; FreeType may round the size to whole
  // pixels, so the scale it took is measured and corrected to the exact one.
  FT_Size_RequestRec request{};
  request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
  // Nominal size in 26.6: units_per_EM times cellScale_, times 64. An EM of 2048 with cellScale_
  // 0.5 asks for 65536, that is 1024 pixels.
  request.height = std::lround(cellScale_ * face->units_per_EM * 64);
  error = FT_Request_Size(face, &request);
  if (error != 0)
    throw ETrueTypeError("TrueType: " + file + " cannot be sized: " + FreeTypeMessage(error));
  // x_scale is a 16.16 factor from font units to 26.6. After dividing by 65536 and 64 it is pixels
  // per font unit, whatever rounding FreeType applied.
  const double xScale = static_cast<double>(face->size->metrics.x_scale) / 65536 / 64;
  const double yScale = static_cast<double>(face->size->metrics.y_scale) / 65536 / 64;
  // A 26.6 coordinate is font units × xScale × 64, so multiplying by sx gives exactly font units ×
  // cellScale_. A zero scale gives 0, which collapses the outlines.
  impl_->sx = xScale > 0 ? cellScale_ / xScale / 64 : 0;
  impl_->sy = yScale > 0 ? cellScale_ / yScale / 64 : 0;
}

TkqTextGlyph::~TkqTextGlyph() = default;

std::string TkqTextGlyph::FamilyName() const {
  const char* family = impl_->face->family_name;
  return family ? family : "";
}

std::unique_ptr<TkqTextGlyph> TkqTextGlyph::ForFace(std::string_view faceName, uint32_t styleBits) {
  const TkqFontFace face = FindFontFace(faceName, styleBits);
  // FindFontFace returns an empty file only when fontconfig matched nothing at all.
  if (face.File.empty())
    throw ETrueTypeError("TrueType: no font is installed for \"" + std::string(faceName) + "\"");
  return std::make_unique<TkqTextGlyph>(face.File, face.Index);
}

// Returns null when fontconfig cannot start, no ranked face has the character, or the best one is
// this face's own file.
TkqTextGlyph* TkqTextGlyph::FallbackFor(uint32_t charCode) {
  if (!StartFontconfig()) return nullptr;
  // The faces fontconfig ranks for this face's family, the first that has the character.
  const char* family = impl_->face->family_name;
  FcPattern* pattern = FacePattern(family ? family : kDefaultFace, 0);
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, charCode);
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcResult result = FcResultNoMatch;
  // With trim true, FcFontSort drops faces that add no new coverage. Each candidate's own charset
  // is still checked below, because the ranking alone does not guarantee the character.
  FcFontSet* set = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
  std::string file;
  int faceIndex = 0;
  for (int i = 0; set && i < set->nfont && file.empty(); ++i) {
    FcCharSet* has = nullptr;
    if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
        !FcCharSetHasChar(has, charCode))
      continue;
    file = StringOf(set->fonts[i], FC_FILE);
    FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &faceIndex);
  }
  if (set) FcFontSetDestroy(set);
  FcCharSetDestroy(wanted);
  FcPatternDestroy(pattern);
  // A fallback that resolves to this very file would repeat the missing glyph.
  if (file.empty() || file == file_) return nullptr;
  // Fallback faces are reused by file name, so each file is opened once per glyph source.
  for (const auto& other : fallbacks_)
    if (other->FileName() == file) return other.get();
  // A face that cannot open is reported and not cached, so a later character tries it again.
  try {
    fallbacks_.push_back(std::make_unique<TkqTextGlyph>(file, faceIndex));
  } catch (const ETrueTypeError& e) {
    FontWarning(e.what());
    return nullptr;
  }
  return fallbacks_.back().get();
}

TkqGlyph TkqTextGlyph::LoadGlyph(uint32_t charCode) {
  TkqGlyph glyph;
  FT_Face face = impl_->face;
  FT_UInt index = FT_Get_Char_Index(face, charCode);
  // Symbol fonts commonly map their glyphs into the 0xF000 private range; a low code that is
  // missing is retried there.
  if (index == 0 && impl_->symbol && charCode < 0x100)
    index = FT_Get_Char_Index(face, 0xF000 | charCode);
  // A character the face lacks is drawn by a face that has it, as text on the desktop
  // is; both are read at the same cell height.
  if (index == 0 && !impl_->symbol && charCode >= 0x20 && !isFallback_)
    if (TkqTextGlyph* other = FallbackFor(charCode)) {
      // A fallback is looked for only by a non-symbol face, for codes from space upward, and only
      // when this source is not itself a fallback. Marking the other source stops it from chaining
      // on to a third face.
      other->isFallback_ = true;
      return other->LoadGlyph(charCode);
    }
  // Index 0 is the font's missing-glyph outline, drawn for characters it lacks.
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return glyph;
  // The load just done used no hinting and no bitmaps, so the slot holds the exact scaled outline;
  // a failed load returned an empty glyph.
  FT_GlyphSlot slot = face->glyph;
  // linearHoriAdvance is in 16.16 pixels; dividing by 65536 and multiplying by 64 gives 26.6
  // units, which sx converts to outline units.
  glyph.Right =
      static_cast<float>(static_cast<double>(slot->linearHoriAdvance) / 65536 * 64 * impl_->sx);
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    Decomposer d{&glyph, impl_->sx, impl_->sy};
    FT_Outline_Funcs funcs{};
    funcs.move_to = &MoveTo;
    funcs.line_to = &LineTo;
    funcs.conic_to = &ConicTo;
    funcs.cubic_to = &CubicTo;
    // A failed decomposition drops all contours but keeps the advance.
    if (FT_Outline_Decompose(&slot->outline, &funcs, &d) != 0) glyph.Contours.clear();
    d.Close();
  }
  // Top and Bottom span every point; a glyph without points keeps their initial values.
  bool any = false;
  for (const auto& contour : glyph.Contours)
    for (const TkqGlyphPoint& p : contour) {
      glyph.Top = any ? std::max(glyph.Top, p.Y) : p.Y;
      glyph.Bottom = any ? std::min(glyph.Bottom, p.Y) : p.Y;
      any = true;
    }
  return glyph;
}

// Caches, per level, contours from which inner points are dropped when they lie closer than
// 2^level units in both X and Y to the last kept point. First and last points are always kept.
const TkqGlyph::TContours& TkqGlyph::Thinned(int level) const {
  if (level <= 0) return Contours;
  // Levels above the cache size share the largest level; level 0 or below returns the contours
  // unchanged.
  level = std::min(level, kThinLevels - 1);
  std::unique_ptr<TContours>& thinned = thinned_[level];
  if (thinned) return *thinned;
  thinned = std::make_unique<TContours>();
  const float near = static_cast<float>(1 << level);
  for (const auto& contour : Contours) {
    auto& out = thinned->emplace_back();
    for (size_t i = 0; i < contour.size(); ++i) {
      const TkqGlyphPoint& p = contour[i];
      // At level 2 (near = 4), the points (0,0), (1,1), (5,0) and (6,6) keep all but (1,1).
      if (i > 0 && i + 1 < contour.size() && std::fabs(p.X - out.back().X) < near &&
          std::fabs(p.Y - out.back().Y) < near)
        continue;
      out.push_back(p);
    }
  }
  return *thinned;
}

// Cached per byte. For Unicode faces the byte is converted through kFallbackCodePage first, and a
// conversion that yields nothing uses the byte itself.
const TkqGlyph& TkqTextGlyph::ByteGlyph(uint8_t code) {
  auto& slot = bytes_[code];
  if (!slot) {
    uint32_t charCode = code;
    // Symbol faces take the byte as the code, which LoadGlyph moves into the 0xF000 range when
    // needed.
    if (!impl_->symbol) {
      std::u16string wide;
      ConvertToUTF16(kFallbackCodePage, std::string_view(reinterpret_cast<const char*>(&code), 1),
                     wide);
      charCode = wide.empty() ? code : wide[0];
    }
    slot = std::make_unique<TkqGlyph>(LoadGlyph(charCode));
  }
  return *slot;
}

// Cached per UTF-16 unit, so each code is loaded at most once.
const TkqGlyph& TkqTextGlyph::WideGlyph(char16_t code) {
  auto& slot = wide_[code];
  if (!slot) slot = std::make_unique<TkqGlyph>(LoadGlyph(code));
  return *slot;
}

// Chooses, from the Panose bytes, the character whose height sets Scale; 0 means the cell scale is
// kept.
char16_t TkqTextGlyph::ReferenceChar() const {
  const uint8_t family = Panose[0], seventh = Panose[6];
  switch (family) {
    case 2:
      return Panose[9] == 1 ? u'Q' : u'W';
    case 3:
      return seventh == 6 ? u'H' : u'W';
    case 4:
      return seventh == 7 ? u'X' : u'h';
    case 5:
      return seventh == 1 ? 0 : u'h';
    default:
      return u'W';
  }
}

// Scale is the reference height over the reference character's outline height; a glyph 0.7 times
// the reference height gives about 1.43.
void TkqTextGlyph::ComputeScale() {
  const char16_t reference = ReferenceChar();
  if (reference == 0) {
    Scale = 1;  // the reference height over the cell height, which is the reference height
    return;
  }
  const TkqGlyph& g = WideGlyph(reference);
  double height = static_cast<double>(g.Top) - g.Bottom;
  // A glyph with no height gets 1e-6, which keeps the division finite.
  if (height <= 0) height = 1e-6;
  Scale = kGlyphReferenceHeight / height;
}

// Loads the glyphs a text needs. The UTF-16 text wins when it is not empty.
void TkqTextGlyph::PrepareText(std::string_view text, std::u16string_view wideText) {
  if (!wideText.empty()) {
    for (char16_t c : wideText) WideGlyph(c);
  } else {
    for (char c : text) ByteGlyph(static_cast<uint8_t>(c));
  }
  // A Scale of 0 means not yet computed, so it is computed once on the first call.
  if (Scale == 0) ComputeScale();
}

// Spans from the pen origin to the summed advance, and from the highest top to the lowest bottom,
// before the matrix is applied.
TBox3 TkqTextGlyph::TextBox(std::string_view text, std::u16string_view wideText,
                            const TMatrix3& matrix) {
  double x = 0, top = 0, bottom = 0;
  bool any = false;
  const auto add = [&](const TkqGlyph& g) {
    top = any ? std::max(top, static_cast<double>(g.Top)) : g.Top;
    bottom = any ? std::min(bottom, static_cast<double>(g.Bottom)) : g.Bottom;
    any = true;
    x += g.Advance();
  };
  if (!wideText.empty()) {
    for (char16_t c : wideText) add(WideGlyph(c));
  } else {
    for (char c : text) add(ByteGlyph(static_cast<uint8_t>(c)));
  }
  // A text with no characters gives an empty box.
  if (!any) return EmptyBox3();
  TBox3 box = MakeBox3(0, top, 0, x, bottom, 0);
  TransformBox3(box, matrix);
  // Z is set to the offset's Z, so the box lies in the text plane.
  box.TopLeft.Z = box.BottomRight.Z = matrix.Offset.Z;
  return box;
}

// Maps each outline point through the matrix to rounded device coordinates. The pen moves by each
// glyph's advance.
void TkqTextGlyph::DrawText(TkqGlyphPainter& painter, uint32_t styleBits, const TMatrix3& m,
                            std::u16string_view wideText, std::string_view text) {
  const auto device = [&m](double x, double y) {
    return TkqDevicePoint{DeviceCoord(m.XAxis.X * x + m.YAxis.X * y + m.Offset.X),
                          DeviceCoord(m.XAxis.Y * x + m.YAxis.Y * y + m.Offset.Y)};
  };
  std::vector<TkqDevicePoint> points;
  std::vector<int32_t> counts;
  double penX = 0;
  // Each glyph's contours go to the painter in one call, as points with per-contour counts; a
  // glyph without contours, such as a space, only moves the pen.
  const auto draw = [&](const TkqGlyph& g) {
    points.clear();
    counts.clear();
    for (const auto& contour : g.Contours) {
      for (const TkqGlyphPoint& p : contour) points.push_back(device(p.X + penX, p.Y));
      counts.push_back(static_cast<int32_t>(contour.size()));
    }
    if (!counts.empty()) painter.Glyph(points, counts);
    penX += g.Advance();
  };
  if (!wideText.empty()) {
    for (char16_t c : wideText) draw(WideGlyph(c));
  } else {
    for (char c : text) draw(ByteGlyph(static_cast<uint8_t>(c)));
  }
  // Decoration lines run from the origin to the final pen position.
  const auto line = [&](double y) { painter.Line(device(0, y), device(penX, y)); };
  // Underline sits at the bottom of 'y', the descender depth.
  if (styleBits & fmUnderline) line(WideGlyph(u'y').Bottom);
  // Strike-out sits halfway between the top of 'Q' and the bottom of 'y'.
  if (styleBits & fmStrikeOut)
    line((static_cast<double>(WideGlyph(u'Q').Top) + WideGlyph(u'y').Bottom) / 2);
}

// One container for the process, made on first use.
TkqContainerOfTextGlyphs& TkqContainerOfTextGlyphs::Instance() {
  static TkqContainerOfTextGlyphs container;
  return container;
}

// Linear search; the face name must match exactly, and the style bits must match in full.
int TkqContainerOfTextGlyphs::Find(std::string_view faceName, uint32_t styleBits) const {
  for (size_t i = 0; i < cells_.size(); ++i)
    if (cells_[i].face == faceName && cells_[i].style == styleBits) return static_cast<int>(i);
  return -1;
}

// Keeps only the bold, italic, underline and strike-out bits. Each call appends a new cell,
// whereas For reuses an existing cell.
int TkqContainerOfTextGlyphs::CreateForFont(const TmvFont& font) {
  // Other style bits are dropped, so fonts that differ only in them ask for the same face.
  const uint32_t style = font.Style() & (fmBold | fmItalic | fmUnderline | fmStrikeOut);
  auto glyphs = TkqTextGlyph::ForFace(font.Name(), style);
  glyphs->PrepareText({}, {});
  cells_.push_back({font.Name(), style, std::move(glyphs)});
  return static_cast<int>(cells_.size()) - 1;
}

// When ForFace or PrepareText throws, no cell is added and the exception reaches the caller.
TkqTextGlyph& TkqContainerOfTextGlyphs::For(std::string_view faceName, uint32_t styleBits) {
  int index = Find(faceName, styleBits);
  if (index < 0) {
    auto glyphs = TkqTextGlyph::ForFace(faceName, styleBits);
    glyphs->PrepareText({}, {});
    cells_.push_back({std::string(faceName), styleBits, std::move(glyphs)});
    index = static_cast<int>(cells_.size()) - 1;
  }
  return Get(index);
}

// Counts down one use and clears all cells when the count reaches zero; with a count already at
// zero it clears at once. References returned by For no longer hold after clearing.
void TkqContainerOfTextGlyphs::Release() {
  if (usage_ > 0) --usage_;
  if (usage_ == 0) cells_.clear();
}

}  // namespace draftwell
