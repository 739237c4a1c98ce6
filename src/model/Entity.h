#pragma once
// The root of the drawing model. Every object of a drawing (entities, table items,
// sections, blocks, layouts) is a TkqDXFEntity; TkqDXFObjectEntity adds the data that
// almost all of them carry, and TkqDXFPenEntity the colour and line-type scale.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "geometry/Geometry.h"
#include "model/Colors.h"

namespace draftwell {

class TkqDXFConverter;
class TkqDXFEntity;
class TkqDXFLayer;
class TkqDXFLineType;

/// Walk callback: called with the user value and each entity a walk reaches.
using TkqWalkCallback = void (*)(void* userData, TkqDXFEntity& entity);
/// Point enumeration callback (snap points, extents of exact points).
using TkqPointCallback = void (*)(void* userData, const TPoint3& point);

/// Bits that name the few classes hot paths ask about, cheaper than dynamic_cast on
/// every entity of a large drawing. A class answers its own bits and its parent's.
enum TkqClassFlag : uint32_t {
  kIsSeqend = 1,
  kIsLayout = 2,
  kIsSortTable = 4,
  kIsViewport = 8,
  kIsInsert = 16,  // block references and everything drawn through a block
  kIsPoint = 32,
  kIsVertex = 64,
  kIsAttdef = 128,     // attribute definitions and attributes
  kIsPenLine = 256,    // lines, points, solids, faces, polylines and curves: they have a pattern
  kIsUnbounded = 512,  // construction lines and rays: no box, drawn across whatever is seen
  kIsMask = 1024,      // fills that hide what lies behind them: never drawn in a pen colour
};

/// A drawing procedure. Entities keep a pointer to one shared, process-wide instance per
/// class; whoever draws passes its own context as `owner` (the drawing image's call for
/// this entity), so entities never point into a particular image.
struct TkqDrawProc {
  void* Owner = nullptr;  // unused by the drawing image's procedures
  void (*Proc)(void* owner, TkqDXFEntity& entity) = nullptr;
};

class TkqDXFEntity {
 public:
  TkqDXFEntity() = default;
  TkqDXFEntity(const TkqDXFEntity&) = delete;
  TkqDXFEntity& operator=(const TkqDXFEntity&) = delete;
  virtual ~TkqDXFEntity() = default;

  /// The class name ("TkqDXFLine"); the structure tree and `draftwell info` show it.
  virtual const char* ClassName() const { return "TkqDXFEntity"; }
  /// A new, empty object of the same class (the virtual constructor).
  virtual std::unique_ptr<TkqDXFEntity> Create() const { return std::make_unique<TkqDXFEntity>(); }
  /// The TkqClassFlag bits of the class.
  virtual uint32_t ClassFlags() const { return 0; }
  bool Is(TkqClassFlag flag) const { return (ClassFlags() & flag) != 0; }

  virtual TBox3 GetBox() { return EmptyBox3(); }
  virtual TkqColor GetColor() const { return clForeground; }
  virtual bool ExpectsChildren() const { return false; }
  virtual TkqDXFConverter* GetConverter() const { return nullptr; }
  virtual int Count() const { return 0; }
  virtual TkqDXFEntity* Child(int) const { return nullptr; }
  virtual int32_t GetHandle() const { return -1; }
  virtual TkqDXFLayer* GetLayer() const { return nullptr; }
  virtual double GetLineTypeScale() const { return 1; }
  virtual const TkqDrawProc* GetDrawProc() const { return nullptr; }
  virtual int GetLayoutIndex() const { return 0; }
  virtual const char* GetSourceEnd() const { return nullptr; }
  virtual const char* GetSourceStart() const { return nullptr; }
  /// False when the layer is frozen or off, or the entity itself is hidden.
  virtual bool IsVisible() const;
  virtual bool GetVisible() const { return true; }
  /// Calls the callback with this entity when it passes the walk's clip test.
  virtual void Visit(TkqDXFConverter& context, TkqWalkCallback callback, void* userData);
  virtual bool PassesClip(TkqDXFConverter& context);
  /// The load step: generates geometry and the box from the stored properties.
  virtual void Loaded(TkqDXFConverter* converter);
  virtual void SetConverter(TkqDXFConverter*) {}
  virtual void SetHandle(int32_t) {}
  virtual void SetLayer(TkqDXFLayer*) {}
  virtual void SetLineTypeScale(double) {}
  virtual void SetDrawProc(const TkqDrawProc*) {}
  virtual void SetLayoutIndex(int) {}
  virtual void SetSourceEnd(const char*) {}
  virtual void SetSourceStart(const char*) {}
  virtual void SetOn(bool) {}
  virtual void SetVisible(bool) {}
  virtual void Assign(const TkqDXFEntity& source);
  /// Offers a child. On acceptance the object is moved out of `entity` and the result is
  /// the object as the owner holds it; on refusal the result is null and `entity` still
  /// owns it, for the caller to free.
  virtual TkqDXFEntity* AddEntity(std::unique_ptr<TkqDXFEntity>& entity);
  /// Runs the entity's drawing procedure with the drawer's context.
  virtual void Draw(void* owner) { (void)owner; }
  /// The DXF record name: from the source text when there is one, else from the class.
  virtual std::string GetEntityName() const;
  /// Calls the callback for characteristic points; the result says whether they are
  /// exact (end points) rather than box corners.
  virtual bool EnumPoints(bool all, TkqPointCallback callback, void* userData);
  /// Line weight in millimetres.
  virtual double GetLineWeight() const { return 0; }
  virtual void SetColor(TkqColor) {}
  virtual void SetLineType(TkqDXFLineType*) {}
  /// Line weight in hundredths of a millimetre.
  virtual void SetLineWeight(int) {}
};

/// Base of everything that belongs to a drawing: owner converter, handle, layer,
/// drawing procedure, layout index, source range and visibility.
class TkqDXFObjectEntity : public TkqDXFEntity {
 public:
  const char* ClassName() const override { return "TkqDXFObjectEntity"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFObjectEntity>();
  }

  TkqDXFConverter* GetConverter() const override { return Converter; }
  int32_t GetHandle() const override { return Handle; }
  TkqDXFLayer* GetLayer() const override { return Layer; }
  const TkqDrawProc* GetDrawProc() const override { return DrawProc; }
  int GetLayoutIndex() const override { return LayoutIndex; }
  const char* GetSourceEnd() const override { return SourceEnd; }
  const char* GetSourceStart() const override { return SourceStart; }
  bool GetVisible() const override { return Visible; }
  void SetConverter(TkqDXFConverter* converter) override { Converter = converter; }
  void SetHandle(int32_t handle) override { Handle = handle; }
  void SetLayer(TkqDXFLayer* layer) override { Layer = layer; }
  void SetDrawProc(const TkqDrawProc* proc) override { DrawProc = proc; }
  void SetLayoutIndex(int index) override { LayoutIndex = index; }
  void SetSourceEnd(const char* p) override { SourceEnd = p; }
  void SetSourceStart(const char* p) override { SourceStart = p; }
  void SetVisible(bool visible) override { Visible = visible; }
  void Assign(const TkqDXFEntity& source) override;
  void Draw(void* owner) override;

  TkqDXFConverter* Converter = nullptr;  // not owned
  int32_t Handle = -1;
  TkqDXFLayer* Layer = nullptr;           // not owned; lives in the converter's layer table
  const TkqDrawProc* DrawProc = nullptr;  // not owned; the drawing image's class table
  int LayoutIndex = 0;
  const char* SourceEnd = nullptr;  // into the converter's source bytes
  const char* SourceStart = nullptr;
  bool Visible = true;
};

/// End of a vertex or attribute sequence.
class TkqDXFSeqend : public TkqDXFObjectEntity {
 public:
  const char* ClassName() const override { return "TkqDXFSeqend"; }
  uint32_t ClassFlags() const override { return kIsSeqend; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFSeqend>(); }
};

/// An object drawn with a pen: its colour (clByLayer until set) and line-type scale.
class TkqDXFPenEntity : public TkqDXFObjectEntity {
 public:
  const char* ClassName() const override { return "TkqDXFPenEntity"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFPenEntity>();
  }
  TkqColor GetColor() const override { return PenColor; }
  double GetLineTypeScale() const override { return LineTypeScale; }
  void SetLineTypeScale(double scale) override { LineTypeScale = static_cast<float>(scale); }
  void SetColor(TkqColor color) override { PenColor = color; }
  void Assign(const TkqDXFEntity& source) override;

  TkqColor PenColor = clByLayer;
  float LineTypeScale = 1;
};

}  // namespace draftwell
