/*
 * Gives text styles, single-line texts and attribute definitions their load, copy and naming
 * steps, and keeps a process-wide default SHX font name. A style with no face name takes one from
 * a ".ttf" font file, and ApplyStyle copies that face to a text's FontName. A text's load step
 * gives it layer "0" when it has none. It then sets its box to its alignment point. An attribute
 * definition decides at visit time whether it is drawn inside a reference.
 */
#include "model/Text.h"

#include <typeinfo>

#include "geometry/TextHelpers.h"
#include "model/DXFConv.h"

namespace draftwell {

std::string& DefaultSHXFontName() {
  // Built on the first call; every caller gets the same string and a change through the reference
  // is seen by all.
  static std::string name = "simplex.shx";
  return name;
}

void TkqDXFStyle::Loaded(TkqDXFConverter* converter) {
  if (converter) Converter = converter;
  if (FaceName.empty()) {
    // The face a TrueType style file names: its file name without the extension.
    const std::string upper = UpperCase(FontFile);
    // Needing more than four characters stops a bare ".ttf" from giving an empty face:
    // "C:\fonts\arial.TTF" gives "arial".
    if (upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".TTF") == 0) {
      const size_t slash = FontFile.find_last_of("/\\");
      FaceName = FontFile.substr(slash == std::string::npos ? 0 : slash + 1);
      FaceName.resize(FaceName.size() - 4);
    }
  }
}

void TkqDXFText::SetText(std::string text) {
  Text = ExpandControlCodes(std::move(text));
}

void TkqDXFText::ApplyStyle(TkqDXFStyle* style) {
  Style = style;
  if (!style) return;
  // The face is cut at its first dot, and npos keeps it whole; an empty face leaves FontName
  // unchanged.
  const size_t dot = style->FaceName.find('.');
  if (!style->FaceName.empty()) FontName = style->FaceName.substr(0, dot);
  // Here ".TTF" may appear anywhere in the file name, while the style's Loaded needs it as the
  // suffix.
  IsTrueType = UpperCase(style->FontFile).find(".TTF") != std::string::npos;
}

void TkqDXFText::Loaded(TkqDXFConverter* converter) {
  if (converter) Converter = converter;
  if (!Layer && Converter) Layer = Converter->FindLayer("0");
  if (Converter) Converter->CountCharClasses(Text);
  // Point2 is used only when given and the text is not left/baseline aligned: HAlign 1 with Point2
  // set uses Point2.
  TPoint3 p = HasPoint2() && (HAlign != 0 || VAlign != 0) ? Point2 : Point;
  if (IsExtruded(Extrusion)) OcsToWcs(p, Extrusion);
  // The box is the single point; a non-finite point gives the empty box.
  Box = IsFinite3(p) ? TBox3{p, p} : EmptyBox3();
}

void TkqDXFText::Assign(const TkqDXFEntity& source) {
  TkqDXFCustomVertex::Assign(source);
  const auto* t = dynamic_cast<const TkqDXFText*>(&source);
  if (!t) return;
  // Layout results such as Matrix, DrawPoint, WideText and the SHX fields are not copied.
  Box = t->Box;
  Color = t->Color;
  HAlign = t->HAlign;
  Height = t->Height;
  ObliqueAngle = t->ObliqueAngle;
  Point2 = t->Point2;
  Rotation = t->Rotation;
  WidthFactor = t->WidthFactor;
  Extrusion = t->Extrusion;
  Style = t->Style;
  Text = t->Text;
  FontName = t->FontName;
  GenerationFlags = t->GenerationFlags;
  LineWeight = t->LineWeight;
  VAlign = t->VAlign;
  IsTrueType = t->IsTrueType;
}

std::string TkqDXFText::GetEntityName() const {
  return TkqDXFCustomVertex::GetEntityName() + " " + Text;
}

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

void TkqDXFAttdef::Assign(const TkqDXFEntity& source) {
  TkqDXFText::Assign(source);
  if (const auto* a = dynamic_cast<const TkqDXFAttdef*>(&source)) {
    Tag = a->Tag;
    AttrFlags = a->AttrFlags;
  }
}

std::string TkqDXFAttdef::GetEntityName() const {
  std::string name = TkqDXFText::GetEntityName();
  const size_t blank = name.find(' ');
  // The tag goes after the first blank: base name "X abc" with tag T gives "X T = abc"; with no
  // blank the name is unchanged.
  if (blank != std::string::npos) name.insert(blank + 1, Tag + " = ");
  return name;
}

}  // namespace draftwell
