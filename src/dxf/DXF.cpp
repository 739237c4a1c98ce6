#include "dxf/DXF.h"

#include <cstring>

#include "dxf/DXFRecords.h"
#include "geometry/TextHelpers.h"
#include "model/Blocks.h"
#include "model/Tables.h"

namespace draftwell {

namespace {

constexpr std::string_view kBinarySentinel = "AutoCAD Binary DXF";

// Where a level of the file is a section, a table or a block: a damaged file can lose an
// ENDTAB or carry one too many, and the structure must not shift for the rest of it.
enum class Level { Root, Section, Table, Block, Other };

Level LevelOf(const TdxfRecord& parent, int depth) {
  if (depth == 0) return Level::Root;
  const TkqDXFEntity* model = parent.Model.get();
  if (dynamic_cast<const TkqDXFSection*>(model)) return Level::Section;
  if (dynamic_cast<const TkqDXFTable*>(model)) return Level::Table;
  if (dynamic_cast<const TkqDXFBlock*>(model)) return Level::Block;
  return Level::Other;
}

// A structural record that cannot stand at this level closes it instead, unread, so
// that the level above reads it: a TABLE without its ENDTAB must not swallow the file.
bool ImpliedEnd(Level level, std::string_view name) {
  if (level == Level::Root) return false;
  if (name == "SECTION") return true;
  if (name == "ENDSEC") return level != Level::Section;
  if (name == "TABLE") return level == Level::Table;
  if (name == "BLOCK") return level == Level::Block;
  if (name == "ENDTAB") return level == Level::Other;
  if (name == "ENDBLK") return level == Level::Other;
  return false;
}

// An end marker closes its own kind of level only; one that closes nothing here is a
// stray and is read past.
bool ClosesLevel(Level level, std::string_view name) {
  switch (level) {
    case Level::Root:
      return false;
    case Level::Section:
      return name == "ENDSEC";
    case Level::Table:
      return name == "ENDTAB";
    case Level::Block:
      return name == "ENDBLK";
    case Level::Other:
      return true;
  }
  return true;
}

}  // namespace

TdxfReader::TdxfReader(TkqDXFConverter& converter) : converter_(converter) {}
TdxfReader::~TdxfReader() = default;

void TdxfReader::Announce(TkqDXFEntity& object) {
  object.SetConverter(&converter_);
  if (converter_.OnCreateEntity) converter_.OnCreateEntity(object);
}

TdxfRecord& TdxfReader::RecordAt(int depth) {
  while (static_cast<int>(records_.size()) <= depth)
    records_.push_back(std::make_unique<TdxfRecord>());
  return *records_[static_cast<size_t>(depth)];
}

void TdxfReader::ReadRecord(TdxfRecord& record, int depth) {
  record.SourceStart = tok_.PairStart();
  for (;;) {
    if (converter_.StopRequested()) tok_.Stop();
    tok_.NextPair();
    if (tok_.Code() == 0) break;
    if (tok_.Code() == 66)
      record.HasChildren = ParseIntDef(tok_.Value(), 0) != 0;
    else
      record.Store(tok_.Code(), tok_.Value());
  }
  record.SourceEnd = tok_.PairStart();
  record.Commit(*this);
  converter_.Loading = true;
  converter_.ReadPosition = tok_.Position() - converter_.SourceBegin();
  if (converter_.OnProgress) converter_.OnProgress(converter_);
  if (record.HasChildren && depth < kMaxRecordNesting) ReadChildren(record, depth);
}

void TdxfReader::ReadChildren(TdxfRecord& parent, int depth) {
  const Level level = LevelOf(parent, depth);
  while (tok_.Value() != "EOF") {
    if (ImpliedEnd(level, tok_.Value())) return;
    const TdxfRecordKind& kind = FindRecordKind(tok_.Value());
    TdxfRecord& record = RecordAt(depth + 1);
    record.Start(kind, *this);
    try {
      ReadRecord(record, depth + 1);
    } catch (...) {
      // What was read of the record stays in the model: its owner takes it now.
      if (record.Model) {
        TkqDXFEntity* raw = record.Model.get();
        if (!parent.Model || !parent.Model->AddEntity(record.Model)) {
          converter_.ForgetObject(raw);
          record.Model.reset();
        }
      }
      throw;
    }
    if (record.Model) {
      std::unique_ptr<TkqDXFEntity> object = std::move(record.Model);
      TkqDXFEntity* raw = object.get();
      if (TkqDXFEntity* accepted = parent.Model ? parent.Model->AddEntity(object) : nullptr) {
        converter_.LoadEntity(*accepted);
      } else {
        converter_.ForgetObject(raw);
      }
    }
    if (kind.Kind == TdxfKind::EndMarker && (tok_.AtEnd() || ClosesLevel(level, kind.Name))) break;
  }
}

void TdxfReader::Read() {
  converter_.Clear();
  converter_.BeginLoading();
  converter_.ResetLineTypeScaleCache();
  tok_.Reset(converter_.SourceBegin(), converter_.SourceEnd());
  converter_.HeaderEnd = converter_.Source().size();
  struct Finally {
    TkqDXFConverter& c;
    ~Finally() {
      c.SortEntities();
      c.EndLoading();
    }
  } finally{converter_};
  if (converter_.OnBeginRead) converter_.OnBeginRead(converter_);
  try {
    if (converter_.Source().substr(0, kBinarySentinel.size()) == kBinarySentinel) {
      tok_.SetCurrent(1, kBinarySentinel);
      throw EdxfError("binary DXF is not supported; save the drawing as text DXF");
    }
    TdxfRecord& root = RecordAt(0);
    root.Start(FindRecordKind(""), *this);
    root.HasChildren = true;
    // The root's model is the converter's root section; the root record only borrows it.
    root.Model.reset(converter_.RootSection());
    struct Unborrow {
      TdxfRecord& r;
      ~Unborrow() { (void)r.Model.release(); }
    } unborrow{root};
    ReadRecord(root, 0);
  } catch (const std::exception& e) {
    std::string message = "DXF read error on line " + std::to_string(tok_.Line()) + ": " +
                          std::string(tok_.Value()) + "\r\n" + e.what();
    throw EdxfError(message);
  }
  if (converter_.OnEndRead) converter_.OnEndRead(converter_);
  converter_.Is3DView = converter_.ViewDirection.X != 0 || converter_.ViewDirection.Y != 0;
}

void LoadDXF(TkqDXFConverter& converter, std::string_view bytes) {
  converter.LoadFromBytes(bytes);
  TdxfReader reader(converter);
  reader.Read();
}

std::vector<std::string_view> DxfRecordNames() {
  size_t count = 0;
  const TdxfRecordKind* kinds = RecordKinds(count);
  std::vector<std::string_view> names;
  for (size_t i = 0; i < count; ++i) names.push_back(kinds[i].Name);
  return names;
}

}  // namespace draftwell
