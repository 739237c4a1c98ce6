#include "model/Dimensions.h"

#include <cmath>

#include "geometry/TextHelpers.h"
#include "model/DXFConv.h"

namespace draftwell {

void TkqDXFDimension::Assign(const TkqDXFEntity& source) {
  TkqDXFInsert::Assign(source);
  const auto* o = dynamic_cast<const TkqDXFDimension*>(&source);
  if (!o) return;
  // A generated block belongs to the source; the copy generates its own when loaded.
  if (o->Generated()) Block = nullptr;
  ExtPoint3 = o->ExtPoint3;
  ArcPoint = o->ArcPoint;
  LinearAngle = o->LinearAngle;
  Overrides = o->Overrides;
  DefPoint = o->DefPoint;
  DimType = o->DimType;
  ExtPoint1 = o->ExtPoint1;
  ExtPoint2 = o->ExtPoint2;
  TextMidPoint = o->TextMidPoint;
  StyleName = o->StyleName;
  UserText = o->UserText;
  ArcLength = o->ArcLength;
  ArcLeader = o->ArcLeader;
  Leader1 = o->Leader1;
  Leader2 = o->Leader2;
}

namespace {

// A header value of the leader's arrow, 1 when missing, not a number or not positive.
float HeaderSize(const TkqDXFConverter* converter, const char* name) {
  if (!converter) return 1;
  const double v = ParseFloatDef(TrimText(converter->HeaderValue(name, 40)), 1);
  return v > 0 && v <= 1e30 ? static_cast<float>(v) : 1.f;
}

// The block whose record has the handle (upper case), or null.
TkqDXFBlock* BlockOfRecord(const TkqDXFConverter& converter, const std::string& handle) {
  const TkqDXFSection* blocks = converter.BlocksSection();
  if (!blocks || handle.empty()) return nullptr;
  for (const auto& child : blocks->Children) {
    auto* block = dynamic_cast<TkqDXFBlock*>(child.get());
    if (block && block->OwnerHandle == handle) return block;
  }
  return nullptr;
}

}  // namespace

TkqDXFLeader::TkqDXFLeader() : ArrowInsert(std::make_unique<TkqDXFInsert>()) {}

TkqDXFLeader::~TkqDXFLeader() = default;

void TkqDXFLeader::Assign(const TkqDXFEntity& source) {
  TkqDXFSpline::Assign(source);
  const auto* o = dynamic_cast<const TkqDXFLeader*>(&source);
  if (!o) return;
  Vertices = o->Vertices;
  HasArrow = o->HasArrow;
  DimScale = o->DimScale;
  ArrowSizeValue = o->ArrowSizeValue;
  ArrowBlockHandle = o->ArrowBlockHandle;
  SplinePath = o->SplinePath;
  // The arrow block is found again by the copy's load step; a block of the source's own
  // is not shared.
  ArrowInsert->Block = o->ownArrow_ ? nullptr : o->ArrowInsert->Block;
}

void TkqDXFLeader::SetColor(TkqColor color) {
  TkqDXFSpline::SetColor(color);
  ArrowInsert->SetColor(color);
}

void TkqDXFLeader::Loaded(TkqDXFConverter* converter) {
  if (converter) Converter = converter;
  ControlPoints.clear();
  FitPoints.clear();
  Knots.clear();
  // A spline path runs through the vertices; a straight one joins them. Two vertices
  // make a curve only when end tangents bend it (multileaders give them).
  const bool tangents = StartTangent != TPoint3{} || EndTangent != TPoint3{};
  (SplinePath && (Vertices.size() > 2 || tangents) ? FitPoints : ControlPoints) = Vertices;
  if (Vertices.size() < 2) {
    arrowFits_ = false;
    TkqDXFSpline::Loaded(converter);
    return;
  }
  ArrowTip = Vertices.front();
  LastVertex = Vertices.back();
  // The direction of the arrow: from the first vertex apart from the tip; a leader whose
  // vertices all coincide points along +X.
  const TPoint3* from = &Vertices[1];
  for (const TPoint3& v : Vertices)
    if (Distance3(v, ArrowTip) >= 1e-6) {
      from = &v;
      break;
    }
  const double length = Distance3(*from, ArrowTip);
  ArrowAngle =
      length > 0
          ? static_cast<float>(std::atan2(ArrowTip.Y - from->Y, ArrowTip.X - from->X) * kRadToDeg)
          : 0.f;
  TkqDXFSpline::Loaded(converter);

  ArrowInsert->SetLayer(GetLayer());
  ArrowInsert->SetColor(GetColor());
  ArrowInsert->SetLayoutIndex(LayoutIndex);
  arrowFits_ = false;
  if (!HasArrow) return;
  if (!(ArrowSizeValue > 0)) ArrowSizeValue = HeaderSize(Converter, "$DIMASZ");
  if (!(DimScale > 0)) DimScale = HeaderSize(Converter, "$DIMSCALE");
  const double size = static_cast<double>(DimScale) * ArrowSizeValue;
  // An arrow longer than most of the first segment would hide it.
  if (size > 0.7 * length) return;
  arrowFits_ = true;
  if (!ArrowInsert->Block && Converter) {
    ArrowInsert->Block = BlockOfRecord(*Converter, UpperCase(ArrowBlockHandle));
    if (!ArrowInsert->Block) ArrowInsert->Block = BlockOfRecord(*Converter, "#NEWBLOCKID");
  }
  if (!ArrowInsert->Block) {
    if (!ownArrow_) {
      ownArrow_ = std::make_unique<TkqDXFBlock>();
      ownArrow_->Name = "Filled_arrow_for_leader";
      std::unique_ptr<TkqDXFEntity> solid = std::make_unique<TkqDXFSolid>();
      auto& s = static_cast<TkqDXFSolid&>(*solid);
      s.Point1 = {-1, 1.0 / 6, 0};
      s.Point2 = {0, 0, 0};
      s.Point3 = {-1, -1.0 / 6, 0};
      s.Point4 = {-1, -1.0 / 6, 0};
      s.SetColor(clByBlock);
      s.SetLayer(GetLayer());
      if (Converter && Converter->OnCreateEntity) Converter->OnCreateEntity(s);
      s.Loaded(Converter);
      ownArrow_->AddEntity(solid);
      ownArrow_->Loaded(Converter);
      ownArrow_->PendingIndex = -1;
      ownArrow_->Complete = true;
    }
    ArrowInsert->Block = ownArrow_.get();
  }
  ArrowInsert->Point = ArrowTip;
  ArrowInsert->Angle = ArrowAngle;
  ArrowInsert->Scale = {size, size, size};
  ArrowInsert->Loaded(Converter);
  const TBox3 arrowBox = ArrowInsert->GetBox();
  if (!IsBadBox3(arrowBox)) UnionBox3(Box, arrowBox);
}

void TkqDXFLeader::Visit(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) {
  TkqDXFSpline::Visit(context, callback, userData);
  if (!ArrowShown() || !ArrowInsert->Block) return;
  const bool expand = context.Walk.DrawFlags;
  context.Walk.DrawFlags = true;
  ArrowInsert->Visit(context, callback, userData);
  context.Walk.DrawFlags = expand;
}

}  // namespace draftwell
