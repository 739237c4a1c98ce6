/*
 * Implements the model's text-font interface over the font subsystem. One TFontTextServices
 * object, returned by FontTextServices, sends SHX questions to the converter's SHX font list.
 * TrueType questions go to the process-wide glyph container and the installed-font table, and text
 * conversion goes to the drawing's code page. SHX lists and code pages belong to each converter,
 * while glyph sets are shared by all drawings. TextCodePageOf caches its answer in the converter's
 * text statistics, so the header is read once per load.
 */
#include "fonts/TextFontServices.h"

#include <algorithm>

#include "fonts/CodePages.h"
#include "fonts/ConverterFonts.h"
#include "fonts/FontSettings.h"
#include "fonts/FontWarnings.h"
#include "fonts/SHXFontList.h"
#include "fonts/TTF.h"
#include "fonts/TableFonts.h"
#include "geometry/TextHelpers.h"
#include "model/DXFConv.h"
#include "model/Text.h"

namespace draftwell {

namespace {

constexpr int kUTF8CodePage = 65001;

// ToUTF16 widens text that passes this test byte for byte, without asking the drawing's code page.
bool IsASCII(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool IsTrueTypeFile(std::string_view file) {
  // A substring test on the upper-cased name: letter case does not matter and ".TTF" need not end
  // the name.
  return UpperCase(file).find(".TTF") != std::string::npos;
}

// The glyph set of a face, or null when no face can be opened for it.
TkqTextGlyph* GlyphsOf(std::string_view face, uint32_t styleBits) {
  // A face that cannot be opened becomes a font warning and null, so callers answer with a zero
  // scale or an empty box; exceptions of other types pass through.
  try {
    return &TkqContainerOfTextGlyphs::Instance().For(face, styleBits);
  } catch (const ETrueTypeError& e) {
    FontWarning(e.what());
    return nullptr;
  }
}

// The faces of the Windows core font files that drawings name: on a system without
// them the installed-font table does not know the file, and its stem ("times") names no
// face that fontconfig binds to the metric twin ("Times New Roman" finds Liberation
// Serif).
struct CoreFontFile {
  std::string_view stem;
  std::string_view displayName;
};
// Stems are matched case-insensitively against the file name with its directory and last extension
// removed.
constexpr CoreFontFile kCoreFontFiles[] = {
    {"arial", "Arial (TrueType)"},
    {"arialbd", "Arial Bold (TrueType)"},
    {"arialbi", "Arial Bold Italic (TrueType)"},
    {"ariali", "Arial Italic (TrueType)"},
    {"arialn", "Arial Narrow (TrueType)"},
    {"calibri", "Calibri (TrueType)"},
    {"calibrib", "Calibri Bold (TrueType)"},
    {"cour", "Courier New (TrueType)"},
    {"courbd", "Courier New Bold (TrueType)"},
    {"couri", "Courier New Italic (TrueType)"},
    {"georgia", "Georgia (TrueType)"},
    {"tahoma", "Tahoma (TrueType)"},
    {"times", "Times New Roman (TrueType)"},
    {"timesbd", "Times New Roman Bold (TrueType)"},
    {"timesbi", "Times New Roman Bold Italic (TrueType)"},
    {"timesi", "Times New Roman Italic (TrueType)"},
    {"verdana", "Verdana (TrueType)"},
};

std::string_view CoreFontDisplayName(std::string_view file) {
  const size_t slash = file.find_last_of("/\\");
  // Both separators count: "C:\WINDOWS\FONTS\TIMESBD.TTF" gives stem "TIMESBD", which matches
  // "timesbd" and returns "Times New Roman Bold (TrueType)".
  std::string_view stem = file.substr(slash == std::string_view::npos ? 0 : slash + 1);
  // A name with no dot gives npos here, so the whole name stays the stem.
  stem = stem.substr(0, stem.rfind('.'));
  for (const CoreFontFile& f : kCoreFontFiles)
    if (SameText(f.stem, stem)) return f.displayName;
  return {};
}

class TFontTextServices final : public TkqTextFonts {
 public:
  bool UseSHXFonts() const override { return FontSettings().UseSHXFonts; }

  void RegisterStyle(TkqDXFConverter& converter, TkqDXFStyle& style) override {
    TkqSHXFontList& list = SHXFontListOf(converter);
    // Every style is registered, whether or not a warning follows; the result tells whether its
    // font was found and carries the FontIndex checked below.
    const TkqTextStyle& registered = list.RegisterStyle(
        style.Name, style.FontFile, style.WidthFactor, style.ObliqueAngle, style.IsBackward(),
        style.IsUpsideDown(), (style.Flags & 4) != 0, style.BigFontFile);
    // Shape files (flag 1) serve line types, not texts: no text misses them.
    if (registered.FontFound || !FontSettings().UseSHXFonts || IsTrueTypeFile(style.FontFile) ||
        (style.Flags & 1) != 0)
      return;
    // Said once per drawing and font, not per text (the report keeps a sentence once).
    const std::string name(TrimText(style.FontFile));
    // A style that names no font file gets no warning.
    if (name.empty()) return;
    // The wording depends on whether the style's font index points at a loaded font: then the
    // default SHX font is named, otherwise TrueType.
    converter.Outermost().Report.Warn(
        "SHX font \"" + name + "\" is not found: " +
        (registered.FontIndex >= 0 && list.Font(registered.FontIndex).Loaded
             ? "the default SHX font " + list.DefaultFontName + " draws its texts"
             : std::string("its texts are drawn with a TrueType face")));
  }

  bool IsUnicodeSHXFont(TkqDXFConverter& converter, std::string_view fontFile) override {
    return SHXFontListOf(converter).IsUnicodeFont(fontFile);
  }

  bool SHXTextExtents(TkqDXFConverter& converter, std::string_view styleName,
                      std::string_view fontFile, std::string_view text,
                      std::u16string_view wideText, TkqSHXExtents& extents) override {
    TkqSHXFontList& list = SHXFontListOf(converter);
    // An empty font file means the extents are looked up through the style name instead; extents
    // is filled from result_ whether ok is true or false.
    const bool ok = fontFile.empty() ? list.TextExtentsByStyle(styleName, text, wideText, result_)
                                     : list.TextExtentsByFont(fontFile, text, wideText, result_);
    extents = {result_.Advance, result_.Above, result_.Below};
    return ok;
  }

  TkqShapeLookup SHXShape(TkqDXFConverter& converter, std::string_view shapeFile,
                          std::string_view name, int number, TkqShapeStrokes& out) override {
    // Cleared first, so every early return leaves no strokes from an earlier call.
    out = {};
    TkqSHXFontList& list = SHXFontListOf(converter);
    // The default font stands in for a missing text font, never for a shape file: its
    // shapes would be letters.
    const std::string path = list.FindFontFile(TrimText(shapeFile));
    TkqSHXFont* font = path.empty() ? nullptr : list.FontOfFile(path);
    if (!font) return TkqShapeLookup::NoFile;
    // A given name takes precedence over the number, and shapes numbered 0 never match by name;
    // numbers outside 1..0xFFFF are not looked up, so index stays -1 and the result is NoShape.
    int index = -1;
    if (!name.empty()) {
      const std::string_view wanted = TrimText(name);
      for (size_t i = 0; i < font->Shapes.size() && index < 0; ++i)
        if (font->Shapes[i].Number != 0 && SameText(font->Shapes[i].Name, wanted))
          index = static_cast<int>(i);
    } else if (number > 0 && number <= 0xFFFF) {
      index = font->FindShape(static_cast<uint16_t>(number));
    }
    const TkqSHXShapeForm* form = index >= 0 ? font->Shape(index, false) : nullptr;
    if (!form) return TkqShapeLookup::NoShape;
    // Each polyline built from the shape's points becomes one stroke line, copied point by point
    // into the model's point type.
    for (const auto& line : SHXPolylines(form->Points)) {
      auto& strokes = out.Lines.emplace_back();
      strokes.reserve(line.size());
      for (const TkqSHXPolylinePoint& p : line) strokes.push_back({p.X, p.Y});
    }
    // Strokes are scaled by the reciprocal of the font's Above height, so Above 8 gives 0.125; a
    // font whose Above is not positive keeps scale 1.
    out.UnitScale = font->Above > 0 ? 1.0 / font->Above : 1.0;
    return TkqShapeLookup::Found;
  }

  std::string TrueTypeDisplayName(TkqDXFConverter& converter, std::string_view fontFile) override {
    // The installed-font table is asked first; the built-in core-font list is tried only when it
    // knows neither the path nor the file name, and an empty result means neither knew it.
    std::string name = TableFontsOf(converter).DisplayNameOfFile(fontFile);
    if (name.empty()) name = CoreFontDisplayName(TrimText(fontFile));
    return name;
  }

  std::string FaceOfDisplayName(std::string_view displayName) override {
    return TkqTableFonts::FaceNameOfDisplayName(displayName);
  }

  double TrueTypeUnitScale(std::string_view face, uint32_t styleBits) override {
    TkqTextGlyph* glyphs = GlyphsOf(face, styleBits);
    // Scale over kGlyphReferenceHeight is one over the reference glyph's height in outline units:
    // a reference glyph 4000 units high gives Scale 1.368 and a result of 1/4000. The result is 0
    // when no face opens.
    return glyphs ? glyphs->Scale / kGlyphReferenceHeight : 0;
  }

  TBox3 TrueTypeTextBox(std::string_view face, uint32_t styleBits,
                        std::u16string_view text) override {
    TkqTextGlyph* glyphs = GlyphsOf(face, styleBits);
    if (!glyphs) return EmptyBox3();
    double x = 0, top = 0, bottom = 0;
    bool any = false;
    for (char16_t c : text) {
      // Control characters add neither width nor height.
      if (c < u' ') continue;
      const TkqGlyph& g = glyphs->WideGlyph(c);
      // top and bottom start at 0, so the box always spans the baseline: top is never below it and
      // bottom never above it.
      top = std::max(top, static_cast<double>(g.Top));
      bottom = std::min(bottom, static_cast<double>(g.Bottom));
      x += g.Advance();
      any = true;
    }
    // The box runs from (0, top) to (summed advance, bottom) in outline units at Z 0; text made
    // only of control characters is empty, like an empty text.
    return any ? MakeBox3(0, top, 0, x, bottom, 0) : EmptyBox3();
  }

  std::u16string ToUTF16(TkqDXFConverter& converter, std::string_view text) override {
    if (IsASCII(text)) return std::u16string(text.begin(), text.end());
    // Text with any byte of 0x80 or above goes through the drawing's code page, found once per
    // load by TextCodePageOf.
    return DrawingTextToUTF16(TextCodePageOf(converter), text);
  }

 private:
  TkqSHXTextResult result_;  // reused: extents are asked once per text
};

}  // namespace

TkqTextFonts& FontTextServices() {
  // A function-local static: created on the first call, then the same object for every converter.
  static TFontTextServices services;
  return services;
}

int TextCodePageOf(TkqDXFConverter& converter) {
  // 0 means not yet found; this is a reference into the converter, so the assignments below cache
  // the answer for later calls.
  int& cached = converter.TextStats.CodePage;
  if (cached != 0) return cached;
  const std::string version(TrimText(converter.HeaderValue("$ACADVER", 1)));
  // Six-character versions starting "AC" compare as text, which orders them like their digits:
  // "AC1024" passes, while "AC1018" falls through to $DWGCODEPAGE.
  if (version.size() == 6 && version.starts_with("AC") && version >= "AC1021") {
    cached = kUTF8CodePage;
    return cached;
  }
  const std::string name(TrimText(converter.HeaderValue("$DWGCODEPAGE", 3)));
  // A named code page wins over the binary header's value, where 0 means none and gives
  // kFallbackCodePage.
  if (!name.empty())
    cached = DrawingCodePage(name);
  else
    cached =
        converter.Header.CodePageValue != 0 ? converter.Header.CodePageValue : kFallbackCodePage;
  return cached;
}

int OEMCodePageOf(TkqDXFConverter& converter) {
  // The DOS code pages iconv converts; a drawing naming one of them wrote its OEM texts
  // in it.
  constexpr int kDOSCodePages[] = {437, 737, 775, 850, 852, 855, 857, 860, 861,
                                   862, 863, 864, 865, 866, 869, 932, 936};
  // Only an exact member of the list is returned; any other name, including a header without the
  // value, gives 437.
  const int named = CodePageOfName(converter.HeaderValue("$DWGCODEPAGE", 3));
  for (int page : kDOSCodePages)
    if (page == named) return page;
  return 437;
}

}  // namespace draftwell
