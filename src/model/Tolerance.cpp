/*
 * Builds a tolerance frame as block geometry. It reads height, gap, colours and text style from
 * the dimension style. Then it probes whether the gdt.shx font can be measured. Text is split into
 * rows at "^J" and rows into fields at "%%v". Each field becomes a closed cell polyline holding
 * its runs: text runs are emitted as MText, and symbol runs are drawn as strokes from the
 * GdtSymbols table when the font is absent. All points come from the frame's own axes, taken from
 * XDirection and anchored at Insertion.
 */
#include "model/Tolerance.h"

#include <algorithm>
#include <cmath>

#include "geometry/TextHelpers.h"
#include "model/DXFConv.h"
#include "model/DimStyle.h"
#include "model/MText.h"
#include "model/Tables.h"
#include "model/Text.h"
#include "model/TextFonts.h"

namespace draftwell {

void TkqDXFTolerance::Assign(const TkqDXFEntity& source) {
  TkqDXFBuiltInsert::Assign(source);
  // Other source types keep only the base insert's fields.
  const auto* o = dynamic_cast<const TkqDXFTolerance*>(&source);
  if (!o) return;
  Text = o->Text;
  StyleName = o->StyleName;
  Insertion = o->Insertion;
  XDirection = o->XDirection;
}

namespace {

// The symbols of the GDT font's letters, drawn as strokes in a cell one text height square
// when the font cannot be found: polylines through points, and circles and arcs (centre,
// radius, degrees from and to), in units of the cell from its bottom left corner.
struct GdtFigure {
  enum Kind : uint8_t { Line, Circle, Arc } kind;
  std::vector<double> values;  // Line: x, y pairs; Circle: cx, cy, r; Arc: + from, to
};
struct GdtSymbol {
  char letter;
  std::vector<GdtFigure> figures;
};
using F = GdtFigure;
const std::vector<GdtSymbol>& GdtSymbols() {
  // Built once, on the first call.
  static const std::vector<GdtSymbol> symbols = {
      {'a', {{F::Line, {0.95, 0.1, 0.1, 0.1, 0.8, 0.8}}}},                        // angularity
      {'b', {{F::Line, {0.1, 0.1, 0.9, 0.1}}, {F::Line, {0.5, 0.1, 0.5, 0.9}}}},  // perpendicular
      {'c', {{F::Line, {0.05, 0.25, 0.7, 0.25, 0.95, 0.75, 0.3, 0.75, 0.05, 0.25}}}},  // flatness
      {'d', {{F::Arc, {0.5, 0.25, 0.45, 0, 180}}, {F::Line, {0.05, 0.25, 0.95, 0.25}}}},  // surface
      {'e', {{F::Circle, {0.5, 0.5, 0.4}}}},                                          // circularity
      {'f', {{F::Line, {0.15, 0.1, 0.55, 0.9}}, {F::Line, {0.45, 0.1, 0.85, 0.9}}}},  // parallel
      {'g',
       {{F::Circle, {0.5, 0.5, 0.3}},
        {F::Line, {0.05, 0.1, 0.5, 0.9}},
        {F::Line, {0.5, 0.1, 0.95, 0.9}}}},  // cylindricity
      {'h',
       {{F::Line, {0.1, 0.1, 0.9, 0.9}},
        {F::Line, {0.55, 0.85, 0.9, 0.9, 0.85, 0.55}}}},  // run-out
      {'i',
       {{F::Line, {0.05, 0.5, 0.95, 0.5}},
        {F::Line, {0.25, 0.25, 0.75, 0.25}},
        {F::Line, {0.25, 0.75, 0.75, 0.75}}}},  // symmetry
      {'j',
       {{F::Circle, {0.5, 0.5, 0.3}},
        {F::Line, {0.0, 0.5, 1.0, 0.5}},
        {F::Line, {0.5, 0.0, 0.5, 1.0}}}},           // position
      {'k', {{F::Arc, {0.5, 0.25, 0.45, 0, 180}}}},  // profile of a line
      {'l', {{F::Circle, {0.5, 0.5, 0.45}}, {F::Line, {0.38, 0.75, 0.38, 0.27, 0.65, 0.27}}}},
      {'m',
       {{F::Circle, {0.5, 0.5, 0.45}},
        {F::Line, {0.3, 0.27, 0.3, 0.73, 0.5, 0.42, 0.7, 0.73, 0.7, 0.27}}}},
      {'n', {{F::Circle, {0.5, 0.5, 0.33}}, {F::Line, {0.15, 0.1, 0.85, 0.9}}}},  // diameter
      {'p',
       {{F::Circle, {0.5, 0.5, 0.45}},
        {F::Line, {0.38, 0.27, 0.38, 0.73, 0.6, 0.73, 0.67, 0.62, 0.6, 0.5, 0.38, 0.5}}}},
      {'r', {{F::Circle, {0.5, 0.5, 0.45}}, {F::Circle, {0.5, 0.5, 0.22}}}},  // concentricity
      {'s',
       {{F::Circle, {0.5, 0.5, 0.45}},
        {F::Line, {0.65, 0.7, 0.42, 0.73, 0.35, 0.6, 0.63, 0.43, 0.6, 0.28, 0.35, 0.3}}}},
      {'t',
       {{F::Line, {0.05, 0.1, 0.5, 0.9}},
        {F::Line, {0.45, 0.1, 0.9, 0.9}},
        {F::Line, {0.05, 0.1, 0.45, 0.1}},
        {F::Line, {0.3, 0.8, 0.5, 0.9, 0.5, 0.65}},
        {F::Line, {0.7, 0.8, 0.9, 0.9, 0.9, 0.65}}}},  // total run-out
      {'u', {{F::Line, {0.05, 0.5, 0.95, 0.5}}}},      // straightness
  };
  return symbols;
}

const GdtSymbol* FindGdtSymbol(char letter) {
  // Lower-cased first, so 'J' and 'j' find the same symbol; letters not in the table give nullptr
  // and stay plain text.
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  for (const GdtSymbol& s : GdtSymbols())
    if (s.letter == c) return &s;
  return nullptr;
}

// Splits at the separator (kept out of the parts).
std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    // The views point into text, which must outlive them. "a^Jb" gives "a", "b"; a trailing
    // separator adds an empty last part, and empty text gives one empty part.
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + separator.size());
  }
}

}  // namespace

// Without the font, "{\Fgdt;j}0.1" gives a symbol run "j" and then a text run "0.1", because the
// group's "}" is dropped. With the font it gives one text run "{\Fgdt.shx;j}0.1".
std::vector<TkqGdtRun> GdtFieldRuns(std::string_view field, bool withFont) {
  std::vector<TkqGdtRun> runs;
  const auto text = [&]() -> std::string& {
    // A new text run starts only after a symbol run, so consecutive characters merge into one run.
    if (runs.empty() || runs.back().Symbol) runs.push_back({false, {}});
    return runs.back().Text;
  };
  bool closeGroup = false;  // the "{" before the font switch was left out: so is its "}"
  for (size_t i = 0; i < field.size();) {
    const std::string_view rest = field.substr(i);
    const bool brace = rest.starts_with("{\\");
    const std::string_view code = rest.substr(brace ? 1 : 0);
    // Six characters are needed to read code[1] and the four after it; the F may be either case,
    // and "gdt;" is compared with SameText.
    if (!(code.size() > 5 && (code[1] == 'F' || code[1] == 'f') &&
          SameText(code.substr(2, 4), "gdt;"))) {
      if (closeGroup && field[i] == '}') {
        closeGroup = false;
        ++i;
        continue;
      }
      text() += field[i++];
      continue;
    }
    if (withFont) {
      text() += brace ? "{\\Fgdt.shx;" : "\\Fgdt.shx;";
      // The switch is six characters, plus one for the brace.
      i += brace ? 7 : 6;
      continue;
    }
    i += brace ? 7 : 6;
    closeGroup = brace;
    // The font's letters up to the group's end are symbols.
    while (i < field.size() && field[i] != '}' && field[i] != '\\') {
      if (FindGdtSymbol(field[i]))
        runs.push_back({true, std::string(1, field[i])});
      else
        text() += field[i];
      ++i;
    }
  }
  return runs;
}

namespace {

template <typename At>
void DrawGdtSymbol(TkqBlockBuilder& b, const GdtSymbol& symbol, At at, TkqColor color) {
  for (const GdtFigure& f : symbol.figures) {
    const std::vector<double>& v = f.values;
    std::vector<TPoint3> points;
    if (f.kind == GdtFigure::Line) {
      // Consecutive x, y pairs; an odd trailing value is ignored.
      for (size_t i = 0; i + 1 < v.size(); i += 2) points.push_back(at(v[i], v[i + 1]));
    } else {
      // Circles and arcs as polylines: the cell may turn with the frame.
      const double from = f.kind == GdtFigure::Arc ? v[3] : 0;
      const double to = f.kind == GdtFigure::Arc ? v[4] : 360;
      constexpr int kSteps = 32;
      // 33 points from start to end angle; for a circle the first and last coincide, so the open
      // polyline still closes.
      for (int i = 0; i <= kSteps; ++i) {
        const double a = (from + (to - from) * i / kSteps) / kRadToDeg;
        points.push_back(at(v[0] + v[2] * std::cos(a), v[1] + v[2] * std::sin(a)));
      }
    }
    b.Polyline(points, false, color);
  }
}

}  // namespace

void TkqDXFTolerance::Build(TkqBlockBuilder& b) {
  TkqDXFConverter& conv = b.Converter;
  const TkqDimVars& style = conv.FindDimStyle(StyleName)->Vars;
  // A non-positive DimScale counts as 1.
  const double k = style.DimScale > 0 ? style.DimScale : 1;
  double h = std::fabs(style.TextHeight) * k;
  // !(h > 0) also catches NaN: TextHeight 0 with DimScale 10 gives h = 1.8.
  if (!(h > 0) || !std::isfinite(h)) h = 0.18 * k;
  double gap = std::fabs(style.TextGap) * k;
  if (!std::isfinite(gap)) gap = 0;
  // h 2.5 and gap 0.625 give rows 3.75 high.
  const double rowHeight = h + 2 * gap;
  TkqDXFStyle* textStyle =
      style.TextStyleHandle >= 0 ? StyleOfHandle(conv, style.TextStyleHandle) : nullptr;
  // Handle first, then the style name, then "STANDARD" when the name is empty.
  if (!textStyle)
    textStyle = conv.FindStyle(style.TextStyleName.empty() ? "STANDARD" : style.TextStyleName);
  // The GDT font when it can be found; its symbols as characters of the text's font else.
  std::string gdtFont;
  if (TkqTextFonts* fonts = conv.Settings.TextFonts) {
    TkqSHXExtents extents;
    // Only success matters; the measured extents are discarded.
    if (fonts->SHXTextExtents(conv, {}, "gdt.shx", "j", {}, extents)) gdtFont = "gdt.shx";
  }
  const TkqColor textColor = ACIToColor(style.TextColor);
  const TkqColor lineColor = ACIToColor(style.LineColor);
  // The frame's own axes: along the X direction and across it.
  TPoint3 u = XDirection;
  const double ul = std::hypot(u.X, u.Y);
  // Flattened to the XY plane and normalised: (3, 4) gives (0.6, 0.8); a zero or non-finite length
  // falls back to the X axis.
  u = ul > 1e-12 && std::isfinite(ul) ? TPoint3{u.X / ul, u.Y / ul, 0} : TPoint3{1, 0, 0};
  const TPoint3 v{-u.Y, u.X, 0};
  const double angle = std::atan2(u.Y, u.X);
  const auto at = [&](double x, double y) {
    // x runs along u and y along v; Z stays at the insertion's.
    return TPoint3{Insertion.X + u.X * x + v.X * y, Insertion.Y + u.Y * x + v.Y * y, Insertion.Z};
  };
  const std::vector<std::string_view> rows = Split(Text, "^J");
  // The first row is centred on the insertion: with rows 3.75 high it spans 1.875 to -1.875, and
  // the next row -1.875 to -5.625.
  double top = rowHeight / 2;
  for (std::string_view row : rows) {
    const double bottom = top - rowHeight;
    double x = 0;
    for (std::string_view field : Split(row, "%%v")) {
      // Blank fields draw no cell and take no width.
      if (TrimText(field).empty()) continue;
      double width = 0;
      for (const TkqGdtRun& run : GdtFieldRuns(field, !gdtFont.empty())) {
        // Cell start plus gap plus the widths of the runs already placed.
        const double left = x + gap + width;
        if (run.Symbol) {
          DrawGdtSymbol(
              b, *FindGdtSymbol(run.Text[0]),
              [&](double cx, double cy) {
                // A square cell h wide whose middle (cy 0.5) lies on the row's middle line.
                return at(left + cx * h, (top + bottom) / 2 + (cy - 0.5) * h);
              },
              textColor);
          width += h * 1.2;
          continue;
        }
        if (TrimText(run.Text).empty()) continue;
        auto mt = std::make_unique<TkqDXFMText>();
        mt->Text = run.Text;
        mt->Height = h;
        mt->Attachment = 4;  // middle left
        mt->Style = textStyle;
        auto& text = static_cast<TkqDXFMText&>(b.Emit(std::move(mt), textColor));
        const TBox3 box = text.GetBox();
        // Laid out at the origin to be measured, then moved into its place.
        text.Point = at(left, (top + bottom) / 2);
        text.Angle = static_cast<float>(angle * kRadToDeg);
        // The qualified call runs the insert base's load step for the new point and angle,
        // bypassing any override.
        text.TkqDXFInsert::Loaded(&conv);
        // A bad box counts as one text height wide.
        width += IsBadBox3(box) ? h : std::fabs(box.BottomRight.X - box.TopLeft.X);
      }
      // Each cell is at least h wide inside its gaps.
      width = std::max(width, h);
      const double right = x + width + 2 * gap;
      const TPoint3 cell[] = {at(x, top), at(right, top), at(right, bottom), at(x, bottom)};
      b.Polyline(cell, true, lineColor);
      // The next cell starts at this one's right edge, so neighbours share a side.
      x = right;
    }
    top = bottom;
  }
}

}  // namespace draftwell
