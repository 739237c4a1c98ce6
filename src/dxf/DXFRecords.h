#pragma once
// Reader records of the DXF reader. Every record fills the generic slots by group code;
// what a kind of record does beyond that is data: its defaults, the few codes outside the
// slots it keeps, and a table of {code, model member} pairs its commit copies. Kinds with
// structure of their own (spline points, light-weight polyline vertices, viewport extended
// data, sort-table pairs) are small classes of their own.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geometry/Geometry.h"
#include "model/Entity.h"
#include "model/MLeader.h"
#include "model/MLine.h"
#include "model/MText.h"

namespace draftwell {

class TdxfReader;
class TkqDXFConverter;

/// What a record name stands for: its reader behaviour and its model class.
enum class TdxfKind : uint8_t {
  Generic,
  EndMarker,
  Section,  // SECTION and TABLE
  LineType,
  Layer,
  BlockRecord,
  Style,
  Vport,
  Layout,
  Block,
  Line,
  Point,
  Solid,
  Face,
  Vertex,
  Polyline,
  LWPolyline,
  Circle,
  Arc,
  Ellipse,
  Spline,
  Insert,
  Text,
  Attdef,
  Attrib,
  Viewport,
  SortEntsTable,
  DimStyle,
  MText,
  Hatch,
  Dimension,
  Leader,
  Wipeout,
  WipeoutVariables,
  Ole2Frame,
  Image,
  ImageDef,
  RasterVariables,
  MLeader,
  MLine,
  Tolerance,
  Mesh,
  Helix,
  Underlay,
  Proxy,
  Acis,
  AcadTable,
  Shape,
  Count  // not a kind: the number of kinds
};

/// The reader record class a kind uses.
enum class TdxfRecordClass : uint8_t {
  Plain,
  LWPolyline,
  Spline,
  Viewport,
  SortEntsTable,
  MText,
  Hatch,
  Wipeout,
  DimVars,
  Ole2Frame,
  Image,
  MLeader,
  MLine,
  Mesh,
  Helix,
  Underlay,
  Proxy,
  Acis,
  AcadTable,
  Count
};

using TMakeModelFn = std::unique_ptr<TkqDXFEntity> (*)();

struct TdxfRecordKind {
  std::string_view Name;
  TdxfKind Kind;
  TMakeModelFn MakeModel;  // nullptr: no model object (dropped)
};

/// The dispatch entry for a record name (exact, case-sensitive); Generic when unknown.
const TdxfRecordKind& FindRecordKind(std::string_view name);
/// What an entity of a class the reader does not know is read as: a proxy, drawn from the
/// proxy graphics it carries and counted unsupported when it carries none.
const TdxfRecordKind& UnknownEntityKind();
/// The whole table, sorted by name.
const TdxfRecordKind* RecordKinds(size_t& count);
/// The record class of a kind.
TdxfRecordClass RecordClassOf(TdxfKind kind);

/// Values of a record by group code, with the defaults of the generic store.
struct TdxfSlots {
  std::string_view Text[10];   // groups 1-9 (index 0 unused)
  TPoint3 P[10];               // groups 10-37: P0-P9 (Z only for P0-P7)
  double Elevation = 0;        // 38
  double Thickness = 0;        // 39
  double Real[20] = {};        // 40-59
  int32_t Int[20] = {};        // 60-79
  TPoint3 Extrusion{0, 0, 1};  // 210/220/230
  int32_t LineWeight = 0;      // 370
  int32_t TrueColor = -1;      // 420, 0x00RRGGBB; -1 when absent

  double G(int code) const { return Real[code - 40]; }
  int32_t I(int code) const { return Int[code - 60]; }
};

/// One record being read: its slots, the extra values of its kind, its model object.
/// The reader keeps one per nesting level and record class and reuses it.
class TdxfRecord {
 public:
  virtual ~TdxfRecord() = default;

  /// Prepares the record for a new name: defaults of its kind, model object created.
  void Start(const TdxfRecordKind& kind, TdxfReader& reader);
  /// Stores one pair (never group 66, which the reader handles).
  void Store(int code, std::string_view value) {
    if (!StoreOwn(code, value)) StoreGeneric(code, value);
  }
  /// Commits the slots into the model object.
  virtual void Commit(TdxfReader& reader);

  // Values by group code for the commit: slots, or the kind's extra codes (last wins).
  std::string_view Text(int code) const;
  double Real(int code) const;
  int32_t Int(int code) const;
  TPoint3 Point(int code) const;
  /// Whether an integer group 60-79 was present.
  bool HasInt(int code) const { return (intsSeen_ >> (code - 60)) & 1u; }

  TdxfKind Kind = TdxfKind::Generic;
  std::string_view Name;  // as the file names it: a view of the source
  int Line = 0;           // of the name
  TdxfSlots Slots;
  std::unique_ptr<TkqDXFEntity> Model;
  const char* SourceStart = nullptr;
  const char* SourceEnd = nullptr;
  bool HasChildren = false;

 protected:
  /// Per-record state of a record class, cleared for every new record.
  virtual void Reset() {}
  /// Codes the record class handles itself (true: handled; the slots are not touched).
  virtual bool StoreOwn(int code, std::string_view value);
  void StoreGeneric(int code, std::string_view value);
  /// A real of the file; one beyond kMaxDrawingValue is reported and read as 0.
  double ReadReal(std::string_view value);
  /// Group 370; a value outside the defined codes is reported and read as the default.
  int32_t ReadLineWeight(std::string_view value);
  TkqDXFConverter& Converter();

  TdxfReader* reader_ = nullptr;

 private:
  bool nameSeen_ = false;  // SECTION/TABLE: only the first group 2 names it
  uint32_t intsSeen_ = 0;  // bit n: group 60 + n was present
  std::vector<std::pair<int, std::string_view>> extras_;
  const std::vector<int>* extraCodes_ = nullptr;  // the kind's codes beyond the slots
};

/// Dimension variables as (group code, value) pairs: the codes of a DIMSTYLE record, or the
/// overrides a dimension or leader keeps in its "ACAD" extended data after "DSTYLE" (each
/// 1070 names a variable by its code, the value after it sets it).
class TdxfDimVars {
 public:
  void Reset();
  /// Takes a pair of a DIMSTYLE record (`table`) or of extended data.
  void Store(int code, std::string_view value, bool table);
  std::vector<std::pair<int, std::string_view>> Pairs;

 private:
  bool acad_ = false;
  bool dstyle_ = false;
  int depth_ = 0;
  int pendingCode_ = -1;
};

/// LWPOLYLINE: each group 10 starts a vertex; widths and bulge follow it.
class TdxfLWPolylineRecord final : public TdxfRecord {
 public:
  void Commit(TdxfReader& reader) override;

 protected:
  void Reset() override { vertexPending_ = false; }
  bool StoreOwn(int code, std::string_view value) override;

 private:
  void FlushVertex();
  bool vertexPending_ = false;
};

/// SPLINE: control points (10), fit points (11), knots (40) and weights (41) are lists.
class TdxfSplineRecord final : public TdxfRecord {
 public:
  void Commit(TdxfReader& reader) override;

 protected:
  void Reset() override;
  bool StoreOwn(int code, std::string_view value) override;

 private:
  bool controlPending_ = false;  // a group 10 started a control point
  bool fitPending_ = false;      // a group 11 started a fit point
  std::vector<TPoint3> control_;
  std::vector<TPoint3> fit_;
  std::vector<float> knots_;
  TdxfDimVars leaderVars_;  // a leader's overrides
  std::vector<double> weights_;
};

/// VIEWPORT: frozen layers by handle (331, 341) and, in "ACAD" extended data, by name and the
/// view of releases that keep it there; the clip boundary entity (340).
class TdxfViewportRecord final : public TdxfRecord {
 public:
  void Commit(TdxfReader& reader) override;

 protected:
  void Reset() override;
  bool StoreOwn(int code, std::string_view value) override;

 private:
  int32_t status_ = 0;         // group 90
  int32_t clipBoundary_ = -1;  // group 340
  bool xdataAcad_ = false;
  int xdataPoints_ = 0;  // 1010/1020/1030 values seen
  int xdataReals_ = 0;   // 1040 values seen
  std::vector<int32_t> frozenLayers_;
  std::vector<std::string_view> frozenLayerNames_;
};

/// SORTENTSTABLE: its own handle, then pairs of entity (331) and sort (5) handles.
class TdxfSortEntsRecord final : public TdxfRecord {
 public:
  void Commit(TdxfReader& reader) override;

 protected:
  void Reset() override;
  bool StoreOwn(int code, std::string_view value) override;

 private:
  bool ownHandleSeen_ = false;
  std::vector<int32_t> sortHandles_;
  std::vector<int32_t> entityHandles_;
};

/// MTEXT: the text comes in pieces of at most 250 bytes (groups 3, in order, then 1).
/// Columns and the defined height come in an embedded object after group 101 (release
/// 2018, whose groups would otherwise overwrite the entity's) or in the "ACAD" extended
/// data of earlier releases, which also names the texts that continue the columns.
class TdxfMTextRecord final : public TdxfRecord {
 public:
  /// The pieces joined.
  std::string FullText() const { return text_ + std::string(last_); }
  uint8_t Background() const { return background_; }
  int32_t BackgroundTrueColor() const { return backgroundRgb_; }
  const TkqMTextColumns& Columns() const { return columns_; }
  /// The defined height of the embedded object or the extended data; -1: not given there.
  double DefinedHeight() const { return definedHeight_; }
  /// The texts that continue this one's columns (by handle) wrap at its column width.
  void LinkColumns();
  /// The column width a text continuing another's columns wraps at, or 0.
  double TakeLinkedColumnWidth(int32_t handle);

  enum class TColumnField : uint8_t {
    Type,
    Count,
    AutoHeight,
    Width,
    Gutter,
    Height,
    DefinedHeight
  };

 protected:
  void Reset() override;
  bool StoreOwn(int code, std::string_view value) override;

 private:
  void StoreEmbedded(int code, std::string_view value);
  /// `count`: a column height's value is the number of heights that follow.
  void StoreColumnField(TColumnField field, std::string_view value, bool count);
  void StoreExtendedData(int code, std::string_view value);

  enum class TXSection : uint8_t { None, ColumnInfo, Linked, DefinedHeight, Other };

  std::string text_;
  std::string_view last_;  // group 1: the last piece
  uint8_t background_ = 0;
  int32_t backgroundRgb_ = -1;
  TkqMTextColumns columns_;
  double definedHeight_ = -1;
  bool embedded_ = false;  // after group 101
  bool acadData_ = false;  // inside the "ACAD" extended data
  TXSection section_ = TXSection::None;
  int pendingCode_ = 0;  // extended data: the code whose value comes next
  int heightsLeft_ = 0;
  std::vector<int32_t> linked_;
  // Kept from text to text: the columns' texts follow the one that names them.
  std::unordered_map<int32_t, double> linkedWidths_;
};

/// HATCH: boundary paths, edges and pattern lines come as runs of groups whose meaning
/// depends on what came before (DXFHatch.cpp).
class TdxfHatchRecord final : public TdxfRecord {
 public:
  void Commit(TdxfReader& reader) override;

 protected:
  void Reset() override;
  bool StoreOwn(int code, std::string_view value) override;

 private:
  enum class Part : uint8_t { Head, Paths, Pattern, Seeds, Gradient };
  Part part_ = Part::Head;
  bool solid_ = false;
  int gradientColors_ = 0;  // true colours of the gradient read so far
  TkqColor gradientFirst_ = 0;
  bool oneColor_ = false;  // group 452: the second colour is a tint of the first
  double tint_ = 0;        // group 462
};

/// WIPEOUT: the clip boundary is a list of points (14/24); WIPEOUTVARIABLES: the
/// drawing's frame setting (DXFWipeout.cpp).
class TdxfWipeoutRecord final : public TdxfRecord {
 public:
  void Commit(TdxfReader& reader) override;

 protected:
  void Reset() override;
  bool StoreOwn(int code, std::string_view value) override;

 private:
  std::vector<TPoint3> clip_;
  bool clipping_ = true;  // group 280
};

/// REGION, 3DSOLID, BODY and the SURFACE kinds: the lines of their ACIS data (groups 1,
/// continued by groups 3) inside the modeler geometry subclass (DXFAcis.cpp).
class TdxfAcisRecord final : public TdxfRecord {
 public:
  void Commit(TdxfReader& reader) override;

 protected:
  void Reset() override;
  bool StoreOwn(int code, std::string_view value) override;

 private:
  std::string data_;
  bool modeler_ = false;  // inside the AcDbModelerGeometry subclass
  bool modelerSeen_ = false;
};

/// ACAD_TABLE: the block that holds its graphics (the first group 2) and where it is
/// inserted (the first group 10); the cells that follow reuse those codes (DXFAcis.cpp).
class TdxfAcadTableRecord final : public TdxfRecord {
 public:
  void Commit(TdxfReader& reader) override;

 protected:
  void Reset() override;
  bool StoreOwn(int code, std::string_view value) override;

 private:
  std::string block_;
  TPoint3 insertion_;
  bool blockSeen_ = false;
  int insertionSeen_ = 0;  // bits: 1 X, 2 Y, 4 Z
};

/// DIMSTYLE and DIMENSION: the dimension variables of the style, or a dimension's
/// overrides (DXFDimVars.cpp).
class TdxfDimVarsRecord final : public TdxfRecord {
 public:
  /// What an ARC_DIMENSION adds after its "AcDbArcDimension" marker: its own 70, 40 and
  /// 41 would otherwise overwrite the dimension's type.
  struct TArcPart {
    bool Seen = false;
    double StartAngle = 0;  // 40, radians
    double EndAngle = 0;    // 41
    int32_t Partial = 0;    // 70
    int32_t HasLeader = 0;  // 71
    TPoint3 Leader1;        // 16
    TPoint3 Leader2;        // 17
  };
  const TdxfDimVars& Vars() const { return vars_; }
  const TArcPart& Arc() const { return arc_; }

 protected:
  void Reset() override {
    vars_.Reset();
    arc_ = {};
  }
  bool StoreOwn(int code, std::string_view value) override;

 private:
  TdxfDimVars vars_;
  TArcPart arc_;
};

/// OLE2FRAME: the embedded object comes as hexadecimal chunks (310) after its length
/// (90); the chunks go straight into the frame (DXFOle.cpp).
class TdxfOle2FrameRecord final : public TdxfRecord {
 public:
  void Commit(TdxfReader& reader) override;

 protected:
  void Reset() override;
  bool StoreOwn(int code, std::string_view value) override;

 private:
  int64_t length_ = -1;  // group 90
  uint64_t received_ = 0;
  bool malformed_ = false;
};

/// IMAGE: the clip boundary is a list of points (14/24) as a wipeout's, and the image's
/// own codes lie outside the slots; RASTERVARIABLES: the drawing's image frame setting.
/// IMAGEDEF is a plain record (DXFRasterImage.cpp).
class TdxfImageRecord final : public TdxfRecord {
 public:
  void Commit(TdxfReader& reader) override;

 protected:
  void Reset() override;
  bool StoreOwn(int code, std::string_view value) override;

 private:
  std::vector<TPoint3> clip_;
  int32_t definition_ = -1;  // group 340
  bool clipping_ = false;    // group 280
  int32_t brightness_ = 50;  // 281
  int32_t contrast_ = 50;    // 282
  int32_t fade_ = 0;         // 283
};

void CommitImageDef(TdxfRecord& r, TkqDXFConverter& converter);

/// MULTILEADER: the context data's nested blocks reuse group codes (DXFMLeader.cpp).
class TdxfMLeaderRecord final : public TdxfRecord {
 public:
  void Commit(TdxfReader& reader) override;

 protected:
  void Reset() override;
  bool StoreOwn(int code, std::string_view value) override;

 private:
  enum class Level : uint8_t { Entity, Context, Leader, Line };
  bool StoreEntity(TkqDXFMLeader& m, int code, std::string_view value);
  void StoreContext(TkqDXFMLeader& m, int code, std::string_view value);
  void StoreLeader(TkqMLeaderBranch& leader, int code, std::string_view value);
  void StoreLine(TkqMLeaderLine& line, int code, std::string_view value);
  void MarkSeen(Level level, int code);
  void ApplyStyle(TkqDXFMLeader& m, std::string_view source);
  Level level_ = Level::Entity;
  int32_t pendingArrowIndex_ = -1;
  std::vector<std::pair<int32_t, int32_t>> arrows_;  // line index, arrow block record
  int32_t styleHandle_ = -1;                         // the MLEADERSTYLE (group 340)
  uint32_t seen_ = 0;                    // the values the entity gives (rows of the style table)
  std::vector<bool> doglegSeen_;         // per leader: its dogleg length is given
  const char* scannedSource_ = nullptr;  // the file whose styles are read
  std::vector<std::pair<int32_t, std::vector<std::pair<int, std::string_view>>>> styles_;
};

/// MLINE: vertices with their miters and per element parameters; the style read ahead
/// from the file's objects (DXFMLine.cpp).
class TdxfMLineRecord final : public TdxfRecord {
 public:
  void Commit(TdxfReader& reader) override;

 protected:
  void Reset() override;
  bool StoreOwn(int code, std::string_view value) override;

 private:
  struct StyleElement {
    double Offset = 0;
    TkqColor Color = clByLayer;
    std::string LineType;
  };
  struct Style {
    int32_t Handle = -1;
    std::string Name;
    uint32_t Flags = 0;
    TkqColor FillColor = clByLayer;
    std::vector<StyleElement> Elements;
  };
  const Style* FindStyle(std::string_view source, int32_t handle, std::string_view name);
  void ReadStyles(std::string_view text);

  std::vector<TkqMLineVertex> vertices_;
  std::vector<double>* element_ = nullptr;  // the parameters being read
  const char* scannedSource_ = nullptr;     // the file whose styles are read
  std::vector<Style> styles_;
};

/// MESH: vertices (10), then the face list (group 90 after 93) and lists it does not draw.
class TdxfMeshRecord final : public TdxfRecord {
 public:
  void Commit(TdxfReader& reader) override;

 protected:
  void Reset() override;
  bool StoreOwn(int code, std::string_view value) override;

 private:
  enum class List : uint8_t { None, Faces, Other };
  List list_ = List::None;
  int32_t listLeft_ = 0;  // values of the face list still to come
  int32_t faceLeft_ = 0;  // indexes of the face being read still to come
  std::vector<int32_t> face_;
};

/// HELIX: the spline it is drawn as (DXFBuiltEntities.cpp).
class TdxfHelixRecord final : public TdxfRecord {
 public:
  void Commit(TdxfReader& reader) override;

 protected:
  void Reset() override;
  bool StoreOwn(int code, std::string_view value) override;

 private:
  bool helix_ = false;  // after "AcDbHelix": the helix's own values
  bool controlPending_ = false;
  std::vector<TPoint3> control_;
  std::vector<float> knots_;
  std::vector<double> weights_;
};

/// PDFUNDERLAY, DWFUNDERLAY, DGNUNDERLAY: the clip boundary's points (DXFBuiltEntities.cpp).
class TdxfUnderlayRecord final : public TdxfRecord {
 public:
  void Commit(TdxfReader& reader) override;

 protected:
  void Reset() override;
  bool StoreOwn(int code, std::string_view value) override;

 private:
  std::vector<TPoint3> boundary_;
  uint8_t flags_ = 2;
};

/// ACAD_PROXY_ENTITY: the proxy graphics from the group 310 chunks (DXFBuiltEntities.cpp).
class TdxfProxyRecord final : public TdxfRecord {
 public:
  void Commit(TdxfReader& reader) override;

 protected:
  void Reset() override;
  bool StoreOwn(int code, std::string_view value) override;

 private:
  std::vector<uint8_t> graphics_;
  int64_t size_ = 0;         // the graphics' size the file gives (group 92 or 160)
  bool collecting_ = false;  // between the size and the application's data (group 93)
  bool damaged_ = false;
  bool inEntity_ = false;  // within the AcDbEntity part (where other classes keep graphics)
};

/// A new record of the class.
std::unique_ptr<TdxfRecord> MakeRecord(TdxfRecordClass recordClass);

}  // namespace draftwell
