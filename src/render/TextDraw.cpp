#include "render/TextDraw.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

#include "fonts/CodePages.h"
#include "fonts/ConverterFonts.h"
#include "fonts/FontSettings.h"
#include "fonts/FontWarnings.h"
#include "fonts/SHXFontList.h"
#include "fonts/TTF.h"
#include "fonts/TextFontServices.h"
#include "model/DXFConv.h"
#include "model/Text.h"
#include "platform/Canvas.h"
#include "render/DXFImage.h"
#include "render/DrawProcs.h"

namespace draftwell {

namespace {

// Control characters of single-line texts: underline on and off, overline on and off.
constexpr char16_t kUnderlineOn = 1, kUnderlineOff = 2, kOverlineOn = 3, kOverlineOff = 4;
// Where underline and overline run, in heights of the font's capitals.
constexpr double kUnderlineAt = -0.2, kOverlineAt = 1.2;

// ClampToDevice inlined for the common case: glyph outlines map millions of points.
inline int32_t ToPixel(double v) {
  return std::fabs(v) < 2e9 ? static_cast<int32_t>(std::lrint(v)) : ClampToDevice(v);
}

// Glyph units to device pixels through one matrix.
struct TDeviceMap {
  const TMatrix3& m;
  TDevicePoint operator()(double x, double y) const {
    return {ToPixel(m.XAxis.X * x + m.YAxis.X * y + m.Offset.X),
            ToPixel(m.XAxis.Y * x + m.YAxis.Y * y + m.Offset.Y)};
  }
};

// Reused from text to text: a large drawing draws tens of thousands of them.
struct TScratch {
  std::vector<TDevicePoint> points;
  std::vector<int32_t> counts;
  std::vector<int32_t> advances;
  std::u16string shown;
  TkqSHXTextResult shapes;
};
TScratch& Scratch() {
  static TScratch scratch;
  return scratch;
}

// Underline and overline as runs of the text's advance, in glyph units.
struct TDecoration {
  double from = 0, to = 0;
  bool over = false;
};

void DrawDecorations(TCanvas& canvas, const TDeviceMap& map, const std::vector<TDecoration>& runs,
                     double capHeight) {
  for (const TDecoration& d : runs) {
    if (d.to <= d.from) continue;
    const double y = (d.over ? kOverlineAt : kUnderlineAt) * capHeight;
    const TDevicePoint line[2] = {map(d.from, y), map(d.to, y)};
    canvas.Polyline(line);
  }
}

// Collects the runs while a text is walked character by character.
class TDecorationRuns {
 public:
  // True when the character is a control character (it draws nothing, takes no room).
  bool Control(char16_t c, double x) {
    if (c >= u' ') return false;
    if (c == kUnderlineOn || c == kUnderlineOff) Toggle(underline_, c == kUnderlineOn, x, false);
    if (c == kOverlineOn || c == kOverlineOff) Toggle(overline_, c == kOverlineOn, x, true);
    return true;
  }
  const std::vector<TDecoration>& Finish(double x) {
    if (underline_) runs_.push_back({underlineFrom_, x, false});
    if (overline_) runs_.push_back({overlineFrom_, x, true});
    underline_ = overline_ = false;
    return runs_;
  }

 private:
  void Toggle(bool& on, bool want, double x, bool over) {
    double& from = over ? overlineFrom_ : underlineFrom_;
    if (want && !on) from = x;
    if (!want && on) runs_.push_back({from, x, over});
    on = want;
  }
  bool underline_ = false, overline_ = false;
  double underlineFrom_ = 0, overlineFrom_ = 0;
  std::vector<TDecoration> runs_;
};

// SHX strokes: every polyline of the shaped text through the glyph-to-device matrix, arcs
// (bulges) as chords, all in one poly-polyline. False when the font gives nothing.
bool DrawSHXText(TkqDrawCall& call, TkqDXFText& text, const TMatrix3& m) {
  TkqDXFConverter& converter = text.Converter ? *text.Converter : call.Image.Converter();
  TkqSHXFontList& fonts = SHXFontListOf(converter);
  TScratch& s = Scratch();
  const bool shaped =
      text.SHXFontFile.empty()
          ? text.Style &&
                fonts.ShapeTextByStyle(text.Style->Name, text.SHXText, text.SHXWideText, s.shapes)
          : fonts.ShapeTextByFont(text.SHXFontFile, text.SHXText, text.SHXWideText, s.shapes);
  if (!shaped || s.shapes.Points.empty()) return false;
  const TDeviceMap map{m};
  // Chords per arc: enough for the arc's size on the device, at most the 47 of a full
  // drawing; a text a few pixels high needs no more than a few.
  const double pixels = std::hypot(m.YAxis.X, m.YAxis.Y) * s.shapes.Above;
  const int steps = static_cast<int>(std::clamp(std::round(pixels / 2), 2.0, 47.0));
  s.points.clear();
  s.counts.clear();
  int32_t run = 0;
  auto finish = [&] {
    if (run >= 2) {
      s.counts.push_back(run);
    } else {
      s.points.resize(s.points.size() - static_cast<size_t>(run));
    }
    run = 0;
  };
  auto add = [&](TDevicePoint d) {
    if (run > 0 && s.points.back() == d) return;
    s.points.push_back(d);
    ++run;
  };
  const TkqSHXPoints& pts = s.shapes.Points;
  for (size_t i = 0; i < pts.size(); ++i) {
    const TkqSHXPoint& p = pts[i];
    if (!p.PenDown || i == 0) {
      finish();
      add(map(p.X, p.Y));
      continue;
    }
    if (p.Bulge != 0 && std::isfinite(p.Bulge)) {
      // The arc from the previous point: turns about the centre the bulge gives.
      const TkqSHXPoint& q = pts[i - 1];
      const double d = (1 / p.Bulge - p.Bulge) / 2;
      const double cx = (q.X + p.X - (p.Y - q.Y) * d) / 2;
      const double cy = (q.Y + p.Y + d * (p.X - q.X)) / 2;
      const double sweep = 4 * std::atan(p.Bulge);
      for (int k = 1; k < steps; ++k) {
        const double a = sweep * k / steps;
        const double c = std::cos(a), sn = std::sin(a);
        const double x = cx + (q.X - cx) * c - (q.Y - cy) * sn;
        const double y = cy + (q.X - cx) * sn + (q.Y - cy) * c;
        add(map(x, y));
      }
    }
    add(map(p.X, p.Y));
  }
  finish();
  // A stroke shorter than a pixel still leaves its pixel.
  for (size_t i = 0, at = 0; i < s.counts.size(); at += static_cast<size_t>(s.counts[i]), ++i)
    if (s.counts[i] == 2 && s.points[at] == s.points[at + 1]) ++s.points[at + 1].X;
  if (!s.counts.empty()) call.Image.Canvas()->PolyPolyline(s.points, s.counts);
  return true;
}

// The glyph set of the text's face, or null when none can be opened.
TkqTextGlyph* GlyphsOf(const TkqDXFText& text) {
  try {
    return &TkqContainerOfTextGlyphs::Instance().For(text.FontName,
                                                     text.FontStyle & (kTextBold | kTextItalic));
  } catch (const ETrueTypeError& e) {
    FontWarning(e.what());
    return nullptr;
  }
}

// The text as it is drawn with TrueType: texts of a drawing found to be written in the
// OEM character set are read in its DOS code page, unless escapes made them UTF-16.
std::u16string_view ShownText(TkqDrawCall& call, const TkqDXFText& text) {
  TkqDXFConverter& converter = text.Converter ? *text.Converter : call.Image.Converter();
  if (call.Image.Charset != 255 || TextCodePageOf(converter) == 65001) return text.WideText;
  // The degree and plus-minus signs of %%d and %%p (and 0x88) are the drawing's own
  // code page: such a text is not read as DOS text.
  bool high = false;
  for (char c : text.Text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x88 || b == 0xB0 || b == 0xB1) return text.WideText;
    high = high || b >= 0x80;
  }
  if (!high || text.Text.find_first_of("\\%") != std::string::npos) return text.WideText;
  Scratch().shown = DrawingTextToUTF16(OEMCodePageOf(converter), text.Text);
  return Scratch().shown;
}

// The box of a text too small to show its glyphs, filled in the text's colour.
void FillGlyphBox(TCanvas& canvas, const TkqDXFText& text, const TDeviceMap& map) {
  const TBox3& b = text.GlyphBox;
  const TDevicePoint quad[4] = {map(b.TopLeft.X, b.BottomRight.Y),
                                map(b.BottomRight.X, b.BottomRight.Y),
                                map(b.BottomRight.X, b.TopLeft.Y), map(b.TopLeft.X, b.TopLeft.Y)};
  canvas.SetBrush({TBrushStyle::Solid, canvas.Pen().Color, 255});
  canvas.Polygon(quad, TFillRule::Winding);
  canvas.SetBrush({TBrushStyle::Clear, 0, 255});
}

// Whether the canvas's own text output gives the same picture: upright, not mirrored,
// not slanted, the same scale across and up (no width factor, no stretched view).
bool NativeTextPossible(const TMatrix3& m) {
  const double sx = m.XAxis.X, sy = -m.YAxis.Y;
  if (!(sx > 0) || !(sy > 0)) return false;
  if (std::fabs(m.XAxis.Y) > 1e-6 * sx || std::fabs(m.YAxis.X) > 1e-6 * sy) return false;
  return std::fabs(sx - sy) <= 1e-6 * sy;
}

void DrawTrueTypeText(TkqDrawCall& call, TkqDXFText& text, const TMatrix3& m) {
  TCanvas& canvas = *call.Image.Canvas();
  const TDeviceMap map{m};
  TkqTextGlyph* glyphs = GlyphsOf(text);
  if (!glyphs || !(glyphs->Scale > 0)) {
    FillGlyphBox(canvas, text, map);
    return;
  }
  const double capHeight = kGlyphReferenceHeight / glyphs->Scale;  // glyph units
  const double pixels = std::hypot(m.YAxis.X, m.YAxis.Y) * capHeight;
  if (pixels <= 1) {
    FillGlyphBox(canvas, text, map);
    return;
  }
  const std::u16string_view wide = ShownText(call, text);
  const TColor color = canvas.Pen().Color;
  TDecorationRuns decorations;
  TScratch& s = Scratch();
  double penX = 0;
  if (NativeTextPossible(m)) {
    // One text call with the advances of the glyphs, so the text is as long as its
    // outlines would be.
    std::u16string shown;
    s.advances.clear();
    int32_t lastX = 0;
    for (char16_t c : wide) {
      if (decorations.Control(c, penX)) continue;
      penX += glyphs->WideGlyph(c).Advance();
      const auto x = static_cast<int32_t>(std::lround(std::min(penX * m.XAxis.X, 1e9)));
      shown += c;
      s.advances.push_back(x - lastX);
      lastX = x;
    }
    TFont font = canvas.Font();
    font.Face = glyphs->FamilyName();
    font.Style = text.FontStyle & (kTextBold | kTextItalic);
    font.Height =
        static_cast<int32_t>(std::clamp(std::round(kGlyphReferenceHeight * -m.YAxis.Y), 1.0, 1e6));
    font.Width = 0;
    font.Escapement = font.Orientation = 0;
    font.Weight = 0;
    canvas.SetFont(font);
    canvas.SetTextColor(color);
    canvas.SetTextAlign({TTextHAlign::Left, TTextVAlign::Baseline});
    canvas.SetBrush({TBrushStyle::Clear, 0, 255});
    canvas.TextOut(map(0, 0), shown, s.advances);
  } else {
    // Filled without an edge: a pen around every contour would embolden small text.
    const TPen pen = canvas.Pen();
    canvas.SetPen({pen.Color, 0, TPenStyle::Clear});
    canvas.SetBrush({TBrushStyle::Solid, color, 255});
    // Outlines are flattened finely enough for the largest text; small text takes them
    // thinned to about a quarter of a pixel, which looks the same and is far fewer points.
    const double pixelsPerUnit =
        std::max(std::hypot(m.XAxis.X, m.XAxis.Y), std::hypot(m.YAxis.X, m.YAxis.Y));
    const double quarterPixel = 0.25 / pixelsPerUnit;  // outline units
    const int level =
        quarterPixel >= 2 ? static_cast<int>(std::log2(std::min(quarterPixel, 1e6))) : 0;
    s.points.clear();
    s.counts.clear();
    for (char16_t c : wide) {
      if (decorations.Control(c, penX)) continue;
      const TkqGlyph& g = glyphs->WideGlyph(c);
      for (const auto& contour : g.Thinned(level)) {
        const size_t start = s.points.size();
        for (const TkqGlyphPoint& p : contour) {
          const TDevicePoint d = map(p.X + penX, p.Y);
          if (s.points.size() > start && s.points.back() == d) continue;
          s.points.push_back(d);
        }
        const auto n = static_cast<int32_t>(s.points.size() - start);
        if (n >= 3) {
          s.counts.push_back(n);
        } else {
          s.points.resize(start);
        }
      }
      penX += g.Advance();
    }
    // All glyphs in one fill (under the winding rule glyphs that touch fill as they would
    // one by one): one call per text is much cheaper than one per glyph.
    if (!s.counts.empty()) canvas.PolyPolygon(s.points, s.counts, TFillRule::Winding);
    canvas.SetBrush({TBrushStyle::Clear, 0, 255});
    canvas.SetPen(pen);
  }
  DrawDecorations(canvas, map, decorations.Finish(penX), capHeight);
}

void DrawTextOf(TkqDrawCall& call, TkqDXFText& text) {
  if (!text.SHXLaidOut || IsBadBox3(text.GlyphBox)) return;
  TkqDrawState& state = call.Image.DrawState();
  state.EnsureFactors();
  if (state.ScaleX == 0) return;
  SetPen(call, text);
  const TMatrix3 m = MultiplyMatrix3(text.Matrix, state.Matrix);
  TCanvas& canvas = *call.Image.Canvas();
  TCanvasStateGuard saved(canvas);
  if (text.DrawnWithSHX && FontSettings().UseSHXFonts && DrawSHXText(call, text, m)) return;
  DrawTrueTypeText(call, text, m);
}

}  // namespace

void DrawText(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& text = static_cast<TkqDXFText&>(entity);
  // Definitions (not attributes): inside a reference only those with flags show their
  // value; on their own they show their tag.
  if (typeid(text) == typeid(TkqDXFAttdef)) {
    auto& definition = static_cast<TkqDXFAttdef&>(text);
    if (call.Image.DrawState().Insert) {
      if (definition.AttrFlags == 0) return;
    } else {
      DrawTextOf(call, definition.GetTagText());
      return;
    }
  }
  DrawTextOf(call, text);
}

}  // namespace draftwell
