#include "dxf/DXF.h"

#include <cstring>

#include "dxf/DXFBinary.h"
#include "dxf/DXFCommits.h"
#include "dxf/DXFRecords.h"
#include "fonts/TextFontServices.h"
#include "geometry/TextHelpers.h"
#include "model/Blocks.h"
#include "model/Tables.h"

namespace draftwell {

namespace {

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

// A value of the file as an error message shows it: control bytes (a NUL would end the
// message) become "?", and a long value is cut.
std::string Shown(std::string_view value) {
  constexpr size_t kMaxShown = 40;
  std::string out(value.substr(0, kMaxShown));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  if (value.size() > kMaxShown) out += "...";
  return out;
}

}  // namespace

TdxfReader::TdxfReader(TkqDXFConverter& converter) : converter_(converter) {}
TdxfReader::~TdxfReader() = default;

void TdxfReader::Announce(TkqDXFEntity& object) {
  object.SetConverter(&converter_);
  if (converter_.OnCreateEntity) converter_.OnCreateEntity(object);
}

std::string TdxfReader::TakeAcisData(int32_t handle) {
  if (!acdsRead_) {
    acdsRead_ = true;
    dxf::TdxfAcdsData data = dxf::ReadAcdsData(converter_.Source());
    using TReport = TkqLoadReport::TkqReportKind;
    for (int i = 0; i < data.Repeated; ++i)
      converter_.Report.Add(TReport::Repaired, "ACDSDATA record repeated for one body");
    for (int i = 0; i < data.NotHex; ++i)
      converter_.Report.Add(TReport::Repaired, "ACDSDATA record whose data are not hexadecimal");
    for (int i = 0; i < data.WrongSize; ++i)
      converter_.Report.Add(TReport::Repaired, "ACDSDATA record whose data differ from its size");
    acdsBodies_ = std::move(data.Bodies);
  }
  const auto it = acdsBodies_.find(handle);
  if (it == acdsBodies_.end()) return {};
  std::string out = std::move(it->second);
  acdsBodies_.erase(it);
  return out;
}

void TdxfReader::ReportAcisData() {
  for (size_t i = 0; i < acdsBodies_.size(); ++i)
    converter_.Report.Add(TkqLoadReport::TkqReportKind::Unsupported,
                          "ACDSDATA record for a body the drawing does not hold");
  acdsBodies_.clear();
}

TdxfRecord& TdxfReader::RecordAt(int depth, TdxfKind kind) {
  if (static_cast<int>(records_.size()) <= depth) records_.resize(static_cast<size_t>(depth) + 1);
  const TdxfRecordClass recordClass = RecordClassOf(kind);
  auto& record = records_[static_cast<size_t>(depth)][static_cast<size_t>(recordClass)];
  if (!record) record = MakeRecord(recordClass);
  return *record;
}

void TdxfReader::ReadRecord(TdxfRecord& record, int depth) {
  record.SourceStart = tok_.PairStart();
  for (;;) {
    if (converter_.StopRequested()) tok_.Stop();
    tok_.NextPair();
    if (!tok_.CodeIsNumber()) CheckCodeLine();
    if (tok_.Code() == 0) {
      if (tok_.AtEnd() && !endSeen_) {
        // The innermost record open at the end is the one the file was cut in.
        endSeen_ = true;
        cutRecord_ = record.Name;
      }
      break;
    }
    if (tok_.Code() == 66)
      record.HasChildren = ParseIntDef(tok_.Value(), 0) != 0;
    else
      record.Store(tok_.Code(), tok_.Value());
  }
  record.SourceEnd = tok_.PairStart();
  record.Commit(*this);
  converter_.Progress.Loading = true;
  converter_.Progress.ReadPosition = tok_.Position() - converter_.SourceBegin();
  if (converter_.OnProgress) converter_.OnProgress(converter_);
  if (record.HasChildren && depth < kMaxRecordNesting) ReadChildren(record, depth);
}

void TdxfReader::CheckCodeLine() {
  // A damaged "0" line before a record name the reader knows is read as the "0" it
  // stands for; anything else where a group code belongs means the file is not (or no
  // longer) DXF, and reading on would turn garbage into records.
  if (FindRecordKind(tok_.Value()).Name == tok_.Value() && !tok_.Value().empty()) {
    converter_.Report.Add(TkqLoadReport::TkqReportKind::Repaired, "group code that is not a number",
                          tok_.Line() - 1);
    return;
  }
  throw EdxfError("line " + std::to_string(tok_.Line() - 1) + " should hold a group code, not \"" +
                  Shown(tok_.CodeLine()) + "\"");
}

bool TdxfReader::HoldsEntities(const TdxfRecord& parent, int depth) const {
  if (depth == 0 || !parent.Model) return false;
  if (const auto* section = dynamic_cast<const TkqDXFSection*>(parent.Model.get()))
    return section->Name == "ENTITIES";
  return dynamic_cast<const TkqDXFBlock*>(parent.Model.get()) != nullptr;
}

void TdxfReader::ReadChildren(TdxfRecord& parent, int depth) {
  const Level level = LevelOf(parent, depth);
  const bool holdsEntities = HoldsEntities(parent, depth);
  while (tok_.Value() != "EOF") {
    if (ImpliedEnd(level, tok_.Value())) return;
    const TdxfRecordKind& named = FindRecordKind(tok_.Value());
    const TdxfRecordKind& kind =
        holdsEntities && named.Name.empty() && !tok_.Value().empty() ? UnknownEntityKind() : named;
    // Entities the reader cannot make anything of yet are counted, not lost unseen.
    if (holdsEntities && !kind.MakeModel && kind.Kind != TdxfKind::EndMarker)
      converter_.Report.Add(TkqLoadReport::TkqReportKind::Unsupported, tok_.Value(), tok_.Line());
    TdxfRecord& record = RecordAt(depth + 1, kind.Kind);
    record.Start(kind, *this);
    record.Name = tok_.Value();
    record.Line = tok_.Line();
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
        if (holdsEntities)
          converter_.Report.Add(TkqLoadReport::TkqReportKind::Dropped, record.Name, record.Line);
      }
    }
    if (kind.Kind == TdxfKind::EndMarker && (tok_.AtEnd() || ClosesLevel(level, kind.Name))) break;
  }
}

void TdxfReader::CheckIsDXF() const {
  std::string_view source = converter_.Source();
  if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
  const char* cursor = source.data();
  const char* end = cursor + source.size();
  int line = 0;
  std::string_view first;
  while (cursor < end && first.empty()) {
    first = TrimText(ReadTextLine(cursor, end));
    ++line;
  }
  if (first.empty())
    throw EdxfError(source.empty() ? "not a DXF file: the file is empty"
                                   : "not a DXF file: the file holds only blank lines");
  if (ParseIntDef(first, INT32_MIN) == INT32_MIN) {
    throw EdxfError("not a DXF file: line " + std::to_string(line) +
                    " should hold a group code, not \"" + Shown(first) + "\"");
  }
}

void TdxfReader::ConvertBinary() {
  const std::string_view source = converter_.Source();
  const std::string_view signature = TdxfBinaryTokenizer::kSignature;
  if (!source.starts_with(signature))
    throw EdxfError(
        "not a DXF file: the \"AutoCAD Binary DXF\" signature is damaged (a copy made in "
        "text mode changes its control bytes)");
  TdxfBinaryText text = BinaryDxfToText(source, [this](size_t) {
    if (converter_.OnProgress) converter_.OnProgress(converter_);
    return !converter_.StopRequested();
  });
  if (!text.StartsWithRecord)
    throw EdxfError(source.size() == signature.size()
                        ? "not a DXF file: the binary DXF holds nothing after its signature"
                        : "not a DXF file: the binary DXF does not start with a record at byte " +
                              std::to_string(signature.size()));
  binary_ = true;
  binaryCut_ = text.Cut;
  binaryEnd_ = text.End;
  // From here on the drawing's source is its text form: header variables, record names
  // and the source text of the structure view are all read from it.
  converter_.SetSource(std::move(text.Text));
}

void TdxfReader::Read() {
  converter_.Clear();
  if (!converter_.Settings.TextFonts) converter_.Settings.TextFonts = &FontTextServices();
  converter_.BeginLoading();
  converter_.ResetLineTypeScaleCache();
  endSeen_ = false;
  cutRecord_ = {};
  binary_ = binaryCut_ = false;
  binaryEnd_ = 0;
  acdsRead_ = false;
  acdsBodies_.clear();
  struct Finally {
    TkqDXFConverter& c;
    ~Finally() {
      c.SortEntities();
      c.EndLoading();
    }
  } finally{converter_};
  // Not a drawing at all: say so plainly, without a line and value of the format.
  if (TdxfBinaryTokenizer::LooksBinary(converter_.Source()))
    ConvertBinary();
  else
    CheckIsDXF();
  tok_.Reset(converter_.SourceBegin(), converter_.SourceEnd());
  converter_.Header.HeaderEnd = converter_.Source().size();
  if (converter_.OnBeginRead) converter_.OnBeginRead(converter_);
  try {
    TdxfRecord& root = RecordAt(0, TdxfKind::Generic);
    root.Start(FindRecordKind(""), *this);
    root.HasChildren = true;
    // The root's model is the converter's root section; the root record only borrows it.
    root.Model.reset(converter_.RootSection());
    struct Unborrow {
      TdxfRecord& r;
      ~Unborrow() { (void)r.Model.release(); }
    } unborrow{root};
    ReadRecord(root, 0);
  } catch (const EDraftwellError& e) {
    // Our own errors get the position; anything else (memory, a bug) passes as it is.
    std::string message = "DXF read error on line " + std::to_string(tok_.Line()) + ": " +
                          Shown(tok_.Value()) + "\n" + e.what();
    throw EdxfError(message);
  }
  ReportEnd();
  ReportAcisData();
  if (converter_.OnEndRead) converter_.OnEndRead(converter_);
  converter_.Is3DView = converter_.ViewDirection.X != 0 || converter_.ViewDirection.Y != 0;
}

void TdxfReader::ReportEnd() {
  // A binary file says where its bytes end: its text form has no line for that.
  const std::string where =
      binary_ ? "byte " + std::to_string(binaryEnd_) : "line " + std::to_string(tok_.Line());
  if (binaryCut_) {
    std::string_view inside = cutRecord_.empty() ? "the file's root" : cutRecord_;
    converter_.Report.Warn("file ends inside " + std::string(inside) + " at " + where);
    return;
  }
  // A file that stops between records is whole as far as anyone can tell; one that
  // stops inside a record (or right after a record's name) lost what followed.
  if (!tok_.AtEnd() || tok_.LastRealCode() < 0) return;
  const std::string_view last = tok_.LastRealValue();
  const bool betweenRecords = tok_.LastRealCode() == 0 &&
                              (last == "EOF" || FindRecordKind(last).Kind == TdxfKind::EndMarker);
  if (betweenRecords) return;
  std::string_view inside = tok_.LastRealCode() == 0 ? last : cutRecord_;
  if (inside.empty()) inside = "the file's root";
  converter_.Report.Warn("file ends inside " + std::string(inside) + " at " + where);
}

void LoadDXF(TkqDXFConverter& converter, std::string_view bytes) {
  // A converter whose last reference was dropped during the load (by a progress handler)
  // only stopped it; it is freed here, once the reader has let go of it.
  struct FreeWhenReleased {
    TkqDXFConverter* c;
    ~FreeWhenReleased() { TkqDXFConverter::FreeIfReleased(c); }
  } freeWhenReleased{&converter};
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
