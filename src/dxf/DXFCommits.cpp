/*
 * Copies the group values a record has collected into the fields of its model entity once the
 * record is complete. CommitCommon sets the handle, layer, line type scale, visibility, colour,
 * layout index and source range; most commits call it first, some through CommitPenLine or
 * CommitPolyline. Tables of TdxfField pair a group code with a member pointer, and CopyFields
 * sends each entry to the Assign overload for that member's type. Some commits rewrite slots
 * before the shared steps run, so those steps read the adjusted values: CommitCurve converts
 * ellipse parameters and CommitText moves an attribute's alignment.
 */
#include "dxf/DXFCommits.h"

#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "dxf/DXFRecords.h"
#include "geometry/TextHelpers.h"
#include "model/Blocks.h"
#include "model/Curves.h"
#include "model/DXFConv.h"
#include "model/Dimensions.h"
#include "model/Layout.h"
#include "model/MText.h"
#include "model/SimpleEntities.h"
#include "model/Tables.h"
#include "model/Text.h"

namespace draftwell::dxf {

namespace {

// A name's position here is the section index that CommitSection passes to SetSection; only
// indexes 0 to 7 are passed on.
constexpr std::string_view kSlotNames[8] = {"TABLES", "BLOCKS", "ENTITIES", "LTYPE",
                                            "LAYER",  "STYLE",  "DIMSTYLE", "BLOCK_RECORD"};

// Fields: a model member filled from the value of one group code. Texts are kept as the
// file has them unless the field says to trim them.
enum class TdxfText : uint8_t { AsIs, Trimmed };

// One entry of a field table. The pointer type held in Member decides which Assign overload
// converts the value.
template <class M>
struct TdxfField {
  int Code;
  std::variant<std::string M::*, float M::*, double M::*, int32_t M::*, uint8_t M::*, TPoint3 M::*>
      Member;
  // Only string members read this; the Assign overloads for other types ignore it.
  TdxfText Text = TdxfText::AsIs;
};

void Assign(const TdxfRecord& r, int code, TdxfText mode, std::string& out) {
  const std::string_view v = r.Text(code);
  out = std::string(mode == TdxfText::Trimmed ? TrimText(v) : v);
}
void Assign(const TdxfRecord& r, int code, TdxfText, float& out) {
  // A value beyond float range is stored as 0 rather than as an infinity.
  out = Narrow(r.Real(code));
}
void Assign(const TdxfRecord& r, int code, TdxfText, double& out) {
  out = r.Real(code);
}
void Assign(const TdxfRecord& r, int code, TdxfText, int32_t& out) {
  out = r.Int(code);
}
void Assign(const TdxfRecord& r, int code, TdxfText, uint8_t& out) {
  // The cast keeps only the low 8 bits: 300 is stored as 44.
  out = static_cast<uint8_t>(r.Int(code));
}
void Assign(const TdxfRecord& r, int code, TdxfText, TPoint3& out) {
  out = r.Point(code);
}

// Fields are assigned in table order. std::visit unwraps the member pointer, so each entry reaches
// the overload for its member's type.
template <class M, size_t N>
void CopyFields(const TdxfRecord& r, M& model, const TdxfField<M> (&fields)[N]) {
  for (const TdxfField<M>& f : fields)
    std::visit([&](auto member) { Assign(r, f.Code, f.Text, model.*member); }, f.Member);
}

template <class M>
M& ModelAs(TdxfRecord& r) {
  return static_cast<M&>(*r.Model);
}

}  // namespace

// Values ---------------------------------------------------------------------------------

double RealOf(std::string_view v) {
  // A value that does not parse reads as 0.
  return ParseFloatDef(v, 0);
}
// Values kept as 32-bit floats: beyond their range they would turn into infinities.
float Narrow(double v) {
  // NaN fails the comparison and also gives 0. 3.5 gives 3.5f, and 1e39 gives 0.
  return std::fabs(v) <= std::numeric_limits<float>::max() ? static_cast<float>(v) : 0.f;
}
int32_t IntOf(std::string_view v) {
  return ParseIntDef(v, 0);
}
int32_t HandleOf(std::string_view v) {
  // The handle is hexadecimal, so "1F" gives 31; text that does not parse gives -1.
  return HexToIntDef(v, -1);
}

// Commits --------------------------------------------------------------------------------

TkqColor ColorOf(const TdxfRecord& r) {
  // A negative true colour slot means none is set, and the index alone decides the colour.
  const int index = r.Int(62);
  if (r.Slots.TrueColor < 0) return ACIToColor(index);
  // Writers often give the palette colour of the index as a true colour too: then the
  // index keeps its meaning (7 draws in the foreground, black on white); only a true
  // colour of its own takes its place.
  const TkqColor rgb = TrueColorToColor(static_cast<uint32_t>(r.Slots.TrueColor));
  // The absolute value finds the palette entry, while ACIToColor still gets the signed index.
  // Index -1 with red as its true colour keeps its index meaning, because red matches palette
  // entry 1.
  const int aci = std::abs(index);
  if (aci >= 1 && aci <= 255 && AciPalette()[aci] == rgb) return ACIToColor(index);
  return rgb;
}

// The layer is looked up only when group 8 is non-empty, and the found layer is marked as used.
void CommitCommon(TdxfRecord& r, TkqDXFConverter& converter) {
  TkqDXFEntity& m = *r.Model;
  m.SetHandle(HandleOf(r.Text(5)));
  if (!r.Text(8).empty()) {
    TkqDXFLayer* layer = converter.FindLayer(r.Text(8));
    m.SetLayer(layer);
    layer->Used = true;
  }
  m.SetLineTypeScale(r.Real(48));
  // The entity is visible exactly when Int(60) gives 0.
  m.SetVisible(r.Int(60) == 0);
  m.SetColor(ColorOf(r));
  // Any non-zero group 67 gives layout index 1.
  m.SetLayoutIndex(r.Int(67) != 0 ? 1 : 0);
  // HasChildren is only switched on here, never off.
  if (m.ExpectsChildren()) r.HasChildren = true;
  m.SetSourceStart(r.SourceStart);
  m.SetSourceEnd(r.SourceEnd);
}

namespace {

// Group 6: a line type by name, or BYLAYER / BYBLOCK (no group 6 means by layer). A
// name the table lacks draws continuous. The pattern is looked up only for a name: the
// table's own "ByLayer" entry is a continuous line type, not the layer's.
TkqLineTypeRule LineTypeOf(std::string_view name, TkqDXFConverter& converter,
                           const TkqLines*& pattern) {
  // The pattern is written only for a named line type. For ByLayer and ByBlock the caller's
  // pattern is left as it was.
  const std::string_view n = TrimText(name);
  if (n.empty() || SameText(n, "BYLAYER")) return TkqLineTypeRule::ByLayer;
  if (SameText(n, "BYBLOCK")) return TkqLineTypeRule::ByBlock;
  const TkqDXFLineType* type = converter.FindLineType(n);
  pattern = type ? &type->Pattern : &ContinuousPattern();
  return TkqLineTypeRule::Own;
}

void CommitPenLine(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitCommon(r, converter);
  auto& line = ModelAs<TkqDXFPenLine>(r);
  line.LineTypeRule = LineTypeOf(r.Text(6), converter, line.Pattern);
  static const TdxfField<TkqDXFPenLine> kFields[] = {{10, &TkqDXFPenLine::Point1},
                                                     {210, &TkqDXFPenLine::Extrusion},
                                                     {39, &TkqDXFPenLine::Thickness}};
  CopyFields(r, line, kFields);
  // Group 370 is divided by 100, so 35 gives 0.35.
  line.LineWeight = Narrow(r.Int(370) / 100.0);
}

}  // namespace

void CommitSection(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitCommon(r, converter);
  // The name is upper-cased, so the section lookup below ignores case.
  const std::string name = UpperCase(r.Text(2));
  // The model may be a section or a table; either one gets the same name.
  if (auto* section = dynamic_cast<TkqDXFSection*>(r.Model.get()))
    section->Name = name;
  else
    ModelAs<TkqDXFTable>(r).Name = name;
  const int index = IndexOfText(name, kSlotNames, 7);
  if (index <= 7) converter.SetSection(index, r.Model.get());
}

void CommitLineType(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitCommon(r, converter);
  ModelAs<TkqDXFLineType>(r).Name = std::string(r.Text(2));
}

void CommitLayer(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitCommon(r, converter);
  auto& layer = ModelAs<TkqDXFLayer>(r);
  static const TdxfField<TkqDXFLayer> kFields[] = {{2, &TkqDXFLayer::Name},
                                                   {70, &TkqDXFLayer::Flags}};
  CopyFields(r, layer, kFields);
  // A missing group 290 leaves the layer plottable; only a value of 0 turns plotting off.
  layer.Plottable = r.Text(290).empty() || IntOf(r.Text(290)) != 0;
  // A layer that is off keeps its negative index even when a true colour is given.
  if (r.Slots.TrueColor >= 0 && r.Int(62) < 0) layer.On = false;
  // Values of 0 or below become 0, and 25 gives 0.25.
  layer.LineWeight = r.Int(370) > 0 ? static_cast<float>(r.Int(370)) / 100.f : 0.f;
  // Without group 6 the layer keeps the pattern it already has.
  if (!r.Text(6).empty()) layer.Pattern = converter.LineTypePattern(r.Text(6));
}

void CommitBlockRecord(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitCommon(r, converter);
  ModelAs<TkqDXFBlockRecord>(r).Name = std::string(r.Text(2));
}

void CommitStyle(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitCommon(r, converter);
  auto& style = ModelAs<TkqDXFStyle>(r);
  static const TdxfField<TkqDXFStyle> kFields[] = {
      {2, &TkqDXFStyle::Name},
      {40, &TkqDXFStyle::FixedHeight},
      {41, &TkqDXFStyle::WidthFactor},
      {42, &TkqDXFStyle::LastHeight},
      {50, &TkqDXFStyle::ObliqueAngle},
      {70, &TkqDXFStyle::Flags},
      {71, &TkqDXFStyle::GenerationFlags},
      {3, &TkqDXFStyle::FontFile, TdxfText::Trimmed},
      {4, &TkqDXFStyle::BigFontFile, TdxfText::Trimmed},
      {1000, &TkqDXFStyle::FaceName, TdxfText::Trimmed}};
  CopyFields(r, style, kFields);
  // A style that names only a face (in its extended data) is a TrueType style.
  if (style.FontFile.empty() && style.FaceName.empty()) style.FontFile = DefaultSHXFontName();
}

void CommitVport(TdxfRecord& r, TkqDXFConverter& converter) {
  // The first "*ACTIVE" entry gives the view; every entry is kept without properties.
  if (UpperCase(r.Text(2)) == "*ACTIVE" && !converter.ActiveViewTaken) {
    converter.ViewDirection = r.Point(16);
    converter.ViewTwist = Narrow(r.Real(51));
    converter.CircleZoomPercent = r.Int(72);
    converter.ActiveViewTaken = true;
  }
}

void CommitLayout(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitCommon(r, converter);
  auto& layout = ModelAs<TkqDXFLayout>(r);
  // Without group 1 the layout keeps the name its model already has.
  if (!r.Text(1).empty()) layout.Name = std::string(r.Text(1));
  layout.BlockRecordHandle = HandleOf(r.Text(330));
  static const TdxfField<TkqDXFLayout> kFields[] = {{72, &TkqDXFLayout::Reserved},
                                                    {67, &TkqDXFLayout::LayoutIndex}};
  CopyFields(r, layout, kFields);
  // The paper's limits (10 and 11), when they make a rectangle.
  const TPoint3 lo = r.Point(10), hi = r.Point(11);
  // The box is made only when both axes strictly increase. Limits (0,0) to (420,297) give
  // MakeBox3(0, 297, 0, 420, 0, 0), with the top Y before the right X.
  if (hi.X > lo.X && hi.Y > lo.Y) layout.Limits = MakeBox3(lo.X, hi.Y, 0, hi.X, lo.Y, 0);
}

void CommitBlock(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitCommon(r, converter);
  auto& block = ModelAs<TkqDXFBlock>(r);
  static const TdxfField<TkqDXFBlock> kFields[] = {{2, &TkqDXFBlock::Name, TdxfText::Trimmed},
                                                   {1, &TkqDXFBlock::XrefPath, TdxfText::Trimmed},
                                                   {10, &TkqDXFBlock::BasePoint},
                                                   {70, &TkqDXFBlock::Flags}};
  CopyFields(r, block, kFields);
  // The owner handle is kept as upper-cased text rather than parsed with HandleOf.
  block.OwnerHandle = UpperCase(r.Text(330));
}

void CommitLine(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitPenLine(r, converter);
  ModelAs<TkqDXFLine>(r).Point2 = r.Point(11);
}

void CommitSolid(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitPenLine(r, converter);
  auto& solid = ModelAs<TkqDXFSolid>(r);
  static const TdxfField<TkqDXFSolid> kFields[] = {
      {11, &TkqDXFSolid::Point2}, {12, &TkqDXFSolid::Point3}, {13, &TkqDXFSolid::Point4}};
  CopyFields(r, solid, kFields);
  // Only 3DFACE records take edge flags, from group 70.
  if (r.Kind == TdxfKind::Face) ModelAs<TkqDXF3dFace>(r).EdgeFlags = r.Int(70);
}

void CommitVertex(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitCommon(r, converter);
  auto& v = ModelAs<TkqDXFVertex>(r);
  static const TdxfField<TkqDXFVertex> kFields[] = {{10, &TkqDXFVertex::Point},
                                                    {40, &TkqDXFVertex::StartWidth},
                                                    {41, &TkqDXFVertex::EndWidth},
                                                    {42, &TkqDXFVertex::Bulge},
                                                    {70, &TkqDXFVertex::Flags}};
  CopyFields(r, v, kFields);
  // Any of groups 71-74 makes the vertex a face record of a polyface mesh.
  if (r.HasInt(71) || r.HasInt(72) || r.HasInt(73) || r.HasInt(74))
    for (int k = 0; k < 4; ++k) v.SetFaceIndex(k, r.Int(71 + k));
}

void CommitPolyline(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitPenLine(r, converter);
  auto& poly = ModelAs<TkqDXFPolyline>(r);
  static const TdxfField<TkqDXFPolyline> kFields[] = {{40, &TkqDXFPolyline::DefaultStartWidth},
                                                      {41, &TkqDXFPolyline::DefaultEndWidth},
                                                      {43, &TkqDXFPolyline::GlobalWidth},
                                                      {70, &TkqDXFPolyline::Flags}};
  CopyFields(r, poly, kFields);
  // A non-zero group 73 takes precedence over 71, and 74 over 72: with 73 = 0 and 71 = 4, MeshM is
  // 4.
  poly.MeshM = r.Int(73) != 0 ? r.Int(73) : r.Int(71);
  poly.MeshN = r.Int(74) != 0 ? r.Int(74) : r.Int(72);
}

void CommitCurve(TdxfRecord& r, TkqDXFConverter& converter) {
  TdxfSlots& s = r.Slots;
  if (r.Kind == TdxfKind::Ellipse) {
    // Ellipse parameters are radians; the arc angles the model shares are degrees.
    s.Real[50 - 40] = RadToDeg(s.G(41));
    s.Real[51 - 40] = RadToDeg(s.G(42));
  }
  CommitPolyline(r, converter);
  auto& circle = ModelAs<TkqDXFCircle>(r);
  circle.Radius = r.Real(40);
  // Arcs and ellipses both take start and end angles.
  if (r.Kind != TdxfKind::Circle) {
    auto& arc = ModelAs<TkqDXFArc>(r);
    arc.StartAngle = r.Real(50);
    arc.EndAngle = r.Real(51);
  }
  if (r.Kind == TdxfKind::Ellipse) {
    auto& ellipse = ModelAs<TkqDXFEllipse>(r);
    ellipse.MajorAxis = r.Point(11);
    // For an ellipse, group 40 is the axis ratio; Radius also receives it above.
    ellipse.Ratio = r.Real(40);
  }
}

void CommitInsert(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitCommon(r, converter);
  auto& insert = ModelAs<TkqDXFInsert>(r);
  static const TdxfField<TkqDXFInsert> kFields[] = {
      {10, &TkqDXFInsert::Point}, {210, &TkqDXFInsert::Extrusion}, {50, &TkqDXFInsert::Angle}};
  CopyFields(r, insert, kFields);
  insert.Scale = {r.Real(41), r.Real(42), r.Real(43)};
  insert.Columns = r.Int(70);
  insert.Rows = r.Int(71);
  insert.ColumnSpacing = r.Real(44);
  insert.RowSpacing = r.Real(45);
  insert.LineTypeRule = LineTypeOf(r.Text(6), converter, insert.Pattern);
  // Unlike CommitPenLine, this does not narrow the value, but divides group 370 by 100 in float
  // arithmetic.
  insert.LineWeight = static_cast<float>(r.Int(370)) / 100.f;
  // The converter is kept so that a block defined later in the file can still be found when it
  // arrives.
  insert.DeferredConverter = &converter;
  insert.Block = insert.FindBlock(converter, std::string(r.Text(2)));
}

void CommitText(TdxfRecord& r, TkqDXFConverter& converter) {
  // Attributes keep their vertical alignment in group 74, where texts have 73.
  if (r.Kind != TdxfKind::Text) r.Slots.Int[73 - 60] = r.Slots.Int[74 - 60];
  CommitCommon(r, converter);
  auto& text = ModelAs<TkqDXFText>(r);
  text.SetText(std::string(r.Text(1)));
  text.ApplyStyle(converter.FindStyle(r.Text(7)));
  static const TdxfField<TkqDXFText> kFields[] = {
      {10, &TkqDXFText::Point},        {11, &TkqDXFText::Point2},
      {210, &TkqDXFText::Extrusion},   {40, &TkqDXFText::Height},
      {41, &TkqDXFText::WidthFactor},  {50, &TkqDXFText::Rotation},
      {51, &TkqDXFText::ObliqueAngle}, {71, &TkqDXFText::GenerationFlags},
      {72, &TkqDXFText::HAlign},       {73, &TkqDXFText::VAlign}};
  CopyFields(r, text, kFields);
  text.SetLineWeight(r.Int(370));
  if (r.Kind != TdxfKind::Text) {
    auto& attdef = ModelAs<TkqDXFAttdef>(r);
    attdef.Tag = std::string(r.Text(2));
    // AttrFlags keeps only the low 8 bits of group 70.
    attdef.AttrFlags = static_cast<uint8_t>(r.Int(70));
  }
}

void CommitMText(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitCommon(r, converter);
  auto& mtext = ModelAs<TkqDXFMText>(r);
  auto& record = static_cast<TdxfMTextRecord&>(r);
  mtext.Text = record.FullText();
  mtext.Style = converter.FindStyle(r.Text(7));
  static const TdxfField<TkqDXFMText> kFields[] = {
      {10, &TkqDXFMText::Point},      {11, &TkqDXFMText::XDirection},
      {210, &TkqDXFMText::Extrusion}, {40, &TkqDXFMText::Height},
      {41, &TkqDXFMText::RefWidth},   {44, &TkqDXFMText::LineSpacingFactor},
      {50, &TkqDXFMText::Angle},      {71, &TkqDXFMText::Attachment},
      {73, &TkqDXFMText::LineSpacing}};
  CopyFields(r, mtext, kFields);
  // A direction given without its Z lies in the XY plane.
  if (mtext.XDirection.X != kNoXDirection && mtext.XDirection.Z == kNoXDirection)
    mtext.XDirection.Z = 0;
  mtext.SetLineWeight(r.Int(370));
  // A height the record collected, when 0 or above, takes precedence over group 46.
  mtext.DefinedHeight = record.DefinedHeight() >= 0 ? record.DefinedHeight() : r.Real(46);
  mtext.Columns = record.Columns();
  // Columns are linked before the linked width is taken. A positive width from
  // TakeLinkedColumnWidth replaces the RefWidth read from group 41.
  record.LinkColumns();
  if (const double width = record.TakeLinkedColumnWidth(HandleOf(r.Text(5))); width > 0)
    mtext.RefWidth = static_cast<float>(width);
  mtext.Background = record.Background();
  if (mtext.Background & kMTextFill) {
    // A true colour within 0 to 0xFFFFFF takes precedence over the index in group 63. A ByLayer or
    // ByBlock result is drawn as the background colour.
    mtext.BackgroundColor =
        record.BackgroundTrueColor() >= 0 && record.BackgroundTrueColor() <= 0xFFFFFF
            ? TrueColorToColor(static_cast<uint32_t>(record.BackgroundTrueColor()))
            : ACIToColor(r.Int(63));
    if (mtext.BackgroundColor == clByLayer || mtext.BackgroundColor == clByBlock)
      mtext.BackgroundColor = clBackground;
  }
  // Only a positive group 45 replaces the current background scale.
  if (r.Real(45) > 0) mtext.BackgroundScale = r.Real(45);
}

void CommitDimension(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitCommon(r, converter);
  auto& dim = ModelAs<TkqDXFDimension>(r);
  static const TdxfField<TkqDXFDimension> kFields[] = {
      {10, &TkqDXFDimension::DefPoint},
      {11, &TkqDXFDimension::TextMidPoint},
      {12, &TkqDXFDimension::Point},
      {13, &TkqDXFDimension::ExtPoint1},
      {14, &TkqDXFDimension::ExtPoint2},
      {210, &TkqDXFDimension::Extrusion},
      {70, &TkqDXFDimension::DimType},
      {1, &TkqDXFDimension::UserText},
      {3, &TkqDXFDimension::StyleName, TdxfText::Trimmed},
      {15, &TkqDXFDimension::ExtPoint3},
      {16, &TkqDXFDimension::ArcPoint},
      {50, &TkqDXFDimension::LinearAngle}};
  CopyFields(r, dim, kFields);
  const auto& record = static_cast<const TdxfDimVarsRecord&>(r);
  // Each override value is copied into a string, so the dimension does not keep a view into the
  // record.
  for (const auto& [code, value] : record.Vars().Pairs)
    dim.Overrides.push_back({code, std::string(value)});
  if (record.Arc().Seen) {
    dim.ArcLength = true;
    dim.ArcLeader = record.Arc().HasLeader != 0;
    dim.Leader1 = record.Arc().Leader1;
    dim.Leader2 = record.Arc().Leader2;
  }
  dim.LineTypeRule = LineTypeOf(r.Text(6), converter, dim.Pattern);
  dim.LineWeight = static_cast<float>(r.Int(370)) / 100.f;
  dim.DeferredConverter = &converter;
  const std::string name(TrimText(r.Text(2)));
  // A block defined further on is taken when it arrives, as an insert's is; without a
  // name the load step generates the block from the definition points.
  if (!name.empty()) dim.Block = dim.FindBlock(converter, name);
}

void CommitLeader(TdxfRecord& r, TkqDXFConverter&,
                  const std::vector<std::pair<int, std::string_view>>& overrides) {
  auto& leader = ModelAs<TkqDXFLeader>(r);
  // The collected control points become the vertices, and the spline data is cleared, so the
  // leader keeps only its vertex list.
  leader.Vertices = std::move(leader.ControlPoints);
  leader.ControlPoints.clear();
  leader.FitPoints.clear();
  leader.Knots.clear();
  leader.Degree = 0;
  leader.HasArrow = r.Int(71) != 0;
  leader.SplinePath = r.Int(72) == 1;
  // The leader's own DIMSCALE and DIMASZ; their sign carries nothing.
  for (const auto& [code, value] : overrides) {
    // Each override is read as a real, narrowed and made positive: -2.5 in group 40 gives a
    // DimScale of 2.5.
    if (code == 40) leader.DimScale = std::fabs(Narrow(RealOf(value)));
    if (code == 41) leader.ArrowSizeValue = std::fabs(Narrow(RealOf(value)));
  }
}

}  // namespace draftwell::dxf
