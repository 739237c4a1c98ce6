// The records of ACIS bodies (REGION, 3DSOLID, BODY, the SURFACE kinds) and of tables
// (ACAD_TABLE). A body's groups 1 are the lines of its SAT text, each continued by the
// groups 3 that follow it; a table's cells repeat the codes that name its block and
// insertion point, so only their first values are the table's. Files of release 2013 and
// later keep a body's data apart, in a record of the ACDSDATA section that names the body
// by its handle.

#include "dxf/DXF.h"
#include "dxf/DXFCommits.h"
#include "dxf/DXFRecords.h"
#include "dxf/DXFTokenizer.h"
#include "geometry/TextHelpers.h"
#include "model/AcadTable.h"
#include "model/Acis.h"
#include "model/DXFConv.h"

namespace draftwell {

using namespace dxf;

namespace {

// The line of `s` that ends before `start` (trimmed); moves `start` to that line's start.
std::string_view LineBefore(std::string_view s, size_t& start) {
  if (start == 0) return {};
  const size_t end = start - 1;  // the line break ending the line before
  const size_t lineBreak = end == 0 ? std::string_view::npos : s.rfind('\n', end - 1);
  start = lineBreak == std::string_view::npos ? 0 : lineBreak + 1;
  return TrimText(s.substr(start, end - start));
}

// Where the ACDSDATA section's pairs start, or npos. Its name must stand on a line of its
// own, as the group 2 of a "SECTION": a text value that says ACDSDATA is not the section.
size_t FindAcdsSection(std::string_view s) {
  constexpr std::string_view kName = "ACDSDATA";
  for (size_t at = s.find(kName); at != std::string_view::npos; at = s.find(kName, at + 1)) {
    size_t start = s.rfind('\n', at);
    start = start == std::string_view::npos ? 0 : start + 1;
    size_t end = s.find('\n', at);
    end = end == std::string_view::npos ? s.size() : end;
    if (TrimText(s.substr(start, end - start)) != kName) continue;
    if (LineBefore(s, start) != "2" || LineBefore(s, start) != "SECTION") continue;
    return end == s.size() ? end : end + 1;
  }
  return std::string_view::npos;
}

}  // namespace

TdxfAcdsData dxf::ReadAcdsData(std::string_view source) {
  TdxfAcdsData out;
  const size_t begin = FindAcdsSection(source);
  if (begin == std::string_view::npos) return out;
  TdxfTokenizer tok;
  tok.Reset(source.data() + begin, source.data() + source.size());
  // A record: its schema's names (group 2) each followed by their values; the body's
  // handle follows "AcDbDs::ID", its data (a size, then chunks) follow "ASM_Data".
  bool inRecord = false, notHex = false;
  std::string_view name;
  int32_t handle = -1;
  int64_t size = -1;
  std::string data;
  const auto finish = [&] {
    if (inRecord && handle != -1) out.NotHex += notHex;
    if (inRecord && handle != -1 && !data.empty()) {
      if (size >= 0 && data.size() != static_cast<uint64_t>(size)) {
        ++out.WrongSize;
        if (data.size() > static_cast<uint64_t>(size)) data.resize(static_cast<size_t>(size));
      }
      if (!out.Bodies.emplace(handle, std::move(data)).second) ++out.Repeated;
    }
    inRecord = notHex = false;
    name = {};
    handle = -1;
    size = -1;
    data.clear();
  };
  for (;;) {
    tok.NextPair();
    if (tok.Code() == 0) {
      finish();
      if (tok.AtEnd() || tok.Value() == "ENDSEC") break;
      inRecord = tok.Value() == "ACDSRECORD";
      continue;
    }
    if (!inRecord) continue;
    const std::string_view value = TrimText(tok.Value());
    if (tok.Code() == 2) {
      name = value;
    } else if (tok.Code() == 320 && name == "AcDbDs::ID") {
      handle = HandleOf(value);
    } else if (name == "ASM_Data") {
      if (tok.Code() == 94) size = ParseIntDef(value, -1);
      // The chunks are the file's own bytes: the data can never outgrow the file.
      if (tok.Code() == 310 && !notHex && !AppendHexBytes(value, data)) notHex = true;
    }
  }
  return out;
}

void TdxfAcisRecord::Reset() {
  data_.clear();
  modeler_ = modelerSeen_ = false;
}

bool TdxfAcisRecord::StoreOwn(int code, std::string_view value) {
  if (code == 100) {
    modeler_ = TrimText(value) == "AcDbModelerGeometry";
    modelerSeen_ = modelerSeen_ || modeler_;
    return true;
  }
  if ((code == 1 || code == 3) && modeler_) {
    // Lines of the text are apart by a blank in the stored form; a group 3 continues the
    // line before it.
    if (code == 1 && !data_.empty()) data_ += ' ';
    data_.append(value.data(), value.size());
    return true;
  }
  return TdxfRecord::StoreOwn(code, value);
}

void TdxfAcisRecord::Commit(TdxfReader& reader) {
  if (!Model) return;
  TkqDXFConverter& converter = reader.Converter();
  CommitCommon(*this, converter);
  auto& body = static_cast<TkqDXFACISEntity&>(*Model);
  TkqDXFPenLine& pen = *body.Pen;
  const std::string_view lineType = TrimText(Text(6));
  if (lineType.empty() || SameText(lineType, "BYLAYER")) {
    pen.LineTypeRule = TkqLineTypeRule::ByLayer;
  } else if (SameText(lineType, "BYBLOCK")) {
    pen.LineTypeRule = TkqLineTypeRule::ByBlock;
  } else {
    const TkqDXFLineType* type = converter.FindLineType(lineType);
    pen.Pattern = type ? &type->Pattern : &ContinuousPattern();
    pen.LineTypeRule = TkqLineTypeRule::Own;
  }
  pen.LineWeight = Narrow(Int(370) / 100.0);
  body.Data = std::move(data_);
  data_.clear();
  if (!body.Data.empty() || !modelerSeen_) return;
  // Files of release 2013 and later keep the data in the ACDSDATA section, mostly in the
  // binary form; the text form is taken as well.
  const std::string stored = reader.TakeAcisData(HandleOf(Text(5)));
  if (IsAcisBinary(stored))
    body.AddPlainText(AcisBinaryToText(stored));
  else if (!stored.empty())
    body.AddPlainText(stored);
  else
    converter.Report.Add(TkqLoadReport::TkqReportKind::Unsupported,
                         std::string(Name) + " whose ACIS data the ACDSDATA section lacks", Line);
}

void TdxfAcadTableRecord::Reset() {
  block_.clear();
  insertion_ = {};
  blockSeen_ = false;
  insertionSeen_ = 0;
}

bool TdxfAcadTableRecord::StoreOwn(int code, std::string_view value) {
  if (code == 2) {
    if (!blockSeen_) block_ = std::string(TrimText(value));
    blockSeen_ = true;
    return true;
  }
  const int axis = code == 10 ? 1 : code == 20 ? 2 : code == 30 ? 4 : 0;
  if (axis) {
    if (!(insertionSeen_ & axis)) {
      const double v = ReadReal(value);
      (axis == 1 ? insertion_.X : axis == 2 ? insertion_.Y : insertion_.Z) = v;
    }
    insertionSeen_ |= axis;
    return true;
  }
  return TdxfRecord::StoreOwn(code, value);
}

void TdxfAcadTableRecord::Commit(TdxfReader& reader) {
  if (!Model) return;
  CommitCommon(*this, reader.Converter());
  auto& table = static_cast<TkqDXFAcadTable&>(*Model);
  table.BlockName = block_;
  table.InsertionPoint = insertion_;
}

}  // namespace draftwell
