#pragma once
// Block definitions and block references (inserts). A block owns its entities; an
// insert places a block with its own matrix and owns its attribute values.

#include <memory>
#include <string>
#include <vector>

#include "model/SimpleEntities.h"
#include "model/Tables.h"

namespace draftwell {

class TkqDXFAttrib;
class TkqDXFViewport;
struct TkqDrawState;

/// Nesting of block references deeper than this is not walked or measured; it only
/// occurs in damaged or hostile files.
inline constexpr int kMaxBlockNesting = 64;

/// Columns or rows of a reference array beyond this are not drawn; the walk bound
/// limits the cells drawn in all.
inline constexpr int kMaxArraySide = 32767;

/// A named group of entities drawn relative to its base point; may stand for an
/// external reference file.
class TkqDXFBlock : public TkqDXFGroup {
 public:
  const char* ClassName() const override { return "TkqDXFBlock"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFBlock>(); }
  bool ExpectsChildren() const override { return true; }
  void Loaded(TkqDXFConverter* converter) override;
  TkqDXFEntity* AddEntity(std::unique_ptr<TkqDXFEntity>& entity) override;
  std::string GetEntityName() const override;
  bool IsXref() const { return (Flags & (4 | 32)) != 0; }

  uint8_t Flags = 0;  // DXF group 70: 4 external reference, 32 resolved external reference
  int PendingIndex = -1;
  int AddCount = 0;
  bool Complete = false;
  std::string Name;
  TPoint3 BasePoint;
  std::string OwnerHandle;
  bool IsPaperSpace = false;
  TkqDXFEntity* Xref = nullptr;  // the external reference child, owned as a child entity
  std::string XrefPath;
  bool XrefTried = false;  // the file is looked for once, whatever the outcome
  /// Set while the block is being loaded or walked: a block that reaches itself again
  /// through its own references is not entered a second time.
  bool InUse = false;
};

/// A block reference: the block drawn with insertion point, scale, rotation and
/// extrusion; owns its attribute values. Base of dimensions and multi-line texts.
class TkqDXFInsert : public TkqDXFCustomVertex {
 public:
  TkqDXFInsert();
  ~TkqDXFInsert() override;
  const char* ClassName() const override { return "TkqDXFInsert"; }
  uint32_t ClassFlags() const override { return kIsInsert; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFInsert>(); }
  TBox3 GetBox() override;
  TkqColor GetColor() const override { return Color; }
  int Count() const override { return static_cast<int>(Attribs.size()); }
  TkqDXFEntity* Child(int i) const override;
  void Visit(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) override;
  void Loaded(TkqDXFConverter* converter) override;
  void Assign(const TkqDXFEntity& source) override;
  TkqDXFEntity* AddEntity(std::unique_ptr<TkqDXFEntity>& entity) override;
  std::string GetEntityName() const override;
  void SetColor(TkqColor color) override { Color = color; }
  virtual void ResetMatrix() { Matrix = IdentityMatrix3(); }
  /// Dimensions take the layer of their reference for everything they draw.
  virtual bool IsDimension() const { return false; }

  void SetAngle(float angle) { Angle = angle; }
  void SetMatrix(const TMatrix3& m) { Matrix = m; }
  /// The block named exactly `name` in the converter's blocks; remembers the name as
  /// pending when it is not there yet.
  TkqDXFBlock* FindBlock(TkqDXFConverter& converter, const std::string& name);
  /// The insert's own layer, unless it is missing or "0" inside another reference.
  TkqDXFLayer* EffectiveLayer() const;
  /// First attribute with the tag; its insertion point in the enclosing level when the
  /// insert is being walked.
  TkqDXFAttrib* FindAttrib(const std::string& tag, TPoint3* point = nullptr) const;
  /// Runs the load step of the insert whose block arrived after it.
  void Resolve();

  float Angle = 0;
  /// An array of references (MINSERT): columns and rows of cells, spaced in the
  /// reference's own axes. One cell for a plain reference.
  int Columns = 1;
  int Rows = 1;
  double ColumnSpacing = 0;
  double RowSpacing = 0;
  /// Columns and rows as drawn: at least 1, at most kMaxArraySide.
  int ArrayColumns() const;
  int ArrayRows() const;
  /// The block-to-parent matrix of one cell; cell (0, 0) is Matrix.
  TMatrix3 CellMatrix(int column, int row) const;
  /// The reference's own line type and line weight, for what its block draws by block.
  const TkqLines* Pattern = nullptr;  // not owned
  TkqLineTypeRule LineTypeRule = TkqLineTypeRule::ByLayer;
  float LineWeight = 0;  // millimetres; negative: the codes of ResolveLineWeight
  std::vector<std::unique_ptr<TkqDXFAttrib>> Attribs;
  TkqDXFBlock* Block = nullptr;  // not owned: lives in the converter's blocks section
  TkqColor Color = clByLayer;
  bool Expanding = false;
  TPoint3 Extrusion{0, 0, 1};
  TMatrix3 Matrix;
  std::string PendingBlockName;
  TkqDXFInsert* ParentInsert = nullptr;  // not owned
  TkqDrawState* ParentState = nullptr;   // transient, during an expansion
  TPoint3 Scale{1, 1, 1};
  TBox3 Box = EmptyBox3();
  TkqDXFConverter* DeferredConverter = nullptr;  // not owned; set while the box is not final

 private:
  void BuildMatrix();
  bool resolving_ = false;
  bool pointInWorld_ = false;  // the OCS insertion point has been carried to the world
};

/// Gives a viewport added to a table or block its number: the smallest handle ends as
/// number 0, the container's main viewport.
void NumberViewport(TkqDXFGroup& container, TkqDXFViewport& viewport);

}  // namespace draftwell
