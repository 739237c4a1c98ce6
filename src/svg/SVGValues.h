#pragma once
// The values of SVG attributes: numbers and lengths, colours and the colour names,
// transform lists, path data with the tessellation of its curves, and style
// declarations. Where SVG and the older reading of the format differ, `Strict` picks
// SVG 1.1: exponents in numbers, the rotation of elliptical arcs, the full list of
// colour keywords (the older one lacks eleven names, cyan and magenta among them, and
// reads "black" as the drawing's foreground colour).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/Geometry.h"

namespace draftwell {

/// An SVG transform: (x, y) maps to (a x + c y + e, b x + d y + f).
struct TsvgMatrix {
  double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;

  TPoint2 Apply(double x, double y) const { return {A * x + C * y + E, B * x + D * y + F}; }
  /// This transform applied after `inner` (inner first, then this).
  TsvgMatrix Then(const TsvgMatrix& outer) const;
  static TsvgMatrix Translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static TsvgMatrix Scale(double x, double y) { return {x, 0, 0, y, 0, 0}; }
  static TsvgMatrix Rotate(double degrees);
  /// Square root of the absolute determinant: how lengths scale on average.
  double MeanScale() const;
  bool IsSimilarity() const;
  bool Invert(TsvgMatrix& out) const;
  bool IsFinite() const;
};

/// The longest leading number of the text (blanks skipped); nullopt when there is none.
/// Without `strict`, "e" is not part of a number.
std::optional<double> SvgNumber(std::string_view text, bool strict);

/// Every number in a list separated by blanks and commas (points, viewBox, dash arrays).
std::vector<double> SvgNumberList(std::string_view text, bool strict);

/// A length in user units: px, pt, pc, mm, cm, in at 96 per inch; em and ex by the font
/// size; a percentage of `reference`. Nullopt when there is no number.
std::optional<double> SvgLength(std::string_view text, bool strict, double reference,
                                double fontSize = 16);

/// A colour value: "#rgb", "#rrggbb", "rgb(r, g, b)" (numbers or percentages) or a
/// keyword, as 0xRRGGBB in the model's byte order (red lowest). Nullopt when the value
/// is no colour.
struct TsvgColor {
  uint32_t Rgb = 0;
  bool None = false;          // "none"
  bool CurrentColor = false;  // "currentColor"
  bool Foreground = false;    // "black" in the older reading: the drawing's foreground
  std::string Url;            // "url(#id)": the id
  /// "url(#id) colour": the colour used when the reference is not found.
  std::optional<uint32_t> Fallback;
};
std::optional<TsvgColor> SvgColor(std::string_view text, bool strict);

/// The colour names known in each reading (lower case).
bool SvgColorKeyword(std::string_view name, bool strict, uint32_t& rgb);
/// The keyword table is sorted and has no name twice (its look-up relies on it).
bool SvgColorKeywordsSorted();

/// A transform list; stops at the first malformed function, keeping what came before.
TsvgMatrix SvgTransform(std::string_view text, bool strict);

/// One subpath of path data as the outline drawn: points and whether it is closed.
struct TsvgSubpath {
  std::vector<TPoint2> Points;
  bool Closed = false;
  /// Path data: the indexes in Points where its commands end (where markers stand).
  std::vector<size_t> Vertices;
};

/// Path data (every command, absolute and relative) as outlines; curves are sampled,
/// elliptical arcs follow the SVG endpoint parameterisation (their rotation is used only
/// when `strict`). `maxPoints` bounds the output: a path past it is cut.
std::vector<TsvgSubpath> SvgPath(std::string_view data, bool strict, size_t maxPoints,
                                 bool* cut = nullptr);

/// The points of an elliptical arc from `from` to `to` (both included).
void SvgArcPoints(TPoint2 from, double rx, double ry, double rotation, bool large, bool sweep,
                  TPoint2 to, std::vector<TPoint2>& out);

/// Style declarations "name: value; ..." as pairs (names lower case, values trimmed,
/// "!important" dropped).
std::vector<std::pair<std::string, std::string>> SvgDeclarations(std::string_view text);

/// Text trimmed of blanks at both ends.
std::string_view SvgTrim(std::string_view text);

}  // namespace draftwell
