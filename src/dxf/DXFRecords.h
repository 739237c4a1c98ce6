#pragma once
// Reader records of the DXF reader: the generic slots every record fills by group
// code, the extra codes some records keep, and the commit of each record kind into its
// model object.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/Geometry.h"
#include "model/Entity.h"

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
};

using TMakeModelFn = std::unique_ptr<TkqDXFEntity> (*)();

struct TdxfRecordKind {
  std::string_view Name;
  TdxfKind Kind;
  TMakeModelFn MakeModel;  // nullptr: no model object (dropped)
};

/// The dispatch entry for a record name (exact, case-sensitive); Generic when unknown.
const TdxfRecordKind& FindRecordKind(std::string_view name);
/// The whole table, sorted by name.
const TdxfRecordKind* RecordKinds(size_t& count);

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

  double G(int code) const { return Real[code - 40]; }
  int32_t I(int code) const { return Int[code - 60]; }
};

/// One record being read: its slots, the extra values of its kind, its model object.
class TdxfRecord {
 public:
  /// Prepares the record for a new name: defaults of its kind, model object created.
  void Start(const TdxfRecordKind& kind, TdxfReader& reader);
  /// Stores one pair (never group 66, which the reader handles).
  void Store(int code, std::string_view value);
  /// Commits the slots into the model object.
  void Commit(TdxfReader& reader);

  TdxfKind Kind = TdxfKind::Generic;
  std::string_view Name;  // as the file names it: a view of the source
  int Line = 0;           // of the name
  TdxfSlots Slots;
  std::unique_ptr<TkqDXFEntity> Model;
  const char* SourceStart = nullptr;
  const char* SourceEnd = nullptr;
  bool HasChildren = false;

 private:
  void StoreGeneric(int code, std::string_view value);
  /// A real of the file; one beyond kMaxDrawingValue is reported and read as 0.
  double ReadReal(std::string_view value);
  /// Group 370; a value outside the defined codes is reported and read as the default.
  int32_t ReadLineWeight(std::string_view value);
  void CommonCommit(TkqDXFConverter& converter);
  void PenLineCommit(TkqDXFConverter& converter);
  void PolylineCommit(TkqDXFConverter& converter);
  void FlushLWVertex();

  bool nameSeen_ = false;              // SECTION/TABLE: only the first group 2 names it
  bool faceIndexSeen_ = false;         // VERTEX: any of groups 71-74
  bool lwVertexPending_ = false;       // LWPOLYLINE: a group 10 started a vertex
  bool sortHandleSeen_ = false;        // SORTENTSTABLE: its own group 5 came
  bool splineControlPending_ = false;  // SPLINE: a group 10 started a control point
  bool splineFitPending_ = false;      // SPLINE: a group 11 started a fit point
  int xdataPointValues_ = 0;           // VIEWPORT: 1010/1020/1030 values seen
  int xdataRealValues_ = 0;            // VIEWPORT: 1040 values seen
  bool xdataAcad_ = false;             // VIEWPORT: inside extended data of "ACAD"
  std::string_view styleFace_;         // STYLE: group 1000
  std::string_view layerLineType_;     // LAYER: group 6
  int32_t layerFlags_ = 0;
  bool layerPlottable_ = true;
  int32_t layoutBlockRecord_ = -1;  // LAYOUT: group 330
  std::string_view layoutName_;     // LAYOUT: group 1
  int32_t viewportStatus_ = 0;      // VIEWPORT: group 90
  std::vector<int32_t> frozenLayers_;
  std::vector<std::string_view> frozenLayerNames_;
  std::string_view ownerHandle_;     // BLOCK: group 330
  std::vector<int32_t> handles5_;    // SORTENTSTABLE: later group 5
  std::vector<int32_t> handles331_;  // SORTENTSTABLE: group 331
  std::vector<TPoint3> points10_;    // SPLINE control points
  std::vector<TPoint3> points11_;    // SPLINE fit points
  std::vector<float> knots_;         // SPLINE knots
  std::vector<double> weights_;      // SPLINE weights
  TdxfReader* reader_ = nullptr;
};

}  // namespace draftwell
