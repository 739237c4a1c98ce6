/*
 * Holds a drawing's sections, tables and layouts, and answers lookups, header reads and attribute
 * questions over them. Eight slots carry the tables, blocks and entities sections (0 to 2) and
 * five tables (3 to 7). Default sections are owned here until a file's own section takes the slot,
 * and tables the file lacks are made on demand. Header variables are read straight from the source
 * bytes and cached until Clear. A load runs between BeginLoading and EndLoading, which set the
 * budgets that CurveParts and DashCall draw on; afterwards UpdateExtents fits each layout's box
 * and SortEntities orders the entities section.
 */
#include "model/DXFConv.h"

#include <algorithm>
#include <cmath>

#include "geometry/Lists.h"
#include "geometry/TextHelpers.h"
#include "model/Blocks.h"
#include "model/CodePageNames.h"
#include "model/Curves.h"
#include "model/DimStyle.h"
#include "model/KQLines.h"
#include "model/Layout.h"
#include "model/SimpleEntities.h"
#include "model/Tables.h"
#include "model/Text.h"

namespace draftwell {

// Defaults copied into each new converter's Settings; SetNumberOfPartsInCircle and
// SetNumberOfPartsInSpline fall back to the literals 47 and 24 for values of 1 or less, not to
// these fields.
int TkqDXFConverter::DefaultPartsInCircle = 47;
int TkqDXFConverter::DefaultPartsInSpline = 24;

namespace {

// A handle span up to this many values is ordered through arrays indexed by handle;
// wider spans are sorted.
constexpr int64_t kMaxHandleSpanForSlots = 4999999;

}  // namespace

// Scale and rotation are derived from the matrix once; a nonzero scale marks them as done.
// Example: XAxis (0,2) and YAxis (-2,0) give sx = sy = 2 and a positive determinant (4), so there
// is no mirror, and atan2(2,0) gives 90 degrees. A negative determinant puts the mirror into the
// sign of ScaleX only. A degenerate matrix leaves both scales 0, so the next call computes them
// again.
void TkqDrawState::EnsureFactors() {
  if (ScaleX != 0 || ScaleY != 0) return;
  const double sx = std::hypot(Matrix.XAxis.X, Matrix.XAxis.Y);
  const double sy = std::hypot(Matrix.YAxis.X, Matrix.YAxis.Y);
  const bool mirror = Matrix.XAxis.X * Matrix.YAxis.Y - Matrix.XAxis.Y * Matrix.YAxis.X < 0;
  ScaleX = static_cast<float>(sx < 1e-10 ? 0 : (mirror ? -sx : sx));
  ScaleY = static_cast<float>(sy < 1e-10 ? 0 : sy);
  Rotation = static_cast<float>(RadToDeg(std::atan2(Matrix.XAxis.Y, Matrix.XAxis.X)));
}

TkqConverterRef MakeConverter() {
  return TkqConverterRef::Adopt(new TkqDXFConverter());
}

namespace {

// Name getter for a lookup index: gives the Name of an item of type T and null for an item of any
// other kind.
template <typename T>
const std::string* NameIfItem(const TkqDXFEntity& item) {
  const auto* t = dynamic_cast<const T*>(&item);
  return t ? &t->Name : nullptr;
}

}  // namespace

// Each index is built with its name getter and two flags. Sections 0 to 2 start as owned defaults,
// so the slot getters have something to return before any file is read.
TkqDXFConverter::TkqDXFConverter()
    : layerIndex_(&NameIfItem<TkqDXFLayer>, true, true),
      lineTypeIndex_(&NameIfItem<TkqDXFLineType>, true, false),
      styleIndex_(&NameIfItem<TkqDXFStyle>, true, false),
      blockIndex_(&NameIfItem<TkqDXFBlock>, false, false) {
  Settings.NumberOfPartsInSpline = DefaultPartsInSpline;
  Settings.NumberOfPartsInCircle = DefaultPartsInCircle;
  for (int i = 0; i < 3; ++i) {
    ownedSections_[i] = std::make_unique<TkqDXFSection>();
    ownedSections_[i]->Converter = this;
    slots_[i] = ownedSections_[i].get();
  }
  // Layouts 0 and 1 are made here and put into kept_, which owns them; the raw pointer is taken
  // before the move so that Loaded can still be called on the object.
  for (int i = 0; i < 2; ++i) {
    auto layout = TkqDXFLayout::ForIndex(i);
    TkqDXFLayout* raw = layout.get();
    Keep(std::move(layout));
    raw->Loaded(this);
  }
  CreateRootSection();
}

// Layouts are cleared before kept_, so the objects kept_ owns outlive the Layouts entries that
// refer to them.
TkqDXFConverter::~TkqDXFConverter() {
  // Entities may refer to layers, blocks and patterns of other sections: drop the
  // references between them before anything is freed.
  Clear();
  Layouts.clear();
  kept_.clear();
}

// RefCount never goes below zero. If it reaches zero during a load, only a stop is requested and
// the object stays alive; FreeIfReleased deletes it later, once Loading is false.
void TkqDXFConverter::Release() {
  if (RefCount > 0) --RefCount;
  if (RefCount > 0) return;
  if (Progress.Loading) {
    StopLoading();
    return;
  }
  delete this;
}

// Returns true only when it deleted the converter. Null, a converter still referenced, or one
// still loading is left alone.
bool TkqDXFConverter::FreeIfReleased(TkqDXFConverter* converter) {
  if (!converter || converter->RefCount > 0 || converter->Progress.Loading) return false;
  delete converter;
  return true;
}

void TkqDXFConverter::CreateRootSection() {
  root_ = std::make_unique<TkqDXFSection>();
  root_->Converter = this;
}

void TkqDXFConverter::StopLoading() {
  stopRequested_ = true;
}

// Teardown runs in a fixed order: children first, then sections from the file are taken back, then
// the root is emptied, then defaults are restored. Header caches go back to their "not read"
// markers, which the getters below test: -1 for the integer caches, NaN for the point size, and 0
// for the line-type scale.
void TkqDXFConverter::Clear() {
  Report.Clear();
  notDrawnCounted_ = false;
  TextStats = {};
  Progress.LoadedCount = 0;
  Is3DView = false;
  // Entities first: they refer to layers and blocks that the other sections hold.
  for (int i : {2, 1, 0}) {
    // Entities, then blocks, then tables are emptied. This way nothing still alive refers to a
    // layer or block that has already been freed.
    if (auto* section = dynamic_cast<TkqDXFSection*>(slots_[i])) section->ClearChildren();
  }
  // A slot whose owned section is empty holds a section that came from the file and lives under
  // the root. It is extracted back into ownership before the root's children are cleared, so the
  // slot does not dangle.
  for (int i = 0; i < 3; ++i) {
    if (ownedSections_[i] || !slots_[i] || !root_) continue;
    std::unique_ptr<TkqDXFEntity> taken = root_->Extract(slots_[i]);
    if (taken) ownedSections_[i].reset(static_cast<TkqDXFSection*>(taken.release()));
  }
  if (root_) root_->ClearChildren();
  // Table slots are only pointers into the tables section that was just cleared, so they are
  // nulled.
  for (int i = 3; i < 8; ++i) slots_[i] = nullptr;
  for (int i = 0; i < 3; ++i) {
    if (!ownedSections_[i]) {
      ownedSections_[i] = std::make_unique<TkqDXFSection>();
      ownedSections_[i]->Converter = this;
    }
    slots_[i] = ownedSections_[i].get();
  }
  // Only the two layouts made by the constructor survive. Their Block links point into the cleared
  // blocks section and are dropped.
  if (Layouts.size() > 2) Layouts.resize(2);
  for (auto& layout : Layouts) layout->Block = nullptr;
  kept_.clear();
  sortTable_.reset();
  ResetIndexes();
  Images.clear();
  BlockRefList.clear();
  Header.CurrentLayoutCache = -1;
  Header.PointModeCache = -1;
  Header.PointSizeCache = std::numeric_limits<double>::quiet_NaN();
  Header.LTScaleCache = 0;
  Header.WipeoutFrame = -1;
}

void TkqDXFConverter::ResetIndexes() {
  layerIndex_.Reset();
  lineTypeIndex_.Reset();
  styleIndex_.Reset();
  blockIndex_.Reset();
}

void TkqDXFConverter::LoadFromBytes(std::string_view bytes) {
  SetSource(std::string(bytes));
}

// The string moves into a shared owner, and the view passed on points into that owner's bytes. The
// owner keeps those bytes alive for as long as source_ refers to them.
void TkqDXFConverter::SetSource(std::string bytes) {
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  SetSource(*owned, owned);
}

void TkqDXFConverter::SetSource(std::string_view bytes, std::shared_ptr<const void> owner) {
  // The old bytes go only after the new ones are in place: callers pass views into them.
  std::shared_ptr<const void> old = std::move(sourceOwner_);
  source_ = bytes;
  sourceOwner_ = std::move(owner);
  // HeaderValue searches up to HeaderEnd, so a new source is searched whole unless HeaderEnd is
  // later lowered.
  Header.HeaderEnd = source_.size();
}

// Progress denominator: the source size while loading, otherwise the count of loaded entities. It
// is never 0, so a caller dividing by it is spared a zero.
int64_t TkqDXFConverter::Total() const {
  const int64_t total =
      Progress.Loading ? static_cast<int64_t>(source_.size()) : Progress.LoadedCount;
  return total == 0 ? 1 : total;
}

// Both budgets scale with the source size and have a floor. A 1000-byte source gets
// max(kMinDashBudget, 16000) dash elements and max(kMinCurveBudget, 8000) curve points.
void TkqDXFConverter::ResetDashBudget() {
  Budgets.DashBudget = std::max<int64_t>(kMinDashBudget, 16 * static_cast<int64_t>(source_.size()));
  Budgets.CurveBudget =
      std::max<int64_t>(kMinCurveBudget, 8 * static_cast<int64_t>(source_.size()));
}

// Parts per span are cut to fit both the per-curve cap and the remaining budget, and the points
// used are charged to the budget. Example: 10 spans at 24 parts with a budget of 100 gives wanted
// 240 and allowed 100, so the result is 10; a warning is given and the budget drops to 0. A
// following call gets 1 part per span, and the budget goes negative while the allowance stays at
// 0. A cut caused by kMaxCurvePoints alone raises no warning.
int TkqDXFConverter::CurveParts(size_t spans, int parts) {
  // A single part or no spans is returned at once, without charging the budget.
  if (parts <= 1 || spans == 0) return std::max(parts, 1);
  const auto wanted = static_cast<int64_t>(spans) * parts;
  int64_t allowed = std::min<int64_t>(wanted, static_cast<int64_t>(kMaxCurvePoints));
  allowed = std::min(allowed, std::max<int64_t>(Budgets.CurveBudget, 0));
  const int result =
      static_cast<int>(std::clamp<int64_t>(allowed / static_cast<int64_t>(spans), 1, parts));
  if (result < parts && Budgets.CurveBudget < wanted)
    Report.Warn("curves drawn with fewer segments: the drawing's budget of curve points is spent");
  Budgets.CurveBudget -= static_cast<int64_t>(spans) * result;
  return result;
}

// The scale is the header's line-type scale times the entity's. The element limit is the remaining
// dash budget clamped to 0 through kMaxElementsWalked; this call does not charge the budget.
TkqDashCall TkqDXFConverter::DashCall(double entityScale) {
  return {LineTypeScale() * entityScale, static_cast<long>(std::clamp<int64_t>(
                                             Budgets.DashBudget, 0, TkqLines::kMaxElementsWalked))};
}

// Budgets are reset and the stop flag cleared for each load, so a stop requested during the
// previous load does not end this one.
void TkqDXFConverter::BeginLoading() {
  ResetDashBudget();
  Progress.Loading = true;
  stopRequested_ = false;
  Progress.ReadPosition = 0;
}

void TkqDXFConverter::EndLoading() {
  Progress.Loading = false;
  Progress.ReadPosition = static_cast<int64_t>(source_.size());
}

// Sections -----------------------------------------------------------------------------

TkqDXFEntity* TkqDXFConverter::Section(int index) const {
  // Only the low seven bits choose a slot. Values 8 to 127, including -1 after masking, give null.
  index &= 0x7F;
  return index < 8 ? slots_[index] : nullptr;
}

// Slots 0 to 2 take only sections and slots 3 to 7 take only tables that are not sections;
// anything else, or null, is ignored.
void TkqDXFConverter::SetSection(int index, TkqDXFEntity* object) {
  index &= 0x7F;
  if (index >= 8 || !object) return;
  // A second section or table of a name already read adds to the first (files written
  // by hand-made exporters repeat ENTITIES sections): the first keeps its slot, and the
  // second hands its children over when it has been read (MergeRepeated).
  if (const auto* held = dynamic_cast<const TkqDXFTable*>(slots_[index]);
      held && held != object && !held->Name.empty() && !held->MadeOnDemand)
    if (const auto* table = dynamic_cast<const TkqDXFTable*>(object);
        table && held->Name == table->Name)
      return;
  // A table that EnsureTable made on demand fails the check above, so the file's table of the same
  // name takes its slot; the placeholder stays in the tables section.
  if (index < 3) {
    if (!dynamic_cast<TkqDXFSection*>(object)) return;
    // Replacing a default section: an empty one is freed; one that already has children is moved
    // under the root, which keeps those children alive until Clear.
    if (ownedSections_[index] && ownedSections_[index].get() != object) {
      // Something may already live in the default section (a layer table created for an
      // entity read before the file's TABLES): the root keeps it alive.
      if (ownedSections_[index]->Children.empty() || !root_) {
        ownedSections_[index].reset();
      } else {
        std::unique_ptr<TkqDXFEntity> old = std::move(ownedSections_[index]);
        root_->Children.push_back(std::move(old));
      }
    }
  } else if (!dynamic_cast<TkqDXFTable*>(object) || dynamic_cast<TkqDXFSection*>(object)) {
    return;
  }
  slots_[index] = object;
}

// Children of a repeated table are appended to the first other slot's table that has the same
// name. Viewports are numbered against that held table, and the box is merged in. Tables with an
// empty name never merge, and only the first match takes the children.
void TkqDXFConverter::MergeRepeated(TkqDXFTable& table) {
  if (table.Name.empty()) return;
  for (TkqDXFEntity* slot : slots_) {
    auto* held = dynamic_cast<TkqDXFTable*>(slot);
    if (!held || held == &table || held->Name != table.Name) continue;
    for (auto& child : table.Children) {
      if (child->Is(kIsViewport)) NumberViewport(*held, static_cast<TkqDXFViewport&>(*child));
      held->Children.push_back(std::move(child));
    }
    table.Children.clear();
    UnionBox3(held->Box, table.Box);
    table.Box = EmptyBox3();
    return;
  }
}

int TkqDXFConverter::SectionCount(int index) const {
  const TkqDXFEntity* s = Section(index);
  return s ? s->Count() : 0;
}

// Recurses into owned children first, and resets the indexes at every level. A section slot that
// is cleared gets a fresh default section, so slots 0 to 2 never stay null after this.
void TkqDXFConverter::ForgetObject(const TkqDXFEntity* object) {
  // A refused block or table frees what it owns: a table read inside it must not stay
  // in its slot, and the lookup indexes may point into it. Owned children only: a
  // layout's children are a view of the entities section.
  if (const auto* group = dynamic_cast<const TkqDXFGroup*>(object))
    for (const auto& child : group->Children) ForgetObject(child.get());
  ResetIndexes();
  for (int i = 0; i < 8; ++i) {
    if (slots_[i] != object) continue;
    slots_[i] = nullptr;
    if (i < 3) {
      ownedSections_[i] = std::make_unique<TkqDXFSection>();
      ownedSections_[i]->Converter = this;
      slots_[i] = ownedSections_[i].get();
    }
  }
}

// The casts rely on placement: SetSection, EnsureTable, Clear and the constructor put only
// sections in 0 to 2 and only tables in 3 to 7. The table getters return null while no table is
// set.
TkqDXFSection* TkqDXFConverter::TablesSection() const {
  return static_cast<TkqDXFSection*>(slots_[0]);
}
TkqDXFSection* TkqDXFConverter::BlocksSection() const {
  return static_cast<TkqDXFSection*>(slots_[1]);
}
TkqDXFSection* TkqDXFConverter::EntitiesSection() const {
  return static_cast<TkqDXFSection*>(slots_[2]);
}
TkqDXFTable* TkqDXFConverter::LineTypes() const {
  return static_cast<TkqDXFTable*>(slots_[3]);
}
TkqDXFTable* TkqDXFConverter::Layers() const {
  return static_cast<TkqDXFTable*>(slots_[4]);
}
TkqDXFTable* TkqDXFConverter::Styles() const {
  return static_cast<TkqDXFTable*>(slots_[5]);
}
TkqDXFTable* TkqDXFConverter::DimStyles() const {
  return static_cast<TkqDXFTable*>(slots_[6]);
}
TkqDXFTable* TkqDXFConverter::BlockRecords() const {
  return static_cast<TkqDXFTable*>(slots_[7]);
}

// A missing table is created empty, marked MadeOnDemand and owned by the tables section. Later
// lookups find it in the slot, and a file table with the same name may still replace it there.
TkqDXFTable* TkqDXFConverter::EnsureTable(int index, const char* name) {
  if (slots_[index]) return static_cast<TkqDXFTable*>(slots_[index]);
  auto table = std::make_unique<TkqDXFTable>();
  table->Name = name;
  table->Converter = this;
  table->MadeOnDemand = true;
  TkqDXFTable* raw = table.get();
  std::unique_ptr<TkqDXFEntity> owned = std::move(table);
  TablesSection()->AddEntity(owned);
  slots_[index] = raw;
  return raw;
}

// Lookups ------------------------------------------------------------------------------

TkqDXFDimensionStyle* TkqDXFConverter::FindDimStyle(std::string_view name) {
  const std::string_view wanted = name.empty() ? std::string_view("STANDARD") : name;
  if (const TkqDXFTable* table = DimStyles())
    for (const auto& child : table->Children)
      if (auto* style = dynamic_cast<TkqDXFDimensionStyle*>(child.get()))
        if (SameText(style->Name, wanted)) return style;
  // Reading the header's variables costs a search of the header each: done once a name.
  TkqDXFTable* table = EnsureTable(static_cast<int>(TkqSectionIndex::DimStyles), "DIMSTYLE");
  auto style = std::make_unique<TkqDXFDimensionStyle>();
  style->Name = UpperCase(wanted);
  style->Converter = this;
  style->Vars.TakeHeader(*this);
  TkqDXFDimensionStyle* raw = style.get();
  std::unique_ptr<TkqDXFEntity> owned = std::move(style);
  table->AddEntity(owned);
  return raw;
}

// A missing layer is created with its name kept exactly as given, unlike styles, which are
// upper-cased. It gets the continuous pattern and is added to the LAYER table.
TkqDXFLayer* TkqDXFConverter::FindLayer(std::string_view name) {
  // Later items of the same name win, as a search from the end of the table would find.
  if (auto* found = static_cast<TkqDXFLayer*>(layerIndex_.Find(Layers(), name))) return found;
  TkqDXFTable* table = EnsureTable(static_cast<int>(TkqSectionIndex::Layers), "LAYER");
  auto layer = std::make_unique<TkqDXFLayer>();
  layer->Name = std::string(name);
  layer->Converter = this;
  layer->Pattern = &ContinuousPattern();
  TkqDXFLayer* raw = layer.get();
  std::unique_ptr<TkqDXFEntity> owned = std::move(layer);
  table->AddEntity(owned);
  return raw;
}

// An empty name means "STANDARD". A missing style is created upper-cased, and Loaded runs on it
// before it is handed to the STYLE table.
TkqDXFStyle* TkqDXFConverter::FindStyle(std::string_view name) {
  const std::string_view wanted = name.empty() ? std::string_view("STANDARD") : name;
  if (auto* found = static_cast<TkqDXFStyle*>(styleIndex_.Find(Styles(), wanted))) return found;
  TkqDXFTable* table = EnsureTable(static_cast<int>(TkqSectionIndex::Styles), "STYLE");
  auto style = std::make_unique<TkqDXFStyle>();
  style->Name = UpperCase(wanted);
  style->Converter = this;
  TkqDXFStyle* raw = style.get();
  style->Loaded(this);
  std::unique_ptr<TkqDXFEntity> owned = std::move(style);
  table->AddEntity(owned);
  return raw;
}

// Unlike layers and styles, a missing line type is not created: the result is null, and
// LineTypePattern then returns null too.
TkqDXFLineType* TkqDXFConverter::FindLineType(std::string_view name) {
  return static_cast<TkqDXFLineType*>(lineTypeIndex_.Find(LineTypes(), name));
}

int64_t TkqDXFConverter::LookupWork() const {
  return layerIndex_.Work() + lineTypeIndex_.Work() + styleIndex_.Work() + blockIndex_.Work();
}

const TkqLines* TkqDXFConverter::LineTypePattern(std::string_view name) {
  TkqDXFLineType* lt = FindLineType(name);
  return lt ? &lt->Pattern : nullptr;
}

// Linear scan by handle over the block records. The first pen-table item with that handle gives
// its name, upper-cased. Without a table or a match the result is an empty string.
std::string TkqDXFConverter::BlockRecordName(int32_t handle) const {
  const TkqDXFTable* table = BlockRecords();
  if (!table) return {};
  for (const auto& child : table->Children)
    if (child->GetHandle() == handle)
      if (auto* record = dynamic_cast<TkqDXFPenTableItem*>(child.get()))
        return UpperCase(record->Name);
  return {};
}

TkqDXFBlock* TkqDXFConverter::FindBlock(std::string_view name) const {
  return static_cast<TkqDXFBlock*>(blockIndex_.Find(BlocksSection(), name));
}

int TkqDXFConverter::EntityCount() const {
  return SectionCount(2);
}

TkqDXFEntity* TkqDXFConverter::Entity(int i) const {
  const TkqDXFSection* s = EntitiesSection();
  return s ? s->Child(i) : nullptr;
}

TkqDXFLayer* TkqDXFConverter::Layer(int i) const {
  const TkqDXFTable* t = Layers();
  return t ? dynamic_cast<TkqDXFLayer*>(t->Child(i)) : nullptr;
}

TkqDXFStyle* TkqDXFConverter::Style(int i) const {
  const TkqDXFTable* t = Styles();
  return t ? dynamic_cast<TkqDXFStyle*>(t->Child(i)) : nullptr;
}

TkqDXFLayout* TkqDXFConverter::Layout(int i) const {
  if (i < 0 || i >= LayoutCount()) return nullptr;
  return Layouts[static_cast<size_t>(i)].get();
}

// Replaces whatever stands at position 0, or inserts at the front if there are no layouts.
void TkqDXFConverter::SetModelLayout(std::unique_ptr<TkqDXFLayout> layout) {
  if (!Layouts.empty()) Layouts.erase(Layouts.begin());
  Layouts.insert(Layouts.begin(), std::move(layout));
}

// A model layout is made first if the list is empty, so the paper layout always lands at position
// 1, replacing any layout already there.
void TkqDXFConverter::SetPaperLayout(std::unique_ptr<TkqDXFLayout> layout) {
  if (Layouts.empty()) Layouts.push_back(TkqDXFLayout::ForIndex(0));
  if (Layouts.size() >= 2) Layouts.erase(Layouts.begin() + 1);
  Layouts.insert(Layouts.begin() + 1, std::move(layout));
}

void TkqDXFConverter::AppendLayout(std::unique_ptr<TkqDXFLayout> layout) {
  Layouts.push_back(std::move(layout));
}

void TkqDXFConverter::Keep(std::unique_ptr<TkqDXFEntity> object) {
  if (object) kept_.push_back(std::move(object));
}

// The search runs from the newest kept object. std::next(it).base() is the forward iterator to the
// same element, so exactly the matched entry is erased. Ownership goes back to the caller, and
// null means the object was not kept here.
std::unique_ptr<TkqDXFEntity> TkqDXFConverter::TakeKept(const TkqDXFEntity* object) {
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    if (it->get() != object) continue;
    std::unique_ptr<TkqDXFEntity> out = std::move(*it);
    kept_.erase(std::next(it).base());
    return out;
  }
  return nullptr;
}

void TkqDXFConverter::SetSortTable(std::unique_ptr<TkqDXFSortEntsTable> table) {
  sortTable_ = std::move(table);
}

// Header -------------------------------------------------------------------------------

std::string TkqDXFConverter::HeaderValue(std::string_view name, int code) const {
  if (source_.empty() || name.empty()) return {};
  const char* begin = source_.data();
  const char* end = begin + std::min(Header.HeaderEnd, source_.size());
  const char* at = begin;
  // The name must stand alone on its line: "$TILEMODE" is not "$TILEMODELIGHTSYNCH".
  for (;;) {
    at = FindBytes(at, name, end);
    if (!at) return {};
    const char* after = at + name.size();
    if (after >= end || *after == '\r' || *after == '\n' || *after == ' ' || *after == '\t') break;
    at = after;
  }
  const char* cursor = at;
  // Skips the rest of the name's own line, so the next line read is the first group code.
  ReadTextLine(cursor, end);
  while (cursor < end) {
    const std::string_view codeLine = TrimText(ReadTextLine(cursor, end));
    const int32_t c = ParseIntDef(codeLine, -1);
    if (c == -1 && codeLine != "-1") return {};
    const std::string_view value = ReadTextLine(cursor, end);
    if (c == 0 || c == 9) return {};
    if (c == code) return std::string(value);
  }
  return {};
}

// Not cached: each call searches the header again. A missing value falls back to
// Header.CodePageValue.
int TkqDXFConverter::CodePage() {
  const std::string value = HeaderValue("$DWGCODEPAGE", 3);
  if (value.empty()) return Header.CodePageValue;
  return CodePageOfName(value);
}

// $TILEMODE 0 chooses the paper layout (1), but only when at least two layouts exist. A missing or
// unparsable value reads as 1, which gives the model layout (0). The answer is cached until Clear.
int TkqDXFConverter::TileLayout() {
  if (Header.CurrentLayoutCache >= 0) return Header.CurrentLayoutCache;
  const std::string value = HeaderValue("$TILEMODE", 70);
  const int tile = value.empty() ? 1 : ParseIntDef(value, 1);
  Header.CurrentLayoutCache = (tile != 0 || LayoutCount() < 2) ? 0 : 1;
  return Header.CurrentLayoutCache;
}

// 0 marks the cache as unread, so a missing or zero scale is stored as 1. That way a scale of 0
// never reaches a dash call, and the header is not searched again.
double TkqDXFConverter::LineTypeScale() {
  if (Header.LTScaleCache != 0) return Header.LTScaleCache;
  double v = ParseFloatDef(TrimText(HeaderValue("$LTSCALE", 40)), 1);
  if (v == 0) v = 1;
  Header.LTScaleCache = v;
  return v;
}

// NaN marks the cache as unread. A missing size reads as 0, which is finite and so is cached as
// well.
double TkqDXFConverter::PointSize() {
  if (std::isfinite(Header.PointSizeCache)) return Header.PointSizeCache;
  Header.PointSizeCache = ParseFloatDef(TrimText(HeaderValue("$PDSIZE", 40)), 0);
  return Header.PointSizeCache;
}

// INT32_MIN is mapped to 0 because its absolute value does not fit in an int32. Negative modes are
// stored as their absolute value, which also stays clear of the -1 "unread" marker.
int TkqDXFConverter::PointMode() {
  if (Header.PointModeCache >= 0) return Header.PointModeCache;
  const int32_t v = ParseIntDef(HeaderValue("$PDMODE", 70), 0);
  Header.PointModeCache = v == INT32_MIN ? 0 : std::abs(v);
  return Header.PointModeCache;
}

// Settings -----------------------------------------------------------------------------

void TkqDXFConverter::ReloadEntities(bool splinesOnly) {
  // Polylines in the entities section and the direct children of each block are reloaded, each
  // counted by LoadEntity. With splinesOnly, only those whose UsesSplineParts is true are
  // reloaded.
  auto reload = [this, splinesOnly](TkqDXFGroup* group) {
    if (!group) return;
    for (const auto& child : group->Children) {
      auto* poly = dynamic_cast<TkqDXFPolyline*>(child.get());
      if (poly && (!splinesOnly || poly->UsesSplineParts())) LoadEntity(*poly);
    }
  };
  reload(EntitiesSection());
  if (const TkqDXFSection* blocks = BlocksSection()) {
    for (const auto& child : blocks->Children) reload(dynamic_cast<TkqDXFGroup*>(child.get()));
  }
}

// Values of 1 or less become 47, and an unchanged value returns before any reload. The budget is
// reset first, so reloaded curves draw from a fresh allowance. The new value is then passed to the
// converters of block references; each of those returns early once its value matches.
void TkqDXFConverter::SetNumberOfPartsInCircle(int n) {
  if (n <= 1) n = 47;
  if (n == Settings.NumberOfPartsInCircle) return;
  Settings.NumberOfPartsInCircle = n;
  ResetDashBudget();
  ReloadEntities(false);
  for (TkqDXFEntity* ref : BlockRefList)
    if (TkqDXFConverter* c = ref->GetConverter(); c && c != this) c->SetNumberOfPartsInCircle(n);
}

// Same as for circles, with 24 as the fallback and only spline-part polylines reloaded.
void TkqDXFConverter::SetNumberOfPartsInSpline(int n) {
  if (n <= 1) n = 24;
  if (n == Settings.NumberOfPartsInSpline) return;
  Settings.NumberOfPartsInSpline = n;
  ResetDashBudget();
  ReloadEntities(true);
  for (TkqDXFEntity* ref : BlockRefList)
    if (TkqDXFConverter* c = ref->GetConverter(); c && c != this) c->SetNumberOfPartsInSpline(n);
}

// Progress.Loading and walking ------------------------------------------------------------------

void TkqDXFConverter::LoadEntity(TkqDXFEntity& entity) {
  entity.Loaded(this);
  ++Progress.LoadedCount;
}

// Walks outward through parent converters, applying each parent's matrix after the inner ones
// (parent times accumulated). The guard bounds the walk at kMaxBlockNesting steps even if the
// parents form a loop.
TMatrix3 TkqDXFConverter::AccumulatedMatrix() const {
  TMatrix3 m = Matrix;
  int guard = 0;
  for (const TkqDXFConverter* p = ParentConverter; p && guard < kMaxBlockNesting;
       p = p->ParentConverter, ++guard)
    m = MultiplyMatrix3(p->Matrix, m);
  return m;
}

// Follows ParentConverter to the top, with the same kMaxBlockNesting bound as AccumulatedMatrix.
TkqDXFConverter& TkqDXFConverter::Outermost() {
  TkqDXFConverter* c = this;
  for (int guard = 0; c->ParentConverter && guard < kMaxBlockNesting; ++guard)
    c = c->ParentConverter;
  return *c;
}

// The walk's layout index is set for the duration of this call and restored afterwards, so a walk
// started from inside another one does not change the outer one's index. An index with no layout
// walks the whole entities section instead.
void TkqDXFConverter::Iterate(int layoutIndex, TkqWalkCallback callback, void* userData) {
  TkqDXFLayout* layout = Layout(layoutIndex);
  const int saved = Walk.CurrentLayoutIndex;
  Walk.CurrentLayoutIndex = layoutIndex;
  if (layout) {
    layout->Iterate(*this, callback, userData);
  } else if (TkqDXFSection* entities = EntitiesSection()) {
    entities->Iterate(*this, callback, userData);
  }
  Walk.CurrentLayoutIndex = saved;
}

// Colours and layers -------------------------------------------------------------------

TkqColor TkqDXFConverter::ResolveColor(const TkqDXFEntity& entity,
                                       const TkqDXFInsert* chain) const {
  // A negative colour is treated as the foreground colour. An entity with no layer returns its
  // colour as it stands, without by-layer or by-block resolution.
  TkqColor c = entity.GetColor();
  if (static_cast<int32_t>(c) < 0) c = clForeground;
  const TkqDXFLayer* layer = entity.GetLayer();
  if (!layer) return c;
  // By layer: the entity's own layer, or, for one on layer "0" inside references, the
  // layer of the innermost reference that has one of its own (as ResolveLayer says).
  if (c == clByLayer) {
    const TkqDXFLayer* effective = (chain && layer->Name == "0") ? chain->EffectiveLayer() : layer;
    c = effective ? effective->PenColor : clForeground;
  }
  // By block: the colour of the innermost reference, resolved the same way in its turn.
  const TkqDXFInsert* ref = chain;
  // By-block is resolved outward through the inserts. Example: an entity that is by block, inside
  // insert A (also by block), inside insert B (red), comes out red. A colour still unresolved
  // after the walk becomes the foreground colour.
  for (int guard = 0; c == clByBlock && ref && guard <= kMaxBlockNesting; ++guard) {
    c = ref->GetColor();
    if (c == clByLayer) {
      const TkqDXFLayer* effective = ref->EffectiveLayer();
      c = effective ? effective->PenColor : clForeground;
    }
    ref = ref->ParentInsert;
  }
  if (c == clByLayer || c == clByBlock) c = clForeground;
  return c;
}

const TkqLines* TkqDXFConverter::ResolvePattern(const TkqDXFPenLine& entity,
                                                const TkqDXFInsert* chain) const {
  auto layerPattern = [](const TkqDXFLayer* layer) -> const TkqLines* {
    return layer && layer->Pattern ? layer->Pattern : &ContinuousPattern();
  };
  switch (entity.LineTypeRule) {
    case TkqLineTypeRule::Own:
      return entity.Pattern ? entity.Pattern : &ContinuousPattern();
    case TkqLineTypeRule::ByLayer:
      return layerPattern(ResolveLayer(entity, chain));
    case TkqLineTypeRule::ByBlock:
      break;
  }
  // By block, outside any insert, falls back to the entity's own layer.
  if (!chain) return layerPattern(entity.GetLayer());
  const TkqDXFInsert* ref = chain;
  // Each insert in turn: its own pattern ends the walk, and so does by layer or being the
  // outermost insert, which takes the insert's effective layer. A by-block insert with a parent
  // passes the question outward.
  for (int guard = 0; ref && guard <= kMaxBlockNesting; ++guard, ref = ref->ParentInsert) {
    if (ref->LineTypeRule == TkqLineTypeRule::Own)
      return ref->Pattern ? ref->Pattern : &ContinuousPattern();
    if (ref->LineTypeRule == TkqLineTypeRule::ByLayer || !ref->ParentInsert)
      return layerPattern(ref->EffectiveLayer());
  }
  return &ContinuousPattern();
}

double TkqDXFConverter::ResolveLineWeight(const TkqDXFEntity& entity,
                                          const TkqDXFInsert* chain) const {
  // Negative weights are codes: -1 by layer, -2 by block, -3 (and the rest) the default.
  auto code = [](double mm) { return static_cast<int>(std::lround(mm * 100)); };
  auto layerWeight = [](const TkqDXFLayer* layer) {
    return layer && layer->LineWeight > 0 ? static_cast<double>(layer->LineWeight) : 0.0;
  };
  const double own = entity.GetLineWeight();
  if (own >= 0) return own;
  if (code(own) == -1) return layerWeight(ResolveLayer(entity, chain));
  if (code(own) != -2) return 0;
  if (!chain) return layerWeight(entity.GetLayer());
  const TkqDXFInsert* ref = chain;
  for (int guard = 0; ref && guard <= kMaxBlockNesting; ++guard, ref = ref->ParentInsert) {
    if (ref->LineWeight >= 0) return ref->LineWeight;
    if (code(ref->LineWeight) == -1 || !ref->ParentInsert)
      return layerWeight(ref->EffectiveLayer());
    if (code(ref->LineWeight) != -2) return 0;
  }
  return 0;
}

TkqDXFLayer* TkqDXFConverter::ResolveLayer(const TkqDXFEntity& entity,
                                           const TkqDXFInsert* parent) const {
  TkqDXFLayer* own = entity.GetLayer();
  // Inside a reference, an entity takes the reference's effective layer when it has no layer, when
  // it is on layer "0", or whenever the reference is a dimension.
  if (parent && (!own || own->Name == "0" || parent->IsDimension()))
    return parent->EffectiveLayer();
  return own;
}

// Extents and order --------------------------------------------------------------------

namespace {

// Children without a layer never count as shown; a child counts only when its layer is on, not
// frozen, and not frozen in the viewport.
bool BlockHasShownEntity(const TkqDXFBlock& block) {
  for (const auto& child : block.Children) {
    const TkqDXFLayer* layer = child->GetLayer();
    if (layer && layer->On && !layer->IsFrozen() && !layer->FrozenInViewport) return true;
  }
  return false;
}

// A sheet that holds nothing but viewports (every new layout holds its own) is still a
// sheet of the drawing: the rectangles of its viewports are its extents.
TBox3 ViewportsBox(const TkqDXFLayout& layout) {
  TBox3 box = EmptyBox3();
  const int count = layout.Count();
  for (int i = 0; i < count; ++i) {
    TkqDXFEntity* e = layout.Child(i);
    if (!e || !e->Is(kIsViewport)) continue;
    // A layout with no block of its own sees the whole entities section, so only the viewports
    // tagged with its own layout index count.
    if (!layout.Block && e->GetLayoutIndex() != layout.LayoutIndex) continue;
    const auto& viewport = static_cast<const TkqDXFViewport&>(*e);
    if ((viewport.StatusFlags & 0x20000) == 0 && IsBoxInRange(viewport.PaperBox))
      UnionBox3(box, viewport.PaperBox);
  }
  return box;
}

}  // namespace

void TkqDXFConverter::UpdateExtents() {
  // The view matrix is refreshed before any box is read, since the boxes below may depend on it.
  ViewMatrix = draftwell::ViewMatrix(ViewDirection, ViewTwist);
  Walk.UpdatingExtents = true;
  for (auto& layout : Layouts) {
    // Each layout starts from its block's box; a layout without a block starts empty.
    layout->Box = layout->Block ? layout->Block->Box : EmptyBox3();
  }
  // Points count only for a layout that has nothing else: a drawing of points alone
  // must not come out blank.
  std::vector<TBox3> pointBoxes(Layouts.size(), EmptyBox3());
  if (const TkqDXFSection* entities = EntitiesSection()) {
    const int count = LayoutCount();
    for (const auto& child : entities->Children) {
      TkqDXFEntity& e = *child;
      const int index = e.GetLayoutIndex();
      if (index < 0 || index >= count) continue;
      // When draw procedures are attached, entities without one are left out of the extents. They
      // are reported only on the first pass after Clear, because notDrawnCounted_ is set at the
      // end of this call.
      if (Settings.DrawProcsAttached && !e.GetDrawProc()) {
        if (!notDrawnCounted_)
          Report.Add(TkqLoadReport::TkqReportKind::NotDrawn, e.GetEntityName());
        continue;
      }
      // Vertices outside a polyline are never drawn.
      const uint32_t flags = e.ClassFlags();
      if ((flags & kIsPoint) && e.GetVisible() && e.IsVisible())
        UnionBox3(pointBoxes[static_cast<size_t>(index)], e.GetBox());
      if ((flags & (kIsVertex | kIsPoint)) || !e.GetVisible()) continue;
      if (!(flags & kIsViewport)) {
        const TkqDXFLayer* layer = e.GetLayer();
        // An entity on a frozen or off layer is skipped. The one exception is an insert on an off,
        // not frozen, layer whose block still shows an entity; it counts.
        if (layer && (layer->IsFrozen() || !layer->On)) {
          const auto* insert = (flags & kIsInsert) ? static_cast<const TkqDXFInsert*>(&e) : nullptr;
          if (!insert || layer->IsFrozen() || !insert->Block ||
              !BlockHasShownEntity(*insert->Block))
            continue;
        }
      }
      UnionBox3(Layouts[static_cast<size_t>(index)]->Box, e.GetBox());
    }
  }
  notDrawnCounted_ = true;
  // Fallbacks for an empty box: first the points' box. Paper layouts (index 1 and up) then try
  // their viewports' box, then their limits. The model layout's fallback is the points' box only.
  for (size_t i = 0; i < Layouts.size(); ++i) {
    if (IsBadBox3(Layouts[i]->Box)) Layouts[i]->Box = pointBoxes[i];
    if (i > 0 && IsBadBox3(Layouts[i]->Box)) Layouts[i]->Box = ViewportsBox(*Layouts[i]);
    if (i > 0 && IsBadBox3(Layouts[i]->Box)) Layouts[i]->Box = Layouts[i]->Limits;
  }
  for (auto& layout : Layouts) {
    // Extents that overflow cannot be fitted into any picture.
    if (!IsBadBox3(layout->Box) && !IsBoxInRange(layout->Box)) {
      Report.Warn("extents of layout \"" + layout->Name +
                  "\" lie beyond 1e20 drawing units; the layout counts as empty");
      layout->Box = EmptyBox3();
    }
    layout->FinishBox();
  }
  if (Layouts.size() >= 2) {
    // Only the default sheets made for a drawing without layouts go when empty: a sheet
    // the file names is a sheet of the drawing even with nothing on it.
    auto unused = [](const TkqDXFLayout& layout) {
      return IsBadBox3(layout.Box) && layout.BlockRecordHandle == -1 && !layout.Block;
    };
    // Runs from the end, so removing an element does not move any position not yet checked. Layout
    // 0 is never removed, and layout 1 is checked last of all.
    for (size_t i = Layouts.size(); i-- > 2;)
      if (unused(*Layouts[i])) Layouts.erase(Layouts.begin() + static_cast<std::ptrdiff_t>(i));
    if (unused(*Layouts[1])) Layouts.erase(Layouts.begin() + 1);
    // A sheet walks under its index, which the walk looks up by position: sheets moved
    // up by the removal take their new places' (an empty default sheet in front of the
    // file's only sheet left it drawing nothing).
    for (size_t i = 1; i < Layouts.size(); ++i)
      if (Layouts[i]->Block) Layouts[i]->LayoutIndex = static_cast<int>(i);
  }
  Walk.UpdatingExtents = false;
}

// With a sort table and more than one entity, the table decides the order; without one, entities
// are ordered by elevation. The span covers every handle in the table and in the section.
void TkqDXFConverter::SortEntities() {
  TkqDXFSection* section = EntitiesSection();
  if (!section) return;
  auto& items = section->Children;
  if (sortTable_ && items.size() > 1) {
    const auto& sortHandles = sortTable_->SortHandles;
    const auto& entityHandles = sortTable_->EntityHandles;
    const size_t pairs = std::min(sortHandles.size(), entityHandles.size());
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    auto widen = [&](int64_t h) {
      lo = std::min(lo, h);
      hi = std::max(hi, h);
    };
    for (int32_t h : sortHandles) widen(h);
    for (int32_t h : entityHandles) widen(h);
    for (const auto& e : items) widen(e->GetHandle());
    const int64_t span = hi - lo + 1;
    // Example: handles 10, 20, 30 with the pair (entity 30, sort 10) get the keys (10,-1), (20,-1)
    // and (10,0). The stable sort gives 10, 30, 20: entity 30 is placed just after what stood at
    // handle 10.
    if (span >= 1 && span <= kMaxHandleSpanForSlots) {
      // Entities stand at their own handle's position unless the table moves them to
      // the position of its sort handle, after what stood there, in table order. Only
      // the first entity of a handle moves, and only once.
      struct Key {
        int64_t position;
        int64_t sequence;  // -1: not moved; else the table pair that moved it
      };
      std::unordered_map<int32_t, size_t> firstMove;  // entity handle -> table pair
      for (size_t k = 0; k < pairs; ++k) {
        // Pairs with a zero entity handle, or that map an entity onto its own handle, move
        // nothing.
        if (entityHandles[k] == 0 || entityHandles[k] == sortHandles[k]) continue;
        firstMove.emplace(entityHandles[k], k);
      }
      std::vector<Key> keys(items.size());
      for (size_t i = 0; i < items.size(); ++i) {
        const int32_t h = items[i]->GetHandle();
        keys[i] = {h, -1};
        auto it = firstMove.find(h);
        if (it != firstMove.end()) {
          keys[i] = {sortHandles[it->second], static_cast<int64_t>(it->second)};
          firstMove.erase(it);
        }
      }
      std::vector<size_t> order(items.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) {
        if (keys[a].position != keys[b].position) return keys[a].position < keys[b].position;
        return keys[a].sequence < keys[b].sequence;
      });
      std::vector<std::unique_ptr<TkqDXFEntity>> sorted;
      sorted.reserve(items.size());
      for (size_t i : order) sorted.push_back(std::move(items[i]));
      items = std::move(sorted);
    } else {
      // For wide spans, entities are sorted by handle. Each listed entity's handle is then
      // rewritten to its sort handle, and the list is sorted again. The rewritten handles stay on
      // the entities afterwards.
      auto byHandle = [](const std::unique_ptr<TkqDXFEntity>& a,
                         const std::unique_ptr<TkqDXFEntity>& b) {
        const int32_t ha = a->GetHandle(), hb = b->GetHandle();
        return ha < hb ? -1 : (ha > hb ? 1 : 0);
      };
      SortList(items, byHandle);
      std::vector<int32_t> handles(items.size());
      for (size_t i = 0; i < items.size(); ++i) handles[i] = items[i]->GetHandle();
      std::vector<int32_t> newHandles = handles;
      for (size_t k = 0; k < pairs; ++k) {
        auto it = std::lower_bound(handles.begin(), handles.end(), entityHandles[k]);
        if (it != handles.end() && *it == entityHandles[k])
          newHandles[static_cast<size_t>(it - handles.begin())] = sortHandles[k];
      }
      for (size_t i = 0; i < items.size(); ++i) items[i]->SetHandle(newHandles[i]);
      SortList(items, byHandle);
    }
    return;
  }
  // Example of the key: a box from Z 2 to Z 4 gives 1 + 2 = 3. When every key is equal, the order
  // is left untouched and no sort is done.
  if (items.size() < 2) return;
  // The key is the middle of the box in Z. Halves are added so that two huge finite
  // corners cannot overflow, and what is still not a number sorts as elevation 0: the
  // sort needs a strict order for every input.
  auto key = [](TkqDXFEntity& e) {
    const TBox3 b = e.GetBox();
    const double k = b.TopLeft.Z / 2 + b.BottomRight.Z / 2;
    return std::isnan(k) ? 0.0 : k;
  };
  std::vector<double> keys(items.size());
  bool allSame = true;
  for (size_t i = 0; i < items.size(); ++i) {
    keys[i] = key(*items[i]);
    if (keys[i] != keys[0]) allSame = false;
  }
  if (allSame) return;
  // Sort a permutation by the precomputed keys (boxes can be costly to recompute).
  // Entities of one elevation keep the order of the file.
  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<std::unique_ptr<TkqDXFEntity>> sorted;
  sorted.reserve(items.size());
  for (size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

// Bytes 192 to 223 and 240 to 255 add to HighCharCount, and bytes 128 to 175 add to LowCharCount.
// ASCII and bytes 176 to 191 and 224 to 239 are not counted. Clear resets both tallies.
void TkqDXFConverter::CountCharClasses(std::string_view text) {
  for (unsigned char b : text) {
    if ((b >= 192 && b <= 223) || b >= 240)
      ++TextStats.HighCharCount;
    else if (b >= 128 && b <= 175)
      ++TextStats.LowCharCount;
  }
}

}  // namespace draftwell
