/*
 * Parses SVG attribute text into numbers, lengths, colours, transform matrices, flattened path
 * points and style declarations. Nearly every parser takes a strict flag that picks SVG 1.1 rules
 * or the older reading's looser ones. All number scanning goes through ScanNumber, which moves a
 * shared position along the text. SkipSeparators lets blanks and commas sit between values. Path
 * data becomes point lists: arcs, quadratic curves and cubic curves are sampled into points. Each
 * subpath also records which point ends each command, and a maxPoints limit stops parsing.
 * TsvgMatrix supplies the composition used by both transforms and paths.
 */
#include "svg/SVGValues.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>

namespace draftwell {

namespace {

// The SVG colour keywords, sorted. `Older` is false for the eleven names the older
// reading does not know (bisque, cyan, magenta and the "grey" spellings among them).
struct ColorName {
  // Compared with ordinary string_view ordering; the lookup's binary search depends on the table
  // being sorted on this field.
  std::string_view Name;
  uint32_t Rgb;  // 0xRRGGBB
  bool Older;
};
constexpr ColorName kColorNames[] = {
    {"aliceblue", 0xf0f8ff, true},
    {"antiquewhite", 0xfaebd7, true},
    {"aqua", 0x00ffff, true},
    {"aquamarine", 0x7fffd4, true},
    {"azure", 0xf0ffff, true},
    {"beige", 0xf5f5dc, true},
    {"bisque", 0xffe4c4, false},
    {"black", 0x000000, true},
    {"blanchedalmond", 0xffebcd, false},
    {"blue", 0x0000ff, true},
    {"blueviolet", 0x8a2be2, true},
    {"brown", 0xa52a2a, true},
    {"burlywood", 0xdeb887, true},
    {"cadetblue", 0x5f9ea0, true},
    {"chartreuse", 0x7fff00, true},
    {"chocolate", 0xd2691e, true},
    {"coral", 0xff7f50, true},
    {"cornflowerblue", 0x6495ed, true},
    {"cornsilk", 0xfff8dc, true},
    {"crimson", 0xdc143c, true},
    {"cyan", 0x00ffff, false},
    {"darkblue", 0x00008b, true},
    {"darkcyan", 0x008b8b, true},
    {"darkgoldenrod", 0xb8860b, true},
    {"darkgray", 0xa9a9a9, true},
    {"darkgreen", 0x006400, true},
    {"darkgrey", 0xa9a9a9, false},
    {"darkkhaki", 0xbdb76b, true},
    {"darkmagenta", 0x8b008b, true},
    {"darkolivegreen", 0x556b2f, true},
    {"darkorange", 0xff8c00, true},
    {"darkorchid", 0x9932cc, true},
    {"darkred", 0x8b0000, true},
    {"darksalmon", 0xe9967a, true},
    {"darkseagreen", 0x8fbc8f, true},
    {"darkslateblue", 0x483d8b, true},
    {"darkslategray", 0x2f4f4f, true},
    {"darkslategrey", 0x2f4f4f, false},
    {"darkturquoise", 0x00ced1, true},
    {"darkviolet", 0x9400d3, true},
    {"deeppink", 0xff1493, true},
    {"deepskyblue", 0x00bfff, true},
    {"dimgray", 0x696969, true},
    {"dimgrey", 0x696969, false},
    {"dodgerblue", 0x1e90ff, true},
    {"firebrick", 0xb22222, true},
    {"floralwhite", 0xfffaf0, true},
    {"forestgreen", 0x228b22, true},
    {"fuchsia", 0xff00ff, true},
    {"gainsboro", 0xdcdcdc, true},
    {"ghostwhite", 0xf8f8ff, true},
    {"gold", 0xffd700, true},
    {"goldenrod", 0xdaa520, true},
    {"gray", 0x808080, true},
    {"green", 0x008000, true},
    {"greenyellow", 0xadff2f, true},
    {"grey", 0x808080, false},
    {"honeydew", 0xf0fff0, true},
    {"hotpink", 0xff69b4, true},
    {"indianred", 0xcd5c5c, true},
    {"indigo", 0x4b0082, true},
    {"ivory", 0xfffff0, true},
    {"khaki", 0xf0e68c, true},
    {"lavender", 0xe6e6fa, true},
    {"lavenderblush", 0xfff0f5, true},
    {"lawngreen", 0x7cfc00, true},
    {"lemonchiffon", 0xfffacd, true},
    {"lightblue", 0xadd8e6, true},
    {"lightcoral", 0xf08080, true},
    {"lightcyan", 0xe0ffff, true},
    {"lightgoldenrodyellow", 0xfafad2, true},
    {"lightgray", 0xd3d3d3, false},
    {"lightgreen", 0x90ee90, true},
    {"lightgrey", 0xd3d3d3, true},
    {"lightpink", 0xffb6c1, true},
    {"lightsalmon", 0xffa07a, true},
    {"lightseagreen", 0x20b2aa, true},
    {"lightskyblue", 0x87cefa, true},
    {"lightslategray", 0x778899, true},
    {"lightslategrey", 0x778899, false},
    {"lightsteelblue", 0xb0c4de, true},
    {"lightyellow", 0xffffe0, true},
    {"lime", 0x00ff00, true},
    {"limegreen", 0x32cd32, true},
    {"linen", 0xfaf0e6, true},
    {"magenta", 0xff00ff, false},
    {"maroon", 0x800000, true},
    {"mediumaquamarine", 0x66cdaa, true},
    {"mediumblue", 0x0000cd, true},
    {"mediumorchid", 0xba55d3, true},
    {"mediumpurple", 0x9370db, true},
    {"mediumseagreen", 0x3cb371, true},
    {"mediumslateblue", 0x7b68ee, true},
    {"mediumspringgreen", 0x00fa9a, true},
    {"mediumturquoise", 0x48d1cc, true},
    {"mediumvioletred", 0xc71585, true},
    {"midnightblue", 0x191970, true},
    {"mintcream", 0xf5fffa, true},
    {"mistyrose", 0xffe4e1, true},
    {"moccasin", 0xffe4b5, true},
    {"navajowhite", 0xffdead, true},
    {"navy", 0x000080, true},
    {"oldlace", 0xfdf5e6, true},
    {"olive", 0x808000, true},
    {"olivedrab", 0x6b8e23, true},
    {"orange", 0xffa500, true},
    {"orangered", 0xff4500, true},
    {"orchid", 0xda70d6, true},
    {"palegoldenrod", 0xeee8aa, true},
    {"palegreen", 0x98fb98, true},
    {"paleturquoise", 0xafeeee, true},
    {"palevioletred", 0xdb7093, true},
    {"papayawhip", 0xffefd5, true},
    {"peachpuff", 0xffdab9, true},
    {"peru", 0xcd853f, true},
    {"pink", 0xffc0cb, true},
    {"plum", 0xdda0dd, true},
    {"powderblue", 0xb0e0e6, true},
    {"purple", 0x800080, true},
    {"red", 0xff0000, true},
    {"rosybrown", 0xbc8f8f, true},
    {"royalblue", 0x4169e1, true},
    {"saddlebrown", 0x8b4513, true},
    {"salmon", 0xfa8072, true},
    {"sandybrown", 0xf4a460, true},
    {"seagreen", 0x2e8b57, true},
    {"seashell", 0xfff5ee, true},
    {"sienna", 0xa0522d, true},
    {"silver", 0xc0c0c0, true},
    {"skyblue", 0x87ceeb, true},
    {"slateblue", 0x6a5acd, true},
    {"slategray", 0x708090, true},
    {"slategrey", 0x708090, false},
    {"snow", 0xfffafa, true},
    {"springgreen", 0x00ff7f, true},
    {"steelblue", 0x4682b4, true},
    {"tan", 0xd2b48c, true},
    {"teal", 0x008080, true},
    {"thistle", 0xd8bfd8, true},
    {"tomato", 0xff6347, true},
    {"turquoise", 0x40e0d0, true},
    {"violet", 0xee82ee, true},
    {"wheat", 0xf5deb3, true},
    {"white", 0xffffff, true},
    {"whitesmoke", 0xf5f5f5, true},
    {"yellow", 0xffff00, true},
    {"yellowgreen", 0x9acd32, true},
};

// The whitespace characters this parser accepts; other control characters are not blanks.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A number at `pos` (sign, digits, one point, an exponent when strict); advances pos.
bool ScanNumber(std::string_view text, size_t& pos, bool strict, double& value) {
  // Accepts forms such as "5", "-.5" and "5.", but a bare sign or point fails. On failure pos does
  // not move.
  size_t i = pos;
  const size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    ++i;
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      digits = true;
    }
  }
  if (!digits) return false;
  // The exponent counts only when a digit follows, so in "1e" or "1ex" scanning stops before the
  // "e" and leaves it for the caller.
  if (strict && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      i = j;
    }
  }
  std::string_view number = text.substr(start, i - start);
  // std::from_chars does not accept a leading "+", so the sign is removed before conversion.
  if (number.starts_with('+')) number.remove_prefix(1);
  double v = 0;
  const auto [p, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  // An out-of-range conversion becomes ±1e300, chosen by the sign, instead of failing.
  if (ec == std::errc::result_out_of_range) {
    v = number.starts_with('-') ? -1e300 : 1e300;
  } else if (ec != std::errc()) {
    return false;
  }
  (void)p;
  // A non-finite result is stored as 0; pos moves only on success.
  value = std::isfinite(v) ? v : 0;
  pos = i;
  return true;
}

// Any run of blanks and commas counts as one separator, so "1,,2" still yields two numbers.
void SkipSeparators(std::string_view text, size_t& pos) {
  while (pos < text.size() && (IsBlank(text[pos]) || text[pos] == ',')) ++pos;
}

}  // namespace

// Matrices ------------------------------------------------------------------------------

TsvgMatrix TsvgMatrix::Then(const TsvgMatrix& o) const {
  // Returns this matrix followed by o: a point is mapped by this first, then by o (x' = A·x + C·y
  // + E, y' = B·x + D·y + F).
  return {o.A * A + o.C * B, o.B * A + o.D * B,       o.A * C + o.C * D,
          o.B * C + o.D * D, o.A * E + o.C * F + o.E, o.B * E + o.D * F + o.F};
}

TsvgMatrix TsvgMatrix::Rotate(double degrees) {
  const double r = degrees * kPi / 180;
  const double c = std::cos(r), s = std::sin(r);
  return {c, s, -s, c, 0, 0};
}

double TsvgMatrix::MeanScale() const {
  // Square root of the absolute determinant, the geometric mean of the two axis scales. For
  // example, scale(4, 1) gives 2.
  return std::sqrt(std::fabs(A * D - B * C));
}

bool TsvgMatrix::IsSimilarity() const {
  // The two columns (A, B) and (C, D) must be perpendicular and of equal length, within a
  // tolerance relative to the squared sizes of the entries.
  return std::fabs(A * C + B * D) <= 1e-9 * (A * A + B * B + C * C + D * D) &&
         std::fabs((A * A + B * B) - (C * C + D * D)) <= 1e-9 * (A * A + B * B + C * C + D * D);
}

bool TsvgMatrix::Invert(TsvgMatrix& out) const {
  const double det = A * D - B * C;
  // Near-zero or non-finite determinants are refused before any division.
  if (!(std::fabs(det) > 1e-300) || !std::isfinite(det)) return false;
  out.A = D / det;
  out.B = -B / det;
  out.C = -C / det;
  out.D = A / det;
  // The translation of the inverse is the original offset sent back through the inverted linear
  // part.
  out.E = -(out.A * E + out.C * F);
  out.F = -(out.B * E + out.D * F);
  // out is written before this check, so callers must ignore it when false is returned.
  return out.IsFinite();
}

bool TsvgMatrix::IsFinite() const {
  return std::isfinite(A) && std::isfinite(B) && std::isfinite(C) && std::isfinite(D) &&
         std::isfinite(E) && std::isfinite(F);
}

// Numbers and lengths -------------------------------------------------------------------

std::string_view SvgTrim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // Only leading and trailing blanks are removed; a comma is kept.
  return text;
}

std::optional<double> SvgNumber(std::string_view text, bool strict) {
  text = SvgTrim(text);
  size_t pos = 0;
  double v = 0;
  // Text after the number is ignored, so "12px" reads as 12.
  if (!ScanNumber(text, pos, strict, v)) return std::nullopt;
  return v;
}

std::vector<double> SvgNumberList(std::string_view text, bool strict) {
  std::vector<double> out;
  size_t pos = 0;
  while (pos < text.size()) {
    SkipSeparators(text, pos);
    double v = 0;
    // A character that cannot start a number is skipped one at a time. For example, in the older
    // reading "1e5" gives [1, 5] because the "e" is stepped over.
    if (pos < text.size() && ScanNumber(text, pos, strict, v)) {
      out.push_back(v);
    } else if (pos < text.size()) {
      ++pos;  // anything else separates numbers
    }
  }
  return out;
}

std::optional<double> SvgLength(std::string_view text, bool strict, double reference,
                                double fontSize) {
  text = SvgTrim(text);
  size_t pos = 0;
  double v = 0;
  if (!ScanNumber(text, pos, strict, v)) return std::nullopt;
  // The unit is whatever follows the number, trimmed and lowercased. Lengths come out in user
  // units at 96 per inch; for example, "12pt" gives 16.
  const std::string unit = Lower(SvgTrim(text.substr(pos)));
  if (unit == "%") return v * reference / 100;
  if (unit == "pt") return v * 96 / 72;
  if (unit == "pc") return v * 16;
  if (unit == "mm") return v * 96 / 25.4;
  if (unit == "cm") return v * 96 / 2.54;
  if (unit == "in") return v * 96;
  if (unit == "em") return v * fontSize;
  if (unit == "ex") return v * fontSize / 2;
  // No unit, "px", or any unknown unit is taken as user units.
  return v;
}

// Colours -------------------------------------------------------------------------------

bool SvgColorKeywordsSorted() {
  // Checks that the colour table is strictly ascending with no duplicate names, which is what the
  // lower_bound lookup in SvgColorKeyword needs.
  return std::is_sorted(std::begin(kColorNames), std::end(kColorNames),
                        [](const ColorName& a, const ColorName& b) { return a.Name < b.Name; }) &&
         std::adjacent_find(std::begin(kColorNames), std::end(kColorNames),
                            [](const ColorName& a, const ColorName& b) {
                              return a.Name == b.Name;
                            }) == std::end(kColorNames);
}

bool SvgColorKeyword(std::string_view name, bool strict, uint32_t& rgb) {
  const auto* it =
      std::lower_bound(std::begin(kColorNames), std::end(kColorNames), name,
                       [](const ColorName& c, std::string_view n) { return c.Name < n; });
  // The match is exact and case-sensitive, so callers lowercase the name first. The older reading
  // also rejects names whose Older flag is false.
  if (it == std::end(kColorNames) || it->Name != name || (!strict && !it->Older)) return false;
  rgb = it->Rgb;
  return true;
}

namespace {

uint32_t ToModel(uint32_t rrggbb) {
  // Swaps the outer bytes so red lands in the low byte: 0x102030 becomes 0x302010.
  return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16);
}

int Channel(double v) {
  // Clamps to 0–255 and rounds half away from zero: 300 gives 255, and 127.5 gives 128.
  return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0)));
}

}  // namespace

std::optional<TsvgColor> SvgColor(std::string_view text, bool strict) {
  // The whole value is lowercased, so keywords and function names match in any letter case.
  std::string value = Lower(SvgTrim(text));
  TsvgColor out;
  if (value.starts_with("url(")) {
    const size_t close = value.find(')');
    std::string_view ref = SvgTrim(std::string_view(value).substr(
        4, close == std::string::npos ? std::string::npos : close - 4));
    // A quoted reference has its first and last characters dropped as the quote pair.
    if (!ref.empty() && (ref.front() == '\'' || ref.front() == '"'))
      ref = ref.substr(1, ref.size() - 2);
    if (ref.starts_with('#')) ref.remove_prefix(1);
    // Ids keep their letter case: take the same span of the original text.
    const std::string_view original = SvgTrim(text);
    // The reference is found again in the lowercased original text so that the id keeps its
    // original letter case. If it is not found, the lowercased reference is used.
    const size_t at = Lower(original).find(std::string(ref));
    out.Url = std::string(at == std::string::npos ? ref : original.substr(at, ref.size()));
    if (close != std::string::npos) {
      // Only a plain colour after the closing parenthesis becomes the fallback; "none" and a
      // nested url are dropped.
      if (auto fallback = SvgColor(std::string_view(value).substr(close + 1), strict);
          fallback && !fallback->None && fallback->Url.empty())
        out.Fallback = fallback->Rgb;
    }
    return out;
  }
  if (value == "none") {
    out.None = true;
    return out;
  }
  if (value == "currentcolor") {
    out.CurrentColor = true;
    return out;
  }
  if (value.starts_with("rgb")) {
    const size_t open = value.find('(');
    if (open == std::string::npos) return std::nullopt;
    size_t pos = open + 1;
    int channels[3] = {};
    for (int& ch : channels) {
      SkipSeparators(value, pos);
      double v = 0;
      if (!ScanNumber(value, pos, true, v)) return std::nullopt;
      // A percentage is scaled to 0–255: "50%" gives 127.5, which rounds to 128. Anything after
      // the third value, including the ")", is not checked.
      if (pos < value.size() && value[pos] == '%') {
        v = v * 255 / 100;
        ++pos;
      }
      ch = Channel(v);
    }
    // Packed with red in the low byte, the same order ToModel produces.
    out.Rgb = static_cast<uint32_t>(channels[0]) | static_cast<uint32_t>(channels[1]) << 8 |
              static_cast<uint32_t>(channels[2]) << 16;
    return out;
  }
  if (strict && value.starts_with("hsl")) {
    const size_t open = value.find('(');
    if (open == std::string::npos) return std::nullopt;
    size_t pos = open + 1;
    double hsl[3] = {};
    for (double& v : hsl) {
      SkipSeparators(value, pos);
      if (!ScanNumber(value, pos, true, v)) return std::nullopt;
      if (pos < value.size() && value[pos] == '%') ++pos;
    }
    // The hue is brought into 0–360 even when negative (−90 becomes 270) and divided into 60°
    // sectors.
    const double h = std::fmod(std::fmod(hsl[0], 360) + 360, 360) / 60;
    const double sat = std::clamp(hsl[1] / 100, 0.0, 1.0),
                 light = std::clamp(hsl[2] / 100, 0.0, 1.0);
    // Example: hsl(120, 100%, 50%) gives h = 2, chroma 1, x 0 and m 0. Sector 2 of the table then
    // gives pure green, 255.
    const double chroma = (1 - std::fabs(2 * light - 1)) * sat;
    const double x = chroma * (1 - std::fabs(std::fmod(h, 2) - 1));
    const double m = light - chroma / 2;
    double rgb[3] = {0, 0, 0};
    const int sector = static_cast<int>(h) % 6;
    const double table[6][3] = {{chroma, x, 0}, {x, chroma, 0}, {0, chroma, x},
                                {0, x, chroma}, {x, 0, chroma}, {chroma, 0, x}};
    for (int k = 0; k < 3; ++k) rgb[k] = (table[sector][k] + m) * 255;
    out.Rgb = static_cast<uint32_t>(Channel(rgb[0])) | static_cast<uint32_t>(Channel(rgb[1])) << 8 |
              static_cast<uint32_t>(Channel(rgb[2])) << 16;
    return out;
  }
  if (value.starts_with('#')) {
    std::string hex;
    // Only the leading hex digits are taken. Three digits are doubled ("#abc" becomes "aabbcc");
    // any count other than 3 or 6, such as "#abcd", is rejected.
    for (size_t i = 1; i < value.size() && std::isxdigit(static_cast<unsigned char>(value[i])); ++i)
      hex += value[i];
    if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
    if (hex.size() != 6) return std::nullopt;
    uint32_t v = 0;
    std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
    out.Rgb = ToModel(v);
    return out;
  }
  std::string name;
  // The keyword is the leading run of letters; anything after it is ignored.
  for (char c : value) {
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    name += c;
  }
  // In the older reading a "cl" prefix is removed, so "clred" looks up "red".
  if (!strict && name.starts_with("cl")) name.erase(0, 2);
  uint32_t rgb = 0;
  if (SvgColorKeyword(name, strict, rgb)) {
    out.Rgb = ToModel(rgb);
    // In the older reading only the name black is flagged as Foreground.
    out.Foreground = !strict && name == "black";
    return out;
  }
  // The older reading takes an unknown name as black.
  if (!strict && !name.empty()) return out;
  return std::nullopt;
}

// Transforms ----------------------------------------------------------------------------

TsvgMatrix SvgTransform(std::string_view text, bool strict) {
  TsvgMatrix m;
  size_t pos = 0;
  while (pos < text.size()) {
    // Each loop step reads one "name(args)" function. Separators between functions are optional.
    SkipSeparators(text, pos);
    const size_t nameStart = pos;
    while (pos < text.size() && std::isalpha(static_cast<unsigned char>(text[pos]))) ++pos;
    const std::string name = Lower(text.substr(nameStart, pos - nameStart));
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (name.empty() || pos >= text.size() || text[pos] != '(') break;
    ++pos;
    std::vector<double> args;
    while (pos < text.size() && text[pos] != ')') {
      SkipSeparators(text, pos);
      double v = 0;
      if (pos < text.size() && text[pos] == ')') break;
      // A bad number stops parsing and returns the functions already combined, skipping the
      // finiteness check at the end.
      if (!ScanNumber(text, pos, strict, v)) return m;
      args.push_back(v);
      // More than six arguments cannot fit any function, so parsing stops there.
      if (args.size() > 6) return m;
    }
    if (pos >= text.size()) break;
    ++pos;
    TsvgMatrix f;
    const size_t n = args.size();
    if (name == "matrix" && n == 6) {
      f = {args[0], args[1], args[2], args[3], args[4], args[5]};
    } else if (name == "translate" && (n == 1 || n == 2)) {
      // translate with one argument leaves Y unmoved, and scale with one argument scales both axes
      // by it.
      f = TsvgMatrix::Translate(args[0], n == 2 ? args[1] : 0);
    } else if (name == "scale" && (n == 1 || n == 2)) {
      f = TsvgMatrix::Scale(args[0], n == 2 ? args[1] : args[0]);
    } else if (name == "rotate" && (n == 1 || n == 3)) {
      f = TsvgMatrix::Rotate(args[0]);
      if (n == 3)
        f = TsvgMatrix::Translate(-args[1], -args[2])
                .Then(f)
                .Then(TsvgMatrix::Translate(args[1], args[2]));
    } else if (name == "skewx" && n == 1) {
      // skewX fills only the C entry (x gains tan·y); skewY fills only B.
      f.C = std::tan(args[0] * kPi / 180);
    } else if (name == "skewy" && n == 1) {
      f.B = std::tan(args[0] * kPi / 180);
    } else {
      break;  // a malformed list keeps what came before
    }
    // Functions apply right to left: the later one first.
    m = f.Then(m);
  }
  // A non-finite result falls back to the default matrix.
  return m.IsFinite() ? m : TsvgMatrix{};
}

// Paths ---------------------------------------------------------------------------------

void SvgArcPoints(TPoint2 p0, double rx, double ry, double rotation, bool large, bool sweep,
                  TPoint2 p1, std::vector<TPoint2>& out) {
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  // Equal endpoints draw nothing, and p0 itself is never emitted; the caller already holds it as
  // the current point.
  if ((p0.X == p1.X && p0.Y == p1.Y)) return;
  // A zero radius turns the arc into a straight segment to p1.
  if (rx < 1e-12 || ry < 1e-12) {
    out.push_back(p1);
    return;
  }
  const double phi = rotation * kPi / 180;
  const double cp = std::cos(phi), sp = std::sin(phi);
  const double dx = (p0.X - p1.X) / 2, dy = (p0.Y - p1.Y) / 2;
  // The half-difference of the endpoints, rotated into the ellipse's own axes.
  const double x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Radii too small to reach between the endpoints are scaled up by √λ until the ellipse just
  // fits.
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  // The flags choose one of the two possible centres: the sign is negative when large equals
  // sweep.
  if (large == sweep) k = -k;
  const double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
  const double cx = cp * cx1 - sp * cy1 + (p0.X + p1.X) / 2;
  const double cy = sp * cx1 + cp * cy1 + (p0.Y + p1.Y) / 2;
  const double t1 = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
  double dt = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx) - t1;
  // The sweep flag fixes the direction of turn. The angle span is shifted by a full turn so it
  // runs positive when sweep is set and negative otherwise.
  if (sweep && dt < 0) dt += 2 * kPi;
  if (!sweep && dt > 0) dt -= 2 * kPi;
  // Points scale with the angle at 96 per full turn, with at least 3: a half turn gives 48.
  const int n = std::clamp(static_cast<int>(std::ceil(std::fabs(dt) / (2 * kPi) * 96)), 3, 96);
  for (int i = 1; i <= n; ++i) {
    if (i == n) {
      // The last point is p1 exactly, not computed, so rounding cannot move the endpoint.
      out.push_back(p1);
      break;
    }
    const double t = t1 + dt * i / n;
    const double ex = rx * std::cos(t), ey = ry * std::sin(t);
    out.push_back({cp * ex - sp * ey + cx, sp * ex + cp * ey + cy});
  }
}

namespace {

// Adaptive subdivision of a quadratic curve by the flatness of its control polygon.
void Quadratic(TPoint2 p1, TPoint2 c, TPoint2 p2, int depth, std::vector<TPoint2>& out) {
  // The cross product equals the chord length times the control point's distance from the chord
  // line.
  const double d = std::fabs((c.X - p2.X) * (p2.Y - p1.Y) - (c.Y - p2.Y) * (p2.X - p1.X));
  const double chord = (p2.X - p1.X) * (p2.X - p1.X) + (p2.Y - p1.Y) * (p2.Y - p1.Y);
  // m is the curve's point at t = ½.
  const TPoint2 m{(p1.X + 2 * c.X + p2.X) / 4, (p1.Y + 2 * c.Y + p2.Y) / 4};
  bool flat = depth > 16;
  if (!flat) {
    // When the control point lies on the chord line, the curve is flat once the control point is
    // within 2 (summed over X and Y) of the chord's midpoint.
    if (d <= 1e-30)
      flat = std::fabs(c.X - p1.X + c.X - p2.X) + std::fabs(c.Y - p1.Y + c.Y - p2.Y) <= 4;
    else
      flat = d * d <= chord / 2 * 1e-2;
  }
  // Only the interior midpoints are pushed, never p2; SvgPath appends the endpoint after the call.
  if (flat) {
    out.push_back(m);
    return;
  }
  // A de Casteljau split at t = ½: the halves share m, and their control points are the midpoints
  // of the control polygon's legs.
  Quadratic(p1, {(p1.X + c.X) / 2, (p1.Y + c.Y) / 2}, m, depth + 1, out);
  out.push_back(m);
  Quadratic(m, {(c.X + p2.X) / 2, (c.Y + p2.Y) / 2}, p2, depth + 1, out);
}

void Cubic(TPoint2 p0, TPoint2 c1, TPoint2 c2, TPoint2 p, std::vector<TPoint2>& out) {
  constexpr int kSamples = 24;
  // 23 evenly spaced interior samples and then the exact endpoint; p0 is not emitted.
  for (int k = 1; k < kSamples; ++k) {
    const double t = static_cast<double>(k) / kSamples, u = 1 - t;
    out.push_back(
        {u * u * u * p0.X + 3 * u * u * t * c1.X + 3 * u * t * t * c2.X + t * t * t * p.X,
         u * u * u * p0.Y + 3 * u * u * t * c1.Y + 3 * u * t * t * c2.Y + t * t * t * p.Y});
  }
  out.push_back(p);
}

int ArgCount(char command) {
  // How many numbers one repetition of each command consumes; Z and unknown letters take none.
  switch (std::toupper(static_cast<unsigned char>(command))) {
    case 'M':
    case 'L':
    case 'T':
      return 2;
    case 'H':
    case 'V':
      return 1;
    case 'C':
      return 6;
    case 'S':
    case 'Q':
      return 4;
    case 'A':
      return 7;
    default:
      return 0;
  }
}

}  // namespace

std::vector<TsvgSubpath> SvgPath(std::string_view data, bool strict, size_t maxPoints, bool* cut) {
  std::vector<TsvgSubpath> paths;
  size_t total = 0;
  TPoint2 current{0, 0}, start{0, 0};
  TPoint2 lastControl{0, 0};
  char lastCommand = 0;
  char command = 0;
  size_t pos = 0;
  // The points of the subpath being drawn (one from the current point when none is).
  auto open = [&]() -> std::vector<TPoint2>& {
    if (paths.empty()) paths.emplace_back().Points.push_back(current);
    return paths.back().Points;
  };
  auto point = [&](TPoint2 p) { open().push_back(p); };
  // The first control point of a smooth curve: the last one reflected about the current
  // point when the command before was a curve of the same kind.
  auto reflected = [&](char plain, char smooth) {
    // lastCommand holds uppercase letters, so relative and absolute curves both count. After any
    // other command the control point is the current point.
    return lastCommand == plain || lastCommand == smooth
               ? TPoint2{2 * current.X - lastControl.X, 2 * current.Y - lastControl.Y}
               : current;
  };
  while (pos < data.size()) {
    SkipSeparators(data, pos);
    if (pos >= data.size()) break;
    const char c = data[pos];
    // "e" and "E" are never commands here; they are left to number scanning.
    if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E') {
      if (!std::strchr("MmLlHhVvCcSsQqTtAaZz", c)) break;  // an error ends the path
      // SVG 1.1: path data starts with a move; the older reading starts at the origin.
      if (strict && paths.empty() && c != 'M' && c != 'm') break;
      command = c;
      ++pos;
      if (c == 'Z' || c == 'z') {
        if (!paths.empty()) {
          paths.back().Closed = true;
          // Closing returns the current point to the subpath's start. With command cleared,
          // numbers that follow Z end the path.
          current = start;
        }
        lastCommand = 'Z';
        command = 0;
        continue;
      }
      continue;
    }
    // Numbers before any command end the path.
    if (!command) break;
    const int count = ArgCount(command);
    double a[7] = {};
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
      SkipSeparators(data, pos);
      // The older reading knows no exponents: "e" separates two numbers.
      while (!strict && pos < data.size() && (data[pos] == 'e' || data[pos] == 'E')) {
        ++pos;
        SkipSeparators(data, pos);
      }
      if (command == 'A' || command == 'a') {
        // The flags may be written without separators ("a1 1 0 01 5 5").
        if ((i == 3 || i == 4) && pos < data.size() && (data[pos] == '0' || data[pos] == '1')) {
          a[i] = data[pos] - '0';
          ++pos;
          continue;
        }
        // SVG 1.1 knows no other flag values: the path ends before such an arc.
        if ((i == 3 || i == 4) && strict) {
          ok = false;
          break;
        }
      }
      ok = ScanNumber(data, pos, strict, a[i]);
    }
    if (!ok) break;
    const bool relative = std::islower(static_cast<unsigned char>(command)) != 0;
    const double ox = relative ? current.X : 0, oy = relative ? current.Y : 0;
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
    switch (upper) {
      case 'M': {
        current = {a[0] + ox, a[1] + oy};
        start = current;
        // Every moveto opens a new subpath, even when the previous one holds only its start point.
        paths.emplace_back().Points.push_back(current);
        // Further pairs of a moveto are linetos.
        command = relative ? 'l' : 'L';
        break;
      }
      case 'L':
        current = {a[0] + ox, a[1] + oy};
        point(current);
        break;
      case 'H':
        current.X = a[0] + ox;
        point(current);
        break;
      case 'V':
        current.Y = a[0] + oy;
        point(current);
        break;
      case 'C':
      case 'S': {
        TPoint2 c1, c2, p;
        if (upper == 'C') {
          c1 = {a[0] + ox, a[1] + oy};
          c2 = {a[2] + ox, a[3] + oy};
          p = {a[4] + ox, a[5] + oy};
        } else {
          c1 = reflected('C', 'S');
          c2 = {a[0] + ox, a[1] + oy};
          p = {a[2] + ox, a[3] + oy};
        }
        Cubic(current, c1, c2, p, open());
        lastControl = c2;
        current = p;
        break;
      }
      case 'Q':
      case 'T': {
        TPoint2 c1, p;
        if (upper == 'Q') {
          c1 = {a[0] + ox, a[1] + oy};
          p = {a[2] + ox, a[3] + oy};
        } else {
          c1 = reflected('Q', 'T');
          p = {a[0] + ox, a[1] + oy};
        }
        Quadratic(current, c1, p, 0, open());
        // Quadratic emits only the interior points, so the endpoint is added here.
        paths.back().Points.push_back(p);
        lastControl = c1;
        current = p;
        break;
      }
      case 'A': {
        const TPoint2 p{a[5] + ox, a[6] + oy};
        // The older reading ignores the arc's axis rotation.
        SvgArcPoints(current, a[0], a[1], strict ? a[2] : 0, a[3] != 0, a[4] != 0, p, open());
        current = p;
        break;
      }
      default:
        break;
    }
    if (!paths.empty() && !paths.back().Points.empty()) {
      TsvgSubpath& sub = paths.back();
      // Records the index of the point that ends each command. A command that added no point, such
      // as an arc with equal endpoints, adds no duplicate index.
      if (sub.Vertices.empty() || sub.Vertices.back() != sub.Points.size() - 1)
        sub.Vertices.push_back(sub.Points.size() - 1);
    }
    lastCommand = upper == 'M' ? 'M' : upper;
    total = 0;
    for (const TsvgSubpath& s : paths) total += s.Points.size();
    // The limit is checked after a whole command, so the points returned can exceed maxPoints by
    // that command's points.
    if (total > maxPoints) {
      if (cut) *cut = true;
      break;
    }
  }
  return paths;
}

// Declarations --------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> SvgDeclarations(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  while (pos < text.size()) {
    // Each ";" ends a declaration, so an empty or trailing ";" just yields an empty piece.
    size_t end = text.find(';', pos);
    if (end == std::string_view::npos) end = text.size();
    // A ";" inside url(...) or quotes does not end the declaration (data URLs do not
    // occur in styles often, but fonts names are quoted).
    const std::string_view decl = text.substr(pos, end - pos);
    pos = end + 1;
    const size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    // Names are lowercased. Values keep their letter case and are only trimmed.
    std::string name = Lower(SvgTrim(decl.substr(0, colon)));
    std::string_view value = SvgTrim(decl.substr(colon + 1));
    // Everything from "!important" on is dropped from the value.
    if (const size_t bang = value.find("!important"); bang != std::string_view::npos)
      value = SvgTrim(value.substr(0, bang));
    if (name.empty()) continue;
    // Repeated names are all kept in order, so a later entry can override an earlier one.
    out.emplace_back(std::move(name), std::string(value));
  }
  return out;
}

}  // namespace draftwell
