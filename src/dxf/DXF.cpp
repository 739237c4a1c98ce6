#include "dxf/DXF.h"

#include <cstring>

#include "dxf/DXFRecords.h"
#include "geometry/TextHelpers.h"
#include "model/Tables.h"

namespace draftwell {

namespace {

constexpr std::string_view kBinarySentinel = "AutoCAD Binary DXF";

// Finds the end of the line starting at p: the first CR or LF, or end.
inline const char* LineEnd(const char* p, const char* end) {
  // Most bytes of a DXF file are printable: test them against the two terminators
  // with one comparison first.
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c <= '\r' && (c == '\n' || c == '\r')) return p;
    ++p;
  }
  return end;
}

// Group codes are short decimal numbers, often right-aligned with blanks.
inline bool ParseCode(std::string_view line, int& code) {
  size_t i = 0, n = line.size();
  while (i < n && static_cast<unsigned char>(line[i]) <= ' ') ++i;
  while (n > i && static_cast<unsigned char>(line[n - 1]) <= ' ') --n;
  if (i == n) return false;
  bool negative = false;
  if (line[i] == '-' || line[i] == '+') {
    negative = line[i] == '-';
    ++i;
  }
  if (i == n || n - i > 9) return false;
  int v = 0;
  for (; i < n; ++i) {
    const unsigned d = static_cast<unsigned char>(line[i]) - '0';
    if (d > 9) return false;
    v = v * 10 + static_cast<int>(d);
  }
  code = negative ? -v : v;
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
  while (static_cast<int>(records_.size()) <= depth) records_.push_back(std::make_unique<TdxfRecord>());
  return *records_[static_cast<size_t>(depth)];
}

void TdxfReader::NextPair() {
  pairStart_ = position_;
  // Skip blank lines before a group code.
  std::string_view codeLine;
  while (position_ < limit_) {
    const char* e = LineEnd(position_, limit_);
    codeLine = std::string_view(position_, static_cast<size_t>(e - position_));
    position_ = e;
    if (position_ < limit_) {
      if (*position_ == '\r' && position_ + 1 < limit_ && position_[1] == '\n') ++position_;
      ++position_;
    }
    ++line_;
    if (!codeLine.empty()) break;
  }
  if (position_ < limit_ || !codeLine.empty()) {
    int code = 0;
    code_ = ParseCode(codeLine, code) ? code : 0;
  }
  // The value line; a blank value is an empty value.
  const char* e = LineEnd(position_, limit_);
  value_ = std::string_view(position_, static_cast<size_t>(e - position_));
  if (position_ < limit_) ++line_;
  position_ = e;
  if (position_ < limit_) {
    if (*position_ == '\r' && position_ + 1 < limit_ && position_[1] == '\n') ++position_;
    ++position_;
  }
  if (converter_.StopRequested()) position_ = limit_;
  // The end of the source (or a stop) closes every open level the same way.
  if (position_ >= limit_) {
    code_ = 0;
    value_ = "SEQEND";
  }
}

void TdxfReader::ReadRecord(TdxfRecord& record, int depth) {
  record.SourceStart = pairStart_;
  for (;;) {
    NextPair();
    if (code_ == 0) break;
    if (code_ == 66)
      record.HasChildren = ParseIntDef(value_, 0) != 0;
    else
      record.Store(code_, value_);
  }
  record.SourceEnd = pairStart_;
  record.Commit(*this);
  converter_.Loading = true;
  converter_.ReadPosition = position_ - converter_.SourceBegin();
  if (converter_.OnProgress) converter_.OnProgress(converter_);
  if (record.HasChildren && depth < kMaxRecordNesting) ReadChildren(record, depth);
}

void TdxfReader::ReadChildren(TdxfRecord& parent, int depth) {
  while (value_ != "EOF") {
    const TdxfRecordKind& kind = FindRecordKind(value_);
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
    if (kind.Kind == TdxfKind::EndMarker) break;
  }
}

void TdxfReader::Read() {
  converter_.Clear();
  converter_.BeginLoading();
  converter_.ResetLineTypeScaleCache();
  position_ = converter_.SourceBegin();
  limit_ = converter_.SourceEnd();
  pairStart_ = position_;
  converter_.HeaderEnd = static_cast<size_t>(limit_ - position_);
  line_ = 0;
  code_ = 0;
  value_ = {};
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
      line_ = 1;
      value_ = kBinarySentinel;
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
    std::string message = "DXF read error on line " + std::to_string(line_) + ": " +
                          std::string(value_) + "\r\n" + e.what();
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
