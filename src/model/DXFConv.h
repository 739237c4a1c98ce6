#pragma once
// TkqDXFConverter: the container of one loaded drawing, whatever format it came from.
// It owns the sections, tables, layouts and source bytes, keeps the per-drawing
// settings that entities consult while they generate geometry, and is the context of
// every walk over the model.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "geometry/Geometry.h"
#include "model/Colors.h"
#include "model/Entity.h"
#include "model/KQLines.h"
#include "model/LoadReport.h"
#include "model/NameIndex.h"

namespace draftwell {

class TkqDXFBlock;
class TkqDXFDimensionStyle;
class TkqDXFGroup;
class TkqDXFInsert;
class TkqDXFLayout;
class TkqDXFLineType;
class TkqDXFPenLine;
class TkqDXFSection;
class TkqDXFSortEntsTable;
class TkqDXFStyle;
class TkqDXFTable;
class TkqLines;
class TkqXrefLoader;
class TkqRasterDecoder;

/// Entities one walk may reach through block references. Blocks that hold several
/// references to the next block multiply: thirty levels of two already make a billion.
/// Real drawings stay far below.
inline constexpr int64_t kDefaultWalkVisitLimit = 50'000'000;

/// Section slots of the converter.
enum class TkqSectionIndex : int {
  Tables = 0,
  Blocks = 1,
  Entities = 2,
  LineTypes = 3,
  Layers = 4,
  Styles = 5,
  DimStyles = 6,
  BlockRecords = 7,
};

/// The state a walk carries through nested block references. Owned by whoever walks
/// (the drawing image); the converter points to it while walking.
struct TkqDrawState {
  TMatrix3 Matrix;                 // accumulated block-to-world placement
  TkqDXFInsert* Insert = nullptr;  // innermost block reference being walked
  TkqColor Color = clByLayer;      // that reference's colour
  float ScaleX = 0;                // cached scale factors, 0 = not yet computed
  float ScaleY = 0;
  float Rotation = 0;   // cached rotation of Matrix, degrees
  int32_t Carried = 0;  // a word the walk carries unchanged

  /// Forget the cached factors (start of a walk, or the matrix changed).
  void ResetCache() { ScaleX = ScaleY = 0; }
  /// Computes the cached scale factors and rotation on first use.
  void EnsureFactors();
};

// The font lists of a drawing (fonts/SHXFontList.h, fonts/TableFonts.h). The font
// subsystem makes them on first use (fonts/ConverterFonts.h); the model only owns them.
class TkqSHXFontList;
class TkqTableFonts;
class TkqTextFonts;

class TkqDXFConverter {
 public:
  TkqDXFConverter();
  virtual ~TkqDXFConverter();
  TkqDXFConverter(const TkqDXFConverter&) = delete;
  TkqDXFConverter& operator=(const TkqDXFConverter&) = delete;

  // Shared ownership: images that share a drawing each hold a reference.
  void AddRef() { ++RefCount; }
  /// Drops a reference; at zero destroys the converter, or, while a reader still runs,
  /// only asks it to stop: whoever ran the load frees it when the load has unwound
  /// (FreeIfReleased).
  void Release();
  /// Frees a converter whose last reference went while it was loading; true when it did.
  /// Called by the code that started the load, after the reader has returned or thrown.
  static bool FreeIfReleased(TkqDXFConverter* converter);

  /// Frees the contents: children of the three sections, other root children, and every
  /// layout from index 2 on.
  void Clear();

  // Virtual operations of converter kinds.
  virtual void CreateRootSection();
  /// Asks the reader to finish early; what was read stays.
  virtual void StopLoading();

  // Source bytes. The DXF reader works on them in place, header variables are found in
  // them later, and entities keep pointers into them: they stay for the converter's life.
  /// Takes a copy of the bytes as the source.
  void LoadFromBytes(std::string_view bytes);
  void SetSource(std::string bytes);
  /// Takes bytes someone else holds (a mapped file): `owner` keeps them alive.
  void SetSource(std::string_view bytes, std::shared_ptr<const void> owner);
  std::string_view Source() const { return source_; }
  const char* SourceBegin() const { return source_.data(); }
  const char* SourceEnd() const { return source_.data() + source_.size(); }
  /// Reader position in the source (progress numerator) and the total.
  int64_t Position() const { return Progress.ReadPosition; }
  int64_t Total() const;
  bool StopRequested() const { return stopRequested_; }
  void BeginLoading();
  void EndLoading();

  // Sections and tables.
  TkqDXFEntity* Section(int index) const;
  /// Stores the object in a slot (sections in 0-2, tables in 3-7); other classes and
  /// indexes are ignored. The previous object is freed only when the converter itself
  /// owned it (a default section); otherwise it stays where it is.
  void SetSection(int index, TkqDXFEntity* object);
  int SectionCount(int index) const;
  /// A section or table read again under a name whose slot is taken moves its children
  /// into the first one (called when it has been loaded).
  void MergeRepeated(TkqDXFTable& table);
  TkqDXFSection* RootSection() const { return root_.get(); }
  TkqDXFSection* TablesSection() const;
  TkqDXFSection* BlocksSection() const;
  TkqDXFSection* EntitiesSection() const;
  TkqDXFTable* LineTypes() const;
  TkqDXFTable* Layers() const;
  TkqDXFTable* Styles() const;
  TkqDXFTable* DimStyles() const;
  TkqDXFTable* BlockRecords() const;
  /// Forgets every slot that refers to the object (it is about to be freed).
  void ForgetObject(const TkqDXFEntity* object);

  // Lookups.
  /// Case-insensitive; creates the layer (and the layer table) when missing.
  TkqDXFLayer* FindLayer(std::string_view name);
  /// Upper-cased search of the style table; creates the style when missing.
  TkqDXFStyle* FindStyle(std::string_view name);
  /// Case-insensitive search of the dimension styles; a missing one is made from the
  /// header's dimension variables and kept (empty name: "STANDARD").
  TkqDXFDimensionStyle* FindDimStyle(std::string_view name);
  TkqDXFLineType* FindLineType(std::string_view name);
  const TkqLines* LineTypePattern(std::string_view name);
  /// Work of the name look-ups so far (see TkqNameIndex::Work).
  int64_t LookupWork() const;
  std::string BlockRecordName(int32_t handle) const;
  /// Exact, case-sensitive match of a block's name.
  TkqDXFBlock* FindBlock(std::string_view name) const;
  int EntityCount() const;
  TkqDXFEntity* Entity(int i) const;
  TkqDXFLayer* Layer(int i) const;
  TkqDXFStyle* Style(int i) const;
  int LayoutCount() const { return static_cast<int>(Layouts.size()); }
  TkqDXFLayout* Layout(int i) const;
  void SetModelLayout(std::unique_ptr<TkqDXFLayout> layout);
  void SetPaperLayout(std::unique_ptr<TkqDXFLayout> layout);
  void AppendLayout(std::unique_ptr<TkqDXFLayout> layout);

  /// Objects a section accepts without keeping (layouts, sort tables) wait here until
  /// their load step hands them to their place.
  void Keep(std::unique_ptr<TkqDXFEntity> object);
  std::unique_ptr<TkqDXFEntity> TakeKept(const TkqDXFEntity* object);
  void SetSortTable(std::unique_ptr<TkqDXFSortEntsTable> table);
  TkqDXFSortEntsTable* SortTable() const { return sortTable_.get(); }

  // Header variables, found in the HEADER section's text on demand.
  /// The value line of group `code` of variable `name`, or empty.
  std::string HeaderValue(std::string_view name, int code) const;
  int CodePage();
  int TileLayout();
  double LineTypeScale();
  int PointMode();
  /// $PDSIZE: > 0 drawing units, 0 five percent of the view's height, < 0 that percentage.
  double PointSize();
  void ResetLineTypeScaleCache() { Header.LTScaleCache = 0; }

  // Settings that regenerate geometry.
  void SetNumberOfPartsInCircle(int n);
  void SetNumberOfPartsInSpline(int n);

  // Loading and walking.
  /// Runs the entity's load step with this converter and counts it.
  void LoadEntity(TkqDXFEntity& entity);
  /// Placement of the block level being walked in the outermost drawing.
  TMatrix3 AccumulatedMatrix() const;
  /// The outermost converter of the ParentConverter chain.
  TkqDXFConverter& Outermost();
  /// Walks a layout (0 = model space) with the callback.
  void Iterate(int layoutIndex, TkqWalkCallback callback, void* userData);
  /// The walk state in use: the image's while it walks, else the converter's own.
  TkqDrawState& State() { return Walk.DrawState ? *Walk.DrawState : ownState_; }

  // Colours, layers and extents.
  TkqColor ResolveColor(const TkqDXFEntity& entity, const TkqDXFInsert* chain) const;
  TkqDXFLayer* ResolveLayer(const TkqDXFEntity& entity, const TkqDXFInsert* parent) const;
  /// The pattern an entity is drawn with when reached through `chain` (the innermost
  /// reference being walked, or null): its own line type, its layer's (by layer), or the
  /// reference's (by block).
  const TkqLines* ResolvePattern(const TkqDXFPenLine& entity, const TkqDXFInsert* chain) const;
  /// The line weight (millimetres, 0 = default) an entity is drawn with, its by-layer
  /// and by-block codes resolved as its pattern is.
  double ResolveLineWeight(const TkqDXFEntity& entity, const TkqDXFInsert* chain) const;
  void UpdateExtents();
  void SortEntities();
  void CountCharClasses(std::string_view text);
  bool IsOEM() const { return TextStats.HighCharCount < TextStats.LowCharCount; }

  // Fields, as the drawing model and its readers use them, grouped by who uses them.

  /// How the drawing is read and walked: set by the host, kept across loads.
  struct TkqConverterSettings {
    int NumberOfPartsInCircle = 47;
    int NumberOfPartsInSpline = 24;
    bool VerticesAsChildren = true;
    bool YAxisUp = true;
    /// Entities one walk may reach through block references: a walk that reaches the
    /// bound expands no more references and says so in the report. Interactive hosts may
    /// lower it so that a hostile file cannot stall them.
    int64_t WalkVisitLimit = kDefaultWalkVisitLimit;
    /// Set by a drawing image that attaches drawing procedures: from then on only
    /// entities with a procedure count for the extents. Without an image (model-only
    /// use) every entity counts.
    bool DrawProcsAttached = false;
    /// The fonts texts are laid out with (model/TextFonts.h); not owned, process-wide.
    /// Installed by the readers and the drawing image; null: texts are not laid out.
    TkqTextFonts* TextFonts = nullptr;
    /// Reads the drawings external references name (model/Xref.h); not owned,
    /// process-wide. Installed by the drawing image; null: references are not loaded.
    TkqXrefLoader* XrefLoader = nullptr;
    /// Decodes the raster files images name (model/Image.h); not owned, process-wide.
    /// Installed by the drawing image; null: image files are counted, not read.
    TkqRasterDecoder* RasterDecoder = nullptr;
  } Settings;

  /// Where a load stands.
  struct TkqLoadProgress {
    bool Loading = false;
    int LoadedCount = 0;
    int64_t ReadPosition = 0;  // offset of the reader in the source
  } Progress;

  /// The state of the walk running over the model (drawing, measuring, snapping).
  struct TkqWalkState {
    bool DrawFlags = false;  // expand block references (else they are visited whole)
    int ClipMode = 0;
    int CurrentLayoutIndex = 0;
    TkqDrawState* DrawState = nullptr;  // not owned: the walker's
    TBox3 ClipBox = EmptyBox3();
    bool UseClip = false;
    /// Depth of block references being expanded by the current walk.
    int WalkDepth = 0;
    /// Entities reached through block references by the current walk (bounded).
    int64_t WalkVisits = 0;
    bool UpdatingExtents = false;
    /// Set while a paper-space viewport walks model space: a viewport reached again from
    /// there (one inside a block) draws its frame only.
    bool InViewport = false;
  } Walk;

  /// Header variables found once and kept.
  struct TkqHeaderCache {
    size_t HeaderEnd = 0;  // offset of the end of the HEADER section's text
    double LTScaleCache = 0;
    int CurrentLayoutCache = -1;
    int PointModeCache = -1;
    double PointSizeCache = std::numeric_limits<double>::quiet_NaN();
    int CodePageValue = 0;
    TBox3 HeaderExtents = EmptyBox3();
    /// The wipeout frame setting of the drawing's wipeout variables object; -1 none.
    int WipeoutFrame = -1;
    /// The image frame setting of the drawing's raster variables object (0 hidden, 1
    /// shown, 2 shown but not plotted); -1 none.
    int ImageFrame = -1;
  } Header;

  /// Bytes of texts in the upper halves of the OEM and ANSI code pages: which of the two
  /// the drawing's texts were written in.
  struct TkqTextStatistics {
    int HighCharCount = 0;
    int LowCharCount = 0;
    /// The code page texts are converted from, found when the first text needs it
    /// (0 until then).
    int CodePage = 0;
  } TextStats;

  /// Points loads may still generate. Each dashing call and each curve is bounded, but a
  /// small file of many dashed entities or curves of many spans could still fill the
  /// memory; past the budgets, entities draw solid and curves through their defining
  /// points.
  static constexpr int64_t kMinDashBudget = 1'000'000;
  static constexpr int64_t kMinCurveBudget = 4'000'000;
  struct TkqLoadBudgets {
    int64_t DashBudget = kMinDashBudget;
    int64_t CurveBudget = kMinCurveBudget;
  } Budgets;

  // The view the drawing was saved with (its "*ACTIVE" viewport).
  float ViewTwist = 0;
  int CircleZoomPercent = 0;
  bool Is3DView = false;
  TMatrix3 ViewMatrix;
  TPoint3 ViewDirection{0, 0, 1};
  bool ActiveViewTaken = false;

  // Events.
  std::function<void(TkqDXFConverter&)> OnBeginRead;
  std::function<void(TkqDXFConverter&)> OnEndRead;
  std::function<void(TkqDXFEntity&)> OnCreateEntity;
  std::function<void(TkqDXFEntity&)> OnInsertEnter;
  std::function<void(TkqDXFEntity&)> OnInsertLeave;
  std::function<void(TkqDXFConverter&)> OnProgress;

  // What the drawing holds besides its sections.
  std::vector<std::unique_ptr<TkqDXFLayout>> Layouts;
  std::vector<TkqDXFEntity*> Images;        // raster image definitions in use; not owned
  std::vector<TkqDXFEntity*> BlockRefList;  // distinct objects collected by references; not owned
  // shared_ptr only for its type-erased deleter: the model does not see the font classes.
  std::shared_ptr<TkqTableFonts> Fonts;
  std::shared_ptr<TkqSHXFontList> SHXFonts;
  int DimBlockCounter = 0;
  /// What the last load could not use or had to repair, and caps met while drawing.
  TkqLoadReport Report;
  /// Folder of the file the drawing was read from: relative references resolve here.
  std::string SourceFolder;
  /// Canonical path of that file, or empty: external references that lead back to it
  /// are refused.
  std::string SourcePath;
  TkqDXFConverter* ParentConverter = nullptr;  // not owned: the host of an external reference
  /// The placement of this drawing in the outermost one while it is walked.
  TMatrix3 Matrix;
  int RefCount = 1;

  /// Segments per span for a curve of `spans` spans that asks for `parts`: bounded per
  /// curve and by what is left of the budget, which it charges.
  int CurveParts(size_t spans, int parts);
  /// Resets the dash and curve budgets from the source's size.
  void ResetDashBudget();
  /// The dashing call of an entity with line-type scale `entityScale` (group 48): the
  /// drawing's $LTSCALE times it, and no more elements than what is left of the budget.
  TkqDashCall DashCall(double entityScale);

  /// Process-wide defaults of the two part counts for new converters.
  static int DefaultPartsInCircle;
  static int DefaultPartsInSpline;

 private:
  void ReloadEntities(bool splinesOnly);
  TkqDXFTable* EnsureTable(int index, const char* name);

  std::string_view source_;
  std::shared_ptr<const void> sourceOwner_;  // holds the bytes source_ views
  bool stopRequested_ = false;
  bool notDrawnCounted_ = false;  // the report has the entities without a procedure
  std::unique_ptr<TkqDXFSection> root_;
  std::unique_ptr<TkqDXFSection> ownedSections_[3];  // default sections not (yet) in the root
  TkqDXFEntity* slots_[8] = {};
  std::vector<std::unique_ptr<TkqDXFEntity>> kept_;
  std::unique_ptr<TkqDXFSortEntsTable> sortTable_;
  TkqDrawState ownState_;
  // Look-ups by name: layers, line types and styles ignore letter case, blocks do not.
  TkqNameIndex layerIndex_;
  TkqNameIndex lineTypeIndex_;
  TkqNameIndex styleIndex_;
  mutable TkqNameIndex blockIndex_;
  void ResetIndexes();
};

/// Intrusive reference to a converter (AddRef on copy, Release on destruction).
class TkqConverterRef {
 public:
  TkqConverterRef() = default;
  /// Adopts a freshly created converter (its count already is 1).
  static TkqConverterRef Adopt(TkqDXFConverter* c) {
    TkqConverterRef r;
    r.p_ = c;
    return r;
  }
  TkqConverterRef(const TkqConverterRef& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  TkqConverterRef(TkqConverterRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  TkqConverterRef& operator=(TkqConverterRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~TkqConverterRef() {
    if (p_) p_->Release();
  }
  TkqDXFConverter* get() const { return p_; }
  TkqDXFConverter* operator->() const { return p_; }
  TkqDXFConverter& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  TkqDXFConverter* p_ = nullptr;
};

/// A new converter of the base kind, held by one reference.
TkqConverterRef MakeConverter();

}  // namespace draftwell
