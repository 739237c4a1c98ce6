/*
 * Reads an SVG document into the converter's drawing model. Read prepares the drawing sections, an
 * Arial style and a downward Y axis, then parses the XML (inflating gzip first) and hands the
 * first svg element to a TImpl. TImpl first collects every id and style-sheet rule in the tree
 * (Collect); then Root sets the viewport and walks the elements. WalkElement resolves each
 * element's style (inherited values, then presentation attributes, sheet rules and the style
 * attribute), its transform and its clip, and dispatches it to shapes, text, images, uses, nested
 * documents or groups. Shapes become fill areas (plain, gradient or pattern) and stroke polylines
 * or clipped bands; groups, symbols, markers and clipped elements become blocks placed by
 * references or clips. TImpl's shared state (Container, CurrentNode, Expanding, Visits) is saved
 * and restored around every block, and the Strict option switches between an SVG 1.1 reading and
 * an older one throughout.
 */
#include "svg/SVG.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <unordered_map>

#include "fonts/TTF.h"
#include "fonts/TextFontServices.h"
#include "model/Blocks.h"
#include "model/DrawingSections.h"
#include "model/Hatch.h"
#include "model/Image.h"
#include "model/SimpleEntities.h"
#include "model/Tables.h"
#include "model/Text.h"
#include "svg/SVGEntities.h"
#include "svg/SVGXml.h"

namespace draftwell {

// One options object for the whole process, built on the first call as a function-local static;
// every caller gets the same object, so a change made through one is seen by all the others.
TsvgReadOptions& SvgReadOptions() {
  static TsvgReadOptions options;
  return options;
}

// Accepts standard and URL-safe Base64 alike ('+' or '-' as 62, '/' or '_' as 63). Every other
// character, including '=' padding, line breaks and spaces, is skipped, so no input is ever
// rejected. Each full group of four symbols yields three bytes.
std::string SvgBase64Decode(std::string_view text) {
  std::string out;
  // Three bytes for every four symbols, plus room for a partial tail; this is only an estimate,
  // because skipped characters make the output shorter.
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int count = 0;
  for (char ch : text) {
    int v = -1;
    if (ch >= 'A' && ch <= 'Z')
      v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z')
      v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9')
      v = ch - '0' + 52;
    else if (ch == '+' || ch == '-')
      v = 62;
    else if (ch == '/' || ch == '_')
      v = 63;
    // Skipping '=' here is what makes padding harmless: the tail after the last full group is
    // handled by the leftover count after the loop.
    if (v < 0) continue;
    // Collects up to 24 bits, six per symbol, before they are split into three bytes.
    bits = bits << 6 | static_cast<uint32_t>(v);
    if (++count == 4) {
      out += static_cast<char>(bits >> 16 & 0xFF);
      out += static_cast<char>(bits >> 8 & 0xFF);
      out += static_cast<char>(bits & 0xFF);
      bits = 0;
      count = 0;
    }
  }
  // Two leftover symbols carry 12 bits, whose top 8 form one byte. For example, "QQ==" leaves bits
  // = 16<<6|16 = 1040, and 1040>>4 = 65, which is 'A'.
  if (count == 2) out += static_cast<char>(bits >> 4 & 0xFF);
  // Three leftover symbols carry 18 bits, which give two bytes at shifts 10 and 2; the low 2 bits
  // are dropped. A single leftover symbol (6 bits) yields nothing.
  if (count == 3) {
    out += static_cast<char>(bits >> 10 & 0xFF);
    out += static_cast<char>(bits >> 2 & 0xFF);
  }
  return out;
}

namespace {

using TkqReportKind = TkqLoadReport::TkqReportKind;

// A resolved paint value. Unset means the property was never given (Fill and TextChunk choose the
// default); None paints nothing; Color uses Rgb; Current takes the style's Color when the paint is
// used; Url names a paint server by id, with an optional fallback colour. operator== lets TStyle
// compare by value.
struct TPaint {
  enum class Kind : uint8_t { Unset, None, Color, Url, Current };
  Kind Type = Kind::Unset;
  uint32_t Rgb = 0;
  bool Foreground = false;
  std::string Url;
  std::optional<uint32_t> Fallback;
  bool operator==(const TPaint&) const = default;
};

// Stroke starts from this value, so an element that says nothing of its stroke is never stroked.
TPaint NoPaint() {
  TPaint p;
  p.Type = TPaint::Kind::None;
  return p;
}

// The inherited properties of an element.
struct TStyle {
  TPaint Fill;
  // Fill stays Unset while Stroke starts as None. Fill and TextChunk read Unset as black or the
  // foreground colour, while Stroke treats Unset like None.
  TPaint Stroke = NoPaint();
  double FillOpacity = 1, StrokeOpacity = 1, StrokeWidth = 1;
  std::vector<double> Dashes;
  // The initial font size in user units. Percent and em sizes resolve against the parent's size
  // (see Property), so the first level resolves against this 16.
  double FontSize = 16;
  std::string FontFamily;
  bool Bold = false, Italic = false;
  int Anchor = 0;  // 0 start, 1 middle, 2 end
  bool Visible = true;
  uint32_t Color = 0;  // currentColor
  // Set by GroupChildren for everything inside a group. The older reading's Fill skips an unset
  // fill when this is set.
  bool InGroup = false;
  bool ClipEvenOdd = false;  // clip-rule
  bool FillEvenOdd = false;  // fill-rule
  std::string Markers[3];    // marker-start, marker-mid, marker-end
  // ContentBlock compares whole styles, so a block is shared only by references that hand it an
  // identical inherited style.
  bool operator==(const TStyle&) const = default;
};

// What one element adds that is not inherited.
struct TOwn {
  // Unlike TStyle, these values start afresh on every element; callers multiply Opacity down the
  // tree themselves, through Walk's opacity argument.
  double Opacity = 1;
  bool Display = true;
  std::string ClipPath;  // the clip-path value
  bool OverflowVisible = false;
};

// A simple selector: at most one element name, one id and any number of classes, plus the
// declarations of its rule. ParseStyleSheet drops combinators and attribute or pseudo selectors
// rather than approximating them.
struct TRule {
  std::string Element;  // empty: any
  std::string Id;
  std::vector<std::string> Classes;
  std::vector<std::pair<std::string, std::string>> Declarations;
};

struct TBounds {
  // The bounds start inverted, so the first Add sets all four limits; until then Valid is false
  // and Width and Height are negative.
  double MinX = 1e300, MinY = 1e300, MaxX = -1e300, MaxY = -1e300;
  void Add(TPoint2 p) {
    MinX = std::min(MinX, p.X);
    MinY = std::min(MinY, p.Y);
    MaxX = std::max(MaxX, p.X);
    MaxY = std::max(MaxY, p.Y);
  }
  bool Valid() const { return MinX <= MaxX && MinY <= MaxY; }
  double Width() const { return MaxX - MinX; }
  double Height() const { return MaxY - MinY; }
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// SVG's affine (a b c d e f) as the model's 3D matrix: (a, b) becomes the X axis, (c, d) the Y
// axis and (e, f) the offset, with Z left as in the identity.
TMatrix3 ToMatrix3(const TsvgMatrix& m) {
  TMatrix3 out = IdentityMatrix3();
  out.XAxis = {m.A, m.B, 0};
  out.YAxis = {m.C, m.D, 0};
  out.Offset = {m.E, m.F, 0};
  return out;
}

// The text of a document run as the model's text: ASCII as it stands, every other
// character as a Unicode escape.
std::string ModelText(std::string_view text, bool utf8) {
  std::string out;
  // A code point above 0xFFFF is written as a UTF-16 surrogate pair, that is, as two escapes. For
  // U+1F600: 0x1F600-0x10000 = 0xF600, so the high half is 0xD800+(0xF600>>10) = 0xD83D and the
  // low half is 0xDC00+(0xF600&0x3FF) = 0xDE00.
  auto escape = [&out](uint32_t code) {
    char buf[16];
    if (code > 0xFFFF) {
      code -= 0x10000;
      std::snprintf(buf, sizeof buf, "\\U+%04X", 0xD800 + (code >> 10));
      out += buf;
      code = 0xDC00 + (code & 0x3FF);
    }
    std::snprintf(buf, sizeof buf, "\\U+%04X", code);
    out += buf;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      // The escape form itself starts with a backslash, so a literal backslash is escaped too; '%'
      // gets the same treatment.
      if (c == '\\' || c == '%')
        escape(c);
      else
        out += static_cast<char>(c);
      continue;
    }
    // A document that is not UTF-8 has each byte at or above 0x80 taken as its own code point, one
    // escape per byte.
    if (!utf8) {
      escape(c);
      continue;
    }
    // The lead byte gives the number of continuation bytes. A stray continuation byte (0x80 to
    // 0xBF) gives 0 and fails `ok` below.
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t code = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
    // All continuation bytes must lie inside the text; a sequence cut off at the end becomes
    // U+FFFD.
    bool ok = extra > 0 && i + static_cast<size_t>(extra) < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto n = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((n & 0xC0) != 0x80) ok = false;
      code = code << 6 | (n & 0x3F);
    }
    // On a bad sequence only the lead byte is replaced; `i` is not moved past its continuation
    // bytes. Each of those is then visited on its own and, lying in 0x80 to 0xBF, also becomes
    // U+FFFD.
    if (!ok) {
      escape(0xFFFD);
      continue;
    }
    // Steps over the continuation bytes that were just decoded.
    i += static_cast<size_t>(extra);
    escape(code);
  }
  return out;
}

}  // namespace

// The reader's working state for one document.
struct TsvgReader::TImpl {
  TImpl(TsvgReader& reader, TkqDXFConverter& converter, const TsvgReadOptions& options)
      : Reader(reader), Conv(converter), Strict(options.Strict) {}

  TsvgReader& Reader;
  TkqDXFConverter& Conv;
  bool Strict;
  // Read sets this from the XML parse. It decides how ModelText reads bytes at or above 0x80.
  bool Utf8 = true;
  // Filled by Collect before anything is drawn, so references work in any document order. When an
  // id appears twice, the first element in document order keeps it (try_emplace).
  std::unordered_map<std::string, const TsvgNode*> Ids;
  std::vector<TRule> Rules;
  // The reference sizes for percentage lengths. Root replaces these defaults before any element is
  // walked.
  double ViewportWidth = 100, ViewportHeight = 100;
  // Every element drawn, measured or used as a marker counts one visit. Collect raises the budget
  // by 4 for each element, so larger documents get proportionally more room above kMaxVisits.
  int64_t Visits = 0;
  int64_t VisitBudget = kMaxVisits;
  bool VisitsWarned = false, DepthWarned = false, LoopWarned = false;
  // Each entry is a node whose content is being built. Use, PatternFill, PlaceMarker and AddBounds
  // treat finding a node already here as a reference cycle.
  std::vector<const TsvgNode*> Expanding;  // use targets being expanded
  // Add puts new entities into this container; null means the ENTITIES section. FillBlock and
  // PatternFill swap it and restore it afterwards.
  TkqDXFEntity* Container = nullptr;       // where entities go: ENTITIES or a block
  TkqDXFLayer* Layer = nullptr;
  int LineTypeCounter = 0;
  int BlockCounter = 0;
  // Progress reports at most once for every ProgressStep bytes of source; Read sets it to a
  // thirtieth of the text.
  size_t ProgressStep = 1;
  int64_t LastProgress = 0;
  // New entities are tagged with this element's source range in Add. Callers that place entities
  // for another node save and restore it.
  const TsvgNode* CurrentNode = nullptr;
  // The element that is being drawn into the block its clip path clips.
  const TsvgNode* Unclipped = nullptr;

  // Report -----------------------------------------------------------------------------

  void Unsupported(std::string_view what, int64_t position) {
    // Each report carries a source offset, or -1 when there is no element to point at.
    Conv.Report.Add(TkqReportKind::Unsupported, what, position);
  }

  // Ids and style sheets ---------------------------------------------------------------

  void Collect(const TsvgNode& node) {
    // Walks the whole tree, text nodes excepted, so ids and sheet rules are known wherever they
    // appear relative to their uses.
    for (const auto& child : node.Children) {
      if (child->IsText()) continue;
      // The visit budget grows with the document's size, at four visits for each element.
      VisitBudget += 4;
      if (const std::string* id = child->Attribute("id"); id && !id->empty())
        Ids.try_emplace(*id, child.get());
      // The sheet text is the concatenation of all text children of the style element.
      if (child->Name == "style") {
        std::string text;
        for (const auto& t : child->Children)
          if (t->IsText()) text += t->Text;
        ParseStyleSheet(text);
      }
      Collect(*child);
    }
  }

  // The text is taken by value because comments are erased from it in place.
  void ParseStyleSheet(std::string text) {
    // Comments out, then "selectors { declarations }"; at-rules are skipped.
    for (size_t at = text.find("/*"); at != std::string::npos; at = text.find("/*", at)) {
      const size_t end = text.find("*/", at + 2);
      text.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
    }
    size_t pos = 0;
    while (pos < text.size()) {
      const size_t open = text.find('{', pos);
      if (open == std::string::npos) break;
      // A missing '}' makes the body run to the end of the text and ends the loop after this rule.
      const size_t close = text.find('}', open);
      const std::string_view selectors = SvgTrim(std::string_view(text).substr(pos, open - pos));
      const std::string_view body = std::string_view(text).substr(
          open + 1, (close == std::string::npos ? text.size() : close) - open - 1);
      pos = close == std::string::npos ? text.size() : close + 1;
      if (selectors.starts_with('@')) continue;
      const auto declarations = SvgDeclarations(body);
      size_t s = 0;
      // Splits the selector list on commas; `<=` lets the last (or only) selector through.
      while (s <= selectors.size()) {
        size_t comma = selectors.find(',', s);
        if (comma == std::string_view::npos) comma = selectors.size();
        const std::string_view one = SvgTrim(selectors.substr(s, comma - s));
        s = comma + 1;
        // Selectors with descendant, child, sibling, attribute or pseudo parts are dropped
        // entirely.
        if (one.empty() || one.find_first_of(" >+~[:") != std::string_view::npos) continue;
        TRule rule;
        size_t i = 0;
        // Returns the end of a name: the next '.' or '#', or the end of the selector.
        auto word = [&](size_t from) {
          size_t e = from;
          while (e < one.size() && one[e] != '.' && one[e] != '#') ++e;
          return e;
        };
        // A leading name that does not start with '.' or '#' is the element; "*" matches any
        // element and is stored as empty.
        if (one[0] != '.' && one[0] != '#') {
          const size_t e = word(0);
          rule.Element = std::string(one.substr(0, e));
          if (rule.Element == "*") rule.Element.clear();
          i = e;
        }
        // For example, "rect.a.b#k" gives Element "rect", Classes {a, b} and Id "k". A second '#'
        // part replaces the first.
        while (i < one.size()) {
          const char kind = one[i];
          const size_t e = word(i + 1);
          std::string name(one.substr(i + 1, e - i - 1));
          if (kind == '.')
            rule.Classes.push_back(std::move(name));
          else
            rule.Id = std::move(name);
          i = e;
        }
        // Every selector in a comma-separated list gets its own copy of the rule's declarations.
        rule.Declarations = declarations;
        // Rules keep sheet order, and StyleOf applies them in that order, so a later matching rule
        // wins whatever its specificity.
        Rules.push_back(std::move(rule));
      }
    }
  }

  // Every given part must hold: the element name, the id, and each class as a whole token of the
  // whitespace-separated class attribute.
  bool Matches(const TRule& rule, const TsvgNode& node) const {
    if (!rule.Element.empty() && rule.Element != node.Name) return false;
    if (!rule.Id.empty()) {
      const std::string* id = node.Attribute("id");
      if (!id || *id != rule.Id) return false;
    }
    if (!rule.Classes.empty()) {
      const std::string* cls = node.Attribute("class");
      if (!cls) return false;
      for (const std::string& want : rule.Classes) {
        bool found = false;
        size_t p = 0;
        while (p < cls->size() && !found) {
          while (p < cls->size() && std::isspace(static_cast<unsigned char>((*cls)[p]))) ++p;
          size_t e = p;
          while (e < cls->size() && !std::isspace(static_cast<unsigned char>((*cls)[e]))) ++e;
          // Tokens are compared whole, so the token "ab" does not match class "a"; `e > p` keeps
          // an empty token at the end of the attribute from matching.
          found = cls->compare(p, e - p, want) == 0 && e > p;
          p = e;
        }
        if (!found) return false;
      }
    }
    return true;
  }

  // Properties -------------------------------------------------------------------------

  TPaint Paint(std::string_view value, const TPaint& inherited) {
    // Property already returns on an exact "inherit"; this check catches other casings.
    const std::string v = Lower(SvgTrim(value));
    if (v == "inherit") return inherited;
    const std::optional<TsvgColor> c = SvgColor(value, Strict);
    TPaint p;
    // An unparsable value keeps the parent's paint, as though the declaration were absent.
    if (!c) return inherited;  // an invalid value is ignored
    if (c->None) {
      p.Type = TPaint::Kind::None;
    } else if (c->CurrentColor) {
      p.Type = TPaint::Kind::Current;
    } else if (!c->Url.empty()) {
      p.Type = TPaint::Kind::Url;
      p.Url = c->Url;
      p.Fallback = c->Fallback;
    } else {
      p.Type = TPaint::Kind::Color;
      p.Rgb = c->Rgb;
      p.Foreground = c->Foreground;
    }
    return p;
  }

  // Parses leniently; a percent value is divided by 100 and the result is clamped to [0, 1]. So
  // "50%" gives 0.5, "2" gives 1 and an unparsable value gives 1. Stops also read their offsets
  // with it.
  static double Opacity(std::string_view value) {
    std::optional<double> v = SvgNumber(value, true);
    if (!v) return 1;
    if (value.find('%') != std::string_view::npos) *v /= 100;
    return std::clamp(*v, 0.0, 1.0);
  }

  // Sets one property. Inherited ones go into `style`; ones that are not inherited go into `own`.
  // Unknown names are ignored. Percent lengths refer to the parent's font size or to the
  // viewport's diagonal.
  void Property(TStyle& style, TOwn& own, const TStyle& parent, std::string_view name,
                std::string_view value) {
    value = SvgTrim(value);
    // "inherit" leaves the value StyleOf copied from the parent, or the TOwn default for the
    // properties that are not inherited.
    if (value == "inherit") return;
    if (name == "fill") {
      style.Fill = Paint(value, parent.Fill);
    } else if (name == "stroke") {
      style.Stroke = Paint(value, parent.Stroke);
    } else if (name == "fill-opacity") {
      style.FillOpacity = Opacity(value);
    } else if (name == "stroke-opacity") {
      style.StrokeOpacity = Opacity(value);
    } else if (name == "opacity") {
      own.Opacity = Opacity(value);
    } else if (name == "stroke-width") {
      // Percentages refer to the viewport diagonal and em units to the font size set so far. A
      // font-size declared after stroke-width in the same list therefore does not affect it.
      // Negative widths are ignored.
      if (auto w = SvgLength(value, Strict, Diagonal(), style.FontSize); w && *w >= 0)
        style.StrokeWidth = *w;
    } else if (name == "stroke-dasharray") {
      style.Dashes.clear();
      if (value != "none") {
        for (double d : SvgNumberList(value, Strict)) style.Dashes.push_back(d);
        bool valid = !style.Dashes.empty();
        double sum = 0;
        for (double d : style.Dashes) {
          if (d < 0) valid = false;
          sum += d;
        }
        // An empty list, any negative entry or an all-zero sum gives a solid line.
        if (!valid || sum <= 0) style.Dashes.clear();
        // An odd count is doubled so that dashes and gaps alternate: "5,3,2" becomes 5,3,2,5,3,2.
        if (style.Dashes.size() % 2 == 1) {
          const std::vector<double> once = style.Dashes;
          style.Dashes.insert(style.Dashes.end(), once.begin(), once.end());
        }
      }
    } else if (name == "font-size") {
      // Percent and em sizes resolve against the parent's font size, so 150% under a 16 size gives
      // 24. Zero or negative sizes are ignored.
      if (auto s = SvgLength(value, Strict, parent.FontSize, parent.FontSize); s && *s > 0)
        style.FontSize = *s;
    } else if (name == "font-family") {
      style.FontFamily = std::string(value);
    } else if (name == "font-weight") {
      const std::optional<double> weight = SvgNumber(value, true);
      // Bold for "bold", "bolder" or a numeric weight of 600 or more (such as 700); "lighter" and
      // "normal" are never bold.
      style.Bold = value == "bold" || value == "bolder" ||
                   (value != "lighter" && value != "normal" && weight && *weight >= 600);
    } else if (name == "font-style") {
      style.Italic = value == "italic" || value == "oblique";
    } else if (name == "text-anchor") {
      style.Anchor = value == "middle" ? 1 : value == "end" ? 2 : 0;
    } else if (name == "visibility") {
      style.Visible = value != "hidden" && value != "collapse";
    } else if (name == "display") {
      own.Display = value != "none";
    } else if (name == "clip-path") {
      own.ClipPath = std::string(value);
    } else if (name == "marker-start" || name == "marker-mid" || name == "marker-end") {
      style.Markers[name == "marker-start" ? 0 : name == "marker-mid" ? 1 : 2] = value;
    } else if (name == "marker") {
      for (std::string& m : style.Markers) m = value;
    } else if (name == "clip-rule") {
      style.ClipEvenOdd = value == "evenodd";
    } else if (name == "fill-rule") {
      style.FillEvenOdd = value == "evenodd";
    } else if (name == "overflow") {
      // A visible overflow turns off the viewport clip of symbols, nested documents and markers.
      own.OverflowVisible = value == "visible" || value == "auto";
    } else if (name == "color") {
      // Only a plain colour changes currentColor; none, url() or currentColor keep the inherited
      // value.
      if (auto c = SvgColor(value, Strict); c && !c->None && c->Url.empty() && !c->CurrentColor)
        style.Color = c->Rgb;
    } else if (name == "font") {
      // The shorthand: its size is the part with a unit or a number before the family.
      for (size_t p = 0; p < value.size();) {
        size_t e = value.find(' ', p);
        if (e == std::string_view::npos) e = value.size();
        const std::string_view part = value.substr(p, e - p);
        // For example, in "italic 12px/1.5 serif" only "12px/1.5" starts with a digit, and the
        // text before '/' gives a size of 12. Only the size is taken from the shorthand.
        if (!part.empty() && (std::isdigit(static_cast<unsigned char>(part[0])) || part[0] == '.'))
          if (auto s = SvgLength(part.substr(0, part.find('/')), Strict, parent.FontSize,
                                 parent.FontSize);
              s && *s > 0)
            style.FontSize = *s;
        // Repeated spaces produce empty parts, which the check above skips.
        p = e + 1;
      }
    }
  }

  // Only these attribute names are passed to Property as presentation attributes. Any other
  // attribute is ignored even if Property knows the name.
  static constexpr std::string_view kPresentation[] = {
      "clip-path",      "clip-rule",    "color",       "display",    "fill",
      "fill-opacity",   "fill-rule",    "font",        "font-style", "font-weight",
      "font-family",    "font-size",    "marker",      "marker-end", "marker-mid",
      "marker-start",   "opacity",      "overflow",    "stroke",     "stroke-dasharray",
      "stroke-opacity", "stroke-width", "text-anchor", "visibility"};

  // The style of an element: inherited, then its attributes, the style sheet and its
  // style attribute, later ones winning.
  void StyleOf(const TsvgNode& node, const TStyle& parent, TStyle& style, TOwn& own) {
    style = parent;
    for (const auto& [name, value] : node.Attributes)
      if (std::find(std::begin(kPresentation), std::end(kPresentation), name) !=
          std::end(kPresentation))
        Property(style, own, parent, name, value);
    // Matching sheet rules override presentation attributes and are applied in sheet order; the
    // style attribute, applied next, overrides both.
    for (const TRule& rule : Rules)
      if (Matches(rule, node))
        for (const auto& [name, value] : rule.Declarations)
          Property(style, own, parent, name, value);
    if (const std::string* css = node.Attribute("style"))
      for (const auto& [name, value] : SvgDeclarations(*css))
        Property(style, own, parent, name, value);
  }

  // The normalised diagonal sqrt((w²+h²)/2), used for lengths that follow neither axis. For
  // 100×100 it is 100; for 300×400 it is about 353.6.
  double Diagonal() const {
    return std::sqrt((ViewportWidth * ViewportWidth + ViewportHeight * ViewportHeight) / 2);
  }

  // Axis 0 resolves percentages against the viewport width, 1 against its height and anything else
  // against Diagonal. A missing or unparsable attribute gives the fallback.
  double Length(const TsvgNode& node, std::string_view name, int axis, double fallback,
                const TStyle& style) const {
    const std::string* v = node.Attribute(name);
    if (!v) return fallback;
    const double reference = axis == 0 ? ViewportWidth : axis == 1 ? ViewportHeight : Diagonal();
    return SvgLength(*v, Strict, reference, style.FontSize).value_or(fallback);
  }

  // Output ------------------------------------------------------------------------------

  // Drawing coordinates keep SVG's downward Y axis: the converter is told so (YAxisUp
  // cleared) and the drawing image draws it without mirroring.
  static TPoint3 World(const TsvgMatrix& ctm, TPoint2 p) {
    // Applies the full current transform; Z is always 0.
    const TPoint2 q = ctm.Apply(p.X, p.Y);
    return {q.X, q.Y, 0};
  }

  // Null when the owner refuses the entity (it is freed then).
  TkqDXFEntity* Add(std::unique_ptr<TkqDXFEntity> entity) {
    TkqDXFEntity* raw = entity.get();
    raw->SetConverter(&Conv);
    if (Layer) raw->SetLayer(Layer);
    // The range is set only when the node has an offset and its tag ends inside the converter's
    // source.
    if (CurrentNode && CurrentNode->Offset >= 0 &&
        CurrentNode->TagEnd <= static_cast<int64_t>(Conv.Source().size())) {
      raw->SetSourceStart(Conv.SourceBegin() + CurrentNode->Offset);
      raw->SetSourceEnd(Conv.SourceBegin() + CurrentNode->TagEnd);
    }
    if (Conv.OnCreateEntity) Conv.OnCreateEntity(*raw);
    // With no block being built, entities go to the ENTITIES section.
    TkqDXFEntity* owner = Container ? Container : Conv.EntitiesSection();
    if (!owner || !owner->AddEntity(entity)) return nullptr;
    Conv.LoadEntity(*raw);
    return raw;
  }

  static uint32_t PaintColor(const TPaint& paint, const TStyle& style) {
    // currentColor takes the colour in force on the element that uses the paint.
    return paint.Type == TPaint::Kind::Current ? style.Color : paint.Rgb;
  }

  TkqColor ModelColor(const TPaint& paint, const TStyle& style) const {
    // A colour flagged as foreground becomes clForeground, whatever its Rgb.
    if (paint.Foreground && paint.Type == TPaint::Kind::Color) return clForeground;
    return static_cast<TkqColor>(PaintColor(paint, style) & 0xFFFFFF);
  }

  // Maps opacity to the model's 0–255 transparency: alpha 1 gives 0, alpha 0 gives 255, and alpha
  // 0.5 gives lround(127.5) = 128.
  static uint8_t Transparency(double alpha) {
    return static_cast<uint8_t>(std::lround(255 * (1 - std::clamp(alpha, 0.0, 1.0))));
  }

  // Makes a new line type, named SVGType plus a counter, on every call. Dash lengths are scaled
  // into drawing units: even entries are positive (dashes, at least 1e-9 so a zero dash still
  // draws) and odd entries negative (gaps). For example, {5,3} at scale 2 gives 10, -6. Returns
  // null when there is no line-type table or the table refuses the entry.
  TkqDXFLineType* DashType(const std::vector<double>& dashes, double scale) {
    TkqDXFTable* table = Conv.LineTypes();
    if (!table || dashes.empty()) return nullptr;
    auto lineType = std::make_unique<TkqDXFLineType>();
    lineType->Name = "SVGType" + std::to_string(++LineTypeCounter);
    lineType->Converter = &Conv;
    for (size_t i = 0; i < dashes.size(); ++i) {
      const double d = dashes[i] * scale;
      lineType->Pattern.Add(i % 2 == 0 ? std::max(d, 1e-9) : -d);
    }
    TkqDXFLineType* raw = lineType.get();
    std::unique_ptr<TkqDXFEntity> owned = std::move(lineType);
    if (!table->AddEntity(owned)) return nullptr;
    Conv.LoadEntity(*raw);
    return raw;
  }

  // Fills -------------------------------------------------------------------------------

  struct TStop {
    double Offset = 0;
    uint32_t Rgb = 0;
    double Alpha = 1;
  };

  // Follows "href" from a paint server to the first one in the chain that has `what`.
  const TsvgNode* Inherited(const TsvgNode& server,
                            const std::function<bool(const TsvgNode&)>& has) {
    const TsvgNode* node = &server;
    // Follows at most kMaxDepth links, so a cycle between two servers ends there; a server that
    // names itself stops at once. An href that is not "#id", or that names an unknown id, also
    // ends the search with null.
    for (int hops = 0; node && hops < kMaxDepth; ++hops) {
      if (has(*node)) return node;
      const std::string* href = node->Attribute("href");
      if (!href || !href->starts_with('#')) return nullptr;
      auto it = Ids.find(href->substr(1));
      node = it == Ids.end() || it->second == node ? nullptr : it->second;
    }
    return nullptr;
  }

  // An attribute missing on a server is taken from the first server in its href chain that has it,
  // so a gradient can borrow x1 or gradientUnits from the one it references.
  const std::string* ServerAttribute(const TsvgNode& server, std::string_view name) {
    const TsvgNode* n =
        Inherited(server, [name](const TsvgNode& x) { return x.Attribute(name) != nullptr; });
    return n ? n->Attribute(name) : nullptr;
  }

  std::vector<TStop> Stops(const TsvgNode& server, const TStyle& style) {
    // All stops come from one server: the first in the chain that has any stop child.
    const TsvgNode* holder = Inherited(server, [](const TsvgNode& x) {
      return std::any_of(x.Children.begin(), x.Children.end(),
                         [](const auto& c) { return c->Name == "stop"; });
    });
    std::vector<TStop> stops;
    if (!holder) return stops;
    for (const auto& child : holder->Children) {
      if (child->Name != "stop") continue;
      TStop stop;
      if (const std::string* o = child->Attribute("offset")) stop.Offset = Opacity(*o);
      // Stop colour and opacity default to black and 1. They are overridden in turn by attributes,
      // matching sheet rules and the style attribute, the later one winning.
      std::string color = "black", opacity = "1";
      if (const std::string* c = child->Attribute("stop-color")) color = *c;
      if (const std::string* a = child->Attribute("stop-opacity")) opacity = *a;
      for (const TRule& rule : Rules)
        if (Matches(rule, *child))
          for (const auto& [n, v] : rule.Declarations) {
            if (n == "stop-color") color = v;
            if (n == "stop-opacity") opacity = v;
          }
      if (const std::string* css = child->Attribute("style"))
        for (const auto& [n, v] : SvgDeclarations(*css)) {
          if (n == "stop-color") color = v;
          if (n == "stop-opacity") opacity = v;
        }
      // "none" or an unparsable colour leaves the stop black (Rgb 0); currentColor takes the
      // colour of the element being painted.
      if (auto c = SvgColor(color, Strict); c && !c->None)
        stop.Rgb = c->CurrentColor ? style.Color : c->Rgb;
      stop.Alpha = Opacity(opacity);
      // Offsets are forced to be non-decreasing: 0.5 followed by 0.3 makes the second 0.5.
      if (!stops.empty()) stop.Offset = std::max(stop.Offset, stops.back().Offset);
      stops.push_back(stop);
      // Reading stops after the 4097th stop.
      if (stops.size() > 4096) break;
    }
    return stops;
  }

  void Fill(const std::vector<TsvgSubpath>& paths, const TsvgMatrix& ctm, const TStyle& style,
            double opacity) {
    TPaint paint = style.Fill;
    // The strict reading fills an unset paint black. The older one uses the foreground colour, but
    // not inside groups.
    if (paint.Type == TPaint::Kind::Unset) {
      // The older reading fills an element that says nothing of its fill only outside
      // groups.
      if (!Strict && style.InGroup) return;
      paint.Type = TPaint::Kind::Color;
      paint.Rgb = 0;
      paint.Foreground = !Strict;
    }
    if (paint.Type == TPaint::Kind::None) return;
    std::vector<std::vector<TPoint3>> loops;
    TBounds bounds;
    for (const TsvgSubpath& s : paths) {
      // Subpaths of fewer than three points enclose nothing and are dropped.
      if (s.Points.size() < 3) continue;
      auto& loop = loops.emplace_back();
      loop.reserve(s.Points.size());
      for (const TPoint2& p : s.Points) {
        loop.push_back(World(ctm, p));
        // Bounds are gathered in user space, before the transform, because box units for gradients
        // and patterns are measured there.
        bounds.Add(p);
      }
    }
    if (loops.empty()) return;
    const double alpha = style.FillOpacity * opacity;
    // A url() fill goes to a gradient or a pattern when it names one; otherwise its fallback
    // colour is used, and without a fallback nothing is filled (reported only when the id exists).
    if (paint.Type == TPaint::Kind::Url) {
      auto it = Ids.find(paint.Url);
      const TsvgNode* server = it == Ids.end() ? nullptr : it->second;
      if (server && (server->Name == "linearGradient" || server->Name == "radialGradient")) {
        GradientFill(*server, loops, bounds, ctm, style, alpha);
        return;
      }
      if (server && server->Name == "pattern") {
        PatternFill(*server, loops, bounds, ctm, style, alpha);
        return;
      }
      if (!paint.Fallback) {
        if (server)
          Unsupported("SVG fill by " + server->Name, CurrentNode ? CurrentNode->Offset : -1);
        return;
      }
      paint.Type = TPaint::Kind::Color;
      paint.Rgb = *paint.Fallback;
    }
    auto area = std::make_unique<TkqCADCurvePolygon>();
    area->AddPolygonLoops(loops);
    // SVG fills by the nonzero rule unless told otherwise; the default reading fills
    // even-odd, as the model always did.
    area->NonZeroWinding = Strict && !style.FillEvenOdd;
    area->SetColor(ModelColor(paint, style));
    area->Transparency = Transparency(alpha);
    Add(std::move(area));
  }

  // Builds a single area with the first stop's colour. With two or more stops it also carries the
  // full stop list and a matrix from gradient space (the 0 to 1 vector, or the unit circle) to
  // drawing coordinates.
  void GradientFill(const TsvgNode& server, const std::vector<std::vector<TPoint3>>& loops,
                    const TBounds& bounds, const TsvgMatrix& ctm, const TStyle& style,
                    double alpha) {
    std::vector<TStop> stops = Stops(server, style);
    if (stops.empty()) return;  // a gradient without stops paints nothing
    const bool radial = server.Name == "radialGradient";
    const std::string* units = ServerAttribute(server, "gradientUnits");
    // Bounding-box units are the default; only "userSpaceOnUse" switches them off.
    const bool box = !units || *units != "userSpaceOnUse";
    // A gradient in box units on an area without size paints nothing.
    if (box && !(bounds.Valid() && bounds.Width() > 0 && bounds.Height() > 0)) return;
    // In box units a coordinate is a plain fraction (a percent is divided by 100). In user space
    // it is a length whose percentages refer to the viewport.
    auto coord = [&](std::string_view name, double fallback, int axis) {
      const std::string* v = ServerAttribute(server, name);
      if (!v) return fallback;
      if (box) {
        double n = SvgNumber(*v, Strict).value_or(fallback);
        if (v->find('%') != std::string::npos) n /= 100;
        return n;
      }
      return SvgLength(*v, Strict,
                       axis == 0   ? ViewportWidth
                       : axis == 1 ? ViewportHeight
                                   : Diagonal())
          .value_or(fallback);
    };
    TsvgMatrix g;
    if (const std::string* t = ServerAttribute(server, "gradientTransform"))
      g = SvgTransform(*t, Strict);
    // In box units the unit square is mapped onto the shape's bounds after gradientTransform. With
    // bounds (10,20)-(110,70), the point (1,0) lands at (110,20).
    if (box) g = g.Then({bounds.Width(), 0, 0, bounds.Height(), bounds.MinX, bounds.MinY});
    // Maps gradient units all the way to drawing coordinates.
    const TsvgMatrix all = g.Then(ctm);
    // Gradient space: linear, 0 to 1 along the vector; radial, the unit circle.
    TsvgMatrix space;
    TPoint3 focal;
    if (radial) {
      const double cx = coord("cx", box ? 0.5 : ViewportWidth / 2, 0);
      const double cy = coord("cy", box ? 0.5 : ViewportHeight / 2, 1);
      const double r = coord("r", box ? 0.5 : Diagonal() / 2, 2);
      if (r > 0) {
        // The unit circle is scaled by r and moved to the centre.
        space = TsvgMatrix::Scale(r, r).Then(TsvgMatrix::Translate(cx, cy));
        // The older reading keeps the focal point and draws from the centre.
        if (Strict) {
          // The focal point is stored as an offset in unit-circle terms and pulled inside 0.99 of
          // the radius: fx two radii to the right gives (2,0), which becomes (0.99,0).
          focal = {(coord("fx", cx, 0) - cx) / r, (coord("fy", cy, 1) - cy) / r, 0};
          const double d = std::hypot(focal.X, focal.Y);
          if (d > 0.99) focal = {focal.X * 0.99 / d, focal.Y * 0.99 / d, 0};
        }
      } else {
        stops.erase(stops.begin(), stops.end() - 1);  // no circle: its last colour
      }
    } else {
      const double x1 = coord("x1", 0, 0), y1 = coord("y1", 0, 1);
      const double x2 = coord("x2", box ? 1 : ViewportWidth, 0), y2 = coord("y2", 0, 1);
      if (x1 != x2 || y1 != y2)
        space = {x2 - x1, y2 - y1, y1 - y2, x2 - x1, x1, y1};
      else
        stops.erase(stops.begin(), stops.end() - 1);  // no vector: its last colour
    }
    // Any spread other than pad is reported, and the gradient is drawn padded.
    if (const std::string* spread = ServerAttribute(server, "spreadMethod");
        spread && *spread != "pad")
      Unsupported("SVG gradient spread " + *spread + " (drawn padded)", server.Offset);
    auto area = std::make_unique<TkqCADCurvePolygon>();
    area->AddPolygonLoops(loops);
    area->NonZeroWinding = Strict && !style.FillEvenOdd;
    const TStop& first = stops.front();
    const TStop& last = stops.back();
    // The area's own colour is the first stop's, which is what a single-stop gradient shows.
    area->SetColor(static_cast<TkqColor>(first.Rgb));
    area->Transparency = Transparency(alpha);
    if (stops.size() > 1) {
      area->Gradient = true;
      area->SecondColor = static_cast<TkqColor>(last.Rgb);
      area->GradientName = radial ? "SPHERICAL" : "LINEAR";
      for (const TStop& stop : stops)
        area->GradientStops.push_back({stop.Offset, static_cast<TkqColor>(stop.Rgb & 0xFFFFFF),
                                       static_cast<uint8_t>(std::lround(stop.Alpha * 255))});
      area->GradientMatrix = ToMatrix3(space.Then(all));
      area->GradientFocal = focal;
    } else {
      // A single stop's alpha is folded into the area's transparency, since no stop list is kept.
      area->Transparency = Transparency(alpha * first.Alpha);
    }
    Add(std::move(area));
  }

  // The tile's rectangle comes from x, y, width and height (box units by default), and its content
  // transform from viewBox or patternContentUnits. The content of the first server in the chain
  // that has element children is drawn once into a block, and a TkqSVGPattern over the loops tiles
  // that block. The fill opacity is not used.
  void PatternFill(const TsvgNode& server, const std::vector<std::vector<TPoint3>>& loops,
                   const TBounds& bounds, const TsvgMatrix& ctm, const TStyle& style,
                   double alpha) {
    (void)alpha;
    const std::string* units = ServerAttribute(server, "patternUnits");
    const bool boxUnits = !units || *units != "userSpaceOnUse";
    const std::string* contentUnits = ServerAttribute(server, "patternContentUnits");
    const bool boxContent = contentUnits && *contentUnits == "objectBoundingBox";
    // Box units for either the tile or its content need the shape's bounds.
    if ((boxUnits || boxContent) && !bounds.Valid()) return;
    auto coord = [&](std::string_view name, int axis) {
      const std::string* v = ServerAttribute(server, name);
      if (!v) return 0.0;
      if (!boxUnits)
        return SvgLength(*v, Strict, axis == 0 ? ViewportWidth : ViewportHeight).value_or(0);
      double n = SvgNumber(*v, Strict).value_or(0);
      if (v->find('%') != std::string::npos) n /= 100;
      return n;
    };
    double x = coord("x", 0), y = coord("y", 1), w = coord("width", 0), h = coord("height", 1);
    // In box units the tile is placed on the shape's bounds: with bounds (0,0)-(200,100), a width
    // of 0.25 and a height of 0.5 give a 50×50 tile.
    if (boxUnits) {
      x = bounds.MinX + x * bounds.Width();
      y = bounds.MinY + y * bounds.Height();
      w *= bounds.Width();
      h *= bounds.Height();
    }
    // The tile must have positive size and a finite position; NaN fails these comparisons.
    if (!(w > 1e-9) || !(h > 1e-9) || !std::isfinite(x) || !std::isfinite(y)) return;
    // The tile's content in tile coordinates.
    TsvgMatrix content;
    if (const std::string* vb = ServerAttribute(server, "viewBox")) {
      const std::vector<double> v = SvgNumberList(*vb, Strict);
      if (v.size() == 4 && v[2] > 0 && v[3] > 0)
        content = ViewBoxMatrix(v, w, h, ServerAttribute(server, "preserveAspectRatio"));
    } else if (boxContent) {
      content = TsvgMatrix::Scale(bounds.Width(), bounds.Height());
    }
    const TsvgNode* holder = Inherited(server, [](const TsvgNode& n) {
      return std::any_of(n.Children.begin(), n.Children.end(),
                         [](const auto& c) { return !c->IsText(); });
    });
    if (!holder) return;
    // The content holder is already being drawn, for instance when a pattern's content is filled
    // by the same pattern.
    if (std::find(Expanding.begin(), Expanding.end(), holder) != Expanding.end()) {
      Warn(LoopWarned, "SVG: a pattern that fills itself was cut");
      return;
    }
    TkqDXFSection* blocks = Conv.BlocksSection();
    if (!blocks) return;
    auto block = std::make_unique<TkqDXFBlock>();
    block->Name = "SVGPattern" + std::to_string(++BlockCounter);
    block->SetConverter(&Conv);
    TkqDXFBlock* rawBlock = block.get();
    std::unique_ptr<TkqDXFEntity> ownedBlock = std::move(block);
    // The block is entered into BLOCKS before its content is drawn; if it is refused, nothing is
    // filled.
    if (!blocks->AddEntity(ownedBlock)) return;
    {
      // The tile content is drawn in tile coordinates; the pattern's placement carries
      // it to the fill.
      TkqDXFEntity* savedContainer = Container;
      Container = rawBlock;
      Expanding.push_back(holder);
      // The tile's content starts from a fresh style, not the filled element's; only currentColor
      // is carried over.
      TStyle tileStyle;
      tileStyle.Color = style.Color;
      // Depth is the depth WalkElement stored for the element being filled.
      for (const auto& child : holder->Children) Walk(*child, content, tileStyle, 1, Depth + 1);
      Expanding.pop_back();
      Container = savedContainer;
    }
    // The block is loaded only after all its content has been added.
    Conv.LoadEntity(*rawBlock);
    auto pattern = std::make_unique<TkqSVGPattern>();
    pattern->AddPolygonLoops(loops);
    pattern->Block = rawBlock;
    TsvgMatrix placement;
    if (const std::string* t = ServerAttribute(server, "patternTransform"))
      placement = SvgTransform(*t, Strict);
    // patternTransform is applied first, then the element's transform.
    pattern->PatternMatrix = ToMatrix3(placement.Then(ctm));
    pattern->TileX = x;
    pattern->TileY = y;
    pattern->TileWidth = w;
    pattern->TileHeight = h;
    pattern->SetColor(clByBlock);
    const auto* raw = static_cast<const TkqSVGPattern*>(Add(std::move(pattern)));
    // TilesCut is read after Add has loaded the pattern, and a cut is reported as a warning.
    if (raw && raw->TilesCut)
      Conv.Report.Warn("SVG: a pattern fill of more than " +
                       std::to_string(TkqSVGPattern::kMaxTiles) + " tiles was cut to " +
                       std::to_string(TkqSVGPattern::kMaxTiles));
  }

  // Strokes -----------------------------------------------------------------------------

  void Stroke(const std::vector<TsvgSubpath>& paths, const TsvgMatrix& ctm, const TStyle& style,
              double opacity, bool forceClose) {
    TPaint paint = style.Stroke;
    // An unset stroke draws nothing, like none.
    if (paint.Type == TPaint::Kind::None || paint.Type == TPaint::Kind::Unset) return;
    // A zero, negative or NaN width draws nothing.
    if (!(style.StrokeWidth > 0)) return;
    if (paint.Type == TPaint::Kind::Url) {
      // Strokes draw in one colour: a gradient's first stop.
      auto it = Ids.find(paint.Url);
      // Both gradient kinds end in "Gradient"; a stroke takes only the first stop's colour and the
      // substitution is reported.
      if (it != Ids.end() && it->second->Name.ends_with("Gradient")) {
        const std::vector<TStop> stops = Stops(*it->second, style);
        if (stops.empty()) return;
        paint.Rgb = stops.front().Rgb;
        Unsupported("SVG gradient stroke (drawn in its first colour)", it->second->Offset);
      } else if (paint.Fallback) {
        paint.Rgb = *paint.Fallback;
      } else {
        if (it != Ids.end()) Unsupported("SVG stroke by " + it->second->Name, it->second->Offset);
        return;
      }
      paint.Type = TPaint::Kind::Color;
    }
    const double alpha = style.StrokeOpacity * opacity;
    // The older reading drops strokes below half opacity and draws the rest fully opaque.
    if (!Strict && alpha < 0.5) return;
    // The width follows the transform's mean scale: a width of 2 under scale(3) gives 6.
    const double scale = ctm.MeanScale();
    const double width = style.StrokeWidth * scale;
    // Only the strict reading gives polylines a real width; the older one sets a line weight in
    // AddStroke instead.
    const bool wide = Strict && std::isfinite(width) && width > 0;
    std::vector<std::vector<TPoint3>> outlines;
    for (const TsvgSubpath& s : paths) {
      if (s.Points.empty()) continue;
      auto& outline = outlines.emplace_back();
      outline.reserve(s.Points.size() + 1);
      for (const TPoint2& p : s.Points) outline.push_back(World(ctm, p));
      // A single-point subpath is doubled so its polyline has two vertices.
      if (outline.size() == 1) outline.push_back(outline.front());
    }
    // Wide outlines are drawn as bands, which take no line type: their dashes are cut
    // here, each one band of its own.
    std::vector<std::vector<TPoint3>> pieces;
    const bool translucent = wide && alpha < 1;
    // An alpha of zero or NaN draws nothing.
    if (translucent && !(alpha > 0)) return;
    // When DashPieces gives up, `pieces` is left partly filled and ignored, and the whole outlines
    // are drawn below.
    if (wide && !style.Dashes.empty() &&
        DashPieces(outlines, paths, style.Dashes, scale, forceClose, pieces)) {
      if (translucent) {
        TranslucentStroke(pieces, std::vector<bool>(pieces.size(), false), width, paint, style,
                          alpha);
        return;
      }
      for (auto& piece : pieces) AddStroke(std::move(piece), false, paint, style, width, nullptr);
      return;
    }
    if (translucent) {
      std::vector<bool> closed;
      // The closed flags are pushed with the same skipping as the outlines, so the two lists share
      // indices.
      for (const TsvgSubpath& sub : paths)
        if (!sub.Points.empty()) closed.push_back(sub.Closed || forceClose);
      TranslucentStroke(outlines, closed, width, paint, style, alpha);
      return;
    }
    // One line type is made per stroked element and shared by all its subpaths.
    TkqDXFLineType* dashes = style.Dashes.empty() ? nullptr : DashType(style.Dashes, scale);
    size_t index = 0;
    for (const TsvgSubpath& s : paths) {
      if (s.Points.empty()) continue;
      // `index` walks the outlines alongside the paths, both skipping empty subpaths.
      AddStroke(std::move(outlines[index++]), s.Closed || forceClose, paint, style,
                wide ? width : 0, dashes);
    }
  }

  // A translucent wide stroke: its colour over the union of its segments' bands and
  // their joins (mitred up to a miter length of four widths, else bevelled), so that
  // where the bands meet the colour is laid once. It is a clip of a block that holds
  // one translucent area over the stroke's box.
  void TranslucentStroke(const std::vector<std::vector<TPoint3>>& outlines,
                         const std::vector<bool>& closed, double width, const TPaint& paint,
                         const TStyle& style, double alpha) {
    constexpr double kMiterLimit = 4;
    const double half = width / 2;
    std::vector<TClipShape> shapes;
    TBounds bounds;
    auto add = [&](std::vector<TPoint3> loop) {
      for (const TPoint3& p : loop) bounds.Add({p.X, p.Y});
      shapes.emplace_back().Loops.push_back(std::move(loop));
    };
    for (size_t i = 0; i < outlines.size() && i < closed.size(); ++i) {
      std::vector<TPoint3> line;
      // Consecutive points closer than 1e-12 are merged, so no segment has zero length (the
      // normals divide by it).
      for (const TPoint3& p : outlines[i])
        if (line.empty() || std::hypot(p.X - line.back().X, p.Y - line.back().Y) > 1e-12)
          line.push_back(p);
      // A closed outline repeats its first point so that the closing segment gets a band too.
      if (closed[i] && line.size() > 2) line.push_back(line.front());
      if (line.size() < 2) continue;
      std::vector<TPoint3> normals;
      for (size_t k = 0; k + 1 < line.size(); ++k) {
        const double dx = line[k + 1].X - line[k].X, dy = line[k + 1].Y - line[k].Y;
        const double l = std::hypot(dx, dy);
        // The left-hand normal of each segment, scaled to half the stroke width.
        normals.push_back({-dy / l * half, dx / l * half, 0});
      }
      auto at = [](const TPoint3& p, const TPoint3& n, double k) {
        return TPoint3{p.X + n.X * k, p.Y + n.Y * k, 0};
      };
      for (size_t k = 0; k + 1 < line.size(); ++k)
        add({at(line[k], normals[k], 1), at(line[k + 1], normals[k], 1),
             at(line[k + 1], normals[k], -1), at(line[k], normals[k], -1)});
      // An open line has a join at each interior vertex. A closed one also has one at its repeated
      // first point, where the last segment meets the first through the modulo below.
      const size_t joins = closed[i] ? normals.size() : normals.size() - 1;
      for (size_t k = 0; k < joins; ++k) {
        const TPoint3& n1 = normals[k];
        const TPoint3& n2 = normals[(k + 1) % normals.size()];
        const TPoint3& p = line[k + 1 < line.size() ? k + 1 : 0];
        const TPoint3 sum{n1.X + n2.X, n1.Y + n2.Y, 0};
        // |n1+n2| / (2·half) is the cosine of half the turn: 1 on a straight line, about 0.707 at
        // a right angle.
        const double cosHalf = std::hypot(sum.X, sum.Y) / (2 * half);
        // Wedges are added on both sides because the outer side depends on the turn's direction;
        // the inner wedge lies within the bands anyway.
        for (double side : {1.0, -1.0}) {
          std::vector<TPoint3> wedge{p, at(p, n1, side)};
          // The miter ratio is 1/cosHalf, so with a limit of 4 a corner is mitred when cosHalf >
          // 0.25. The tip lies at sum/(2·cos²): at a right angle that is the square corner,
          // half·√2 from the vertex.
          if (cosHalf > 1 / kMiterLimit)
            wedge.push_back(at(p, sum, side / (2 * cosHalf * cosHalf)));
          wedge.push_back(at(p, n2, side));
          add(std::move(wedge));
        }
      }
    }
    // A block needs a node to name it and tag its source, so a stroke with no current element
    // draws nothing.
    if (shapes.empty() || !bounds.Valid() || !CurrentNode) return;
    const TsvgNode& node = *CurrentNode;
    TkqDXFBlock* block = NewBlock(node, "SVGStroke");
    if (!block) return;
    // The block holds only a translucent rectangle over the stroke's box; the clip cuts it to the
    // union of bands and wedges.
    FillBlock(*block, node, [&] {
      auto area = std::make_unique<TkqCADCurvePolygon>();
      area->AddPolygonLoops({{{bounds.MinX, bounds.MinY, 0},
                              {bounds.MaxX, bounds.MinY, 0},
                              {bounds.MaxX, bounds.MaxY, 0},
                              {bounds.MinX, bounds.MaxY, 0}}});
      area->SetColor(ModelColor(paint, style));
      area->Transparency = Transparency(alpha);
      Add(std::move(area));
    });
    // The shapes are already in the container's coordinates, so the block is placed with a
    // default-constructed matrix.
    PlaceClipped(node, *block, {}, shapes);
  }

  // With a width, the polyline gets it as a global width. Otherwise, in the older reading, the
  // unscaled stroke width becomes its line weight, with widths above 200 becoming 1.
  void AddStroke(std::vector<TPoint3> outline, bool closed, const TPaint& paint,
                 const TStyle& style, double width, TkqDXFLineType* dashes) {
    auto poly = std::make_unique<TkqDXFPolyline>();
    poly->Vertices.reserve(outline.size());
    for (const TPoint3& p : outline) {
      TkqDXFVertex v;
      v.Point = p;
      poly->Vertices.push_back(v);
    }
    // Bit 1 of the polyline flags marks it as closed.
    if (closed) poly->Flags |= 1;
    poly->SetColor(ModelColor(paint, style));
    if (width > 0)
      poly->GlobalWidth = static_cast<float>(width);
    else if (!Strict)
      poly->LineWeight = static_cast<float>(style.StrokeWidth > 200 ? 1 : style.StrokeWidth);
    if (dashes) poly->SetLineType(dashes);
    Add(std::move(poly));
  }

  // The dashes of the outlines as open pieces; false when they would be more than a
  // hundred thousand (the outline is then drawn with a line type instead).
  static bool DashPieces(const std::vector<std::vector<TPoint3>>& outlines,
                         const std::vector<TsvgSubpath>& paths, const std::vector<double>& dashes,
                         double scale, bool forceClose, std::vector<std::vector<TPoint3>>& pieces) {
    constexpr size_t kMaxPieces = 100000;
    double period = 0;
    for (double d : dashes) period += d * scale;
    // A zero or NaN period would never advance.
    if (!(period > 0)) return false;
    size_t index = 0;
    for (const TsvgSubpath& s : paths) {
      if (s.Points.empty()) continue;
      std::vector<TPoint3> line = outlines[index++];
      // A closed subpath gets its closing point so the closing segment is dashed too.
      if ((s.Closed || forceClose) && line.size() > 1) line.push_back(line.front());
      size_t dash = 0;
      double left = dashes[0] * scale;  // of the current dash or gap
      bool on = true;
      std::vector<TPoint3> piece{line.front()};
      for (size_t i = 1; i < line.size(); ++i) {
        TPoint3 a = line[i - 1];
        const TPoint3 b = line[i];
        double length = std::hypot(b.X - a.X, b.Y - a.Y);
        // While the rest of the segment is longer than what is left of the current dash or gap,
        // the segment is cut at that distance. With dashes {4,2} at scale 1 on a segment of length
        // 10, the dash 0–4 is emitted and the gap runs 4–6. The dash from 6 then reaches the end
        // with 0 left, so it ends at the start of the next segment.
        while (length > 0 && length > left) {
          const double t = left / length;
          a = {a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t, 0};
          length -= left;
          if (on) {
            piece.push_back(a);
            pieces.push_back(std::move(piece));
            if (pieces.size() > kMaxPieces) return false;
          }
          piece = {a};
          on = !on;
          dash = (dash + 1) % dashes.size();
          left = dashes[dash] * scale;
          // A zero entry becomes 1e-12 so that every pass of this loop moves `a` forward.
          if (!(left > 0)) left = 1e-12;
        }
        // What remains of the dash or gap carries over to the next segment, so the pattern runs on
        // through vertices.
        left -= length;
        if (on) piece.push_back(b);
      }
      // A dash still open at the end of the subpath is kept if it has at least two points.
      if (on && piece.size() > 1) pieces.push_back(std::move(piece));
    }
    return true;
  }

  // `closedShape` closes the strokes of rects, circles, ellipses and polygons. The fill is added
  // before the stroke, so the stroke follows it in output order.
  void Shape(const std::vector<TsvgSubpath>& paths, const TsvgMatrix& ctm, const TStyle& style,
             const TOwn& own, bool closedShape, bool fillable) {
    if (!style.Visible) return;
    // The older reading drops elements below half opacity and draws the rest opaque.
    if (!Strict && own.Opacity < 0.5) return;
    const double opacity = Strict ? own.Opacity : 1;
    if (fillable) Fill(paths, ctm, style, opacity);
    Stroke(paths, ctm, style, opacity, closedShape);
  }

  // Elements ----------------------------------------------------------------------------

  void Warn(bool& once, const std::string& text) {
    // Each flag lets its warning through once per document.
    if (once) return;
    once = true;
    Conv.Report.Warn(text);
  }

  // Maps the viewBox (x, y, w, h) into a width×height viewport as preserveAspectRatio says
  // (default "xMidYMid meet", matched without regard to case, with "defer" ignored). For a viewBox
  // of 0 0 100 50 into 200×200 with meet, s = min(2,4) = 2 and the free height is 100, so ymid
  // gives ty = 50.
  TsvgMatrix ViewBoxMatrix(const std::vector<double>& vb, double width, double height,
                           const std::string* aspect) const {
    std::string par = aspect ? Lower(SvgTrim(*aspect)) : "xmidymid meet";
    if (par.starts_with("defer")) par = std::string(SvgTrim(par.substr(5)));
    double sx = width / vb[2], sy = height / vb[3];
    // "none" scales each axis separately and does no alignment.
    if (par.starts_with("none"))
      return TsvgMatrix::Translate(-vb[0], -vb[1]).Then(TsvgMatrix::Scale(sx, sy));
    const bool slice = par.find("slice") != std::string::npos;
    // "slice" scales until the viewBox covers the viewport; "meet" until it fits inside.
    const double s = slice ? std::max(sx, sy) : std::min(sx, sy);
    double tx = -vb[0] * s, ty = -vb[1] * s;
    const double freeX = width - vb[2] * s, freeY = height - vb[3] * s;
    if (par.find("xmid") != std::string::npos) tx += freeX / 2;
    if (par.find("xmax") != std::string::npos) tx += freeX;
    if (par.find("ymid") != std::string::npos) ty += freeY / 2;
    if (par.find("ymax") != std::string::npos) ty += freeY;
    return {s, 0, 0, s, tx, ty};
  }

  // Always 96 points in one closed subpath, starting at (cx+rx, cy) with the angle increasing.
  std::vector<TsvgSubpath> Ellipse(double cx, double cy, double rx, double ry) const {
    std::vector<TsvgSubpath> out(1);
    out[0].Closed = true;
    constexpr int kParts = 96;
    for (int i = 0; i < kParts; ++i) {
      const double a = 2 * kPi * i / kParts;
      out[0].Points.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return out;
  }

  std::vector<TsvgSubpath> Rect(const TsvgNode& node, const TStyle& style) const {
    const double x = Length(node, "x", 0, 0, style), y = Length(node, "y", 1, 0, style);
    const double w = Length(node, "width", 0, 0, style), h = Length(node, "height", 1, 0, style);
    // Zero, negative or NaN sizes draw nothing.
    if (!(w > 0) || !(h > 0)) return {};
    const std::string* rxs = node.Attribute("rx");
    const std::string* rys = node.Attribute("ry");
    double rx = rxs ? Length(node, "rx", 0, 0, style) : -1;
    double ry = rys ? Length(node, "ry", 1, 0, style) : -1;
    // A missing radius takes the other's value, and both are clamped to half the sides: width 10
    // with rx 8 gives rx 5. With neither radius given both become -1, then 0, and the corners are
    // square.
    if (rx < 0) rx = ry;
    if (ry < 0) ry = rx;
    rx = std::clamp(rx, 0.0, w / 2);
    ry = std::clamp(ry, 0.0, h / 2);
    std::vector<TsvgSubpath> out(1);
    out[0].Closed = true;
    auto& pts = out[0].Points;
    if (rx <= 0 || ry <= 0) {
      pts = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
      return out;
    }
    // Each corner is a quarter arc of 12 steps (13 points, ends included), starting at the
    // top-right corner and going on through the bottom-right, bottom-left and top-left.
    constexpr int kCorner = 12;
    const double corners[4][3] = {{x + w - rx, y + ry, -90},
                                  {x + w - rx, y + h - ry, 0},
                                  {x + rx, y + h - ry, 90},
                                  {x + rx, y + ry, 180}};
    for (const auto& c : corners)
      for (int i = 0; i <= kCorner; ++i) {
        const double a = (c[2] + 90.0 * i / kCorner) * kPi / 180;
        pts.push_back({c[0] + rx * std::cos(a), c[1] + ry * std::sin(a)});
      }
    return out;
  }

  // Numbers are taken in pairs, and an odd last number is ignored. Fewer than two points give no
  // subpath at all.
  std::vector<TsvgSubpath> Points(const TsvgNode& node, bool closed) const {
    std::vector<TsvgSubpath> out(1);
    out[0].Closed = closed;
    if (const std::string* v = node.Attribute("points")) {
      const std::vector<double> n = SvgNumberList(*v, Strict);
      for (size_t i = 0; i + 1 < n.size(); i += 2) out[0].Points.push_back({n[i], n[i + 1]});
    }
    if (out[0].Points.size() < 2) return {};
    return out;
  }

  // The element's own transform is applied first, then the parent's.
  TsvgMatrix Transform(const TsvgNode& node, const TsvgMatrix& ctm) const {
    const std::string* t = node.Attribute("transform");
    return t ? SvgTransform(*t, Strict).Then(ctm) : ctm;
  }

  // The depth of the element WalkElement last entered; PatternFill reads it to walk a tile's
  // content one level deeper.
  int Depth = 0;

  void Text(const TsvgNode& node, const TsvgMatrix& ctm, const TStyle& parentStyle,
            const TOwn& own) {
    // The pen starts at (0,0) and is passed by reference through tspans, so each run continues
    // where the previous one ended.
    double x = 0, y = 0;
    TextRun(node, ctm, parentStyle, own, x, y);
  }

  void TextRun(const TsvgNode& node, const TsvgMatrix& ctm, const TStyle& style, const TOwn& own,
               double& x, double& y) {
    // Only the first value of a list is used. x and y set the pen; dx and dy move it. Percentages
    // refer to the viewport.
    auto firstOf = [&](std::string_view name, int axis, double& target, bool add) {
      const std::string* v = node.Attribute(name);
      if (!v) return;
      const std::vector<double> n = SvgNumberList(*v, Strict);
      if (n.empty()) return;
      double value = n[0];
      if (v->find('%') != std::string::npos)
        value = value * (axis == 0 ? ViewportWidth : ViewportHeight) / 100;
      target = add ? target + value : value;
    };
    firstOf("x", 0, x, false);
    firstOf("y", 1, y, false);
    firstOf("dx", 0, x, true);
    firstOf("dy", 1, y, true);
    for (const auto& child : node.Children) {
      // A requested stop ends the text between chunks.
      if (Stopped()) return;
      if (child->IsText()) {
        TextChunk(child->Text, *child, ctm, style, own, x, y);
        continue;
      }
      if (child->Name == "tspan" || child->Name == "a") {
        TStyle s;
        TOwn o;
        StyleOf(*child, style, s, o);
        // A tspan with display none is skipped, and its opacity multiplies the enclosing text's.
        if (!o.Display) continue;
        o.Opacity *= own.Opacity;
        TextRun(*child, ctm, s, o, x, y);
      } else if (child->Name == "textPath" || child->Name == "tref") {
        // textPath and tref are reported, and their text is not drawn.
        Unsupported("SVG " + child->Name, child->Offset);
      }
    }
  }

  // The text style of the first installed family the font-family list names (the
  // generic families by the faces of the Windows core fonts, whose metric twins are
  // installed); Arial's when none is.
  std::map<std::string, TkqDXFStyle*> FaceStyles;
  TkqDXFStyle* FaceStyle(const TStyle& style) {
    std::string face = "Arial";
    for (size_t p = 0; p < style.FontFamily.size();) {
      size_t comma = style.FontFamily.find(',', p);
      if (comma == std::string::npos) comma = style.FontFamily.size();
      std::string name(SvgTrim(std::string_view(style.FontFamily).substr(p, comma - p)));
      p = comma + 1;
      // One pair of outer quotes is stripped from the family name.
      if (name.size() >= 2 && (name.front() == '\'' || name.front() == '"'))
        name = name.substr(1, name.size() - 2);
      const std::string lower = Lower(name);
      if (lower == "serif") name = "Times New Roman";
      if (lower == "sans-serif") name = "Arial";
      if (lower == "monospace") name = "Courier New";
      // The first installed name in the list wins; the generic names are mapped first.
      if (!name.empty() && IsFaceInstalled(name)) {
        face = name;
        break;
      }
    }
    // Each face gets one text style per document, shared by all texts in it.
    if (auto it = FaceStyles.find(face); it != FaceStyles.end()) return it->second;
    TkqDXFTable* styles = Conv.Styles();
    if (!styles) return nullptr;
    auto owned = std::make_unique<TkqDXFStyle>();
    owned->Name = "SVG " + face;
    owned->FontFile.clear();
    owned->FaceName = face;
    owned->Converter = &Conv;
    TkqDXFStyle* raw = owned.get();
    std::unique_ptr<TkqDXFEntity> entity = std::move(owned);
    // When the table refuses the style, TextChunk falls back to the table's first style.
    if (!styles->AddEntity(entity)) return nullptr;
    Conv.LoadEntity(*raw);
    FaceStyles.emplace(face, raw);
    return raw;
  }

  void TextChunk(std::string_view source, const TsvgNode& at, const TsvgMatrix& ctm,
                 const TStyle& style, const TOwn& own, double& x, double& y) {
    // Blanks collapse; a chunk that starts with one moves on by a blank.
    std::string text;
    bool blank = false;
    for (char c : source) {
      const bool isBlank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
      if (isBlank) {
        blank = true;
        continue;
      }
      // Runs of blanks become one space; blanks before the first character and after the last are
      // left to the pen moves below.
      if (blank && !text.empty()) text += ' ';
      blank = false;
      text += c;
    }
    const bool leading = !source.empty() && (source.front() == ' ' || source.front() == '\n' ||
                                             source.front() == '\t' || source.front() == '\r');
    if (text.empty()) return;
    const double em = style.FontSize;
    // A leading blank moves the pen by 0.28 em, but only after something has been set on the line
    // (x != 0).
    if (leading && x != 0) x += em * 0.28;
    // Hidden text returns here, before the pen advances, so it takes no room beyond its leading
    // blank.
    if (!style.Visible || (!Strict && own.Opacity < 0.5)) return;
    TPaint paint = style.Fill;
    // An unset fill is black in the strict reading, otherwise the foreground colour.
    if (paint.Type == TPaint::Kind::Unset) {
      paint.Type = TPaint::Kind::Color;
      paint.Foreground = !Strict;
    }
    // A text with no fill uses its stroke colour, if that is a plain colour or currentColor;
    // otherwise it draws nothing.
    if (paint.Type == TPaint::Kind::None) {
      paint = style.Stroke;
      if (paint.Type != TPaint::Kind::Color && paint.Type != TPaint::Kind::Current) return;
    }
    // A url() paint gives a gradient's first stop, else the fallback colour, else black.
    if (paint.Type == TPaint::Kind::Url) {
      auto it = Ids.find(paint.Url);
      std::vector<TStop> stops;
      if (it != Ids.end() && it->second->Name.ends_with("Gradient"))
        stops = Stops(*it->second, style);
      paint.Type = TPaint::Kind::Color;
      paint.Rgb = stops.empty() ? paint.Fallback.value_or(0) : stops.front().Rgb;
    }
    auto entity = std::make_unique<TkqDXFText>();
    // The strict reading picks a face by family and sets bold and italic flags; the older one uses
    // the first style in the table.
    if (TkqDXFStyle* face = Strict ? FaceStyle(style) : nullptr) {
      entity->ApplyStyle(face);
      entity->FontStyle =
          static_cast<uint8_t>((style.Bold ? kTextBold : 0) | (style.Italic ? kTextItalic : 0));
    } else if (TkqDXFTable* styles = Conv.Styles(); styles && styles->Count() > 0) {
      entity->ApplyStyle(dynamic_cast<TkqDXFStyle*>(styles->Child(0)));
    }
    entity->SetText(ModelText(text, Utf8));
    const double scale = ctm.MeanScale();
    // Text heights are capital heights: a font size in points gives pixels at a fixed
    // 96 dpi (never the screen's), of which the older reading takes one half; SVG 1.1
    // sizes the em, whose capitals are about 0.716 of it in Arial.
    const double height = Strict ? em * 0.716 : em * 96.0 / 72.0 / 2;
    // For font-size 16, the strict height is 16 × 0.716 = 11.456; the older one is 16 × 96/72/2 ≈
    // 10.667. Either is then multiplied by the transform's mean scale.
    entity->Height = height * scale;
    const TPoint3 origin = World(ctm, {x, y});
    entity->Point = origin;
    // The rotation is the direction in which the pen's x runs under the transform, in degrees.
    const TPoint3 along = World(ctm, {x + 1, y});
    const double angle = std::atan2(along.Y - origin.Y, along.X - origin.X) * 180 / kPi;
    entity->Rotation = static_cast<float>(angle);
    // Middle and end alignment keep the anchor point in Point2.
    if (style.Anchor != 0) {
      entity->HAlign = static_cast<uint8_t>(style.Anchor == 1 ? 1 : 2);
      entity->Point2 = origin;
    }
    entity->SetColor(ModelColor(paint, style));
    const TsvgNode* saved = CurrentNode;
    // Entities are tagged with the text element rather than the text node itself.
    CurrentNode = at.Parent ? at.Parent : &at;
    TkqDXFEntity* raw = Add(std::move(entity));
    CurrentNode = saved;
    if (!raw) return;
    // The pen moves on past the text: its width measured along its direction.
    double advance = 0;
    // An unrotated text advances by its drawn box width divided by the scale, in user units.
    // Otherwise the advance is estimated at half an em per byte: 10 bytes at size 16 give 80.
    const TBox3 box = raw->GetBox();
    if (!IsBadBox3(box) && std::fabs(angle) < 1e-6 && scale > 0)
      advance = (box.BottomRight.X - box.TopLeft.X) / scale;
    else
      advance = static_cast<double>(text.size()) * em * 0.5;
    if (!std::isfinite(advance) || advance < 0) advance = 0;
    // An end-anchored text lies left of the pen, so the pen stays; a middle-anchored one reaches
    // half its width past the pen.
    if (style.Anchor == 0)
      x += advance;
    else if (style.Anchor == 1)
      x += advance / 2;
    // A trailing blank adds the same 0.28 em; `source` is not empty here, since `text` was not.
    const char lastChar = source.back();
    if (lastChar == ' ' || lastChar == '\n' || lastChar == '\t' || lastChar == '\r') x += em * 0.28;
  }

  void Image(const TsvgNode& node, const TsvgMatrix& ctm, const TStyle& style) {
    // ImageCount counts every image element, including ones never placed; ImagesPlaced counts only
    // those added.
    ++Reader.ImageCount;
    const std::string* href = node.Attribute("href");
    TsvgImageSource source;
    TsvgImagePlacement place;
    place.Position = node.Offset;
    if (const std::string* p = node.Attribute("preserveAspectRatio"))
      place.PreserveAspectRatio = *p;
    const double x = Length(node, "x", 0, 0, style), y = Length(node, "y", 1, 0, style);
    const double w = Length(node, "width", 0, 0, style), h = Length(node, "height", 1, 0, style);
    // The placement runs from the bottom-left corner (x, y+h): U along the width, V up to the top
    // edge, both in drawing coordinates.
    place.Origin = World(ctm, {x, y + h});
    const TPoint3 right = World(ctm, {x + w, y + h});
    const TPoint3 top = World(ctm, {x, y});
    place.U = {right.X - place.Origin.X, right.Y - place.Origin.Y, 0};
    place.V = {top.X - place.Origin.X, top.Y - place.Origin.Y, 0};
    if (!href || href->empty()) {
      Unsupported("SVG image without a picture", node.Offset);
      return;
    }
    const std::string_view value = SvgTrim(*href);
    // Only the first 64 characters are lowered, enough for the scheme tests.
    const std::string lower = Lower(value.substr(0, std::min<size_t>(value.size(), 64)));
    if (lower.starts_with("data:")) {
      const size_t comma = value.find(',');
      const std::string head =
          Lower(value.substr(0, comma == std::string_view::npos ? value.size() : comma));
      const size_t slash = head.find('/');
      // The media type is the text after '/' up to ';': "data:image/png;base64" gives "png".
      source.MediaType = slash == std::string::npos
                             ? ""
                             : head.substr(slash + 1, head.find(';', slash) - slash - 1);
      // Only Base64 data URIs are read.
      if (comma == std::string_view::npos || head.find(";base64") == std::string::npos) {
        Unsupported("SVG image data that is not Base64", node.Offset);
        return;
      }
      source.Bytes = SvgBase64Decode(value.substr(comma + 1));
    } else if (lower.find("://") != std::string::npos || lower.starts_with("file:")) {
      // Pictures named by URL are never fetched.
      Unsupported("SVG image by URL (not fetched)", node.Offset);
      return;
    } else {
      std::string path(value);
      // A path not starting with '/' is taken relative to the source's folder.
      if (!path.starts_with('/') && !Conv.SourceFolder.empty())
        path = Conv.SourceFolder + "/" + path;
      struct stat st {};
      // The file must exist and be a regular file.
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Unsupported("SVG image file not found", node.Offset);
        return;
      }
      source.Path = path;
      const size_t dot = path.rfind('.');
      source.MediaType = dot == std::string::npos ? "" : Lower(path.substr(dot + 1));
      // "jpg" is normalised to "jpeg".
      if (source.MediaType == "jpg") source.MediaType = "jpeg";
    }
    PlaceImage(source, place);
  }

  // Decodes the picture through the raster decoder the drawing image installs (a list
  // of raster types, a size cap; never the picture registry) and places it as an image
  // entity; one that cannot be decoded is counted with the reason.
  void PlaceImage(const TsvgImageSource& source, const TsvgImagePlacement& place) {
    // Without the SVG 1.1 reading, PNG and TIFF pictures are left out as older readers did.
    if (!Strict && (source.MediaType.find("png") != std::string::npos ||
                    source.MediaType.find("tif") != std::string::npos)) {
      Unsupported("SVG image (PNG or TIFF, skipped)", place.Position);
      return;
    }
    TkqRasterDecoder* decoder = Conv.Settings.RasterDecoder;
    if (!decoder) {
      Unsupported("SVG image (no raster decoder)", place.Position);
      return;
    }
    std::shared_ptr<const TkqBitmapImage> picture;
    // A decoder exception becomes a warning and then the "cannot be decoded" report.
    try {
      picture = source.Path.empty() ? decoder->DecodeBytes(source.Bytes)
                                    : decoder->DecodeFile(source.Path);
    } catch (const std::exception& e) {
      Conv.Report.Warn(std::string("SVG image: ") + e.what());
    }
    if (!picture || picture->Empty()) {
      Unsupported("SVG image that cannot be decoded", place.Position);
      return;
    }
    const double pw = picture->Width(), ph = picture->Height();
    TPoint3 origin = place.Origin, u = place.U, v = place.V;
    const double lu = std::hypot(u.X, u.Y), lv = std::hypot(v.X, v.Y);
    if (!(lu > 0) || !(lv > 0)) return;  // an empty box shows nothing
    // preserveAspectRatio other than "none": the whole picture, as large as fits, aligned
    // as it says (centred by default; "slice" is drawn as "meet", uncut).
    const std::string_view aspect = SvgTrim(place.PreserveAspectRatio);
    if (aspect.substr(0, 4) != "none") {
      const auto fraction = [&](std::string_view min, std::string_view max) {
        return aspect.find(min) != std::string_view::npos   ? 0.0
               : aspect.find(max) != std::string_view::npos ? 1.0
                                                            : 0.5;
      };
      // Along U from the left; along V from the bottom, where SVG's y runs down.
      const double fu = fraction("xMin", "xMax"), fv = 1 - fraction("YMin", "YMax");
      const double scale = std::min(lu / pw, lv / ph);
      const double ku = scale * pw / lu, kv = scale * ph / lv;
      origin = {origin.X + u.X * (1 - ku) * fu + v.X * (1 - kv) * fv,
                origin.Y + u.Y * (1 - ku) * fu + v.Y * (1 - kv) * fv, 0};
      u = {u.X * ku, u.Y * ku, 0};
      v = {v.X * kv, v.Y * kv, 0};
    }
    auto image = std::make_unique<TkqDXFImageEnt>();
    image->Insertion = origin;
    // The U and V vectors are per pixel, and Size holds the pixel counts.
    image->UVector = {u.X / pw, u.Y / pw, 0};
    image->VVector = {v.X / ph, v.Y / ph, 0};
    image->Size = {pw, ph, 0};
    image->SetPicture(std::move(picture));
    if (Add(std::move(image))) ++Reader.ImagesPlaced;
  }

  // `at` maps the use's user space (its transform applied) to the container's.
  void Use(const TsvgNode& node, const TsvgMatrix& at, const TStyle& style, const TOwn& own,
           int depth) {
    const std::string* href = node.Attribute("href");
    if (!href || !href->starts_with('#')) {
      // References to other files are reported; an empty href is silently ignored.
      if (href && !href->empty()) Unsupported("SVG use of another file", node.Offset);
      return;
    }
    auto it = Ids.find(href->substr(1));
    if (it == Ids.end()) return;  // draws nothing, as a reference to a missing block
    const TsvgNode* target = it->second;
    // A cycle exists when the target is being expanded or is an ancestor of the use itself.
    bool loop = std::find(Expanding.begin(), Expanding.end(), target) != Expanding.end();
    for (const TsvgNode* p = &node; p && !loop; p = p->Parent) loop = p == target;
    if (loop) {
      Warn(LoopWarned,
           "SVG: a use that refers to itself (through \"" + href->substr(1) + "\") was cut");
      return;
    }
    const double x = Length(node, "x", 0, 0, style), y = Length(node, "y", 1, 0, style);
    // The use's x and y shift the content inside `at`.
    TsvgMatrix m = TsvgMatrix::Translate(x, y).Then(at);
    const double opacity = own.Opacity;
    Expanding.push_back(target);
    const TsvgNode* saved = CurrentNode;
    if (target->Name == "symbol") {
      const double w = node.Attribute("width") ? Length(node, "width", 0, 0, style) : -1;
      const double h = node.Attribute("height") ? Length(node, "height", 1, 0, style) : -1;
      const TsvgNode& symbol = *target;
      TStyle s;
      TOwn so;
      StyleOf(symbol, style, s, so);
      // The symbol's viewport: the use's size, else the symbol's, else the whole document.
      const double vw = w >= 0                      ? w
                        : symbol.Attribute("width") ? Length(symbol, "width", 0, 0, s)
                                                    : ViewportWidth;
      const double vh = h >= 0                       ? h
                        : symbol.Attribute("height") ? Length(symbol, "height", 1, 0, s)
                                                     : ViewportHeight;
      // The viewport before the viewBox mapping; the clip rectangle is given in it.
      const TsvgMatrix viewport = m;
      if (const std::string* vb = symbol.Attribute("viewBox")) {
        const std::vector<double> v = SvgNumberList(*vb, Strict);
        if (v.size() == 4 && v[2] > 0 && v[3] > 0) {
          // The older reading sizes a symbol without its own size by its viewBox.
          const double bw = w < 0 && !symbol.Attribute("width") && !Strict ? v[2] : vw;
          const double bh = h < 0 && !symbol.Attribute("height") && !Strict ? v[3] : vh;
          if (bw > 0 && bh > 0)
            m = ViewBoxMatrix(v, bw, bh, symbol.Attribute("preserveAspectRatio")).Then(m);
        }
      }
      // In the strict reading the symbol's content is clipped to its viewport unless overflow is
      // visible. A viewport of zero size draws nothing.
      if (Strict && !so.OverflowVisible) {
        // Only what lies in the symbol's viewport shows.
        if (vw > 0 && vh > 0)
          if (TkqDXFBlock* block = ContentBlock(symbol, style, opacity, depth + 1))
            PlaceClipped(node, *block, m, {RectShape(0, 0, vw, vh, viewport)});
      } else if (const auto placement = Placement(m)) {
        if (TkqDXFBlock* block = ContentBlock(symbol, style, opacity, depth + 1))
          PlaceBlock(node, *block, *placement);
      } else if (so.Display && s.Visible) {
        // A skewing reference: the symbol is drawn where the use stands.
        so.Opacity *= opacity;
        for (const auto& child : symbol.Children) Walk(*child, m, s, so.Opacity, depth + 1);
      }
    } else {
      // A group is referenced through its children's block, with its own transform on
      // the reference; any other element is a block of its own.
      // A clipped target brings its clip and its own block where the use stands.
      TStyle targetStyle;
      TOwn targetOwn;
      StyleOf(*target, style, targetStyle, targetOwn);
      // A clipped target is not put in a shared block; WalkElement builds its clip where the use
      // stands.
      const bool clipped = Strict && !targetOwn.ClipPath.empty() && targetOwn.ClipPath != "none";
      // A group's own transform moves onto the reference, because its block holds only its
      // children; any other element keeps its transform inside its block.
      const TsvgMatrix placed = IsGroup(*target) ? Transform(*target, m) : m;
      const auto placement = clipped ? std::nullopt : Placement(placed);
      TkqDXFBlock* block = placement ? ContentBlock(*target, style, opacity, depth + 1) : nullptr;
      if (block)
        PlaceBlock(node, *block, *placement);
      else if (!placement)
        WalkElement(*target, m, style, opacity, depth + 1);
    }
    // Called elements may leave CurrentNode pointing at the target's children, so it is restored.
    CurrentNode = saved;
    Expanding.pop_back();
  }

  static bool IsGroup(const TsvgNode& node) {
    return node.Name == "g" || node.Name == "a" || node.Name == "switch";
  }

  // A group's children in the group's user space (`m` maps it to the container's).
  void GroupChildren(const TsvgNode& node, const TsvgMatrix& m, const TStyle& style,
                     const TOwn& own, int depth) {
    TStyle inner = style;
    // Marks the children as inside a group for Fill's older reading.
    inner.InGroup = true;
    if (node.Name != "switch") {
      for (const auto& child : node.Children) Walk(*child, m, inner, own.Opacity, depth + 1);
      return;
    }
    // Only the first child that applies is drawn.
    for (const auto& child : node.Children) {
      if (child->IsText()) continue;
      if (Strict) {
        const std::string* lang = child->Attribute("systemLanguage");
        // Strictly, a child applies when its systemLanguage mentions "en" anywhere;
        // requiredExtensions always fails. The older reading takes the first element child.
        if (lang && lang->find("en") == std::string::npos) continue;
        if (child->Attribute("requiredExtensions")) continue;
      }
      WalkElement(*child, m, inner, own.Opacity, depth + 1);
      break;
    }
  }

  // Blocks ------------------------------------------------------------------------------

  // A transform as a block reference holds it: insertion point, scales of the two axes
  // and a turn (scaled first, then turned). Nothing when the map skews or is singular.
  struct TPlacement {
    TPoint3 Point;
    TPoint3 Scale;
    double Angle = 0;  // degrees
  };
  // For rotate(90): A=0, B=1, C=-1, D=0 gives sx = 1, det = 1 and an angle of 90. For scale(1,-1),
  // det = -1 makes Scale.Y = -1, so mirrors survive.
  static std::optional<TPlacement> Placement(const TsvgMatrix& m) {
    const double sx = std::hypot(m.A, m.B), ly = std::hypot(m.C, m.D);
    if (!m.IsFinite() || !(sx > 1e-12) || !(ly > 1e-12)) return std::nullopt;
    // The two axes must be perpendicular within a relative tolerance; otherwise the map skews.
    if (std::fabs(m.A * m.C + m.B * m.D) > 1e-9 * sx * ly) return std::nullopt;
    TPlacement p;
    p.Point = {m.E, m.F, 0};
    const double det = m.A * m.D - m.B * m.C;
    p.Scale = {sx, det / sx, 1};
    p.Angle = std::atan2(m.B, m.A) * 180 / kPi;
    return p;
  }

  // The block of one element as a reference reaches it with one inherited style and
  // opacity: a group's or symbol's children in its user space, or else the element
  // itself. A block is built once for each inheritance and shared by every reference
  // with the same one, the group's own place included.
  struct TBuiltBlock {
    TStyle Parent;
    double Opacity;
    TkqDXFBlock* Block;
  };
  std::unordered_multimap<const TsvgNode*, TBuiltBlock> Built;

  // Looks for a block built for this node with an identical parent style and the exact same
  // opacity. A new block is registered before it is filled, so a nested request with the same
  // inheritance gets the block being built.
  TkqDXFBlock* ContentBlock(const TsvgNode& node, const TStyle& parent, double opacity, int depth) {
    const auto range = Built.equal_range(&node);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second.Opacity == opacity && it->second.Parent == parent) return it->second.Block;
    TkqDXFBlock* block = NewBlock(node);
    if (!block) return nullptr;
    Built.emplace(&node, TBuiltBlock{parent, opacity, block});
    FillBlock(*block, node, [&] {
      if (IsGroup(node) || node.Name == "symbol" || node.Name == "marker") {
        TStyle style;
        TOwn own;
        StyleOf(node, parent, style, own);
        own.Opacity *= opacity;
        // Groups draw even when not visible, since children may set visibility again; symbols and
        // markers do not.
        if (!own.Display || (!IsGroup(node) && !style.Visible)) return;
        if (IsGroup(node))
          GroupChildren(node, {}, style, own, depth);
        else
          for (const auto& child : node.Children) Walk(*child, {}, style, own.Opacity, depth + 1);
      } else {
        // Any other element draws itself, its own transform inside the block.
        WalkElement(node, {}, parent, opacity, depth + 1);
      }
    });
    return block;
  }

  // An empty block for the element, entered into BLOCKS.
  TkqDXFBlock* NewBlock(const TsvgNode& node, std::string_view kind = {}) {
    TkqDXFSection* blocks = Conv.BlocksSection();
    if (!blocks) return nullptr;
    auto owned = std::make_unique<TkqDXFBlock>();
    owned->Name = BlockName(node, kind);
    owned->SetConverter(&Conv);
    if (node.Offset >= 0 && node.TagEnd <= static_cast<int64_t>(Conv.Source().size())) {
      owned->SetSourceStart(Conv.SourceBegin() + node.Offset);
      owned->SetSourceEnd(Conv.SourceBegin() + node.TagEnd);
    }
    TkqDXFBlock* block = owned.get();
    std::unique_ptr<TkqDXFEntity> entity = std::move(owned);
    if (Conv.OnCreateEntity) Conv.OnCreateEntity(*block);
    // A refused block has already passed through OnCreateEntity.
    if (!blocks->AddEntity(entity)) return nullptr;
    return block;
  }

  // Runs `fill` with the block as the container of what it adds, then loads the block.
  template <class F>
  void FillBlock(TkqDXFBlock& block, const TsvgNode& node, F fill) {
    TkqDXFEntity* savedContainer = Container;
    const TsvgNode* savedNode = CurrentNode;
    Container = &block;
    // The node is pushed so that references back to it inside the block are treated as cycles.
    Expanding.push_back(&node);
    fill();
    Expanding.pop_back();
    Container = savedContainer;
    CurrentNode = savedNode;
    // The block is loaded after its content is complete.
    Conv.LoadEntity(block);
  }

  // The element's id when no block bears it yet, else a name of our own.
  std::string BlockName(const TsvgNode& node, std::string_view ownKind = {}) {
    // The id is used only when no kind was asked for, it does not start with '*', it has at most
    // 255 characters and no block bears it yet.
    if (const std::string* id = node.Attribute("id"); ownKind.empty() && id && !id->empty() &&
                                                      !id->starts_with('*') && id->size() <= 255 &&
                                                      !Conv.FindBlock(*id))
      return *id;
    const std::string kind = !ownKind.empty()        ? std::string(ownKind)
                             : node.Name == "symbol" ? "SVGSymbol"
                             : IsGroup(node)         ? "SVGGroup"
                                                     : "SVGUse";
    std::string name;
    // The counter is shared with pattern blocks, and numbers continue until a free name is found.
    do name = kind + std::to_string(++BlockCounter);
    while (Conv.FindBlock(name));
    return name;
  }

  void PlaceBlock(const TsvgNode& node, TkqDXFBlock& block, const TPlacement& placement) {
    auto insert = std::make_unique<TkqSVGInsert>();
    insert->Block = &block;
    insert->Point = placement.Point;
    insert->Scale = placement.Scale;
    insert->Angle = static_cast<float>(placement.Angle);
    const TsvgNode* saved = CurrentNode;
    // The insert is tagged with the referencing element, not the block's source.
    CurrentNode = &node;
    Add(std::move(insert));
    CurrentNode = saved;
  }

  bool Stopped() const { return Conv.StopRequested(); }

  // With a 3000-byte source the step is 100, so a report comes only once the position passes the
  // last reported one by 100; referenced nodes earlier in the text are not reported.
  void Progress(int64_t position) {
    if (position < LastProgress + static_cast<int64_t>(ProgressStep)) return;
    LastProgress = position;
    Conv.Progress.ReadPosition = position;
    if (Conv.OnProgress) Conv.OnProgress(Conv);
  }

  // An element reached in the tree (through a use, `opacity` is the product of the
  // references' opacities).
  void Walk(const TsvgNode& node, const TsvgMatrix& ctm, const TStyle& parent, double opacity,
            int depth) {
    if (node.IsText()) return;
    WalkElement(node, ctm, parent, opacity, depth);
  }

  void WalkElement(const TsvgNode& node, const TsvgMatrix& ctm, const TStyle& parent,
                   double opacity, int depth) {
    if (Stopped()) return;
    // Elements reached again through references count again, which is how deep references use up
    // the budget.
    if (++Visits > VisitBudget) {
      Warn(VisitsWarned, "SVG: more than " + std::to_string(VisitBudget) +
                             " elements to draw (references multiply them); the rest is left out");
      return;
    }
    if (depth > kMaxDepth) {
      Warn(DepthWarned, "SVG: groups and references nested deeper than " +
                            std::to_string(kMaxDepth) + " levels were cut");
      return;
    }
    Progress(node.Offset);
    const std::string& name = node.Name;
    // Definitions are drawn only where they are used.
    if (name == "defs" || name == "symbol" || name == "linearGradient" ||
        name == "radialGradient" || name == "pattern" || name == "style" || name == "title" ||
        name == "desc" || name == "metadata" || name == "script" || name == "stop" ||
        (Strict && (name == "clipPath" || name == "marker")))
      return;
    if (name == "clipPath" || name == "mask" || name == "filter" || name == "marker" ||
        name == "foreignObject" || name.starts_with("animate") || name == "set") {
      Unsupported("SVG " + name, node.Offset);
      return;
    }
    TStyle style;
    TOwn own;
    StyleOf(node, parent, style, own);
    if (!own.Display) return;
    own.Opacity *= opacity;
    // The flag is consumed once: the element Clipped is drawing into its block skips the clip
    // test, and any other element clears it.
    const bool unclipped = &node == Unclipped;
    Unclipped = nullptr;
    if (Strict && !unclipped && !own.ClipPath.empty() && own.ClipPath != "none") {
      Clipped(node, own.ClipPath, ctm, parent, opacity, depth);
      return;
    }
    for (std::string_view attr : {"mask", "filter"})
      if (const std::string* v = node.Attribute(attr); v && *v != "none")
        Unsupported("SVG " + std::string(attr) + " (drawn without it)", node.Offset);
    if (!Strict && !own.ClipPath.empty() && own.ClipPath != "none")
      Unsupported("SVG clip-path (drawn without it)", node.Offset);
    // The element a clip path clips is drawn in its own user space: the clip places it.
    const TsvgMatrix m = unclipped ? ctm : Transform(node, ctm);
    CurrentNode = &node;
    // Stored for PatternFill, which walks tile content one level deeper.
    Depth = depth;
    if (IsGroup(node)) {
      // A group becomes a block reference where its transform allows one.
      if (const auto placement = Placement(m)) {
        if (TkqDXFBlock* block = ContentBlock(node, parent, opacity, depth))
          PlaceBlock(node, *block, *placement);
        return;
      }
      // A skew, or a scale of unequal axes under a turn, is more than a block reference
      // carries: the group's children are drawn where it stands.
      GroupChildren(node, m, style, own, depth);
      return;
    }
    if (name == "svg") {
      NestedSvg(node, m, style, own, depth);
      return;
    }
    if (name == "use") {
      Use(node, m, style, own, depth);
      return;
    }
    if (name == "text") {
      Text(node, m, style, own);
      return;
    }
    if (name == "image") {
      if (style.Visible) Image(node, m, style);
      return;
    }
    bool closed = false, fillable = true;
    std::optional<std::vector<TsvgSubpath>> shape = ShapePaths(node, style, closed, fillable);
    if (!shape) {
      // These names are skipped without a report.
      if (!name.empty() && name != "view" && name != "cursor" && name != "font" &&
          name != "glyph" && name != "font-face" && name != "missing-glyph" &&
          name != "namedview" && name != "tspan")
        Unsupported("SVG " + name, node.Offset);
      return;
    }
    const std::vector<TsvgSubpath>& paths = *shape;
    if (name == "path" || name == "line" || name == "polyline" || name == "polygon") {
      const bool marked =
          !style.Markers[0].empty() || !style.Markers[1].empty() || !style.Markers[2].empty();
      // Markers are drawn only by the strict reading, after the shape; the older reading reports
      // them.
      if (marked && Strict && !paths.empty() && style.Visible) {
        Shape(paths, m, style, own, closed, fillable);
        Markers(node, paths, m, style, own.Opacity, depth);
        return;
      }
      if (marked) Unsupported("SVG markers (not drawn)", node.Offset);
    }
    // A shape with no paths (for example a zero-sized rect) draws nothing.
    if (paths.empty()) return;
    Shape(paths, m, style, own, closed, fillable);
  }

  // The outline of a basic shape or path in its user space; nothing for other elements.
  std::optional<std::vector<TsvgSubpath>> ShapePaths(const TsvgNode& node, const TStyle& style,
                                                     bool& closed, bool& fillable) {
    std::vector<TsvgSubpath> paths;
    const std::string& name = node.Name;
    if (name == "rect") {
      paths = Rect(node, style);
      closed = true;
    } else if (name == "circle") {
      // The radius resolves against the diagonal; a radius of zero or less draws nothing.
      const double r = Length(node, "r", 2, 0, style);
      if (r > 0)
        paths = Ellipse(Length(node, "cx", 0, 0, style), Length(node, "cy", 1, 0, style), r, r);
      closed = true;
    } else if (name == "ellipse") {
      double rx = Length(node, "rx", 0, -1, style), ry = Length(node, "ry", 1, -1, style);
      if (Strict) {
        // Strictly, a missing radius (the fallback -1) takes the other's value.
        if (rx < 0) rx = ry;
        if (ry < 0) ry = rx;
      } else if (rx == 0 && ry == 0) {
        rx = 1;
      }
      if (rx > 0 && ry > 0)
        paths = Ellipse(Length(node, "cx", 0, 0, style), Length(node, "cy", 1, 0, style), rx, ry);
      closed = true;
    } else if (name == "line") {
      // A line always has two points, with missing coordinates read as 0, and is never filled.
      paths.resize(1);
      paths[0].Points = {{Length(node, "x1", 0, 0, style), Length(node, "y1", 1, 0, style)},
                         {Length(node, "x2", 0, 0, style), Length(node, "y2", 1, 0, style)}};
      fillable = false;
    } else if (name == "polyline" || name == "polygon") {
      paths = Points(node, name == "polygon");
      closed = name == "polygon";
    } else if (name == "path") {
      if (const std::string* d = node.Attribute("d")) {
        bool cut = false;
        // Paths are cut at kMaxPathPoints points, with one warning each time.
        paths = SvgPath(*d, Strict, kMaxPathPoints, &cut);
        if (cut)
          Conv.Report.Warn("SVG: a path of more than " + std::to_string(kMaxPathPoints) +
                           " points was cut");
      }
    } else {
      // nullopt means "not a shape", which callers report; an empty vector means a shape with
      // nothing to draw.
      return std::nullopt;
    }
    return paths;
  }

  void NestedSvg(const TsvgNode& node, const TsvgMatrix& m, const TStyle& style, const TOwn& own,
                 int depth) {
    // Width and height default to the current viewport. ViewportWidth and ViewportHeight are not
    // changed, so percentages inside still refer to the outer viewport.
    const double x = Length(node, "x", 0, 0, style), y = Length(node, "y", 1, 0, style);
    const double w = Length(node, "width", 0, ViewportWidth, style);
    const double h = Length(node, "height", 1, ViewportHeight, style);
    TsvgMatrix inner = TsvgMatrix::Translate(x, y);
    // A viewBox is used only in the strict reading.
    if (const std::string* vb = node.Attribute("viewBox"); vb && Strict) {
      const std::vector<double> v = SvgNumberList(*vb, Strict);
      if (v.size() == 4 && v[2] > 0 && v[3] > 0 && w > 0 && h > 0)
        inner = ViewBoxMatrix(v, w, h, node.Attribute("preserveAspectRatio")).Then(inner);
    }
    // Without a clip, children are drawn in place with the nested transform.
    if (!Strict || own.OverflowVisible) {
      for (const auto& child : node.Children)
        Walk(*child, inner.Then(m), style, own.Opacity, depth + 1);
      return;
    }
    // A nested document shows only what lies in its viewport.
    if (!(w > 0) || !(h > 0)) return;
    // The content goes into a block in the nested document's coordinates; the block is placed by
    // `m` and clipped to its rectangle in the parent's coordinates.
    TkqDXFBlock* block = NewBlock(node);
    if (!block) return;
    FillBlock(*block, node, [&] {
      for (const auto& child : node.Children) Walk(*child, inner, style, own.Opacity, depth + 1);
    });
    PlaceClipped(node, *block, m, {RectShape(x, y, w, h, m)});
  }

  // Markers ---------------------------------------------------------------------------------

  // The marker a marker property names, or null.
  const TsvgNode* MarkerNode(const std::string& value) {
    if (value.empty() || value == "none") return nullptr;
    // url(#id) is parsed by SvgColor, and the id must name a marker element.
    const std::optional<TsvgColor> ref = SvgColor(value, Strict);
    const auto it = ref ? Ids.find(ref->Url) : Ids.end();
    return it != Ids.end() && it->second->Name == "marker" ? it->second : nullptr;
  }

  // The markers of a shape at its vertices (the ends of its path commands; every point of
  // lines and polylines): the first takes marker-start, the last marker-end, the others
  // marker-mid. Each marker's content is a block placed at the vertex, turned with the
  // path where orient is auto, and clipped to its viewport unless its overflow shows.
  void Markers(const TsvgNode& node, const std::vector<TsvgSubpath>& paths, const TsvgMatrix& m,
               const TStyle& style, double opacity, int depth) {
    struct TVertex {
      TPoint2 At;
      double In = 0, Out = 0;  // directions (radians) of the path into and out of it
      bool HasIn = false, HasOut = false;
    };
    std::vector<TVertex> vertices;
    for (const TsvgSubpath& sub : paths) {
      std::vector<size_t> index = sub.Vertices;
      // Without command vertices, every point of the subpath is a vertex.
      if (index.empty())
        for (size_t i = 0; i < sub.Points.size(); ++i) index.push_back(i);
      const auto& pts = sub.Points;
      auto direction = [&](size_t from, size_t to) {
        return std::atan2(pts[to].Y - pts[from].Y, pts[to].X - pts[from].X);
      };
      for (const size_t i : index) {
        if (i >= pts.size()) continue;
        TVertex v;
        v.At = pts[i];
        size_t before = i, after = i;
        // Repeated points are skipped when looking for neighbours, so zero-length segments give no
        // directions.
        while (before > 0 && pts[before - 1].X == pts[i].X && pts[before - 1].Y == pts[i].Y)
          --before;
        while (after + 1 < pts.size() && pts[after + 1].X == pts[i].X &&
               pts[after + 1].Y == pts[i].Y)
          ++after;
        if (before > 0) {
          v.In = direction(before - 1, i);
          v.HasIn = true;
        }
        if (after + 1 < pts.size()) {
          v.Out = direction(i, after + 1);
          v.HasOut = true;
        }
        vertices.push_back(v);
      }
      // A closed subpath gets an extra vertex at its start, entered by the closing segment.
      if (sub.Closed && pts.size() > 1) {
        // The closing segment ends where the subpath began.
        TVertex v;
        v.At = pts.front();
        v.In = direction(pts.size() - 1, 0);
        v.HasIn = true;
        v.Out = direction(0, 1);
        v.HasOut = true;
        vertices.push_back(v);
      }
    }
    for (size_t k = 0; k < vertices.size(); ++k) {
      // start, mid and end are counted across all subpaths together, not per subpath.
      const int kind = k == 0 ? 0 : k + 1 == vertices.size() ? 2 : 1;
      const TsvgNode* marker = MarkerNode(style.Markers[kind]);
      if (!marker) continue;
      const TVertex& v = vertices[k];
      double angle = 0;
      const std::string* orient = marker->Attribute("orient");
      if (orient && SvgTrim(*orient).starts_with("auto")) {
        if (v.HasIn && v.HasOut) {
          const double mid = (v.In + v.Out) / 2;
          // The bisector of the two directions, turned half a circle when they differ by more than
          // π: an entry of 170° and an exit of -170° give a mid of 0°, which becomes 180°.
          angle = std::fabs(v.Out - v.In) > kPi ? mid + kPi : mid;
        } else {
          angle = v.HasIn ? v.In : v.Out;
        }
      } else if (orient) {
        // A fixed orient is in degrees.
        angle = SvgNumber(*orient, Strict).value_or(0) * kPi / 180;
      }
      PlaceMarker(node, *marker, v.At, angle, m, style, opacity, depth);
    }
  }

  void PlaceMarker(const TsvgNode& node, const TsvgNode& marker, TPoint2 at, double angle,
                   const TsvgMatrix& m, const TStyle& style, double opacity, int depth) {
    // A marker already being expanded, for instance one used inside its own content, is skipped.
    if (std::find(Expanding.begin(), Expanding.end(), &marker) != Expanding.end()) return;
    // Every marker is an entity: a path of many vertices spends the document's budget.
    if (++Visits > VisitBudget) {
      Warn(VisitsWarned, "SVG: more than " + std::to_string(VisitBudget) +
                             " elements to draw (markers multiply them); the rest is left out");
      return;
    }
    TStyle markerStyle;
    TOwn markerOwn;
    // A marker's style comes from a fresh style, not from the shape's.
    StyleOf(marker, TStyle{}, markerStyle, markerOwn);
    auto number = [&](std::string_view name, double fallback) {
      const std::string* v = marker.Attribute(name);
      return v ? SvgNumber(*v, Strict).value_or(fallback) : fallback;
    };
    // markerWidth and markerHeight default to 3.
    const double w = number("markerWidth", 3), h = number("markerHeight", 3);
    if (!(w > 0) || !(h > 0)) return;
    TsvgMatrix content;  // marker content to the marker's viewport
    if (const std::string* vb = marker.Attribute("viewBox")) {
      const std::vector<double> v = SvgNumberList(*vb, Strict);
      if (v.size() == 4 && v[2] > 0 && v[3] > 0)
        content = ViewBoxMatrix(v, w, h, marker.Attribute("preserveAspectRatio"));
    }
    // The reference point in the marker viewport's coordinates.
    const TPoint2 ref = content.Apply(number("refX", 0), number("refY", 0));
    const std::string* units = marker.Attribute("markerUnits");
    // Markers scale with the stroke width by default: a width of 2 doubles them.
    const double scale = units && SvgTrim(*units) == "userSpaceOnUse" ? 1 : style.StrokeWidth;
    // Moves the reference point to the origin, scales, turns, moves to the vertex and then applies
    // the element's transform.
    const TsvgMatrix viewport = TsvgMatrix::Translate(-ref.X, -ref.Y)
                                    .Then(TsvgMatrix::Scale(scale, scale))
                                    .Then(TsvgMatrix::Rotate(angle * 180 / kPi))
                                    .Then(TsvgMatrix::Translate(at.X, at.Y))
                                    .Then(m);
    const TsvgMatrix placed = content.Then(viewport);
    // Every vertex shares one block, since the inherited style and the opacity are the same.
    TkqDXFBlock* block = ContentBlock(marker, TStyle{}, opacity, depth + 1);
    if (!block) return;
    // The clip rectangle is the marker's viewport, mapped to drawing coordinates.
    if (!markerOwn.OverflowVisible)
      PlaceClipped(node, *block, placed, {RectShape(0, 0, w, h, viewport)});
    else if (const auto placement = Placement(placed))
      PlaceBlock(node, *block, *placement);
  }

  // Clips ---------------------------------------------------------------------------------

  // One area of a clip path: its loops in the container's coordinates and its rule.
  struct TClipShape {
    std::vector<std::vector<TPoint3>> Loops;
    bool EvenOdd = false;
  };

  // The rectangle's four corners, in the container's coordinates.
  static TClipShape RectShape(double x, double y, double w, double h, const TsvgMatrix& m) {
    TClipShape shape;
    shape.Loops.push_back(
        {World(m, {x, y}), World(m, {x + w, y}), World(m, {x + w, y + h}), World(m, {x, y + h})});
    return shape;
  }

  // The block drawn once, placed by `m`, through the union of the clip's areas.
  void PlaceClipped(const TsvgNode& node, TkqDXFBlock& block, const TsvgMatrix& m,
                    const std::vector<TClipShape>& shapes) {
    auto clip = std::make_unique<TkqSVGClip>();
    std::vector<std::vector<TPoint3>> loops;
    for (const TClipShape& shape : shapes) {
      int count = 0;
      // Loops of fewer than three points are dropped, and ShapeLoops records how many loops each
      // shape keeps, so that each shape's rule applies to its own loops.
      for (const auto& loop : shape.Loops)
        if (loop.size() >= 3) {
          loops.push_back(loop);
          ++count;
        }
      if (count == 0) continue;
      clip->ShapeLoops.push_back(count);
      clip->ShapeEvenOdd.push_back(shape.EvenOdd);
    }
    // An empty clip shows nothing.
    if (loops.empty()) return;
    clip->AddPolygonLoops(loops);
    clip->Block = &block;
    // The matrix places the block inside the clip.
    clip->PatternMatrix = ToMatrix3(m);
    clip->SetColor(clByBlock);
    const TsvgNode* saved = CurrentNode;
    CurrentNode = &node;
    Add(std::move(clip));
    CurrentNode = saved;
  }

  // The element drawn into a block of its own (in its parent's user space) and placed
  // through the clip path `value` names.
  void Clipped(const TsvgNode& node, const std::string& value, const TsvgMatrix& ctm,
               const TStyle& parent, double opacity, int depth) {
    const std::optional<TsvgColor> ref = SvgColor(value, Strict);
    const auto it = ref ? Ids.find(ref->Url) : Ids.end();
    if (it == Ids.end() || it->second->Name != "clipPath") {
      // A reference to nothing: the element is drawn without a clip.
      Unsupported("SVG clip-path that names no clipPath", node.Offset);
      // The element is then drawn unclipped, without another clip test.
      Unclipped = &node;
      WalkElement(node, ctm, parent, opacity, depth);
      return;
    }
    const TsvgNode& clipPath = *it->second;
    TkqDXFBlock* block = NewBlock(node);
    if (!block) return;
    FillBlock(*block, node, [&] {
      // The element is drawn in its parent's space without its own transform; the placement below
      // carries that transform.
      Unclipped = &node;
      WalkElement(node, {}, parent, opacity, depth);
    });
    // The clip is given in the element's user space, or in its bounding box there.
    const TsvgMatrix placement = Transform(node, ctm);
    TsvgMatrix toUser;
    const std::string* units = clipPath.Attribute("clipPathUnits");
    if (units && SvgTrim(*units) == "objectBoundingBox") {
      // The box of the element's geometry, hidden parts included; a text has its drawn
      // box.
      TBounds bounds;
      // Bounds are taken without the element's own transform, matching the space the block was
      // drawn in.
      AddBounds(node, {}, parent, bounds, depth, false);
      const TBox3 box = block->GetBox();
      // When no shape gives bounds (for example text), the block's drawn box is used.
      if (!bounds.Valid() && !IsBadBox3(box)) {
        bounds.Add({box.TopLeft.X, box.TopLeft.Y});
        bounds.Add({box.BottomRight.X, box.BottomRight.Y});
      }
      // A zero-sized box draws nothing.
      if (!(bounds.Width() > 0) || !(bounds.Height() > 0)) return;
      // Maps the unit square onto the box: with bounds (10,10)-(30,50), a clip x of 0.5 lands at
      // 20.
      toUser = TsvgMatrix::Scale(bounds.Width(), bounds.Height())
                   .Then(TsvgMatrix::Translate(bounds.MinX, bounds.MinY));
    }
    std::vector<TClipShape> shapes;
    // When the budget runs out, nothing is placed and the filled block stays unreferenced.
    if (!ClipShapes(clipPath, toUser.Then(placement), depth, shapes)) return;
    PlaceClipped(node, *block, placement, shapes);
  }

  // Adds the bounding box of an element's shapes, mapped by `m` (the element's own
  // transform too when `withOwn`), to `bounds`.
  void AddBounds(const TsvgNode& node, const TsvgMatrix& m, const TStyle& parent, TBounds& bounds,
                 int depth, bool withOwn = true) {
    // Each measured element also spends a visit.
    if (node.IsText() || depth > kMaxDepth || ++Visits > VisitBudget) return;
    TStyle style;
    TOwn own;
    StyleOf(node, parent, style, own);
    if (!own.Display) return;
    const TsvgMatrix at = withOwn ? Transform(node, m) : m;
    if (IsGroup(node)) {
      for (const auto& child : node.Children) AddBounds(*child, at, style, bounds, depth + 1);
      return;
    }
    if (node.Name == "use") {
      const std::string* href = node.Attribute("href");
      const auto target = href && href->starts_with('#') ? Ids.find(href->substr(1)) : Ids.end();
      // Symbols, unknown targets and targets already being expanded add nothing.
      if (target == Ids.end() || target->second->Name == "symbol" ||
          std::find(Expanding.begin(), Expanding.end(), target->second) != Expanding.end())
        return;
      Expanding.push_back(target->second);
      AddBounds(
          *target->second,
          TsvgMatrix::Translate(Length(node, "x", 0, 0, style), Length(node, "y", 1, 0, style))
              .Then(at),
          style, bounds, depth + 1);
      Expanding.pop_back();
      return;
    }
    bool closed = false, fillable = true;
    if (const auto paths = ShapePaths(node, style, closed, fillable))
      for (const TsvgSubpath& sub : *paths)
        for (const TPoint2& p : sub.Points) bounds.Add(at.Apply(p.X, p.Y));
  }

  // The areas of a clip path's shapes, `m` mapping its units to the container's; false
  // when the document's budget of visits ran out.
  bool ClipShapes(const TsvgNode& clipPath, const TsvgMatrix& m, int depth,
                  std::vector<TClipShape>& shapes) {
    TStyle clipStyle;
    TOwn clipOwn;
    // The clip path's style starts afresh, not from the clipped element.
    StyleOf(clipPath, TStyle{}, clipStyle, clipOwn);
    if (!clipOwn.ClipPath.empty() && clipOwn.ClipPath != "none")
      Unsupported("SVG clip-path on a clipPath (its own clip is not applied)", clipPath.Offset);
    // The clipPath's own transform is applied inside `m`.
    const TsvgMatrix base = Transform(clipPath, m);
    for (const auto& child : clipPath.Children) {
      if (child->IsText()) continue;
      if (++Visits > VisitBudget || depth > kMaxDepth) return false;
      TStyle style;
      TOwn own;
      StyleOf(*child, clipStyle, style, own);
      if (!own.Display || !style.Visible) continue;
      // A clip of a clip's shape is not applied (one that names its own clip path
      // could not be anyway).
      if (!own.ClipPath.empty() && own.ClipPath != "none")
        Unsupported("SVG clip-path inside a clipPath (not applied)", child->Offset);
      const TsvgNode* shapeNode = child.get();
      TsvgMatrix at = Transform(*child, base);
      // A use in a clip path contributes its target's shape, styled through the use.
      if (child->Name == "use") {
        const std::string* href = child->Attribute("href");
        const auto target = href && href->starts_with('#') ? Ids.find(href->substr(1)) : Ids.end();
        if (target == Ids.end()) continue;
        shapeNode = target->second;
        at = Transform(*shapeNode, TsvgMatrix::Translate(Length(*child, "x", 0, 0, style),
                                                         Length(*child, "y", 1, 0, style))
                                       .Then(at));
        const TStyle inherited = style;
        StyleOf(*shapeNode, inherited, style, own);
      }
      bool closed = false, fillable = true;
      const auto paths = ShapePaths(*shapeNode, style, closed, fillable);
      if (!paths) {
        if (shapeNode->Name != "title" && shapeNode->Name != "desc")
          Unsupported("SVG " + shapeNode->Name + " in a clipPath", shapeNode->Offset);
        continue;
      }
      // Lines add no area to a clip.
      if (!fillable) continue;
      TClipShape& shape = shapes.emplace_back();
      // Each shape keeps its own clip-rule.
      shape.EvenOdd = style.ClipEvenOdd;
      for (const TsvgSubpath& sub : *paths) {
        auto& loop = shape.Loops.emplace_back();
        for (const TPoint2& p : sub.Points) loop.push_back(World(at, p));
      }
    }
    return true;
  }

  void Root(const TsvgNode& svg) {
    TStyle base;
    const std::string* vbText = svg.Attribute("viewBox");
    std::vector<double> vb = vbText ? SvgNumberList(*vbText, Strict) : std::vector<double>{};
    const bool hasViewBox = vb.size() == 4 && vb[2] > 0 && vb[3] > 0;
    // Without a usable viewBox the size defaults to 100×100.
    double w = hasViewBox ? vb[2] : 100, h = hasViewBox ? vb[3] : 100;
    ViewportWidth = w;
    ViewportHeight = h;
    // Percentage widths and heights are ignored here.
    if (const std::string* ws = svg.Attribute("width"); ws && ws->find('%') == std::string::npos)
      w = SvgLength(*ws, Strict, w).value_or(w);
    if (const std::string* hs = svg.Attribute("height"); hs && hs->find('%') == std::string::npos)
      h = SvgLength(*hs, Strict, h).value_or(h);
    // A missing side follows the viewBox's aspect ratio: viewBox 0 0 200 100 with width 400 gives
    // a height of 200.
    if (hasViewBox && svg.Attribute("width") && !svg.Attribute("height")) h = w * vb[3] / vb[2];
    if (hasViewBox && svg.Attribute("height") && !svg.Attribute("width")) w = h * vb[2] / vb[3];
    TsvgMatrix ctm;
    // The strict reading maps the viewBox into width×height, and the viewport box spans 0,0 to
    // w,h.
    if (Strict) {
      if (hasViewBox && w > 0 && h > 0)
        ctm = ViewBoxMatrix(vb, w, h, svg.Attribute("preserveAspectRatio"));
      ViewportWidth = hasViewBox ? vb[2] : w;
      ViewportHeight = hasViewBox ? vb[3] : h;
      Reader.ViewportBox = EmptyBox3();
      ExpandBox3(Reader.ViewportBox, {0, 0, 0});
      ExpandBox3(Reader.ViewportBox, {w, h, 0});
    } else {
      // The older reading keeps the viewBox as the drawing's box only.
      ViewportWidth = w;
      ViewportHeight = h;
      // The viewport box is the viewBox rectangle itself, and coordinates are kept as written.
      Reader.ViewportBox = EmptyBox3();
      const double x0 = hasViewBox ? vb[0] : 0, y0 = hasViewBox ? vb[1] : 0;
      const double bw = hasViewBox ? vb[2] : w, bh = hasViewBox ? vb[3] : h;
      ExpandBox3(Reader.ViewportBox, {x0, y0, 0});
      ExpandBox3(Reader.ViewportBox, {x0 + bw, y0 + bh, 0});
    }
    TOwn own;
    TStyle style;
    StyleOf(svg, base, style, own);
    if (!own.Display) return;
    // Top-level children start at depth 1.
    for (const auto& child : svg.Children) Walk(*child, ctm, style, own.Opacity, 1);
  }
};

TsvgReader::TsvgReader(TkqDXFConverter& converter, const TsvgReadOptions& options)
    : converter_(converter), options_(options) {}

TsvgReader::~TsvgReader() = default;

void TsvgReader::Read() {
  // Falls back to the process-wide font services when none are set.
  if (!converter_.Settings.TextFonts) converter_.Settings.TextFonts = &FontTextServices();
  CreateDrawingSections(converter_);
  AddTextStyle(converter_, "Arial", "arial.ttf");
  // The drawing keeps SVG's downward Y axis; the image draws it without mirroring.
  converter_.Settings.YAxisUp = false;
  converter_.BeginLoading();
  converter_.Report.Clear();
  converter_.Report.PositionsAreLines = false;
  converter_.Header.HeaderEnd = 0;
  // A picture in a document has no frame around it.
  converter_.Header.ImageFrame = 0;
  // Kept as a local so that its destructor runs whenever Read leaves, whether by returning or by
  // the ESvgError below.
  const TkqSectionsLoadedAtEnd finish(converter_);
  if (converter_.OnBeginRead) converter_.OnBeginRead(converter_);
  // Compressed input replaces the source, so all offsets refer to the inflated text.
  if (IsGzip(converter_.Source())) converter_.SetSource(InflateSvgz(converter_.Source()));
  const std::string_view text = converter_.Source();
  TsvgXmlOptions xmlOptions;
  xmlOptions.Strict = options_.Strict;
  TsvgXmlResult xml = ParseSvgXml(text, xmlOptions);
  for (const std::string& w : xml.Warnings) converter_.Report.Warn(w);
  const TsvgNode* svg = nullptr;
  // The first svg child of the XML root is the document; later ones are ignored.
  for (const auto& child : xml.Root->Children)
    if (child->Name == "svg") {
      svg = child.get();
      break;
    }
  if (!svg) throw ESvgError("Not an SVG document: no svg element");
  TImpl impl(*this, converter_, options_);
  impl.Utf8 = xml.Utf8;
  // Progress is reported about thirty times over the text, and at least once per byte for very
  // short ones.
  impl.ProgressStep = std::max<size_t>(text.size() / 30, 1);
  impl.Layer = converter_.FindLayer("0");
  // Ids and sheets must be collected before Root walks anything.
  impl.Collect(*xml.Root);
  impl.Root(*svg);
  // Marks reading as complete, whatever position the walk last reported.
  converter_.Progress.ReadPosition = static_cast<int64_t>(text.size());
  if (converter_.OnEndRead) converter_.OnEndRead(converter_);
}

}  // namespace draftwell
