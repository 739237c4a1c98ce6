/*
 * Stores dimension variables given as text into TkqDimVars through kDimVars, a table that maps
 * each DXF group code to one member pointer and, for most entries, to a header variable name.
 * SetVar finds a code's entry by binary search, and TakeHeader walks every entry that has a header
 * name. Both hand the text to Store, which parses it according to the kind of member the entry
 * sets. Because of the binary search, the table must stay sorted by ascending code.
 */
#include "model/DimStyle.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "geometry/TextHelpers.h"
#include "model/DXFConv.h"

namespace draftwell {

namespace {

using S = TkqDimVars;

// Where a variable lives: exactly one of the three members is set.
struct DimVarSlot {
  // The group code used by the DIMSTYLE table and by overrides. It is the key SetVar searches on,
  // so a new entry must go where it keeps the order.
  int code;
  const char* header;  // the header variable, nullptr when the header has none
  int headerCode;      // its group code in the header
  double S::*real;
  int S::*integer;
  std::string S::*text;
  // Handle and weight default to nullptr, so an entry that lists only the first three pointers
  // leaves both unset.
  int32_t S::*handle = nullptr;
  float S::*weight = nullptr;
};

// Sorted by code.
constexpr DimVarSlot kDimVars[] = {
    {3, "$DIMPOST", 1, nullptr, nullptr, &S::Post},
    {4, "$DIMAPOST", 1, nullptr, nullptr, &S::AltPost},
    {5, "$DIMBLK", 1, nullptr, nullptr, &S::Block},
    {6, "$DIMBLK1", 1, nullptr, nullptr, &S::Block1},
    {7, "$DIMBLK2", 1, nullptr, nullptr, &S::Block2},
    {40, "$DIMSCALE", 40, &S::DimScale, nullptr, nullptr},
    {41, "$DIMASZ", 40, &S::ArrowSize, nullptr, nullptr},
    {42, "$DIMEXO", 40, &S::ExtensionOffset, nullptr, nullptr},
    {44, "$DIMEXE", 40, &S::ExtensionBeyond, nullptr, nullptr},
    {45, "$DIMRND", 40, &S::Rounding, nullptr, nullptr},
    {46, "$DIMDLE", 40, &S::LineExtension, nullptr, nullptr},
    {47, "$DIMTP", 40, &S::TolerancePlus, nullptr, nullptr},
    {48, "$DIMTM", 40, &S::ToleranceMinus, nullptr, nullptr},
    {71, "$DIMTOL", 70, nullptr, &S::Tolerance, nullptr},
    {72, "$DIMLIM", 70, nullptr, &S::Limits, nullptr},
    {73, "$DIMTIH", 70, nullptr, &S::TextInsideHorizontal, nullptr},
    {74, "$DIMTOH", 70, nullptr, &S::TextOutsideHorizontal, nullptr},
    {75, "$DIMSE1", 70, nullptr, &S::SuppressExt1, nullptr},
    {76, "$DIMSE2", 70, nullptr, &S::SuppressExt2, nullptr},
    {77, "$DIMTAD", 70, nullptr, &S::TextAbove, nullptr},
    {78, "$DIMZIN", 70, nullptr, &S::ZeroSuppression, nullptr},
    {79, "$DIMAZIN", 70, nullptr, &S::AngleZeroSuppression, nullptr},
    {90, "$DIMARCSYM", 70, nullptr, &S::ArcSymbol, nullptr},
    {140, "$DIMTXT", 40, &S::TextHeight, nullptr, nullptr},
    {141, "$DIMCEN", 40, &S::CenterMark, nullptr, nullptr},
    {142, "$DIMTSZ", 40, &S::TickSize, nullptr, nullptr},
    {143, "$DIMALTF", 40, &S::AltFactor, nullptr, nullptr},
    {144, "$DIMLFAC", 40, &S::LinearFactor, nullptr, nullptr},
    {146, "$DIMTFAC", 40, &S::ToleranceScale, nullptr, nullptr},
    {147, "$DIMGAP", 40, &S::TextGap, nullptr, nullptr},
    {170, "$DIMALT", 70, nullptr, &S::Alternate, nullptr},
    {171, "$DIMALTD", 70, nullptr, &S::AltDecimals, nullptr},
    {172, "$DIMTOFL", 70, nullptr, &S::TextOutsideLine, nullptr},
    {173, "$DIMSAH", 70, nullptr, &S::SeparateArrows, nullptr},
    {174, "$DIMTIX", 70, nullptr, &S::TextInside, nullptr},
    {176, "$DIMCLRD", 70, nullptr, &S::LineColor, nullptr},
    {177, "$DIMCLRE", 70, nullptr, &S::ExtColor, nullptr},
    {178, "$DIMCLRT", 70, nullptr, &S::TextColor, nullptr},
    {179, "$DIMADEC", 70, nullptr, &S::AngleDecimals, nullptr},
    {271, "$DIMDEC", 70, nullptr, &S::Decimals, nullptr},
    {272, "$DIMTDEC", 70, nullptr, &S::ToleranceDecimals, nullptr},
    {275, "$DIMAUNIT", 70, nullptr, &S::AngleUnits, nullptr},
    {277, "$DIMLUNIT", 70, nullptr, &S::LinearUnits, nullptr},
    {278, "$DIMDSEP", 70, nullptr, &S::DecimalSeparator, nullptr},
    {280, "$DIMJUST", 70, nullptr, &S::Justify, nullptr},
    {281, "$DIMSD1", 70, nullptr, &S::SuppressDim1, nullptr},
    {282, "$DIMSD2", 70, nullptr, &S::SuppressDim2, nullptr},
    {284, "$DIMTZIN", 70, nullptr, &S::ToleranceZeroSuppression, nullptr},
    {285, "$DIMALTZ", 70, nullptr, &S::AltZeroSuppression, nullptr},
    {340, nullptr, 0, nullptr, nullptr, nullptr, &S::TextStyleHandle},
    {342, nullptr, 0, nullptr, nullptr, nullptr, &S::BlockHandle},
    {343, nullptr, 0, nullptr, nullptr, nullptr, &S::Block1Handle},
    {344, nullptr, 0, nullptr, nullptr, nullptr, &S::Block2Handle},
    {371, "$DIMLWD", 70, nullptr, nullptr, nullptr, nullptr, &S::LineWeight},
    {372, "$DIMLWE", 70, nullptr, nullptr, nullptr, nullptr, &S::ExtLineWeight},
};

// Beyond this no size or factor of a dimension makes sense; such a value is refused.
constexpr double kMaxDimValue = 1e12;

// Returns false only when a real is not finite or its magnitude exceeds kMaxDimValue, leaving the
// member unchanged. Every other kind of member is stored, and the call returns true.
bool Store(S& style, const DimVarSlot& slot, std::string_view value) {
  const std::string_view v = TrimText(value);
  if (slot.real) {
    // Malformed text reads as 0, as the header promises for SetVar.
    const double x = ParseFloatDef(v, 0);
    // For example, "1e13" is refused, so the earlier value of the member remains.
    if (!std::isfinite(x) || std::fabs(x) > kMaxDimValue) return false;
    style.*slot.real = x;
  } else if (slot.integer) {
    // Reals are accepted where integers are meant (some writers put 1040 for every value).
    style.*slot.integer = static_cast<int>(std::clamp(ParseFloatDef(v, 0), -1e6, 1e6));
  } else if (slot.text) {
    // Unlike the other kinds, text is stored untrimmed, so blanks inside a DIMPOST-style suffix
    // survive.
    style.*slot.text = std::string(value);
  } else if (slot.handle) {
    // Handles are hexadecimal; malformed text gives -1, the same as the fields' default meaning no
    // handle.
    style.*slot.handle = HexToIntDef(v, -1);
  } else if (slot.weight) {
    // Malformed text gives -2, the by-block default. Values are clamped to [-3, 211], so "250"
    // stores 211.
    style.*slot.weight = static_cast<float>(std::clamp(ParseFloatDef(v, -2), -3.0, 211.0));
  }
  return true;
}

}  // namespace

void TkqDXFDimensionStyle::Assign(const TkqDXFEntity& source) {
  TkqDXFPenTableItem::Assign(source);
  // The base part is copied from any entity. Vars is replaced only when the source is also a
  // dimension style; otherwise the current variables stay.
  if (const auto* o = dynamic_cast<const TkqDXFDimensionStyle*>(&source)) Vars = o->Vars;
}

bool TkqDimVars::SetVar(int code, std::string_view value) {
  const auto* end = std::end(kDimVars);
  // The search relies on kDimVars being sorted by code.
  const auto* at = std::lower_bound(std::begin(kDimVars), end, code,
                                    [](const DimVarSlot& s, int c) { return s.code < c; });
  // A code with no entry, such as 43, returns false and changes nothing.
  if (at == end || at->code != code) return false;
  return Store(*this, *at, value);
}

void TkqDimVars::TakeHeader(const TkqDXFConverter& converter) {
  for (const DimVarSlot& slot : kDimVars) {
    // Handle entries (340 to 344) have no header name and are skipped here.
    if (!slot.header) continue;
    const std::string value = converter.HeaderValue(slot.header, slot.headerCode);
    // An empty value means the header lacks the variable, so the default stays. The result of
    // Store is ignored, so a refused real also keeps the default.
    if (!value.empty()) Store(*this, slot, value);
  }
  // The text style comes by name from group 7, trimmed. An absent header value leaves the name
  // empty.
  TextStyleName = TrimText(converter.HeaderValue("$DIMTXSTY", 7));
}

}  // namespace draftwell
