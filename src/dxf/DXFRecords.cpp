/*
 * Maps DXF record names to a kind, a record class and a model factory, and keeps per-kind traits:
 * default slot values, extra group codes worth keeping and a commit function. A record goes
 * through FindRecordKind, RecordClassOf and MakeRecord, then Start, which copies the kind's
 * default slots and creates and announces the model. Each group pair then goes to StoreOwn, where
 * returning false lets the value reach StoreGeneric's fixed slots, and Commit finally copies what
 * was gathered into the model. The multi-line text, light-weight polyline, spline and leader,
 * viewport and sort table records collect lists that the fixed slots cannot hold. The traits table
 * and the default slots are built once and indexed by kind.
 */
#include "dxf/DXFRecords.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <variant>

#include "dxf/DXF.h"
#include "dxf/DXFCommits.h"
#include "geometry/TextHelpers.h"
#include "model/AcadTable.h"
#include "model/Acis.h"
#include "model/Blocks.h"
#include "model/Curves.h"
#include "model/DXFConv.h"
#include "model/Dimensions.h"
#include "model/Hatch.h"
#include "model/Image.h"
#include "model/Layout.h"
#include "model/MText.h"
#include "model/Mesh.h"
#include "model/Ole.h"
#include "model/ProxyGraphics.h"
#include "model/Shape.h"
#include "model/SimpleEntities.h"
#include "model/Tables.h"
#include "model/Text.h"
#include "model/Tolerance.h"
#include "model/Underlay.h"
#include "model/Wipeout.h"

namespace draftwell {

using namespace dxf;

namespace {

// Instantiated per model type so the name table can hold a plain function pointer that builds a
// fresh, default model for each record.
template <typename T>
std::unique_ptr<TkqDXFEntity> Make() {
  return std::make_unique<T>();
}

// Sorted by name (byte order); a test checks the order.
constexpr TdxfRecordKind kRecordKinds[] = {
    {"3DFACE", TdxfKind::Face, &Make<TkqDXF3dFace>},
    // A line of old releases, read as a line.
    {"3DLINE", TdxfKind::Line, &Make<TkqDXFLine>},
    {"3DSOLID", TdxfKind::Acis, &Make<TkqDXF3dSolid>},
    {"ACAD_PROXY_ENTITY", TdxfKind::Proxy, &Make<TkqDXFProxy>},
    {"ACAD_TABLE", TdxfKind::AcadTable, &Make<TkqDXFAcadTable>},
    {"ARC", TdxfKind::Arc, &Make<TkqDXFArc>},
    {"ARC_DIMENSION", TdxfKind::Dimension, &Make<TkqDXFDimension>},
    {"ATTDEF", TdxfKind::Attdef, &Make<TkqDXFAttdef>},
    {"ATTRIB", TdxfKind::Attrib, &Make<TkqDXFAttrib>},
    {"BLOCK", TdxfKind::Block, &Make<TkqDXFBlock>},
    {"BLOCK_RECORD", TdxfKind::BlockRecord, &Make<TkqDXFBlockRecord>},
    {"BODY", TdxfKind::Acis, &Make<TkqDXFBody>},
    {"CIRCLE", TdxfKind::Circle, &Make<TkqDXFCircle>},
    {"DGNUNDERLAY", TdxfKind::Underlay, &Make<TkqDXFUnderlay>},
    {"DIMASSOC", TdxfKind::Generic, nullptr},
    {"DIMENSION", TdxfKind::Dimension, &Make<TkqDXFDimension>},
    {"DIMSTYLE", TdxfKind::DimStyle, &Make<TkqDXFDimensionStyle>},
    {"DWFUNDERLAY", TdxfKind::Underlay, &Make<TkqDXFUnderlay>},
    {"ELLIPSE", TdxfKind::Ellipse, &Make<TkqDXFEllipse>},
    {"ENDBLK", TdxfKind::EndMarker, nullptr},
    {"ENDSEC", TdxfKind::EndMarker, nullptr},
    {"ENDTAB", TdxfKind::EndMarker, nullptr},
    {"EOF", TdxfKind::EndMarker, nullptr},
    {"EXTRUDEDSURFACE", TdxfKind::Acis, &Make<TkqDXFBody>},
    {"HATCH", TdxfKind::Hatch, &Make<TkqCADHatch>},
    {"HELIX", TdxfKind::Helix, &Make<TkqDXFSpline>},
    {"IMAGE", TdxfKind::Image, &Make<TkqDXFImageEnt>},
    {"IMAGEDEF", TdxfKind::ImageDef, &Make<TkqDXFImageDef>},
    {"INSERT", TdxfKind::Insert, &Make<TkqDXFInsert>},
    {"LAYER", TdxfKind::Layer, &Make<TkqDXFLayer>},
    {"LAYOUT", TdxfKind::Layout, &Make<TkqDXFLayout>},
    {"LEADER", TdxfKind::Leader, &Make<TkqDXFLeader>},
    {"LINE", TdxfKind::Line, &Make<TkqDXFLine>},
    {"LOFTEDSURFACE", TdxfKind::Acis, &Make<TkqDXFBody>},
    {"LTYPE", TdxfKind::LineType, &Make<TkqDXFLineType>},
    {"LWPOLYLINE", TdxfKind::LWPolyline, &Make<TkqDXFLWPolyline>},
    {"MESH", TdxfKind::Mesh, &Make<TkqDXFMesh>},
    {"MLINE", TdxfKind::MLine, &Make<TkqDXFMLine>},
    {"MTEXT", TdxfKind::MText, &Make<TkqDXFMText>},
    {"MULTILEADER", TdxfKind::MLeader, &Make<TkqDXFMLeader>},
    {"OLE2FRAME", TdxfKind::Ole2Frame, &Make<TkqDXFOle2Frame>},
    {"PDFUNDERLAY", TdxfKind::Underlay, &Make<TkqDXFUnderlay>},
    {"PLANESURFACE", TdxfKind::Acis, &Make<TkqDXFBody>},
    {"POINT", TdxfKind::Point, &Make<TkqDXFPoint>},
    {"POLYLINE", TdxfKind::Polyline, &Make<TkqDXFPolyline>},
    {"RASTERVARIABLES", TdxfKind::RasterVariables, nullptr},
    {"RAY", TdxfKind::Line, &Make<TkqDXFRay>},
    {"REGION", TdxfKind::Acis, &Make<TkqDXFRegion>},
    {"REVOLVEDSURFACE", TdxfKind::Acis, &Make<TkqDXFBody>},
    {"SECTION", TdxfKind::Section, &Make<TkqDXFSection>},
    {"SEQEND", TdxfKind::EndMarker, nullptr},
    {"SHAPE", TdxfKind::Shape, &Make<TkqDXFShape>},
    {"SOLID", TdxfKind::Solid, &Make<TkqDXFSolid>},
    {"SORTENTSTABLE", TdxfKind::SortEntsTable, &Make<TkqDXFSortEntsTable>},
    {"SPLINE", TdxfKind::Spline, &Make<TkqDXFSpline>},
    {"STYLE", TdxfKind::Style, &Make<TkqDXFStyle>},
    {"SURFACE", TdxfKind::Acis, &Make<TkqDXFBody>},
    {"SWEPTSURFACE", TdxfKind::Acis, &Make<TkqDXFBody>},
    {"TABLE", TdxfKind::Section, &Make<TkqDXFTable>},
    {"TEXT", TdxfKind::Text, &Make<TkqDXFText>},
    {"TOLERANCE", TdxfKind::Tolerance, &Make<TkqDXFTolerance>},
    // A trace is a solid of four corners, as the DWG reader takes it too.
    {"TRACE", TdxfKind::Solid, &Make<TkqDXFSolid>},
    {"VERTEX", TdxfKind::Vertex, &Make<TkqDXFVertex>},
    {"VIEWPORT", TdxfKind::Viewport, &Make<TkqDXFViewport>},
    {"VPORT", TdxfKind::Vport, &Make<TkqDXFVport>},
    {"WIPEOUT", TdxfKind::Wipeout, &Make<TkqDXFWipeout>},
    {"WIPEOUTVARIABLES", TdxfKind::WipeoutVariables, nullptr},
    {"XLINE", TdxfKind::Line, &Make<TkqDXFXLine>},
};

// Returned for any name missing from the table: it has no factory, so such a record builds no
// model and its Commit does nothing.
constexpr TdxfRecordKind kGenericKind{"", TdxfKind::Generic, nullptr};
// Unlike kGenericKind this one builds a proxy model, so a record that takes it still reaches the
// model and commits as a proxy.
constexpr TdxfRecordKind kUnknownEntityKind{"", TdxfKind::Proxy, &Make<TkqDXFProxy>};

// Kinds ---------------------------------------------------------------------------------

// A default a kind gives a slot before its pairs are read: a point (groups 10-17), a
// real (38-59), an integer (60-79) or a text (1-9).
struct TdxfDefault {
  // Code picks the slot by range. X carries the value for reals and integers (integers truncated),
  // X, Y and Z a point's, and Text only applies to codes 1-9. Example: {41, 1} sets Real[1] to 1,
  // and {16, 0, 0, 1} sets P[6] to (0, 0, 1).
  int Code;
  double X = 0, Y = 0, Z = 0;
  std::string_view Text = {};
};

using TCommitFn = void (*)(TdxfRecord& record, TkqDXFConverter& converter);

// One row per TdxfKind, in the enum's order, because TraitsOf indexes rows by the kind's value.
struct TdxfKindTraits {
  TdxfKind Kind;
  TdxfRecordClass Class;
  bool HasChildren;                   // sections, tables and blocks own what follows
  std::vector<TdxfDefault> Defaults;  // beyond the generic 48 = 1 and 62 = 256
  std::vector<int> ExtraCodes;        // codes outside the slots the kind keeps
  TCommitFn Commit;                   // nullptr: nothing to commit
};

// Built on first use and kept for the program's life, which is what lets records keep pointers
// into a row's ExtraCodes.
const std::vector<TdxfKindTraits>& KindTraits() {
  static const std::vector<TdxfKindTraits> traits = [] {
    // Texts, attribute definitions, attributes and multi-line texts start with this value on all
    // three axes of slot 11, so a record without group 11 still holds it at commit.
    const double noPoint = kNoAlignmentPoint;
    using C = TdxfRecordClass;
    // A null Commit belongs either to a record class that overrides Commit itself, as the
    // LWPolyline, Spline, Viewport, SortEntsTable, OLE and image records here do, or to a kind
    // with nothing to commit. POINT shares CommitLine and 3DFACE shares CommitSolid. Notable
    // defaults include a circle or arc's group 51 of 360, an ellipse's group 42 of 2π, and insert
    // scales 41-43 of 1. Viewports and VPORTs get a group 16 of (0, 0, 1), the slot a viewport
    // commits as its view direction. A leader's group 71 of 1 becomes its spline degree in
    // TdxfSplineRecord::Commit. RASTERVARIABLES' group 70 of 1 becomes the header's image frame
    // setting when the file gives none.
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
        {TdxfKind::DimStyle, C::DimVars, false, {}, {}, &CommitDimStyle},
        {TdxfKind::MText,
         C::MText,
         false,
         {{11, noPoint, noPoint, noPoint}, {44, 1}, {73, 1}},
         {},
         &CommitMText},
        {TdxfKind::Hatch, C::Hatch, false, {}, {}, nullptr},
        {TdxfKind::Dimension, C::DimVars, false, {}, {}, &CommitDimension},
        // A leader's vertices are a list of group 10 points, read as a spline's.
        {TdxfKind::Leader, C::Spline, false, {{71, 1}}, {}, nullptr},
        {TdxfKind::Wipeout,
         C::Wipeout,
         false,
         {{11, 1, 0, 0}, {12, 0, 1, 0}, {13, 1, 1, 0}, {71, 1}},
         {},
         nullptr},
        {TdxfKind::WipeoutVariables, C::Wipeout, false, {{70, 1}}, {}, nullptr},
        {TdxfKind::Ole2Frame, C::Ole2Frame, false, {}, {}, nullptr},
        {TdxfKind::Image,
         C::Image,
         false,
         {{11, 1, 0, 0}, {12, 0, 1, 0}, {13, 1, 1, 0}, {70, 3}, {71, 1}},
         {},
         nullptr},
        {TdxfKind::ImageDef, C::Plain, false, {}, {}, &CommitImageDef},
        {TdxfKind::RasterVariables, C::Image, false, {{70, 1}}, {}, nullptr},
        {TdxfKind::MLeader, C::MLeader, false, {}, {}, nullptr},
        {TdxfKind::MLine, C::MLine, false, {}, {}, nullptr},
        {TdxfKind::Tolerance, C::Plain, false, {{11, 1, 0, 0}}, {}, &CommitTolerance},
        {TdxfKind::Mesh, C::Mesh, false, {}, {}, nullptr},
        {TdxfKind::Helix, C::Helix, false, {}, {}, nullptr},
        {TdxfKind::Underlay, C::Underlay, false, {{41, 1}, {42, 1}, {43, 1}}, {}, nullptr},
        {TdxfKind::Proxy, C::Proxy, false, {}, {}, nullptr},
        {TdxfKind::Acis, C::Acis, false, {}, {}, nullptr},
        {TdxfKind::AcadTable, C::AcadTable, false, {}, {}, nullptr},
        {TdxfKind::Shape, C::Plain, false, {{40, 1}, {41, 1}}, {}, &CommitShape},
    };
    // These checks run only in builds without NDEBUG. Otherwise a misplaced row is caught at
    // lookup, where TraitsOf falls back to row 0.
    for (size_t k = 0; k < t.size(); ++k) assert(t[k].Kind == static_cast<TdxfKind>(k));
    assert(t.size() == static_cast<size_t>(TdxfKind::Count));
    return t;
  }();
  return traits;
}

// A row whose kind does not match falls back to the Generic row, which has no defaults, no extra
// codes and no commit.
const TdxfKindTraits& TraitsOf(TdxfKind kind) {
  const auto& traits = KindTraits();
  const auto& t = traits[static_cast<size_t>(kind)];
  return t.Kind == kind ? t : traits[0];
}

// Slots every record of a kind starts from: the generic defaults, then the kind's own.
TdxfSlots DefaultSlotsOf(TdxfKind kind) {
  // Group 48 (Real[8]) starts at 1 and group 62 (Int[2]) at 256 for every kind. The kind's own
  // defaults are applied afterwards, so they could override these.
  TdxfSlots s;
  s.Real[48 - 40] = 1;
  s.Int[62 - 60] = 256;
  for (const TdxfDefault& d : TraitsOf(kind).Defaults) {
    // Codes outside 1-9, 10-17, 40-59 and 60-79 fall through and set nothing.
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

// Each kind's default slots are computed once. Start copies them into the record, so per-record
// changes never reach this table.
const TdxfSlots& KindSlots(TdxfKind kind) {
  static const auto slots = [] {
    std::array<TdxfSlots, static_cast<size_t>(TdxfKind::Count)> all;
    for (size_t k = 0; k < all.size(); ++k) all[k] = DefaultSlotsOf(static_cast<TdxfKind>(k));
    return all;
  }();
  return slots[static_cast<size_t>(kind)];
}

}  // namespace

// Dispatch --------------------------------------------------------------------------------

const TdxfRecordKind* RecordKinds(size_t& count) {
  // Exposes the table itself, so a caller can check its byte order.
  count = std::size(kRecordKinds);
  return kRecordKinds;
}

// A binary search, valid only because the table is sorted by byte order. That is also why "3DFACE"
// comes before "ACAD_PROXY_ENTITY" ('3' is below 'A'). A name not in the table, such as "FOO",
// yields kGenericKind rather than null.
const TdxfRecordKind& FindRecordKind(std::string_view name) {
  const auto* end = std::end(kRecordKinds);
  const auto* it =
      std::lower_bound(std::begin(kRecordKinds), end, name,
                       [](const TdxfRecordKind& k, std::string_view n) { return k.Name < n; });
  return (it != end && it->Name == name) ? *it : kGenericKind;
}

const TdxfRecordKind& UnknownEntityKind() {
  return kUnknownEntityKind;
}

// A kind with no matching row reports the Generic row's class, Plain.
TdxfRecordClass RecordClassOf(TdxfKind kind) {
  return TraitsOf(kind).Class;
}

// Plain and any class not listed get the base record, whose Commit runs the kind's commit
// function.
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
    case TdxfRecordClass::MText:
      return std::make_unique<TdxfMTextRecord>();
    case TdxfRecordClass::Hatch:
      return std::make_unique<TdxfHatchRecord>();
    case TdxfRecordClass::Wipeout:
      return std::make_unique<TdxfWipeoutRecord>();
    case TdxfRecordClass::DimVars:
      return std::make_unique<TdxfDimVarsRecord>();
    case TdxfRecordClass::Ole2Frame:
      return std::make_unique<TdxfOle2FrameRecord>();
    case TdxfRecordClass::Image:
      return std::make_unique<TdxfImageRecord>();
    case TdxfRecordClass::MLeader:
      return std::make_unique<TdxfMLeaderRecord>();
    case TdxfRecordClass::MLine:
      return std::make_unique<TdxfMLineRecord>();
    case TdxfRecordClass::Mesh:
      return std::make_unique<TdxfMeshRecord>();
    case TdxfRecordClass::Helix:
      return std::make_unique<TdxfHelixRecord>();
    case TdxfRecordClass::Underlay:
      return std::make_unique<TdxfUnderlayRecord>();
    case TdxfRecordClass::Proxy:
      return std::make_unique<TdxfProxyRecord>();
    case TdxfRecordClass::Acis:
      return std::make_unique<TdxfAcisRecord>();
    case TdxfRecordClass::AcadTable:
      return std::make_unique<TdxfAcadTableRecord>();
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
  // Points into the static traits table, which outlives every record.
  extraCodes_ = &traits.ExtraCodes;
  Reset();
  if (kind.MakeModel) {
    Model = kind.MakeModel();
    reader.Announce(*Model);
  }
}

// Valid only after Start has set reader_.
TkqDXFConverter& TdxfRecord::Converter() {
  return reader_->Converter();
}

// Extra codes are searched from the newest pair backwards, so a repeated code returns its last
// value. Example: group 290 read as "0" then "1" gives "1". A code never stored gives an empty
// view.
std::string_view TdxfRecord::Text(int code) const {
  if (code >= 1 && code <= 9) return Slots.Text[code];
  // The last value of an extra code counts, as the last of a slot does.
  for (auto it = extras_.rbegin(); it != extras_.rend(); ++it)
    if (it->first == code) return it->second;
  return {};
}

// Codes outside 38, 39 and 40-59 read as 0, whatever the file held.
double TdxfRecord::Real(int code) const {
  if (code == 38) return Slots.Elevation;
  if (code == 39) return Slots.Thickness;
  if (code >= 40 && code <= 59) return Slots.Real[code - 40];
  return 0;
}

// Codes outside 60-79 and 370 read as 0.
int32_t TdxfRecord::Int(int code) const {
  if (code >= 60 && code <= 79) return Slots.Int[code - 60];
  if (code == 370) return Slots.LineWeight;
  return 0;
}

// Group 210 is the extrusion. Other codes outside 10-19 give a default point.
TPoint3 TdxfRecord::Point(int code) const {
  if (code >= 10 && code <= 19) return Slots.P[code - 10];
  if (code == 210) return Slots.Extrusion;
  return {};
}

// Returning true keeps a pair out of the generic slots. Returning false lets StoreGeneric store it
// as well.
bool TdxfRecord::StoreOwn(int code, std::string_view value) {
  // A SECTION or TABLE is named by its first group 2 only.
  if (Kind == TdxfKind::Section && code == 2) {
    // The first group 2 returns false and lands in Text[2]. Later ones return true and are
    // dropped, so "2 ENTITIES … 2 X" keeps ENTITIES.
    if (nameSeen_) return true;
    nameSeen_ = true;
    return false;
  }
  // Each group 49 appends a dash length and still returns false, so Real[9] ends up holding the
  // last one.
  if (Kind == TdxfKind::LineType && code == 49 && Model) {
    // Group 46 scales a shape or text that an element carries, not the dashes.
    static_cast<TkqDXFLineType&>(*Model).Pattern.Add(ReadReal(value));
    return false;
  }
  // Only codes above 79 that the kind lists are kept, in file order, in extras_. Lower codes
  // always have slots.
  if (code > 79 &&
      std::find(extraCodes_->begin(), extraCodes_->end(), code) != extraCodes_->end()) {
    extras_.emplace_back(code, value);
    return true;
  }
  return false;
}

// Infinity and NaN fail the comparison too, so they are also reported and read as 0. The report
// takes the reader's current line, the line of the offending pair.
double TdxfRecord::ReadReal(std::string_view value) {
  const double v = RealOf(TrimText(value));
  // Beyond this no coordinate, size or factor of a drawing makes sense, and boxes of
  // such values overflow (the width of -1e308..1e308 is infinite). Read as 0, like a
  // number that does not parse.
  if (std::fabs(v) <= kMaxDrawingValue) return v;
  Converter().Report.Add(TkqLoadReport::TkqReportKind::Repaired, "number out of range",
                         reader_->Line());
  return 0;
}

// Example: 250 is reported and becomes -3, while -1 stays as given.
int32_t TdxfRecord::ReadLineWeight(std::string_view value) {
  // Hundredths of a millimetre up to 2.11 mm, or -1 by layer, -2 by block, -3 default.
  const int32_t v = IntOf(value);
  if (v >= -3 && v <= 211) return v;
  Converter().Report.Add(TkqLoadReport::TkqReportKind::Repaired, "line weight out of range",
                         reader_->Line());
  return -3;
}

// Groups 10-37 split into slot and axis: the last digit picks the point and the tens digit the
// axis, so 23 sets P[3].Y and 35 sets P[5].Z. Codes with no branch, such as 100 or 330, are
// ignored here.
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
    Slots.Int[code - 60] = IntOf(value);
    // One bit per integer code, so group 70 sets bit 10. The repeat of a code leaves the bit set.
    intsSeen_ |= 1u << (code - 60);
  } else if (code == 210) {
    Slots.Extrusion.X = ReadReal(value);
  } else if (code == 220) {
    Slots.Extrusion.Y = ReadReal(value);
  } else if (code == 230) {
    Slots.Extrusion.Z = ReadReal(value);
  } else if (code == 370) {
    Slots.LineWeight = ReadLineWeight(value);
  } else if (code == 420) {
    // A true colour (a colour book's too: group 430 names the book, 420 still holds the
    // colour) takes the place of the index.
    const int32_t rgb = IntOf(value);
    // A value outside 0..0xFFFFFF, such as a negative one, stores -1 instead of a colour.
    Slots.TrueColor = rgb >= 0 && rgb <= 0xFFFFFF ? rgb : -1;
  }
}

// Subclasses that override Commit replace this, so the traits' commit function runs only for
// records of the base class.
void TdxfRecord::Commit(TdxfReader& reader) {
  if (!Model) return;
  if (TCommitFn commit = TraitsOf(Kind).Commit) commit(*this, reader.Converter());
}

// Multi-line texts --------------------------------------------------------------------

void TdxfMTextRecord::Reset() {
  text_.clear();
  last_ = {};
  background_ = 0;
  backgroundRgb_ = -1;
  columns_ = {};
  definedHeight_ = -1;
  embedded_ = acadData_ = false;
  section_ = TXSection::None;
  pendingCode_ = heightsLeft_ = 0;
  linked_.clear();
}

namespace {
// More columns than any drawing program makes; the rest of a hostile list is ignored.
constexpr size_t kMaxTextColumns = 1000;

// The column settings: the embedded object and the extended data give them under
// different codes.
struct TColumnCode {
  // The same setting's code inside the embedded object and inside the ACAD extended data.
  int Embedded, ExtendedData;
  TdxfMTextRecord::TColumnField Field;
};
// Example: the column count is group 72 in the embedded object and setting 76 in the extended
// data. Height differs in kind: embedded group 46 is one height each time, while setting 50 is a
// count of 1040 heights to follow.
constexpr TColumnCode kColumnCodes[] = {
    {71, 75, TdxfMTextRecord::TColumnField::Type},
    {72, 76, TdxfMTextRecord::TColumnField::Count},
    {73, 79, TdxfMTextRecord::TColumnField::AutoHeight},
    {44, 48, TdxfMTextRecord::TColumnField::Width},
    {45, 49, TdxfMTextRecord::TColumnField::Gutter},
    {46, 50, TdxfMTextRecord::TColumnField::Height},  // embedded: one; extended: a count
    {41, 46, TdxfMTextRecord::TColumnField::DefinedHeight},
};
}  // namespace

// After group 101 every code below 1000 goes to the embedded object and is kept out of the slots,
// so a group 1 or 3 there does not add text. Codes of 1000 and up still reach the extended data
// path.
bool TdxfMTextRecord::StoreOwn(int code, std::string_view value) {
  if (code == 101) {
    embedded_ = true;
    return true;
  }
  if (embedded_ && code < 1000) {
    StoreEmbedded(code, value);
    return true;
  }
  switch (code) {
    // Group 3 chunks are appended in file order. Group 1 is kept apart, and only its last value is
    // held.
    case 3:
      text_ += value;
      return true;
    case 1:
      last_ = value;
      return true;
    case 90:
      // Bits other than fill, fill with the window colour and frame are dropped.
      background_ =
          static_cast<uint8_t>(IntOf(value) & (kMTextFill | kMTextFillWindow | kMTextFrame));
      return true;
    case 421:
      backgroundRgb_ = IntOf(value);
      return true;
    // Only ACAD extended data are parsed. A new application name closes any open section so its
    // values do not leak into another. Returning false lets the generic store see the name too.
    case 1001:
      acadData_ = TrimText(value) == "ACAD";
      section_ = TXSection::None;
      return false;
    default:
      if (code >= 1000 && acadData_) StoreExtendedData(code, value);
      return TdxfRecord::StoreOwn(code, value);
  }
}

// count is true for extended data, where the Height setting is a count rather than one height.
// Example: with 998 heights stored, a count of 5 is cut to 2, so the list never passes 1000.
void TdxfMTextRecord::StoreColumnField(TColumnField field, std::string_view value, bool count) {
  switch (field) {
    case TColumnField::Type:
      columns_.Type = static_cast<uint8_t>(std::clamp(IntOf(value), 0, 2));
      break;
    case TColumnField::Count:
      columns_.Count = std::clamp(IntOf(value), 0, static_cast<int>(kMaxTextColumns));
      break;
    case TColumnField::AutoHeight:
      columns_.AutoHeight = IntOf(value) != 0;
      break;
    case TColumnField::Width:
      columns_.Width = ReadReal(value);
      break;
    case TColumnField::Gutter:
      columns_.Gutter = ReadReal(value);
      break;
    case TColumnField::Height:
      if (count)
        heightsLeft_ = std::clamp(IntOf(value), 0,
                                  static_cast<int>(kMaxTextColumns - columns_.Heights.size()));
      else if (columns_.Heights.size() < kMaxTextColumns)
        columns_.Heights.push_back(ReadReal(value));
      break;
    case TColumnField::DefinedHeight:
      definedHeight_ = ReadReal(value);
      break;
  }
}

// Embedded codes that name no column setting are dropped.
void TdxfMTextRecord::StoreEmbedded(int code, std::string_view value) {
  for (const TColumnCode& c : kColumnCodes)
    if (c.Embedded == code) StoreColumnField(c.Field, value, false);
}

// A 1000 marker opens a section and clears any half-read setting and pending heights. An unknown
// marker ending in _BEGIN opens Other, whose values are skipped; any other marker, such as an
// _END, closes the section.
void TdxfMTextRecord::StoreExtendedData(int code, std::string_view value) {
  if (code == 1000) {
    const std::string_view marker = TrimText(value);
    pendingCode_ = heightsLeft_ = 0;
    if (marker == "ACAD_MTEXT_COLUMN_INFO_BEGIN")
      section_ = TXSection::ColumnInfo;
    else if (marker == "ACAD_MTEXT_COLUMNS_BEGIN")
      section_ = TXSection::Linked;
    else if (marker == "ACAD_MTEXT_DEFINED_HEIGHT_BEGIN")
      section_ = TXSection::DefinedHeight;
    else
      section_ = marker.ends_with("_BEGIN") ? TXSection::Other : TXSection::None;
    return;
  }
  if (section_ == TXSection::None || section_ == TXSection::Other) return;
  // Linked column handles count only inside the columns section, up to kMaxTextColumns.
  if (code == 1005) {
    if (section_ == TXSection::Linked && linked_.size() < kMaxTextColumns)
      linked_.push_back(HandleOf(value));
    return;
  }
  if (code != 1070 && code != 1040) return;
  // Values come as pairs: a 1070 naming the setting, then its value; column heights
  // follow their count.
  if (code == 1040 && heightsLeft_ > 0) {
    --heightsLeft_;
    columns_.Heights.push_back(ReadReal(value));
    return;
  }
  // A setting's name must come as a 1070. A 1040 with no pending setting is dropped.
  if (pendingCode_ == 0) {
    if (code == 1070) pendingCode_ = IntOf(value);
    return;
  }
  const int setting = pendingCode_;
  pendingCode_ = 0;
  for (const TColumnCode& c : kColumnCodes)
    if (c.ExtendedData == setting) StoreColumnField(c.Field, value, true);
}

// Nothing is recorded unless the column type is nonzero and the width is positive; a NaN width
// fails the test too. A handle named twice keeps the width set last.
void TdxfMTextRecord::LinkColumns() {
  if (columns_.Type == 0 || !(columns_.Width > 0)) return;
  // A hostile file could name texts without end: the map holds what a drawing's columns
  // need, no more.
  for (int32_t handle : linked_)
    if (handle != -1 && linkedWidths_.size() < 100'000) linkedWidths_[handle] = columns_.Width;
}

// Unknown handles give 0. A found width is erased, so each is handed out once.
double TdxfMTextRecord::TakeLinkedColumnWidth(int32_t handle) {
  const auto it = linkedWidths_.find(handle);
  if (it == linkedWidths_.end()) return 0;
  const double width = it->second;
  linkedWidths_.erase(it);
  return width;
}

// Light-weight polylines -----------------------------------------------------------------

bool TdxfLWPolylineRecord::StoreOwn(int code, std::string_view value) {
  // A group 10 closes the previous vertex while P[0] and the width and bulge slots still hold its
  // values; returning false then stores the new X in P[0].
  if (code == 10) {
    FlushVertex();
    vertexPending_ = true;
  } else if (code == 90 && Model) {
    // A vertex takes at least two pairs of a few bytes: never reserve past the file.
    const auto count = static_cast<size_t>(std::max(0, IntOf(value)));
    const size_t left = static_cast<size_t>(Converter().SourceEnd() - value.data());
    static_cast<TkqDXFPolyline&>(*Model).Vertices.reserve(std::min(count, left / 12));
  }
  return false;
}

// The elevation serves as the vertex's Z. Widths (40, 41) and bulge (42) are zeroed after use, so
// a vertex without them gets 0 rather than the previous vertex's values.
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

// The last vertex has no group 10 after it, so it is flushed here before the shared polyline
// commit.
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
  leaderVars_.Reset();
}

// Returning false lets every pair also reach the slots, so on a group 10 or 11 the slot still
// holds the previous point, which is pushed before being overwritten. Knots and weights are listed
// in file order as read.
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
  } else if (code >= 1000 && Kind == TdxfKind::Leader) {
    // The arrow's scale and size a leader sets for itself (DIMSCALE 40, DIMASZ 41).
    leaderVars_.Store(code, value, false);
  }
  return false;
}

// The last control and fit points have no following group, so they are pushed here. CommitPolyline
// runs before the spline fields are set. The lists are moved out, and Reset clears them for the
// next record.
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
  // Groups 12 and 13 hold the start and end tangents.
  spline.StartTangent = Slots.P[2];
  spline.EndTangent = Slots.P[3];
  // Degree and weights are kept so that quadratic and rational splines (circles and
  // ellipses saved as NURBS) are evaluated as the file describes them.
  spline.Degree = Slots.I(71);
  spline.Weights = std::move(weights_);
  if (Kind == TdxfKind::Leader) CommitLeader(*this, reader.Converter(), leaderVars_.Pairs);
}

// Viewports ------------------------------------------------------------------------------

void TdxfViewportRecord::Reset() {
  // clipBoundary_ starts at -1, the value left when no group 340 is read.
  status_ = 0;
  clipBoundary_ = -1;
  xdataAcad_ = false;
  xdataPoints_ = xdataReals_ = 0;
  frozenLayers_.clear();
  frozenLayerNames_.clear();
}

// Always returns false, so every pair also reaches the generic slots after being gathered here.
bool TdxfViewportRecord::StoreOwn(int code, std::string_view value) {
  switch (code) {
    case 90:
      status_ = IntOf(value);
      break;
    case 340:
      clipBoundary_ = HandleOf(value);
      break;
    // Both codes go to one list of frozen-layer handles.
    case 331:  // the frozen layers as AutoCAD writes them
    case 341:
      frozenLayers_.push_back(HandleOf(value));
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
        // axis is 0, 1 or 2 for 1010, 1020 and 1030. The first three values go to the target and
        // the next three to the direction; later ones are dropped. Example: 1010 1, 1020 2, 1030 3
        // gives a target of (1, 2, 3).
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
        // Twist goes to the group 51 slot, view height to group 45, and the view centre to P[2]. A
        // fifth or later real is dropped.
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

// Frozen layer names are looked up only now, when the converter can resolve them. The view centre
// keeps just X and Y of P[2].
void TdxfViewportRecord::Commit(TdxfReader& reader) {
  if (!Model) return;
  TkqDXFConverter& converter = reader.Converter();
  CommitCommon(*this, converter);
  auto& vp = static_cast<TkqDXFViewport&>(*Model);
  vp.StatusFlags = status_;
  vp.FrozenLayers = frozenLayers_;
  for (std::string_view name : frozenLayerNames_)
    vp.FrozenLayerRefs.push_back(converter.FindLayer(name));
  vp.ClipBoundaryHandle = clipBoundary_;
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
  // ownHandleSeen_ separates the table's own handle from the sort handles that follow.
  ownHandleSeen_ = false;
  sortHandles_.clear();
  entityHandles_.clear();
}

// Only a group 5 read before any other 5 and before any 331 is the table's own: it returns false
// so it lands in Text[5] for Commit. Every later 5 is a sort handle, and so is a first 5 that
// comes after a 331.
bool TdxfSortEntsRecord::StoreOwn(int code, std::string_view value) {
  if (code == 5) {
    // The first group 5 before any pair is the table's own handle.
    if (!ownHandleSeen_ && entityHandles_.empty()) {
      ownHandleSeen_ = true;
      return false;
    }
    sortHandles_.push_back(HandleOf(value));
    return true;
  }
  if (code == 331) {
    entityHandles_.push_back(HandleOf(value));
    return true;
  }
  return false;
}

// The table takes its handle from Text[5], the first group 5 kept there. An empty or missing one
// is parsed by HandleOf as given.
void TdxfSortEntsRecord::Commit(TdxfReader&) {
  if (!Model) return;
  auto& table = static_cast<TkqDXFSortEntsTable&>(*Model);
  table.SetHandle(HandleOf(Slots.Text[5]));
  table.SortHandles = sortHandles_;
  table.EntityHandles = entityHandles_;
}

}  // namespace draftwell
