// The clear-text encoding: a tokenizer over the text and one handler per keyword. Each
// handler reads its own parameters; a parameter of an element the reader does not know
// is read as a token and ignored.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "cgm/CGM.h"
#include "cgm/CGMEntities.h"
#include "geometry/TextHelpers.h"
#include "model/Curves.h"
#include "model/SimpleEntities.h"
#include "model/Text.h"

namespace draftwell {

namespace {

// How the last token ended: End when the text ran out, More when a separator ended it and the
// element may have more parameters, ElementEnd when a ';' closed the element; handlers test this
// to know whether another parameter follows.
enum class Code : uint8_t { End = 0, More = 1, ElementEnd = 2 };

class TcgmClearTextReader;
using Handler = void (TcgmClearTextReader::*)();

// Entry of the dispatch table; Name must be upper case because Run looks it up with the
// upper-cased token.
struct Keyword {
  std::string_view Name;  // upper case
  Handler Run;
};

// Walks the text once with a single cursor; Run dispatches each element's first token to a
// handler, which pulls its own parameters through NextValue and the parse helpers and writes state
// or entities into the shared TcgmReader.
class TcgmClearTextReader {
 public:
  TcgmClearTextReader(TcgmReader& r, std::string_view text) : r_(r), text_(text) {}

  void Run();

  // Handlers.
  void ApndText();
  void Arc3Pt() { ThreePointArc(false); }
  void Arc3PtClose() { ThreePointArc(true); }
  void ArcCtr() { CentreArc(false); }
  void ArcCtrClose() { CentreArc(true); }
  void BackColr();
  void BegMf();
  void CellArray();
  void CharHeight() { r_.CharHeight = Lenient(); }
  void CharOri();
  void Circle();
  // Any value other than DIRECT, including a missing one, selects indexed colour.
  void ColrMode() { r_.ColorIndexed = Upper(NextValue()) != "DIRECT"; }
  void ColrTable();
  void DisjtLine();
  void EdgeColr();
  void EdgeType() { r_.EdgeAttributes.LineType = LineTypeValue(); }
  void EdgeVis() { r_.EdgeAttributes.Visible = Upper(NextValue()) == "ON"; }
  void EdgeWidth() {
    // When the width is not kept, its value is not read here; Run then skips it as an unread
    // parameter until the ';'.
    r_.EdgeAttributes.Width = r_.EdgeWidthScaled && r_.ScaleModeSeen ? Strict() : 0;
  }
  void EdgeWidthMode() { r_.EdgeWidthScaled = Upper(NextValue()) == "SCALED"; }
  void EllipArc() { EllipseElement(1); }
  void EllipArcClose() { EllipseElement(2); }
  void Ellipse() { EllipseElement(0); }
  void End() { ended_ = true; }
  void EndPic();
  void FillColr();
  void FontList();
  // EMPTY gives 0; any other style, or none, gives 1.
  void IntStyle() { r_.InteriorStyle = Upper(NextValue()) == "EMPTY" ? 0 : 1; }
  void Line();
  void LineColr();
  void LineType() { r_.LineAttributes.LineType = LineTypeValue(); }
  void LineWidth() {
    r_.LineAttributes.Width = r_.LineWidthScaled && r_.ScaleModeSeen ? Strict() : 0;
  }
  void LineWidthMode() { r_.LineWidthScaled = Upper(NextValue()) == "SCALED"; }
  void Marker();
  void MarkerColr() { r_.MarkerAttributes.Color = ColourParameter(); }
  // The size is read strictly and rounded to a whole number, e.g. "2.6" becomes 3.
  void MarkerSize() { r_.MarkerAttributes.Width = std::round(Strict()); }
  void MarkerType() { r_.MarkerAttributes.LineType = LineTypeValue(); }
  void MfVersion() { r_.Version = static_cast<int>(StrictInt()); }
  void PolyBezier();
  void Polygon();
  void PolygonSet();
  void Rect();
  void RestrText() { TextElement(true); }
  void ScaleMode();
  void Text() { TextElement(false); }
  void TextColr() { r_.TextColor = ColourParameter(); }
  void TextFontIndex() { r_.TextFontIndex = static_cast<int>(StrictInt()); }

 private:
  Code NextToken();
  /// The next token of the element, or empty when the element has ended.
  std::string NextValue();
  static std::string Upper(std::string_view s) { return UpperCase(s); }
  double Lenient();
  double Strict();
  int64_t StrictInt();
  uint16_t LineTypeValue();
  /// A point; false when the element ended before its X.
  bool Point(TPoint3& p);
  std::vector<TPoint3> Points();
  TkqColor ColourParameter();
  std::string StringParameter();
  void ThreePointArc(bool closed);
  void CentreArc(bool closed);
  void EllipseElement(int form);
  void TextElement(bool restricted);
  [[noreturn]] void NotANumber() const;

  TcgmReader& r_;
  std::string_view text_;
  // Byte offset of the next unread character of text_; also used for progress and error positions.
  size_t cursor_ = 0;
  std::string token_;
  Code code_ = Code::More;
  // Set by ENDMF and ENDPIC so Run stops before reading further elements.
  bool ended_ = false;
};

// Sorted by name: looked up with lower_bound.
constexpr Keyword kKeywords[] = {
    {"APNDTEXT", &TcgmClearTextReader::ApndText},
    {"ARC3PT", &TcgmClearTextReader::Arc3Pt},
    {"ARC3PTCLOSE", &TcgmClearTextReader::Arc3PtClose},
    {"ARCCTR", &TcgmClearTextReader::ArcCtr},
    {"ARCCTRCLOSE", &TcgmClearTextReader::ArcCtrClose},
    {"BACKCOLR", &TcgmClearTextReader::BackColr},
    {"BEGMF", &TcgmClearTextReader::BegMf},
    {"CELLARRAY", &TcgmClearTextReader::CellArray},
    {"CHARHEIGHT", &TcgmClearTextReader::CharHeight},
    {"CHARORI", &TcgmClearTextReader::CharOri},
    {"CIRCLE", &TcgmClearTextReader::Circle},
    {"COLRMODE", &TcgmClearTextReader::ColrMode},
    {"COLRTABLE", &TcgmClearTextReader::ColrTable},
    {"DISJTLINE", &TcgmClearTextReader::DisjtLine},
    {"EDGECOLR", &TcgmClearTextReader::EdgeColr},
    {"EDGETYPE", &TcgmClearTextReader::EdgeType},
    {"EDGEVIS", &TcgmClearTextReader::EdgeVis},
    {"EDGEWIDTH", &TcgmClearTextReader::EdgeWidth},
    {"EDGEWIDTHMODE", &TcgmClearTextReader::EdgeWidthMode},
    {"ELLIPARC", &TcgmClearTextReader::EllipArc},
    {"ELLIPARCCLOSE", &TcgmClearTextReader::EllipArcClose},
    {"ELLIPSE", &TcgmClearTextReader::Ellipse},
    {"ENDMF", &TcgmClearTextReader::End},
    {"ENDPIC", &TcgmClearTextReader::EndPic},
    {"FILLCOLR", &TcgmClearTextReader::FillColr},
    {"FONTLIST", &TcgmClearTextReader::FontList},
    {"INTSTYLE", &TcgmClearTextReader::IntStyle},
    {"LINE", &TcgmClearTextReader::Line},
    {"LINECOLR", &TcgmClearTextReader::LineColr},
    {"LINETYPE", &TcgmClearTextReader::LineType},
    {"LINEWIDTH", &TcgmClearTextReader::LineWidth},
    {"LINEWIDTHMODE", &TcgmClearTextReader::LineWidthMode},
    {"MARKER", &TcgmClearTextReader::Marker},
    {"MARKERCOLR", &TcgmClearTextReader::MarkerColr},
    {"MARKERSIZE", &TcgmClearTextReader::MarkerSize},
    {"MARKERTYPE", &TcgmClearTextReader::MarkerType},
    {"MFVERSION", &TcgmClearTextReader::MfVersion},
    {"POLYBEZIER", &TcgmClearTextReader::PolyBezier},
    {"POLYGON", &TcgmClearTextReader::Polygon},
    {"POLYGONSET", &TcgmClearTextReader::PolygonSet},
    {"RECT", &TcgmClearTextReader::Rect},
    {"RESTRTEXT", &TcgmClearTextReader::RestrText},
    {"SCALEMODE", &TcgmClearTextReader::ScaleMode},
    {"TEXT", &TcgmClearTextReader::Text},
    {"TEXTCOLR", &TcgmClearTextReader::TextColr},
    {"TEXTFONTINDEX", &TcgmClearTextReader::TextFontIndex},
};

// Graphical elements of the standard this reader does not draw; counted in the report.
constexpr std::string_view kUndrawn[] = {"ARCCTRREV",  "BITONALTILE", "CONNEDGE", "GDP",
                                         "HYPERBARC",  "NUB",         "NURB",     "PARABARC",
                                         "POLYSYMBOL", "TILE"};

// Binary search needs kKeywords sorted; the equality check rejects near misses, e.g. "LINEX" lands
// on "MARKER" and gives nullptr.
const Keyword* FindKeyword(std::string_view upper) {
  const auto it = std::lower_bound(std::begin(kKeywords), std::end(kKeywords), upper,
                                   [](const Keyword& k, std::string_view n) { return k.Name < n; });
  return it != std::end(kKeywords) && it->Name == upper ? it : nullptr;
}

// Tokenizer ---------------------------------------------------------------------------------

Code TcgmClearTextReader::NextToken() {
  // A token is the run of characters between separators; quotes get no special treatment, so a
  // quoted name with a blank splits into two tokens.
  token_.clear();
  while (cursor_ < text_.size()) {
    const char c = text_[cursor_++];
    switch (c) {
      case '\n':
      case '\r':
      case ' ':
      case '\t':
      case '(':
      case ',':
        // Separators only end a non-empty token, so "1, 2" gives "1" then "2" and the blank after
        // the comma is skipped.
        if (!token_.empty()) return code_ = Code::More;
        break;
      case ';':
        // Also without a token: an element whose last parameter ended at ")" or a blank
        // still ends here.
        return code_ = Code::ElementEnd;
      case ')':
        if (!token_.empty())
          return code_ = cursor_ < text_.size() && text_[cursor_] == ';' ? Code::ElementEnd
                                                                         : Code::More;
        break;
      case '%': {
        // A comment runs to the next "%", or to the end of the file when it has none.
        const size_t close = text_.find('%', cursor_);
        cursor_ = close == std::string_view::npos ? text_.size() : close + 1;
        break;
      }
      default:
        token_ += c;
    }
  }
  return code_ = Code::End;
}

// The last parameter comes back together with ElementEnd, and later calls give empty, e.g. for
// "CIRCLE 1 2 3;" the calls give "1", "2", "3", then "".
std::string TcgmClearTextReader::NextValue() {
  if (code_ != Code::More) return {};
  for (;;) {
    const Code code = NextToken();
    if (!token_.empty() || code != Code::More) return token_;
  }
}

[[noreturn]] void TcgmClearTextReader::NotANumber() const {
  throw ECgmError("CGM: \"" + token_ + "\" is not a number (byte " + std::to_string(cursor_) + ")");
}

// Unlike Strict it never throws; a missing or unparsable token gives ParseFloatDef's default of 0.
double TcgmClearTextReader::Lenient() {
  return ParseFloatDef(NextValue(), 0);
}

// The leading '+' is removed because from_chars does not accept it; the whole token must parse to
// a finite value, so "1.5e", "" and "1e999" all throw while "+1.5" gives 1.5.
double TcgmClearTextReader::Strict() {
  const std::string t = NextValue();
  std::string_view v = t;
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size() || !std::isfinite(value))
    NotANumber();
  return value;
}

int64_t TcgmClearTextReader::StrictInt() {
  const double v = Strict();
  // Values beyond the 32-bit signed range throw before rounding, and the message shows the token
  // Strict just read.
  if (std::fabs(v) > 2147483647.0) NotANumber();
  return static_cast<int64_t>(std::llround(v));
}

uint16_t TcgmClearTextReader::LineTypeValue() {
  const int32_t v = ParseIntDef(NextValue(), 0);
  // Out-of-range types are clamped, e.g. "7" becomes 5 and "-1" becomes 0.
  return static_cast<uint16_t>(std::clamp(v, 0, 5));
}

bool TcgmClearTextReader::Point(TPoint3& p) {
  // Testing code_ first ends a point list once the element has ended; Y is read leniently and Z is
  // always 0.
  if (code_ != Code::More) return false;
  const std::string x = NextValue();
  if (x.empty()) return false;
  p = {ParseFloatDef(x, 0), Lenient(), 0};
  return true;
}

std::vector<TPoint3> TcgmClearTextReader::Points() {
  std::vector<TPoint3> points;
  TPoint3 p;
  while (Point(p)) points.push_back(p);
  return points;
}

// Three numbers are a direct colour packed with red in the low byte, e.g. "255 128 0" gives
// 0x0080FF; fewer are an index, and none reads as index 0.
TkqColor TcgmClearTextReader::ColourParameter() {
  int64_t v[3] = {};
  int n = 0;
  while (n < 3 && code_ == Code::More) {
    const std::string t = NextValue();
    if (t.empty()) break;
    const double d = ParseFloatDef(t, std::nan(""));
    if (!std::isfinite(d)) {
      token_ = t;
      NotANumber();
    }
    v[n++] = std::llround(d);
  }
  if (n < 3) return r_.IndexedColor(v[0]);
  auto byte = [](int64_t c) { return static_cast<TkqColor>(std::clamp<int64_t>(c, 0, 255)); };
  return TcgmReader::Usable(byte(v[0]) | byte(v[1]) << 8 | byte(v[2]) << 16);
}

// Takes the raw text up to the next ';' instead of tokens, so blanks and commas inside the quotes
// survive; e.g. "  'AB C'  " trims to "'AB C'" and its outer two characters are dropped to give
// "AB C".
std::string TcgmClearTextReader::StringParameter() {
  if (code_ != Code::More) return {};
  const size_t end = std::min(text_.find(';', cursor_), text_.size());
  std::string_view raw = text_.substr(cursor_, end - cursor_);
  // The cursor stays on the ';' so the next NextToken reports the element end.
  cursor_ = end;
  raw = TrimText(raw);
  if (raw.size() >= 2)
    raw = raw.substr(1, raw.size() - 2);
  else
    raw = {};
  while (raw.size() >= 2 && raw.front() == ' ') raw.remove_prefix(1);
  return std::string(raw);
}

// Loop --------------------------------------------------------------------------------------

void TcgmClearTextReader::Run() {
  // Line types are created and any unfinished text dropped before the first element is read.
  r_.CreateLineTypes();
  r_.PendingText.reset();
  // Only the first token of an element is looked up, so a parameter value that happens to spell a
  // keyword is never dispatched.
  bool elementStart = true;
  while (!ended_ && !r_.Stopped()) {
    const Code code = NextToken();
    // End with a token still pending goes on, so a last element without ';', such as "ENDMF", is
    // handled.
    if (code == Code::End && token_.empty()) break;
    r_.Progress(cursor_);
    // An empty token only comes with ElementEnd, so the next token starts an element.
    if (token_.empty()) {
      elementStart = true;
      continue;
    }
    const std::string upper = Upper(token_);
    const Keyword* keyword = elementStart ? FindKeyword(upper) : nullptr;
    // A keyword directly followed by ';', e.g. "ENDPIC;", leaves the next token as an element
    // start.
    elementStart = code == Code::ElementEnd;
    if (keyword) {
      (this->*keyword->Run)();
      // If the handler stopped with parameters left over, code_ is still More and those tokens are
      // skipped as non-start tokens until the ';'.
      elementStart = code_ != Code::More;
      if (code_ == Code::End) break;
      continue;
    }
    if (!elementStart && !keyword &&
        std::find(std::begin(kUndrawn), std::end(kUndrawn), upper) != std::end(kUndrawn))
      r_.Unsupported(upper, static_cast<int64_t>(cursor_ - token_.size()));
    if (code == Code::End) break;
  }
}

// Handlers ----------------------------------------------------------------------------------

void TcgmClearTextReader::EndPic() {
  // Setting ended_ stops Run; the loop below only scans the rest of the text so that each further
  // BEGPIC at an element start is reported.
  ended_ = true;
  // Only the first picture is drawn; the others are said in the report.
  while (cursor_ < text_.size()) {
    // Taken before the read, so only a token that follows an element end counts as a start.
    const bool start = code_ != Code::More;
    if (NextToken() == Code::End && token_.empty()) break;
    if (start && Upper(token_) == "BEGPIC")
      r_.Unsupported("later picture", static_cast<int64_t>(cursor_ - token_.size() - 1));
  }
}

void TcgmClearTextReader::BackColr() {
  const TkqColor c = ColourParameter();
  r_.BackgroundColor = c;
  // The background colour also becomes the current fill colour.
  r_.FillColor = c;
}

void TcgmClearTextReader::BegMf() {
  std::string name;
  // Tokens are joined without blanks and quotes removed, e.g. "'MY FILE'" gives "MYFILE".
  for (std::string t = NextValue(); !t.empty(); t = NextValue()) name += t;
  std::erase_if(name, [](char c) { return c == '\'' || c == '"'; });
  r_.MetafileName = name;
}

void TcgmClearTextReader::CharOri() {
  // Fills every entry of CharOrientation in order; a missing value reads as 0.
  for (double& v : r_.CharOrientation) v = Lenient();
}

void TcgmClearTextReader::ColrTable() {
  const int64_t start = StrictInt();
  // The old table is dropped and HasColorTable set even when the start index is out of range and
  // nothing is read.
  r_.ColorTable.clear();
  r_.HasColorTable = true;
  if (start < 0 || start > 65535) return;
  // Slots below the start index hold clByBlock so that a vector index equals the colour index,
  // e.g. "2 255 0 0 0 255 0" gives four entries with 0x0000FF at index 2.
  r_.ColorTable.assign(static_cast<size_t>(start), clByBlock);
  while (code_ == Code::More) {
    int64_t c[3] = {};
    int n = 0;
    for (; n < 3; ++n) {
      const std::string t = NextValue();
      if (t.empty()) break;
      c[n] = std::clamp<int64_t>(ParseIntDef(t, 0), 0, 255);
    }
    // An incomplete triple ends the table.
    if (n < 3) break;
    r_.ColorTable.push_back(static_cast<TkqColor>(c[0] | c[1] << 8 | c[2] << 16));
  }
  // A table of exactly two entries switches cell arrays to byte indices.
  r_.CellIndexByte = r_.ColorTable.size() == 2;
}

void TcgmClearTextReader::EdgeColr() {
  r_.EdgeAttributes.Color = ColourParameter();
  // Edge and line colours turn fill off until a FILLCOLR has set a fill colour.
  if (!r_.FillColorSet) r_.FillOn = false;
}

void TcgmClearTextReader::LineColr() {
  r_.LineAttributes.Color = ColourParameter();
  if (!r_.FillColorSet) r_.FillOn = false;
}

void TcgmClearTextReader::FillColr() {
  r_.FillColor = ColourParameter();
  r_.FillOn = true;
  r_.FillColorSet = true;
}

void TcgmClearTextReader::FontList() {
  std::string joined;
  // Tokens are joined without blanks, e.g. "'Times Roman', \"Arial\"" becomes
  // "'TimesRoman'\"Arial\"" and adds the fonts TimesRoman and Arial.
  for (std::string t = NextValue(); !t.empty(); t = NextValue()) joined += t;
  // Names are quoted with either quote character.
  size_t at = 0;
  while (at < joined.size()) {
    const size_t open = joined.find_first_of("'\"", at);
    if (open == std::string::npos) break;
    // The closing quote must match the opening one; an unclosed name ends the list.
    const size_t close = joined.find(joined[open], open + 1);
    if (close == std::string::npos) break;
    r_.AddFont(joined.substr(open + 1, close - open - 1));
    at = close + 1;
  }
}

void TcgmClearTextReader::Line() {
  r_.PrimitiveKind = TcgmKind::Polyline;
  r_.Emit(CGMPolyline(Points(), false));
}

void TcgmClearTextReader::Polygon() {
  r_.PrimitiveKind = TcgmKind::Polygon;
  r_.Emit(CGMPolyline(Points(), true));
}

void TcgmClearTextReader::PolygonSet() {
  std::vector<TPoint3> points;
  std::vector<bool> closes;
  TPoint3 p;
  while (Point(p)) {
    points.push_back(p);
    const std::string flag = Upper(NextValue());
    // Each point is followed by an edge flag; CLOSEINVIS, or any flag containing CLOSEVIS, closes
    // a polygon at that point.
    closes.push_back(flag == "CLOSEINVIS" || flag.find("CLOSEVIS") != std::string::npos);
  }
  r_.EmitPolygonSet(points, closes);
}

void TcgmClearTextReader::Rect() {
  TPoint3 a, b;
  Point(a);
  Point(b);
  r_.EmitRectangle(a, b);
}

void TcgmClearTextReader::DisjtLine() {
  r_.PrimitiveKind = TcgmKind::DisjointPolyline;
  r_.EmitDisjointLines(Points());
}

void TcgmClearTextReader::Circle() {
  TPoint3 c;
  Point(c);
  auto arc = std::make_unique<TkqDXFArc>();
  arc->Point1 = c;
  // A negative radius is taken as its absolute value.
  arc->Radius = std::fabs(Lenient());
  r_.Emit(std::move(arc));
}

void TcgmClearTextReader::CentreArc(bool closed) {
  r_.PrimitiveKind = closed ? TcgmKind::ClosedCentreArc : TcgmKind::CentreArc;
  TPoint3 c, s, e;
  Point(c);
  Point(s);
  Point(e);
  auto arc = std::make_unique<TkqDXFArc>();
  arc->Point1 = c;
  // The radius follows the three points; start and end are direction vectors from the centre,
  // turned into angles by DirectionDeg.
  arc->Radius = Lenient();
  arc->StartAngle = DirectionDeg(s.X, s.Y);
  arc->EndAngle = DirectionDeg(e.X, e.Y);
  // The close type is only read for the closed form, and any value containing PIE draws a pie
  // instead of a chord.
  const bool pie = closed && Upper(NextValue()).find("PIE") != std::string::npos;
  r_.EmitArc(std::move(arc), closed, pie);
}

void TcgmClearTextReader::ThreePointArc(bool closed) {
  r_.PrimitiveKind = TcgmKind::Arc3Pt;
  r_.FillOn = false;
  TPoint3 a, b, c;
  Point(a);
  Point(b);
  Point(c);
  const bool pie = closed && Upper(NextValue()).find("PIE") != std::string::npos;
  // When no arc is returned, the three points are emitted as an open polyline.
  std::unique_ptr<TkqDXFArc> arc = CGMArcThrough(a, b, c);
  if (!arc) {
    r_.Emit(CGMPolyline({a, b, c}, false));
    return;
  }
  r_.EmitArc(std::move(arc), closed, pie);
}

// form 0 is a full ellipse, 1 an open elliptical arc and 2 a closed one; d1 and d2 are the two
// diameter end points given after the centre.
void TcgmClearTextReader::EllipseElement(int form) {
  TPoint3 c, d1, d2;
  Point(c);
  Point(d1);
  Point(d2);
  const TcgmEllipse shape = EllipseFrom(c, d1, d2);
  std::unique_ptr<TkqDXFEllipse> ellipse = CGMEllipse(shape);
  if (form == 0) {
    r_.PrimitiveKind = TcgmKind::Ellipse;
    r_.Emit(std::move(ellipse));
    return;
  }
  TPoint3 s, e;
  Point(s);
  Point(e);
  SetEllipseArc(*ellipse, shape, s, e);
  if (form == 1) {
    r_.PrimitiveKind = TcgmKind::EllipticalArc;
    r_.FillOn = false;
    r_.Emit(std::move(ellipse));
    return;
  }
  r_.PrimitiveKind = TcgmKind::ClosedEllipticalArc;
  const bool pie = Upper(NextValue()).find("PIE") != std::string::npos;
  r_.EmitArc(std::move(ellipse), true, pie);
}

void TcgmClearTextReader::PolyBezier() {
  r_.PrimitiveKind = TcgmKind::PolyBezier;
  // The continuity value is read and dropped; the control points follow it.
  NextValue();  // continuity indicator
  r_.LineAttributes.LineType = 0;
  r_.EdgeAttributes.LineType = 0;
  r_.Emit(CGMBezierSpline(Points()));
}

void TcgmClearTextReader::TextElement(bool restricted) {
  TPoint3 at;
  if (restricted) {
    // The two extent values are read and thrown away so the position comes next.
    Lenient();  // the extent is not used
    Lenient();
  }
  Point(at);
  const bool final = Upper(NextValue()) != "NOTFINAL";
  std::string s = StringParameter();
  std::unique_ptr<TkqDXFText> text =
      !restricted && r_.PendingText ? std::move(r_.PendingText) : std::make_unique<TkqDXFText>();
  r_.PendingText.reset();
  text->Point = at;
  if (restricted) text->Point2 = at;
  text->SetText(std::move(s));
  r_.StyleText(*text);
  // NOTFINAL text is kept in PendingText for a later TEXT or APNDTEXT instead of being emitted.
  if (final) {
    r_.PrimitiveKind = TcgmKind::Text;
    r_.Emit(std::move(text));
  } else {
    r_.PendingText = std::move(text);
  }
}

void TcgmClearTextReader::ApndText() {
  const bool final = Upper(NextValue()) != "NOTFINAL";
  r_.AppendText(StringParameter(), final);
}

void TcgmClearTextReader::ScaleMode() {
  r_.ScaleModeSeen = true;
  NextValue();
  // Only the mode flag matters: a scale factor, when present, is checked by Strict and discarded.
  if (code_ == Code::More) Strict();
}

void TcgmClearTextReader::CellArray() {
  TPoint3 p, q, r;
  Point(p);
  Point(q);
  Point(r);
  const int64_t nx = StrictInt();
  const int64_t ny = StrictInt();
  // Its value is skipped; the cell values follow it.
  NextValue();  // local colour precision
  const size_t at = cursor_;
  // At least two bytes a number: a digit and a separator.
  const int64_t perCell = r_.ColorIndexed ? 2 : 6;
  // Checked against the remaining text before the image is allocated, so a huge nx or ny cannot
  // allocate more than the text can fill.
  if (!r_.CellArrayFits(nx, ny, static_cast<int64_t>(text_.size() - at), nx * perCell,
                        static_cast<int64_t>(at)))
    return;
  const auto width = static_cast<int32_t>(nx);
  const auto height = static_cast<int32_t>(ny);
  TkqBitmapImage cells = TkqCGMCellArray::BlankCells(width, height);
  // Columns are filled from the right when q lies left of p, and rows from the bottom when p lies
  // below q, e.g. width 4 with x0 = 3 puts i = 0 in column 3.
  const int32_t x0 = q.X < p.X ? width - 1 : 0;
  const int32_t y0 = p.Y < q.Y ? height - 1 : 0;
  // Reading stops when the element ends early; cells not reached keep BlankCells' content.
  for (int32_t j = 0; j < height && code_ == Code::More; ++j) {
    for (int32_t i = 0; i < width && code_ == Code::More; ++i) {
      TkqColor c = 0;
      if (r_.ColorIndexed) {
        c = r_.IndexedColor(ParseIntDef(NextValue(), 0));
      } else {
        const int32_t red = ParseIntDef(NextValue(), 0);
        const int32_t green = ParseIntDef(NextValue(), 0);
        const int32_t blue = ParseIntDef(NextValue(), 0);
        auto byte = [](int32_t v) { return static_cast<TkqColor>(std::clamp(v, 0, 255)); };
        c = byte(red) | byte(green) << 8 | byte(blue) << 16;
      }
      TkqCGMCellArray::SetCell(cells, std::abs(x0 - i), std::abs(y0 - j), c);
    }
  }
  r_.AddCellArray(p, q, std::move(cells));
}

void TcgmClearTextReader::Marker() {
  r_.EmitMarkers(Points());
}

}  // namespace

void TcgmReader::ReadClearText() {
  // The whole source is parsed in one Run call.
  TcgmClearTextReader reader(*this, converter_.Source());
  reader.Run();
}

/// For the test that keeps the keyword table sorted.
std::vector<std::string_view> CGMClearTextKeywords() {
  // Names come back in table order, so a test can check the order that FindKeyword's binary search
  // needs.
  std::vector<std::string_view> names;
  for (const Keyword& k : kKeywords) names.push_back(k.Name);
  return names;
}

}  // namespace draftwell
