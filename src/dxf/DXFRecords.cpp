#include "dxf/DXFRecords.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <variant>

#include "dxf/DXF.h"
#include "geometry/TextHelpers.h"
#include "model/Blocks.h"
#include "model/Curves.h"
#include "model/DXFConv.h"
#include "model/Layout.h"
#include "model/SimpleEntities.h"
#include "model/Tables.h"
#include "model/Text.h"

namespace draftwell {

namespace {

template <typename T>
std::unique_ptr<TkqDXFEntity> Make() {
  return std::make_unique<T>();
}

// Sorted by name (byte order); a test checks the order.
constexpr TdxfRecordKind kRecordKinds[] = {
    {"3DFACE", TdxfKind::Face, &Make<TkqDXF3dFace>},
    {"3DSOLID", TdxfKind::Generic, nullptr},
    {"ACAD_TABLE", TdxfKind::Generic, nullptr},
    {"ARC", TdxfKind::Arc, &Make<TkqDXFArc>},
    {"ATTDEF", TdxfKind::Attdef, &Make<TkqDXFAttdef>},
    {"ATTRIB", TdxfKind::Attrib, &Make<TkqDXFAttrib>},
    {"BLOCK", TdxfKind::Block, &Make<TkqDXFBlock>},
    {"BLOCK_RECORD", TdxfKind::BlockRecord, &Make<TkqDXFBlockRecord>},
    {"BODY", TdxfKind::Generic, nullptr},
    {"CIRCLE", TdxfKind::Circle, &Make<TkqDXFCircle>},
    {"DIMASSOC", TdxfKind::Generic, nullptr},
    {"DIMENSION", TdxfKind::Generic, nullptr},
    {"DIMSTYLE", TdxfKind::DimStyle, &Make<TkqDXFEntity>},
    {"ELLIPSE", TdxfKind::Ellipse, &Make<TkqDXFEllipse>},
    {"ENDBLK", TdxfKind::EndMarker, nullptr},
    {"ENDSEC", TdxfKind::EndMarker, nullptr},
    {"ENDTAB", TdxfKind::EndMarker, nullptr},
    {"EOF", TdxfKind::EndMarker, nullptr},
    {"HATCH", TdxfKind::Generic, nullptr},
    {"IMAGE", TdxfKind::Generic, nullptr},
    {"IMAGEDEF", TdxfKind::Generic, nullptr},
    {"INSERT", TdxfKind::Insert, &Make<TkqDXFInsert>},
    {"LAYER", TdxfKind::Layer, &Make<TkqDXFLayer>},
    {"LAYOUT", TdxfKind::Layout, &Make<TkqDXFLayout>},
    {"LEADER", TdxfKind::Generic, nullptr},
    {"LINE", TdxfKind::Line, &Make<TkqDXFLine>},
    {"LTYPE", TdxfKind::LineType, &Make<TkqDXFLineType>},
    {"LWPOLYLINE", TdxfKind::LWPolyline, &Make<TkqDXFLWPolyline>},
    {"MTEXT", TdxfKind::Generic, nullptr},
    {"OLE2FRAME", TdxfKind::Generic, nullptr},
    {"POINT", TdxfKind::Point, &Make<TkqDXFPoint>},
    {"POLYLINE", TdxfKind::Polyline, &Make<TkqDXFPolyline>},
    {"REGION", TdxfKind::Generic, nullptr},
    {"SECTION", TdxfKind::Section, &Make<TkqDXFSection>},
    {"SEQEND", TdxfKind::EndMarker, nullptr},
    {"SOLID", TdxfKind::Solid, &Make<TkqDXFSolid>},
    {"SORTENTSTABLE", TdxfKind::SortEntsTable, &Make<TkqDXFSortEntsTable>},
    {"SPLINE", TdxfKind::Spline, &Make<TkqDXFSpline>},
    {"STYLE", TdxfKind::Style, &Make<TkqDXFStyle>},
    {"TABLE", TdxfKind::Section, &Make<TkqDXFTable>},
    {"TEXT", TdxfKind::Text, &Make<TkqDXFText>},
    {"VERTEX", TdxfKind::Vertex, &Make<TkqDXFVertex>},
    {"VIEWPORT", TdxfKind::Viewport, &Make<TkqDXFViewport>},
    {"VPORT", TdxfKind::Vport, &Make<TkqDXFVport>},
};

constexpr TdxfRecordKind kGenericKind{"", TdxfKind::Generic, nullptr};

constexpr std::string_view kSlotNames[8] = {"TABLES", "BLOCKS", "ENTITIES", "LTYPE",
                                            "LAYER",  "STYLE",  "DIMSTYLE", "BLOCK_RECORD"};

// Kinds ---------------------------------------------------------------------------------

// A default a kind gives a slot before its pairs are read: a point (groups 10-17), a
// real (38-59), an integer (60-79) or a text (1-9).
struct TdxfDefault {
  int Code;
  double X = 0, Y = 0, Z = 0;
  std::string_view Text = {};
};

using TCommitFn = void (*)(TdxfRecord& record, TkqDXFConverter& converter);

struct TdxfKindTraits {
  TdxfKind Kind;
  TdxfRecordClass Class;
  bool HasChildren;                   // sections, tables and blocks own what follows
  std::vector<TdxfDefault> Defaults;  // beyond the generic 48 = 1 and 62 = 256
  std::vector<int> ExtraCodes;        // codes outside the slots the kind keeps
  TCommitFn Commit;                   // nullptr: nothing to commit
};

void CommitSection(TdxfRecord&, TkqDXFConverter&);
void CommitLineType(TdxfRecord&, TkqDXFConverter&);
void CommitLayer(TdxfRecord&, TkqDXFConverter&);
void CommitBlockRecord(TdxfRecord&, TkqDXFConverter&);
void CommitStyle(TdxfRecord&, TkqDXFConverter&);
void CommitVport(TdxfRecord&, TkqDXFConverter&);
void CommitLayout(TdxfRecord&, TkqDXFConverter&);
void CommitBlock(TdxfRecord&, TkqDXFConverter&);
void CommitLine(TdxfRecord&, TkqDXFConverter&);
void CommitSolid(TdxfRecord&, TkqDXFConverter&);
void CommitVertex(TdxfRecord&, TkqDXFConverter&);
void CommitPolyline(TdxfRecord&, TkqDXFConverter&);
void CommitCurve(TdxfRecord&, TkqDXFConverter&);
void CommitInsert(TdxfRecord&, TkqDXFConverter&);
void CommitText(TdxfRecord&, TkqDXFConverter&);
void CommitCommon(TdxfRecord&, TkqDXFConverter&);

const std::vector<TdxfKindTraits>& KindTraits() {
  static const std::vector<TdxfKindTraits> traits = [] {
    const double noPoint = kNoAlignmentPoint;
    using C = TdxfRecordClass;
    std::vector<TdxfKindTraits> t = {
        {TdxfKind::Generic, C::Plain, false, {}, {}, nullptr},
        {TdxfKind::EndMarker, C::Plain, false, {}, {}, nullptr},
        {TdxfKind::Section, C::Plain, true, {}, {}, &CommitSection},
        {TdxfKind::LineType, C::Plain, false, {}, {}, &CommitLineType},
        {TdxfKind::Layer, C::Plain, false, {}, {290}, &CommitLayer},
        {TdxfKind::BlockRecord, C::Plain, false, {}, {}, &CommitBlockRecord},
        {TdxfKind::Style,
         C::Plain,
         false,
         {{2, 0, 0, 0, "STANDARD"}, {3, 0, 0, 0, "txt"}, {41, 1}, {42, 2.5}},
         {1000},
         &CommitStyle},
        {TdxfKind::Vport, C::Plain, false, {{16, 0, 0, 1}}, {}, &CommitVport},
        {TdxfKind::Layout, C::Plain, false, {{67, -1}}, {330}, &CommitLayout},
        {TdxfKind::Block, C::Plain, true, {}, {330}, &CommitBlock},
        {TdxfKind::Line, C::Plain, false, {}, {}, &CommitLine},
        {TdxfKind::Point, C::Plain, false, {}, {}, &CommitLine},
        {TdxfKind::Solid, C::Plain, false, {}, {}, &CommitSolid},
        {TdxfKind::Face, C::Plain, false, {}, {}, &CommitSolid},
        {TdxfKind::Vertex, C::Plain, false, {}, {}, &CommitVertex},
        {TdxfKind::Polyline, C::Plain, false, {}, {}, &CommitPolyline},
        {TdxfKind::LWPolyline, C::LWPolyline, false, {}, {}, nullptr},
        {TdxfKind::Circle, C::Plain, false, {{51, 360}}, {}, &CommitCurve},
        {TdxfKind::Arc, C::Plain, false, {{51, 360}}, {}, &CommitCurve},
        {TdxfKind::Ellipse, C::Plain, false, {{42, 2 * kPi}}, {}, &CommitCurve},
        {TdxfKind::Spline, C::Spline, false, {}, {}, nullptr},
        {TdxfKind::Insert, C::Plain, false, {{41, 1}, {42, 1}, {43, 1}}, {}, &CommitInsert},
        {TdxfKind::Text,
         C::Plain,
         false,
         {{11, noPoint, noPoint, noPoint}, {41, 1}},
         {},
         &CommitText},
        {TdxfKind::Attdef,
         C::Plain,
         false,
         {{11, noPoint, noPoint, noPoint}, {41, 1}},
         {},
         &CommitText},
        {TdxfKind::Attrib,
         C::Plain,
         false,
         {{11, noPoint, noPoint, noPoint}, {41, 1}},
         {},
         &CommitText},
        {TdxfKind::Viewport, C::Viewport, false, {{68, 1}, {69, 1}, {16, 0, 0, 1}}, {}, nullptr},
        {TdxfKind::SortEntsTable, C::SortEntsTable, false, {}, {}, nullptr},
        {TdxfKind::DimStyle, C::Plain, false, {}, {}, &CommitCommon},
    };
    for (size_t k = 0; k < t.size(); ++k) assert(t[k].Kind == static_cast<TdxfKind>(k));
    assert(t.size() == static_cast<size_t>(TdxfKind::Count));
    return t;
  }();
  return traits;
}

const TdxfKindTraits& TraitsOf(TdxfKind kind) {
  const auto& traits = KindTraits();
  const auto& t = traits[static_cast<size_t>(kind)];
  return t.Kind == kind ? t : traits[0];
}

// Slots every record of a kind starts from: the generic defaults, then the kind's own.
TdxfSlots DefaultSlotsOf(TdxfKind kind) {
  TdxfSlots s;
  s.Real[48 - 40] = 1;
  s.Int[62 - 60] = 256;
  for (const TdxfDefault& d : TraitsOf(kind).Defaults) {
    if (d.Code >= 1 && d.Code <= 9)
      s.Text[d.Code] = d.Text;
    else if (d.Code >= 10 && d.Code <= 17)
      s.P[d.Code - 10] = {d.X, d.Y, d.Z};
    else if (d.Code >= 40 && d.Code <= 59)
      s.Real[d.Code - 40] = d.X;
    else if (d.Code >= 60 && d.Code <= 79)
      s.Int[d.Code - 60] = static_cast<int32_t>(d.X);
  }
  return s;
}

const TdxfSlots& KindSlots(TdxfKind kind) {
  static const auto slots = [] {
    std::array<TdxfSlots, static_cast<size_t>(TdxfKind::Count)> all;
    for (size_t k = 0; k < all.size(); ++k) all[k] = DefaultSlotsOf(static_cast<TdxfKind>(k));
    return all;
  }();
  return slots[static_cast<size_t>(kind)];
}

// Values ---------------------------------------------------------------------------------

double Real(std::string_view v) {
  return ParseFloatDef(v, 0);
}
// Values kept as 32-bit floats: beyond their range they would turn into infinities.
float Narrow(double v) {
  return std::fabs(v) <= std::numeric_limits<float>::max() ? static_cast<float>(v) : 0.f;
}
int32_t Int(std::string_view v) {
  return ParseIntDef(v, 0);
}
int32_t Handle(std::string_view v) {
  return HexToIntDef(v, -1);
}

// Fields: a model member filled from the value of one group code. Texts are kept as the
// file has them unless the field says to trim them.
enum class TdxfText : uint8_t { AsIs, Trimmed };

template <class M>
struct TdxfField {
  int Code;
  std::variant<std::string M::*, float M::*, double M::*, int32_t M::*, uint8_t M::*, TPoint3 M::*>
      Member;
  TdxfText Text = TdxfText::AsIs;
};

void Assign(const TdxfRecord& r, int code, TdxfText mode, std::string& out) {
  const std::string_view v = r.Text(code);
  out = std::string(mode == TdxfText::Trimmed ? TrimText(v) : v);
}
void Assign(const TdxfRecord& r, int code, TdxfText, float& out) {
  out = Narrow(r.Real(code));
}
void Assign(const TdxfRecord& r, int code, TdxfText, double& out) {
  out = r.Real(code);
}
void Assign(const TdxfRecord& r, int code, TdxfText, int32_t& out) {
  out = r.Int(code);
}
void Assign(const TdxfRecord& r, int code, TdxfText, uint8_t& out) {
  out = static_cast<uint8_t>(r.Int(code));
}
void Assign(const TdxfRecord& r, int code, TdxfText, TPoint3& out) {
  out = r.Point(code);
}

template <class M, size_t N>
void CopyFields(const TdxfRecord& r, M& model, const TdxfField<M> (&fields)[N]) {
  for (const TdxfField<M>& f : fields)
    std::visit([&](auto member) { Assign(r, f.Code, f.Text, model.*member); }, f.Member);
}

template <class M>
M& ModelAs(TdxfRecord& r) {
  return static_cast<M&>(*r.Model);
}

// Commits --------------------------------------------------------------------------------

void CommitCommon(TdxfRecord& r, TkqDXFConverter& converter) {
  TkqDXFEntity& m = *r.Model;
  m.SetHandle(Handle(r.Text(5)));
  if (!r.Text(8).empty()) {
    TkqDXFLayer* layer = converter.FindLayer(r.Text(8));
    m.SetLayer(layer);
    layer->Used = true;
  }
  m.SetLineTypeScale(r.Real(48));
  m.SetVisible(r.Int(60) == 0);
  m.SetColor(ACIToColor(r.Int(62)));
  m.SetLayoutIndex(r.Int(67) != 0 ? 1 : 0);
  if (m.ExpectsChildren()) r.HasChildren = true;
  m.SetSourceStart(r.SourceStart);
  m.SetSourceEnd(r.SourceEnd);
}

void CommitPenLine(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitCommon(r, converter);
  auto& line = ModelAs<TkqDXFPenLine>(r);
  if (!r.Text(6).empty()) line.SetLineType(converter.FindLineType(r.Text(6)));
  static const TdxfField<TkqDXFPenLine> kFields[] = {{10, &TkqDXFPenLine::Point1},
                                                     {210, &TkqDXFPenLine::Extrusion},
                                                     {39, &TkqDXFPenLine::Thickness}};
  CopyFields(r, line, kFields);
  line.LineWeight = Narrow(r.Int(370) / 100.0);
}

void CommitSection(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitCommon(r, converter);
  const std::string name = UpperCase(r.Text(2));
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
  layer.Plottable = r.Text(290).empty() || Int(r.Text(290)) != 0;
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
  if (style.FontFile.empty()) style.FontFile = DefaultSHXFontName();
}

void CommitVport(TdxfRecord& r, TkqDXFConverter& converter) {
  // The first "*ACTIVE" entry gives the view; every entry is kept without properties.
  if (UpperCase(r.Text(2)) == "*ACTIVE" && !converter.ActiveViewTaken) {
    converter.ViewDirection = r.Point(16);
    converter.ViewTwist = Narrow(r.Real(51));
    converter.CircleZoomPercent = r.Int(72);
  }
}

void CommitLayout(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitCommon(r, converter);
  auto& layout = ModelAs<TkqDXFLayout>(r);
  if (!r.Text(1).empty()) layout.Name = std::string(r.Text(1));
  layout.BlockRecordHandle = Handle(r.Text(330));
  static const TdxfField<TkqDXFLayout> kFields[] = {{72, &TkqDXFLayout::Reserved},
                                                    {67, &TkqDXFLayout::LayoutIndex}};
  CopyFields(r, layout, kFields);
}

void CommitBlock(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitCommon(r, converter);
  auto& block = ModelAs<TkqDXFBlock>(r);
  static const TdxfField<TkqDXFBlock> kFields[] = {{2, &TkqDXFBlock::Name, TdxfText::Trimmed},
                                                   {1, &TkqDXFBlock::XrefPath, TdxfText::Trimmed},
                                                   {10, &TkqDXFBlock::BasePoint},
                                                   {70, &TkqDXFBlock::Flags}};
  CopyFields(r, block, kFields);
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
  if (r.Kind != TdxfKind::Circle) {
    auto& arc = ModelAs<TkqDXFArc>(r);
    arc.StartAngle = r.Real(50);
    arc.EndAngle = r.Real(51);
  }
  if (r.Kind == TdxfKind::Ellipse) {
    auto& ellipse = ModelAs<TkqDXFEllipse>(r);
    ellipse.MajorAxis = r.Point(11);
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
    attdef.AttrFlags = static_cast<uint8_t>(r.Int(70));
  }
}

}  // namespace

// Dispatch --------------------------------------------------------------------------------

const TdxfRecordKind* RecordKinds(size_t& count) {
  count = std::size(kRecordKinds);
  return kRecordKinds;
}

const TdxfRecordKind& FindRecordKind(std::string_view name) {
  const auto* end = std::end(kRecordKinds);
  const auto* it =
      std::lower_bound(std::begin(kRecordKinds), end, name,
                       [](const TdxfRecordKind& k, std::string_view n) { return k.Name < n; });
  return (it != end && it->Name == name) ? *it : kGenericKind;
}

TdxfRecordClass RecordClassOf(TdxfKind kind) {
  return TraitsOf(kind).Class;
}

std::unique_ptr<TdxfRecord> MakeRecord(TdxfRecordClass recordClass) {
  switch (recordClass) {
    case TdxfRecordClass::LWPolyline:
      return std::make_unique<TdxfLWPolylineRecord>();
    case TdxfRecordClass::Spline:
      return std::make_unique<TdxfSplineRecord>();
    case TdxfRecordClass::Viewport:
      return std::make_unique<TdxfViewportRecord>();
    case TdxfRecordClass::SortEntsTable:
      return std::make_unique<TdxfSortEntsRecord>();
    default:
      return std::make_unique<TdxfRecord>();
  }
}

// The generic record ----------------------------------------------------------------------

void TdxfRecord::Start(const TdxfRecordKind& kind, TdxfReader& reader) {
  reader_ = &reader;
  Kind = kind.Kind;
  Name = kind.Name;
  Line = reader.Line();
  const TdxfKindTraits& traits = TraitsOf(Kind);
  Slots = KindSlots(Kind);
  Model.reset();
  SourceStart = SourceEnd = nullptr;
  HasChildren = traits.HasChildren;
  nameSeen_ = false;
  intsSeen_ = 0;
  extras_.clear();
  extraCodes_ = &traits.ExtraCodes;
  Reset();
  if (kind.MakeModel) {
    Model = kind.MakeModel();
    reader.Announce(*Model);
  }
}

TkqDXFConverter& TdxfRecord::Converter() {
  return reader_->Converter();
}

std::string_view TdxfRecord::Text(int code) const {
  if (code >= 1 && code <= 9) return Slots.Text[code];
  // The last value of an extra code counts, as the last of a slot does.
  for (auto it = extras_.rbegin(); it != extras_.rend(); ++it)
    if (it->first == code) return it->second;
  return {};
}

double TdxfRecord::Real(int code) const {
  if (code == 38) return Slots.Elevation;
  if (code == 39) return Slots.Thickness;
  if (code >= 40 && code <= 59) return Slots.Real[code - 40];
  return 0;
}

int32_t TdxfRecord::Int(int code) const {
  if (code >= 60 && code <= 79) return Slots.Int[code - 60];
  if (code == 370) return Slots.LineWeight;
  return 0;
}

TPoint3 TdxfRecord::Point(int code) const {
  if (code >= 10 && code <= 19) return Slots.P[code - 10];
  if (code == 210) return Slots.Extrusion;
  return {};
}

bool TdxfRecord::StoreOwn(int code, std::string_view value) {
  // A SECTION or TABLE is named by its first group 2 only.
  if (Kind == TdxfKind::Section && code == 2) {
    if (nameSeen_) return true;
    nameSeen_ = true;
    return false;
  }
  if (Kind == TdxfKind::LineType && code == 49 && Model) {
    // Group 46 scales a shape or text that an element carries, not the dashes.
    static_cast<TkqDXFLineType&>(*Model).Pattern.Add(ReadReal(value));
    return false;
  }
  if (code > 79 &&
      std::find(extraCodes_->begin(), extraCodes_->end(), code) != extraCodes_->end()) {
    extras_.emplace_back(code, value);
    return true;
  }
  return false;
}

double TdxfRecord::ReadReal(std::string_view value) {
  const double v = draftwell::Real(TrimText(value));
  // Beyond this no coordinate, size or factor of a drawing makes sense, and boxes of
  // such values overflow (the width of -1e308..1e308 is infinite). Read as 0, like a
  // number that does not parse.
  if (std::fabs(v) <= kMaxDrawingValue) return v;
  Converter().Report.Add(TkqLoadReport::TkqReportKind::Repaired, "number out of range",
                         reader_->Line());
  return 0;
}

int32_t TdxfRecord::ReadLineWeight(std::string_view value) {
  // Hundredths of a millimetre up to 2.11 mm, or -1 by layer, -2 by block, -3 default.
  const int32_t v = draftwell::Int(value);
  if (v >= -3 && v <= 211) return v;
  Converter().Report.Add(TkqLoadReport::TkqReportKind::Repaired, "line weight out of range",
                         reader_->Line());
  return -3;
}

void TdxfRecord::StoreGeneric(int code, std::string_view value) {
  if (code >= 1 && code <= 9) {
    Slots.Text[code] = value;
  } else if (code >= 10 && code <= 37) {
    const int slot = code % 10;
    const double v = ReadReal(value);
    if (code < 20)
      Slots.P[slot].X = v;
    else if (code < 30)
      Slots.P[slot].Y = v;
    else
      Slots.P[slot].Z = v;
  } else if (code == 38) {
    Slots.Elevation = ReadReal(value);
  } else if (code == 39) {
    Slots.Thickness = ReadReal(value);
  } else if (code >= 40 && code <= 59) {
    Slots.Real[code - 40] = ReadReal(value);
  } else if (code >= 60 && code <= 79) {
    Slots.Int[code - 60] = draftwell::Int(value);
    intsSeen_ |= 1u << (code - 60);
  } else if (code == 210) {
    Slots.Extrusion.X = ReadReal(value);
  } else if (code == 220) {
    Slots.Extrusion.Y = ReadReal(value);
  } else if (code == 230) {
    Slots.Extrusion.Z = ReadReal(value);
  } else if (code == 370) {
    Slots.LineWeight = ReadLineWeight(value);
  }
}

void TdxfRecord::Commit(TdxfReader& reader) {
  if (!Model) return;
  if (TCommitFn commit = TraitsOf(Kind).Commit) commit(*this, reader.Converter());
}

// Light-weight polylines -----------------------------------------------------------------

bool TdxfLWPolylineRecord::StoreOwn(int code, std::string_view value) {
  if (code == 10) {
    FlushVertex();
    vertexPending_ = true;
  } else if (code == 90 && Model) {
    // A vertex takes at least two pairs of a few bytes: never reserve past the file.
    const auto count = static_cast<size_t>(std::max(0, draftwell::Int(value)));
    const size_t left = static_cast<size_t>(Converter().SourceEnd() - value.data());
    static_cast<TkqDXFPolyline&>(*Model).Vertices.reserve(std::min(count, left / 12));
  }
  return false;
}

void TdxfLWPolylineRecord::FlushVertex() {
  if (!vertexPending_ || !Model) return;
  TkqDXFVertex vertex;
  vertex.Point = {Slots.P[0].X, Slots.P[0].Y, Slots.Elevation};
  vertex.StartWidth = Narrow(Slots.Real[0]);
  vertex.EndWidth = Narrow(Slots.Real[1]);
  vertex.Bulge = Slots.Real[2];
  static_cast<TkqDXFPolyline&>(*Model).Vertices.push_back(vertex);
  Slots.Real[0] = Slots.Real[1] = Slots.Real[2] = 0;
  vertexPending_ = false;
}

void TdxfLWPolylineRecord::Commit(TdxfReader& reader) {
  if (!Model) return;
  FlushVertex();
  CommitPolyline(*this, reader.Converter());
}

// Splines ----------------------------------------------------------------------------------

void TdxfSplineRecord::Reset() {
  controlPending_ = fitPending_ = false;
  control_.clear();
  fit_.clear();
  knots_.clear();
  weights_.clear();
}

bool TdxfSplineRecord::StoreOwn(int code, std::string_view value) {
  // Each group 10 (11) closes the control (fit) point collected so far.
  if (code == 10) {
    if (controlPending_) control_.push_back(Slots.P[0]);
    controlPending_ = true;
  } else if (code == 11) {
    if (fitPending_) fit_.push_back(Slots.P[1]);
    fitPending_ = true;
  } else if (code == 40) {
    knots_.push_back(Narrow(ReadReal(value)));
  } else if (code == 41) {
    weights_.push_back(ReadReal(value));
  }
  return false;
}

void TdxfSplineRecord::Commit(TdxfReader& reader) {
  if (!Model) return;
  if (controlPending_) control_.push_back(Slots.P[0]);
  if (fitPending_) fit_.push_back(Slots.P[1]);
  controlPending_ = fitPending_ = false;
  CommitPolyline(*this, reader.Converter());
  auto& spline = static_cast<TkqDXFSpline&>(*Model);
  spline.ControlPoints = std::move(control_);
  spline.FitPoints = std::move(fit_);
  spline.Knots = std::move(knots_);
  spline.StartTangent = Slots.P[2];
  spline.EndTangent = Slots.P[3];
  // Degree and weights are kept so that quadratic and rational splines (circles and
  // ellipses saved as NURBS) are evaluated as the file describes them.
  spline.Degree = Slots.I(71);
  spline.Weights = std::move(weights_);
}

// Viewports ------------------------------------------------------------------------------

void TdxfViewportRecord::Reset() {
  status_ = 0;
  xdataAcad_ = false;
  xdataPoints_ = xdataReals_ = 0;
  frozenLayers_.clear();
  frozenLayerNames_.clear();
}

bool TdxfViewportRecord::StoreOwn(int code, std::string_view value) {
  switch (code) {
    case 90:
      status_ = draftwell::Int(value);
      break;
    case 341:
      frozenLayers_.push_back(Handle(value));
      break;
    case 1001:
      xdataAcad_ = TrimText(value) == "ACAD";
      break;
    case 1003:
      if (xdataAcad_) frozenLayerNames_.push_back(value);
      break;
    case 1010:
    case 1020:
    case 1030:
      // The view target, then the view direction, as points of the extended data.
      if (xdataAcad_) {
        const int axis = code / 10 - 101;
        const double v = ReadReal(value);
        const int n = xdataPoints_++;
        TPoint3& p = n < 3 ? Slots.P[7] : Slots.P[6];
        if (n < 6) (axis == 0 ? p.X : axis == 1 ? p.Y : p.Z) = v;
      }
      break;
    case 1040:
      // Twist, view height and view centre, in that order.
      if (xdataAcad_) {
        const double v = ReadReal(value);
        switch (xdataReals_++) {
          case 0:
            Slots.Real[51 - 40] = v;
            break;
          case 1:
            Slots.Real[45 - 40] = v;
            break;
          case 2:
            Slots.P[2].X = v;
            break;
          case 3:
            Slots.P[2].Y = v;
            break;
          default:
            break;
        }
      }
      break;
    default:
      break;
  }
  return false;
}

void TdxfViewportRecord::Commit(TdxfReader& reader) {
  if (!Model) return;
  TkqDXFConverter& converter = reader.Converter();
  CommitCommon(*this, converter);
  auto& vp = static_cast<TkqDXFViewport&>(*Model);
  vp.StatusFlags = status_;
  vp.FrozenLayers = frozenLayers_;
  for (std::string_view name : frozenLayerNames_)
    vp.FrozenLayers.push_back(converter.FindLayer(name)->Handle);
  vp.Center = Slots.P[0];
  vp.ViewCenter = {Slots.P[2].X, Slots.P[2].Y};
  vp.ViewDirection = Slots.P[6];
  vp.ViewTarget = Slots.P[7];
  vp.Width = Narrow(Slots.G(40));
  vp.Height = Narrow(Slots.G(41));
  vp.ViewHeight = Narrow(Slots.G(45));
  vp.Twist = Narrow(Slots.G(51));
  vp.Status = Slots.I(68);
  vp.ID = Slots.I(69);
}

// Sort tables ----------------------------------------------------------------------------

void TdxfSortEntsRecord::Reset() {
  ownHandleSeen_ = false;
  sortHandles_.clear();
  entityHandles_.clear();
}

bool TdxfSortEntsRecord::StoreOwn(int code, std::string_view value) {
  if (code == 5) {
    // The first group 5 before any pair is the table's own handle.
    if (!ownHandleSeen_ && entityHandles_.empty()) {
      ownHandleSeen_ = true;
      return false;
    }
    sortHandles_.push_back(Handle(value));
    return true;
  }
  if (code == 331) {
    entityHandles_.push_back(Handle(value));
    return true;
  }
  return false;
}

void TdxfSortEntsRecord::Commit(TdxfReader&) {
  if (!Model) return;
  auto& table = static_cast<TkqDXFSortEntsTable&>(*Model);
  table.SetHandle(Handle(Slots.Text[5]));
  table.SortHandles = sortHandles_;
  table.EntityHandles = entityHandles_;
}

}  // namespace draftwell
