// Dimension variables in DXF: the DIMSTYLE table's records and the overrides dimensions
// and leaders keep in their extended data.

#include <algorithm>

#include "dxf/DXFCommits.h"
#include "dxf/DXFRecords.h"
#include "geometry/TextHelpers.h"
#include "model/DXFConv.h"
#include "model/DimStyle.h"

namespace draftwell {

namespace {

// Group codes of a DIMSTYLE record that hold dimension variables.
bool IsDimVarCode(int code) {
  // Codes 2 (the style's name) and 70 (its flags) fall outside these ranges, so they never reach
  // the style's variables.
  return (code >= 3 && code <= 7) || (code >= 40 && code <= 49) || (code >= 71 && code <= 79) ||
         (code >= 140 && code <= 149) || (code >= 170 && code <= 179) ||
         (code >= 270 && code <= 289) || code == 90 || (code >= 340 && code <= 344) ||
         (code >= 371 && code <= 372);
}

}  // namespace

// Clears the extended-data tracking, so no open DSTYLE list or pending variable code carries over
// into the next record.
void TdxfDimVars::Reset() {
  Pairs.clear();
  acad_ = dstyle_ = false;
  depth_ = 0;
  pendingCode_ = -1;
}

// For a DIMSTYLE record (table true), every variable group is kept as it comes; otherwise only
// pairs inside an ACAD DSTYLE brace list of the extended data are kept.
void TdxfDimVars::Store(int code, std::string_view value, bool table) {
  if (table) {
    if (IsDimVarCode(code)) Pairs.emplace_back(code, value);
    return;
  }
  switch (code) {
    case 1001:
      // Each 1001 starts another application's data, so the brace depth and any pending code start
      // over.
      acad_ = TrimText(value) == "ACAD";
      dstyle_ = false;
      depth_ = 0;
      pendingCode_ = -1;
      return;
    case 1000:
      if (acad_ && depth_ == 0 && TrimText(value) == "DSTYLE") {
        dstyle_ = true;
        return;
      }
      break;
    case 1002:
      // A "{" nests one level deeper and any other 1002 closes one; when the depth reaches 0, the
      // DSTYLE list has ended.
      if (dstyle_) {
        if (TrimText(value) == "{")
          ++depth_;
        else if (--depth_ <= 0)
          dstyle_ = false;
      }
      return;
    default:
      break;
  }
  // Inside the braces: a 1070 naming the variable, then its value.
  if (!dstyle_ || depth_ != 1) return;
  if (pendingCode_ < 0) {
    // For example, 1070 "40" then 1040 "2.5" stores the pair (40, "2.5"); a negative variable code
    // becomes 0.
    if (code == 1070) pendingCode_ = std::max(0, dxf::IntOf(value));
    return;
  }
  Pairs.emplace_back(pendingCode_, value);
  pendingCode_ = -1;
}

bool TdxfDimVarsRecord::StoreOwn(int code, std::string_view value) {
  // The arc groups below are taken only after this subclass marker; before it, codes 40, 41, 70
  // and 71 fall through to the variables and slots.
  if (code == 100 && TrimText(value) == "AcDbArcDimension") {
    arc_.Seen = true;
    return true;
  }
  if (arc_.Seen) {
    const auto coordinate = [&](TPoint3& p) {
      const double v = ReadReal(value);
      (code < 20 ? p.X : code < 30 ? p.Y : p.Z) = v;
      return true;
    };
    switch (code) {
      case 40:
        arc_.StartAngle = ReadReal(value);
        return true;
      case 41:
        arc_.EndAngle = ReadReal(value);
        return true;
      case 70:
        arc_.Partial = dxf::IntOf(value);
        return true;
      case 71:
        arc_.HasLeader = dxf::IntOf(value);
        return true;
      case 16:
      case 26:
      case 36:
        return coordinate(arc_.Leader1);
      case 17:
      case 27:
      case 37:
        return coordinate(arc_.Leader2);
      default:
        break;
    }
  }
  // Pairs still go on to the record's slots after being kept here.
  if (Kind == TdxfKind::DimStyle)
    vars_.Store(code, value, true);
  else if (code >= 1000)
    vars_.Store(code, value, false);
  return TdxfRecord::StoreOwn(code, value);
}

namespace dxf {

void CommitDimStyle(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitCommon(r, converter);
  auto* style = dynamic_cast<TkqDXFDimensionStyle*>(r.Model.get());
  if (!style) return;
  style->Name = std::string(TrimText(r.Text(2)));
  // A style whose name is blank is stored as STANDARD.
  if (style->Name.empty()) style->Name = "STANDARD";
  for (const auto& [code, value] : static_cast<const TdxfDimVarsRecord&>(r).Vars().Pairs)
    style->Vars.SetVar(code, value);
}

}  // namespace dxf
}  // namespace draftwell
