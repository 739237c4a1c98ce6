#include "model/Text.h"

#include <cmath>
#include <typeinfo>

#include "geometry/TextHelpers.h"
#include "model/DXFConv.h"
#include "model/TextFonts.h"

namespace draftwell {

namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

char16_t HexValue(std::string_view digits) {
  unsigned value = 0;
  for (char c : digits) {
    const unsigned d =
        c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
    value = value * 16 + d;
  }
  return static_cast<char16_t>(value);
}

// The length of a complete escape at the start of `rest` and the character it stands
// for; 0 when it is not complete. An escape cut short by the end of the text, or by
// anything else, is no escape: it stays as written. "%%" with a character that is not a
// digit is dropped (length 2, no character).
size_t EscapeAt(std::string_view rest, char16_t& character, bool& hasCharacter) {
  hasCharacter = true;
  if (rest.starts_with("\\U+") || rest.starts_with("\\u+")) {
    if (rest.size() < 7) return 0;
    const std::string_view digits = rest.substr(3, 4);
    for (char c : digits)
      if (!IsHexDigit(c)) return 0;
    character = HexValue(digits);
    return 7;
  }
  if (rest.starts_with("\\M+") || rest.starts_with("\\m+")) {
    if (rest.size() < 8 || !IsDecimalDigit(rest[3])) return 0;
    const std::string_view digits = rest.substr(4, 4);
    for (char c : digits)
      if (!IsHexDigit(c)) return 0;
    character = HexValue(digits);
    return 8;
  }
  if (rest.starts_with("%%")) {
    if (rest.size() < 3) return 0;
    if (!IsDecimalDigit(rest[2])) {
      hasCharacter = false;
      return 2;
    }
    if (rest.size() < 5 || !IsDecimalDigit(rest[3]) || !IsDecimalDigit(rest[4])) return 0;
    const int value = (rest[2] - '0') * 100 + (rest[3] - '0') * 10 + (rest[4] - '0');
    character = static_cast<char16_t>(value);
    return 5;
  }
  return 0;
}

bool IsBlankText(std::string_view text) {
  return TrimText(text).empty();
}
bool IsBlankText(std::u16string_view text) {
  for (char16_t c : text)
    if (c > u' ') return false;
  return true;
}

// A height that cannot be drawn: zero, negative, not a number or beyond any drawing.
bool UnusableSize(double v) {
  return !(v > 0) || !(v <= kMaxDrawingValue);
}

bool EndsWithTTF(const std::string& upperName) {
  return upperName.find(".TTF") != std::string::npos;
}

std::string FileStem(const std::string& file) {
  const size_t slash = file.find_last_of("/\\");
  std::string stem = file.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = stem.rfind('.');
  if (dot != std::string::npos) stem.resize(dot);
  return stem;
}

void Report(TkqDXFConverter* converter, const char* what) {
  if (converter) converter->Outermost().Report.Add(TkqLoadReport::TkqReportKind::Repaired, what);
}

}  // namespace

std::string& DefaultSHXFontName() {
  static std::string name = "simplex.shx";
  return name;
}

// Styles ------------------------------------------------------------------------------------

void TkqDXFStyle::Loaded(TkqDXFConverter* converter) {
  if (converter) Converter = converter;
  if (!(WidthFactor >= 1e-6) || !(WidthFactor <= 1e6)) WidthFactor = 1;
  TkqTextFonts* fonts = Converter ? Converter->Settings.TextFonts : nullptr;
  if (fonts) fonts->RegisterStyle(*Converter, *this);
  const std::string upper = UpperCase(FontFile);
  TrueTypeDisplayName =
      fonts && EndsWithTTF(upper) ? fonts->TrueTypeDisplayName(*Converter, FontFile) : "";
  if (!FaceName.empty()) return;
  if (FontFile.find('.') == std::string::npos) {
    FaceName = "Arial";
  } else if (!EndsWithTTF(upper)) {
    FaceName = FileStem(FontFile);
  } else {
    // The installed face of the file when there is one; else the file's own name, which
    // the face look-up substitutes ("arial" finds the metric twin of Arial).
    FaceName = TrueTypeDisplayName.empty() ? FileStem(FontFile)
                                           : fonts->FaceOfDisplayName(TrueTypeDisplayName);
  }
}

// Texts -------------------------------------------------------------------------------------

void TkqDXFText::SetText(std::string text) {
  Text = ExpandControlCodes(std::move(text));
  WideText.clear();
}

void TkqDXFText::ApplyStyle(TkqDXFStyle* style) {
  Style = style;
  if (!style) return;
  if (!style->FaceName.empty()) FontName = style->FaceName.substr(0, style->FaceName.find('.'));
  IsTrueType = EndsWithTTF(UpperCase(style->FontFile)) || style->IsFaceOnly();
  if (IsMTextFragment) {
    if (ObliqueAngle == 0) ObliqueAngle = style->ObliqueAngle;
    if (WidthFactor == 1) WidthFactor = style->WidthFactor;
  }
}

bool TkqDXFText::IsBackward() const {
  return (GenerationFlags & 2) != 0 || (Style && Style->IsBackward());
}

bool TkqDXFText::IsUpsideDown() const {
  return (GenerationFlags & 4) != 0 || (Style && Style->IsUpsideDown());
}

void TkqDXFText::ResolveEscapes() {
  WideText.clear();
  std::string_view rest = Text;
  std::u16string wide;
  bool found = false;
  std::string pending;  // bytes before the next escape, converted together
  auto flush = [&] {
    if (pending.empty()) return;
    TkqTextFonts* fonts = Converter ? Converter->Settings.TextFonts : nullptr;
    if (fonts) {
      wide += fonts->ToUTF16(*Converter, pending);
    } else {
      for (char c : pending) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    pending.clear();
  };
  while (!rest.empty()) {
    const size_t at = rest.find_first_of("\\%");
    if (at == std::string_view::npos) break;
    char16_t character = 0;
    bool hasCharacter = false;
    const size_t length = EscapeAt(rest.substr(at), character, hasCharacter);
    if (length == 0) {
      pending.append(rest.substr(0, at + 1));
      rest.remove_prefix(at + 1);
      continue;
    }
    found = true;
    pending.append(rest.substr(0, at));
    flush();
    if (hasCharacter) wide += character;
    rest.remove_prefix(at + length);
  }
  if (!found) return;
  pending.append(rest);
  flush();
  WideText = std::move(wide);
}

void TkqDXFText::RepairSizes() {
  if (UnusableSize(Height)) {
    double h = Style ? Style->FixedHeight : 0;
    if (UnusableSize(h)) h = Style ? Style->LastHeight : 0;
    if (UnusableSize(h)) h = kDefaultTextHeight;
    Height = h;
    Report(Converter, "text height");
  }
  if (!(WidthFactor > 1e-6) || !(WidthFactor <= 1e6)) {
    WidthFactor = Style && Style->WidthFactor > 1e-6 ? Style->WidthFactor : 1.f;
    Report(Converter, "text width factor");
  }
}

TkqDXFText::TkqAlignment TkqDXFText::GetAlignment(double width, double height) const {
  TkqAlignment a;
  a.Reference = (HAlign != 0 || VAlign != 0) && HasPoint2() ? Point2 : Point;
  if (HAlign == 1 || HAlign == 4) a.DX = -width / 2;
  if (HAlign == 2) a.DX = -width;
  switch (VAlign) {
    case 0:
      a.DY = 0.8 * height;
      break;
    case 1:
      a.DY = height;
      break;
    case 2:
      a.DY = height / 2;
      break;
    default:
      break;
  }
  if (HAlign == 4) a.DY = height / 2;
  if ((HAlign == 3 || HAlign == 5) && HasPoint2()) a.Reference = Point;
  return a;
}

void TkqDXFText::Place(double advance, double unit, double middle) {
  const double xSign = IsBackward() ? -1 : 1;
  const double ySign = IsUpsideDown() ? -1 : 1;
  double scaleX = unit * WidthFactor, scaleY = unit;
  double rotation = Rotation;
  TPoint3 reference = (HAlign != 0 || VAlign != 0) && HasPoint2() ? Point2 : Point;
  reference.Z = Point.Z;
  double dx = 0, dy = 0;
  const double width = advance * scaleX;
  if ((HAlign == 3 || HAlign == 5) && width > 0 && HasPoint2()) {
    // Aligned and fit texts run from the first point to the second, on the baseline:
    // aligned ones keep their proportions (the height follows), fit ones their height.
    reference = Point;
    const double ddx = Point2.X - Point.X, ddy = Point2.Y - Point.Y;
    const double length = std::hypot(ddx, ddy);
    if (length > 0) {
      rotation = std::atan2(ddy, ddx) * kRadToDeg;
      const double r = length / width;
      scaleX *= r;
      if (HAlign == 3) scaleY *= r;
    }
  } else {
    if (HAlign == 1 || HAlign == 4) dx = -width / 2;
    if (HAlign == 2) dx = -width;
    switch (VAlign) {
      case 1:
        dy = Height / 3;
        break;
      case 2:
        dy = -Height / 2;
        break;
      case 3:
        dy = -Height;
        break;
      default:
        break;
    }
    if (HAlign == 4) dy = middle;
  }
  // A backward or upside-down text is the plain text mirrored about its alignment point
  // along its own baseline or across it; both together make a half turn.
  dx *= xSign;
  dy *= ySign;
  const double a = DegToRad(rotation);
  const double c = std::cos(a), s = std::sin(a);
  DrawPoint = {reference.X + dx * c - dy * s, reference.Y + dx * s + dy * c, reference.Z};
  if (IsExtruded(Extrusion)) OcsToWcs(DrawPoint, Extrusion);

  // Glyph units to the text's own axes: size, slant (the oblique angle leans the glyphs
  // whatever the width factor), mirror; then the turn and the object coordinate system.
  TMatrix3 local = IdentityMatrix3();
  local.XAxis = {scaleX * xSign, 0, 0};
  const double oblique = DegToRad(ObliqueAngle);
  const double slant = std::fabs(std::cos(oblique)) > 1e-6 ? std::tan(oblique) : 0;
  // Drawings whose Y axis points down (SVG) see glyphs upright only when they are
  // flipped first.
  const double yFlip = Converter && !Converter->Settings.YAxisUp ? -1 : 1;
  local.YAxis = {scaleY * slant * xSign * yFlip, scaleY * ySign * yFlip, 0};
  Matrix = MultiplyMatrix3(local, ExtrusionMatrix(Extrusion, static_cast<float>(rotation)));
  Matrix.Offset = DrawPoint;
  SHXLaidOut = true;
  Box = GlyphBox;
  TransformBox3(Box, Matrix);
  if (!IsBoxInRange(Box)) Box = EmptyBox3();
}

bool TkqDXFText::LayOutSHX(TkqDXFConverter& converter) {
  TkqTextFonts& fonts = *converter.Settings.TextFonts;
  const std::string& font = SHXFontFile.empty() ? Style->FontFile : SHXFontFile;
  SHXText = Text;
  SHXWideText.clear();
  if (fonts.IsUnicodeSHXFont(converter, font)) {
    std::u16string wide = WideText;
    if (wide.empty() && TrimText(Style->BigFontFile).empty()) wide = fonts.ToUTF16(converter, Text);
    if (!wide.empty()) {
      SHXText.clear();
      SHXWideText = std::move(wide);
    }
  } else if (!WideText.empty()) {
    // Escapes a shape font can show are its byte codes; any other character is left to
    // the TrueType face.
    SHXText.clear();
    for (char16_t c : WideText) {
      if (c > 0xFF) return false;
      SHXText += static_cast<char>(c);
    }
  }
  const char* prefix = (FontStyle & kTextUnderline)  ? "\x01"
                       : (FontStyle & kTextOverline) ? "\x03"
                                                     : "";
  if (*prefix) {
    if (SHXWideText.empty())
      SHXText.insert(0, prefix);
    else
      SHXWideText.insert(SHXWideText.begin(), static_cast<char16_t>(*prefix));
  }
  TkqSHXExtents extents;
  if (!fonts.SHXTextExtents(converter, Style->Name, SHXFontFile, SHXText, SHXWideText, extents) ||
      !(extents.Above > 0) || !(extents.Advance > 0))
    return false;
  const double unit = Height / extents.Above;
  GlyphBox = MakeBox3(0, extents.Above, 0, extents.Advance, extents.Below, 0);
  Place(extents.Advance, unit, -(extents.Above + extents.Below) * unit / 2);
  DrawnWithSHX = !IsBadBox3(Box);
  return DrawnWithSHX;
}

void TkqDXFText::LayOutTrueType(TkqDXFConverter& converter) {
  TkqTextFonts& fonts = *converter.Settings.TextFonts;
  if (WideText.empty()) {
    // A caret followed by a blank stands for the caret alone.
    std::string text = Text;
    ReplaceAllText(text, "^ ", "^");
    WideText = fonts.ToUTF16(converter, text);
  }
  const std::string file = IsMTextFragment ? FontName : (Style ? Style->FontFile : std::string());
  const std::string upper = UpperCase(file);
  if (file.empty()) {
    FontName = Style && Style->IsFaceOnly() && !IsMTextFragment
                   ? Style->FaceName.substr(0, Style->FaceName.find('.'))
                   : "Arial";
  } else if (!EndsWithTTF(upper)) {
    if (upper.find(".FON") != std::string::npos || !IsMTextFragment) FontName = "Arial";
  } else {
    // A style's file was looked up by its load step; a fragment's face is looked up here.
    const std::string display = !IsMTextFragment && Style
                                    ? Style->TrueTypeDisplayName
                                    : fonts.TrueTypeDisplayName(converter, file);
    if (display.find(" Italic") != std::string::npos) FontStyle |= kTextItalic;
    if (display.find(" Bold") != std::string::npos) FontStyle |= kTextBold;
    if (Style && !Style->FaceName.empty())
      FontName = Style->FaceName.substr(0, Style->FaceName.find('.'));
    else if (!display.empty())
      FontName = fonts.FaceOfDisplayName(display);
  }
  const uint32_t styleBits = FontStyle & (kTextBold | kTextItalic);
  const double unit = fonts.TrueTypeUnitScale(FontName, styleBits);
  if (!(unit > 0)) return;
  GlyphBox = fonts.TrueTypeTextBox(FontName, styleBits, WideText);
  if (IsBadBox3(GlyphBox)) return;
  Place(GlyphBox.BottomRight.X, Height * unit, -Height / 2);
}

void TkqDXFText::Loaded(TkqDXFConverter* converter) {
  if (converter) Converter = converter;
  SHXLaidOut = DrawnWithSHX = false;
  GlyphBox = EmptyBox3();
  if (!Style && Converter) ApplyStyle(Converter->FindStyle("STANDARD"));
  if (Converter) Converter->CountCharClasses(Text);
  RepairSizes();
  ResolveEscapes();
  if (!HasPoint2()) HAlign = VAlign = 0;
  if (!Layer && Converter) Layer = Converter->FindLayer("0");
  Box = EmptyBox3();
  Matrix = IdentityMatrix3();
  if (Text.empty() && WideText.empty()) return;
  if (!IsMTextFragment && IsBlankText(std::string_view(Text)) &&
      IsBlankText(std::u16string_view(WideText)))
    return;
  TkqTextFonts* fonts = Converter ? Converter->Settings.TextFonts : nullptr;
  if (fonts) {
    const bool shx = Style && !IsTrueType && fonts->UseSHXFonts() && LayOutSHX(*Converter);
    if (!shx) LayOutTrueType(*Converter);
  }
  if (!IsBadBox3(Box)) return;
  // Not measured (no fonts, no face): the text stands at its alignment point.
  SHXLaidOut = false;
  TPoint3 p = (HAlign != 0 || VAlign != 0) && HasPoint2() ? Point2 : Point;
  if (IsExtruded(Extrusion)) OcsToWcs(p, Extrusion);
  DrawPoint = p;
  Box = IsFinite3(p) ? TBox3{p, p} : EmptyBox3();
}

void TkqDXFText::Assign(const TkqDXFEntity& source) {
  TkqDXFCustomVertex::Assign(source);
  const auto* t = dynamic_cast<const TkqDXFText*>(&source);
  if (!t) return;
  FontName = t->FontName;
  FontStyle = t->FontStyle;
  Color = t->Color;
  HAlign = t->HAlign;
  Height = t->Height;
  IsMTextFragment = t->IsMTextFragment;
  ObliqueAngle = t->ObliqueAngle;
  Point2 = t->Point2;
  Rotation = t->Rotation;
  WidthFactor = t->WidthFactor;
  Extrusion = t->Extrusion;
  SHXFontFile = t->SHXFontFile;
  Matrix = t->Matrix;
  Style = t->Style;
  Text = t->Text;
  GenerationFlags = t->GenerationFlags;
  LineWeight = t->LineWeight;
  VAlign = t->VAlign;
  IsTrueType = t->IsTrueType;
}

std::string TkqDXFText::GetEntityName() const {
  return TkqDXFCustomVertex::GetEntityName() + " " + Text;
}

// Attributes --------------------------------------------------------------------------------

TkqDXFAttdef::TkqDXFAttdef() = default;
TkqDXFAttdef::~TkqDXFAttdef() = default;

void TkqDXFAttdef::Visit(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) {
  // Inside a reference's expansion a plain definition is not drawn, nor one whose value
  // an attribute of this reference supplies; the mark is this reference's only, so it is
  // cleared for the next one. Attributes themselves draw as texts.
  if (typeid(*this) == typeid(TkqDXFAttdef) && context.State().Insert) {
    if (AttrFlags == 0) return;
    if (Replaced) {
      Replaced = false;
      return;
    }
  }
  TkqDXFText::Visit(context, callback, userData);
}

void TkqDXFAttdef::Loaded(TkqDXFConverter* converter) {
  TkqDXFText::Loaded(converter);
  if (AttrFlags & 1) Visible = false;
  TagText.reset();
}

void TkqDXFAttdef::Assign(const TkqDXFEntity& source) {
  TkqDXFText::Assign(source);
  if (const auto* a = dynamic_cast<const TkqDXFAttdef*>(&source)) {
    Tag = a->Tag;
    AttrFlags = a->AttrFlags;
  }
  Replaced = false;
  TagText.reset();
}

TkqDXFText& TkqDXFAttdef::GetTagText() {
  if (!TagText) {
    TagText = std::make_unique<TkqDXFText>();
    TkqDXFText& t = *TagText;
    t.Converter = Converter;
    t.Layer = Layer;
    t.Color = Color;
    t.FontName = FontName;
    t.FontStyle = FontStyle;
    t.Style = Style;
    t.IsTrueType = IsTrueType;
    t.HAlign = HAlign;
    t.VAlign = VAlign;
    t.Height = Height;
    t.Point = Point;
    t.Point2 = Point2;
    t.Rotation = Rotation;
    t.WidthFactor = WidthFactor;
    t.ObliqueAngle = ObliqueAngle;
    t.GenerationFlags = GenerationFlags;
    t.Extrusion = Extrusion;
    t.Visible = Visible;
    t.LayoutIndex = LayoutIndex;
    t.LineWeight = LineWeight;
    t.Text = Tag;
    t.Loaded(Converter);
  }
  return *TagText;
}

std::string TkqDXFAttdef::GetEntityName() const {
  std::string name = TkqDXFText::GetEntityName();
  const size_t blank = name.find(' ');
  if (blank != std::string::npos) name.insert(blank + 1, Tag + " = ");
  return name;
}

}  // namespace draftwell
