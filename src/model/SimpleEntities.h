#pragma once
// Vertices and the simple geometric entities: lines, points, solids, 3-D faces and
// polylines (2-D, 3-D, polygon meshes, polyface meshes, widths and bulges).

#include <array>
#include <memory>
#include <vector>

#include "model/Entity.h"
#include "model/KQLines.h"

namespace draftwell {

/// A positioned object: base of block references and texts.
class TkqDXFCustomVertex : public TkqDXFObjectEntity {
 public:
  const char* ClassName() const override { return "TkqDXFCustomVertex"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFCustomVertex>();
  }
  TBox3 GetBox() override { return {Point, Point}; }
  void Assign(const TkqDXFEntity& source) override;

  TPoint3 Point;
};

/// One vertex of a polyline or a face record of a polyface mesh. Holds no handle or
/// layer of its own: a polyline keeps its vertices by value.
class TkqDXFVertex final : public TkqDXFEntity {
 public:
  TkqDXFVertex() = default;
  TkqDXFVertex(const TkqDXFVertex& o) : TkqDXFEntity() { CopyFrom(o); }
  TkqDXFVertex& operator=(const TkqDXFVertex& o) {
    CopyFrom(o);
    return *this;
  }
  const char* ClassName() const override { return "TkqDXFVertex"; }
  uint32_t ClassFlags() const override { return kIsVertex; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFVertex>(); }
  TBox3 GetBox() override { return {Point, Point}; }
  void Assign(const TkqDXFEntity& source) override;
  /// Setting any face index (DXF groups 71-74) makes the four zero-filled first.
  void SetFaceIndex(int i, int32_t value);
  bool HasFaceIndices() const { return hasFaceIndices_; }
  int32_t FaceIndex(int i) const { return faceIndices_[static_cast<size_t>(i)]; }
  bool IsFrameControlPoint() const { return (Flags & 16) != 0; }
  bool IsFaceRecord() const { return Flags == 128; }

  TPoint3 Point;
  double Bulge = 0;
  float EndWidth = 0;
  uint8_t Flags = 0;
  float StartWidth = 0;

 private:
  void CopyFrom(const TkqDXFVertex& o);
  std::array<int32_t, 4> faceIndices_{};
  bool hasFaceIndices_ = false;
};

/// Where an entity's line type comes from.
enum class TkqLineTypeRule : uint8_t {
  Own,      // the line type it names (or continuous, when the name is not in the table)
  ByLayer,  // its layer's ("BYLAYER", or no name at all)
  ByBlock,  // the enclosing reference's ("BYBLOCK"); its own layer's outside references
};

/// A pen object with an extrusion, a start point, a line weight and a dash pattern.
class TkqDXFPenLine : public TkqDXFPenEntity {
 public:
  const char* ClassName() const override { return "TkqDXFPenLine"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFPenLine>();
  }
  uint32_t ClassFlags() const override { return kIsPenLine; }
  TBox3 GetBox() override { return {Point1, Point1}; }
  double GetLineWeight() const override { return LineWeight; }
  void SetLineType(TkqDXFLineType* lineType) override;
  void SetLineWeight(int hundredths) override;
  void Assign(const TkqDXFEntity& source) override;
  /// Picks the pattern: own line type, else the layer's, else continuous.
  void PreparePattern();
  /// The entity's dashing call: its scale and what is left of the dash budget.
  TkqDashCall DashCall() const;
  /// Widens a box by half the line weight in X and Y.
  void WidenByLineWeight(TBox3& box) const;

  TPoint3 Extrusion{0, 0, 1};
  const TkqLines* Pattern = nullptr;  // not owned: a line type's, a layer's or the continuous one
  /// Decides the pattern at draw time inside references (see ResolvePattern); the
  /// Pattern above is what the entity is dashed with where nothing encloses it.
  TkqLineTypeRule LineTypeRule = TkqLineTypeRule::ByLayer;
  TPoint3 Point1;
  float LineWeight = 0;  // millimetres
  float Thickness = 0;
};

/// A line; Points holds it as drawn (two points, or dash pairs).
class TkqDXFLine : public TkqDXFPenLine {
 public:
  const char* ClassName() const override { return "TkqDXFLine"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFLine>(); }
  TBox3 GetBox() override;
  void Loaded(TkqDXFConverter* converter) override;
  bool EnumPoints(bool all, TkqPointCallback callback, void* userData) override;
  void Assign(const TkqDXFEntity& source) override;

  TPointList Points;
  TPoint3 Point2;
};

class TkqDXFPoint : public TkqDXFLine {
 public:
  const char* ClassName() const override { return "TkqDXFPoint"; }
  uint32_t ClassFlags() const override { return kIsPoint | kIsPenLine; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFPoint>(); }
  void Loaded(TkqDXFConverter* converter) override;
  bool EnumPoints(bool all, TkqPointCallback callback, void* userData) override;
};

/// A construction line (XLINE) through Point1 along the direction Point2, endless both
/// ways. It has no box: it is left out of extents and drawn across the visible area.
class TkqDXFXLine : public TkqDXFLine {
 public:
  const char* ClassName() const override { return "TkqDXFXLine"; }
  uint32_t ClassFlags() const override { return kIsUnbounded | kIsPenLine; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFXLine>(); }
  TBox3 GetBox() override { return EmptyBox3(); }
  void Loaded(TkqDXFConverter* converter) override;
  bool EnumPoints(bool all, TkqPointCallback callback, void* userData) override;
  /// A ray starts at Point1 and goes one way only.
  virtual bool IsRay() const { return false; }
};

/// A ray (RAY): from Point1 along Point2, endless one way.
class TkqDXFRay : public TkqDXFXLine {
 public:
  const char* ClassName() const override { return "TkqDXFRay"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFRay>(); }
  bool IsRay() const override { return true; }
};

/// A filled quadrilateral; points 1-4 in the object coordinate system of its extrusion
/// until loaded, in world coordinates after.
class TkqDXFSolid : public TkqDXFLine {
 public:
  const char* ClassName() const override { return "TkqDXFSolid"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFSolid>(); }
  TBox3 GetBox() override;
  void Loaded(TkqDXFConverter* converter) override;
  bool EnumPoints(bool all, TkqPointCallback callback, void* userData) override;
  void Assign(const TkqDXFEntity& source) override;

  TPoint3 Point3;
  TPoint3 Point4;
};

/// A 3-D face: world points as read; EdgeFlags bits 0-3 hide edges 1-4.
class TkqDXF3dFace : public TkqDXFSolid {
 public:
  const char* ClassName() const override { return "TkqDXF3dFace"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXF3dFace>(); }
  void Loaded(TkqDXFConverter* converter) override;
  void Assign(const TkqDXFEntity& source) override;

  int32_t EdgeFlags = 0;
};

/// Polylines: 2-D and 3-D, polygon meshes, polyface meshes, with widths and bulges.
/// The load step generates Points (the outline), dash pairs when dashed, the face list
/// of a polyface mesh and the width quadrilaterals. A plain outline (undashed, flat, no
/// faces) is generated at load only for its box and then dropped: bulges and circles
/// make most of a drawing's points, and a drawing that is only inspected, or drawn in
/// part, never needs them. OutlinePoints() brings them back, as the draw does.
class TkqDXFPolyline : public TkqDXFPenLine {
 public:
  const char* ClassName() const override { return "TkqDXFPolyline"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFPolyline>();
  }
  TBox3 GetBox() override { return Box; }
  int Count() const override;
  TkqDXFEntity* Child(int i) const override;
  void Loaded(TkqDXFConverter* converter) override;
  void Assign(const TkqDXFEntity& source) override;
  /// Accepts exactly TkqDXFVertex objects, appended to Vertices.
  TkqDXFEntity* AddEntity(std::unique_ptr<TkqDXFEntity>& entity) override;
  bool EnumPoints(bool all, TkqPointCallback callback, void* userData) override;

  virtual void SelectDrawPoints();
  virtual void GeneratePoints();
  /// Generates the outline the load step dropped; a no-op when Points is current.
  void EnsurePoints();
  /// Points, generated first when the load step dropped them.
  const TPointList& OutlinePoints() {
    EnsurePoints();
    return Points;
  }
  /// True while the outline waits for EnsurePoints.
  bool PointsDeferred() const { return pointsDeferred_; }
  /// Drops an outline EnsurePoints made again (a no-op for one the load kept).
  void DropOutline();
  /// Whether the outline can be dropped: it was made by EnsurePoints.
  bool OutlineRegenerated() const { return regenerated_; }
  virtual double GetArea();
  virtual void VisitParts(TkqDXFConverter& context, TkqWalkCallback callback, void* userData);
  /// True for the entities whose geometry depends on the number of parts in a spline.
  virtual bool UsesSplineParts() const { return false; }

  bool IsClosed() const { return (Flags & 1) != 0 || (Flags & 32) != 0; }
  bool IsPolygonMesh() const;
  bool IsPolyfaceMesh() const;
  /// The points as drawn: Points itself, or the dash pairs when dashed.
  const TPointList& DrawPoints() const { return drawIsPoints_ ? Points : DashPoints; }
  /// Number of parts per circle used for bulges (47 without a converter).
  int PartsInCircle() const;

  /// The quadrilaterals of the wide segments (four corners each), built on demand: a
  /// wide bulged outline makes thousands of corners that nothing needs to keep.
  void BuildWidthPolygons(TPointList& out);
  /// True when some segment has a width.
  bool HasWidth() const;

  /// Appends the arc of a bulged segment: P1, N points on the arc, P2.
  static void BulgeArc(const TPoint3& p1, const TPoint3& p2, double bulge, int n, TPointList& list);

  TBox3 Box = EmptyBox3();
  std::vector<TkqDXFVertex> Vertices;
  int32_t Flags = 0;
  int32_t MeshM = 0;
  int32_t MeshN = 0;
  std::vector<int32_t> FaceList;  // four 1-based vertex numbers per face
  std::vector<std::unique_ptr<TkqDXFEntity>> Parts;
  TPointList Points;
  TPointList DashPoints;
  float DefaultStartWidth = 0;
  float DefaultEndWidth = 0;
  float GlobalWidth = 0;

 protected:
  void ComputeBox();
  /// Widens Box by the line weight and the global width.
  void WidenBox();
  void AddThickness();
  /// A polyline whose vertices all share one width draws with it as its global width.
  void ResolveGlobalWidth();
  /// Curves: the dash pairs along the whole outline, when it is drawn dashed and the
  /// load's dash budget lasts (else the outline draws solid).
  void DashAlongPoints(bool closed);
  /// Removes points that overflowed (huge coordinates from a damaged file).
  void DropNonFinitePoints();
  /// Whether this kind's outline can be generated again at draw time with the same
  /// result: not when generating it spends a budget of the load (splines).
  virtual bool CanDeferPoints() const { return true; }
  /// Whether the outline is the vertex path with its bulges, as GeneratePoints makes it
  /// here (not for kinds that make their outline another way).
  virtual bool OutlineIsVertexPath() const { return true; }
  /// The box of the points GeneratePoints would make, found without making them: the
  /// arc points of a bulge lie on a circle, so only the points nearest to its four
  /// extremes and the ends can bound it. False where that does not hold (meshes, faces,
  /// extruded or non-finite outlines); the caller then generates the points.
  bool VertexPathBox(TBox3& box) const;
  /// Vertex point carried to world coordinates when the polyline is extruded.
  TPoint3 ToWorld(const TPoint3& p) const;
  bool drawIsPoints_ = true;
  bool pointsTrimmed_ = false;   // points that overflowed were dropped
  bool pointsDeferred_ = false;  // the outline was dropped after the load measured it
  bool regenerated_ = false;     // ... and made again since
};

class TkqDXFLWPolyline : public TkqDXFPolyline {
 public:
  const char* ClassName() const override { return "TkqDXFLWPolyline"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFLWPolyline>();
  }
};

}  // namespace draftwell
